// The message editor and its send: start values, the reachability check and its box, the
// message as a real SMTP server on loopback receives it, the port text.
#include "alerts/MsgEditor.h"
#include "platform/widgets/Application.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SmtpTestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

using email_test::EchoScript;
using email_test::ModalBoxWatcher;
using email_test::scriptedEcho;
using email_test::withDateChecked;
using atalaya::ReplyStatusType;

namespace {

// The application title each reachability box must carry. SetUp sets it for every send test.
const QString kTitle = QStringLiteral("Atalaia TCP");
// The box text shown when the echo check does not get a reply through.
const QString kProblemas = QStringLiteral("Problemas para conectar");

// The eleven texts of one send, in the order enviar_mensaje takes them.
struct Request {
    // The blank before the inner CRLF must reach the server and the memo unchanged.
    QString body = QStringLiteral("La camara se ha reniciado dos veces sin lograr \r\ncorregir la comunicacion.\r\n");
    QString from = QStringLiteral("alerta@example.com");
    QString to = QStringLiteral("Jefe de turno <jefe@example.com>; guardia@example.com");
    QString replyTo = QStringLiteral("responder@example.com");
    // Several addresses separated by CRLF. In the "alert" case none of them appears among the RCPT
    // TO addresses.
    QString recipientes = QStringLiteral("otro@example.com;\r\nmas@example.com;\r\nultimo@example.com\r\n");
    QString subject = QStringLiteral("Reinicio de la camara 1");
    QString cc = QStringLiteral("copia@example.com");
    QString user = QStringLiteral("alerta@example.com");
    QString password = QStringLiteral("secreto");
    // Loopback, so the echo and the SMTP session both go to the local server the test starts.
    QString server = QStringLiteral("127.0.0.1");
    // Empty by default. Each test sets the server's port, or the port text under test.
    QString port;
};

// Runs the send; its exception's text, or nothing when it returned.
std::optional<QString> send(TfrmMessageEditor& editor, const Request& r) {
    // Only atalaya::Exception becomes a value here. Any other exception still escapes and fails
    // the test.
    try {
        editor.enviar_mensaje(r.body, r.from, r.to, r.replyTo, r.recipientes, r.subject, r.cc, r.user, r.password,
                              r.server, r.port);
        return std::nullopt;
    } catch (const atalaya::Exception& e) {
        return e.message();
    }
}

// The ICMP client is replaced by a scripted one that records each host, payload and sequence
// number it is given and answers with the script's outcome.
std::unique_ptr<TfrmMessageEditor> editorWith(const std::shared_ptr<EchoScript>& echo) {
    auto editor = std::make_unique<TfrmMessageEditor>();
    editor->icmpFactory = scriptedEcho(echo);
    return editor;
}

// Checks the form's start state without ever showing it: texts, sizes, defaults and the captions
// and tooltips of its buttons.
TEST(MessageEditor, StartsHiddenWithTheFormsValues) {
    const TfrmMessageEditor e;
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Message Editor"));
    EXPECT_EQ(e.size(), QSize(574, 442));
    EXPECT_EQ(e.cboPriority->currentText(), QStringLiteral("Normal"));
    ASSERT_EQ(e.cboPriority->count(), 5);
    QStringList priorities;
    for (int i = 0; i < e.cboPriority->count(); ++i) priorities << e.cboPriority->itemText(i);
    EXPECT_EQ(priorities, (QStringList{"Highest", "High", "Normal", "Low", "Lowest"}));  // the index is the priority
    // Normal is the third of the five entries, so the index is 2.
    EXPECT_EQ(e.cboPriority->currentIndex(), 2);
    EXPECT_TRUE(e.chkReturnReciept->isChecked());
    EXPECT_EQ(e.chkReturnReciept->text(), QStringLiteral("Return &Reciept"));
    const auto* attachments = e.lvFiles->parentWidget();
    ASSERT_NE(qobject_cast<const QGroupBox*>(attachments), nullptr);
    EXPECT_EQ(qobject_cast<const QGroupBox*>(attachments)->title(), QStringLiteral("Attachments"));
    EXPECT_TRUE(e.edtBCC->text().isEmpty());
    EXPECT_TRUE(e.edtCC->text().isEmpty());
    EXPECT_TRUE(e.edtSubject->text().isEmpty());
    EXPECT_FALSE(e.edtTo->text().isEmpty());
    EXPECT_EQ(e.memo1Lines(), QStringList{QStringLiteral("Bloque_falla")});
    EXPECT_EQ(e.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(e.Edit1->text(), QStringLiteral("text/plain"));
    EXPECT_EQ(e.lvFiles->topLevelItemCount(), 0);
    EXPECT_EQ(e.lvFiles->headerItem()->text(0), QStringLiteral("Filename/ContentType"));
    // Being the default button, Send is what Enter triggers.
    EXPECT_TRUE(e.bbtnOk->isDefault());

    // The '&' marking a keyboard shortcut stays in text(), so captions are compared with it.
    const struct {
        QPushButton* button;
        const char* caption;
        const char* hint;
    } buttons[] = {{e.btnAttachment, "File Attachment", "Send a file as an attachment"},
                   {e.btnText, "Text Content Type", "Send text in memo as Content Type set on left"},
                   {e.bbtnAdvanced, "&Advanced", "More options..."},
                   {e.bbtnCancel, "Cancel", "Close window"},
                   {e.bbtnOk, "Sen&d", "Send message now"}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(b.hint));
    }
}

// CRLF, LF and a lone CR each end a line. A final break adds no empty line, but two CRs in a row
// leave one. A no-break space is not a break.
TEST(MessageEditor, MemoLinesFollowTheLineBreaksOfTheText) {
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("uno\r\ndos\r\n"), {QStringLiteral("uno"), QStringLiteral("dos")}},
        {QStringLiteral("uno\ndos"), {QStringLiteral("uno"), QStringLiteral("dos")}},
        {QStringLiteral("uno\r\rtres"), {QStringLiteral("uno"), QString(), QStringLiteral("tres")}},
        {QStringLiteral("\r\n"), {QString()}},
        {QString(), {}},
        {QStringLiteral("con\u00A0blanco fijo"), {QStringLiteral("con\u00A0blanco fijo")}},
    };
    // One editor is reused across cases, so each setMemo1Text must replace the earlier text rather
    // than add to it.
    TfrmMessageEditor e;
    for (const auto& c : cases) {
        e.setMemo1Text(c.text);
        EXPECT_EQ(e.memo1Lines(), c.lines) << c.text.toStdString();
    }
}

// The file dialog is modal and click() blocks until it closes. A timer polls for the dialog and
// accepts it with a real file selected, yet the list must stay empty.
TEST(MessageEditor, AChosenAttachmentIsNotAdded) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    TfrmMessageEditor e;
    bool picked = false;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, &pick, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(file.fileName());
            static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            picked = true;
        }
    });
    pick.start(ModalBoxWatcher::kPollMs);
    e.btnAttachment->click();
    // This shows the dialog really opened and was accepted, so the empty list is not the result of
    // a cancel.
    EXPECT_TRUE(picked);
    EXPECT_EQ(e.lvFiles->topLevelItemCount(), 0);
}

// Sends against a real server, inside a network of the test program's own.
class EditorSend : public ::testing::Test {
protected:
    // Creating a private network needs root; without it the test is skipped. Each test gets its
    // own network, so loopback servers do not collide.
    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
        atalaya::Application::setTitle(kTitle);
    }

    // A fresh script for each test. Tests that leave it as built expect the session to run, so its
    // starting outcome lets the send go on.
    std::shared_ptr<EchoScript> echo = std::make_shared<EchoScript>();
};

// Only a real echo reply, sent without error, lets the session run. Every other outcome shows the
// box once, sends nothing, and still returns without an exception.
TEST_F(EditorSend, OnlyAnEchoReplyLetsTheSessionRun) {
    const struct {
        const char* name;
        ReplyStatusType status;
        bool raise;
        bool sent;
    } cases[] = {{"echo", ReplyStatusType::rsEcho, false, true},
                 {"time-out", ReplyStatusType::rsTimeOut, false, false},
                 {"unreachable", ReplyStatusType::rsErrorUnreachable, false, false},
                 {"source quench", ReplyStatusType::rsSourceQuench, false, false},
                 {"echo cannot be sent", ReplyStatusType::rsEcho, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer server;
        ASSERT_TRUE(server.running());
        *echo = EchoScript{c.status, c.raise, {}, {}, {}};
        const auto editor = editorWith(echo);
        ModalBoxWatcher boxes;
        Request r;
        r.port = QString::number(server.port());

        EXPECT_EQ(send(*editor, r), std::nullopt);

        // One echo per send, to the server text as given, with an empty payload and sequence
        // number 0.
        EXPECT_EQ(echo->hosts, QStringList{r.server});
        EXPECT_EQ(echo->data, QList<QByteArray>{QByteArray()});
        EXPECT_EQ(echo->sequences, QList<std::uint16_t>{0});
        EXPECT_EQ(server.messages().size(), c.sent ? 1 : 0);
        EXPECT_EQ(server.count(QStringLiteral("connection")), c.sent ? 1 : 0);
        ASSERT_EQ(boxes.seen().size(), c.sent ? 0 : 1);
        if (!c.sent) {
            EXPECT_EQ(boxes.seen()[0].title, kTitle);
            EXPECT_EQ(boxes.seen()[0].text, kProblemas);
        }
        // The memo holds the body split at its line breaks, trailing blank kept, whether or not
        // anything was sent.
        EXPECT_EQ(editor->memo1Lines(), (QStringList{QStringLiteral("La camara se ha reniciado dos veces sin lograr "),
                                                      QStringLiteral("corregir la comunicacion.")}));
    }
}

// Each case gives the expected MAIL FROM, the RCPT TO list, and the content. withDateChecked turns
// the Date value into "*" so the rest can be compared exactly.
TEST_F(EditorSend, ServerReceivesTheMessageAsTheTableForms) {
    const struct {
        const char* name;
        Request request;
        QByteArray mailFrom;
        QList<QByteArray> rcptTos;
        QByteArray content;
    } cases[] = {
        {"alert", Request{}, "alerta@example.com", {"jefe@example.com", "guardia@example.com", "copia@example.com"},
         "From: \"alerta@example.com\" <alerta@example.com>\r\n"
         "Subject: Reinicio de la camara 1\r\n"
         "To: \"Jefe de turno\" <jefe@example.com>, guardia@example.com\r\n"
         "Cc: copia@example.com\r\n"
         "Reply-To: responder@example.com\r\n"
         "Disposition-Notification-To: alerta@example.com\r\n"
         "Return-Receipt-To: alerta@example.com\r\n"
         "Date: *\r\n"
         "\r\n"
         "La camara se ha reniciado dos veces sin lograr \r\n"
         "corregir la comunicacion.\r\n"
         "\r\n"},
        {"accented subject and body",
         Request{.body = QStringLiteral("La cámara, €5\r\n"),
                 .from = QStringLiteral("Cámara 1 <alerta@example.com>"),
                 .to = QStringLiteral("jefe@example.com"),
                 .replyTo = QString(),
                 .subject = QStringLiteral("Reinicio de la cámara 1"),
                 .cc = QString(),
                 .port = QString()},
         "alerta@example.com",
         {"jefe@example.com"},
         "From: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@example.com>\r\n"
         "Subject: =?UTF-8?B?UmVpbmljaW8gZGUgbGEgY8OhbWFyYSAx?=\r\n"
         "To: jefe@example.com\r\n"
         "Disposition-Notification-To: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@example.com>\r\n"
         "Return-Receipt-To: =?UTF-8?B?Q8OhbWFyYSAx?= <alerta@example.com>\r\n"
         "Date: *\r\n"
         "\r\n"
         "La c\xE1mara, ?5\r\n"
         "\r\n"},
        {"dot-led body lines",
         Request{.body = QStringLiteral(".inicio\r\n.\r\n..\r\nfin"),
                 .to = QStringLiteral("jefe@example.com"),
                 .replyTo = QString(),
                 .subject = QStringLiteral("Puntos"),
                 .cc = QString(),
                 .port = QString()},
         "alerta@example.com",
         {"jefe@example.com"},
         "From: \"alerta@example.com\" <alerta@example.com>\r\n"
         "Subject: Puntos\r\n"
         "To: jefe@example.com\r\n"
         "Disposition-Notification-To: alerta@example.com\r\n"
         "Return-Receipt-To: alerta@example.com\r\n"
         "Date: *\r\n"
         "\r\n"
         ".inicio\r\n.\r\n..\r\nfin\r\n"
         "\r\n"},
        {"empty sender",  // the server writes the null reverse path as "<>"
         Request{.body = QStringLiteral("x"),
                 .from = QString(),
                 .to = QStringLiteral("jefe@example.com"),
                 .replyTo = QString(),
                 .subject = QString(),
                 .cc = QString(),
                 .port = QString()},
         "<>",
         {"jefe@example.com"},
         "To: jefe@example.com\r\n"
         "Date: *\r\n"
         "\r\n"
         "x\r\n"
         "\r\n"},
    };
    // Cases leave the port empty, and it is filled in below with the port of that case's server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer server;
        ASSERT_TRUE(server.running());
        const auto editor = editorWith(echo);
        Request r = c.request;
        r.port = QString::number(server.port());

        // Each case must reach the server: any exception or failed echo would leave the received
        // list empty.
        EXPECT_EQ(send(*editor, r), std::nullopt);

        const QList<SmtpTestServer::Message> received = server.messages();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].mailFrom, c.mailFrom);
        EXPECT_EQ(received[0].rcptTos, c.rcptTos);  // Cc included, no blind copies, no copy list
        EXPECT_EQ(withDateChecked(received[0].content), c.content);
        // The server recorded no authentication sent in clear.
        EXPECT_FALSE(server.authInClear());
    }
}

// Every case makes exactly one echo, even when the port text fails, and a failure makes no
// connection. Leading blanks and the "0x" and "$" prefixes are accepted, hex 19 being 25. Trailing
// blanks, letters and an empty text are rejected, values outside 0 to 65535 fail the range check,
// and "0" fails with an empty message.
TEST_F(EditorSend, PortTextIsConvertedAfterTheEchoAndBeforeAnyConnection) {
    const struct {
        const char* text;
        std::optional<QString> failure;  // nothing: the message reaches the server on port 25
    } cases[] = {{"25", std::nullopt},
                 {" 25", std::nullopt},
                 {"0x19", std::nullopt},
                 {"$19", std::nullopt},
                 {"465", std::nullopt},
                 {"", QStringLiteral("'' is not a valid integer value")},
                 {"25 ", QStringLiteral("'25 ' is not a valid integer value")},
                 {"25a", QStringLiteral("'25a' is not a valid integer value")},
                 {"65536", QStringLiteral("Range check error")},
                 {"-1", QStringLiteral("Range check error")},
                 {"0", QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The server listens on port 25, where every accepted port text is expected to lead.
        SmtpTestServer::Options onSmtpPort;
        onSmtpPort.port = 25;
        SmtpTestServer server(onSmtpPort);
        ASSERT_TRUE(server.running());
        *echo = EchoScript{};
        const auto editor = editorWith(echo);
        Request r;
        r.port = QString::fromUtf8(c.text);

        EXPECT_EQ(send(*editor, r), c.failure);

        EXPECT_EQ(echo->hosts.size(), 1);
        EXPECT_EQ(server.count(QStringLiteral("connection")), c.failure ? 0 : 1);
        EXPECT_EQ(server.messages().size(), c.failure ? 0 : 1);
    }
}

// The server's rejection text becomes the exception's message, and no message is stored.
TEST_F(EditorSend, WrongPasswordEndsWithTheServersReply) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    const auto editor = editorWith(echo);
    Request r;
    r.password = QStringLiteral("equivocada");
    r.port = QString::number(server.port());
    EXPECT_EQ(send(*editor, r), QStringLiteral("5.7.8 Authentication credentials invalid"));
    EXPECT_TRUE(server.messages().isEmpty());
}

// Without STARTTLS offered, the session ends with this text before any AUTH command reaches the
// server.
TEST_F(EditorSend, ServerWithoutStartTlsGetsNoLogin) {
    SmtpTestServer::Options plain;
    plain.noStartTls = true;
    SmtpTestServer server(plain);
    ASSERT_TRUE(server.running());
    const auto editor = editorWith(echo);
    Request r;
    r.port = QString::number(server.port());
    EXPECT_EQ(send(*editor, r), QStringLiteral("SSL is not available on this server."));
    EXPECT_EQ(server.count(QStringLiteral("auth")), 0);
    EXPECT_TRUE(server.messages().isEmpty());
}

// The mail server's address lives in a second network that drops echo requests. The real ICMP
// client gets no reply, the box appears once, and the send still returns normally.
TEST_F(EditorSend, MailServerThatDropsEchoRequestsGetsTheBox) {
    atalaya::test::NetNamespace mail("mail", "192.0.2.1", "192.0.2.2");
    mail.dropEchoRequests("192.0.2.2");
    TfrmMessageEditor editor;  // the real ICMP client
    ModalBoxWatcher boxes;
    Request r;
    r.server = QStringLiteral("192.0.2.2");
    r.port = QStringLiteral("25");

    EXPECT_EQ(send(editor, r), std::nullopt);

    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(boxes.seen()[0].text, kProblemas);
    EXPECT_EQ(boxes.seen()[0].title, kTitle);
}

// With the real ICMP client, loopback answers the echo, so no box appears and the message is
// delivered.
TEST_F(EditorSend, LoopbackAnswersTheRealEcho) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    TfrmMessageEditor editor;
    ModalBoxWatcher boxes;
    Request r;
    r.port = QString::number(server.port());
    EXPECT_EQ(send(editor, r), std::nullopt);
    EXPECT_TRUE(boxes.seen().isEmpty());
    EXPECT_EQ(server.messages().size(), 1);
}

// The Send button ignores the form's fields and sends fixed texts: the echo goes to a fixed host
// and the memo takes a fixed body. The time-out stops it before any connection, and the dialog
// still ends Accepted.
TEST_F(EditorSend, TestSendButtonUsesTheFixedTexts) {
    echo->status = ReplyStatusType::rsTimeOut;  // the fixed server is never reached
    const auto editor = editorWith(echo);
    ModalBoxWatcher boxes;
    editor->bbtnOk->click();
    EXPECT_EQ(echo->hosts, QStringList{QStringLiteral("smtp.example.com")});
    EXPECT_EQ(editor->memo1Lines(), QStringList{QStringLiteral("Texto_cuerpo")});
    ASSERT_EQ(boxes.seen().size(), 1);
    EXPECT_EQ(boxes.seen()[0].text, kProblemas);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
}

}  // namespace
