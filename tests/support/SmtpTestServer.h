#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real SMTP server on loopback for the e-mail tests (tests/support/smtp_server.py on
// aiosmtpd): STARTTLS with a self-signed certificate made at start, AUTH with one account.
// The constructor starts it on a free port (or the given one, inside a network namespace
// when one is named) and waits until it listens; the destructor stops it.
class SmtpTestServer {
public:
    struct Options {
        QString user = QStringLiteral("alerta@example.com");
        QString password = QStringLiteral("secreto");
        bool noStartTls = false;      // offers no STARTTLS, and would take AUTH in clear
        bool refuseStartTls = false;  // offers STARTTLS and answers it with 454
        QString maxTls;               // "1.0" or "1.1": no later TLS than this
        bool oddQuit = false;         // answers QUIT with 554
        bool refuseGreeting = false;  // greets with 554 and takes nothing
        bool refuseEhlo = false;      // answers EHLO with 502 (HELO still works)
        QString refuseRcpt;           // answers RCPT TO for this address with 550
        double replyDelayS = 0;       // waits this long before every reply, the greeting too
        bool silentEndOfData = false; // takes the data, never answers its end ("silent"); records
                                      // what the client sends after it ("after-silence")
        QString refuseEndOfData;      // answers the end of data with this reply ("refused-data")
        enum class Drop { None, Close, Reset };
        Drop dropAfterData = Drop::None;  // takes the data, then ends the connection without a
                                          // reply, with FIN or RST ("dropped")
        double greetingLineGapS = 0;  // greets with a "220-" line this often, never the last one
                                      // ("greeting-line" for each)
        bool silentQuit = false;      // takes the message with "250 queued", then never answers
                                      // QUIT nor closes (still "quit" when it comes)
        int longGreetingBytes = 0;    // greets with one "220 " line this long (CR LF not counted)
        int longMailReplyBytes = 0;   // answers MAIL FROM with one "250 " line this long
        QString host = QStringLiteral("127.0.0.1");  // the address it listens on
        int port = 0;                 // 0: a free port
        QString netns;                // run inside this network namespace
    };

    struct Message {
        QByteArray mailFrom;
        QList<QByteArray> rcptTos;
        QByteArray content;  // as received, after the dots of SMTP transparency were taken off
        QString tlsVersion;
    };

    SmtpTestServer();
    explicit SmtpTestServer(Options options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    bool running() const { return port_ > 0; }
    QString host() const { return options_.host; }
    int port() const { return port_; }
    const Options& options() const { return options_; }

    // What the server has recorded so far: every connection, every message, every login attempt
    // ("auth" with whether TLS was on, "login" with its outcome), every STARTTLS and QUIT, and
    // every connection's end ("closed").
    QList<QJsonObject> events() const;
    QList<Message> messages() const;
    int count(const QString& event) const;
    bool authInClear() const;

private:
    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
