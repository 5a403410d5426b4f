/*
 * Restores and saves a window's placement, chosen properties, string lists and named numbers in
 * the form's own section of an IniFileStorage, named after the widget's objectName. apply runs
 * once, and only when the stored FormVersion is at least kVersion. save always writes FormVersion
 * and writes the rest only after apply has set applied_. Each pass runs inside one
 * IniFileStorage::UpdateGroup. Lists live in their own section, form and key joined by a
 * backslash, as Count and Item0, Item1 and so on. Reading caps them at kMaxListLines and remembers
 * the cut sections, so that writing keeps the items that were never read.
 */
#include "platform/settings/FormStorage.h"

#include "platform/core/Errors.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/IniValueForms.h"

#include <QWidget>

#include <array>

namespace atalaya {

namespace {

const QString kFormVersion = QStringLiteral("FormVersion");
const QString kShowCmd = QStringLiteral("ShowCmd");
const QString kFlags = QStringLiteral("Flags");
const QString kPixelsPerInch = QStringLiteral("PixelsPerInch");
const QString kMinMaxPos = QStringLiteral("MinMaxPos");
const QString kNormPos = QStringLiteral("NormPos");
const QString kItem = QStringLiteral("Item");
const QString kCount = QStringLiteral("Count");
const QLatin1Char kPathSeparator('\\');

using Numbers = std::array<int, 4>;

// Up to four numbers separated by commas or blanks; one that is missing or not a whole
// number takes its default.
Numbers placementNumbers(const QString& text, const Numbers& defaults) {
    // "10, 20 30" gives the tokens 10, 20 and 30. An empty piece keeps its slot as an empty token,
    // so "10,,30" leaves the second number at its default.
    QStringList tokens;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QStringList words = piece.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            tokens.append(QString());
        } else {
            tokens += words;
        }
    }
    Numbers n = defaults;
    for (int i = 0; i < 4 && i < tokens.size(); ++i) {
        if (tokens[i].isEmpty()) continue;
        if (const auto v = IniValueForms::parseInteger(tokens[i])) n[i] = *v;
    }
    return n;
}

QString fourNumbers(int a, int b, int c, int d) {
    return QStringLiteral("%1,%2,%3,%4").arg(a).arg(b).arg(c).arg(d);
}

// The line index of an "Item" key spelled as the storage writes it ("Item7"), else -1.
qint64 itemIndex(const QString& key) {
    if (!key.startsWith(kItem, Qt::CaseInsensitive)) return -1;
    const QString digits = key.mid(kItem.size());
    bool ok = false;
    const qint64 i = digits.toLongLong(&ok);
    // The round trip accepts "Item7" and "item7" but refuses "Item07", "Item+7" and "Item 7".
    return ok && i >= 0 && QString::number(i) == digits ? i : -1;
}

}  // namespace

FormStorage::FormStorage(QWidget& form, IniFileStorage& storage)
    : form_(form), storage_(storage), placement_(form) {}

void FormStorage::setStoredProps(std::vector<StoredProperty> props) { props_ = std::move(props); }

void FormStorage::setStoredValueNames(const QStringList& names) {
    valueNames_ = names;
    // Every value becomes a floating zero. The alternative a slot holds, set by the last
    // setStoredValue call, decides how it is parsed and written.
    values_.assign(static_cast<std::size_t>(names.size()), StoredValue{Extended80()});
}

void FormStorage::setStoredValue(int index, double value) {
    if (index < 0 || index >= static_cast<int>(values_.size())) throw ERangeError();
    values_[static_cast<std::size_t>(index)] = Extended80::fromDouble(value);
}

void FormStorage::setStoredValue(int index, std::int32_t value) {
    if (index < 0 || index >= static_cast<int>(values_.size())) throw ERangeError();
    values_[static_cast<std::size_t>(index)] = value;
}

const FormStorage::StoredValue& FormStorage::storedValue(int index) const {
    if (index < 0 || index >= static_cast<int>(values_.size())) throw ERangeError();
    return values_[static_cast<std::size_t>(index)];
}

QString FormStorage::formSection() const { return form_.objectName(); }

QString FormStorage::propertyKey(const StoredProperty& p) const {
    QString key = p.entry;
    // "Edit1.Text" is stored under the key "Edit1_Text".
    key.replace(QLatin1Char('.'), QLatin1Char('_'));
    return key;
}

QString FormStorage::listSection(const StoredProperty& p) const {
    return formSection() + kPathSeparator + propertyKey(p);
}

std::int32_t FormStorage::readInteger(const QString& key, std::int32_t absent) const {
    const auto text = storage_.value(formSection(), key);
    return text ? IniValueForms::readInteger(*text) : absent;
}

// The key with the desktop-size suffix when present, else the plain key.
QString FormStorage::placementText(const QString& key) const {
    const QString section = formSection();
    // "NormPos(1920x1080)" is used before "NormPos", so each desktop size keeps its own placement.
    if (const auto t = storage_.value(section, key + FormPlacement::desktopSuffix())) return *t;
    return storage_.readString(section, key);
}

// ---- Apply

void FormStorage::apply() {
    // Only the first call does anything; later calls return at once.
    if (applyDone_) return;
    applyDone_ = true;
    IniFileStorage::UpdateGroup group(storage_);
    // saved_ is cleared so that saveIfNeeded writes again after an apply.
    saved_ = false;
    // A missing FormVersion counts as 0. A section older than kVersion is ignored, but applied_ is
    // set so that save writes the current state over it.
    if (readInteger(kFormVersion, 0) < kVersion) {
        applied_ = true;
        return;
    }
    applyPlacement();
    applied_ = true;
    applyProperties();
    applyStoredValues();
}

void FormStorage::applyPlacement() {
    const WindowPlacement now = placement_.current();
    WindowPlacement p = now;
    p.flags = readInteger(kFlags, now.flags);

    bool found = false;
    const QString minMax = placementText(kMinMaxPos);
    if (!minMax.isEmpty()) {
        found = true;
        // Missing or bad MinMaxPos numbers become 0.
        const Numbers n = placementNumbers(minMax, {0, 0, 0, 0});
        p.minPosition = QPoint(n[0], n[1]);
        p.maxPosition = QPoint(n[2], n[3]);
    }
    const QString norm = placementText(kNormPos);
    if (!norm.isEmpty()) {
        found = true;
        const Numbers n = placementNumbers(norm, {now.left, now.top, now.right - now.left, now.bottom - now.top});
        p.left = n[0];
        p.top = n[1];
        // Since p.left is n[0], right and bottom come out as n[2] and n[3]: "10,20,110,220" gives
        // left 10, top 20, right 110 and bottom 220.
        p.right = n[2] + p.left - n[0];
        p.bottom = n[3] + p.top - n[1];
    }
    if (found) {
        const int screenPixelsPerInch = placement_.pixelsPerInch();
        const int pixelsPerInch = readInteger(kPixelsPerInch, screenPixelsPerInch);
        // The rectangle is used only when it was saved at the screen's pixels per inch (a missing
        // value counts as a match), is wider than zero, and has its top-left and bottom-right
        // pixels on some screen.
        if (pixelsPerInch == screenPixelsPerInch && p.left < p.right &&
            FormPlacement::onMonitor(QPoint(p.left, p.top)) &&
            FormPlacement::onMonitor(QPoint(p.right - 1, p.bottom - 1))) {
            placement_.set(p);
        }
    }
    // The show state is applied even when the rectangle was not.
    placement_.setShowState(readInteger(kShowCmd, now.showCmd));
}

void FormStorage::applyProperties() {
    const QString section = formSection();
    for (const StoredProperty& p : props_) {
        if (p.kind == StoredProperty::Kind::TextList) {
            const QString list = listSection(p);
            // A list property is written only when its section exists; otherwise the property
            // keeps its value.
            if (storage_.sectionExists(list)) p.write(readList(list));
            continue;
        }
        const auto text = storage_.value(section, propertyKey(p));
        if (!text) continue;
        switch (p.kind) {
        case StoredProperty::Kind::Text:
            p.write(*text);
            break;
        case StoredProperty::Kind::Boolean:
            // Text that does not parse as a boolean or integer leaves the property as it is.
            if (const auto b = IniValueForms::parseBoolean(*text)) p.write(*b);
            break;
        case StoredProperty::Kind::Integer:
            if (const auto n = IniValueForms::parseInteger(*text)) p.write(static_cast<qint64>(*n));
            break;
        // Never reached, because lists are handled before the switch.
        case StoredProperty::Kind::TextList:
            break;
        }
    }
}

QStringList FormStorage::readList(const QString& section) {
    QStringList lines;
    const auto countText = storage_.value(section, kCount);
    if (!countText) return lines;
    const auto count = IniValueForms::parseInteger(*countText);
    if (!count) return lines;  // a bad count leaves the list empty
    const int n = std::min(*count, kMaxListLines);
    // A Count over the cap reads only kMaxListLines items, and the section is remembered so that
    // writeList keeps the rest.
    if (*count > kMaxListLines) cutLists_.append(section);
    for (int i = 0; i < n; ++i) lines.append(storage_.readString(section, kItem + QString::number(i)));
    return lines;
}

void FormStorage::applyStoredValues() {
    const QString section = formSection();
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const auto text = storage_.value(section, valueNames_[static_cast<qsizetype>(i)]);
        if (!text) continue;
        if (const auto* f = std::get_if<Extended80>(&values_[i])) {
            // The current value is given to readFloating as well as the text.
            values_[i] = IniValueForms::readFloating(*text, *f);
        } else {
            values_[i] = IniValueForms::readInteger(*text);
        }
    }
}

// ---- Save

void FormStorage::save() {
    IniFileStorage::UpdateGroup group(storage_);
    // FormVersion is written first and always, so that the next apply accepts the section.
    storage_.writeString(formSection(), kFormVersion, IniValueForms::formatInteger(kVersion));
    // Without a successful apply, only the version is written and the stored values are left as
    // they were.
    if (applied_) {
        savePlacement();
        saveProperties();
        saveStoredValues();
    }
    saved_ = true;
}

void FormStorage::saveIfNeeded() {
    if (!saved_) save();
}

void FormStorage::savePlacement() {
    const QString section = formSection();
    const QString suffix = FormPlacement::desktopSuffix();
    const WindowPlacement p = placement_.current();
    const QString minMax = fourNumbers(p.minPosition.x(), p.minPosition.y(), p.maxPosition.x(), p.maxPosition.y());
    const QString norm = fourNumbers(p.left, p.top, p.right, p.bottom);
    storage_.writeString(section, kShowCmd, IniValueForms::formatInteger(p.showCmd));
    storage_.writeString(section, kFlags, IniValueForms::formatInteger(p.flags));
    storage_.writeString(section, kPixelsPerInch, IniValueForms::formatInteger(placement_.pixelsPerInch()));
    storage_.writeString(section, kMinMaxPos + suffix, minMax);
    // Both the suffixed and the plain keys are written, so a desktop of another size falls back to
    // the plain ones.
    storage_.writeString(section, kMinMaxPos, minMax);
    storage_.writeString(section, kNormPos + suffix, norm);
    storage_.writeString(section, kNormPos, norm);
}

void FormStorage::saveProperties() {
    const QString section = formSection();
    for (const StoredProperty& p : props_) {
        const QVariant v = p.read();
        switch (p.kind) {
        case StoredProperty::Kind::Text:
            storage_.writeString(section, propertyKey(p), v.toString());
            break;
        case StoredProperty::Kind::Boolean:
            storage_.writeString(section, propertyKey(p), IniValueForms::formatBoolean(v.toBool()));
            break;
        case StoredProperty::Kind::Integer:
            storage_.writeString(section, propertyKey(p), IniValueForms::formatInteger(v.toLongLong()));
            break;
        case StoredProperty::Kind::TextList:
            writeList(listSection(p), v.toStringList());
            break;
        }
    }
}

void FormStorage::writeList(const QString& section, const QStringList& lines) {
    const auto countText = storage_.value(section, kCount);
    const qint64 oldCount = countText ? IniValueForms::readInteger(*countText) : 0;
    const qint64 n = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) storage_.writeString(section, kItem + QString::number(i), lines[i]);
    // A list read only up to the cap, and still as long as the cap: what was not read
    // (the items beyond it and the "Count") stays as it is.
    const bool cut = cutLists_.contains(section);
    // In that case neither surplus items nor Count are touched, so the unread tail stays valid.
    if (cut && n == kMaxListLines && oldCount > n) return;
    // The surplus items of a longer list: Item<n> up to Item<oldCount - 1>, as present,
    // but never one that was not read.
    for (const QString& key : storage_.content().keys(section)) {
        const qint64 i = itemIndex(key);
        // In a cut list, items at or beyond the cap are never deleted, because they were never
        // read.
        if (i >= n && i < oldCount && !(cut && i >= kMaxListLines)) storage_.deleteValue(section, key);
    }
    // Count is written after the items.
    storage_.writeString(section, kCount, IniValueForms::formatInteger(n));
}

void FormStorage::saveStoredValues() {
    const QString section = formSection();
    for (std::size_t i = 0; i < values_.size(); ++i) {
        const QString& name = valueNames_[static_cast<qsizetype>(i)];
        if (const auto* f = std::get_if<Extended80>(&values_[i])) {
            storage_.writeString(section, name, IniValueForms::formatFloating(*f));
        } else {
            storage_.writeString(section, name, IniValueForms::formatInteger(std::get<std::int32_t>(values_[i])));
        }
    }
}

}  // namespace atalaya
