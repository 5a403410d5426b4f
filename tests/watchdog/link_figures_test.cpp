#include "tests/watchdog/ProbeFakes.h"

#include <gtest/gtest.h>

using namespace probetest;

using LinkFiguresTest = ProbeTest;

// The throughput figure is the packet's 8192 bits over half the round trip; 0 ms counts
// as 1 ms, and a figure above the DNS maximum is capped at 10,000,000 bit/s.
TEST_F(LinkFiguresTest, ThroughputFromTheRoundTrip) {
    struct Row {
        std::uint32_t rttMs;
        double figure;
        const char* dnsCaption;
        std::uint32_t trayFrameMs;
    };
    const Row rows[] = {
        {20, 819200.0, "    819.20 kbps.", 62},
        {2, 8192000.0, "  8,192.00 kbps.", 7},
        {1, 10000000.0, " 10,000.00 kbps.", 5},
        {0, 10000000.0, " 10,000.00 kbps.", 5},
        {5000, 3276.8, "      3.28 kbps.", 15259},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rttMs);
        UnitState u = startState();
        FakeSurface surface(icmp);
        probe(u, surface, true, goodEcho(row.rttMs));
        EXPECT_EQ(u.figures.velocidad, row.figure);
        EXPECT_EQ(surface.figures[FigureLabel::lVDNS], row.dnsCaption);
        EXPECT_EQ(surface.trayIntervalMs, row.trayFrameMs);
    }
}

// The first good DNS echo of a run: its figure exceeds the maximum of 1.0 and becomes it;
// the DNS trace goes to the top, the time-out trace to 0, the average trace to 100.
TEST_F(LinkFiguresTest, FirstDnsEchoOfARun) {
    probe(true, goodEcho(20));
    EXPECT_EQ(surface.figures[FigureLabel::lVDNS], "    819.20 kbps.");
    EXPECT_EQ(surface.figures[FigureLabel::lVProm], "Prom. baud=    819.20 kbps.");
    EXPECT_EQ(surface.figures[FigureLabel::lprombaud], "Prom. baud=819,200.00");
    EXPECT_EQ(surface.figures[FigureLabel::lmaxbaud], "Max.  baud=819,200.00");
    EXPECT_EQ(surface.figures[FigureLabel::LvRouter], "00000");
    EXPECT_EQ(surface.traces, (std::array<std::int32_t, 4>{102, 0, 100, 1}));
    EXPECT_EQ(u.figures.maxbaud, 819200.0);
    EXPECT_EQ(u.figures.velocidad1, 819200.0);
    EXPECT_EQ(u.figures.maxbaud_counter, 1);
    EXPECT_TRUE(surface.animatorActive);

    // A 2 ms echo: the maximum's text outgrows ten characters and is not cut; the
    // average caption in kbps mixes the new figure with the last one.
    probe(true, goodEcho(2));
    EXPECT_EQ(surface.figures[FigureLabel::lmaxbaud], "Max.  baud=8,192,000.00");
    EXPECT_EQ(surface.figures[FigureLabel::lVProm], "Prom. baud=  4,505.60 kbps.");
    EXPECT_EQ(surface.trace(ScopeTrace::DNS), 102);
    EXPECT_EQ(surface.trace(ScopeTrace::PROM), 100);

    // A slower echo: the DNS trace shows it against the maximum; nothing passes the
    // maximum, so the DNS caption stays.
    probe(true, goodEcho(8));
    EXPECT_EQ(surface.trace(ScopeTrace::DNS), 25);  // 102 x 2,048,000 / 8,192,000 = 25.5
    EXPECT_EQ(surface.trace(ScopeTrace::PROM), 25);
    EXPECT_EQ(surface.figures[FigureLabel::lVDNS], "  8,192.00 kbps.");
    EXPECT_EQ(surface.figures[FigureLabel::lmaxbaud], "Max.  baud=8,192,000.00");
}

// Router echoes: before any DNS echo the missing DNS figure counts as 0, so the router
// trace goes to half the scope; a router figure at or below the DNS maximum leaves its
// caption alone.
TEST_F(LinkFiguresTest, RouterEchoes) {
    probe(false, goodEcho(20));
    EXPECT_EQ(surface.trace(ScopeTrace::GW), 51);
    EXPECT_EQ(u.figures.maxbaudlocal, 819200.0);
    EXPECT_EQ(u.figures.maxbaud, 1.0);
    EXPECT_EQ(surface.figures[FigureLabel::LvRouter], "    819.20 kbps.");
    EXPECT_EQ(surface.figures[FigureLabel::lVDNS], "00000");
    EXPECT_EQ(surface.trayIntervalMs, 100u);  // the router leaves the tray's frame time

    probe(true, goodEcho(10));  // DNS maximum 1,638,400
    probe(false, goodEcho(40));  // 409,600: below the DNS maximum
    EXPECT_EQ(surface.figures[FigureLabel::LvRouter], "    819.20 kbps.");
    // (409,600 + 1,638,400) / 2 over the router maximum 819,200, scaled to 102: 127.5
    EXPECT_EQ(surface.trace(ScopeTrace::GW), 127);
}

// Time-outs after good echoes at the maximum M: each halves the probed host's maximum and
// the DNS trace; a DNS time-out puts the average trace at 100, then 200.
TEST_F(LinkFiguresTest, TimeoutsHalveTheMaximumAndMoveTheTraces) {
    probe(true, goodEcho(20));
    probe(true, goodEcho(20));
    struct Step {
        bool dns;
        std::array<std::int32_t, 4> traces;
        double maxbaud;
        double maxbaudlocal;
        const char* maxCaption;
        const char* averageCaption;
        double figure;
    };
    const Step steps[] = {
        {true, {51, 90, 100, 1}, 409600.0, 1.0, "Max.  baud=409,600.00", "Prom. baud=409,600.25", 0.5},
        {true, {25, 90, 200, 1}, 204800.0, 1.0, "Max.  baud=204,800.00", "Prom. baud=409,600.25", 0.5},
        {false, {12, 90, 200, 1}, 204800.0, 0.5, "Max.  baud=204,800.00", "Prom. baud=409,600.25", 1.0},
    };
    for (const Step& step : steps) {
        probe(step.dns, timeOut());
        EXPECT_EQ(surface.traces, step.traces);
        EXPECT_EQ(u.figures.maxbaud, step.maxbaud);
        EXPECT_EQ(u.figures.maxbaudlocal, step.maxbaudlocal);
        EXPECT_EQ(surface.figures[FigureLabel::lmaxbaud], step.maxCaption);
        EXPECT_EQ(surface.figures[FigureLabel::lprombaud], step.averageCaption);
        EXPECT_EQ(u.figures.velocidad, step.figure);
        EXPECT_EQ(surface.trayIntervalMs, 10000000u);
        EXPECT_FALSE(surface.animatorActive);
    }
    // The link figures in kbps keep their texts through time-outs.
    EXPECT_EQ(surface.figures[FigureLabel::lVProm], "Prom. baud=    819.20 kbps.");
}

// With the DNS maximum at 10 or below once the time-out has halved it, the average trace
// goes to 0; a maximum
// halved down to 0 sends the next good DNS echo's trace to the top and takes the figure.
TEST_F(LinkFiguresTest, SmallAndVanishedMaximum) {
    struct Row {
        double maxbaud;
        std::int32_t averageTrace;
    };
    for (const Row& row : {Row{20.0, 0}, Row{1.0, 0}, Row{21.0, 2}}) {
        SCOPED_TRACE(row.maxbaud);
        u.figures.maxbaud = row.maxbaud;
        u.figures.velocidad1 = 0.0;
        probe(true, timeOut());
        EXPECT_EQ(surface.trace(ScopeTrace::PROM), row.averageTrace);  // 0.25 x 100 / 10.5 = 2.38
    }

    u.figures.maxbaud = 0.0;
    probe(true, goodEcho(20));
    EXPECT_EQ(surface.trace(ScopeTrace::DNS), 102);
    EXPECT_EQ(surface.trace(ScopeTrace::PROM), 100);
    EXPECT_EQ(u.figures.maxbaud, 819200.0);
}

// Figures above the DNS maximum are counted; the 22nd of a run re-bases the maximum of the
// host probed then to its figure (downwards too), and so does every 21st after it.
TEST_F(LinkFiguresTest, RebaseAtTheTwentySecondFigureAboveTheMaximum) {
    struct Row {
        int echoes;
        double maxbaudlocal;
        std::int32_t counter;
    };
    const Row rows[] = {{21, 8192000.0, 21}, {22, 819200.0, 1}, {42, 8192000.0, 21}, {43, 819200.0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.echoes);
        u = startState();
        // Router echoes never raise the DNS maximum of 1.0, so each one is above it;
        // the last echo is the slower one.
        for (int i = 1; i < row.echoes; ++i) probe(false, goodEcho(2));
        probe(false, goodEcho(20));
        EXPECT_EQ(u.figures.maxbaudlocal, row.maxbaudlocal);
        EXPECT_EQ(u.figures.maxbaud_counter, row.counter);
        EXPECT_EQ(u.figures.maxbaud, 1.0);
    }
}
