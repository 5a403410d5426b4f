// One SMTP session against a real server on loopback: what each kind of server makes of
// the send, and what the session reports.
#include "platform/core/Errors.h"
#include "platform/net/IcmpHost.h"
#include "platform/net/SmtpSession.h"
#include "tests/email/EmailTestKit.h"
#include "tests/support/SmtpTestServer.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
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
                   QStringLiteral("secreto"), std::nullopt, 1, 1},
        // The end of the data refused, as sites do for size, content or quota: the server's
        // own words, as for every other refused command.
        ServerCase{"EndOfDataRefusedForSize",
                   with([](auto& o) { o.refuseEndOfData = QStringLiteral("552 5.3.4 Error: message file too big"); }),
                   QStringLiteral("secreto"), QStringLiteral("5.3.4 Error: message file too big"), 1, 0},
        ServerCase{"EndOfDataRefusedForItsContent",
                   with([](auto& o) {
                       o.refuseEndOfData = QStringLiteral("550 5.6.0 improper use of 8-bit data in message body");
                   }),
                   QStringLiteral("secreto"), QStringLiteral("5.6.0 improper use of 8-bit data in message body"), 1, 0},
        ServerCase{"EndOfDataRefusedForNow",
                   with([](auto& o) { o.refuseEndOfData = QStringLiteral("451 4.3.0 Error: queue file write error"); }),
                   QStringLiteral("secreto"), QStringLiteral("4.3.0 Error: queue file write error"), 1, 0},
        // The server ends the connection instead of answering the end of data: told as the
        // socket layer tells a connection that ends.
        ServerCase{"ConnectionClosedAfterData",
                   with([](auto& o) { o.dropAfterData = SmtpTestServer::Options::Drop::Close; }),
                   QStringLiteral("secreto"), QStringLiteral("Connection Closed Gracefully."), 1, 0},
        ServerCase{"ConnectionResetAfterData",
                   with([](auto& o) { o.dropAfterData = SmtpTestServer::Options::Drop::Reset; }),
                   QStringLiteral("secreto"), QStringLiteral("Socket Error # 104\r\nConnection reset by peer."), 1, 0}),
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
    EXPECT_EQ(sendThrough(session), QStringLiteral("Read timed out."));
}

// Each wait has the bound to itself: a server that takes a good part of the bound over every
// reply, the greeting and the whole opening dialogue included, still gets the message.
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

// A reply must be complete within 30 s of the start of its wait, however its lines trickle
// in: a greeting that goes on in "220-" lines 20 s apart ends the session at 30 s, with the
// second line come and gone, not whenever the server would end it.
TEST(SmtpSession, ReplyThatTricklesInEndsThirtySecondsIntoItsWait) {
    SmtpTestServer::Options trickling;
    trickling.greetingLineGapS = 20;
    SmtpTestServer server(trickling);
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), trickling.user, trickling.password);  // the bounds as they come

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(sendThrough(session), QStringLiteral("Read timed out."));
    EXPECT_GE(elapsed.elapsed(), 30000);
    EXPECT_LT(elapsed.elapsed(), 32000);  // the bound is looked at about once a second
    EXPECT_EQ(server.count(QStringLiteral("greeting-line")), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("closed")) == 1; }, 10000));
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

    EXPECT_EQ(sendThrough(session), QStringLiteral("Read timed out."));

    ASSERT_EQ(server.count(QStringLiteral("silent")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("closed")) == 1; }, 10000));
    EXPECT_EQ(server.count(QStringLiteral("after-silence")), 0);
}

// The server takes the message ("250 queued") and then never answers QUIT, as a link that
// drops right after the send looks: QUIT's reply is awaited no longer than the reply bound,
// 30 s as it comes, and the message counts as sent whatever became of it.
TEST(SmtpSession, QuitUnansweredAfterTheMessageIsAwaitedThirtySecondsAtMost) {
    SmtpTestServer::Options silentQuit;
    silentQuit.silentQuit = true;
    SmtpTestServer server(silentQuit);
    ASSERT_TRUE(server.running());
    SmtpSession session(server.host(), server.port(), silentQuit.user, silentQuit.password);  // the bounds as they come

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(sendThrough(session), std::nullopt);
    EXPECT_GE(elapsed.elapsed(), 30000);
    EXPECT_LT(elapsed.elapsed(), 32000);  // the bound is looked at about once a second
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_EQ(server.messages()[0].content, kMessage);
    EXPECT_EQ(server.count(QStringLiteral("quit")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.count(QStringLiteral("closed")) == 1; }, 10000));
}

// A reply line may hold 16384 characters, its line end not counted; a longer one ends the
// session as it comes, with its own text, whether the transfer would cut it short and go on
// (a line of some kilobytes) or give up on it (hundreds of kilobytes, which the server
// keeps sending): the server closed nothing.
TEST(SmtpSession, ReplyLineOfMoreThan16384CharactersEndsTheSessionAsTooLong) {
    const QString tooLong = QStringLiteral("Reply line too long: the server sent more than 16384 characters in one line.");
    const struct {
        const char* name;
        int greetingBytes;
        int mailReplyBytes;
        std::optional<QString> failure;
    } cases[] = {
        {"greeting of 16384 characters", 16384, 0, std::nullopt},
        {"greeting of 16385 characters", 16385, 0, tooLong},
        {"greeting of 1 MB", 1000000, 0, tooLong},
        {"reply of 300 KB to MAIL FROM, inside TLS", 0, 300000, tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer::Options longLines;
        longLines.longGreetingBytes = c.greetingBytes;
        longLines.longMailReplyBytes = c.mailReplyBytes;
        SmtpTestServer server(longLines);
        ASSERT_TRUE(server.running());
        SmtpSession session(server.host(), server.port(), longLines.user, longLines.password);

        EXPECT_EQ(sendThrough(session), c.failure);

        EXPECT_EQ(server.messages().size(), c.failure ? 0 : 1);
        EXPECT_EQ(server.count(QStringLiteral("quit")), c.failure ? 0 : 1);
    }
}

// The mail host's text is read as the echo client reads it, so that the mail goes to the
// host that the reachability check pinged: every part of four dotted numbers in decimal,
// leading zeros and all. Read as octal, "010" and "0010" would be 8, and the connection would
// go to 127.0.0.8, where nobody listens (every address stays on loopback either way).
TEST(SmtpSession, DottedMailHostIsReadInDecimalAsTheEchoClientReadsIt) {
    SmtpTestServer::Options on10;
    on10.host = QStringLiteral("127.0.0.10");
    SmtpTestServer server(on10);
    ASSERT_TRUE(server.running());
    int delivered = 0;
    for (const char* text : {"127.0.0.10", "127.0.0.010", "127.000.000.0010"}) {
        SCOPED_TRACE(text);
        const QString host = QString::fromLatin1(text);
        const auto echoAddress = atalaya::icmp::parseHostAddress(host);  // where the echo goes
        ASSERT_TRUE(echoAddress.has_value());
        EXPECT_EQ(atalaya::icmp::addressText(*echoAddress), QStringLiteral("127.0.0.10"));
        SmtpSession session(host, server.port(), on10.user, on10.password);
        EXPECT_EQ(sendThrough(session), std::nullopt);
        EXPECT_EQ(server.messages().size(), ++delivered);
    }
}

// Any other host text is a name for the resolver: the computer's own name, which the
// resolver finds in /etc/hosts, reaches the server listening on the address it names.
TEST(SmtpSession, NamedMailHostGoesThroughTheResolver) {
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    ASSERT_EQ(getaddrinfo(name.constData(), nullptr, &hints, &found), 0) << name.constData();
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, address, sizeof address);
    freeaddrinfo(found);

    SmtpTestServer::Options there;
    there.host = QString::fromLatin1(address);
    SmtpTestServer server(there);
    ASSERT_TRUE(server.running());
    SmtpSession session(QString::fromUtf8(name), server.port(), there.user, there.password);
    EXPECT_EQ(sendThrough(session), std::nullopt);
    EXPECT_EQ(server.messages().size(), 1);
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
        EXPECT_EQ(e.message(), QStringLiteral("No recipients: the message was not sent."));
    }
    EXPECT_EQ(server.count(QStringLiteral("connection")), 0);
}

}  // namespace
