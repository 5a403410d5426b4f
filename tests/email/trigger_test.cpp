// The alert e-mail trigger on the real main window: the window's e-mail settings reach a
// real SMTP server on loopback; each send has an editor of its own, freed whatever the send
// does, nested sends included.
#include "alerts/MsgEditor.h"
#include "platform/core/EventGuard.h"
#include "platform/core/Timer.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Memo.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/WindowFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using email_test::ModalBoxWatcher;
using email_test::withDateChecked;

namespace {

const QString kProblemas = QStringLiteral("Problemas para conectar");

int liveEditors() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<TfrmMessageEditor*>(w) != nullptr ? 1 : 0;
    return n;
}

class Trigger : public ::testing::Test {
protected:
    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
        w = atalaya::test::makeShownWindow();
        // The tests call the trigger themselves; the probe and the tick stay still.
        for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout})
            t->setEnabled(false);
        w->form().edServidor->setText(QStringLiteral("127.0.0.1"));
        w->form().edEnviarA->setText(QStringLiteral("jefe@example.com"));
        w->form().edrespondera->setText(QStringLiteral("jefe@example.com"));
        w->form().edCC->setText(QStringLiteral("copia@example.com"));
        w->form().copiarA->setLines({QStringLiteral("otro@example.com;"), QStringLiteral("mas@example.com;"),
                              QStringLiteral("ultimo@example.com")});
        w->form().edAsunto->setText(QStringLiteral("Reinicio de la cámara 1"));
        w->form().MemoTexto->setLines({QStringLiteral("La cámara se ha reniciado dos veces sin lograr "),
                                QStringLiteral("corregir la comunicación.")});
    }

    void useAccount(const SmtpTestServer& server, const QString& password) {
        w->form().edusuario->setText(server.options().user);
        w->form().edClave->setText(password);
        w->form().edPuerto->setText(QString::number(server.port()));
    }

    int loggedLines(const QString& text) const {
        int n = 0;
        for (const QString& line : w->form().RTE->lines()) n += line.endsWith(text) ? 1 : 0;
        return n;
    }

    atalaya::test::TestProgramDir dir;
    std::unique_ptr<TFMainAtalayaTCP> w;
};

TEST_F(Trigger, SendButtonMailsTheWindowsSettingsWithTheUserAsSenderAndLogin) {
    for (const QString& user : {QStringLiteral("alerta@example.com"), QStringLiteral("otra.cuenta@example.com")}) {
        SCOPED_TRACE(user.toStdString());
        SmtpTestServer::Options account;
        account.user = user;
        SmtpTestServer server(account);
        ASSERT_TRUE(server.running());
        useAccount(server, account.password);

        w->form().btEnviar->click();

        EXPECT_EQ(liveEditors(), 0);
        EXPECT_EQ(server.count(QStringLiteral("login")), 1);  // accepted only for this user
        const QList<SmtpTestServer::Message> received = server.messages();
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].mailFrom, user.toUtf8());
        EXPECT_EQ(received[0].rcptTos, (QList<QByteArray>{"jefe@example.com", "copia@example.com"}));
        const QByteArray u = user.toUtf8();
        EXPECT_EQ(withDateChecked(received[0].content),
                  "From: \"" + u + "\" <" + u + ">\r\n"
                  "Subject: =?UTF-8?B?UmVpbmljaW8gZGUgbGEgY8OhbWFyYSAx?=\r\n"
                  "To: jefe@example.com\r\n"
                  "Cc: copia@example.com\r\n"
                  "Reply-To: jefe@example.com\r\n"
                  "Disposition-Notification-To: " + u + "\r\n"
                  "Return-Receipt-To: " + u + "\r\n"
                  "Date: *\r\n"
                  "\r\n"
                  "La c\xE1mara se ha reniciado dos veces sin lograr \r\n"
                  "corregir la comunicaci\xF3n.\r\n"
                  "\r\n");
    }
}

TEST_F(Trigger, FailedSendIsLoggedOnceAndLeavesNoEditor) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    useAccount(server, QStringLiteral("equivocada"));

    w->form().btEnviar->click();

    EXPECT_EQ(liveEditors(), 0);
    EXPECT_EQ(loggedLines(QStringLiteral(" Event OnException: 5.7.8 Authentication credentials invalid")), 1);
    EXPECT_TRUE(server.messages().isEmpty());
}

// The server takes the message ("250 queued") and never answers QUIT, as a link that drops
// right after the send looks: the window is held no longer than the 30 s reply bound, and
// the alert counts as sent (no line logged).
TEST_F(Trigger, ServerSilentAfterTakingTheMessageHoldsTheWindowThirtySecondsAtMost) {
    SmtpTestServer::Options silentQuit;
    silentQuit.silentQuit = true;
    SmtpTestServer server(silentQuit);
    ASSERT_TRUE(server.running());
    useAccount(server, silentQuit.password);

    QElapsedTimer held;
    held.start();
    w->form().btEnviar->click();

    EXPECT_GE(held.elapsed(), 30000);
    EXPECT_LT(held.elapsed(), 32000);
    EXPECT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.count(QStringLiteral("quit")), 1);
    EXPECT_EQ(w->form().RTE->lineCount(), 0) << w->form().RTE->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(liveEditors(), 0);
}

// Fifty recipients and a long plain subject: the headers are folded, so that no line passes
// 998 characters, and the server, which refuses longer lines, takes the message; unfolded,
// each header is the one line it was.
TEST_F(Trigger, FiftyRecipientsAndALongSubjectGoFoldedAndTheServerTakesThem) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    useAccount(server, server.options().password);
    QStringList to;
    QStringList words;
    for (int n = 1; n <= 50; ++n) to << QStringLiteral("vigilante%1@camaras-del-sitio.example.com").arg(n, 2, 10, QLatin1Char('0'));
    for (int n = 1; n <= 150; ++n) words << QStringLiteral("palabra%1").arg(n, 3, 10, QLatin1Char('0'));
    w->form().edEnviarA->setText(to.join(QLatin1Char(';')));
    w->form().edAsunto->setText(words.join(QLatin1Char(' ')));

    w->form().btEnviar->click();

    EXPECT_EQ(w->form().RTE->lineCount(), 0) << w->form().RTE->lines().join(QLatin1Char('\n')).toStdString();
    const QList<SmtpTestServer::Message> received = server.messages();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].rcptTos.size(), 51);  // the copy as well
    const QList<QByteArray> lines = received[0].content.split('\n');
    for (const QByteArray& line : lines) EXPECT_LE(line.size(), 999) << line.left(40).toStdString();  // CR counted
    const QByteArray unfolded = QByteArray(received[0].content).replace("\r\n ", " ");
    EXPECT_TRUE(unfolded.contains("\r\nTo: " + to.join(QStringLiteral(", ")).toLatin1() + "\r\n"));
    EXPECT_TRUE(unfolded.contains("\r\nSubject: " + words.join(QLatin1Char(' ')).toLatin1() + "\r\n"));
    EXPECT_EQ(received[0].content.count("\r\n "), 3);  // twice in To, once in Subject
}

// At most one "Problemas para conectar" box: a send started while it is open (as the tick
// does when it falls due then) has its own editor, opens no second box, and its failure is
// logged once; both editors are freed.
TEST_F(Trigger, SendStartedWhileTheBoxIsOpenHasItsOwnEditorAndIsLoggedNotBoxed) {
    atalaya::test::NetNamespace mail("mail", "192.0.2.1", "192.0.2.2");
    mail.dropEchoRequests("192.0.2.2");
    w->form().edServidor->setText(QStringLiteral("192.0.2.2"));
    w->form().edPuerto->setText(QStringLiteral("25"));

    QPointer<TfrmMessageEditor> outer;
    QPointer<TfrmMessageEditor> inner;
    int innerBoxes = -1;
    int loggedDuringOuterBox = -1;
    QList<ModalBoxWatcher::Seen> outerBoxes;
    {
        ModalBoxWatcher outerBox([&](QMessageBox*) {
            outer = frmMessageEditor;
            // What the tick does when it falls due while the box is open.
            ModalBoxWatcher innerBox;
            atalaya::dispatch([&] { w->btEnviarClick(); });
            inner = frmMessageEditor;
            innerBoxes = static_cast<int>(innerBox.seen().size());
            loggedDuringOuterBox = loggedLines(QStringLiteral(" Event OnException: ") + kProblemas);
            EXPECT_EQ(liveEditors(), 1);
        });

        w->form().btEnviar->click();
        outerBoxes = outerBox.seen();
    }

    ASSERT_EQ(outerBoxes.size(), 1);
    EXPECT_EQ(outerBoxes[0].text, kProblemas);
    EXPECT_EQ(innerBoxes, 0);
    EXPECT_EQ(loggedDuringOuterBox, 1);
    EXPECT_TRUE(w->form().LZ1->text().endsWith(QStringLiteral(" Event OnException: ") + kProblemas));
    EXPECT_TRUE(outer.isNull());
    EXPECT_TRUE(inner.isNull());
    EXPECT_EQ(liveEditors(), 0);
    // With the box closed, the next send that finds the server silent shows the box again.
    ModalBoxWatcher again;
    w->form().btEnviar->click();
    ASSERT_EQ(again.seen().size(), 1);
    EXPECT_EQ(again.seen()[0].text, kProblemas);
    EXPECT_EQ(loggedLines(QStringLiteral(" Event OnException: ") + kProblemas), 1);  // no second line
    EXPECT_EQ(w->form().RTE->lineCount(), 1);
}

}  // namespace
