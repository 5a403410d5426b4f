#include "platform/settings/Extended80.h"

#include "platform/core/IntegerText.h"

#include <bit>
#include <cmath>
#include <limits>

namespace atalaya {

namespace {

// A biased exponent of 16383 means 2^0, so 1.0 is exponent 0x3FFF with significand
// 0x8000000000000000.
constexpr int kExponentBias = 16383;
constexpr int kSignificandBits = 64;
constexpr std::uint16_t kExponentMax = 0x7FFF;  // infinities and NaNs
// Unlike double, the integer bit is stored, and every normal value has it set.
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
// The top fraction bit; it is set in the NaN that fromLongDouble makes.
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;

constexpr int kDoubleBias = 1023;
constexpr int kDoubleFractionBits = 52;
constexpr int kDoubleExponentMax = 0x7FF;
constexpr std::uint64_t kDoubleFractionMask = (std::uint64_t{1} << kDoubleFractionBits) - 1;
// A double's 52 fraction bits shifted left by this amount sit just below the integer bit.
constexpr int kDoubleToExtendedShift = kSignificandBits - 1 - kDoubleFractionBits;  // 11

struct Parts {
    bool negative = false;
    std::uint16_t exponent = 0;  // biased, 15 bits
    std::uint64_t significand = 0;
};

Parts split(const Extended80::Bytes& b) {
    Parts p;
    // Bytes 0 to 7 hold the significand, least significant first, so the loop starts at byte 7 to
    // build it from the top.
    for (int i = 7; i >= 0; --i) p.significand = (p.significand << 8) | b[i];
    // Bytes 8 and 9 hold the exponent in the low 15 bits and the sign in bit 15, again low byte
    // first.
    const std::uint16_t top = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
    p.negative = (top & 0x8000) != 0;
    p.exponent = top & kExponentMax;
    return p;
}

Extended80::Bytes join(const Parts& p) {
    Extended80::Bytes b{};
    std::uint64_t s = p.significand;
    for (int i = 0; i < 8; ++i, s >>= 8) b[i] = static_cast<std::uint8_t>(s & 0xFF);
    const std::uint16_t top = static_cast<std::uint16_t>(p.exponent | (p.negative ? 0x8000 : 0));
    b[8] = static_cast<std::uint8_t>(top & 0xFF);
    b[9] = static_cast<std::uint8_t>(top >> 8);
    return b;
}

// m / 2^shift rounded to nearest, ties to even.
std::uint64_t shiftRightRounded(std::uint64_t m, int shift) {
    // m = 0b1011 with shift 2 gives rest 3 > half 2, so q goes from 2 to 3; m = 0b1110 is a tie
    // with odd q 3, giving 4; m = 0b1010 is a tie with even q 2, which stays 2.
    if (shift <= 0) return m;
    if (shift > 64) return 0;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // A shift by 64 bits is undefined for a 64-bit value, so that case is written out: the whole
    // of m is the remainder and the quotient is 0.
    const std::uint64_t rest = shift == 64 ? m : m & ((std::uint64_t{1} << shift) - 1);
    std::uint64_t q = shift == 64 ? 0 : m >> shift;
    if (rest > half || (rest == half && (q & 1))) ++q;
    return q;
}

}  // namespace

Extended80 Extended80::fromDouble(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Parts p;
    p.negative = (bits >> 63) != 0;
    const int e = static_cast<int>((bits >> kDoubleFractionBits) & kDoubleExponentMax);
    std::uint64_t fraction = bits & kDoubleFractionMask;
    // An infinity's fraction is 0, so only the integer bit is set; a NaN's payload keeps its bits
    // at the top of the fraction.
    if (e == kDoubleExponentMax) {  // infinity or NaN: the payload moves up unchanged
        p.exponent = kExponentMax;
        p.significand = kIntegerBit | (fraction << kDoubleToExtendedShift);
    } else if (e != 0) {
        // Only the bias changes: 1.0 has e = 1023 and gets 16383.
        p.exponent = static_cast<std::uint16_t>(e - kDoubleBias + kExponentBias);
        p.significand = kIntegerBit | (fraction << kDoubleToExtendedShift);
    } else if (fraction != 0) {  // a subnormal double is a normal extended value
        // The lowest possible lead is 12, and shifting by lead moves the top set bit into bit 63.
        // Fraction 1 (2^-1074) gives lead 63, unbiased -1074 and significand 2^63, which is the
        // same value.
        const int lead = std::countl_zero(fraction);
        const int unbiased = 1 - kDoubleBias - kDoubleFractionBits + (63 - lead);
        p.exponent = static_cast<std::uint16_t>(unbiased + kExponentBias);
        p.significand = fraction << lead;
    }
    // A zero double falls through with only the sign set, which gives a signed zero.
    return Extended80(join(p));
}

Extended80 Extended80::fromLongDouble(long double value) {
    Parts p;
    // signbit also keeps the sign of -0.0 and of a negative NaN.
    p.negative = std::signbit(value);
    if (std::isnan(value)) {
        p.exponent = kExponentMax;
        // Any NaN becomes the same quiet NaN; its payload is not carried over.
        p.significand = kIntegerBit | kQuietBit;
        return Extended80(join(p));
    }
    if (std::isinf(value)) {
        p.exponent = kExponentMax;
        p.significand = kIntegerBit;
        return Extended80(join(p));
    }
    if (value == 0) return Extended80(join(p));

    const long double a = std::fabs(value);
    int e = 0;
    const long double m = std::frexp(a, &e);  // a = m * 2^e, 0.5 <= m < 1
    // For a = m * 2^e with 0.5 <= m < 1, the integer-bit form is 2m * 2^(e-1). Value 1.0 gives m =
    // 0.5, e = 1, biased 16383 and scaled 2^63.
    int biased = e + kExponentBias - 1;
    // A denormal result has value significand * 2^(1 - 16383 - 63), so a is scaled by 2^16445
    // instead, and its exponent field is 0.
    long double scaled = biased > 0 ? std::ldexp(m, kSignificandBits)
                                    : std::ldexp(a, kExponentBias - 1 + kSignificandBits - 1);
    if (biased <= 0) biased = 0;
    // Round what does not fit into 64 bits (only where long double is wider).
    const long double whole = std::floor(scaled);
    const long double rest = scaled - whole;
    long double rounded = whole;
    // The parity of whole decides a tie, so 2.5 rounds to 2 and 3.5 rounds to 4.
    if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0)) rounded += 1;
    // Rounding up can carry to 2^64. The significand then becomes 2^63 and the exponent goes up by
    // one.
    if (rounded >= std::ldexp(1.0L, kSignificandBits)) {
        rounded = std::ldexp(1.0L, kSignificandBits - 1);
        ++biased;
    }
    std::uint64_t significand = static_cast<std::uint64_t>(rounded);
    // A denormal that rounded up into bit 63 is the smallest normal, which needs exponent 1 to
    // keep the same value.
    if (biased == 0 && (significand & kIntegerBit)) biased = 1;  // rounded up to the smallest normal
    // Both a carry into the top exponent and a value already past the range become a signed
    // infinity.
    if (biased >= kExponentMax) {
        p.exponent = kExponentMax;
        p.significand = kIntegerBit;
        return Extended80(join(p));
    }
    p.exponent = static_cast<std::uint16_t>(biased);
    p.significand = significand;
    return Extended80(join(p));
}

double Extended80::toDouble() const {
    const Parts p = split(bytes_);
    const std::uint64_t sign = p.negative ? std::uint64_t{1} << 63 : 0;
    const std::uint64_t infinity = std::uint64_t{kDoubleExponentMax} << kDoubleFractionBits;
    if (p.exponent == kExponentMax) {
        // Only the fraction bits below the integer bit tell infinity from NaN.
        const std::uint64_t payload = p.significand & ~kIntegerBit;
        if (payload == 0) return std::bit_cast<double>(sign | infinity);
        std::uint64_t fraction = (payload >> kDoubleToExtendedShift) & kDoubleFractionMask;
        // A payload held only in the 11 low bits would otherwise turn into infinity, so the quiet
        // bit is set to keep a NaN.
        if (fraction == 0) fraction = std::uint64_t{1} << (kDoubleFractionBits - 1);
        return std::bit_cast<double>(sign | infinity | fraction);
    }
    // A zero significand gives a signed zero whatever its exponent.
    if (p.significand == 0) return std::bit_cast<double>(sign);

    // value = significand * 2^(exponent - bias - 63); denormals use exponent 1.
    const int lead = std::countl_zero(p.significand);
    const std::uint64_t m = p.significand << lead;
    // 1.0 (exponent 16383, significand 2^63) gives lead 0 and x = 0. Denormal and unnormal
    // significands are first shifted up by lead, and x goes down to match.
    const int x = (p.exponent == 0 ? 1 : p.exponent) - kExponentBias - lead;  // m = 1.f * 2^x
    // A value past the largest double exponent (1023) becomes a signed infinity.
    if (x > kDoubleBias) return std::bit_cast<double>(sign | infinity);
    if (x >= 1 - kDoubleBias) {
        // This rounds the 64-bit m to 53 bits, the implied bit and 52 fraction bits.
        std::uint64_t q = shiftRightRounded(m, kDoubleToExtendedShift);
        int ex = x;
        // An all-ones m rounds up to 2^53, so it is halved and the exponent goes up by one.
        if (q >> (kDoubleFractionBits + 1)) {
            q >>= 1;
            ++ex;
        }
        if (ex > kDoubleBias) return std::bit_cast<double>(sign | infinity);
        const auto biased = static_cast<std::uint64_t>(ex + kDoubleBias);
        // The mask drops bit 52, which a double leaves implied.
        return std::bit_cast<double>(sign | (biased << kDoubleFractionBits) | (q & kDoubleFractionMask));
    }
    // Subnormal double: the fraction counts units of 2^-1074; a carry into bit 52 gives
    // the smallest normal, which the same bit pattern expresses.
    const int shift = kDoubleToExtendedShift + (1 - kDoubleBias - x);
    return std::bit_cast<double>(sign | shiftRightRounded(m, shift));
}

long double Extended80::toLongDouble() const {
    // Where long double is no wider than 64 significand bits, the double path's rounding is used.
    if constexpr (std::numeric_limits<long double>::digits < kSignificandBits) {
        return toDouble();
    } else {
        const Parts p = split(bytes_);
        if (p.exponent == kExponentMax) {
            // Any NaN payload gives the library's quiet NaN, without that payload.
            const long double v = (p.significand & ~kIntegerBit) == 0
                                      ? std::numeric_limits<long double>::infinity()
                                      : std::numeric_limits<long double>::quiet_NaN();
            return p.negative ? -v : v;
        }
        // value = significand * 2^(exponent - 16383 - 63), with 1 in place of exponent 0 for
        // denormals; 1.0 gives 2^63 * 2^-63.
        const int exponent = (p.exponent == 0 ? 1 : p.exponent) - kExponentBias - (kSignificandBits - 1);
        const long double v = std::ldexp(static_cast<long double>(p.significand), exponent);
        return p.negative ? -v : v;
    }
}

QString Extended80::toHex() const {
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(2 * kBytes);
    // Each byte is written high digit first, and the bytes go in array order.
    for (std::uint8_t b : bytes_) {
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0xF]);
    }
    return text;
}

std::optional<Extended80> Extended80::fromHex(const QString& text) {
    // A length other than 20 is refused before any digit is looked at.
    if (text.size() != 2 * kBytes) return std::nullopt;
    Bytes b{};
    for (int i = 0; i < kBytes; ++i) {
        const int hi = hexDigitValue(text[2 * i]);
        const int lo = hexDigitValue(text[2 * i + 1]);
        // A negative digit value means a character that is not hexadecimal, and the whole text is
        // then refused.
        if (hi < 0 || lo < 0) return std::nullopt;
        b[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return Extended80(b);
}

}  // namespace atalaya
