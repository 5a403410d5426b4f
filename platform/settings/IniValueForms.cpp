/*
 * Converts booleans, integers and 80-bit floating values between their stored text and their
 * values. parseInteger also serves parseBoolean and readInteger. readFloating reads the
 * hexadecimal pairs that formatFloating writes, and falls back to parseLocaleFloat only when a
 * pair is not hexadecimal, raising the conversion error when that fails too.
 */
#include "platform/settings/IniValueForms.h"

#include "platform/core/Errors.h"
#include "platform/core/IntegerText.h"

#include <charconv>
#include <string>

namespace atalaya {

namespace {

const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");
// The words are upper case because parseBoolean compares them with the upper-cased text.
const QStringList kTrueWords = {kTrue, QStringLiteral("YES"), QStringLiteral("Y")};
const QStringList kFalseWords = {kFalse, QStringLiteral("NO"), QStringLiteral("N")};

constexpr int kMaxHexDigits = 8;
constexpr std::int64_t kInt32Min = -2147483648LL;
constexpr std::int64_t kInt32Max = 2147483647LL;
// One hexadecimal pair per byte of the 80-bit value.
constexpr int kFloatingPairs = Extended80::kBytes;

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

}  // namespace

QString IniValueForms::formatBoolean(bool value) { return value ? kTrue : kFalse; }

std::optional<bool> IniValueForms::parseBoolean(const QString& text) {
    const QString upper = text.toUpper();
    if (kTrueWords.contains(upper)) return true;
    if (kFalseWords.contains(upper)) return false;
    // Because parseInteger takes an empty text as 0, an empty text reads as false; "2" reads as
    // true.
    if (const auto n = parseInteger(text)) return *n != 0;
    return std::nullopt;
}

QString IniValueForms::formatInteger(std::int64_t value) { return QString::number(value); }

std::optional<std::int32_t> IniValueForms::parseInteger(const QString& text) {
    // A lone sign is not empty here and reaches the check below, which gives nothing.
    if (text.isEmpty()) return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) {
        negative = text[0] == QLatin1Char('-');
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);
    qsizetype hexStart = -1;
    if (rest.startsWith(QLatin1Char('$'))) {
        hexStart = 1;
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        hexStart = 2;
    }
    if (hexStart >= 0) {
        const QStringView digits = rest.mid(hexStart);
        // At most eight digits keep every bit within 32 bits; a bare "$" or "0x" fails.
        if (digits.isEmpty() || digits.size() > kMaxHexDigits) return std::nullopt;
        std::uint32_t bits = 0;
        for (QChar c : digits) {
            const int v = hexDigitValue(c);
            if (v < 0) return std::nullopt;
            bits = bits << 4 | static_cast<std::uint32_t>(v);
        }
        const auto value = static_cast<std::int32_t>(bits);
        // The pattern is taken as two's complement and a minus sign negates it modulo 2^32:
        // "$FFFFFFFF" and "-$1" both give -1, and "-$80000000" gives the int32 minimum.
        return negative ? static_cast<std::int32_t>(0u - bits) : value;
    }
    if (rest.isEmpty()) return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : rest) {
        if (!isAsciiDigit(c)) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // The bound lets "-2147483648" through before the sign is applied, and keeps value far
        // from int64 overflow however many digits follow; "2147483648" passes here but fails the
        // range check below.
        if (value > kInt32Max + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < kInt32Min || value > kInt32Max) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t IniValueForms::readInteger(const QString& text) {
    if (const auto n = parseInteger(text)) return *n;
    throw EConvertError::notAnInteger(text);
}

QString IniValueForms::formatFloating(const Extended80& value) { return value.toHex(); }

Extended80 IniValueForms::readFloating(const QString& text, const Extended80& current, const QLocale& locale) {
    // "ABC" becomes "0ABC", read as the pairs "0A" and "BC".
    const QString even = text.size() % 2 ? QLatin1Char('0') + text : text;
    // Only the first kFloatingPairs pairs are read; any longer text is cut to them.
    const int pairs = static_cast<int>(std::min<qsizetype>(even.size() / 2, kFloatingPairs));
    Extended80::Bytes bytes{};
    for (int p = 0; p < pairs; ++p) {
        const int hi = hexDigitValue(even[2 * p]);
        const int lo = hexDigitValue(even[2 * p + 1]);
        if (hi < 0 || lo < 0) {
            // The fallback gets the original text, not the one padded with "0".
            if (const auto v = parseLocaleFloat(text, locale)) return Extended80::fromLongDouble(*v);
            throw EConvertError(invalidFloatText(text));
        }
        bytes[p] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    // An empty text has no pairs and so returns current unchanged.
    return pairs == kFloatingPairs ? Extended80(bytes) : current;
}

std::optional<long double> IniValueForms::parseLocaleFloat(const QString& text, const QLocale& locale) {
    const QString t = text.trimmed();
    const QString point = locale.decimalPoint();
    std::string plain;  // the number rewritten with "." for the conversion below
    qsizetype i = 0;
    // Past the end, at gives a null QChar, which is neither sign nor digit, so every loop stops
    // there.
    auto at = [&](qsizetype k) { return k < t.size() ? t[k] : QChar(); };
    if (at(i) == QLatin1Char('-') || at(i) == QLatin1Char('+')) plain += static_cast<char>(t[i++].unicode());
    int digits = 0;
    while (isAsciiDigit(at(i))) {
        plain += static_cast<char>(t[i++].unicode());
        ++digits;
    }
    if (!point.isEmpty() && QStringView(t).mid(i).startsWith(point)) {
        plain += '.';
        i += point.size();
        while (isAsciiDigit(at(i))) {
            plain += static_cast<char>(t[i++].unicode());
            ++digits;
        }
    }
    // Digits on either side of the separator count, so ".5" is read but a separator alone is not.
    if (digits == 0) return std::nullopt;
    if (at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) {
        plain += 'e';
        ++i;
        if (at(i) == QLatin1Char('-') || at(i) == QLatin1Char('+')) plain += static_cast<char>(t[i++].unicode());
        // An exponent mark needs at least one digit: "1e" and "1e+" give nothing.
        if (!isAsciiDigit(at(i))) return std::nullopt;
        while (isAsciiDigit(at(i))) plain += static_cast<char>(t[i++].unicode());
    }
    // Anything left after the number (the blanks were trimmed) gives nothing.
    if (i != t.size()) return std::nullopt;
    const char* first = plain.data();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    long double value = 0;
    const auto [end, ec] = std::from_chars(first, plain.data() + plain.size(), value);
    // A number out of long double range also gives nothing.
    if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    return value;
}

QString IniValueForms::invalidFloatText(const QString& text) {
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

}  // namespace atalaya
