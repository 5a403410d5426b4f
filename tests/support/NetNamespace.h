#pragma once

// Network namespaces for tests that need real peers without touching the machine's network.
//
// Typical use (root only):
//
//     TEST(Thing, Case) {
//         ATALAYA_SKIP_UNLESS_ROOT();
//         ASSERT_TRUE(atalaya::test::enterPrivateNetwork());   // once per program; idempotent
//         atalaya::test::NetNamespace peer("host", "192.0.2.1", "192.0.2.2");
//         peer.dropEchoRequests("192.0.2.2");
//         ...                                                  // talk to 192.0.2.2
//     }                                                        // the namespace is deleted
//
// - enterPrivateNetwork() moves the test process into a network namespace of its own, with
//   only lo (up). Interfaces, addresses, routes and sysctls made after it are the test
//   program's alone, so test programs running in parallel never collide, and nothing reaches
//   the machine's real network (not even the resolver's DNS server).
// - NetNamespace makes a named namespace ("atalaya-<role>-<pid>-<n>") joined to the calling
//   process's namespace by a veth pair, or to another NetNamespace with link(). Its
//   destructor deletes it, and its links with it. Namespaces left behind by a test program
//   that died are deleted by the next one.
// - Addresses: use the documentation ranges 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24.
//
// Setup is done from the test's main thread: commands started from a thread run in that
// thread's namespace. Failures of setup commands throw std::runtime_error with the
// command's output.

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace atalaya::test {

#define ATALAYA_SKIP_UNLESS_ROOT()                                                                   \
    do {                                                                                             \
        if (!::atalaya::test::runningAsRoot())                                                       \
            GTEST_SKIP() << "needs root (network namespaces, raw sockets and sysctls); run as root"; \
    } while (0)

// Puts the calling process into a new, empty network namespace with lo up; threads and
// children started from the calling thread afterwards follow it. Idempotent. False when the
// system refuses (not root).
bool enterPrivateNetwork();

// Runs a shell command line; returns its exit status (output discarded).
int run(const std::string& commandLine);
// Runs it and returns its standard output; throws std::runtime_error (with the output of
// both streams) when it fails.
std::string mustRun(const std::string& commandLine);

// Turns the unprivileged ICMP ping socket on (every group) or off (no group) in the
// calling process's namespace (net.ipv4.ping_group_range).
void allowPingSockets(bool allowed);

// A route in the calling process's namespace: destination "198.51.100.0/24" via a gateway.
void addRoute(const std::string& destination, const std::string& gateway);

class NetNamespace {
public:
    // Makes the namespace and joins it to the calling process's namespace: our end of the
    // veth pair gets localAddress/prefix, the namespace's end peerAddress/prefix.
    NetNamespace(const std::string& role, const std::string& localAddress, const std::string& peerAddress,
                 int prefix = 24);
    // Makes the namespace unlinked (see link()).
    explicit NetNamespace(const std::string& role);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }
    // Our end of the veth pair (empty for an unlinked namespace).
    const std::string& localInterface() const { return localInterface_; }
    // The namespace's end of the link to the calling process.
    const std::string& peerInterface() const { return peerInterface_; }

    // Runs a shell command line inside the namespace; as mustRun.
    std::string exec(const std::string& commandLine) const;

    // Joins this namespace to another by a new veth pair.
    struct Link {
        std::string here;   // interface in this namespace
        std::string there;  // interface in the other
    };
    Link link(NetNamespace& other, const std::string& addressHere, const std::string& addressThere, int prefix = 24);

    // One more address on an interface of this namespace.
    void addAddress(const std::string& interface, const std::string& address, int prefix = 24);

    // A sysctl of this namespace: setSysctl("net.ipv4.icmp_echo_ignore_all", "1").
    void setSysctl(const std::string& key, const std::string& value);
    void enableForwarding();
    void addRoute(const std::string& destination, const std::string& gateway);
    void allowPingSockets(bool allowed);
    // nft: echo requests to the address, arriving here, are dropped (the sender times out).
    void dropEchoRequests(const std::string& address);
    // nft: packets forwarded through here to the address are answered with ICMP
    // host-unreachable (type 3, code 1).
    void rejectHostUnreachable(const std::string& address);
    // nft: packets forwarded through here to the address arrive with TTL 1, so this namespace
    // answers with ICMP time exceeded.
    void expireTtl(const std::string& address);
    // (No netem in this kernel to delay packets: IcmpResponder.h answers after a delay.)

private:
    void ensureFilterTable();

    std::string name_;
    std::string localInterface_;
    std::string peerInterface_;
    bool filterTable_ = false;
};

}  // namespace atalaya::test
