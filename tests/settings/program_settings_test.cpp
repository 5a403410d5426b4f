// The real program's settings file across a start and a SIGTERM. The program runs from a
// copy in a folder of the test's own, inside a network namespace of its own with only
// loopback up, so that it can send nothing out.
#include "platform/IniContent.h"
#include "platform/IniFileStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("FMainAtalayaTCP");
constexpr int kStartDeadlineMs = 60000;
constexpr int kExitDeadlineMs = 60000;
constexpr int kPollMs = 20;
constexpr unsigned long kSigtermMaskBit = 1ul << (SIGTERM - 1);

// Waits for a condition of the running program, up to a generous bound.
bool waitFor(const std::function<bool()>& condition, int deadlineMs) {
    for (int waitedMs = 0; waitedMs < deadlineMs; waitedMs += kPollMs) {
        if (condition()) return true;
        QThread::msleep(kPollMs);
    }
    return condition();
}

// The process catches SIGTERM: its accepted-close handler is in place.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) & kSigtermMaskBit) != 0;
    }
    return false;
}

struct RunCase {
    const char* name;
    std::optional<QByteArray> fileBefore;
    std::function<void(const atalaya::IniContent&)> check;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ProgramSettings : public ::testing::TestWithParam<RunCase> {
protected:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-program-settings-%1-XXXXXX").arg(::getpid())};
    QString file = dir.filePath(QStringLiteral("AtalayaTCP.ini"));

    QByteArray fileBytes() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_P(ProgramSettings, StartAndSigtermLeaveTheFullFile) {
    const RunCase& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("AtalayaTCPPingRS232"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_PROGRAM), program));
    if (c.fileBefore) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*c.fileBefore);
    }

    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                                         QStringLiteral("ip link set lo up && exec \"$0\""), program});
    ASSERT_TRUE(p.waitForStarted());

    // Ready: the first show has rewritten the file and the close on SIGTERM is in place.
    const bool ready = waitFor(
        [&] {
            const bool shown = c.fileBefore ? fileBytes() != *c.fileBefore : QFileInfo::exists(file);
            return shown && catchesSigterm(p.processId());
        },
        kStartDeadlineMs);
    if (!ready) p.kill();
    ASSERT_TRUE(ready) << "the program did not come up";
    if (!c.fileBefore) {
        EXPECT_EQ(fileBytes(), QByteArray());  // the first show leaves an empty file
    }

    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    const bool ended = p.waitForFinished(kExitDeadlineMs);
    if (!ended) p.kill();
    ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    const atalaya::IniContent ini = atalaya::IniContent::parse(atalaya::IniFileStorage::decode(fileBytes(), nullptr));
    EXPECT_EQ(ini.keys(kSection).size(), 40);  // FormVersion, 7 placement keys, 29 properties, 3 values
    EXPECT_EQ(ini.value(kSection + QStringLiteral("\\copiarA_Lines"), QStringLiteral("Count")), QStringLiteral("3"));
    c.check(ini);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramSettings,
    ::testing::Values(
        RunCase{"NoFile", std::nullopt,
                [](const atalaya::IniContent& ini) {
                    EXPECT_EQ(ini.value(kSection, QStringLiteral("edRouter_Text")), QStringLiteral("192.168.1.1"));
                    EXPECT_EQ(ini.value(kSection, QStringLiteral("ComPort_ComNumber")), QStringLiteral("1"));
                    EXPECT_EQ(ini.sections().size(), 3u);
                    EXPECT_EQ(ini.value(kSection + QStringLiteral("\\MemoTexto_Lines"), QStringLiteral("Item0")),
                              QStringLiteral("La c\u00e1mara se ha reniciado dos veces sin lograr"));
                }},
        RunCase{"HandEdited",
                QByteArray("; hand-edited\r\n[Notes]\r\nwho=technician\r\n[FMainAtalayaTCP]\r\n"
                           "edrouter_text=127.0.0.1\r\nEDDNS_TEXT=127.0.0.1\r\nedNODR_Text=10.1.1.1\r\n"
                           "Timer1_Interval=60000\r\necos=57\r\n"),
                [](const atalaya::IniContent& ini) {
                    EXPECT_EQ(ini.value(QStringLiteral("notes"), QStringLiteral("WHO")),
                              QStringLiteral("technician"));
                    EXPECT_EQ(ini.value(kSection, QStringLiteral("edRouter_Text")), QStringLiteral("127.0.0.1"));
                    EXPECT_EQ(ini.value(kSection, QStringLiteral("edNODR_Text")), QStringLiteral("10.1.1.1"));
                    EXPECT_EQ(ini.value(kSection, QStringLiteral("Timer1_Interval")), QStringLiteral("60000"));
                    EXPECT_EQ(ini.keys(kSection).first(), QStringLiteral("edRouter_Text"));
                    EXPECT_EQ(ini.sections().size(), 4u);
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
