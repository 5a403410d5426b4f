#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace atalaya {

// The content of an INI text as an ordered list of sections, each an ordered list of
// entry lines. Sections and keys match without regard to letter case, by one rule
// (caseKey); the first match wins, and duplicates and unknown entries are kept as they are.
class IniContent {
public:
    struct Section {
        QString name;
        QStringList entries;  // "key=value", or a line without "=" kept unchanged
        // Case-folded key -> index of its first entry, built at the first lookup and kept
        // up to date by writes, so that a long section is not scanned once per key.
        mutable QHash<QString, int> index = {};
        mutable bool indexed = false;
    };

    // Reads a decoded text: lines end at CR LF, LF or CR; each is trimmed of blanks and
    // control characters; empty lines, lines beginning with ";" and lines before the
    // first section are dropped; blanks around the first "=" are dropped.
    static IniContent parse(const QString& text);

    // "[name]", its entries, then one empty line, for each section; every line ends in
    // CR LF. An empty content gives an empty text.
    QString toText() const;

    const std::vector<Section>& sections() const { return sections_; }
    bool isEmpty() const { return sections_.empty(); }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The keys of the section's entries in order (lines without "=" have none).
    QStringList keys(const QString& section) const;

    // Replaces the key's entry in place (spelled as given here), or appends it to the
    // section, which is appended to the content when missing.
    void writeValue(const QString& section, const QString& key, const QString& value);
    // Removes the key's entry; a missing key changes nothing.
    void deleteValue(const QString& section, const QString& key);

    // Blanks and control characters (code points up to U+0020) off both ends.
    static QString trimmed(const QString& text);

    // The letter-case rule of section names and keys: each code point is replaced by its
    // simple case folding; a lone UTF-16 surrogate is no letter and stays as it is. Two
    // names match when their keys are equal; the key index uses the same keys.
    static QString caseKey(QStringView name);
    static bool sameName(QStringView a, QStringView b) { return caseKey(a) == caseKey(b); }

private:
    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    static int findEntry(const Section& section, const QString& key);

    std::vector<Section> sections_;
};

}  // namespace atalaya
