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

const QDateTime kWhen(QDate(2025, 3, 4), QTime(9, 5, 7), QTimeZone(3600));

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
    for (const auto& c : cases) EXPECT_EQ(AddressList(c.text).items(), c.items) << c.text.toStdString();
}

TEST(AddressList, WritesMailboxesJoinedByCommaAndBlank) {
    EXPECT_EQ(AddressList(QStringLiteral("Jefe <jefe@x.com>;b@y.com")).eMailAddresses(),
              QStringLiteral("\"Jefe\" <jefe@x.com>, b@y.com"));
    EXPECT_EQ(EmailAddress::parse(QStringLiteral("\"Dice \\\"hola\\\"\" <h@x.com>")).text(),
              QStringLiteral("\"Dice \\\"hola\\\"\" <h@x.com>"));
}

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

TEST(MailMessage, LongEncodedTextIsSplitIntoWordsOfAtMost75Characters) {
    const QString text = QString(40, QChar(0x00E1)) + QStringLiteral("€ y más");  // 2- and 3-byte letters
    const QList<QByteArray> words = MailMessage::headerText(text).split('\n');
    ASSERT_GT(words.size(), 1);
    QByteArray utf8;
    for (QByteArray w : words) {
        w = w.trimmed();
        EXPECT_LE(w.size(), 75);
        ASSERT_TRUE(w.startsWith("=?UTF-8?B?") && w.endsWith("?="));
        const QByteArray part = QByteArray::fromBase64(w.mid(10, w.size() - 12));
        EXPECT_EQ(QString::fromUtf8(part).toUtf8(), part) << "a letter was cut between two words";
        utf8 += part;
    }
    EXPECT_EQ(QString::fromUtf8(utf8), text);
}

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

MailMessage filled(const QString& from) {
    MailMessage m;
    m.from = EmailAddress::parse(from);
    m.subject = QStringLiteral("Aviso");
    m.recipients.setEMailAddresses(QStringLiteral("Jefe <jefe@x.com>; b@y.com"));
    m.ccList.setEMailAddresses(QStringLiteral("c@z.com"));
    m.bccList.setEMailAddresses(QStringLiteral("oculto@z.com"));
    m.replyTo.setEMailAddresses(QStringLiteral("r@x.com"));
    m.receiptRecipient = m.from;
    m.body = {QStringLiteral("uno"), QStringLiteral(".dos")};
    return m;
}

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

TEST(MailMessage, EmptyPartsLeaveTheirHeadersOut) {
    MailMessage m;
    EXPECT_EQ(m.text(kWhen), "Date: Tue, 04 Mar 2025 09:05:07 +0100\r\n\r\n\r\n");
    EXPECT_EQ(m.envelopeFrom(), QByteArray());
    EXPECT_TRUE(m.envelopeRecipients().isEmpty());
}

TEST(MailMessage, EnvelopeTakesToThenCcThenBlindCopies) {
    const MailMessage m = filled(QStringLiteral("Alerta <alerta@x.com>"));
    EXPECT_EQ(m.envelopeFrom(), "alerta@x.com");
    EXPECT_EQ(m.envelopeRecipients(), (QList<QByteArray>{"jefe@x.com", "b@y.com", "c@z.com", "oculto@z.com"}));
}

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
