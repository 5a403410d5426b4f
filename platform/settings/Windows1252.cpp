/*
 * Converts between code page bytes and QString text, one byte per character each way. Bytes 0x80
 * to 0x9F go through the kSpecial table, every other byte maps to the character of the same
 * number, and a character with no byte becomes '?'.
 */
#include "platform/settings/Windows1252.h"

#include <array>

namespace atalaya {

namespace {

constexpr char kUnmappable = '?';
constexpr unsigned kSpecialFirst = 0x80;
constexpr unsigned kSpecialLast = 0x9F;

// Bytes 0x80 to 0x9F; every other byte is the Latin-1 character of the same number.
constexpr std::array<char16_t, kSpecialLast - kSpecialFirst + 1> kSpecial = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char encodeOne(char16_t u) {
    // Characters below 0x80 or from 0xA0 to 0xFF are their own byte, so only 0x80 to 0x9F and
    // values above 0xFF need the table search.
    if (u < kSpecialFirst || (u > kSpecialLast && u <= 0xFF)) return static_cast<char>(u);
    for (std::size_t i = 0; i < kSpecial.size(); ++i) {
        if (kSpecial[i] == u) return static_cast<char>(kSpecialFirst + i);
    }
    // For example, U+0100 is above 0xFF and not in the table, so it is written as '?'.
    return kUnmappable;
}

}  // namespace

QString Windows1252::decode(const QByteArray& bytes) {
    // The output length equals the input length, so the loop writes every uninitialized QChar.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= kSpecialFirst && b <= kSpecialLast) ? QChar(kSpecial[b - kSpecialFirst]) : QChar(b);
    }
    return text;
}

QByteArray Windows1252::encode(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high and low surrogate pair counts as one character and yields a single '?'. A lone
        // surrogate also yields '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;  // one character
        bytes.append(c.isSurrogate() ? kUnmappable : encodeOne(c.unicode()));
    }
    return bytes;
}

}  // namespace atalaya
