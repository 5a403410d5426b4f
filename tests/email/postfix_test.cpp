// The alert against a mail server that nobody here wrote: Debian's Postfix, in a network
// namespace of the test's own, with its configuration, queue, log and mailboxes in a
// temporary folder of the test's own (postfix -c): STARTTLS with a self-signed certificate,
// AUTH PLAIN and LOGIN from a sasldb, delivery to Maildirs. The machine's own mail system
// is neither used nor touched.
#include "alerts/MsgEditor.h"
#include "platform/widgets/Application.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/NetNamespace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using email_test::ModalBoxWatcher;

namespace {

const char* const kOurAddress = "192.0.2.1";
const char* const kMailAddress = "192.0.2.25";
constexpr int kSubmissionPort = 25;
// A second listener whose cleanup is strict: messages over 4096 bytes, and 8-bit bytes in a
// message's body, are refused at the end of the data.
constexpr int kStrictPort = 2525;
// A third listener holds every session 20 s after the end of the data, long enough for the
// test to end its smtpd under it.
constexpr int kHoldingPort = 2526;
constexpr int kStartWaitMs = 20000;
constexpr int kDeliveryWaitMs = 30000;
constexpr int kStopWaitMs = 20000;

std::string text(const QString& s) { return s.toStdString(); }

// Whether something takes TCP connections at the address and port now.
bool listening(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// One Postfix instance in the namespace `mail`, listening at kMailAddress on the submission
// port and the strict port, taking mail for the mailboxes of atalaya.test after a login of
// alerta@atalaya.test with the password "secreto".
class PostfixServer {
public:
    explicit PostfixServer(const atalaya::test::NetNamespace& mail) : mail_(mail) {
        dir_.setAutoRemove(true);
        root_ = text(dir_.path());
        // The folder must be reachable by Postfix's own user and the mailboxes' owner.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther);
        for (const char* sub : {"etc", "etc/sasl", "mail", "spool", "data"}) QDir(dir_.path()).mkdir(QString::fromLatin1(sub));
        atalaya::test::mustRun("chown postfix " + root_ + "/data && chown 65534:65534 " + root_ + "/mail");
        atalaya::test::mustRun("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=mail.atalaya.test -keyout " +
                               root_ + "/key.pem -out " + root_ + "/cert.pem 2>&1");
        write("etc/main.cf", mainCf());
        write("etc/master.cf", masterCf());
        write("vmailbox", "jefe@atalaya.test jefe/\nguardia@atalaya.test guardia/\ncopia@atalaya.test copia/\n");
        // Debian's Postfix reads the SASL settings from the sasl folder of its configuration.
        write("etc/sasl/smtpd.conf", "pwcheck_method: auxprop\nauxprop_plugin: sasldb\nmech_list: PLAIN LOGIN\n"
                                 "sasldb_path: " + root_ + "/sasldb2\n");
        atalaya::test::mustRun("printf %s secreto | saslpasswd2 -p -c -f " + root_ + "/sasldb2 -u atalaya.test alerta && "
                               "chgrp postfix " + root_ + "/sasldb2 && chmod 640 " + root_ + "/sasldb2");
        mail_.exec("postfix -c " + root_ + "/etc start 2>&1");
        started_ = true;
        for (QDeadlineTimer until(kStartWaitMs); !until.hasExpired(); QTest::qWait(100)) {
            if (listening(kMailAddress, kSubmissionPort) && listening(kMailAddress, kStrictPort) &&
                listening(kMailAddress, kHoldingPort))
                return;
        }
        ADD_FAILURE() << "Postfix did not start listening:\n" << log().toStdString();
    }

    ~PostfixServer() {
        if (!started_) return;
        atalaya::test::run("ip netns exec " + mail_.name() + " postfix -c " + root_ + "/etc stop");
        // Gone, master and every daemon of it, before the folder and the namespace go.
        for (QDeadlineTimer until(kStopWaitMs); !until.hasExpired(); QTest::qWait(100)) {
            if (atalaya::test::run("ip netns exec " + mail_.name() + " postfix -c " + root_ + "/etc status") != 0 &&
                atalaya::test::run("ip netns pids " + mail_.name() + " | grep -q .") != 0)
                return;
        }
        ADD_FAILURE() << "Postfix did not stop";
        atalaya::test::run("ip netns exec " + mail_.name() + " postfix -c " + root_ + "/etc abort");
    }

    // The messages delivered to a mailbox (its Maildir's new/), oldest first by name.
    QList<QByteArray> delivered(const QString& mailbox) const {
        QList<QByteArray> out;
        const QDir box(dir_.filePath(QStringLiteral("mail/%1/new").arg(mailbox)));
        for (const QString& name : box.entryList(QDir::Files, QDir::Name)) {
            QFile f(box.filePath(name));
            if (f.open(QIODevice::ReadOnly)) out << f.readAll();
        }
        return out;
    }

    // Ends every smtpd of the instance at once (SIGKILL), as a crash or an abort would; the
    // master starts new ones for later sessions.
    void killSmtpd() const {
        atalaya::test::run("for p in $(ip netns pids " + mail_.name() + "); do "
                           "[ \"$(cat /proc/$p/comm)\" = smtpd ] && kill -KILL $p; done");
    }

    QString log() const {
        QFile f(dir_.filePath(QStringLiteral("maillog")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void write(const char* name, const std::string& content) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name;
        f.write(content.data(), static_cast<qint64>(content.size()));
    }

    std::string mainCf() const {
        const std::string& d = root_;
        return "compatibility_level = 3.6\n"
               "queue_directory = " + d + "/spool\n"
               "data_directory = " + d + "/data\n"
               "mail_owner = postfix\n"
               "setgid_group = postdrop\n"
               "maillog_file = " + d + "/maillog\n"
               "maillog_file_prefixes = " + d + "\n"
               "myhostname = mail.atalaya.test\n"
               "mydomain = atalaya.test\n"
               "mydestination =\n"
               "inet_interfaces = " + kMailAddress + "\n"
               "inet_protocols = ipv4\n"
               "smtp_dns_support_level = disabled\n"
               "smtpd_peername_lookup = no\n"
               "alias_maps =\n"
               "alias_database =\n"
               "local_recipient_maps =\n"
               "biff = no\n"
               "virtual_mailbox_domains = atalaya.test\n"
               "virtual_mailbox_base = " + d + "/mail\n"
               "virtual_mailbox_maps = texthash:" + d + "/vmailbox\n"
               "virtual_uid_maps = static:65534\n"
               "virtual_gid_maps = static:65534\n"
               "smtpd_tls_security_level = may\n"
               "smtpd_tls_cert_file = " + d + "/cert.pem\n"
               "smtpd_tls_key_file = " + d + "/key.pem\n"
               "smtpd_tls_auth_only = yes\n"
               "smtpd_tls_loglevel = 1\n"
               "smtpd_sasl_auth_enable = yes\n"
               "smtpd_sasl_type = cyrus\n"
               "smtpd_sasl_path = smtpd\n"
               "smtpd_relay_restrictions = permit_sasl_authenticated, reject\n"
               "smtpd_recipient_restrictions = permit_sasl_authenticated, reject\n";
    }

    static std::string masterCf() {
        const std::string strict = std::string(kMailAddress) + ":" + std::to_string(kStrictPort);
        const std::string submission = std::string(kMailAddress) + ":" + std::to_string(kSubmissionPort);
        const std::string holding = std::string(kMailAddress) + ":" + std::to_string(kHoldingPort);
        return submission + " inet n - n - - smtpd\n" +
               strict + " inet n - n - - smtpd -o cleanup_service_name=strict\n"
               "strict    unix  n - n - 0 cleanup -o message_size_limit=4096 -o strict_8bitmime=yes\n" +
               holding + " inet n - n - - smtpd -o { smtpd_end_of_data_restrictions = sleep 20 }\n"
               "cleanup   unix  n - n - 0 cleanup\n"
               "qmgr      unix  n - n 300 1 qmgr\n"
               "tlsmgr    unix  - - n 1000? 1 tlsmgr\n"
               "rewrite   unix  - - n - - trivial-rewrite\n"
               "bounce    unix  - - n - 0 bounce\n"
               "defer     unix  - - n - 0 bounce\n"
               "trace     unix  - - n - 0 bounce\n"
               "verify    unix  - - n - 1 verify\n"
               "flush     unix  n - n 1000? 0 flush\n"
               "proxymap  unix  - - n - - proxymap\n"
               "smtp      unix  - - n - - smtp\n"
               "relay     unix  - - n - - smtp\n"
               "showq     unix  n - n - - showq\n"
               "error     unix  - - n - - error\n"
               "retry     unix  - - n - - error\n"
               "discard   unix  - - n - - discard\n"
               "virtual   unix  - n n - - virtual\n"
               "anvil     unix  - - n - 1 anvil\n"
               "scache    unix  - - n - 1 scache\n"
               "postlog   unix-dgram n - n - 1 postlogd\n";
    }

    const atalaya::test::NetNamespace& mail_;
    QTemporaryDir dir_;
    std::string root_;
    bool started_ = false;
};

// The eleven texts of one alert, as the window hands them over.
struct Alert {
    QString body = QStringLiteral("La cámara se ha reiniciado dos veces sin lograr \r\ncorregir la comunicación.\r\n");
    QString from = QStringLiteral("alerta@atalaya.test");
    QString to = QStringLiteral("Jefe de turno <jefe@atalaya.test>; guardia@atalaya.test");
    QString replyTo = QStringLiteral("jefe@atalaya.test");
    QString recipientes;
    QString subject = QStringLiteral("Reinicio de la cámara 1");
    QString cc = QStringLiteral("copia@atalaya.test");
    QString user = QStringLiteral("alerta@atalaya.test");
    QString password = QStringLiteral("secreto");
    // Read part by part in decimal, for the echo and for the session alike ("025" as octal
    // would be 21, where nobody listens).
    QString server = QStringLiteral("192.000.002.025");
    QString port = QStringLiteral("25");
};

// Runs the alert's send on an editor of its own; the exception's text, or nothing.
std::optional<QString> send(const Alert& a) {
    TfrmMessageEditor editor;  // the real ICMP client: the mail server's echo answers
    ModalBoxWatcher boxes;
    std::optional<QString> failure;
    try {
        editor.enviar_mensaje(a.body, a.from, a.to, a.replyTo, a.recipientes, a.subject, a.cc, a.user, a.password,
                              a.server, a.port);
    } catch (const atalaya::Exception& e) {
        failure = e.message();
    }
    EXPECT_TRUE(boxes.seen().isEmpty()) << "the mail server did not answer the echo";
    return failure;
}

class PostfixAlert : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!atalaya::test::runningAsRoot()) return;
        ASSERT_TRUE(atalaya::test::enterPrivateNetwork());
        atalaya::Application::setTitle(QStringLiteral("Atalaia TCP"));
        mail_ = std::make_unique<atalaya::test::NetNamespace>("mail", kOurAddress, kMailAddress);
        postfix_ = std::make_unique<PostfixServer>(*mail_);
    }

    static void TearDownTestSuite() {
        postfix_.reset();
        mail_.reset();
    }

    void SetUp() override {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_NE(postfix_, nullptr);
    }

    static PostfixServer& postfix() { return *postfix_; }

    // Waits until the mailbox holds the given number of messages.
    static bool deliveredAtLength(const QString& mailbox, int count) {
        return QTest::qWaitFor([&] { return postfix().delivered(mailbox).size() >= count; }, kDeliveryWaitMs);
    }

private:
    static inline std::unique_ptr<atalaya::test::NetNamespace> mail_;
    static inline std::unique_ptr<PostfixServer> postfix_;
};

TEST_F(PostfixAlert, ReachesEveryMailboxOverStartTlsAfterTheLogin) {
    const int before = static_cast<int>(postfix().delivered(QStringLiteral("jefe")).size());
    ASSERT_EQ(send(Alert{}), std::nullopt) << postfix().log().toStdString();

    for (const char* box : {"jefe", "guardia", "copia"}) {
        SCOPED_TRACE(box);
        ASSERT_TRUE(deliveredAtLength(QString::fromLatin1(box), before + 1)) << postfix().log().toStdString();
        const QByteArray m = postfix().delivered(QString::fromLatin1(box)).last();
        // Received over TLS ("S") after a login ("A"), from the envelope sender.
        EXPECT_TRUE(m.contains("Return-Path: <alerta@atalaya.test>\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("by mail.atalaya.test (Postfix) with ESMTPSA id ")) << m.toStdString();
        EXPECT_TRUE(m.contains("From: \"alerta@atalaya.test\" <alerta@atalaya.test>\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("Subject: =?UTF-8?B?UmVpbmljaW8gZGUgbGEgY8OhbWFyYSAx?=\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("To: \"Jefe de turno\" <jefe@atalaya.test>, guardia@atalaya.test\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("Cc: copia@atalaya.test\n")) << m.toStdString();
        EXPECT_TRUE(m.contains("Disposition-Notification-To: alerta@atalaya.test\n")) << m.toStdString();
        // The body's letters one byte each, every line as the memo held it.
        EXPECT_TRUE(m.contains("\n\nLa c\xE1mara se ha reiniciado dos veces sin lograr \ncorregir la comunicaci\xF3n.\n\n"))
            << m.toStdString();
    }
    const QString log = postfix().log();
    EXPECT_TRUE(log.contains(QStringLiteral("TLS connection established from unknown[192.0.2.1]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("sasl_username=alerta@atalaya.test"))) << log.toStdString();
}

// Every refusal ends the alert with the server's own reply text, the end of the data
// included, and nothing is delivered.
TEST_F(PostfixAlert, RefusalsEndWithTheServersOwnWords) {
    struct Case {
        const char* name;
        void (*change)(Alert&);
        const char* failure;
    };
    const Case cases[] = {
        {"wrong password", [](Alert& a) { a.password = QStringLiteral("otra"); },
         "5.7.8 Error: authentication failed: authentication failure"},
        {"unknown mailbox", [](Alert& a) { a.to = QStringLiteral("nadie@atalaya.test"); },
         "5.1.1 <nadie@atalaya.test>: Recipient address rejected: User unknown in virtual mailbox table"},
        {"message too big", [](Alert& a) {
             a.port = QString::number(kStrictPort);
             a.body = QStringLiteral("Una linea larga de la alerta para pasar el limite del servidor.\r\n").repeated(80);
         },
         "5.3.4 Error: message file too big"},
        {"8-bit body where the server wants 7-bit", [](Alert& a) { a.port = QString::number(kStrictPort); },
         "5.6.0 improper use of 8-bit data in message body"},
    };
    const int before = static_cast<int>(postfix().delivered(QStringLiteral("jefe")).size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Alert a;
        c.change(a);
        EXPECT_EQ(send(a), QString::fromUtf8(c.failure)) << postfix().log().toStdString();
    }
    QTest::qWait(1000);  // a delivery that should not be would have come by now
    EXPECT_EQ(postfix().delivered(QStringLiteral("jefe")).size(), before);
}

// A server that goes away while it holds the session after the data (its smtpd ended under
// it) is logged as the socket layer tells a closed connection, not in the transfer's words.
TEST_F(PostfixAlert, ServerEndedAfterTheDataIsLoggedAsAClosedConnection) {
    const int loginsBefore = static_cast<int>(postfix().log().count(QStringLiteral("sasl_username=")));
    std::atomic<bool> done = false;
    std::thread killer([&] {
        // Once the session has logged in, its data follows at once: the smtpd then holds it.
        QDeadlineTimer until(kDeliveryWaitMs);
        while (!done && !until.hasExpired() &&
               postfix().log().count(QStringLiteral("sasl_username=")) <= loginsBefore)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!done) postfix().killSmtpd();
    });
    Alert a;
    a.port = QString::number(kHoldingPort);
    const std::optional<QString> failure = send(a);
    done = true;
    killer.join();
    EXPECT_EQ(failure, QStringLiteral("Connection Closed Gracefully.")) << postfix().log().toStdString();
}

}  // namespace
