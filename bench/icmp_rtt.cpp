// Round trip of our echo client next to iputils' ping, on the same target: a responder in a
// network namespace that answers each echo after a known delay. Run by hand, as root:
//
//     build/bench/bench_icmp_rtt [pings-per-row]
//
// The program moves itself into a network namespace of its own first, so nothing reaches
// the machine's network. The responder is a raw socket in a second namespace whose kernel
// does not answer echoes (this kernel has no netem to delay them); it adds its own
// scheduling lag, which both tools see alike.

#include "platform/net/IcmpClient.h"
#include "platform/net/IcmpPacket.h"
#include "platform/net/IcmpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace atalaya;

constexpr char kTarget[] = "192.0.2.2";
constexpr char kLocal[] = "192.0.2.1";
constexpr int kDefaultPings = 30;
const std::vector<int> kDelaysMs = {1, 5, 20, 50, 100, 200};
const QByteArray kPayload = "123456789123456789123456789123456";

// Runs the command through the shell with its error output merged into the captured text. A
// nonzero exit status prints the command and its output and ends the benchmark with code 1. When
// popen itself fails, an empty string is returned and the run goes on.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    if (::pclose(pipe) != 0) {
        std::fprintf(stderr, "failed: %s\n%s", command.c_str(), out.c_str());
        std::exit(1);
    }
    return out;
}

// Answers echo requests from inside the namespace after delayMs.
class DelayedResponder {
public:
    // Starts the serving thread and spins until it reports: 1 means the raw socket is open, -1
    // means it is not. The local state can be captured by reference because the constructor waits
    // until the thread has written it.
    explicit DelayedResponder(const std::string& namespaceName) {
        std::atomic<int> state{0};
        thread_ = std::thread([this, namespaceName, &state] { serve(namespaceName, state); });
        while (state == 0) std::this_thread::yield();
        if (state < 0) {
            thread_.join();
            std::fprintf(stderr, "the responder cannot open its socket\n");
            std::exit(1);
        }
    }
    // The serving loop checks stop_ after each poll, which waits at most 20 ms, so the join
    // returns soon after. Replies still waiting in the queue are dropped.
    ~DelayedResponder() {
        stop_ = true;
        thread_.join();
    }
    // Read when a request is queued, so a change only delays echoes that arrive after it.
    std::atomic<int> delayMs{0};

private:
    void serve(const std::string& namespaceName, std::atomic<int>& state) {
        // setns moves only the serving thread into the named namespace, so the raw socket opened
        // next sees the echoes sent there.
        const int nsFd = ::open(("/run/netns/" + namespaceName).c_str(), O_RDONLY | O_CLOEXEC);
        const int fd = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0 ? ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) : -1;
        state = fd < 0 ? -1 : 1;
        if (fd < 0) return;
        ::close(nsFd);
        // Replies keyed by the time they are due; a multimap keeps replies that fall due at the
        // same moment, earliest first.
        std::multimap<Clock::time_point, std::pair<sockaddr_in, QByteArray>> due;
        QByteArray buffer(65536, '\0');
        while (!stop_) {
            // Sends every reply whose time has come, erasing each one as it is sent.
            for (auto next = due.begin(); next != due.end() && next->first <= Clock::now(); next = due.erase(next)) {
                const auto& [to, reply] = next->second;
                ::sendto(fd, reply.constData(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            // The poll waits until the next reply is due, rounded up and clamped to 0..20 ms. For
            // example, a reply due in 3.2 ms gives a 4 ms wait, so the loop never wakes before it.
            int waitMs = 20;
            if (!due.empty())
                waitMs = static_cast<int>(std::clamp<std::int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - Clock::now()).count(), 0, 20));
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, waitMs) <= 0) continue;
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            // 28 bytes is a minimal IPv4 header of 20 plus the 8-byte ICMP header; anything
            // shorter cannot hold an echo.
            if (got < 28) continue;
            // The header length is the low nibble of the first byte in 32-bit words; for example,
            // 0x45 gives 20 bytes.
            const int headerBytes = (buffer[0] & 0x0F) * 4;
            const QByteArray message = buffer.mid(headerBytes, got - headerBytes);
            if (message.size() < icmp::kHeaderBytes || quint8(message[0]) != icmp::kEchoRequest) continue;
            // The identifier and sequence are read big-endian from ICMP bytes 4–5 and 6–7, and the
            // reply carries them back with the request's data.
            const auto id = static_cast<std::uint16_t>((quint8(message[4]) << 8) | quint8(message[5]));
            const auto seq = static_cast<std::uint16_t>((quint8(message[6]) << 8) | quint8(message[7]));
            const QByteArray reply = icmp::encodeEchoReply(id, seq, message.mid(icmp::kHeaderBytes));
            due.emplace(Clock::now() + std::chrono::milliseconds(delayMs.load()), std::pair{from, reply});
        }
        ::close(fd);
    }

    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct Figures {
    double minMs = 0, avgMs = 0, maxMs = 0;
    int answered = 0;
};

// min starts at 1e9 so the first answer replaces it. Unanswered pings are skipped, so with no
// answers min stays 1e9 and avg is 0.
Figures ours(const char* host, int pings) {
    Figures f;
    f.minMs = 1e9;
    auto client = makeIcmpClient();
    client->setHost(host);
    double sum = 0;
    for (int i = 0; i < pings; ++i) {
        client->ping(kPayload);
        if (client->replyStatusType() != ReplyStatusType::rsEcho) continue;
        const double ms = client->msRoundTripTime();
        f.minMs = std::min(f.minMs, ms);
        f.maxMs = std::max(f.maxMs, ms);
        sum += ms;
        ++f.answered;
    }
    f.avgMs = f.answered > 0 ? sum / f.answered : 0;
    return f;
}

// ping's summary: "rtt min/avg/max/mdev = 0.041/0.052/0.071/0.009 ms". Same data length as ours.
Figures theirs(const char* host, int pings) {
    // -q prints only the summary, and -i 0.05 sends one echo every 50 ms.
    const std::string out = shell("ping -n -q -c " + std::to_string(pings) + " -i 0.05 -s " +
                                  std::to_string(icmp::kStampBytes + kPayload.size()) + " " + host);
    Figures f;
    const auto at = out.find(" = ");
    // With no summary line, for example when nothing answered, the three times stay 0.
    if (at != std::string::npos) std::sscanf(out.c_str() + at + 3, "%lf/%lf/%lf", &f.minMs, &f.avgMs, &f.maxMs);
    const auto received = out.find(" received");
    // The count is the number after the last ", " before " received"; for example, "30 packets
    // transmitted, 28 received" gives 28.
    if (received != std::string::npos) f.answered = std::atoi(out.c_str() + out.rfind(", ", received) + 2);
    return f;
}

void allowPingSockets(bool allowed) {
    // "0 2147483647" lets every group id open ping sockets, while the reversed range "1 0" lets
    // none. The row labels follow this setting.
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << (allowed ? "0 2147483647" : "1 0");
}

// ping runs before our client on the same host. avg-avg is our average minus ping's, and answered
// is shown as ours/ping's.
void row(const char* what, const char* socketKind, const char* host, int pings) {
    const Figures p = theirs(host, pings);
    const Figures o = ours(host, pings);
    std::printf("%-16s %-6s %9.3f %9.3f %9.3f   %5.0f %7.2f %5.0f   %+7.2f   %d/%d\n", what, socketKind, p.minMs, p.avgMs,
                p.maxMs, o.minMs, o.avgMs, o.maxMs, o.avgMs - p.avgMs, o.answered, p.answered);
}

}  // namespace

int main(int argc, char** argv) {
    // A count that is not a number reads as 0 and is raised to 1.
    const int pings = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultPings;
    // unshare moves the whole process into a fresh network namespace before any interface is made;
    // without root it fails.
    if (geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "run as root: the benchmark makes network namespaces\n");
        return 1;
    }
    // The pid in each name keeps concurrent runs apart. The veth names stay within the kernel's
    // 15-character interface name limit.
    const std::string ns = "atalaya-bench-" + std::to_string(getpid()) + "-0";
    const std::string a = "atb" + std::to_string(getpid()) + "a";
    const std::string b = "atb" + std::to_string(getpid()) + "b";
    shell("ip link set lo up && ip netns add " + ns);
    shell("ip link add " + a + " type veth peer name " + b + " netns " + ns + " && ip addr add " + kLocal + "/24 dev " +
          a + " && ip link set " + a + " up");
    // With echoes ignored by the target namespace's kernel, only the responder answers there.
    shell("ip netns exec " + ns + " sh -c 'ip link set lo up && ip addr add " + kTarget + "/24 dev " + b +
          " && ip link set " + b + " up && echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all'");
    {
        // Scoped so the responder's thread is joined before the namespace is deleted below.
        DelayedResponder responder(ns);
        // ping's nonzero status on no reply ends the run through shell, so the responder must
        // answer within 2 s; its delay is still 0 here.
        shell("ping -n -q -c 1 -W 2 " + std::string(kTarget));  // neighbours resolved before timing
        std::printf("%d echoes per row; ping: fractional ms, ours: whole ms (MsRoundTripTime)\n\n", pings);
        std::printf("%-16s %-6s %9s %9s %9s   %5s %7s %5s   %7s   %s\n", "target", "socket", "ping min", "avg", "max",
                    "min", "avg", "max", "avg-avg", "answered");
        // Raw sockets first, then ping sockets. Each pass times the kernel's loopback answer and
        // then every responder delay.
        for (const bool pingSocket : {false, true}) {
            allowPingSockets(pingSocket);
            const char* kind = pingSocket ? "ping" : "raw";
            row("loopback kernel", kind, "127.0.0.1", pings);
            for (const int delayMs : kDelaysMs) {
                responder.delayMs = delayMs;
                const std::string what = "responder " + std::to_string(delayMs) + " ms";
                row(what.c_str(), kind, kTarget, pings);
            }
        }
    }
    shell("ip netns del " + ns);
    return 0;
}
