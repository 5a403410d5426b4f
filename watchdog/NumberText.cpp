#include "watchdog/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace atalaya {

namespace {

// Significant decimal digits that an 80-bit extended value carries.
constexpr int kSignificantDigits = 18;
constexpr int kGroupDigits = 3;

// The decimal digits of round(|value| x 10^decimals), half away from zero, taken from
// the value's significant digits; no leading zeros ("0" for zero). The digits come from
// std::to_chars, which writes the same text whatever locale the C library is set to: the
// application sets it from the user's environment at start, and printf's "%e" would then
// write a decimal comma under es_ES, ca_ES or de_DE.
std::string scaledDigits(long double magnitude, int decimals) {
    char buf[64];
    const auto written =
        std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, kSignificantDigits - 1);
    // buf: "d.ddd...de+XX" (the value is finite and not negative)
    std::string digits;
    const char* p = buf;
    for (; p != written.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits += *p;
    }
    int exponent = 0;
    if (p != written.ptr) {
        const char* e = p + 1;
        if (e != written.ptr && *e == '+') ++e;  // from_chars takes a minus sign only
        std::from_chars(e, written.ptr, exponent);
    }
    // Number of digits that make the scaled whole number.
    const int keep = exponent + 1 + decimals;
    std::string kept;
    if (keep <= 0) {
        kept.assign(1, (keep == 0 && digits[0] >= '5') ? '1' : '0');
    } else if (keep >= static_cast<int>(digits.size())) {
        kept = digits + std::string(keep - digits.size(), '0');
    } else {
        kept = digits.substr(0, keep);
        if (digits[keep] >= '5') {
            int i = keep - 1;
            for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
            if (i < 0) {
                kept.insert(kept.begin(), '1');
            } else {
                ++kept[i];
            }
        }
    }
    const auto first = kept.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : kept.substr(first);
}

QString rightAligned(const QString& text) {
    return text.size() >= kNumberTextWidth ? text : text.rightJustified(kNumberTextWidth, QLatin1Char(' '));
}

}  // namespace

QString numberText(long double value, const QLocale& locale) {
    if (std::isnan(value)) return rightAligned(QStringLiteral("NAN"));
    if (std::isinf(value)) return rightAligned(value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF"));

    std::string digits = scaledDigits(std::fabs(value), kNumberTextDecimals);
    const bool negative = std::signbit(value) && digits != "0";
    if (digits.size() < kNumberTextDecimals + 1) {
        digits.insert(0, kNumberTextDecimals + 1 - digits.size(), '0');
    }
    const std::string whole = digits.substr(0, digits.size() - kNumberTextDecimals);
    const std::string fraction = digits.substr(digits.size() - kNumberTextDecimals);

    QString text;
    if (negative) text += QLatin1Char('-');
    const QString group = locale.groupSeparator();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % kGroupDigits == 0) text += group;
        text += QLatin1Char(whole[i]);
    }
    text += locale.decimalPoint();
    text += QString::fromLatin1(fraction.data(), static_cast<qsizetype>(fraction.size()));
    return rightAligned(text);
}

}  // namespace atalaya
