#pragma once

#include "alerts/AddressList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace atalaya {

// Message priorities, in the order of the editor's priority list.
enum class MessagePriority : int { mpHighest = 0, mpHigh, mpNormal, mpLow, mpLowest };

// The alert message: what the send fills in, and the text that goes to the server.
class MailMessage {
public:
    QStringList body;
    EmailAddress from;
    AddressList replyTo;
    AddressList recipients;
    AddressList ccList;
    AddressList bccList;
    QString subject;
    MessagePriority priority = MessagePriority::mpNormal;
    EmailAddress receiptRecipient;
    QString attachmentEncoding = QStringLiteral("UUE");
    bool convertPreamble = true;

    // The message as it goes after DATA, before the dots of SMTP transparency: the
    // headers, an empty line, the body lines, one more empty line; every line ends in
    // CR LF. No header line passes 998 characters: a longer address header is folded
    // after the commas between its addresses, a longer plain subject before its blanks.
    QByteArray text(const QDateTime& now) const;

    // The envelope: the sender's address, and the To, Cc and blind-copy addresses in
    // that order.
    QByteArray envelopeFrom() const;
    QList<QByteArray> envelopeRecipients() const;

    // The date in the RFC 5322 form with the local offset ("Tue, 04 Mar 2025 09:05:07 +0100").
    static QByteArray dateText(const QDateTime& when);
    // A header text as it stands, or as RFC 2047 "B" words in UTF-8 when it holds a
    // character outside printable ASCII.
    static QByteArray headerText(const QString& text);
    // A mailbox for a header: the name (quoted, or encoded) and the address in angle
    // brackets, or the bare address without a name.
    static QByteArray mailboxText(const EmailAddress& mailbox);
    // A body line, one byte per character: U+0000..U+00FF as that byte, others as "?".
    static QByteArray bodyLine(const QString& line);
};

}  // namespace atalaya
