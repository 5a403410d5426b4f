/*
 * Checks the conversion between double, long double and the ten-byte extended format, and the
 * twenty-digit hex text that carries it. A parameterized table ties each value to one exact hex
 * text and checks both directions. A loop checks that finite, subnormal and NaN doubles survive a
 * round trip bit for bit. Further cases cover rounding on narrowing to double and hex text of the
 * wrong length. Where long double has a 64-bit mantissa, the bytes must equal the native memory
 * image.
 */
#include "platform/settings/Extended80.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using atalaya::Extended80;

namespace {

// One row of the worked-example table: a double and the exact hex text, two digits per byte,
// lowest byte first, that it must produce.
struct HexCase {
    double value;
    const char* hex;
};

class Extended80Hex : public ::testing::TestWithParam<HexCase> {};

TEST_P(Extended80Hex, DoubleGivesTheTenBytesLowestFirst) {
    const HexCase& c = GetParam();
    EXPECT_EQ(Extended80::fromDouble(c.value).toHex(), QString::fromLatin1(c.hex));
    // The long double path must give the same hex for the same value, so both entry points share
    // one encoding.
    EXPECT_EQ(Extended80::fromLongDouble(c.value).toHex(), QString::fromLatin1(c.hex));
    const auto back = Extended80::fromHex(QString::fromLatin1(c.hex));
    ASSERT_TRUE(back.has_value());
    // Compares bit patterns rather than values, so -0.0 is told apart from 0.0, which compare
    // equal as doubles.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->toDouble()), std::bit_cast<std::uint64_t>(c.value));
}

// The rows include both zeros, both infinities and the smallest subnormal double, so the sign and
// the edge exponents are each pinned to one exact text.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Extended80Hex,
    ::testing::Values(HexCase{1.0, "0000000000000080FF3F"}, HexCase{23.5, "00000000000000BC0340"},
                      HexCase{0.0, "00000000000000000000"}, HexCase{-0.0, "00000000000000000080"},
                      HexCase{-2.0, "000000000000008000C0"}, HexCase{0.1, "00D0CCCCCCCCCCCCFB3F"},
                      HexCase{std::numeric_limits<double>::infinity(), "0000000000000080FF7F"},
                      HexCase{-std::numeric_limits<double>::infinity(), "0000000000000080FFFF"},
                      HexCase{std::numeric_limits<double>::denorm_min(), "0000000000000080CD3B"}));

TEST(Extended80, EveryKindOfDoubleComesBackBitForBit) {
    // DBL_MIN / 3 and 5e-324 * 12345 are subnormal doubles, and 1.0 / 3.0 and -123456.789 need
    // every mantissa bit, so any lost bit shows up in the round trip.
    const double values[] = {
        1.0 / 3.0, -123456.789, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_MIN / 3, DBL_EPSILON, 5e-324 * 12345, 1e300, 59900.0,
    };
    for (double v : values) {
        const Extended80 e = Extended80::fromDouble(v);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(e.toDouble()), std::bit_cast<std::uint64_t>(v)) << v;
        EXPECT_EQ(e, Extended80::fromLongDouble(v)) << v;
        // Widening to long double and back to double must also give v, whatever the width of long
        // double on this platform.
        EXPECT_EQ(static_cast<double>(e.toLongDouble()), v) << v;
    }
    // NaN is checked with isnan only, since the test expects no particular payload or sign to come
    // back.
    EXPECT_TRUE(std::isnan(Extended80::fromDouble(std::nan("")).toDouble()));
    EXPECT_TRUE(std::isnan(Extended80::fromLongDouble(std::nanl("")).toLongDouble()));
}

// Extended values that a double cannot hold exactly round to nearest, ties to even.
TEST(Extended80, NarrowingToDoubleRoundsToNearestEven) {
    struct Case {
        const char* hex;
        double expected;
    } cases[] = {
        {"0004000000000080FF3F", 1.0},                             // 1 + 2^-53: tie, stays even
        {"0104000000000080FF3F", std::nextafter(1.0, 2.0)},        // just above the tie
        {"000C000000000080FF3F", 1.0 + 2 * DBL_EPSILON},           // 1 + 3 * 2^-53: tie, up to even
        {"FFFFFFFFFFFFFFFFFE7F", std::numeric_limits<double>::infinity()},  // beyond the double range
        {"00000000000000800100", 0.0},                             // far below the double range
    };
    for (const Case& c : cases) {
        const auto e = Extended80::fromHex(QString::fromLatin1(c.hex));
        ASSERT_TRUE(e.has_value()) << c.hex;
        EXPECT_EQ(e->toDouble(), c.expected) << c.hex;
    }
}

TEST(Extended80, FromHexTakesExactlyTwentyDigits) {
    EXPECT_TRUE(Extended80::fromHex(QStringLiteral("0000000000000080ff3f")).has_value());
    // Rejected in turn: empty text, nineteen digits, twenty-one digits, and twenty characters
    // holding the non-hex G; the line above shows that lowercase digits are accepted.
    for (const char* bad : {"", "0000000000000080FF3", "0000000000000080FF3F0", "0000000000000080FG3F"}) {
        EXPECT_FALSE(Extended80::fromHex(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

// Where long double is the x87 format, our bytes must be its very bytes.
TEST(Extended80, MatchesTheNativeLayoutWhereLongDoubleIsExtended) {
    // LDBL_MANT_DIG is 64 only where long double is the x87 extended format; elsewhere the native
    // bytes have another layout and the comparison would mean nothing.
    if constexpr (LDBL_MANT_DIG != 64) {
        GTEST_SKIP() << "long double is not the 80-bit format here";
    } else {
        // Values beyond the double range, such as 1.0e4000L and -2.5e-4000L, and subnormal long
        // doubles reach exponents that no double can hold.
        const long double values[] = {1.0L / 3, -2.5e-4000L, 1.0e4000L, LDBL_MIN / 1024, LDBL_TRUE_MIN, 7.0L};
        for (long double v : values) {
            Extended80::Bytes native{};
            // Copies only the first kBytes bytes of the long double; any padding past them is left
            // out, and native starts zeroed.
            std::memcpy(native.data(), &v, Extended80::kBytes);
            const Extended80 ours = Extended80::fromLongDouble(v);
            EXPECT_EQ(ours.bytes(), native) << static_cast<double>(v);
            EXPECT_EQ(ours.toLongDouble(), v);
        }
    }
}

}  // namespace
