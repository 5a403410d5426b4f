#include "watchdog/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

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

// The application sets the C library's locale from the user's environment at start (as
// every Qt application does on Unix), so under es_ES the C library's own number texts
// carry a decimal comma. The figures must come out the same whatever it is set to: only
// the locale handed to numberText decides the separators.
TEST(NumberText, DoesNotDependOnTheCLibrarysLocale) {
    struct Row {
        const char* locale;
        const char* cDecimal;  // 1.5 as the C library writes it under that locale
        long double value;
        const char* text;
    };
    const Row rows[] = {
        {"es_ES.UTF-8", "1,50", 10000000.0L, "10.000.000,00"},
        {"es_ES.UTF-8", "1,50", 5000000.25L, "5.000.000,25"},
        {"es_ES.UTF-8", "1,50", 10000.0L, " 10.000,00"},
        {"es_ES.UTF-8", "1,50", 8192.0L, "  8.192,00"},
        {"es_ES.UTF-8", "1,50", 819.2L, "    819,20"},
        {"es_ES.UTF-8", "1,50", 0.5L, "      0,50"},
        {"es_ES.UTF-8", "1,50", 999.995L, "  1.000,00"},
        {"ca_ES.UTF-8", "1,50", 10000000.0L, "10.000.000,00"},
        {"ca_ES.UTF-8", "1,50", 5000000.25L, "5.000.000,25"},
        {"ca_ES.UTF-8", "1,50", 819.2L, "    819,20"},
        {"de_DE.UTF-8", "1,50", 10000000.0L, "10.000.000,00"},
        {"de_DE.UTF-8", "1,50", 5000000.25L, "5.000.000,25"},
        {"de_DE.UTF-8", "1,50", 10000.0L, " 10.000,00"},
        {"de_DE.UTF-8", "1,50", 0.125L, "      0,13"},
        {"en_US.UTF-8", "1.50", 10000000.0L, "10,000,000.00"},
        {"en_US.UTF-8", "1.50", 5000000.25L, "5,000,000.25"},
        {"en_US.UTF-8", "1.50", 10000.0L, " 10,000.00"},
        {"en_US.UTF-8", "1.50", 819.2L, "    819.20"},
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + row.text);
        // A machine without the locale generated fails here (Debian: the locales package,
        // then localedef -i es_ES -f UTF-8 es_ES.UTF-8).
        ASSERT_NE(std::setlocale(LC_ALL, row.locale), nullptr) << row.locale << " is not installed";
        char c[16];
        std::snprintf(c, sizeof c, "%.2f", 1.5);
        EXPECT_STREQ(c, row.cDecimal);
        const QString name = QString::fromLatin1(row.locale).section(QLatin1Char('.'), 0, 0);
        EXPECT_EQ(numberText(row.value, QLocale(name)).toStdString(), row.text);
    }
    std::setlocale(LC_ALL, before.c_str());
}
