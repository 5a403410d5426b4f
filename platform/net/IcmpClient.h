#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace atalaya {

// Reply status of one echo, in the order the probe's caption table uses (0 to 19).
enum class ReplyStatusType : int {
    rsEcho = 0,
    rsError,
    rsTimeOut,
    rsErrorUnreachable,
    rsErrorTTLExceeded,
    rsErrorPacketTooBig,
    rsErrorParameter,
    rsErrorDatagramConversion,
    rsErrorSecurityFailure,
    rsSourceQuench,
    rsRedirect,
    rsTimeStamp,
    rsInfoRequest,
    rsAddressMaskRequest,
    rsTraceRoute,
    rsMobileHostReg,
    rsMobileHostRedir,
    rsIPv6WhereAreYou,
    rsIPv6IAmHere,
    rsSKIP,
};

// One ICMP echo client: one request per Ping, blocking until the reply or the end of the
// reply wait. Errors (no right to open a socket, a host that does not resolve, an
// undecodable datagram) raise atalaya::Exception with the system's texts. A stop request
// of the program (SIGTERM, SIGINT, SIGHUP) ends the wait for the host name's look-up or for
// the reply within a tenth of a second with the silent abort (atalaya::EAbort), leaving no
// reply status to act on.
class IIcmpClient {
public:
    static constexpr int kMaxPacketSize = 1024;
    static constexpr int kDefaultReceiveTimeoutMs = 5000;

    virtual ~IIcmpClient() = default;

    virtual void setHost(const QString& host) = 0;
    virtual QString host() const = 0;
    virtual void setPacketSize(int size) = 0;  // clamped to 0..1024
    virtual int packetSize() const = 0;
    virtual void setReceiveTimeoutMs(int ms) = 0;
    virtual int receiveTimeoutMs() const = 0;

    // Sends data (after a 4-byte send stamp) with the given sequence number; 0 keeps the
    // client's own sequence number.
    virtual void ping(const QByteArray& data, std::uint16_t sequence = 0) = 0;

    virtual ReplyStatusType replyStatusType() const = 0;
    virtual std::uint32_t msRoundTripTime() const = 0;
    virtual QByteArray replyData() const = 0;  // the stamp followed by the echoed data
};

using IcmpClientFactory = std::function<std::unique_ptr<IIcmpClient>()>;

// Makes the real client over Linux sockets.
std::unique_ptr<IIcmpClient> makeIcmpClient();

}  // namespace atalaya
