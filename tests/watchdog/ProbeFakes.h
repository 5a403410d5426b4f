/*
 * Test doubles for the probe cycle. FakeIcmp keeps one queue of replies and hands out a new Client
 * per probe; each Client logs its ping, then takes the next reply from that queue. FakeSurface
 * keeps every control the probe touches as a public field and gets its ICMP clients from the
 * FakeIcmp it was built with. ProbeTest runs each test in a temporary current folder. Its probe
 * helper queues one reply and then builds and runs a fresh ProbeCycle over the same UnitState, so
 * state carries over between probes. A reply must be queued before every ping, or the ping raises.
 */
#pragma once

// Stand-ins for the probe cycle's window and ICMP client: plain fields that tests set and
// read, with the rules of the controls they replace.

#include "platform/core/Errors.h"
#include "platform/net/IcmpClient.h"
#include "platform/sound/WavePlayer.h"
#include "watchdog/ProbeCycle.h"
#include "watchdog/ProbeSurface.h"
#include "watchdog/UnitState.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace probetest {

using atalaya::FigureLabel;
using atalaya::ReplyStatusType;
using atalaya::ScopeTrace;

// What one echo ends in: a status, a round trip, the reply data, or an error raised by Ping.
struct Reply {
    ReplyStatusType status = ReplyStatusType::rsEcho;
    std::uint32_t rttMs = 0;
    QByteArray data;
    // When set, the client's ping raises an Exception with this message, after the reply has been
    // taken from the queue.
    std::optional<QString> error;
};

// Puts four fixed bytes in front of the echoed data, so the reply data is not just a copy of what
// was sent.
inline QByteArray stamped(const QByteArray& echoed) { return QByteArrayLiteral("\x01\x02\x03\x04") + echoed; }
// An echo whose data is the stamped ProbeCycle payload and whose round trip is the given time.
inline Reply goodEcho(std::uint32_t rttMs) { return {ReplyStatusType::rsEcho, rttMs, stamped(atalaya::ProbeCycle::payload()), {}}; }
inline Reply timeOut() { return {ReplyStatusType::rsTimeOut, 0, {}, {}}; }
inline Reply status(ReplyStatusType s) { return {s, 0, {}, {}}; }
// Keeps the echo status, but the error makes Client::ping raise once it has taken this reply.
inline Reply raising(const QString& message) { return {ReplyStatusType::rsEcho, 0, {}, message}; }

// What a client was asked to do.
struct PingRecord {
    QString host;
    int packetSize = 0;
    QByteArray data;
    std::uint16_t sequence = 0;
};

// Hands out one client per probe, each answering with the next queued reply.
class FakeIcmp {
public:
    // One queue shared by all clients, used first in, first out; the clients take from it in the
    // order they ping.
    std::deque<Reply> replies;
    std::vector<PingRecord> pings;
    // The Client constructor adds one and the destructor subtracts one, so a nonzero value after a
    // probe means a client is still alive.
    int liveClients = 0;
    // Called after the ping is recorded and before a reply is taken, so it sees the window in the
    // middle of a probe.
    std::function<void()> onPing;  // runs inside each Ping, to look at the window meanwhile

    // Each Client keeps a reference to this FakeIcmp, so the FakeIcmp must outlive every client it
    // makes.
    std::unique_ptr<atalaya::IIcmpClient> make();

private:
    class Client;
};

class FakeIcmp::Client : public atalaya::IIcmpClient {
public:
    explicit Client(FakeIcmp& owner) : owner_(owner) { ++owner_.liveClients; }
    ~Client() override { --owner_.liveClients; }

    void setHost(const QString& host) override { host_ = host; }
    QString host() const override { return host_; }
    // Clamped like the real control, e.g. a size of -5 is stored as 0.
    void setPacketSize(int size) override { packetSize_ = std::clamp(size, 0, kMaxPacketSize); }
    int packetSize() const override { return packetSize_; }
    void setReceiveTimeoutMs(int ms) override { timeoutMs_ = ms; }
    int receiveTimeoutMs() const override { return timeoutMs_; }

    void ping(const QByteArray& data, std::uint16_t sequence) override {
        owner_.pings.push_back({host_, packetSize_, data, sequence});
        if (owner_.onPing) owner_.onPing();
        // An empty queue raises, but only after the ping has been recorded and onPing has run.
        if (owner_.replies.empty()) throw atalaya::Exception(QStringLiteral("no reply queued"));
        reply_ = owner_.replies.front();
        owner_.replies.pop_front();
        // reply_ is already stored, so its status, round trip and data can still be read after the
        // throw.
        if (reply_.error) throw atalaya::Exception(*reply_.error);
    }
    ReplyStatusType replyStatusType() const override { return reply_.status; }
    std::uint32_t msRoundTripTime() const override { return reply_.rttMs; }
    QByteArray replyData() const override { return reply_.data; }

private:
    FakeIcmp& owner_;
    QString host_;
    int packetSize_ = 0;
    int timeoutMs_ = kDefaultReceiveTimeoutMs;
    Reply reply_;
};

inline std::unique_ptr<atalaya::IIcmpClient> FakeIcmp::make() { return std::make_unique<Client>(*this); }

// The window as the probe sees it, with the start values of the form description.
class FakeSurface : public atalaya::ProbeSurface {
public:
    // A fixed stamp keeps status lines the same on every run: showLogLine stores and returns this
    // stamp followed by the event text.
    static inline const QString kStamp = QStringLiteral("12/12/2025 10:00:00");
    // The largest value the 32-bit intervalMs field can hold. setProbeIntervalMs rejects anything
    // above it.
    static constexpr std::int64_t kMaxIntervalMs = 0xFFFFFFFFLL;

    explicit FakeSurface(FakeIcmp& icmp) : icmp_(icmp) {}

    QString dnsHost = QStringLiteral("198.51.100.53");
    QString routerHost = QStringLiteral("198.51.100.1");
    std::uint32_t ledColor = 0x7FFFFFFF;
    QString statusLine = QStringLiteral("00000000000000000000000000000000");
    QString replyCaption = QStringLiteral("Mensaje de error:");
    QString responseCaption = QStringLiteral("0");
    QString roundTripCaption = QStringLiteral("0");
    std::map<FigureLabel, QString> figures = {
        {FigureLabel::lVDNS, QStringLiteral("00000")},
        {FigureLabel::LvRouter, QStringLiteral("00000")},
        {FigureLabel::lVProm, QStringLiteral("00000")},
        {FigureLabel::lmaxbaud, QStringLiteral("Max baud:0")},
        {FigureLabel::lprombaud, QStringLiteral("Prom. baud:0")},
    };
    QStringList echoLines;
    QStringList eventLines;
    int echoScrolls = 0;
    std::uint32_t intervalMs = 1000;
    // Records only accepted writes. A rejected value raises before it is added here.
    std::vector<std::int64_t> intervalWrites;  // the writes that took place
    bool timerEnabled = true;
    int powerOff = 600;
    int outageClock = 60;
    atalaya::WavePlayer player;
    bool trayAnimate = false;
    std::uint32_t trayIntervalMs = 100;
    bool animatorActive = false;
    bool scopeActive = false;
    // Indexed by static_cast<int> of the ScopeTrace, the same way in scopePosition,
    // setScopePosition and trace.
    std::array<std::int32_t, 4> traces = {50, 10, 60, 1};
    int range = 102;
    // Counts the calls to setStoredValues. The three fields below keep the values from the last
    // call.
    int storedWrites = 0;
    double storedPromping = 0;
    std::int32_t storedEcos = 0;
    std::int32_t storedRechazos = 0;
    int messageRuns = 0;

    QString hostText(bool dns) const override { return dns ? dnsHost : routerHost; }
    std::unique_ptr<atalaya::IIcmpClient> makeIcmpClient() override { return icmp_.make(); }
    void setLedColor(std::uint32_t argb) override { ledColor = argb; }
    QString showLogLine(const QString& eventText) override {
        statusLine = kStamp + eventText;
        return statusLine;
    }
    void setReplyStatusCaption(const QString& c) override { replyCaption = c; }
    void setResponseCaption(const QString& c) override { responseCaption = c; }
    void setRoundTripAverageCaption(const QString& c) override { roundTripCaption = c; }
    void setFigureCaption(FigureLabel label, const QString& c) override { figures[label] = c; }
    void addEchoLine(const QString& line) override { echoLines << line; }
    void scrollEchoToEnd() override { ++echoScrolls; }
    void trimEchoLines(int n) override { trim(echoLines, n); }
    void addEventLine(const QString& line) override { eventLines << line; }
    void trimEventLines(int n) override { trim(eventLines, n); }
    std::uint32_t probeIntervalMs() const override { return intervalMs; }
    void setProbeIntervalMs(std::int64_t ms) override {
        // For example, -1 or 4294967296 raises ERangeError and leaves both intervalMs and
        // intervalWrites unchanged.
        if (ms < 0 || ms > kMaxIntervalMs) throw atalaya::ERangeError();
        intervalMs = static_cast<std::uint32_t>(ms);
        intervalWrites.push_back(ms);
    }
    void setProbeTimerEnabled(bool on) override { timerEnabled = on; }
    int apagar() const override { return powerOff; }
    void resetOutageClock() override { outageClock = 0; }
    // Checks the real file system relative to the current folder, which SetUp points at an empty
    // temporary folder.
    bool fileExists(const QString& name) const override { return QFileInfo::exists(name); }
    QString playerFileName() const override { return player.fileName(); }
    void setPlayerFileName(const QString& name) override { player.setFileName(name); }
    void playSound() override { player.play(); }
    void setTrayAnimate(bool on) override { trayAnimate = on; }
    void setTrayAnimateIntervalMs(std::uint32_t ms) override { trayIntervalMs = ms; }
    void setBitmapAnimatorActive(bool on) override { animatorActive = on; }
    void setScopeActive(bool on) override { scopeActive = on; }
    std::int32_t scopePosition(ScopeTrace t) const override { return traces[static_cast<int>(t)]; }
    void setScopePosition(ScopeTrace t, std::int32_t p) override { traces[static_cast<int>(t)] = p; }
    int scopeRange() const override { return range; }
    void setStoredValues(double promping, std::int32_t ecos, std::int32_t rechazos) override {
        ++storedWrites;
        storedPromping = promping;
        storedEcos = ecos;
        storedRechazos = rechazos;
    }
    void processMessages() override { ++messageRuns; }

    std::int32_t trace(ScopeTrace t) const { return traces[static_cast<int>(t)]; }

private:
    // Removes from the front, so the newest n lines remain. An n of zero or less empties the list.
    static void trim(QStringList& lines, int n) {
        while (lines.size() > n) lines.removeFirst();
    }
    // A reference, so the FakeIcmp must outlive this surface. ProbeTest declares icmp before
    // surface for that reason.
    FakeIcmp& icmp_;
};

// The run state as FormCreate and FormShow leave it.
inline UnitState startState() {
    UnitState u;
    u.probe.factorT1 = 10;  // FormCreate's start value
    u.figures.maxbaud = 1.0;
    u.figures.maxbaudlocal = 1.0;
    return u;
}

// A probe cycle over the fakes, run from a folder of its own so that the sound files
// exist only where a test makes them.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An assert in SetUp ends the test before the current folder is changed.
        ASSERT_TRUE(folder_.isValid());
        previousFolder_ = QDir::currentPath();
        // Changes the folder for the whole process. TearDown changes it back, and fileExists and
        // sound names resolve against it in the meantime.
        ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    }
    void TearDown() override { QDir::setCurrent(previousFolder_); }

    // Puts one of the program's sound files into the current folder.
    void makeFile(const QString& name) {
        // Copies from the source tree by name. QFile::copy fails when the target already exists,
        // so a second call for the same name fails this assertion.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/") + name, name));
    }

    // One probe of the DNS host or the router, answered with the reply.
    void probe(bool dns, const Reply& reply) { probe(u, surface, dns, reply); }
    // The reply goes into this fixture's icmp, so a window passed here must be built over that
    // icmp for its client to find the reply.
    void probe(UnitState& state, FakeSurface& window, bool dns, const Reply& reply) {
        state.probe.pingdns = dns;
        icmp.replies.push_back(reply);
        atalaya::ProbeCycle(state.probe, state.figures, window, locale).probar();
    }
    // Built over the fixture's state, surface and locale, for tests that call steps other than
    // probar.
    atalaya::ProbeCycle cycle() { return atalaya::ProbeCycle(u.probe, u.figures, surface, locale); }

    // Every ProbeCycle built here gets this fixed locale instead of the system's.
    QLocale locale{QLocale::English, QLocale::UnitedStates};
    // Starts from startState on each test, since gtest builds a new fixture for every test.
    UnitState u = startState();
    FakeIcmp icmp;
    FakeSurface surface{icmp};

private:
    // Removes its folder when destroyed, which happens after TearDown has restored the previous
    // current folder.
    QTemporaryDir folder_;
    QString previousFolder_;
};

}  // namespace probetest
