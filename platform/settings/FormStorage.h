#pragma once

#include "platform/settings/Extended80.h"
#include "platform/settings/FormPlacement.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

class QWidget;

namespace atalaya {

class IniFileStorage;

// One stored property of the form: component, ".", property, with the way to read and
// set it. Integer properties are read and set as their 32-bit pattern.
struct StoredProperty {
    QString entry;  // "edDNS.Text", "copiarA.Lines", "ComPort.ComNumber"...
    enum class Kind { Text, Boolean, Integer, TextList } kind;
    std::function<QVariant()> read;  // QString, bool, qint64 or QStringList
    std::function<void(const QVariant&)> write;
};

// The form storage: what of the window is kept in the settings file, and when.
// The section is the form's object name; it holds the placement keys, one key per scalar
// property (component "_" property) and the stored values; each text list has a section
// of its own, form section "\" component "_" property.
class FormStorage {
public:
    static constexpr int kVersion = 0;
    // Lines a text list takes at most from the file, so that a mistyped "Count" cannot
    // exhaust memory. The items beyond them, and the "Count", stay in the file as they are.
    static constexpr int kMaxListLines = 100000;

    // A stored value holds either a floating value (80-bit extended) or a 32-bit integer.
    using StoredValue = std::variant<Extended80, std::int32_t>;

    FormStorage(QWidget& form, IniFileStorage& storage);

    void setStoredProps(std::vector<StoredProperty> props);
    const std::vector<StoredProperty>& storedProps() const { return props_; }

    // Each named value starts as the floating value 0.0.
    void setStoredValueNames(const QStringList& names);
    const QStringList& storedValueNames() const { return valueNames_; }
    void setStoredValue(int index, double value);
    void setStoredValue(int index, std::int32_t value);
    const StoredValue& storedValue(int index) const;

    QString formSection() const;

    // At the first show: placement, stored properties and stored values from the
    // content, then one rewrite. Runs once; a later call does nothing. Throws on the
    // failures that stop it (the rewrite still takes place).
    void apply();

    // FormVersion, placement, stored properties and stored values into the content, then
    // one rewrite. Throws on the failures that stop it (the rewrite still takes place).
    void save();

    // At the destruction of the window: saves when no save has completed since the apply.
    void saveIfNeeded();

    bool applied() const { return applied_; }
    bool saved() const { return saved_; }

private:
    std::int32_t readInteger(const QString& key, std::int32_t absent) const;
    QString placementText(const QString& key) const;
    void applyPlacement();
    void savePlacement();
    QStringList readList(const QString& section);
    void writeList(const QString& section, const QStringList& lines);
    void applyProperties();
    void applyStoredValues();
    void saveProperties();
    void saveStoredValues();
    QString propertyKey(const StoredProperty& p) const;
    QString listSection(const StoredProperty& p) const;

    QWidget& form_;
    IniFileStorage& storage_;
    FormPlacement placement_;
    std::vector<StoredProperty> props_;
    QStringList valueNames_;
    std::vector<StoredValue> values_;
    QStringList cutLists_;  // sections of the text lists read only up to kMaxListLines
    bool applyDone_ = false;  // the apply has run (successfully or not)
    bool applied_ = false;    // the applied mark: saves write more than FormVersion
    bool saved_ = false;      // the saved mark: a save completed since the apply
};

}  // namespace atalaya
