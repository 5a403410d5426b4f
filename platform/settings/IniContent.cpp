/*
 * Parses an INI text into ordered sections of entry lines, writes it back as text, and looks up,
 * writes and deletes values. parse splits and trims the lines and drops the blanks around the
 * first "=", and toText joins everything with CR LF. findSection compares case-folded names in a
 * linear scan. findEntry builds a per-section hash of folded keys at its first use; writeValue
 * keeps that hash current, while deleteValue marks it stale so the next lookup rebuilds it.
 */
#include "platform/settings/IniContent.h"

namespace atalaya {

namespace {

const QLatin1Char kEquals('=');
const QLatin1Char kComment(';');
const QLatin1Char kOpenBracket('[');
const QLatin1Char kCloseBracket(']');
const QLatin1String kLineEnd("\r\n");

// Any code unit up to U+0020 counts, so tabs, NUL and other control characters are trimmed like
// spaces.
bool isBlankOrControl(QChar c) { return c.unicode() <= u' '; }

// The key of an entry line, or nothing for a line without "=".
std::optional<QString> entryKey(const QString& entry) {
    const qsizetype eq = entry.indexOf(kEquals);
    if (eq < 0) return std::nullopt;
    return entry.left(eq);
}

// Example: "a\r\nb\rc\n" gives "a", "b", "c". A final terminator adds no empty line, but "a\n\nb"
// keeps an empty middle line, which parse drops later.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines.append(text.mid(start, i - start));
        // A CR LF pair is one terminator; skipping the LF here keeps it from ending an extra empty
        // line.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

}  // namespace

QString IniContent::trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin])) ++begin;
    while (end > begin && isBlankOrControl(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString IniContent::caseKey(QStringView name) {
    QString key;
    key.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name[i];
        // A valid pair is folded as one code point, and the result may fit in a single unit, so a
        // key can be shorter than its name.
        if (c.isHighSurrogate() && i + 1 < n && name[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                key.append(QChar(QChar::highSurrogate(folded))).append(QChar(QChar::lowSurrogate(folded)));
            } else {
                key.append(QChar(static_cast<char16_t>(folded)));
            }
            ++i;
        } else if (c.isSurrogate()) {
            key.append(c);
        } else {
            key.append(QChar(static_cast<char16_t>(QChar::toCaseFolded(c.unicode()))));
        }
    }
    return key;
}

IniContent IniContent::parse(const QString& text) {
    IniContent content;
    Section* current = nullptr;
    for (const QString& raw : splitLines(text)) {
        const QString line = trimmed(raw);
        if (line.isEmpty() || line.startsWith(kComment)) continue;
        if (line.startsWith(kOpenBracket) && line.endsWith(kCloseBracket) && line.size() >= 2) {
            // current is taken again after each push_back, since growing the vector may move the
            // earlier sections; "[]" gives a section with an empty name.
            content.sections_.push_back(Section{trimmed(line.mid(1, line.size() - 2)), {}});
            current = &content.sections_.back();
            continue;
        }
        // Lines before the first header have no section to hold them and are dropped.
        if (!current) continue;
        const qsizetype eq = line.indexOf(kEquals);
        if (eq < 0) {
            // A line without "=" is kept as written, so toText writes it back unchanged.
            current->entries.append(line);
        } else {
            current->entries.append(trimmed(line.left(eq)) + kEquals + trimmed(line.mid(eq + 1)));
        }
    }
    return content;
}

QString IniContent::toText() const {
    QString text;
    for (const Section& s : sections_) {
        // Every section, even an empty one, is followed by one blank line.
        text += kOpenBracket + s.name + kCloseBracket + kLineEnd;
        for (const QString& e : s.entries) text += e + kLineEnd;
        text += kLineEnd;
    }
    return text;
}

const IniContent::Section* IniContent::findSection(const QString& name) const {
    const QString key = caseKey(name);
    for (const Section& s : sections_) {
        if (caseKey(s.name) == key) return &s;
    }
    return nullptr;
}

IniContent::Section* IniContent::findSection(const QString& name) {
    // The cast is sound because this overload is only reached through a non-const object.
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

int IniContent::findEntry(const Section& section, const QString& key) {
    // The index and its flag are mutable, so const lookups can build it; it is rebuilt after
    // deleteValue clears the flag.
    if (!section.indexed) {
        section.index.clear();
        for (int i = 0; i < section.entries.size(); ++i) {
            // The first of duplicate keys is the one that counts.
            const auto k = entryKey(section.entries[i]);
            if (!k) continue;
            const QString folded = caseKey(*k);
            if (!section.index.contains(folded)) section.index.insert(folded, i);
        }
        section.indexed = true;
    }
    // Example: entries "Key=1" and "key=2" both fold to "key", which maps to index 0, so "KEY"
    // finds "1".
    return section.index.value(caseKey(key), -1);
}

bool IniContent::sectionExists(const QString& section) const { return findSection(section) != nullptr; }

bool IniContent::valueExists(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    return s && findEntry(*s, key) >= 0;
}

std::optional<QString> IniContent::value(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return std::nullopt;
    const int i = findEntry(*s, key);
    if (i < 0) return std::nullopt;
    const QString& entry = s->entries[i];
    // Everything after the first "=" is the value, so "a=b=c" yields "b=c".
    return entry.mid(entry.indexOf(kEquals) + 1);
}

QStringList IniContent::keys(const QString& section) const {
    QStringList result;
    if (const Section* s = findSection(section)) {
        for (const QString& e : s->entries) {
            if (const auto k = entryKey(e)) result.append(*k);
        }
    }
    return result;
}

void IniContent::writeValue(const QString& section, const QString& key, const QString& value) {
    Section* s = findSection(section);
    if (!s) {
        // The new section keeps the spelling given here, and its index is built empty by the
        // findEntry call below.
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    const QString entry = key + kEquals + value;
    const int i = findEntry(*s, key);
    if (i >= 0) {
        s->entries[i] = entry;
    } else {
        // findEntry has just built the index, so recording the appended position keeps it
        // consistent without a rebuild.
        s->index.insert(caseKey(key), static_cast<int>(s->entries.size()));
        s->entries.append(entry);
    }
}

void IniContent::deleteValue(const QString& section, const QString& key) {
    Section* s = findSection(section);
    if (!s) return;
    const int i = findEntry(*s, key);
    if (i < 0) return;
    s->entries.removeAt(i);
    s->indexed = false;  // the entries after it moved up
}

}  // namespace atalaya
