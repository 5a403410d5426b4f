#pragma once

// Helpers of the e-mail tests: a scripted ICMP client, and a watcher that finds the modal
// message boxes that a send opens and closes them.

#include "platform/core/Errors.h"
#include "platform/net/IcmpClient.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

// Failure messages read as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace email_test {

// What the scripted client answers, and what it was asked.
struct EchoScript {
    atalaya::ReplyStatusType status = atalaya::ReplyStatusType::rsEcho;
    bool raise = false;  // ping raises, as an unresolvable host does
    QStringList hosts;
    QList<QByteArray> data;
    QList<std::uint16_t> sequences;
};

class ScriptedIcmpClient : public atalaya::IIcmpClient {
public:
    explicit ScriptedIcmpClient(std::shared_ptr<EchoScript> script) : script_(std::move(script)) {}
    void setHost(const QString& host) override { host_ = host; }
    QString host() const override { return host_; }
    void setPacketSize(int size) override { packetSize_ = size; }
    int packetSize() const override { return packetSize_; }
    void setReceiveTimeoutMs(int ms) override { timeoutMs_ = ms; }
    int receiveTimeoutMs() const override { return timeoutMs_; }
    void ping(const QByteArray& data, std::uint16_t sequence) override {
        script_->hosts << host_;
        script_->data << data;
        script_->sequences << sequence;
        if (script_->raise) throw atalaya::Exception(QStringLiteral("Host not found."));
    }
    atalaya::ReplyStatusType replyStatusType() const override { return script_->status; }
    std::uint32_t msRoundTripTime() const override { return 0; }
    QByteArray replyData() const override { return {}; }

private:
    std::shared_ptr<EchoScript> script_;
    QString host_;
    int packetSize_ = 0;
    int timeoutMs_ = kDefaultReceiveTimeoutMs;
};

inline atalaya::IcmpClientFactory scriptedEcho(const std::shared_ptr<EchoScript>& script) {
    return [script] { return std::make_unique<ScriptedIcmpClient>(script); };
}

// Polls for a modal message box that it has not seen yet; hands it to the handler (which
// may start a nested send, with a watcher of its own), then closes it.
class ModalBoxWatcher {
public:
    static constexpr int kPollMs = 10;

    struct Seen {
        QString title;
        QString text;
    };

    explicit ModalBoxWatcher(std::function<void(QMessageBox*)> onOpen = {}) : onOpen_(std::move(onOpen)) {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start(kPollMs);
    }

    const QList<Seen>& seen() const { return seen_; }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property(kSeenMark).toBool()) return;
        box->setProperty(kSeenMark, true);
        seen_.append({box->windowTitle(), box->text()});
        QPointer<QMessageBox> guard(box);
        if (onOpen_) onOpen_(box);
        if (guard) guard->done(QMessageBox::Ok);
    }

    static constexpr const char* kSeenMark = "emailTestSeen";
    std::function<void(QMessageBox*)> onOpen_;
    QTimer timer_;
    QList<Seen> seen_;
};

// The received text with its Date line checked for form and replaced by "Date: *".
inline QByteArray withDateChecked(const QByteArray& content) {
    static const QRegularExpression date(
        QStringLiteral("^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       "\\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r$"),
        QRegularExpression::MultilineOption);
    QString text = QString::fromLatin1(content);
    EXPECT_EQ(text.count(date), 1) << content.toStdString();
    text.replace(date, QStringLiteral("Date: *\r"));
    return text.toLatin1();
}

}  // namespace email_test
