#include "tests/watchdog/ProbeFakes.h"

#include "watchdog/ProbeCycle.h"

#include <gtest/gtest.h>

using namespace probetest;
using atalaya::ProbeCycle;

namespace {

const QString kRunning = FakeSurface::kStamp + QStringLiteral(" Ejecutando  Ping ");

// The LED is opaque green while an echo is awaited and opaque blue once the probe has ended.
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;

struct StatusCase {
    ReplyStatusType status;
    const char* caption;
};

// Every reply status and the caption it shows.
const StatusCase kStatuses[] = {
    {ReplyStatusType::rsEcho, "Eco"},
    {ReplyStatusType::rsError, "Error"},
    {ReplyStatusType::rsTimeOut, "Timeout"},
    {ReplyStatusType::rsErrorUnreachable, "Inalcanzable"},
    {ReplyStatusType::rsErrorTTLExceeded, "TTL Excedido"},
    {ReplyStatusType::rsErrorPacketTooBig, "Paquete muy grande"},
    {ReplyStatusType::rsErrorParameter, "Error de paráametros"},
    {ReplyStatusType::rsErrorDatagramConversion, "Error de datagrama"},
    {ReplyStatusType::rsErrorSecurityFailure, "Falla de seguridad"},
    {ReplyStatusType::rsSourceQuench, "Source Quench"},
    {ReplyStatusType::rsRedirect, "Desviado"},
    {ReplyStatusType::rsTimeStamp, "Marca de tiempo"},
    {ReplyStatusType::rsInfoRequest, "Solicitud de información"},
    {ReplyStatusType::rsAddressMaskRequest, "Solicitud de mascara"},
    {ReplyStatusType::rsTraceRoute, "Enrutado"},
    {ReplyStatusType::rsMobileHostReg, "Movil"},
    {ReplyStatusType::rsMobileHostRedir, "Redireccionado"},
    {ReplyStatusType::rsIPv6WhereAreYou, "¿Donde etas?"},
    {ReplyStatusType::rsIPv6IAmHere, "Soy ipv6"},
    {ReplyStatusType::rsSKIP, "Saltar"},
};

}  // namespace

// Every status of either host: its caption, and the effects of its kind of outcome.
// An echo reply counts as good only when it carries the payload back.
TEST_F(ProbeTest, EachOutcomeOfEitherHostShowsItsCaptionAndEffects) {
    enum class Kind { Good, Timeout, Other };
    struct Row {
        ReplyStatusType status;
        QByteArray data;
        const char* caption;
        Kind kind;
    };
    std::vector<Row> rows;
    for (const auto& s : kStatuses) {
        const Kind kind = s.status == ReplyStatusType::rsEcho      ? Kind::Good
                          : s.status == ReplyStatusType::rsTimeOut ? Kind::Timeout
                                                                   : Kind::Other;
        rows.push_back({s.status, stamped(ProbeCycle::payload()), s.caption, kind});
    }
    rows.push_back({ReplyStatusType::rsEcho, stamped("123456789123456789123456789123457"), "Eco", Kind::Other});
    rows.push_back({ReplyStatusType::rsEcho, ProbeCycle::payload(), "Eco", Kind::Other});  // no stamp before it
    rows.push_back({ReplyStatusType::rsEcho, stamped(ProbeCycle::payload().left(32)), "Eco", Kind::Other});

    for (const bool dns : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(dns ? "DNS" : "router", row.caption, row.data).toStdString());
            UnitState u = startState();
            FakeSurface surface(icmp);
            // A time-out finds the link up; every other outcome finds it down.
            u.probe.conectado = surface.trayAnimate = row.kind == Kind::Timeout;

            probe(u, surface, dns, {row.status, 20, row.data, {}});

            const QString host = dns ? surface.dnsHost : surface.routerHost;
            EXPECT_EQ(surface.replyCaption, QString::fromUtf8(row.caption));
            EXPECT_EQ(u.probe.ecos, row.kind == Kind::Good ? 1 : 0);
            EXPECT_EQ(u.probe.rechazos, row.kind == Kind::Timeout ? 1 : 0);
            const bool linkUp = row.kind == Kind::Timeout ? false : dns;
            EXPECT_EQ(u.probe.conectado, linkUp);
            EXPECT_EQ(surface.trayAnimate, linkUp);
            EXPECT_EQ(surface.intervalMs, row.kind == Kind::Timeout ? 10000u
                                          : row.kind == Kind::Good && dns ? 11000u
                                                                          : 1000u);
            EXPECT_EQ(surface.outageClock, row.kind == Kind::Good && dns ? 0 : 60);
            const QString expectedLine = row.kind == Kind::Good      ? FakeSurface::kStamp + " " + host + " Ping ok 20 ms."
                                         : row.kind == Kind::Timeout ? FakeSurface::kStamp + " " + host + " Ping timeout "
                                                                     : kRunning;
            EXPECT_EQ(surface.statusLine, expectedLine);
            EXPECT_EQ(surface.echoLines, row.kind == Kind::Good && dns ? QStringList{expectedLine} : QStringList{});
            EXPECT_EQ(surface.eventLines, row.kind == Kind::Timeout ? QStringList{expectedLine} : QStringList{});
            EXPECT_EQ(surface.responseCaption, row.kind == Kind::Good ? "100%" : "0");
            EXPECT_EQ(surface.roundTripCaption, row.kind == Kind::Good ? "20ms." : "0ms.");
            EXPECT_EQ(surface.storedWrites, 1);
            EXPECT_EQ(surface.ledColor, kBlue);
            EXPECT_TRUE(surface.timerEnabled);
            EXPECT_EQ(icmp.liveClients, 0);
        }
    }
}

// The request: the host's text, 1024 as the packet size, the payload, sequence 0, with
// the LED in the probing colour and the status line saying so while the echo runs.
TEST_F(ProbeTest, EchoRequestCarriesThePayloadToTheHostText) {
    surface.routerHost = QStringLiteral("LocalHost");
    std::vector<std::uint32_t> ledDuringPing;
    std::vector<QString> statusDuringPing;
    icmp.onPing = [&] {
        ledDuringPing.push_back(surface.ledColor);
        statusDuringPing.push_back(surface.statusLine);
    };
    probe(false, goodEcho(1));
    probe(true, goodEcho(1));

    ASSERT_EQ(icmp.pings.size(), 2u);
    EXPECT_EQ(icmp.pings[0].host, "LocalHost");
    EXPECT_EQ(icmp.pings[1].host, surface.dnsHost);
    for (const PingRecord& ping : icmp.pings) {
        EXPECT_EQ(ping.packetSize, 1024);
        EXPECT_EQ(ping.data, QByteArray("123456789123456789123456789123456"));
        EXPECT_EQ(ping.sequence, 0);
    }
    EXPECT_EQ(ledDuringPing, (std::vector<std::uint32_t>{kGreen, kGreen}));
    EXPECT_EQ(statusDuringPing, (std::vector<QString>{kRunning, kRunning}));
}

// One firing: the timer stops, the scope runs, the router is probed before the DNS host,
// the router probe's end starts the timer again, and pending messages run once.
TEST_F(ProbeTest, CycleProbesRouterThenDnsThenRunsPendingMessages) {
    std::vector<bool> timerDuringPing;
    icmp.onPing = [&] { timerDuringPing.push_back(surface.timerEnabled); };
    icmp.replies = {goodEcho(5), goodEcho(5)};
    cycle().Timer1Timer();

    ASSERT_EQ(icmp.pings.size(), 2u);
    EXPECT_EQ(icmp.pings[0].host, surface.routerHost);
    EXPECT_EQ(icmp.pings[1].host, surface.dnsHost);
    EXPECT_EQ(timerDuringPing, (std::vector<bool>{false, true}));
    EXPECT_TRUE(surface.scopeActive);
    EXPECT_TRUE(u.probe.pingdns);
    EXPECT_EQ(surface.messageRuns, 1);
}

// A probe that raises skips its reaction; the client is freed, the LED goes idle, the
// timer runs again, and the failure leaves the cycle, skipping what follows.
TEST_F(ProbeTest, FailingProbeRunsItsFinalStepsAndEndsTheCycle) {
    const QString hostNotFound = QStringLiteral("Socket Error # 11001\r\nHost not found.");
    struct Row {
        std::deque<Reply> replies;
        std::size_t pings;
        int messageRuns;
    };
    const Row rows[] = {
        {{raising(hostNotFound)}, 1, 0},                  // the router fails: no DNS probe
        {{goodEcho(5), raising(hostNotFound)}, 2, 0},     // the DNS host fails
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pings);
        u = startState();
        icmp.pings.clear();
        icmp.replies = row.replies;
        surface.messageRuns = 0;
        surface.storedWrites = 0;
        surface.replyCaption = QStringLiteral("Mensaje de error:");
        try {
            cycle().Timer1Timer();
            ADD_FAILURE() << "no exception";
        } catch (const atalaya::Exception& e) {
            EXPECT_EQ(e.message(), hostNotFound);
        }
        EXPECT_EQ(icmp.pings.size(), row.pings);
        EXPECT_EQ(surface.messageRuns, row.messageRuns);
        EXPECT_EQ(surface.statusLine, kRunning);
        EXPECT_EQ(surface.ledColor, kBlue);
        EXPECT_TRUE(surface.timerEnabled);
        EXPECT_EQ(icmp.liveClients, 0);
        EXPECT_EQ(surface.storedWrites, static_cast<int>(row.pings) - 1);
        EXPECT_EQ(surface.replyCaption, row.pings == 1 ? "Mensaje de error:" : "Eco");
    }
}

// Good DNS echoes grow the interval by 10 s up to the ceiling the power-off threshold sets;
// a time-out drops it to 10 s and growth starts again from there.
TEST_F(ProbeTest, IntervalGrowsToTheCeilingAndDropsAtATimeout) {
    std::vector<std::uint32_t> intervals;
    for (int i = 0; i < 7; ++i) {
        probe(true, goodEcho(20));
        intervals.push_back(surface.intervalMs);
    }
    probe(true, timeOut());
    intervals.push_back(surface.intervalMs);
    probe(true, goodEcho(20));
    intervals.push_back(surface.intervalMs);
    probe(false, goodEcho(20));  // the router's echo leaves it alone
    intervals.push_back(surface.intervalMs);
    EXPECT_EQ(intervals, (std::vector<std::uint32_t>{11000, 21000, 31000, 41000, 51000, 59900, 59900, 10000, 20000,
                                                      20000}));
}

// The ceiling never falls below 900 ms: a threshold under 10 s shares the ceiling of 10 s,
// raises nothing, and the good DNS echo is handled in full (outage clock back to 0).
TEST_F(ProbeTest, ShortThresholdCeilingIsNineHundredAndTheEchoRunsInFull) {
    struct Row {
        int powerOffS;
        std::uint32_t startMs;
        std::uint32_t expectedMs;
    };
    const Row rows[] = {
        {600, 1000, 11000}, {600, 55000, 59900}, {19, 1000, 900}, {10, 1000, 900},
        {9, 1000, 900},     {5, 60000, 900},     {0, 1000, 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.powerOffS);
        u = startState();
        surface.powerOff = row.powerOffS;
        surface.intervalMs = row.startMs;
        surface.outageClock = 300;
        surface.echoLines.clear();
        ASSERT_NO_THROW(probe(true, goodEcho(20)));
        EXPECT_EQ(surface.intervalMs, row.expectedMs);
        EXPECT_EQ(surface.outageClock, 0);
        EXPECT_EQ(surface.echoLines.size(), 1);
        EXPECT_EQ(u.probe.ecos, 1);
        EXPECT_EQ(surface.storedEcos, 1);
    }
}

// A time-out writes (threshold div factorT1) x 1000 - 100 and then 10000; a negative first
// value is left out, and the time-out is still counted, sounded and logged.
TEST_F(ProbeTest, TimeoutIntervalWritesSkipANegativeTransientValue) {
    struct Row {
        int powerOffS;
        std::int32_t factorT1;
        std::vector<std::int64_t> writes;  // after the status's own 10000
        std::int32_t nextFactorT1;
    };
    const Row rows[] = {
        {600, 10, {59900, 10000}, 11}, {600, 20, {29900, 10000}, 10}, {15, 10, {900, 10000}, 11},
        {15, 15, {900, 10000}, 16},    {15, 16, {10000}, 17},         {5, 10, {10000}, 11},
        {0, 20, {10000}, 10},
    };
    makeFile(QStringLiteral("sininternet.wav"));
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.powerOffS << " s, factorT1 " << row.factorT1);
        u = startState();
        u.probe.factorT1 = row.factorT1;
        surface.powerOff = row.powerOffS;
        surface.intervalWrites.clear();
        surface.eventLines.clear();
        const int played = surface.player.playCount();

        ASSERT_NO_THROW(probe(true, timeOut()));

        std::vector<std::int64_t> expected{10000};
        expected.insert(expected.end(), row.writes.begin(), row.writes.end());
        EXPECT_EQ(surface.intervalWrites, expected);
        EXPECT_EQ(u.probe.factorT1, row.nextFactorT1);
        EXPECT_EQ(u.probe.rechazos, 1);
        EXPECT_EQ(surface.player.playCount(), played + 1);
        EXPECT_EQ(surface.eventLines.size(), 1);
        EXPECT_EQ(surface.storedRechazos, 1);
    }
}

// With a 15 s threshold, time-outs go on running in full past the sixth; factorT1 runs
// from 10 to 20 and wraps back to 10.
TEST_F(ProbeTest, FactorT1AdvancesAndWrapsOverARunOfTimeouts) {
    surface.powerOff = 15;
    std::vector<std::int32_t> factors;
    for (int i = 0; i < 13; ++i) {
        probe(i % 2 == 0, timeOut());
        factors.push_back(u.probe.factorT1);
    }
    EXPECT_EQ(factors, (std::vector<std::int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 10, 11, 12}));
    EXPECT_EQ(u.probe.rechazos, 13);
    EXPECT_EQ(surface.responseCaption, "0");  // no good echo yet: the caption keeps its text
    EXPECT_EQ(surface.eventLines.size(), 9);
    EXPECT_EQ(surface.intervalMs, 10000u);
}

// Both counters go back to 0 on the echo that brings the good ones past 1000; that probe
// leaves the percentage alone, the next shows 100%. Percentages are cut, not rounded.
TEST_F(ProbeTest, CountersRestartPastAThousandEchoesAndPercentageIsCut) {
    probe(true, goodEcho(1));
    probe(false, goodEcho(1));
    probe(true, timeOut());
    EXPECT_EQ(surface.responseCaption, "66%");

    u.probe.ecos = 1000;
    u.probe.rechazos = 7;
    surface.responseCaption = QStringLiteral("99%");
    probe(false, goodEcho(1));
    EXPECT_EQ(u.probe.ecos, 0);
    EXPECT_EQ(u.probe.rechazos, 0);
    EXPECT_EQ(surface.responseCaption, "99%");
    EXPECT_EQ(surface.storedEcos, 0);
    EXPECT_EQ(surface.storedRechazos, 0);

    probe(false, goodEcho(1));
    EXPECT_EQ(surface.responseCaption, "100%");
}

// Counted from the start of a run: the 1000th good echo (of either host) keeps both
// counts, the 1001st brings both back to 0, the time-outs counted meanwhile included, and
// the counting starts afresh from there.
TEST_F(ProbeTest, TheThousandthGoodEchoKeepsTheCountsTheNextRestartsBoth) {
    for (int i = 0; i < 3; ++i) probe(i == 1, timeOut());
    for (int i = 1; i <= 999; ++i) probe(i % 2 == 0, goodEcho(1));
    EXPECT_EQ(u.probe.ecos, 999);
    EXPECT_EQ(u.probe.rechazos, 3);

    probe(true, goodEcho(1));  // the 1000th
    EXPECT_EQ(u.probe.ecos, 1000);
    EXPECT_EQ(u.probe.rechazos, 3);
    EXPECT_EQ(surface.storedEcos, 1000);
    EXPECT_EQ(surface.storedRechazos, 3);
    EXPECT_EQ(surface.responseCaption, "99%");  // 1000 x 100 / 1003 = 99.70, cut

    probe(false, goodEcho(1));  // the 1001st
    EXPECT_EQ(u.probe.ecos, 0);
    EXPECT_EQ(u.probe.rechazos, 0);
    EXPECT_EQ(surface.storedEcos, 0);
    EXPECT_EQ(surface.storedRechazos, 0);
    EXPECT_EQ(surface.responseCaption, "99%");  // no good echo counted: the caption keeps its text

    probe(true, goodEcho(1));
    probe(false, timeOut());
    EXPECT_EQ(u.probe.ecos, 1);
    EXPECT_EQ(u.probe.rechazos, 1);
    EXPECT_EQ(surface.responseCaption, "50%");
}

// The round-trip average: the first echo sets it, each later one halves the way to it,
// a 0 ms echo on a 0 average leaves it 0, and it never exceeds 1000 ms.
TEST_F(ProbeTest, RoundTripAverage) {
    struct Row {
        std::vector<std::uint32_t> rtts;
        std::vector<double> averages;
        const char* caption;
    };
    const Row rows[] = {
        {{20, 40}, {20, 30}, "30ms."},
        {{0, 10, 15}, {0, 10, 12.5}, "12ms."},
        {{3000, 200}, {1000, 600}, "600ms."},
        {{4999, 4999}, {1000, 1000}, "1000ms."},
    };
    for (const Row& row : rows) {
        u = startState();
        std::vector<double> averages;
        for (const std::uint32_t rtt : row.rtts) {
            probe(rtt % 2 == 0, goodEcho(rtt));
            averages.push_back(u.probe.promping);
        }
        EXPECT_EQ(averages, row.averages);
        EXPECT_EQ(surface.roundTripCaption, row.caption);
        EXPECT_EQ(surface.storedPromping, row.averages.back());
    }
}

// The memos keep their last 9 lines: the echo memo gets DNS echoes only but is cut after
// every good echo; the event memo gets every time-out.
TEST_F(ProbeTest, MemosKeepTheirLastNineLines) {
    for (int i = 0; i < 12; ++i) probe(true, goodEcho(static_cast<std::uint32_t>(i)));
    ASSERT_EQ(surface.echoLines.size(), 9);
    EXPECT_EQ(surface.echoLines.last(), FakeSurface::kStamp + " " + surface.dnsHost + " Ping ok 11 ms.");
    EXPECT_EQ(surface.echoLines.first(), FakeSurface::kStamp + " " + surface.dnsHost + " Ping ok 3 ms.");

    surface.echoLines << "typed" << "by" << "the user";
    const int scrolls = surface.echoScrolls;
    probe(false, goodEcho(1));
    EXPECT_EQ(surface.echoLines.size(), 9);
    EXPECT_EQ(surface.echoLines.last(), "the user");
    EXPECT_EQ(surface.echoScrolls, scrolls + 1);

    for (int i = 0; i < 11; ++i) probe(i % 2 == 0, timeOut());
    ASSERT_EQ(surface.eventLines.size(), 9);
    EXPECT_EQ(surface.eventLines.last(), FakeSurface::kStamp + " " + surface.dnsHost + " Ping timeout ");
}

// Which file the player plays, and when: "sininternet.wav" at every time-out, the player's
// file on the return of the link, nothing when the file it names is missing.
TEST_F(ProbeTest, SoundsFollowTheFilesPresent) {
    struct Row {
        bool sin;
        bool con;
        QStringList played;
    };
    const Row rows[] = {
        {false, false, {}},
        {true, true, {"coninternet.wav", "sininternet.wav", "coninternet.wav"}},
        {true, false, {"sininternet.wav", "sininternet.wav", "sininternet.wav"}},
        {false, true, {"coninternet.wav", "coninternet.wav", "coninternet.wav"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "sin " << row.sin << ", con " << row.con);
        QFile::remove(QStringLiteral("sininternet.wav"));
        QFile::remove(QStringLiteral("coninternet.wav"));
        if (row.sin) makeFile(QStringLiteral("sininternet.wav"));
        if (row.con) makeFile(QStringLiteral("coninternet.wav"));
        u = startState();
        surface.player.setFileName(QStringLiteral("sininternet.wav"));

        QStringList played;
        int count = surface.player.playCount();
        const auto recordPlay = [&] {
            if (surface.player.playCount() != count) played << surface.player.lastPlayed();
            count = surface.player.playCount();
        };
        recordPlay();
        probe(true, goodEcho(3));  // the first DNS answer of a run finds the link down
        recordPlay();
        probe(true, status(ReplyStatusType::rsErrorUnreachable));  // still up: silent
        recordPlay();
        probe(false, timeOut());  // loss
        recordPlay();
        probe(false, goodEcho(3));  // a router echo never sounds
        recordPlay();
        probe(true, goodEcho(3));  // return
        recordPlay();
        EXPECT_EQ(played, row.played);
    }
}
