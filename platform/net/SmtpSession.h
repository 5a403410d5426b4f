#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace atalaya {

// One SMTP session over explicit TLS (STARTTLS, TLS 1.2 or later, the server's certificate
// not checked), with login: connect, greet, STARTTLS, greet again, AUTH, the envelope, the
// message, QUIT. Each send() is one session; failures raise atalaya::Exception with the
// system's texts or the server's own reply text (every refused command's, the end of the
// data's included). After a failure the connection closes without QUIT, except after a
// refused STARTTLS, which QUIT follows. A refused recipient, DATA or end of data closes it
// without the RSET that would cancel the envelope first: the transfer sends no command of
// ours in the middle of its own dialogue.
class SmtpSession {
public:
    static constexpr int kImplicitTlsPort = 465;
    static constexpr int kSmtpPort = 25;
    static constexpr int kMaxPort = 65535;
    static constexpr std::chrono::seconds kDefaultConnectTimeout{30};
    static constexpr std::chrono::seconds kDefaultReplyTimeout{30};

    SmtpSession(QString host, int port, QString userName, QString password);

    // Bounds on the connection and on each wait for the server (at least one second each):
    // each wait has the whole bound to itself, however long the dialogue as a whole, and a
    // reply must be complete, its last line received, within the bound from the moment the
    // wait began (the command sent, or the connection made for the greeting): lines that
    // trickle in do not stretch it.
    void setConnectTimeout(std::chrono::seconds timeout) { connectTimeout_ = timeout; }
    void setReplyTimeout(std::chrono::seconds timeout) { replyTimeout_ = timeout; }

    // The port the session goes to: explicit TLS moves the implicit-TLS port to 25.
    int effectivePort() const { return port_ == kImplicitTlsPort ? kSmtpPort : port_; }

    // The message goes as it is, without the dots of SMTP transparency: the transfer adds
    // them. An empty sender gives "MAIL FROM:<>". Without recipients no server would take
    // the message: the send ends before connecting (noRecipientsText()).
    void send(const QByteArray& envelopeFrom, const QList<QByteArray>& recipients, const QByteArray& message);

    static QString noSslText();           // "SSL is not available on this server."
    static QString startTlsFailedText();  // "Start SSL negotiation command failed."
    static QString readTimeoutText();     // "Read timed out."
    static QString noRecipientsText();    // "No recipients: the message was not sent."
    // A stop request (SIGTERM, SIGINT) ends a session under way within about a second,
    // without QUIT: "The program is stopping: the message was not sent." Once the server has
    // taken the message, the send has succeeded: the reply to QUIT is awaited within the
    // reply bound, a stop request ends that wait, and the reply changes nothing.
    static QString stoppedText();
    // A connection that the server ended in the middle of the session, without an error of
    // the socket: "Connection Closed Gracefully.". Ended with an error (a reset), the text is
    // the socket layer's, as for a failed connection: "Socket Error # <number>", CR LF, the
    // system's text for it.
    static QString connectionClosedText();
    // A reply line of more than 16384 characters, its line end not counted: the session ends
    // as it comes. "Reply line too long: the server sent more than 16384 characters in one line."
    static QString replyTooLongText();

private:
    QString host_;
    int port_;
    QString userName_;
    QString password_;
    std::chrono::seconds connectTimeout_ = kDefaultConnectTimeout;
    std::chrono::seconds replyTimeout_ = kDefaultReplyTimeout;
};

}  // namespace atalaya
