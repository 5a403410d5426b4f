#include "platform/net/SmtpSession.h"

#include "platform/core/Errors.h"
#include "platform/core/IntegerText.h"
#include "platform/core/SystemErrors.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/Units.h"
#include "platform/net/HostAddress.h"

#include <QSysInfo>

#include <curl/curl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace atalaya {

namespace {

constexpr int kServiceReady = 220;     // the greeting, and the go-ahead for STARTTLS
constexpr int kAuthContinue = 334;     // a further line of the login is expected
constexpr int kStartMailInput = 354;   // DATA's go-ahead: the message follows, ended by "."
constexpr int kFirstFailureCode = 400; // 4xx and 5xx refuse the command
constexpr int kReplyCodeLength = 3;
// The longest reply line taken, its line end not counted; a longer one ends the session.
constexpr qsizetype kMaxReplyLineLength = 16384;
constexpr qsizetype kLineEndLength = 2;
// The transfer's buffer for replies, the largest it takes (512 KiB). A line that fills its
// buffer is cut short without a word, and the session would go on with what was left of
// it; this one holds more than the transfer takes of all replies together (300 KiB), so
// every line reaches the trace whole, or the transfer gives up before it ends.
constexpr long kReplyBufferBytes = 512L * 1024;
constexpr int kCloseQuitReplyBytes = 512;  // room for the reply to a QUIT sent before closing
constexpr int kStopLookMs = 100;           // how often a wait of our own looks for a stop request
// Time-outs of the transfer's own that never come (about 24 days): the largest values that
// it takes. Its response time-out is counted in whole seconds, and refused above INT_MAX ms.
constexpr long kConnectOutOfReachMs = INT_MAX;
constexpr long kResponseOutOfReachS = INT_MAX / kMsPerSecond;

// The end of the message's data, the line ".", as the dialogue names it.
const QByteArray kEndOfData = QByteArrayLiteral(".");

// "libcurl refused curl_easy_setopt(CURLOPT_...): <its text for the code>".
QString curlCallFailedText(const char* call, CURLcode rc) {
    return QStringLiteral("libcurl refused %1: %2").arg(QString::fromUtf8(call), QString::fromUtf8(curl_easy_strerror(rc)));
}

// One command and the server's reply to it; the greeting has no command.
struct Exchange {
    QByteArray command;
    int code = 0;
    QStringList lines;
    bool answered = false;
};

// The dialogue as the transfer's debug output shows it: every command sent and every
// reply line received, in order, the replies of the TLS part included.
class SessionTrace {
public:
    SessionTrace() { exchanges_.append(Exchange{}); }

    void commandSent(const QByteArray& line) {
        const Exchange& last = exchanges_.last();
        Exchange e;
        // The lines of a login that answer a 334 belong to the AUTH command.
        e.command = last.answered && last.code == kAuthContinue ? QByteArrayLiteral("AUTH")
                                                                 : line.trimmed().split(' ').value(0).toUpper();
        exchanges_.append(e);
    }

    void replyReceived(const QByteArray& data) {
        pending_ += data;
        qsizetype eol;
        while ((eol = pending_.indexOf('\n')) >= 0) {
            lineBytes_ += eol + 1;
            replyLine(pending_.left(eol));
            pending_.remove(0, eol + 1);
        }
    }

    bool anyReply() const { return exchanges_.first().answered; }

    // A reply line longer than kMaxReplyLineLength came.
    bool lineTooLong() const { return lineTooLong_; }
    // The bytes of the whole reply lines received, their line ends included.
    qsizetype lineBytes() const { return lineBytes_; }

    // The exchange the session ended on: the last one but for the RSET and QUIT that a
    // failure or the end of the session sends.
    const Exchange& lastStep() const {
        for (qsizetype i = exchanges_.size() - 1; i > 0; --i) {
            const QByteArray& c = exchanges_[i].command;
            if (c != "RSET" && c != "QUIT") return exchanges_[i];
        }
        return exchanges_.first();
    }

    bool sent(const QByteArray& command) const {
        return std::any_of(exchanges_.begin(), exchanges_.end(), [&](const Exchange& e) { return e.command == command; });
    }

    bool isGreeting(const Exchange& e) const { return &e == &exchanges_.first(); }

    const Exchange& at(qsizetype i) const { return exchanges_[i]; }
    qsizetype size() const { return exchanges_.size(); }

private:
    void replyLine(QByteArray line) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.size() > kMaxReplyLineLength) lineTooLong_ = true;
        if (exchanges_.last().answered) {
            // The transfer sends the message's final "." without showing it in its debug
            // output: a reply after DATA's go-ahead answers the end of data.
            const Exchange& data = exchanges_.last();
            if (data.command != "DATA" || data.code != kStartMailInput) return;  // nothing was asked
            Exchange endOfData;
            endOfData.command = kEndOfData;
            exchanges_.append(endOfData);
        }
        Exchange& e = exchanges_.last();
        const bool last = line.size() <= kReplyCodeLength || line[kReplyCodeLength] != '-';
        e.lines << QString::fromUtf8(line.mid(kReplyCodeLength + 1));
        if (last) {
            e.code = line.left(kReplyCodeLength).toInt();
            e.answered = true;
        }
    }

    QList<Exchange> exchanges_;
    QByteArray pending_;
    qsizetype lineBytes_ = 0;
    bool lineTooLong_ = false;
};

struct Upload {
    const QByteArray* data;
    qsizetype offset = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* userp) {
    auto* up = static_cast<Upload*>(userp);
    const qsizetype room = static_cast<qsizetype>(size * count);
    const qsizetype n = std::min(room, up->data->size() - up->offset);
    std::memcpy(buffer, up->data->constData() + up->offset, static_cast<size_t>(n));
    up->offset += n;
    return static_cast<size_t>(n);
}

// Whether the other end is still there: data waiting, or none and no end of the stream.
bool peerConnected(curl_socket_t socket) {
    char byte = 0;
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// What the session knows of its connection while the transfer runs it: the dialogue, the
// socket, and when the wait under way began, which bounds every wait on its own rather than
// the dialogue as a whole. A wait begins when the transfer starts (for the connection), when
// the connection is made (for the greeting) and whenever anything is sent (a command, the
// message's data, a step of the TLS negotiation); what the server sends never restarts it,
// so a reply must be complete within the bound however its lines trickle in.
struct Dialogue {
    using Clock = std::chrono::steady_clock;

    CURL* curl = nullptr;
    const char* errorText = nullptr;  // the transfer's error buffer
    SessionTrace trace;
    QList<curl_socket_t> sockets;  // open, the connection's among them
    Clock::time_point started = Clock::now();
    Clock::time_point waitStart = started;
    bool connected = false;
    std::chrono::seconds connectBound{};
    std::chrono::seconds replyBound{};
    bool waitTimedOut = false;  // a wait ran past its bound and the session was ended
    QString fault;              // a call of the transfer that failed inside a callback
    bool stopped = false;       // the program was asked to stop and the session was ended
    bool quitOnClose = false;   // STARTTLS was refused: QUIT goes before the close
    bool failed = false;        // the transfer has told of its failure
    bool serverConnectedAtFailure = false;  // the server had not ended the connection then
    // The system's error of the failure that ended the transfer, once known.
    std::optional<long> failureErrno;

    // The connection closes as it is: whatever the transfer would still send (its QUIT)
    // can no longer leave, and the socket closes when the transfer lets it go.
    void closeWithoutQuit() {
        for (const curl_socket_t s : sockets) ::shutdown(s, SHUT_RDWR);
    }

    // Called on everything the transfer tells. It tells of its failure first (its error
    // buffer fills) and then closes the connection before it returns, with a QUIT where
    // the server is still there: the connection is closed at once instead (after a
    // refused STARTTLS, closeSocket() says QUIT itself), once it is seen whether the server
    // was still connected. What the transfer still sends into the closed connection fails
    // and puts its own system error in place of the failure's, which it sets at the latest
    // when it tells anything more: that one is kept.
    void watchForFailure() {
        if (failureErrno || errorText == nullptr) return;
        if (!failed) {
            if (errorText[0] == '\0') return;
            failed = true;
            serverConnectedAtFailure = std::any_of(sockets.begin(), sockets.end(), peerConnected);
            if (!quitOnClose) closeWithoutQuit();
            return;
        }
        long error = 0;
        const CURLcode rc = curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &error);
        if (rc != CURLE_OK) {
            fault = curlCallFailedText("curl_easy_getinfo(CURLINFO_OS_ERRNO)", rc);
            return;
        }
        failureErrno = error;
    }

    // A refused envelope or data command ends the session, and the transfer would say QUIT
    // before it closes: the connection is closed at once instead. A refused STARTTLS is
    // followed by QUIT, which the transfer leaves out: it is said as the socket closes.
    void replyReceived(const QByteArray& bytes) {
        const qsizetype before = trace.size();
        const bool wasAnswered = trace.at(before - 1).answered;
        trace.replyReceived(bytes);
        if (trace.lineTooLong()) {
            closeWithoutQuit();
            return;
        }
        const Exchange& e = trace.at(trace.size() - 1);
        const bool answeredNow = e.answered && (trace.size() != before || !wasAnswered);
        if (!answeredNow || e.code < kFirstFailureCode) return;
        if (e.command == "MAIL" || e.command == "RCPT" || e.command == "DATA" || e.command == kEndOfData)
            closeWithoutQuit();
        if (e.command == "STARTTLS") quitOnClose = true;
    }

    // The connection was made some time ago: the wait for the greeting began then.
    void connectedAfter(std::chrono::microseconds sinceStart) {
        connected = true;
        waitStart = std::max(waitStart, started + std::chrono::duration_cast<Clock::duration>(sinceStart));
    }
};

int traceDialogue(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
    auto* d = static_cast<Dialogue*>(userp);
    d->watchForFailure();
    const QByteArray bytes(data, static_cast<qsizetype>(size));
    switch (type) {
    case CURLINFO_HEADER_OUT:
        d->trace.commandSent(bytes);
        d->waitStart = Dialogue::Clock::now();
        break;
    case CURLINFO_DATA_OUT:
    case CURLINFO_SSL_DATA_OUT:
        d->waitStart = Dialogue::Clock::now();
        break;
    case CURLINFO_HEADER_IN:
        d->replyReceived(bytes);
        break;
    default:
        break;
    }
    return 0;
}

// Called about once a second whatever the transfer is doing: ends a wait for the
// connection or for the server that has run past its bound, and ends the session at once
// when the program is asked to stop. The reply to the QUIT after the message is one of
// these waits: the transfer closes its connection before it returns (CURLOPT_FORBID_REUSE),
// rather than leaving it to the clean-up, which calls no callback of ours.
int boundEachWait(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* d = static_cast<Dialogue*>(userp);
    if (TerminationSignals::requested()) {
        d->stopped = true;
        d->closeWithoutQuit();
        return 1;
    }
    if (!d->connected) {
        curl_off_t connectedAfterUs = 0;
        const CURLcode rc = curl_easy_getinfo(d->curl, CURLINFO_CONNECT_TIME_T, &connectedAfterUs);
        if (rc != CURLE_OK) {
            d->fault = curlCallFailedText("curl_easy_getinfo(CURLINFO_CONNECT_TIME_T)", rc);
            d->closeWithoutQuit();
            return 1;
        }
        if (connectedAfterUs > 0) d->connectedAfter(std::chrono::microseconds(connectedAfterUs));
    }
    const std::chrono::seconds bound = d->connected ? d->replyBound : d->connectBound;
    if (Dialogue::Clock::now() - d->waitStart < bound) return 0;
    d->waitTimedOut = true;
    d->closeWithoutQuit();
    return 1;
}

int socketOpened(void* userp, curl_socket_t socket, curlsocktype) {
    static_cast<Dialogue*>(userp)->sockets.append(socket);
    return CURL_SOCKOPT_OK;
}

// The last word on a plain-text connection whose STARTTLS was refused: QUIT, and the reply
// awaited within the reply bound, before the socket closes. A stop request ends the wait;
// the session has failed either way, and says why.
void sayQuit(curl_socket_t socket, Dialogue& d) {
    const QByteArray quit = QByteArrayLiteral("QUIT\r\n");
    if (::send(socket, quit.constData(), static_cast<size_t>(quit.size()), MSG_NOSIGNAL) != quit.size()) return;
    d.trace.commandSent(quit);
    const auto deadline = Dialogue::Clock::now() + d.replyBound;
    char buffer[kCloseQuitReplyBytes];
    while (!d.trace.at(d.trace.size() - 1).answered) {
        if (TerminationSignals::requested()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Dialogue::Clock::now()).count();
        if (left <= 0) return;
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kStopLookMs)));
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) return;
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        d.trace.replyReceived(QByteArray(buffer, static_cast<qsizetype>(n)));
    }
}

int closeSocket(void* userp, curl_socket_t socket) {
    auto* d = static_cast<Dialogue*>(userp);
    if (d->quitOnClose && !d->trace.sent("QUIT")) sayQuit(socket, *d);
    d->sockets.removeAll(socket);
    return ::close(socket);
}

// The host of the session's URL. A host text that names an address is read as the echo
// client reads it (HostAddress.h), so that the mail goes where the reachability check
// pinged: "0010.0.0.1" is 10.0.0.1 (the transfer would read that "0010" as octal) and
// "LOCALHOST" 127.0.0.1. Any other text is a name for the transfer's resolver; an IPv6
// address goes in brackets.
QString urlHost(const QString& host) {
    if (const auto address = parseHostAddress(host)) return addressText(*address);
    if (host.contains(QLatin1Char(':'))) return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// An option or a reading of the transfer that it refused is a fault of ours, never the
// server's: the session fails with what was refused, rather than going on with a default.
template <typename Value>
void setOption(CURL* c, CURLoption option, Value value) {
    const CURLcode rc = curl_easy_setopt(c, option, value);
    if (rc == CURLE_OK) return;
    const curl_easyoption* known = curl_easy_option_by_id(option);
    const QString name = known != nullptr ? QStringLiteral("CURLOPT_") + QString::fromLatin1(known->name)
                                          : QString::number(static_cast<int>(option));
    throw Exception(curlCallFailedText(qUtf8Printable(QStringLiteral("curl_easy_setopt(%1)").arg(name)), rc));
}

template <typename Value>
void getInfo(CURL* c, CURLINFO info, const char* name, Value* value) {
    const CURLcode rc = curl_easy_getinfo(c, info, value);
    if (rc != CURLE_OK) throw Exception(curlCallFailedText(name, rc));
}

void ensureCurlInitialised() {
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!done) throw Exception(QStringLiteral("libcurl could not be initialised"));
}

// The transfer lost the connection: the server closed it, or it broke, while a reply was
// awaited or something was being sent.
bool connectionLost(CURLcode rc) {
    return rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING;
}

// The failure of a session, told apart by what the server said before it ended.
QString failureText(CURLcode rc, bool timedOut, bool replyTooLong, const SessionTrace& trace, bool connected,
                    long osErrno, const char* curlText) {
    const QString otherwise = timedOut ? SmtpSession::readTimeoutText() : QString::fromUtf8(curlText);
    if (!trace.anyReply() && !connected) {
        if (rc != CURLE_COULDNT_CONNECT && !timedOut) return otherwise;
        const int error = osErrno != 0 ? static_cast<int>(osErrno) : (timedOut ? ETIMEDOUT : ECONNREFUSED);
        return socketErrorText(error);
    }
    // A line too long is refused as it comes, before what it says counts.
    if (replyTooLong) return SmtpSession::replyTooLongText();
    const Exchange& last = trace.lastStep();
    if (last.answered && last.command == "STARTTLS") {
        // Refused, or accepted and then the negotiation failed.
        return last.code != kServiceReady ? SmtpSession::startTlsFailedText() : SmtpSession::noSslText();
    }
    const bool refused = last.answered && (last.code >= kFirstFailureCode ||
                                           (trace.isGreeting(last) && last.code != kServiceReady));
    // A server that refuses EHLO has no extensions, STARTTLS among them.
    if (refused && last.command == "EHLO" && !trace.sent("STARTTLS")) return SmtpSession::noSslText();
    // A refusal comes first: it closes the connection at once, so the transfer's next step
    // fails on the socket as well.
    if (refused) return last.lines.join(QStringLiteral("\r\n"));
    // A connection that ended under the dialogue: told as the socket layer tells it, not in
    // the transfer's words.
    if (!timedOut && connectionLost(rc))
        return osErrno != 0 ? socketErrorText(static_cast<int>(osErrno)) : SmtpSession::connectionClosedText();
    if (!last.answered) return otherwise;
    // Greeted well, but no STARTTLS to go on with: nothing more is sent in clear.
    if (rc == CURLE_USE_SSL_FAILED) return SmtpSession::noSslText();
    return otherwise;
}

}  // namespace

SmtpSession::SmtpSession(QString host, int port, QString userName, QString password)
    : host_(std::move(host)), port_(port), userName_(std::move(userName)), password_(std::move(password)) {}

QString SmtpSession::noSslText() { return QStringLiteral("SSL is not available on this server."); }

QString SmtpSession::startTlsFailedText() { return QStringLiteral("Start SSL negotiation command failed."); }

QString SmtpSession::readTimeoutText() { return QStringLiteral("Read timed out."); }

QString SmtpSession::stoppedText() { return QStringLiteral("The program is stopping: the message was not sent."); }

QString SmtpSession::noRecipientsText() { return QStringLiteral("No recipients: the message was not sent."); }

QString SmtpSession::connectionClosedText() { return QStringLiteral("Connection Closed Gracefully."); }

QString SmtpSession::replyTooLongText() {
    return QStringLiteral("Reply line too long: the server sent more than %1 characters in one line.")
        .arg(kMaxReplyLineLength);
}

void SmtpSession::send(const QByteArray& envelopeFrom, const QList<QByteArray>& recipients, const QByteArray& message) {
    // Port 0 is no port: the client refuses it before connecting, without a text.
    if (port_ == 0) throw Exception(QString());
    rangeChecked(port_, 1, kMaxPort);
    // The transfer would turn a session without RCPT TO into a HELP and call it a success.
    if (recipients.isEmpty()) throw Exception(noRecipientsText());
    ensureCurlInitialised();

    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    const QByteArray hostText = urlHost(host_).toUtf8();
    const QByteArray portText = QByteArray::number(effectivePort());
    // The URL's path is the name that EHLO gives: the computer's host name.
    const QByteArray ehloName = "/" + QSysInfo::machineHostName().toUtf8();
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, hostText.constData(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, portText.constData(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, ehloName.constData(), CURLU_URLENCODE) != CURLUE_OK) {
        throw Exception(QStringLiteral("Could not resolve host: %1").arg(host_));
    }

    char curlText[CURL_ERROR_SIZE] = {};
    Dialogue dialogue;
    dialogue.errorText = curlText;
    dialogue.connectBound = connectTimeout_;
    dialogue.replyBound = replyTimeout_;
    Upload upload{&message};
    const QByteArray user = userName_.toUtf8();
    const QByteArray password = password_.toUtf8();
    const QByteArray from = "<" + envelopeFrom + ">";
    // A list that could not grow is never sent short of a recipient.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptList(nullptr, &curl_slist_free_all);
    for (const QByteArray& r : recipients) {
        curl_slist* grown = curl_slist_append(rcptList.get(), QByteArray("<" + r + ">").constData());
        if (grown == nullptr) throw Exception(QStringLiteral("libcurl could not hold the recipients"));
        (void)rcptList.release();
        rcptList.reset(grown);
    }

    // Made last, so that its cleanup runs while the dialogue and the upload still exist.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw Exception(QStringLiteral("libcurl could not be initialised"));
    CURL* c = curl.get();
    dialogue.curl = c;

    setOption(c, CURLOPT_CURLU, url.get());
    setOption(c, CURLOPT_NOSIGNAL, 1L);
    // A stop request must not wait for a look-up of the mail host that a silent name server
    // holds: the resolver's thread is left to end on its own.
    setOption(c, CURLOPT_QUICK_EXIT, 1L);
    // IPv4 only, as the reachability check pings: a name goes to the address family it was checked on.
    setOption(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    setOption(c, CURLOPT_ERRORBUFFER, curlText);
    setOption(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    setOption(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    setOption(c, CURLOPT_SSL_VERIFYPEER, 0L);
    setOption(c, CURLOPT_SSL_VERIFYHOST, 0L);
    setOption(c, CURLOPT_USERNAME, user.constData());
    setOption(c, CURLOPT_PASSWORD, password.constData());
    setOption(c, CURLOPT_MAIL_FROM, from.constData());
    setOption(c, CURLOPT_MAIL_RCPT, rcptList.get());
    setOption(c, CURLOPT_UPLOAD, 1L);
    setOption(c, CURLOPT_READFUNCTION, &readUpload);
    setOption(c, CURLOPT_READDATA, &upload);
    // Every wait is bounded on its own: the connection by the connect bound, each reply by
    // the reply bound. The transfer's own time-outs would each cover a whole stretch of the
    // dialogue (its connect time-out greeting to login, its response time-out several
    // replies), so they are set out of reach while the message goes.
    setOption(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectOutOfReachMs);
    setOption(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseOutOfReachS);
    // The connection closes, QUIT and all, before the transfer returns, while the callback
    // below bounds the wait and looks for a stop request. Kept for reuse, it would be closed
    // by the clean-up, which no callback reaches: QUIT's reply would be awaited as long as
    // the transfer's own response time-out, whatever the bound or a stop request.
    setOption(c, CURLOPT_FORBID_REUSE, 1L);
    setOption(c, CURLOPT_NOPROGRESS, 0L);
    setOption(c, CURLOPT_XFERINFOFUNCTION, &boundEachWait);
    setOption(c, CURLOPT_XFERINFODATA, &dialogue);
    setOption(c, CURLOPT_SOCKOPTFUNCTION, &socketOpened);
    setOption(c, CURLOPT_SOCKOPTDATA, &dialogue);
    setOption(c, CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
    setOption(c, CURLOPT_CLOSESOCKETDATA, &dialogue);
    setOption(c, CURLOPT_DEBUGFUNCTION, &traceDialogue);
    setOption(c, CURLOPT_DEBUGDATA, &dialogue);
    setOption(c, CURLOPT_VERBOSE, 1L);
    setOption(c, CURLOPT_BUFFERSIZE, kReplyBufferBytes);

    dialogue.started = dialogue.waitStart = Dialogue::Clock::now();
    const CURLcode rc = curl_easy_perform(c);
    if (!dialogue.fault.isEmpty()) throw Exception(dialogue.fault);
    // The message is accepted: what became of QUIT (unanswered, answered otherwise, cut short
    // by a stop request) does not change that.
    if (rc == CURLE_OK) return;
    // After a failure the connection, if still open, closes without QUIT.
    dialogue.closeWithoutQuit();
    if (dialogue.stopped) throw Exception(stoppedText());
    long osErrno = 0;
    curl_off_t connectTimeUs = 0;
    long replyBytes = 0;
    getInfo(c, CURLINFO_OS_ERRNO, "curl_easy_getinfo(CURLINFO_OS_ERRNO)", &osErrno);
    getInfo(c, CURLINFO_CONNECT_TIME_T, "curl_easy_getinfo(CURLINFO_CONNECT_TIME_T)", &connectTimeUs);
    getInfo(c, CURLINFO_HEADER_SIZE, "curl_easy_getinfo(CURLINFO_HEADER_SIZE)", &replyBytes);
    osErrno = dialogue.failureErrno.value_or(osErrno);
    const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT || dialogue.waitTimedOut;
    // The transfer also gives up on a reply line that would not end, on a connection that
    // the server keeps: it had taken in more than a line may hold beyond the whole lines
    // received.
    const bool gaveUpOnALongLine = connectionLost(rc) && dialogue.serverConnectedAtFailure &&
                                   replyBytes - dialogue.trace.lineBytes() > kMaxReplyLineLength + kLineEndLength;
    const bool replyTooLong = dialogue.trace.lineTooLong() || gaveUpOnALongLine;
    const char* text = curlText[0] != '\0' ? curlText : curl_easy_strerror(rc);
    throw Exception(failureText(rc, timedOut, replyTooLong, dialogue.trace, connectTimeUs > 0, osErrno, text));
}

}  // namespace atalaya
