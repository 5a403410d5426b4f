/*
 * Checks the threshold text helpers against tables and sweeps: how short texts are padded, the
 * minutes-and-seconds text of every value from 0 to 1800, and the probe interval ceiling in
 * milliseconds.
 */
#include "watchdog/Thresholds.h"

#include <gtest/gtest.h>

// Failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Padding happens only once: an empty text becomes "0" and a one-character text gets one leading
// zero. Texts of two or more characters come back unchanged, letters included.
TEST(Completar, PadsShortTextsOnce) {
    const struct {
        const char* dato;
        const char* result;
    } cases[] = {{"", "0"}, {"7", "07"}, {"10", "10"}, {"123", "123"}, {"ab", "ab"}};
    for (const auto& c : cases) EXPECT_EQ(completar(QString::fromUtf8(c.dato)), QString::fromUtf8(c.result)) << c.dato;
}

TEST(MinutosSegundos, TableOfTheRange) {
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},   {9, "00:09"},   {59, "00:59"},  {60, "01:00"},   {61, "01:01"},   {119, "01:59"},
        {599, "09:59"}, {600, "10:00"}, {601, "10:01"}, {1799, "29:59"}, {1800, "30:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(minutosSegundos(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Parsing the text back must give the same value, so a text that looks right but is off by a
// minute fails here.
TEST(MinutosSegundos, EveryValueIsTwoDigitsColonTwoDigitsOfItsOwn) {
    for (int v = 0; v <= 1800; ++v) {
        const QString text = minutosSegundos(v);
        ASSERT_EQ(text.size(), 5) << v;
        ASSERT_EQ(text[2], QLatin1Char(':')) << v;
        EXPECT_EQ(text.left(2).toInt() * 60 + text.mid(3).toInt(), v) << v;
        EXPECT_LT(text.mid(3).toInt(), 60) << v;
    }
}

// The table fits whole tenths of the seconds (truncated) times 1000, less 100, and never below
// 900. For example, 498 gives 49 × 1000 − 100 = 48900, and 19 gives 900.
TEST(ProbeIntervalCeiling, TenthOfThePowerOffTimeWithAFloor) {
    const struct {
        int seconds;
        std::int64_t ceilingMs;
    } cases[] = {
        {0, 900},      {5, 900},      {9, 900},      {10, 900},     {19, 900},       {20, 1900},
        {300, 29900},  {498, 48900},  {600, 59900},  {609, 59900},  {900, 89900},    {1800, 179900},
    };
    for (const auto& c : cases) EXPECT_EQ(probeIntervalCeilingMs(c.seconds), c.ceilingMs) << c.seconds;
}
