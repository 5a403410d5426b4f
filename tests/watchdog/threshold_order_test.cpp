#include "watchdog/ThresholdOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace atalaya {
// Failures show the three values.
inline void PrintTo(const ThresholdValues& t, std::ostream* os) {
    *os << '{' << t.apagar << ", " << t.encender << ", " << t.iniciar << '}';
}
}  // namespace atalaya

using atalaya::orderThresholds;
using atalaya::Threshold;
using atalaya::ThresholdValues;

// Each row: the three values when the user lets go of one slider (the moved one already
// at its new value), and what the rules leave.
TEST(ThresholdOrder, MovesTheOthersIntoOrder) {
    struct Row {
        const char* name;
        ThresholdValues before;
        Threshold moved;
        ThresholdValues after;
    };
    const Row rows[] = {
        {"power-off at 900", {900, 600, 600}, Threshold::Apagar, {900, 901, 902}},
        {"power-on at 700", {600, 700, 600}, Threshold::Encender, {600, 700, 701}},
        {"power-on at 300", {600, 300, 600}, Threshold::Encender, {299, 300, 600}},
        {"resume at 500", {600, 600, 500}, Threshold::Iniciar, {498, 499, 500}},
        {"resume on the power-on value", {300, 600, 600}, Threshold::Iniciar, {300, 600, 601}},
        {"power-on at 1800", {600, 1800, 900}, Threshold::Encender, {600, 1800, 1800}},
        {"power-off at 1800", {1800, 600, 600}, Threshold::Apagar, {1800, 1800, 1800}},
        {"power-off at 1800 onto power-on 1800", {1800, 1800, 600}, Threshold::Apagar, {1800, 1800, 1800}},
        {"resume at 1800 with the rest at 1800", {1800, 1800, 1800}, Threshold::Iniciar, {1800, 1800, 1800}},
        // Pulled to the bottom: the power-off threshold stays at 0, equal to the power-on one.
        {"resume at 0", {600, 600, 0}, Threshold::Iniciar, {0, 0, 1}},
        {"resume at 0 with the rest at 0", {0, 0, 0}, Threshold::Iniciar, {0, 0, 1}},
        {"resume at 1", {600, 600, 1}, Threshold::Iniciar, {0, 0, 1}},
        {"power-on at 0", {600, 0, 600}, Threshold::Encender, {0, 0, 600}},
        {"power-on at 0 with resume at 0", {600, 0, 0}, Threshold::Encender, {0, 0, 1}},
        {"power-off at 0", {0, 600, 600}, Threshold::Apagar, {0, 600, 601}},
        // A = E is in order when the power-on slider moved; when the power-off slider moved,
        // the power-on threshold goes one second above it.
        {"power-on on the power-off value", {600, 600, 600}, Threshold::Encender, {600, 600, 601}},
        {"power-off on the power-on value", {600, 600, 601}, Threshold::Apagar, {600, 601, 602}},
        // Already in order, with wide gaps: nothing moves, whichever slider it was.
        {"in order, power-off moved", {100, 900, 1500}, Threshold::Apagar, {100, 900, 1500}},
        {"in order, power-on moved", {100, 900, 1500}, Threshold::Encender, {100, 900, 1500}},
        {"in order, resume moved", {100, 900, 1500}, Threshold::Iniciar, {100, 900, 1500}},
        // Only the moved slider's rules run: a power-off threshold above the others is left
        // to the power-on rule, which pulls it below the power-on threshold.
        {"resume moved, power-off above", {700, 600, 800}, Threshold::Iniciar, {599, 600, 800}},
        {"power-off moved past both", {1000, 600, 800}, Threshold::Apagar, {1000, 1001, 1002}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(orderThresholds(row.before, row.moved), row.after);
    }
}

// Over a grid of values that covers both ends of the range, every outcome keeps the order
// (A <= E, and I >= E + 1 or all three at the top), stays in the sliders' range, and leaves
// the moved slider where the user put it, except a resume threshold let go of on the
// power-on value (one second above it) or at 0 (at 1).
TEST(ThresholdOrder, EveryOutcomeIsInOrderAndKeepsTheMovedValue) {
    constexpr int kMax = 1800;
    const int grid[] = {0, 1, 2, 9, 10, 299, 300, 301, 1798, 1799, kMax};
    for (Threshold moved : {Threshold::Apagar, Threshold::Encender, Threshold::Iniciar}) {
        for (int a : grid) {
            for (int e : grid) {
                for (int i : grid) {
                    const ThresholdValues before{a, e, i};
                    const ThresholdValues t = orderThresholds(before, moved);
                    SCOPED_TRACE(testing::Message() << "moved " << static_cast<int>(moved) << " from " << a << ", "
                                                    << e << ", " << i);
                    ASSERT_LE(t.apagar, t.encender);
                    ASSERT_TRUE(t.iniciar >= t.encender + 1 || (t.encender == kMax && t.iniciar == kMax));
                    for (int v : {t.apagar, t.encender, t.iniciar}) {
                        ASSERT_GE(v, 0);
                        ASSERT_LE(v, kMax);
                    }
                    switch (moved) {
                    case Threshold::Apagar: ASSERT_EQ(t.apagar, a); break;
                    case Threshold::Encender: ASSERT_EQ(t.encender, e); break;
                    case Threshold::Iniciar:
                        ASSERT_EQ(t.iniciar, i == 0 ? 1 : (i == e ? std::min(i + 1, kMax) : i));
                        break;
                    }
                }
            }
        }
    }
}
