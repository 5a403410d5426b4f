// One SMTP session against a real server on loopback: what each kind of server makes of
// the send, and what the session reports.
#include "platform/core/Errors.h"
#include "platform/net/SmtpSession.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/SmtpTestServer.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

using atalaya::SmtpSession;

namespace {

const QByteArray kFrom = "alerta@example.com";
const QList<QByteArray> kRecipients{"jefe@example.com", "guardia@example.com"};
const QByteArray kMessage =
    "From: \"alerta@example.com\" <alerta@example.com>\r\nSubject: Prueba\r\n\r\n"
    "Primera linea\r\n.Empieza con punto\r\n.\r\n..\r\nUltima\r\n\r\n";

// The session's failure text, or nothing when the server accepted the message.
std::optional<QString> sendThrough(SmtpSession& session, const QByteArray& message = kMessage) {
    try {
        session.send(kFrom, kRecipients, message);
        return std::nullopt;
    } catch (const atalaya::Exception& e) {
        return e.message();
    }
}

// A TCP socket on a loopback port of its own; listening or not.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
        if (listening) {
            EXPECT_EQ(::listen(fd_, 1), 0);
        }
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

struct ServerCase {
    const char* name;
    SmtpTestServer::Options options;
    QString password;
    std::optional<QString> failure;  // nothing: the message is accepted
    int loginAttempts;
    // QUIT reaches the server after an accepted message, and after a refused STARTTLS; every
    // other failure closes the connection without it.
    int quits;
};

class SmtpSessionWithServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(SmtpSessionWithServer, EndsAsTheServerDecides) {
    const ServerCase& c = GetParam();
    SmtpTestServer server(c.options);
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), server.options().user, c.password);

    EXPECT_EQ(sendThrough(session), c.failure);

    EXPECT_FALSE(server.authInClear());
    EXPECT_EQ(server.count(QStringLiteral("auth")), c.loginAttempts);
    EXPECT_EQ(server.count(QStringLiteral("quit")), c.quits);
    const QList<SmtpTestServer::Message> received = server.messages();
    ASSERT_EQ(received.size(), c.failure ? 0 : 1);
    if (!c.failure) {
        EXPECT_EQ(received[0].mailFrom, kFrom);
        EXPECT_EQ(received[0].rcptTos, kRecipients);
        // Lines that begin with "." went with one more dot, which the server took off.
        EXPECT_EQ(received[0].content, kMessage);
        EXPECT_TRUE(received[0].tlsVersion == QStringLiteral("TLSv1.2") ||
                    received[0].tlsVersion == QStringLiteral("TLSv1.3"))
            << received[0].tlsVersion.toStdString();
    }
}

SmtpTestServer::Options with(void (*set)(SmtpTestServer::Options&)) {
    SmtpTestServer::Options o;
    set(o);
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SmtpSessionWithServer,
    ::testing::Values(
        ServerCase{"SelfSignedCertificateAccepted", {}, QStringLiteral("secreto"), std::nullopt, 1, 1},
        ServerCase{"WrongPassword", {}, QStringLiteral("otra"),
                   QStringLiteral("5.7.8 Authentication credentials invalid"), 1, 0},
        ServerCase{"NoStartTlsNoLogin", with([](auto& o) { o.noStartTls = true; }), QStringLiteral("secreto"),
                   QStringLiteral("SSL is not available on this server."), 0, 0},
        ServerCase{"StartTlsRefused", with([](auto& o) { o.refuseStartTls = true; }), QStringLiteral("secreto"),
                   QStringLiteral("Start SSL negotiation command failed."), 0, 1},
        ServerCase{"OnlyOldTls", with([](auto& o) { o.maxTls = QStringLiteral("1.1"); }), QStringLiteral("secreto"),
                   QStringLiteral("SSL is not available on this server."), 0, 0},
        ServerCase{"GreetingRefused", with([](auto& o) { o.refuseGreeting = true; }), QStringLiteral("secreto"),
                   QStringLiteral("5.3.2 Service not available"), 0, 0},
        ServerCase{"EhloRefusedSoNoStartTls", with([](auto& o) { o.refuseEhlo = true; }), QStringLiteral("secreto"),
                   QStringLiteral("SSL is not available on this server."), 0, 0},
        ServerCase{"RecipientRefused", with([](auto& o) { o.refuseRcpt = QStringLiteral("guardia@example.com"); }),
                   QStringLiteral("secreto"), QStringLiteral("5.1.1 Mailbox unavailable"), 1, 0},
        ServerCase{"OddQuitAfterAcceptedMessage", with([](auto& o) { o.oddQuit = true; }),
                   QStringLiteral("secreto"), std::nullopt, 1, 1}),
    [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(SmtpSession, RefusedConnectionGivesTheSocketError) {
    const LoopbackSocket closedPort(false);
    SmtpSession session(QStringLiteral("127.0.0.1"), closedPort.port(), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(sendThrough(session), QStringLiteral("Socket Error # 111\r\nConnection refused."));
}

TEST(SmtpSession, SilentServerEndsTheWaitForItsGreeting) {
    const LoopbackSocket silent(true);  // the kernel takes the connection; nobody speaks
    SmtpSession session(QStringLiteral("127.0.0.1"), silent.port(), QStringLiteral("u"), QStringLiteral("p"));
    session.setReplyTimeout(std::chrono::seconds(1));
    EXPECT_EQ(sendThrough(session), SmtpSession::readTimeoutText());
}

// Each wait has the bound to itself: a server that takes most of the bound over every reply,
// the greeting and the whole opening dialogue included, still gets the message.
TEST(SmtpSession, ServerSlowToAnswerEveryCommandWithinTheBoundIsServed) {
    constexpr std::chrono::seconds kBound(2);
    SmtpTestServer::Options slow;
    slow.replyDelayS = 0.5;
    SmtpTestServer server(slow);
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), slow.user, slow.password);
    session.setConnectTimeout(kBound);
    session.setReplyTimeout(kBound);

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(sendThrough(session), std::nullopt);
    EXPECT_GT(elapsed.elapsed(), 2 * std::chrono::milliseconds(kBound).count());  // many waits, each within it
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.messages()[0].content, kMessage);
}

// The end of the data goes unanswered: the session ends after one bound, and the connection
// closes without a further word (no QUIT, whose reply would be awaited for another bound).
TEST(SmtpSession, UnansweredEndOfDataClosesWithoutQuit) {
    SmtpTestServer::Options silent;
    silent.silentEndOfData = true;
    SmtpTestServer server(silent);
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), silent.user, silent.password);
    session.setReplyTimeout(std::chrono::seconds(1));

    EXPECT_EQ(sendThrough(session), SmtpSession::readTimeoutText());

    ASSERT_EQ(server.count(QStringLiteral("silent")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("closed")) == 1; }, 10000));
    EXPECT_EQ(server.count(QStringLiteral("after-silence")), 0);
}

TEST(SmtpSession, PortZeroRaisesWithAnEmptyMessage) {
    SmtpSession session(QStringLiteral("127.0.0.1"), 0, QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(sendThrough(session), QString());
}

TEST(SmtpSession, ImplicitTlsPortMovesToTheSmtpPort) {
    const struct {
        int given;
        int effective;
    } cases[] = {{465, 25}, {25, 25}, {587, 587}, {2525, 2525}};
    for (const auto& c : cases) {
        EXPECT_EQ(SmtpSession(QStringLiteral("h"), c.given, {}, {}).effectivePort(), c.effective) << c.given;
    }
}

}  // namespace

namespace {

TEST(SmtpSession, WithoutRecipientsTheSendEndsBeforeConnecting) {
    SmtpTestServer server;
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), server.options().user, server.options().password);
    try {
        session.send(kFrom, {}, kMessage);
        ADD_FAILURE() << "the server took a message without recipients";
    } catch (const atalaya::Exception& e) {
        EXPECT_EQ(e.message(), SmtpSession::noRecipientsText());
    }
    EXPECT_EQ(server.count(QStringLiteral("connection")), 0);
}

}  // namespace
