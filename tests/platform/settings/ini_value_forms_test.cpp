/*
 * Checks how IniValueForms turns settings text into values and back: 32-bit integers in decimal,
 * "$" or "0x" hex form, booleans from words or whole numbers, and floating values from ten
 * hexadecimal byte pairs or the number format of a given locale. Table-driven cases feed the parse
 * functions, which return an empty optional for refused text. The read functions raise
 * EConvertError with a message quoting the text. readFloating also takes the current value and
 * returns it unchanged for short runs of hexadecimal digits.
 */
#include "platform/core/Errors.h"
#include "platform/settings/IniValueForms.h"

#include <gtest/gtest.h>

#include <optional>

using atalaya::EConvertError;
using atalaya::Extended80;
using atalaya::IniValueForms;

namespace {

// One row of the integer table; an empty value means the text must be refused.
struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

class WholeNumber : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(WholeNumber, ReadsTheFormsOfTheFile) {
    const IntegerCase& c = GetParam();
    // Streaming c.text names the failing row's input in the message.
    EXPECT_EQ(IniValueForms::parseInteger(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Hex forms fill the 32 bits and are read as signed, so "$FFFFFFFF" gives -1 while "$100000000"
// needs 33 bits and is refused. Decimal text is range-checked instead, and empty text reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumber,
    ::testing::Values(IntegerCase{"", 0}, IntegerCase{"0", 0}, IntegerCase{"1000", 1000}, IntegerCase{"+7", 7},
                      IntegerCase{"-1", -1}, IntegerCase{"007", 7}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"2147483648", std::nullopt},
                      IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"99999999999999999999", std::nullopt},
                      IntegerCase{"$FF", 255}, IntegerCase{"0x1a", 26}, IntegerCase{"0X1A", 26},
                      IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"-$10", -16}, IntegerCase{"$7FFFFFFF", INT32_MAX},
                      IntegerCase{"$100000000", std::nullopt}, IntegerCase{"$", std::nullopt},
                      IntegerCase{"0x", std::nullopt}, IntegerCase{"-", std::nullopt}, IntegerCase{"1.0", std::nullopt},
                      IntegerCase{"1 0", std::nullopt}, IntegerCase{"abc", std::nullopt},
                      IntegerCase{"10000ms", std::nullopt}, IntegerCase{"$G", std::nullopt}));

// readInteger raises where parseInteger would return an empty value.
TEST(WholeNumber, BadTextRaisesTheConversionMessage) {
    EXPECT_EQ(IniValueForms::readInteger(QStringLiteral("$10")), 16);
    try {
        IniValueForms::readInteger(QStringLiteral("normal"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'normal' is not a valid integer value"));
    }
    EXPECT_EQ(IniValueForms::formatInteger(-59900), QStringLiteral("-59900"));
}

struct BooleanCase {
    const char* text;
    std::optional<bool> value;
};

class BooleanWords : public ::testing::TestWithParam<BooleanCase> {};

// Any whole number counts as a boolean: nonzero, such as "-5" or "$10", is true and zero is false.
TEST_P(BooleanWords, ReadsWordsOrWholeNumbers) {
    const BooleanCase& c = GetParam();
    EXPECT_EQ(IniValueForms::parseBoolean(QString::fromLatin1(c.text)), c.value) << c.text;
}

// The single letters Y and N are accepted but T is not, and empty text gives false.
INSTANTIATE_TEST_SUITE_P(
    Cases, BooleanWords,
    ::testing::Values(BooleanCase{"TRUE", true}, BooleanCase{"true", true}, BooleanCase{"yes", true},
                      BooleanCase{"Y", true}, BooleanCase{"1", true}, BooleanCase{"-5", true},
                      BooleanCase{"$10", true}, BooleanCase{"FALSE", false}, BooleanCase{"no", false},
                      BooleanCase{"n", false}, BooleanCase{"0", false}, BooleanCase{"", false},
                      BooleanCase{"si", std::nullopt}, BooleanCase{"on", std::nullopt},
                      BooleanCase{"T", std::nullopt}));

TEST(BooleanWords, WritesTheFirstWordOfEach) {
    EXPECT_EQ(IniValueForms::formatBoolean(true), QStringLiteral("TRUE"));
    EXPECT_EQ(IniValueForms::formatBoolean(false), QStringLiteral("FALSE"));
}

struct FloatingCase {
    const char* text;
    double expected;  // read over a current value of 42.0
};

class FloatingForm : public ::testing::TestWithParam<FloatingCase> {};

TEST_P(FloatingForm, ReadsHexPairsOrTheUserNumberFormat) {
    const FloatingCase& c = GetParam();
    // 42.0 is what readFloating must return for the rows it leaves unchanged.
    const Extended80 current = Extended80::fromDouble(42.0);
    const Extended80 got = IniValueForms::readFloating(QString::fromLatin1(c.text), current, QLocale::c());
    EXPECT_EQ(got.toDouble(), c.expected) << c.text;
}

// Upper- and lower-case hex pairs read alike, and text made only of hexadecimal digits but too
// short for ten pairs keeps the current value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatingForm,
    ::testing::Values(FloatingCase{"0000000000000080FF3F", 1.0}, FloatingCase{"00000000000000BC0340", 23.5},
                      FloatingCase{"00000000000000000000", 0.0}, FloatingCase{"00000000000000bc0340", 23.5},
                      FloatingCase{"0000000000000080FF3FFFFF", 1.0},  // at most ten pairs
                      FloatingCase{"000000000000080FF3F", 1.0},       // odd: a "0" goes in front
                      FloatingCase{"1234", 42.0},  // a whole number of an earlier run: unchanged
                      FloatingCase{"abc", 42.0},   // hexadecimal pairs, but fewer than ten
                      FloatingCase{"", 42.0}, FloatingCase{"7", 42.0}, FloatingCase{"23.5", 23.5},
                      FloatingCase{" -1.5e2 ", -150.0}, FloatingCase{"12.", 12.0}, FloatingCase{".5", 0.5}));

TEST(FloatingForm, TextThatIsNoNumberEitherRaises) {
    // None of these is ten hex pairs or a C-locale number, so each raises. "0x10" shows that the
    // integer hex forms do not apply to floating values.
    for (const char* bad : {"12,5", "xyz", "1.0e", "0x10", "1.2.3"}) {
        try {
            IniValueForms::readFloating(QString::fromLatin1(bad), Extended80(), QLocale::c());
            FAIL() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(QLatin1String(bad)));
        }
    }
}

// With the Spanish format the comma is the decimal separator and a point is refused.
TEST(FloatingForm, UsesTheDecimalSeparatorOfTheUserFormat) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    EXPECT_EQ(IniValueForms::readFloating(QStringLiteral("12,5"), Extended80(), spanish).toDouble(), 12.5);
    EXPECT_THROW(IniValueForms::readFloating(QStringLiteral("12.5"), Extended80(), spanish), EConvertError);
}

}  // namespace
