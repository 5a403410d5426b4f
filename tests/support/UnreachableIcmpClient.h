#pragma once

// An echo client whose every echo ends "Inalcanzable" (host unreachable), a status that
// leaves the probe interval alone: for tests of what runs while a probe holds the thread.
// The given step runs inside each ping, where a real echo waits for its answer.

#include "platform/net/IcmpClient.h"

#include <functional>
#include <memory>
#include <utility>

namespace atalaya::test {

class UnreachableIcmpClient : public IIcmpClient {
public:
    explicit UnreachableIcmpClient(std::function<void()> duringPing) : duringPing_(std::move(duringPing)) {}
    void setHost(const QString& host) override { host_ = host; }
    QString host() const override { return host_; }
    void setPacketSize(int size) override { size_ = size; }
    int packetSize() const override { return size_; }
    void setReceiveTimeoutMs(int) override {}
    int receiveTimeoutMs() const override { return kDefaultReceiveTimeoutMs; }
    void ping(const QByteArray&, std::uint16_t) override {
        if (duringPing_) duringPing_();
    }
    ReplyStatusType replyStatusType() const override { return ReplyStatusType::rsErrorUnreachable; }
    std::uint32_t msRoundTripTime() const override { return 0; }
    QByteArray replyData() const override { return {}; }

private:
    std::function<void()> duringPing_;
    QString host_;
    int size_ = 0;
};

inline IcmpClientFactory unreachableEchoes(const std::function<void()>& duringPing) {
    return [duringPing] { return std::make_unique<UnreachableIcmpClient>(duringPing); };
}

}  // namespace atalaya::test
