#pragma once

#include <QString>

#include <cstdint>

namespace atalaya {

// The platform's conversion of a text to a 32-bit integer: leading blanks, one sign,
// then decimal digits, or "$", "x" or "0x" (x in either case) followed by hexadecimal
// digits. Anything else (an empty text, a trailing blank, a stray character, a number
// beyond 32 bits) raises EConvertError::notAnInteger(text). A hexadecimal number is taken
// as its 32-bit pattern, so "$FFFFFFFF" is -1.
std::int32_t strToInt(const QString& text);

// The value of a hexadecimal digit (0-9, A-F, a-f), or -1 for any other character.
inline int hexDigitValue(QChar c) {
    constexpr int kLetterBase = 10;
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + kLetterBase;
    if (u >= u'a' && u <= u'f') return u - u'a' + kLetterBase;
    return -1;
}

// The value when it lies in low..high; otherwise raises ERangeError.
std::int64_t rangeChecked(std::int64_t value, std::int64_t low, std::int64_t high);

}  // namespace atalaya
