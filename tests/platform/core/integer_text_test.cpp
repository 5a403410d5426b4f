// The platform's integer conversion, as the port text of the alert e-mail goes through it.
#include "platform/core/Errors.h"
#include "platform/core/IntegerText.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Conversion {
    const char16_t* text;
    std::optional<std::int32_t> value;  // nothing: refused
};

class StrToInt : public ::testing::TestWithParam<Conversion> {};

// Each Conversion from the two instantiations below becomes its own test. A value means the exact
// result must come back. No value means the call must throw with the text quoted in the message.
TEST_P(StrToInt, ConvertsOrRefusesWithTheText) {
    const QString text = QString::fromUtf16(GetParam().text);
    if (GetParam().value) {
        EXPECT_EQ(atalaya::strToInt(text), *GetParam().value);
        return;
    }
    // A refused text must raise EConvertError. Returning any value fails through ADD_FAILURE. A
    // different exception type escapes the catch and gtest reports it as thrown from the test
    // body.
    try {
        atalaya::strToInt(text);
        ADD_FAILURE() << "accepted: '" << text.toStdString() << "'";
    } catch (const atalaya::EConvertError& e) {
        // The message quotes the text exactly as given. For example, "25 " yields "'25 ' is not a
        // valid integer value", trailing blank included.
        EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// Leading spaces and one sign are skipped before the digits. 0x, 0X, x, X and $ introduce hex. Hex
// is taken as 32 bits, so $FFFFFFFF reads as -1, while decimal must fit the signed range
// -2147483648..2147483647.
INSTANTIATE_TEST_SUITE_P(
    Accepted, StrToInt,
    ::testing::Values(Conversion{u"25", 25}, Conversion{u" 25", 25}, Conversion{u"   +25", 25},
                      Conversion{u"0x19", 25}, Conversion{u"0X19", 25}, Conversion{u"$19", 25},
                      Conversion{u"x19", 25}, Conversion{u"X1a", 26}, Conversion{u"-0x10", -16},
                      Conversion{u"007", 7}, Conversion{u"0", 0}, Conversion{u"-1", -1},
                      Conversion{u"65536", 65536}, Conversion{u"2147483647", 2147483647},
                      Conversion{u"-2147483648", -2147483647 - 1}, Conversion{u"$FFFFFFFF", -1},
                      Conversion{u"$7fffffff", 2147483647}));

// These are refused: trailing or inner blanks, a leading tab, doubled signs, a bare sign or
// prefix, a sign after the prefix, non-ASCII digits, decimal points, and anything beyond 32 bits.
// That includes decimal 2147483648 and hex $100000000.
INSTANTIATE_TEST_SUITE_P(
    Refused, StrToInt,
    ::testing::Values(Conversion{u"", std::nullopt}, Conversion{u" ", std::nullopt},
                      Conversion{u"25 ", std::nullopt}, Conversion{u"25a", std::nullopt},
                      Conversion{u"a25", std::nullopt}, Conversion{u"2 5", std::nullopt},
                      Conversion{u"--1", std::nullopt}, Conversion{u"+-1", std::nullopt},
                      Conversion{u"+", std::nullopt}, Conversion{u"0x", std::nullopt},
                      Conversion{u"$", std::nullopt}, Conversion{u"0x-1", std::nullopt},
                      Conversion{u"\t25", std::nullopt}, Conversion{u"2147483648", std::nullopt},
                      Conversion{u"-2147483649", std::nullopt}, Conversion{u"$100000000", std::nullopt},
                      Conversion{u"99999999999999999999", std::nullopt}, Conversion{u"\u0663", std::nullopt},
                      Conversion{u"2.5", std::nullopt}));

// rangeChecked returns its value unchanged when low <= value <= high, both ends included, and
// throws ERangeError otherwise. For example, 65535 passes against 0..65535, while 65536 and -1 do
// not.
TEST(RangeChecked, PassesValuesInsideAndRaisesOutside) {
    const struct {
        std::int64_t value, low, high;
        bool inside;
    } cases[] = {{0, 0, 65535, true},     {65535, 0, 65535, true}, {65536, 0, 65535, false},
                 {-1, 0, 65535, false},   {2, 0, 4, true},         {5, 0, 4, false}};
    for (const auto& c : cases) {
        if (c.inside) {
            EXPECT_EQ(atalaya::rangeChecked(c.value, c.low, c.high), c.value);
        } else {
            EXPECT_THROW(atalaya::rangeChecked(c.value, c.low, c.high), atalaya::ERangeError) << c.value;
        }
    }
}

}  // namespace
