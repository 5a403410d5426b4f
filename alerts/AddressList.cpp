/*
 * Splits a text of mailboxes at commas and semicolons, parses each entry into a display name and
 * an address, and writes the list back as text. setEMailAddresses tracks quote, escape and
 * angle-bracket state so that separators inside a quoted name or brackets stay in the entry. Each
 * entry goes to EmailAddress::parse, which cuts at the first '<' outside quotes. text() escapes
 * backslashes and quotes so that parse reads its own output back.
 */
#include "alerts/AddressList.h"

namespace atalaya {

namespace {

const QChar kQuote = QLatin1Char('"');
const QChar kEscape = QLatin1Char('\\');
const QChar kOpenAngle = QLatin1Char('<');
const QChar kCloseAngle = QLatin1Char('>');

QString unquoted(const QString& name) {
    // Unescapes only a name wrapped in quotes: "A \"B\"" in quotes gives A "B".
    if (name.size() < 2 || !name.startsWith(kQuote) || !name.endsWith(kQuote)) return name;
    QString out;
    bool escaped = false;
    for (qsizetype i = 1; i + 1 < name.size(); ++i) {
        const QChar c = name[i];
        if (!escaped && c == kEscape) {
            escaped = true;
            continue;
        }
        escaped = false;
        out += c;
    }
    return out;
}

// Index of the first '<' that is not inside a quoted name, or -1.
qsizetype openAngleOutsideQuotes(const QString& text) {
    bool quoted = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash escapes only inside quotes; outside it is an ordinary character.
        if (quoted && !escaped && c == kEscape) {
            escaped = true;
            continue;
        }
        if (c == kQuote && !escaped) quoted = !quoted;
        else if (c == kOpenAngle && !quoted) return i;
        escaped = false;
    }
    return -1;
}

}  // namespace

EmailAddress EmailAddress::parse(const QString& text) {
    const QString t = text.trimmed();
    EmailAddress m;
    const qsizetype open = openAngleOutsideQuotes(t);
    if (open < 0) {
        m.address = t;
        return m;
    }
    const qsizetype close = t.indexOf(kCloseAngle, open + 1);
    // Without a closing '>' the address runs to the end: "Ana <a@b" gives the address a@b.
    m.address = t.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
    m.name = unquoted(t.left(open).trimmed());
    return m;
}

QString EmailAddress::text() const {
    if (name.isEmpty()) return address;
    QString escaped = name;
    escaped.replace(kEscape, QStringLiteral("\\\\")).replace(kQuote, QStringLiteral("\\\""));
    return kQuote + escaped + QStringLiteral("\" <") + address + kCloseAngle;
}

void AddressList::setEMailAddresses(const QString& text) {
    items_.clear();
    QString entry;
    bool quoted = false;
    bool escaped = false;
    int angleDepth = 0;
    auto flush = [&] {
        // Blank entries are skipped, so ",," or an empty text adds nothing.
        if (!entry.trimmed().isEmpty()) items_.append(EmailAddress::parse(entry));
        entry.clear();
    };
    for (const QChar c : text) {
        if (quoted && !escaped && c == kEscape) {
            escaped = true;
            // The backslash stays in the entry so that parse can still unescape the name.
            entry += c;
            continue;
        }
        if (c == kQuote && !escaped) quoted = !quoted;
        else if (!quoted && c == kOpenAngle) ++angleDepth;
        else if (!quoted && c == kCloseAngle && angleDepth > 0) --angleDepth;
        escaped = false;
        // "\"Doe, J\" <j@x>; k@y" splits only at the ';', giving two mailboxes.
        if (!quoted && angleDepth == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            flush();
            continue;
        }
        entry += c;
    }
    flush();
}

QString AddressList::eMailAddresses() const {
    QStringList texts;
    for (const EmailAddress& m : items_) texts << m.text();
    return texts.join(QStringLiteral(", "));
}

}  // namespace atalaya
