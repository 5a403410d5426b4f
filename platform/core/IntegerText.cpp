/*
 * Parses a text into a 32-bit integer by the platform's rules and checks a value against a range;
 * every failure is raised as an exception.
 */
#include "platform/core/IntegerText.h"

#include "platform/core/Errors.h"

namespace atalaya {

namespace {

constexpr std::int64_t kDecimalBase = 10;
constexpr std::int64_t kHexBase = 16;
constexpr std::int64_t kMaxPositive = INT32_MAX;
constexpr std::int64_t kMaxNegative = -static_cast<std::int64_t>(INT32_MIN);
constexpr std::int64_t kMaxPattern = UINT32_MAX;

// Reuses the hexadecimal table and rejects digits that are not valid in the base, so 'A' fails in
// a decimal number.
int digitValue(QChar c, std::int64_t base) {
    const int v = hexDigitValue(c);
    return v >= 0 && v < base ? v : -1;
}

}  // namespace

std::int32_t strToInt(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' ')) ++i;

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    std::int64_t base = kDecimalBase;
    if (i < n && (text[i] == QLatin1Char('$') || text[i].toLower() == QLatin1Char('x'))) {
        base = kHexBase;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && text[i + 1].toLower() == QLatin1Char('x')) {
        base = kHexBase;
        i += 2;
    }

    // Decimal numbers are bounded by their sign; hexadecimal ones by the 32-bit pattern.
    const std::int64_t limit = base == kHexBase ? kMaxPattern : (negative ? kMaxNegative : kMaxPositive);
    if (i >= n) throw EConvertError::notAnInteger(text);
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) throw EConvertError::notAnInteger(text);
        magnitude = magnitude * base + d;
        // Checking after each digit keeps the magnitude below the limit times 16 plus 15, well
        // inside 64 bits.
        if (magnitude > limit) throw EConvertError::notAnInteger(text);
    }

    if (base == kHexBase) {
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        const auto value = static_cast<std::int32_t>(pattern);
        // A sign negates the pattern modulo 2^32: "-$1" gives the pattern FFFFFFFF, which is -1.
        return negative ? static_cast<std::int32_t>(0u - pattern) : value;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int64_t rangeChecked(std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value < low || value > high) throw ERangeError();
    return value;
}

}  // namespace atalaya
