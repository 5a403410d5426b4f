// The alert message as text: address lists, header forms, encoded words, body bytes, date.
#include "alerts/AddressList.h"
#include "alerts/MailMessage.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using atalaya::AddressList;
using atalaya::EmailAddress;
using atalaya::MailMessage;
using atalaya::MessagePriority;

namespace {

// A fixed moment whose zone is 3600 seconds east of UTC, so every expected Date header ends in
// +0100 and whole messages compare byte for byte.
const QDateTime kWhen(QDate(2025, 3, 4), QTime(9, 5, 7), QTimeZone(3600));

// Empty or blank text gives no items, and a trailing separator adds no empty item. A comma inside
// a quoted name does not split it, and backslash-escaped quotes in a name come out unescaped.
TEST(AddressList, SplitsAtCommasAndSemicolonsOutsideNamesAndBrackets) {
    const struct {
        QString text;
        QList<EmailAddress> items;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("  "), {}},
        {QStringLiteral("a@x.com"), {{{}, QStringLiteral("a@x.com")}}},
        {QStringLiteral("a@x.com, b@y.com;c@z.com;"),
         {{{}, QStringLiteral("a@x.com")}, {{}, QStringLiteral("b@y.com")}, {{}, QStringLiteral("c@z.com")}}},
        {QStringLiteral("Jefe de turno <jefe@x.com>; \"Perez, Ana\" <ana@x.com>"),
         {{QStringLiteral("Jefe de turno"), QStringLiteral("jefe@x.com")},
          {QStringLiteral("Perez, Ana"), QStringLiteral("ana@x.com")}}},
        {QStringLiteral("\"Dice \\\"hola\\\"\" <h@x.com>"), {{QStringLiteral("Dice \"hola\""), QStringLiteral("h@x.com")}}},
        {QStringLiteral("<solo@x.com>"), {{{}, QStringLiteral("solo@x.com")}}},
        {QStringLiteral("Cámara <cam@x.com>"), {{QStringLiteral("Cámara"), QStringLiteral("cam@x.com")}}},
    };
    // The input is streamed into the failure message so that a broken case can be told from the
    // others in the loop.
    for (const auto& c : cases) EXPECT_EQ(AddressList(c.text).items(), c.items) << c.text.toStdString();
}

// Writing always joins with ", ", even when the input used ";". A display name goes inside quotes,
// while a bare address stays bare.
TEST(AddressList, WritesMailboxesJoinedByCommaAndBlank) {
    EXPECT_EQ(AddressList(QStringLiteral("Jefe <jefe@x.com>;b@y.com")).eMailAddresses(),
              QStringLiteral("\"Jefe\" <jefe@x.com>, b@y.com"));
    // Parsing unescapes the quotes inside the name and text() escapes them again, so the round
    // trip gives back the input exactly.
    EXPECT_EQ(EmailAddress::parse(QStringLiteral("\"Dice \\\"hola\\\"\" <h@x.com>")).text(),
              QStringLiteral("\"Dice \\\"hola\\\"\" <h@x.com>"));
}

// Plain printable ASCII is returned unchanged. Any non-ASCII letter, or a control character such
// as a tab or CR/LF, sends the whole text as a base64 UTF-8 encoded word.
TEST(MailMessage, HeaderTextGoesAsItIsOrAsEncodedWords) {
    const struct {
        QString text;
        QByteArray header;
    } cases[] = {
        {QStringLiteral("Reinicio de la camara 1"), "Reinicio de la camara 1"},
        {QStringLiteral("Reinicio de la cámara 1"), "=?UTF-8?B?UmVpbmljaW8gZGUgbGEgY8OhbWFyYSAx?="},
        {QStringLiteral("tab\there"), "=?UTF-8?B?dGFiCWhlcmU=?="},
        {QStringLiteral("line\r\nbreak"), "=?UTF-8?B?bGluZQ0KYnJlYWs=?="},
    };
    for (const auto& c : cases) EXPECT_EQ(MailMessage::headerText(c.text), c.header) << c.text.toStdString();
}

// Forty two-byte letters plus a three-byte euro sign and more cannot fit one 75-character encoded
// word, so the text has to split.
TEST(MailMessage, LongEncodedTextIsSplitIntoWordsOfAtMost75Characters) {
    const QString text = QString(40, QChar(0x00E1)) + QStringLiteral("€ y más");  // 2- and 3-byte letters
    // Encoded words are separated by folds, so splitting at LF and trimming the CR and the leading
    // blank leaves each word on its own.
    const QList<QByteArray> words = MailMessage::headerText(text).split('\n');
    ASSERT_GT(words.size(), 1);
    QByteArray utf8;
    for (QByteArray w : words) {
        w = w.trimmed();
        EXPECT_LE(w.size(), 75);
        ASSERT_TRUE(w.startsWith("=?UTF-8?B?") && w.endsWith("?="));
        // Drops the 10-character "=?UTF-8?B?" prefix and the 2-character "?=" suffix, leaving only
        // the base64 payload.
        const QByteArray part = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        // Decoding to QString and re-encoding gives back the same bytes only when the part holds
        // whole UTF-8 sequences. A multi-byte letter split across two words would fail here.
        EXPECT_EQ(QString::fromUtf8(part).toUtf8(), part) << "a letter was cut between two words";
        utf8 += part;
    }
    // The payloads joined in order must rebuild the whole text, so no byte is lost or doubled
    // between words.
    EXPECT_EQ(QString::fromUtf8(utf8), text);
}

// Code points up to U+00FF keep their one Latin-1 byte. Anything above, including a surrogate pair
// that is one character, becomes a single '?'.
TEST(MailMessage, BodyCharactersGoOneByteEach) {
    const struct {
        QString line;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("comunicación"), "comunicaci\xF3n"},
        {QStringLiteral("\u00A0\u00FF"), "\xA0\xFF"},
        {QStringLiteral("€ Ω"), "? ?"},
        {QString::fromUcs4(U"\U0001F600x"), "?x"},
        {QString(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MailMessage::bodyLine(c.line), c.bytes) << c.line.toStdString();
}

// English day and month names, a two-digit day, and the offset as a sign plus hours and minutes:
// -12600 seconds is -3.5 hours, written -0330.
TEST(MailMessage, DateHasTheRfc5322FormWithTheOffset) {
    const struct {
        QDateTime when;
        QByteArray text;
    } cases[] = {
        {kWhen, "Tue, 04 Mar 2025 09:05:07 +0100"},
        {QDateTime(QDate(2024, 12, 29), QTime(23, 59, 59), QTimeZone(-12600)), "Sun, 29 Dec 2024 23:59:59 -0330"},
        {QDateTime(QDate(2025, 7, 1), QTime(0, 0, 0), QTimeZone(0)), "Tue, 01 Jul 2025 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailMessage::dateText(c.when), c.text);
}

// Every list and the body are filled, and only the sender varies, so the cases differ just in the
// From header and the two receipt headers.
MailMessage filled(const QString& from) {
    MailMessage m;
    m.from = EmailAddress::parse(from);
    m.subject = QStringLiteral("Aviso");
    m.recipients.setEMailAddresses(QStringLiteral("Jefe <jefe@x.com>; b@y.com"));
    m.ccList.setEMailAddresses(QStringLiteral("c@z.com"));
    m.bccList.setEMailAddresses(QStringLiteral("oculto@z.com"));
    m.replyTo.setEMailAddresses(QStringLiteral("r@x.com"));
    // The receipt goes to the sender, so both receipt headers repeat the From mailbox, in the same
    // written form.
    m.receiptRecipient = m.from;
    // The second body line starts with a dot, and text() is expected to leave it as it is.
    m.body = {QStringLiteral("uno"), QStringLiteral(".dos")};
    return m;
}

// From with no name is written with its address as the quoted name, while a bare To address stays
// bare. An accented name goes as an encoded word but the address stays plain. An empty sender
// drops From and both receipt headers. Bcc is absent from the headers in all three cases.
TEST(MailMessage, TextHasTheHeadersInOrderThenTheBodyAndAnEmptyLine) {
    const struct {
        QString from;
        QByteArray text;
    } cases[] = {
        {QStringLiteral("alerta@x.com"),
         "From: \"alerta@x.com\" <alerta@x.com>\r\nSubject: Aviso\r\nTo: \"Jefe\" <jefe@x.com>, b@y.com\r\n"
         "Cc: c@z.com\r\nReply-To: r@x.com\r\nDisposition-Notification-To: alerta@x.com\r\n"
         "Return-Receipt-To: alerta@x.com\r\nDate: Tue, 04 Mar 2025 09:05:07 +0100\r\n\r\nuno\r\n.dos\r\n\r\n"},
        {QStringLiteral("Cámara 1 <alerta@x.com>"),
         "From: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@x.com>\r\nSubject: Aviso\r\nTo: \"Jefe\" <jefe@x.com>, b@y.com\r\n"
         "Cc: c@z.com\r\nReply-To: r@x.com\r\nDisposition-Notification-To: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@x.com>\r\n"
         "Return-Receipt-To: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@x.com>\r\nDate: Tue, 04 Mar 2025 09:05:07 +0100\r\n"
         "\r\nuno\r\n.dos\r\n\r\n"},
        {QString(),
         "Subject: Aviso\r\nTo: \"Jefe\" <jefe@x.com>, b@y.com\r\nCc: c@z.com\r\nReply-To: r@x.com\r\n"
         "Date: Tue, 04 Mar 2025 09:05:07 +0100\r\n\r\nuno\r\n.dos\r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(filled(c.from).text(kWhen), c.text) << c.from.toStdString();
}

// Even an empty message has a Date header, the empty line ending the headers, and one more empty
// line. With no sender the envelope from is empty and there are no recipients.
TEST(MailMessage, EmptyPartsLeaveTheirHeadersOut) {
    MailMessage m;
    EXPECT_EQ(m.text(kWhen), "Date: Tue, 04 Mar 2025 09:05:07 +0100\r\n\r\n\r\n");
    EXPECT_EQ(m.envelopeFrom(), QByteArray());
    EXPECT_TRUE(m.envelopeRecipients().isEmpty());
}

// The envelope holds only bare addresses, names dropped: To first, then Cc, then Bcc. Reply-To and
// the receipt address are not included.
TEST(MailMessage, EnvelopeTakesToThenCcThenBlindCopies) {
    const MailMessage m = filled(QStringLiteral("Alerta <alerta@x.com>"));
    EXPECT_EQ(m.envelopeFrom(), "alerta@x.com");
    EXPECT_EQ(m.envelopeRecipients(), (QList<QByteArray>{"jefe@x.com", "b@y.com", "c@z.com", "oculto@z.com"}));
}

// Highest to Lowest map to X-Priority 1, 2, 4 and 5, and Normal adds nothing. The header sits
// before Date in an otherwise empty message.
TEST(MailMessage, OnlyPrioritiesOtherThanNormalAddAHeader) {
    const struct {
        MessagePriority priority;
        QByteArray header;
    } cases[] = {{MessagePriority::mpHighest, "X-Priority: 1\r\n"}, {MessagePriority::mpHigh, "X-Priority: 2\r\n"},
                 {MessagePriority::mpNormal, ""},                    {MessagePriority::mpLow, "X-Priority: 4\r\n"},
                 {MessagePriority::mpLowest, "X-Priority: 5\r\n"}};
    for (const auto& c : cases) {
        MailMessage m;
        m.priority = c.priority;
        EXPECT_EQ(m.text(kWhen), c.header + "Date: Tue, 04 Mar 2025 09:05:07 +0100\r\n\r\n\r\n");
    }
}

}  // namespace

namespace {

// ---- Folding: no line of the message passes 998 characters --------------------------

QString guard(int n) { return QStringLiteral("vigilante%1@camaras-del-sitio.example.com").arg(n, 2, 10, QLatin1Char('0')); }

// Addresses first to last (1-based) as the header writes them, joined by ", ".
QByteArray guards(int first, int last) {
    // Built with the same ", " separator the header writer uses, so expected header text can be
    // assembled from ranges of addresses.
    QStringList list;
    for (int n = first; n <= last; ++n) list << guard(n);
    return list.join(QStringLiteral(", ")).toLatin1();
}

// Splits at LF and drops a trailing CR, so each length counts characters without the line ending.
// The empty piece after the final CRLF is skipped.
QList<int> lineLengths(const QByteArray& header) {
    QList<int> out;
    for (const QByteArray& line : header.split('\n')) {
        if (!line.isEmpty()) out << static_cast<int>(line.size() - (line.endsWith('\r') ? 1 : 0));
    }
    return out;
}

// The header that starts with `name`, its folds included.
QByteArray headerOf(const QByteArray& text, const QByteArray& name) {
    // Matching CRLF before the name finds the header only at the start of a line. Callers whose
    // header may come first prepend "\r\n" to the text for that reason.
    const qsizetype start = text.indexOf("\r\n" + name) + 2;
    qsizetype end = start;
    // Takes one more line while the next one begins with a blank, so folded continuation lines
    // stay part of the header. The returned piece keeps its final CRLF.
    do {
        end = text.indexOf("\r\n", end) + 2;
    } while (text[end] == ' ');
    return text.mid(start, end - start);
}

// Fifty 41-character addresses make a single To line far over 998 characters, so the header has to
// fold, and may do so only after a comma.
TEST(MailMessage, FiftyRecipientsFoldAtTheCommasBetweenAddresses) {
    MailMessage m;
    m.from = EmailAddress::parse(QStringLiteral("alerta@x.com"));
    QStringList to;
    for (int n = 1; n <= 50; ++n) to << guard(n);
    // Semicolons in the input must come out as ", " in the written header.
    m.recipients.setEMailAddresses(to.join(QLatin1Char(';')));
    // Three addresses make a Cc short enough to stay on one line, which checks that folding
    // happens only when needed.
    m.ccList.setEMailAddresses(to.mid(0, 3).join(QLatin1Char(',')));

    const QByteArray text = m.text(kWhen);
    const QByteArray toHeader = headerOf(text, "To: ");
    // 41-character addresses: 23 on the first line, 23 on the next, 4 on the last.
    EXPECT_EQ(toHeader, "To: " + guards(1, 23) + ",\r\n " + guards(24, 46) + ",\r\n " + guards(47, 50) + "\r\n");
    // First line: 4 for "To: ", plus 23 times 41, plus 22 separators of 2, plus the comma, makes
    // 992. Another ", " and address would reach 1035. The second line is 1 + 943 + 44 + 1 = 989,
    // and the last is 1 + 164 + 6 = 171.
    EXPECT_EQ(lineLengths(toHeader), (QList<int>{992, 989, 171}));
    // Unfolded, it is the one line it was.
    EXPECT_EQ(QByteArray(toHeader).replace("\r\n ", " "), "To: " + guards(1, 50) + "\r\n");
    // A header that fits stays one line.
    EXPECT_EQ(headerOf(text, "Cc: "), "Cc: " + guards(1, 3) + "\r\n");
    // Every line of the whole message, headers and body alike, stays within 998 characters.
    for (const int length : lineLengths(text)) EXPECT_LE(length, 998);
}

TEST(MailMessage, AddressHeaderOf998CharactersStaysOneLineAndOf999Folds) {
    const struct {
        int nameLength;
        QByteArray header;
    } cases[] = {
        // "To: " + "\"name\" <a@x.com>" + ", " + "b@x.com": 4 + 985 + 2 + 7 = 998.
        {973, "To: \"" + QByteArray(973, 'n') + "\" <a@x.com>, b@x.com\r\n"},
        {974, "To: \"" + QByteArray(974, 'n') + "\" <a@x.com>,\r\n b@x.com\r\n"},
    };
    for (const auto& c : cases) {
        MailMessage m;
        m.recipients.setEMailAddresses(QString(c.nameLength, QLatin1Char('n')) + QStringLiteral(" <a@x.com>; b@x.com"));
        // There is no sender or subject, so To is the first header and "\r\n" is prepended for
        // headerOf to find it.
        EXPECT_EQ(headerOf("\r\n" + m.text(kWhen), "To: "), c.header) << c.nameLength;
    }
}

// A mailbox too long for a line of its own: its name goes as encoded words, which fold.
TEST(MailMessage, DisplayNameTooLongForALineGoesAsEncodedWords) {
    // A 14-character phrase repeated 80 times makes one mailbox longer than a line, so folding at
    // commas alone cannot bring it under 998.
    MailMessage m;
    const QString name = QStringLiteral("Jefe de turno ").repeated(80);  // 1120 characters
    m.recipients.setEMailAddresses(name + QStringLiteral("<jefe@x.com>, b@x.com"));
    const QByteArray header = headerOf("\r\n" + m.text(kWhen), "To: ");
    // The first line holds "To: " and one encoded word only, followed directly by a fold.
    ASSERT_TRUE(header.startsWith("To: =?UTF-8?B?SmVmZSBkZSB0dXJubyBKZWZlIGRlIHR1cm5vIEplZmUgZGUgdHVybm8gSmVm?=\r\n"))
        << header.left(200).toStdString();
    // The last encoded word shares its line with the plain address and the next mailbox.
    EXPECT_TRUE(header.endsWith("?= <jefe@x.com>, b@x.com\r\n")) << header.toStdString();
    QByteArray decoded;
    // After "To: " each folded line is one encoded word. The last line also carries the plain
    // tail, which is chopped off before its payload is decoded.
    for (QByteArray line : header.mid(4).trimmed().split('\n')) {
        line = line.trimmed();
        if (line.endsWith(", b@x.com")) line.chop(QByteArray(" <jefe@x.com>, b@x.com").size());
        ASSERT_TRUE(line.startsWith("=?UTF-8?B?") && line.endsWith("?=")) << line.toStdString();
        decoded += QByteArray::fromBase64(line.mid(10, line.size() - 12));
    }
    // The name is compared trimmed: the blank before "<" separates the name from the address and
    // is not encoded as part of it.
    EXPECT_EQ(QString::fromUtf8(decoded), name.trimmed());
    for (const int length : lineLengths(header)) EXPECT_LE(length, 998);
}

// 150 words of ten characters, "palabra001" and on, joined by single blanks.
TEST(MailMessage, LongPlainSubjectFoldsAtBlanks) {
    QStringList words;
    for (int n = 1; n <= 150; ++n) words << QStringLiteral("palabra%1").arg(n, 3, 10, QLatin1Char('0'));
    MailMessage m;
    m.subject = words.join(QLatin1Char(' '));
    const QByteArray header = headerOf("\r\n" + m.text(kWhen), "Subject: ");
    // Ten-character words: the first line is full at 90 of them, 998 characters.
    EXPECT_EQ(header, "Subject: " + words.mid(0, 90).join(QLatin1Char(' ')).toLatin1() + "\r\n " +
                          words.mid(90).join(QLatin1Char(' ')).toLatin1() + "\r\n");
    // "Subject: " is 9, plus 90 words of 10, plus 89 blanks, which makes 998. The rest is a
    // leading blank, 60 words and 59 blanks, which makes 660.
    EXPECT_EQ(lineLengths(header), (QList<int>{998, 660}));

    // A fold goes before the first blank after a word: a run of blanks stays whole, blanks at
    // the end stay on the last line, and no line holds only blanks.
    m.subject = QStringLiteral("Aviso") + QString(990, QLatin1Char(' ')) + QStringLiteral("de corte   ");
    const QByteArray spaced = headerOf("\r\n" + m.text(kWhen), "Subject: ");
    // "Aviso" and the 990 blanks cannot share a line, so the fold goes before the run of blanks
    // and the run stays whole. The run plus "de" makes 992. Adding " corte   " would reach 1001,
    // so it goes to a third line, trailing blanks and all.
    EXPECT_EQ(spaced, "Subject: Aviso\r\n" + QByteArray(990, ' ') + "de\r\n corte   \r\n");
    // Removing only the CRLF pairs, and not the blanks after them, gives back the subject exactly,
    // so folding added line breaks and nothing else.
    EXPECT_EQ(QByteArray(spaced).replace("\r\n", ""), "Subject: " + m.subject.toLatin1());
}

// A 1000-character word has no blank to fold at within any line, so the whole subject goes as
// encoded words instead.
TEST(MailMessage, SubjectWithAWordTooLongForALineGoesAsEncodedWords) {
    MailMessage m;
    m.subject = QStringLiteral("Camara ") + QString(1000, QLatin1Char('x'));
    const QByteArray header = headerOf("\r\n" + m.text(kWhen), "Subject: ");
    // The first encoded word follows "Subject: " directly and ends its line with a fold.
    EXPECT_TRUE(header.startsWith("Subject: =?UTF-8?B?Q2FtYXJhIHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4?=\r\n "))
        << header.toStdString();
    for (const int length : lineLengths(header)) EXPECT_LE(length, 998);
}

}  // namespace
