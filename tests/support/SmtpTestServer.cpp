/*
 * Runs the Python SMTP script as a child process for the lifetime of one object and reads back
 * what it recorded. The constructor turns each set option into a command-line flag, wraps the
 * command in "ip netns exec" when a namespace is named, starts it and waits for one "READY <port>"
 * line on standard output. A port_ of 0 or less means it never got ready, which running() reports.
 * The script is told to record into a file in the object's own temporary folder; events() rereads
 * that file on each call, and messages(), count() and authInClear() each filter its result. The
 * destructor asks the process to end and kills it if it does not.
 */
#include "tests/support/SmtpTestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

constexpr int kStartWaitMs = 60000;  // certificate generation and Python start-up
// Bound for each wait in the destructor: once after terminate and once more after kill.
constexpr int kStopWaitMs = 10000;
const char* const kPython = "/usr/bin/python3";

// The same path goes to the script as --record and is read back by events(), so both sides must
// take it from here.
QString recordPath(const QTemporaryDir& dir) { return dir.filePath(QStringLiteral("record.jsonl")); }

}  // namespace

SmtpTestServer::SmtpTestServer() : SmtpTestServer(Options{}) {}

// dir_ is a member and already exists when the body builds the --record path from it.
SmtpTestServer::SmtpTestServer(Options options) : options_(std::move(options)) {
    QStringList args{QStringLiteral(ATALAYA_SOURCE_DIR "/tests/support/smtp_server.py"),
                     QStringLiteral("--record"), recordPath(dir_),
                     QStringLiteral("--host"), options_.host,
                     QStringLiteral("--port"), QString::number(options_.port),
                     QStringLiteral("--user"), options_.user,
                     QStringLiteral("--password"), options_.password};
    // Each flag is added only when its option differs from the default, so unset options leave the
    // script at its own defaults.
    if (options_.noStartTls) args << QStringLiteral("--no-starttls");
    if (options_.refuseStartTls) args << QStringLiteral("--refuse-starttls");
    if (!options_.maxTls.isEmpty()) args << QStringLiteral("--max-tls") << options_.maxTls;
    if (options_.oddQuit) args << QStringLiteral("--odd-quit");
    if (options_.refuseGreeting) args << QStringLiteral("--refuse-greeting");
    if (options_.refuseEhlo) args << QStringLiteral("--refuse-ehlo");
    if (!options_.refuseRcpt.isEmpty()) args << QStringLiteral("--refuse-rcpt") << options_.refuseRcpt;
    // A delay of zero or less adds no flag; the number is passed as text, e.g. 0.5 becomes "0.5".
    if (options_.replyDelayS > 0) args << QStringLiteral("--reply-delay") << QString::number(options_.replyDelayS);
    if (options_.silentEndOfData) args << QStringLiteral("--silent-end-of-data");
    if (!options_.refuseEndOfData.isEmpty()) args << QStringLiteral("--refuse-end-of-data") << options_.refuseEndOfData;
    // None adds nothing; Close and Reset pass the words "close" and "reset".
    if (options_.dropAfterData != Options::Drop::None)
        args << QStringLiteral("--drop-after-data")
             << (options_.dropAfterData == Options::Drop::Close ? QStringLiteral("close") : QStringLiteral("reset"));
    if (options_.greetingLineGapS > 0)
        args << QStringLiteral("--greeting-line-gap") << QString::number(options_.greetingLineGapS);
    if (options_.silentQuit) args << QStringLiteral("--silent-quit");
    if (options_.longGreetingBytes > 0)
        args << QStringLiteral("--long-greeting") << QString::number(options_.longGreetingBytes);
    if (options_.longMailReplyBytes > 0)
        args << QStringLiteral("--long-mail-reply") << QString::number(options_.longMailReplyBytes);

    QString program = QString::fromLatin1(kPython);
    // With a namespace, the command becomes ip netns exec <netns> /usr/bin/python3 <script> ...,
    // so python3 moves into the argument list and ip becomes the program.
    if (!options_.netns.isEmpty()) {
        args.prepend(program);
        args = QStringList{QStringLiteral("netns"), QStringLiteral("exec"), options_.netns} + args;
        program = QStringLiteral("ip");
    }
    // The script's standard error goes straight to the test's, while standard output stays
    // readable for the READY line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, args);
    // On a failed start port_ stays 0, so running() is false; the test is marked failed but goes
    // on.
    if (!process_.waitForStarted(kStartWaitMs)) {
        ADD_FAILURE() << "SMTP test server did not start: " << process_.errorString().toStdString();
        return;
    }
    // Output may come in pieces, so it is collected until a newline arrives or a wait of up to a
    // minute sees nothing.
    QByteArray out;
    while (!out.contains('\n') && process_.waitForReadyRead(kStartWaitMs)) out += process_.readAllStandardOutput();
    // Example: "READY 40123\n" trims and splits to two words, giving port_ 40123; any other line,
    // or a port that is not a number (toInt gives 0), leaves port_ at 0.
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() == 2 && words[0] == "READY") port_ = words[1].toInt();
    if (port_ <= 0) ADD_FAILURE() << "SMTP test server did not get ready: " << out.toStdString();
}

SmtpTestServer::~SmtpTestServer() {
    // Nothing to stop when it never started or has already ended.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // terminate gives the script a chance to end on its own; kill is used only when the bound
    // passes.
    if (!process_.waitForFinished(kStopWaitMs)) {
        process_.kill();
        process_.waitForFinished(kStopWaitMs);
    }
}

// Read fresh on each call, so it shows whatever the script has written so far; a missing file
// gives an empty list.
QList<QJsonObject> SmtpTestServer::events() const {
    QList<QJsonObject> out;
    QFile f(recordPath(dir_));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Blank lines, such as the one after the last newline, are skipped; a line that is not a
        // JSON object gives an empty object.
        if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

QList<SmtpTestServer::Message> SmtpTestServer::messages() const {
    QList<Message> out;
    for (const QJsonObject& e : events()) {
        // Only "message" events are kept, in recording order.
        if (e.value(QStringLiteral("event")).toString() != QStringLiteral("message")) continue;
        Message m;
        m.mailFrom = e.value(QStringLiteral("mail_from")).toString().toUtf8();
        for (const QJsonValue& r : e.value(QStringLiteral("rcpt_tos")).toArray()) m.rcptTos << r.toString().toUtf8();
        // The record holds the content in base64, so any bytes survive the JSON line.
        m.content = QByteArray::fromBase64(e.value(QStringLiteral("content")).toString().toLatin1());
        m.tlsVersion = e.value(QStringLiteral("tls_version")).toString();
        out << m;
    }
    return out;
}

int SmtpTestServer::count(const QString& event) const {
    int n = 0;
    // Exact match on the event name; an event with no name matches only an empty name.
    for (const QJsonObject& e : events()) n += e.value(QStringLiteral("event")).toString() == event ? 1 : 0;
    return n;
}

bool SmtpTestServer::authInClear() const {
    for (const QJsonObject& e : events()) {
        // True when any "auth" event has tls false or missing, since a missing value reads as
        // false.
        if (e.value(QStringLiteral("event")).toString() == QStringLiteral("auth") && !e.value(QStringLiteral("tls")).toBool())
            return true;
    }
    return false;
}
