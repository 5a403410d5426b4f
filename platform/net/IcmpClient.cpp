#include "platform/net/IcmpClient.h"

#include "platform/net/IcmpHost.h"
#include "platform/net/IcmpPacket.h"
#include "platform/net/IcmpSocket.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace atalaya {

namespace {

using Clock = IcmpSocket::Clock;

// Sequence number of a client's first echo sent with sequence 0.
constexpr std::uint16_t kFirstSequence = 3489;

// The millisecond tick the send stamp carries: the steady clock in ms, cut to 32 bits.
std::uint32_t tickMs(Clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

// The identifier of a raw socket's echoes; other programs pinging at the same time have
// their own (on a ping socket the kernel picks one and ignores this).
std::uint16_t newIdentifier() {
    std::random_device random;
    return static_cast<std::uint16_t>(random());
}

class IcmpClient final : public IIcmpClient {
public:
    void setHost(const QString& host) override { host_ = host; }
    QString host() const override { return host_; }
    void setPacketSize(int size) override { packetSize_ = std::clamp(size, 0, kMaxPacketSize); }
    int packetSize() const override { return packetSize_; }
    void setReceiveTimeoutMs(int ms) override { receiveTimeoutMs_ = std::max(ms, 0); }
    int receiveTimeoutMs() const override { return receiveTimeoutMs_; }

    void ping(const QByteArray& data, std::uint16_t sequence) override;

    ReplyStatusType replyStatusType() const override { return status_; }
    std::uint32_t msRoundTripTime() const override { return roundTripMs_; }
    QByteArray replyData() const override { return replyData_; }

private:
    std::uint16_t nextSequence(std::uint16_t given);

    QString host_;
    int packetSize_ = kMaxPacketSize;
    int receiveTimeoutMs_ = kDefaultReceiveTimeoutMs;
    std::uint16_t ownSequence_ = kFirstSequence;
    std::uint16_t identifier_ = newIdentifier();
    std::unique_ptr<IcmpSocket> socket_;  // opened by the first ping, closed with the client

    ReplyStatusType status_ = ReplyStatusType::rsError;
    std::uint32_t roundTripMs_ = 0;
    QByteArray replyData_;
};

std::uint16_t IcmpClient::nextSequence(std::uint16_t given) {
    if (given != 0) return given;
    const std::uint16_t sequence = ownSequence_;
    ++ownSequence_;
    return sequence;
}

void IcmpClient::ping(const QByteArray& data, std::uint16_t sequence) {
    status_ = ReplyStatusType::rsError;
    roundTripMs_ = 0;
    replyData_.clear();

    const std::uint32_t target = icmp::resolveHost(host_);
    if (!socket_) socket_ = std::make_unique<IcmpSocket>();

    const icmp::Expectation expected{socket_->kind(), target, identifier_, nextSequence(sequence)};
    const Clock::time_point sentAt = Clock::now();
    const QByteArray request =
        icmp::encodeEchoRequest(expected.identifier, expected.sequence, icmp::encodeStamp(tickMs(sentAt)) + data);
    socket_->send(target, request);

    const Clock::time_point deadline = sentAt + std::chrono::milliseconds(receiveTimeoutMs_);
    while (const auto arrival = socket_->receive(deadline)) {
        const auto reply = arrival->queuedError ? icmp::decodeQueuedError(expected, arrival->error)
                                                : icmp::decodeDatagram(expected, arrival->source, arrival->bytes);
        if (!reply) continue;
        status_ = reply->status;
        replyData_ = reply->data;
        // As the tick count at arrival minus the stamp: whole ms, right on average.
        roundTripMs_ = tickMs(std::max(arrival->at, sentAt)) - tickMs(sentAt);
        return;
    }
    status_ = ReplyStatusType::rsTimeOut;
}

}  // namespace

std::unique_ptr<IIcmpClient> makeIcmpClient() { return std::make_unique<IcmpClient>(); }

}  // namespace atalaya
