#include "watchdog/LogLine.h"

#include <algorithm>
#include <vector>

namespace atalaya {

namespace {

// One piece of a time format.
struct Token {
    enum Kind { Quoted, Zone, Field, Blank, Other } kind;
    QString text;  // as it stands in the format, quotes included
};

bool isFormatLetter(QChar c) { return c.isLetter() && c.unicode() < 0x80; }

std::vector<Token> tokenize(const QString& format) {
    std::vector<Token> tokens;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        Token::Kind kind = Token::Other;
        if (c == QLatin1Char('\'')) {
            // Up to the closing quote; two quotes in a row stand for one quote character.
            kind = Token::Quoted;
            while (end < n) {
                if (format.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < n && format.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        } else if (isFormatLetter(c)) {
            kind = c == QLatin1Char('t') ? Token::Zone : Token::Field;
            while (end < n && format.at(end) == c) ++end;
        } else if (c.isSpace()) {
            kind = Token::Blank;
        }
        tokens.push_back({kind, format.mid(i, end - i)});
        i = end;
    }
    return tokens;
}

QChar closingBracket(const Token& t) {
    if (t.kind != Token::Other || t.text.size() != 1) return {};
    switch (t.text.at(0).unicode()) {
    case '(': return QLatin1Char(')');
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    case 0xFF08: return QChar(0xFF09);  // fullwidth brackets
    case 0xFF3B: return QChar(0xFF3D);
    default: return {};
    }
}

// What may join the zone to the time, and goes with it.
bool isJoiner(const Token& t) {
    if (t.kind == Token::Blank) return true;
    if (t.kind != Token::Other || t.text.size() != 1) return false;
    const char16_t c = t.text.at(0).unicode();
    return c == u',' || c == u';' || c == u'\u060C' /* Arabic comma */ || c == u'\u3001' /* ideographic comma */;
}

}  // namespace

QString timeFormatWithoutZone(const QString& format) {
    std::vector<Token> tokens = tokenize(format);
    for (;;) {
        auto zone = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.kind == Token::Zone; });
        if (zone == tokens.end()) break;
        qsizetype lo = zone - tokens.begin();
        qsizetype hi = lo;
        const auto size = static_cast<qsizetype>(tokens.size());
        // Quoted text written against the zone belongs to it.
        while (lo > 0 && tokens[lo - 1].kind == Token::Quoted) --lo;
        while (hi + 1 < size && tokens[hi + 1].kind == Token::Quoted) ++hi;
        // Brackets around it, blanks inside them allowed.
        qsizetype open = lo - 1;
        while (open >= 0 && tokens[open].kind == Token::Blank) --open;
        qsizetype close = hi + 1;
        while (close < size && tokens[close].kind == Token::Blank) ++close;
        if (open >= 0 && close < size) {
            const QChar closing = closingBracket(tokens[open]);
            if (!closing.isNull() && tokens[close].kind == Token::Other && tokens[close].text == QString(closing)) {
                lo = open;
                hi = close;
            }
        }
        // The blanks and the separator between the zone and the rest.
        bool hadBlank = false;
        qsizetype before = lo;
        while (before > 0 && isJoiner(tokens[before - 1])) hadBlank |= tokens[--before].kind == Token::Blank;
        qsizetype after = hi + 1;
        while (after < size && isJoiner(tokens[after])) hadBlank |= tokens[after++].kind == Token::Blank;
        // Between two parts of the time one blank stays where there was one.
        const bool between = before > 0 && after < size;
        tokens.erase(tokens.begin() + before, tokens.begin() + after);
        if (between && hadBlank) tokens.insert(tokens.begin() + before, Token{Token::Blank, QStringLiteral(" ")});
    }
    QString result;
    for (const Token& t : tokens) result += t.text;
    return result;
}

namespace {

// The locale's long time format without its zone. A run writes line after line in one
// locale: the format is worked out again only when the locale gives another.
QString logTimeFormat(const QLocale& locale) {
    static QString longFormat;
    static QString withoutZone;
    const QString format = locale.timeFormat(QLocale::LongFormat);
    if (format != longFormat || withoutZone.isNull()) {
        withoutZone = timeFormatWithoutZone(format);
        longFormat = format;
    }
    return withoutZone;
}

}  // namespace

QString dateTimeText(const QDateTime& moment, const QLocale& locale) {
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    if (moment.time() != QTime(0, 0)) text += QLatin1Char(' ') + locale.toString(moment.time(), logTimeFormat(locale));
    return text;
}

QString dateTimeText(const QDateTime& moment) { return dateTimeText(moment, QLocale::system()); }

QString logLine(const QString& eventText) { return dateTimeText(QDateTime::currentDateTime()) + eventText; }

}  // namespace atalaya
