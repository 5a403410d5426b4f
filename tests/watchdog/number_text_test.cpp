#include "watchdog/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

using atalaya::numberText;

// Two decimals rounded half away from zero, the locale's separators, right-aligned to ten
// characters and never cut.
TEST(NumberText, FormatsInTheGivenLocale) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    struct Row {
        long double value;
        const QLocale& locale;
        const char* text;
    };
    const Row rows[] = {
        {819.2L, us, "    819.20"},
        {8192.0L, us, "  8,192.00"},
        {10000.0L, us, " 10,000.00"},
        {8192000.0L, us, "8,192,000.00"},
        {10000000.0L, us, "10,000,000.00"},
        {0.0L, us, "      0.00"},
        {0.5L, us, "      0.50"},
        {0.004L, us, "      0.00"},
        {0.005L, us, "      0.01"},
        {0.125L, us, "      0.13"},
        {999.995L, us, "  1,000.00"},
        {409600.25L, us, "409,600.25"},
        {1234567.891L, us, "1,234,567.89"},
        {-819.2L, us, "   -819.20"},
        {819.2L, de, "    819,20"},
        {10000.0L, de, " 10.000,00"},
        {8192000.0L, de, "8.192.000,00"},
        {std::numeric_limits<long double>::infinity(), us, "       INF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(numberText(row.value, row.locale), QString::fromUtf8(row.text));
    }
}
