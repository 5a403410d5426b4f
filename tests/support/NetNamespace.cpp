/*
 * Builds test network namespaces by running ip, nft and shell commands through popen, and can move
 * the test process itself into a private namespace. Each NetNamespace takes its name from a role,
 * the pid and a process-wide counter, and the same counter numbers the veth interface names, so
 * names stay apart within a program and across programs. The first construction in a program
 * deletes namespaces whose owning pid no longer exists. Commands meant for inside a namespace go
 * through exec(), which wraps them in ip netns exec and sh -c, and a failing command throws with
 * its output.
 */
#include "tests/support/NetNamespace.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace atalaya::test {

namespace {

constexpr char kNamePrefix[] = "atalaya-";
constexpr char kNamespaceFolder[] = "/run/netns";
constexpr char kPingGroupRange[] = "/proc/sys/net/ipv4/ping_group_range";
// The range 0..2147483647 lets every group open ping sockets, while "1 0" is an empty range, so no
// group can.
constexpr char kAllGroups[] = "0 2147483647";
constexpr char kNoGroup[] = "1 0";

std::atomic<int> counter{0};

// Interface names are at most 15 characters: "at<pid><letter><n>".
std::string interfaceName(char side, int n) {
    // For example, pid 12345 with side 'a' and n 7 gives at12345a7.
    return "at" + std::to_string(getpid()) + side + std::to_string(n);
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // Each quote closes the quoted run, adds an escaped quote and reopens it, e.g. it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::pair<int, std::string> capture(const std::string& commandLine) {
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    // A command killed by a signal reports -1, the same as a popen failure.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Deletes the namespaces of test programs that are no longer running.
void removeStaleNamespaces() {
    // Runs once per program, however many namespaces get made.
    static std::once_flag once;
    std::call_once(once, [] {
        std::error_code ignored;
        // Group 1 captures the pid of the program that made the namespace, e.g.
        // atalaya-host-4242-0 gives 4242.
        const std::regex ours(std::string(kNamePrefix) + R"(.*-(\d+)-\d+)");
        // When /run/netns is missing, the error code is set and the loop sees no entries.
        for (const auto& entry : std::filesystem::directory_iterator(kNamespaceFolder, ignored)) {
            const std::string name = entry.path().filename().string();
            std::smatch match;
            if (!std::regex_match(name, match, ours)) continue;
            // A namespace whose pid is still running is left alone.
            if (std::filesystem::exists("/proc/" + match[1].str(), ignored)) continue;
            run("ip netns del " + shellQuoted(name));
        }
    });
}

void writePingGroupRange(bool allowed) {
    std::ofstream file(kPingGroupRange);
    file << (allowed ? kAllGroups : kNoGroup);
    file.close();
    // Checked after close, so a failure while writing out also throws.
    if (!file) throw std::runtime_error("cannot write net.ipv4.ping_group_range");
}

}  // namespace

bool enterPrivateNetwork() {
    static bool entered = false;
    // The static flag turns repeat calls into no-ops that return true.
    if (entered) return true;
    if (!runningAsRoot() || ::unshare(CLONE_NEWNET) != 0) return false;
    // A new namespace has lo down, so it is brought up before the namespace is used.
    mustRun("ip link set lo up");
    entered = true;
    return true;
}

int run(const std::string& commandLine) { return capture(commandLine + " >/dev/null 2>&1").first; }

std::string mustRun(const std::string& commandLine) {
    // stderr is merged into the captured output, so the thrown message shows both streams.
    const auto [status, out] = capture(commandLine + " 2>&1");
    if (status != 0) throw std::runtime_error("command failed (" + std::to_string(status) + "): " + commandLine + "\n" + out);
    return out;
}

void allowPingSockets(bool allowed) { writePingGroupRange(allowed); }

void addRoute(const std::string& destination, const std::string& gateway) {
    mustRun("ip route replace " + destination + " via " + gateway);
}

NetNamespace::NetNamespace(const std::string& role) {
    removeStaleNamespaces();
    // The counter keeps names apart within one program, and the pid keeps them apart between
    // programs.
    name_ = kNamePrefix + role + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    mustRun("ip netns add " + shellQuoted(name_));
    exec("ip link set lo up");
}

NetNamespace::NetNamespace(const std::string& role, const std::string& localAddress, const std::string& peerAddress,
                           int prefix)
    : NetNamespace(role) {
    // This takes a second counter value, distinct from the one in the namespace name, to number
    // the interfaces.
    const int n = counter++;
    localInterface_ = interfaceName('a', n);
    peerInterface_ = interfaceName('b', n);
    // The peer end is created directly inside the namespace, while our end stays in the calling
    // process's namespace.
    mustRun("ip link add " + localInterface_ + " type veth peer name " + peerInterface_ + " netns " + shellQuoted(name_));
    mustRun("ip addr add " + localAddress + "/" + std::to_string(prefix) + " dev " + localInterface_);
    mustRun("ip link set " + localInterface_ + " up");
    // The peer end now lives inside the namespace, so it is configured through exec.
    exec("ip addr add " + peerAddress + "/" + std::to_string(prefix) + " dev " + peerInterface_);
    exec("ip link set " + peerInterface_ + " up");
}

NetNamespace::~NetNamespace() {
    // Deleting the namespace also takes its veth ends and their pairs; a failure here is ignored.
    if (!name_.empty()) run("ip netns del " + shellQuoted(name_));
}

std::string NetNamespace::exec(const std::string& commandLine) const {
    return mustRun("ip netns exec " + shellQuoted(name_) + " sh -c " + shellQuoted(commandLine));
}

NetNamespace::Link NetNamespace::link(NetNamespace& other, const std::string& addressHere,
                                      const std::string& addressThere, int prefix) {
    const int n = counter++;
    const std::string here = interfaceName('c', n);
    const std::string there = interfaceName('d', n);
    // Created from inside this namespace, with the far end moved straight into other.
    exec("ip link add " + here + " type veth peer name " + there + " netns " + shellQuoted(other.name_));
    exec("ip addr add " + addressHere + "/" + std::to_string(prefix) + " dev " + here);
    exec("ip link set " + here + " up");
    other.exec("ip addr add " + addressThere + "/" + std::to_string(prefix) + " dev " + there);
    other.exec("ip link set " + there + " up");
    return {here, there};
}

void NetNamespace::addAddress(const std::string& interface, const std::string& address, int prefix) {
    exec("ip addr add " + address + "/" + std::to_string(prefix) + " dev " + interface);
}

void NetNamespace::setSysctl(const std::string& key, const std::string& value) {
    std::string path = "/proc/sys/" + key;
    // For example, net.ipv4.ip_forward becomes /proc/sys/net/ipv4/ip_forward.
    std::replace(path.begin(), path.end(), '.', '/');
    // Written through exec, so the value changes only in this namespace's own /proc/sys.
    exec("echo " + shellQuoted(value) + " > " + path);
}

void NetNamespace::enableForwarding() { setSysctl("net.ipv4.ip_forward", "1"); }

void NetNamespace::addRoute(const std::string& destination, const std::string& gateway) {
    exec("ip route replace " + destination + " via " + gateway);
}

void NetNamespace::allowPingSockets(bool allowed) {
    setSysctl("net.ipv4.ping_group_range", allowed ? kAllGroups : kNoGroup);
}

void NetNamespace::ensureFilterTable() {
    // The table and its three chains are made at most once per object; the rule methods then only
    // add rules.
    if (filterTable_) return;
    // early hooks prerouting ahead of the routing decision, so a TTL set there applies to
    // forwarded packets; inbound sees packets for this namespace, and passing sees packets it
    // forwards.
    exec("nft add table ip atalaya"
         " && nft 'add chain ip atalaya early { type filter hook prerouting priority -150; }'"
         " && nft 'add chain ip atalaya inbound { type filter hook input priority 0; }'"
         " && nft 'add chain ip atalaya passing { type filter hook forward priority 0; }'");
    filterTable_ = true;
}

void NetNamespace::dropEchoRequests(const std::string& address) {
    ensureFilterTable();
    exec("nft add rule ip atalaya inbound ip daddr " + address + " icmp type echo-request drop");
}

void NetNamespace::rejectHostUnreachable(const std::string& address) {
    ensureFilterTable();
    exec("nft add rule ip atalaya passing ip daddr " + address + " reject with icmp type host-unreachable");
}

void NetNamespace::expireTtl(const std::string& address) {
    ensureFilterTable();
    // A packet reaching the forward path with TTL 1 is not sent on; this namespace answers with
    // time exceeded.
    exec("nft add rule ip atalaya early ip daddr " + address + " ip ttl set 1");
}

}  // namespace atalaya::test
