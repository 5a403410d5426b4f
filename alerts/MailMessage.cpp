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
// The longest line of a message (RFC 5322), its CR LF not counted: a longer header is folded.
constexpr qsizetype kMaxLineLength = 998;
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

QByteArray headerStart(const char* name) { return QByteArray(name) + ": "; }

QByteArray headerLine(const char* name, const QByteArray& value) { return headerStart(name) + value + kCrLf; }

// Lengths of the first and the last line of a text that may hold folds.
qsizetype firstLineLength(const QByteArray& text) {
    const qsizetype cr = text.indexOf('\r');
    return cr < 0 ? text.size() : cr;
}
qsizetype lastLineLength(const QByteArray& text) { return text.size() - (text.lastIndexOf('\n') + 1); }

bool longestLineWithin(const QByteArray& text, qsizetype limit) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.size() - (line.endsWith('\r') ? 1 : 0) > limit) return false;
    }
    return true;
}

// RFC 2047 "B" words in UTF-8 of at most 75 characters each, folded between the words.
QByteArray encodedWords(const QString& text) {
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

// Whether a text that may hold folds fits after `before` characters on its line, with
// `after` more to follow it on its last line.
bool fitsAt(const QByteArray& text, qsizetype before, qsizetype after) {
    if (!text.contains('\n')) return before + text.size() + after <= kMaxLineLength;
    return before + firstLineLength(text) <= kMaxLineLength && longestLineWithin(text, kMaxLineLength) &&
           lastLineLength(text) + after <= kMaxLineLength;
}

// A mailbox as it is, or, should that not fit on its line, with its name as encoded
// words, which fold. A bare address cannot be folded.
QByteArray fittingMailbox(const EmailAddress& mailbox, qsizetype before, qsizetype after) {
    const QByteArray text = MailMessage::mailboxText(mailbox);
    if (mailbox.name.isEmpty() || fitsAt(text, before, after)) return text;
    return encodedWords(mailbox.name) + " <" + mailbox.address.toUtf8() + ">";
}

// An address header: the mailboxes joined by ", " on one line as long as they fit; where
// the next does not, the line ends after the comma and the next line begins with a blank.
QByteArray addressHeader(const char* name, const QList<EmailAddress>& mailboxes) {
    QByteArray out = headerStart(name);
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        const qsizetype after = i + 1 < mailboxes.size() ? 1 : 0;  // the comma that may follow
        if (i > 0) {
            const QByteArray text = MailMessage::mailboxText(mailboxes[i]);
            if (fitsAt(text, lastLineLength(out) + 2, after)) {
                out += ", " + text;
                continue;
            }
            out += ",\r\n ";
        }
        out += fittingMailbox(mailboxes[i], lastLineLength(out), after);
    }
    return out + kCrLf;
}

QByteArray addressHeader(const char* name, const AddressList& list) { return addressHeader(name, list.items()); }

// The subject after "Subject: ": as it is while it fits. A longer one of printable ASCII is
// folded before blanks, each line as full as it may be; a fold goes only before a blank that
// ends a word and is followed by more than blanks, so that no line holds only blanks. A
// word too long for a line of its own makes the subject go as encoded words.
QByteArray subjectValue(const QString& subject) {
    const QByteArray plain = MailMessage::headerText(subject);
    const qsizetype start = headerStart("Subject").size();
    if (fitsAt(plain, start, 0)) return plain;
    qsizetype end = plain.size();
    while (end > 0 && plain[end - 1] == ' ') --end;
    QList<QByteArray> pieces;
    qsizetype pieceStart = 0;
    for (qsizetype i = 1; i < end; ++i) {
        if (plain[i] == ' ' && plain[i - 1] != ' ') {
            pieces << plain.mid(pieceStart, i - pieceStart);
            pieceStart = i;
        }
    }
    pieces << plain.mid(pieceStart);
    QByteArray out;
    qsizetype line = start;
    for (const QByteArray& piece : pieces) {
        if (!out.isEmpty() && line + piece.size() > kMaxLineLength) {
            out += kCrLf;
            line = 0;
        }
        out += piece;
        line += piece.size();
        if (line > kMaxLineLength) return encodedWords(subject);
    }
    return out;
}

// X-Priority values 1 (highest) to 5 (lowest); Normal writes no header.
QByteArray priorityValue(MessagePriority p) {
    return QByteArray::number(static_cast<int>(p) + 1);
}

}  // namespace

QByteArray MailMessage::headerText(const QString& text) {
    return printableAscii(text) ? text.toLatin1() : encodedWords(text);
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
        out += addressHeader("From", {shown});
    }
    if (!subject.isEmpty()) out += headerLine("Subject", subjectValue(subject));
    if (!recipients.isEmpty()) out += addressHeader("To", recipients);
    if (!ccList.isEmpty()) out += addressHeader("Cc", ccList);
    if (!replyTo.isEmpty()) out += addressHeader("Reply-To", replyTo);
    if (!receiptRecipient.isEmpty()) {
        out += addressHeader("Disposition-Notification-To", {receiptRecipient});
        out += addressHeader("Return-Receipt-To", {receiptRecipient});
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
