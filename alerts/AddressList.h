#pragma once

#include <QList>
#include <QString>

namespace atalaya {

// One mailbox: an optional display name and the address.
struct EmailAddress {
    QString name;
    QString address;

    // Reads one mailbox in the usual form: "Name <address>", "\"Name\" <address>" or a
    // bare address. Blanks around the parts are dropped.
    static EmailAddress parse(const QString& text);

    // The mailbox as one text: "\"Name\" <address>" with a name, the bare address without.
    QString text() const;
    bool isEmpty() const { return name.isEmpty() && address.isEmpty(); }

    bool operator==(const EmailAddress&) const = default;
};

// A list of mailboxes given as one text, separated by "," or ";" (separators inside a
// quoted name or inside angle brackets do not count). An empty text gives an empty list.
class AddressList {
public:
    AddressList() = default;
    explicit AddressList(const QString& text) { setEMailAddresses(text); }

    void setEMailAddresses(const QString& text);
    // The mailboxes joined by ", ".
    QString eMailAddresses() const;

    const QList<EmailAddress>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.isEmpty(); }

private:
    QList<EmailAddress> items_;
};

}  // namespace atalaya
