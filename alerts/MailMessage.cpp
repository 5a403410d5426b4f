#include "alerts/MailMessage.h"

#include "platform/core/Units.h"

#include <array>
#include <cstdlib>

namespace atalaya {

namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kEncodedWordStart = QByteArrayLiteral("=?UTF-8?B?");
const QByteArray kEncodedWordEnd = QByteArrayLiteral("?=");
const QByteArray kFold = QByteArrayLiteral("\r\n ");

// An encoded word is at most 75 characters: 10 + 60 base64 characters (45 bytes) + 2.
constexpr qsizetype kMaxEncodedBytes = 45;
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kLastPrintable = 0x7E;
constexpr char32_t kLastSingleByte = 0xFF;

const std::array<const char*, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool printableAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < kFirstPrintable || c.unicode() > kLastPrintable) return false;
    }
    return true;
}

// Length of the UTF-8 sequence that starts with this byte.
qsizetype utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

QByteArray headerLine(const char* name, const QByteArray& value) {
    return QByteArray(name) + ": " + value + kCrLf;
}

QByteArray mailboxListText(const AddressList& list) {
    QList<QByteArray> parts;
    for (const EmailAddress& m : list.items()) parts << MailMessage::mailboxText(m);
    return parts.join(", ");
}

// X-Priority values 1 (highest) to 5 (lowest); Normal writes no header.
QByteArray priorityValue(MessagePriority p) {
    return QByteArray::number(static_cast<int>(p) + 1);
}

}  // namespace

QByteArray MailMessage::headerText(const QString& text) {
    if (printableAscii(text)) return text.toLatin1();
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = start;
        while (end < utf8.size()) {
            const qsizetype len = utf8Length(static_cast<unsigned char>(utf8[end]));
            if (end + len - start > kMaxEncodedBytes) break;
            end += len;
        }
        words << kEncodedWordStart + utf8.mid(start, end - start).toBase64() + kEncodedWordEnd;
        start = end;
    }
    return words.join(kFold);
}

QByteArray MailMessage::mailboxText(const EmailAddress& mailbox) {
    const QByteArray address = mailbox.address.toUtf8();
    if (mailbox.name.isEmpty()) return address;
    if (!printableAscii(mailbox.name)) return headerText(mailbox.name) + " <" + address + ">";
    return EmailAddress{mailbox.name, mailbox.address}.text().toUtf8();
}

QByteArray MailMessage::bodyLine(const QString& line) {
    QByteArray out;
    out.reserve(line.size());
    for (const char32_t c : line.toUcs4()) out += c <= kLastSingleByte ? static_cast<char>(c) : '?';
    return out;
}

QByteArray MailMessage::dateText(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    const int offsetMinutes = when.offsetFromUtc() / kSecondsPerMinute;
    const int absMinutes = std::abs(offsetMinutes);
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(kDayNames[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(kMonthNames[d.month() - 1]))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(absMinutes / kMinutesPerHour, 2, 10, QLatin1Char('0'))
        .arg(absMinutes % kMinutesPerHour, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray MailMessage::text(const QDateTime& now) const {
    QByteArray out;
    if (!from.isEmpty()) {
        // The sender always goes with a display name: its own address when it has none.
        const EmailAddress shown{from.name.isEmpty() ? from.address : from.name, from.address};
        out += headerLine("From", mailboxText(shown));
    }
    if (!subject.isEmpty()) out += headerLine("Subject", headerText(subject));
    if (!recipients.isEmpty()) out += headerLine("To", mailboxListText(recipients));
    if (!ccList.isEmpty()) out += headerLine("Cc", mailboxListText(ccList));
    if (!replyTo.isEmpty()) out += headerLine("Reply-To", mailboxListText(replyTo));
    if (!receiptRecipient.isEmpty()) {
        out += headerLine("Disposition-Notification-To", mailboxText(receiptRecipient));
        out += headerLine("Return-Receipt-To", mailboxText(receiptRecipient));
    }
    if (priority != MessagePriority::mpNormal) out += headerLine("X-Priority", priorityValue(priority));
    out += headerLine("Date", dateText(now));
    out += kCrLf;
    for (const QString& line : body) out += bodyLine(line) + kCrLf;
    out += kCrLf;
    return out;
}

QByteArray MailMessage::envelopeFrom() const { return from.address.toUtf8(); }

QList<QByteArray> MailMessage::envelopeRecipients() const {
    QList<QByteArray> out;
    for (const AddressList* list : {&recipients, &ccList, &bccList}) {
        for (const EmailAddress& m : list->items()) out << m.address.toUtf8();
    }
    return out;
}

}  // namespace atalaya
