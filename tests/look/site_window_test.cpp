// The window as a site's own machine shows it: the link figures in the user's locale, with
// that locale installed and in force in the C library as the application sets it at start,
// the window run by a user other than root against peers on loopback, silent and slow; and
// a host name of any length kept clear of the router's caption.
#include "platform/core/Timer.h"
#include "tests/support/IcmpResponder.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestUtil.h"
#include "tests/support/WindowFixture.h"
#include "watchdog/ProbeCycle.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using atalaya::ProbeCycle;

constexpr const char* kLocalAddress = "192.0.2.1";
constexpr const char* kDroppingHost = "192.0.2.2";
constexpr const char* kSlowLocalAddress = "198.51.100.1";
constexpr const char* kSlowHost = "198.51.100.2";  // answers every echo 40 ms late
constexpr std::chrono::milliseconds kSlowAnswer{40};

// The figure captions, by label, as the user reads them.
using Captions = std::map<std::string, std::string>;

struct SiteLocale {
    const char* name;       // as LANG and LC_ALL give it
    const char* cDecimal;   // 1.5 as the C library then writes it ("%.2f")
    Captions afterEchoes;   // both hosts on loopback answer: every figure is capped at 10,000,000
    Captions afterTimeOut;  // one more cycle whose DNS probe times out
    // A new window whose hosts answer 40 ms late (a round trip of 40 ms or a little more):
    // figures of a few hundred kbps, whose exact digits follow the round trip measured.
    Captions afterSlowEchoes;  // as patterns
};
void PrintTo(const SiteLocale& l, std::ostream* os) { *os << l.name; }

const SiteLocale kSiteLocales[] = {
    {"es_ES.UTF-8",
     "1,50",
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=10.000.000,00"},
      {"lmaxbaud", "Max.  baud=10.000.000,00"},
      {"lpr", "100%"}},
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=5.000.000,25"},
      {"lmaxbaud", "Max.  baud=5.000.000,00"},
      {"lpr", "75%"}},
     {{"lVDNS", R"(^    \d{3},\d\d kbps\.$)"},
      {"LvRouter", R"(^    \d{3},\d\d kbps\.$)"},
      {"lVProm", R"(^Prom\. baud=    \d{3},\d\d kbps\.$)"},
      {"lprombaud", R"(^Prom\. baud=\d{3}\.\d{3},\d\d$)"},
      {"lmaxbaud", R"(^Max\.  baud=\d{3}\.\d{3},\d\d$)"},
      {"lpr", R"(^100%$)"}}},
    {"ca_ES.UTF-8",
     "1,50",
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=10.000.000,00"},
      {"lmaxbaud", "Max.  baud=10.000.000,00"},
      {"lpr", "100%"}},
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=5.000.000,25"},
      {"lmaxbaud", "Max.  baud=5.000.000,00"},
      {"lpr", "75%"}},
     {{"lVDNS", R"(^    \d{3},\d\d kbps\.$)"},
      {"LvRouter", R"(^    \d{3},\d\d kbps\.$)"},
      {"lVProm", R"(^Prom\. baud=    \d{3},\d\d kbps\.$)"},
      {"lprombaud", R"(^Prom\. baud=\d{3}\.\d{3},\d\d$)"},
      {"lmaxbaud", R"(^Max\.  baud=\d{3}\.\d{3},\d\d$)"},
      {"lpr", R"(^100%$)"}}},
    {"de_DE.UTF-8",
     "1,50",
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=10.000.000,00"},
      {"lmaxbaud", "Max.  baud=10.000.000,00"},
      {"lpr", "100%"}},
     {{"lVDNS", " 10.000,00 kbps."},
      {"LvRouter", " 10.000,00 kbps."},
      {"lVProm", "Prom. baud= 10.000,00 kbps."},
      {"lprombaud", "Prom. baud=5.000.000,25"},
      {"lmaxbaud", "Max.  baud=5.000.000,00"},
      {"lpr", "75%"}},
     {{"lVDNS", R"(^    \d{3},\d\d kbps\.$)"},
      {"LvRouter", R"(^    \d{3},\d\d kbps\.$)"},
      {"lVProm", R"(^Prom\. baud=    \d{3},\d\d kbps\.$)"},
      {"lprombaud", R"(^Prom\. baud=\d{3}\.\d{3},\d\d$)"},
      {"lmaxbaud", R"(^Max\.  baud=\d{3}\.\d{3},\d\d$)"},
      {"lpr", R"(^100%$)"}}},
    {"en_US.UTF-8",
     "1.50",
     {{"lVDNS", " 10,000.00 kbps."},
      {"LvRouter", " 10,000.00 kbps."},
      {"lVProm", "Prom. baud= 10,000.00 kbps."},
      {"lprombaud", "Prom. baud=10,000,000.00"},
      {"lmaxbaud", "Max.  baud=10,000,000.00"},
      {"lpr", "100%"}},
     {{"lVDNS", " 10,000.00 kbps."},
      {"LvRouter", " 10,000.00 kbps."},
      {"lVProm", "Prom. baud= 10,000.00 kbps."},
      {"lprombaud", "Prom. baud=5,000,000.25"},
      {"lmaxbaud", "Max.  baud=5,000,000.00"},
      {"lpr", "75%"}},
     {{"lVDNS", R"(^    \d{3}\.\d\d kbps\.$)"},
      {"LvRouter", R"(^    \d{3}\.\d\d kbps\.$)"},
      {"lVProm", R"(^Prom\. baud=    \d{3}\.\d\d kbps\.$)"},
      {"lprombaud", R"(^Prom\. baud=\d{3},\d{3}\.\d\d$)"},
      {"lmaxbaud", R"(^Max\.  baud=\d{3},\d{3}\.\d\d$)"},
      {"lpr", R"(^100%$)"}}},
};

Captions captionsOf(const TFMainAtalayaTCP& w) {
    Captions shown;
    for (QLabel* l : {w.form().lVDNS, w.form().LvRouter, w.form().lVProm, w.form().lprombaud, w.form().lmaxbaud,
                      w.form().lpr}) {
        shown[l->objectName().toStdString()] = l->text().toStdString();
    }
    return shown;
}

// The user the window runs as at the site: not root.
constexpr uid_t kSiteUser = 65534;

// Each locale's window runs in a process of its own, started as a site's session starts
// the program: as the site's user, with LANG and LC_ALL in the environment before the
// application object exists (which sets the C library's locale from them). This test
// program, as root, makes the network (loopback, and a host that drops echoes, in a
// namespace of its own; ping sockets allowed for every group) and a folder that the user
// can read, holding a copy of this program and the two sounds; the copy runs the same test
// there as that user.
class FiguresInLocale : public ::testing::TestWithParam<SiteLocale> {
protected:
    static void SetUpTestSuite() {
        if (!atalaya::test::runningAsRoot() || !atalaya::test::enterPrivateNetwork()) return;
        atalaya::test::allowPingSockets(true);
        dropping_ = new atalaya::test::NetNamespace("figures", kLocalAddress, kDroppingHost);
        dropping_->dropEchoRequests(kDroppingHost);
        slow_ = new atalaya::test::NetNamespace("slowpeer", kSlowLocalAddress, kSlowHost);
        slow_->setSysctl("net.ipv4.icmp_echo_ignore_all", "1");  // the responder answers instead
        slowAnswers_ = new atalaya::test::IcmpResponder(slow_->name(), [](const atalaya::test::IcmpRequest& r) {
            return atalaya::test::IcmpAnswer{{atalaya::test::echoReplyTo(r)}, kSlowAnswer};
        });
        site_ = new QTemporaryDir;
        const QString program = site_->filePath(QStringLiteral("site_window_test"));
        bool ready = site_->isValid() && ::chmod(QFile::encodeName(site_->path()).constData(), 0755) == 0 &&
                     QFile::copy(QCoreApplication::applicationFilePath(), program);
        for (const QString& name : {ProbeCycle::sinInternetFile(), ProbeCycle::conInternetFile()}) {
            ready = ready && QFile::copy(QStringLiteral(ATALAYA_SOURCE_DIR "/") + name, site_->filePath(name));
        }
        if (!ready) {
            delete site_;
            site_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
        delete slowAnswers_;
        slowAnswers_ = nullptr;
        delete slow_;
        slow_ = nullptr;
        delete dropping_;
        dropping_ = nullptr;
    }

    // The copy of this program, in the user's folder, runs the current test under the locale.
    static void runAsSiteUser(const char* locale) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("HOME"), site_->path());
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(site_->path());
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(kSiteUser), QStringLiteral("--regid=%1").arg(kSiteUser),
                     QStringLiteral("--clear-groups"), site_->filePath(QStringLiteral("site_window_test")),
                     QStringLiteral("--gtest_filter=%1.%2")
                         .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
        ASSERT_TRUE(child.waitForFinished(120000)) << locale << ": the window's process did not end";
        const std::string out = child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(child.exitCode(), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
        EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    }

    static inline atalaya::test::NetNamespace* dropping_ = nullptr;
    static inline atalaya::test::NetNamespace* slow_ = nullptr;
    static inline atalaya::test::IcmpResponder* slowAnswers_ = nullptr;
    static inline QTemporaryDir* site_ = nullptr;
};

TEST_P(FiguresInLocale, AreWrittenWithTheLocalesSeparators) {
    const SiteLocale& site = GetParam();
    if (::geteuid() != kSiteUser) {
        ATALAYA_SKIP_UNLESS_ROOT();
        ASSERT_NE(site_, nullptr) << "the network or the user's folder could not be made";
        runAsSiteUser(site.name);
        return;
    }

    // As the site's user, in the locale's own process. The locale is installed and in force
    // in the C library: its own number texts follow it.
    ASSERT_EQ(qgetenv("LC_ALL"), site.name);
    const char* inForce = std::setlocale(LC_ALL, nullptr);
    ASSERT_STREQ(inForce, site.name) << "the locale is not installed (locale -a lists those that are)";
    char c[16];
    std::snprintf(c, sizeof c, "%.2f", 1.5);
    ASSERT_STREQ(c, site.cDecimal);

    atalaya::test::TestProgramDir dir;
    auto w = atalaya::test::makeShownWindow();  // run from the folder that holds the sounds
    for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout}) {
        t->setEnabled(false);
    }

    w->Timer1Timer();
    EXPECT_EQ(w->form().lerror->text(), "Eco");
    EXPECT_EQ(captionsOf(*w), site.afterEchoes);

    w->form().edDNS->setText(QString::fromLatin1(kDroppingHost));
    w->Timer1Timer();
    EXPECT_EQ(w->form().lerror->text(), "Timeout");
    EXPECT_EQ(captionsOf(*w), site.afterTimeOut);

    // A run of its own against hosts that answer late.
    w.reset();
    w = atalaya::test::makeShownWindow();
    for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout}) {
        t->setEnabled(false);
    }
    w->form().edRouter->setText(QString::fromLatin1(kSlowHost));
    w->form().edDNS->setText(QString::fromLatin1(kSlowHost));
    w->Timer1Timer();
    EXPECT_EQ(w->form().lerror->text(), "Eco");
    const Captions slow = captionsOf(*w);
    for (const auto& [label, pattern] : site.afterSlowEchoes) {
        const std::string& shown = slow.at(label);
        EXPECT_TRUE(QRegularExpression(QString::fromStdString(pattern)).match(QString::fromStdString(shown)).hasMatch())
            << label << " shows \"" << shown << "\", not " << pattern << " (" << w->form().LZ1->text().toStdString()
            << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(SiteLocales, FiguresInLocale, ::testing::ValuesIn(kSiteLocales),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.name).section(QLatin1Char('.'), 0, 0).toStdString();
                         });

// A host name of the computer's own, set in a host-name namespace of this test program's
// (and its network namespace, so the window's probes stay inside).
bool nameThisHost(const QByteArray& name) {
    static const bool ownHost = ::unshare(CLONE_NEWUTS) == 0;
    return ownHost && atalaya::test::enterPrivateNetwork() &&
           ::sethostname(name.constData(), static_cast<size_t>(name.size())) == 0;
}

// The leftmost and rightmost columns of the picture that differ from the other picture;
// {-1, -1} when none does.
std::pair<int, int> changedColumns(const QImage& a, const QImage& b) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

class HostNameOnTheWindow : public ::testing::TestWithParam<const char*> {};

// Beside "Nombre host:" the name takes the room left of the "Router:" caption and no more:
// a longer name ends in an ellipsis there, the caption and the router's field stay as they
// are drawn without it, and the label keeps the whole name.
TEST_P(HostNameOnTheWindow, StaysLeftOfTheRouterCaption) {
    ATALAYA_SKIP_UNLESS_ROOT();
    const QByteArray name(GetParam());
    ASSERT_TRUE(nameThisHost(name));
    atalaya::test::TestProgramDir dir;
    auto w = atalaya::test::makeShownWindow();
    for (atalaya::Timer* t : {w->form().Timer1, w->form().Tick, w->form().TLecturas, w->form().Tout}) {
        t->setEnabled(false);
    }
    QApplication::processEvents();

    QLabel* hostName = w->form().lComputername;
    QLabel* router = w->form().Label38;
    ASSERT_EQ(hostName->parentWidget(), router->parentWidget());
    EXPECT_EQ(hostName->text(), QString::fromLatin1(name));
    EXPECT_LT(hostName->geometry().right(), router->geometry().left());
    EXPECT_LT(hostName->geometry().right(), w->form().edRouter->geometry().left());

    // What the name draws on its row: the row from the name's left edge to the router
    // field's right edge, with the name and without it.
    QWidget* panel = hostName->parentWidget();
    const QRect row(QPoint(hostName->x(), std::min(hostName->y(), router->y())),
                    QPoint(w->form().edRouter->geometry().right(),
                           std::max({hostName->geometry().bottom(), router->geometry().bottom(),
                                     w->form().edRouter->geometry().bottom()})));
    const QImage withName = panel->grab(row).toImage();
    hostName->hide();
    const QImage without = panel->grab(row).toImage();
    hostName->show();
    ASSERT_EQ(withName.size(), without.size());
    const auto [first, last] = changedColumns(withName, without);
    ASSERT_GE(first, 0) << "the name is not drawn at all";
    EXPECT_LT(row.left() + last, router->geometry().left()) << "the name's text reaches the \"Router:\" caption";

    // A name that fits is drawn whole: its text runs as wide as the font makes it.
    const int wholeWidth = QFontMetrics(hostName->font()).horizontalAdvance(hostName->text());
    const int room = router->geometry().left() - hostName->x();
    if (wholeWidth < room) EXPECT_GE(hostName->width(), wholeWidth);
    // A longer one fills its room, cut short before the caption.
    else EXPECT_GT(last, room / 2);
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, HostNameOnTheWindow,
    ::testing::Values("caseta",                                                             // 6 characters
                      "CASETA-OBRA-NORTE-0022",                                             // 22
                      "camara-07-caseta-de-obra-norte-sitio-remoto",                        // 43
                      "caseta-de-obra-norte-camara-07-sitio-remoto-con-enlace-de-radio1"),   // 64
    [](const auto& info) { return "Length" + std::to_string(std::string(info.param).size()); });

}  // namespace
