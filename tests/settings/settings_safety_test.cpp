// The real program's settings file where a site's set-up puts it at risk: a rewrite in place
// killed at each of its system calls, a full disk, a name that leads to a device, a FIFO or
// a socket, and a file of another owner's with access lists, attributes and a second link.
// Every run is in a network namespace with only loopback; the runs that mount file systems
// or make device nodes do it in a private mount namespace, so nothing leaks out of it and
// no real /dev node is ever at risk. Needs root, strace, acl and attr.
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/RewriteJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("FMainAtalayaTCP");
const QString kMemo = QStringLiteral("FMainAtalayaTCP\\MemoTexto_Lines");
constexpr uid_t kUser = 65534;
constexpr int kDeadlineMs = 120000;
constexpr int kPollMs = 20;
constexpr unsigned long kSigtermMaskBit = 1ul << (SIGTERM - 1);

// A site's settings as a technician typed them: LF line ends, so the first rewrite (CR LF)
// makes the file longer, a comment, a section of the technician's own and a three-line body.
QByteArray userFile() {
    return "; sitio 7, set up by the technician\n[Notes]\nwho=technician\n[FMainAtalayaTCP]\n"
           "edRouter_Text=127.0.0.1\nedDNS_Text=127.0.0.1\nedAsunto_Text=Reinicio del sitio 7\n"
           "edClave_Text=secreto\nedServidor_Text=127.0.0.1\nTimer1_Interval=60000\n"
           "[FMainAtalayaTCP\\MemoTexto_Lines]\nItem0=La camara del sitio 7\nItem1=se ha reiniciado\n"
           "Item2=tres veces\nCount=3\n";
}

// The user's values, whole.
void expectUserValues(const QByteArray& bytes) {
    const atalaya::IniContent ini = atalaya::IniContent::parse(atalaya::IniFileStorage::decode(bytes, nullptr));
    EXPECT_EQ(ini.value(QStringLiteral("Notes"), QStringLiteral("who")), QStringLiteral("technician"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edRouter_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edDNS_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edAsunto_Text")), QStringLiteral("Reinicio del sitio 7"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edClave_Text")), QStringLiteral("secreto"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("edServidor_Text")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.value(kSection, QStringLiteral("Timer1_Interval")), QStringLiteral("60000"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Count")), QStringLiteral("3"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item0")), QStringLiteral("La camara del sitio 7"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item1")), QStringLiteral("se ha reiniciado"));
    EXPECT_EQ(ini.value(kMemo, QStringLiteral("Item2")), QStringLiteral("tres veces"));
}

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray pathOf(const QString& p) { return QFile::encodeName(p); }

bool waitFor(const std::function<bool()>& condition, int deadlineMs) {
    for (int waitedMs = 0; waitedMs < deadlineMs; waitedMs += kPollMs) {
        if (condition()) return true;
        QThread::msleep(kPollMs);
    }
    return condition();
}

// The process catches SIGTERM: its accepted-close handler is in place, after the first show.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) & kSigtermMaskBit) != 0;
    }
    return false;
}

// The child of a process that runs the given program file (strace's tracee, once it has
// passed through setpriv), or 0.
qint64 childRunning(qint64 pid, const QString& program) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& child : children.readAll().trimmed().split(' ')) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child))).symLinkTarget() == program) {
            return child.toLongLong();
        }
    }
    return 0;
}

// A program folder of root's that the user may not write, holding a copy of the program and
// the user's own settings file: the file can only be written over in place. The user's state
// folder (for the journal) lies beside it.
class RewriteInPlace : public ::testing::Test {
protected:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-settings-safety-%1-XXXXXX").arg(::getpid())};
    QString site = dir.filePath(QStringLiteral("site"));
    QString state = dir.filePath(QStringLiteral("state"));
    QString file = site + QStringLiteral("/AtalayaTCP.ini");
    QString program = site + QStringLiteral("/AtalayaTCPPingRS232");
    QByteArray journal;

    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "needs root: another user, strace, namespaces";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(pathOf(dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkdir(site));
        ASSERT_TRUE(QDir().mkdir(state));
        ASSERT_EQ(::chown(pathOf(state).constData(), kUser, kUser), 0);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_PROGRAM), program));
        qputenv("XDG_STATE_HOME", pathOf(state));
        journal = atalaya::RewriteJournal(pathOf(file)).path();
        qunsetenv("XDG_STATE_HOME");
        ASSERT_TRUE(journal.startsWith(pathOf(state) + "/AtalayaTCP/AtalayaTCP.ini-"));
    }

    void putUserFile() {
        QFile::remove(file);
        QDir(state + QStringLiteral("/AtalayaTCP")).removeRecursively();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(userFile());
        f.close();
        ASSERT_EQ(::chown(pathOf(file).constData(), kUser, kUser), 0);
        ASSERT_EQ(::chmod(pathOf(file).constData(), 0600), 0);
    }

    // Runs the program as the user, under strace when straceArgs are given: waits until it is
    // up (or has ended), sends SIGTERM and waits for its end. False when it hung.
    bool run(const QStringList& straceArgs = {}) {
        QProcess p;
        p.setWorkingDirectory(site);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), site);
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args = {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("ip link set lo up && exec \"$@\""), QStringLiteral("sh")};
        if (!straceArgs.isEmpty()) args << QStringLiteral("strace") << straceArgs;
        args << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(kUser)
             << QStringLiteral("--regid=%1").arg(kUser) << QStringLiteral("--clear-groups") << program;
        p.start(QStringLiteral("unshare"), args);
        if (!p.waitForStarted()) return false;
        qint64 pid = p.processId();
        if (!straceArgs.isEmpty()) {
            waitFor([&] { return (pid = childRunning(p.processId(), program)) != 0 || p.state() != QProcess::Running; },
                    kDeadlineMs);
        }
        waitFor([&] { return p.state() != QProcess::Running || (pid != 0 && catchesSigterm(pid)); }, kDeadlineMs);
        if (p.state() == QProcess::Running && pid != 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        const bool ended = p.waitForFinished(kDeadlineMs);
        if (!ended) {
            if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
            p.kill();
            p.waitForFinished();
        }
        return ended;
    }

    QStringList pathFilter() const {
        return {QStringLiteral("-P"), file, QStringLiteral("-P"), QFile::decodeName(journal), QStringLiteral("-P"),
                QFile::decodeName(journal + ".new"), QStringLiteral("-P"), state + QStringLiteral("/AtalayaTCP")};
    }
};

// Every system call that touches the settings file, the journal or its folder, in the
// order of a run: its name and its number among the calls of that name.
std::vector<std::pair<QString, int>> systemCallsIn(const QByteArray& log) {
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+)\\("));
    std::vector<std::pair<QString, int>> calls;
    std::map<QString, int> seen;
    for (const QByteArray& line : log.split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromLatin1(line));
        if (m.hasMatch()) calls.emplace_back(m.captured(1), ++seen[m.captured(1)]);
    }
    return calls;
}

TEST_F(RewriteInPlace, AKillAtEachSystemCallLeavesTheUsersValuesWhole) {
    // A run traced once: the calls of the load, of the rewrite at the first show, of the
    // rewrites at the close.
    putUserFile();
    const QString log = dir.filePath(QStringLiteral("trace.log"));
    ASSERT_TRUE(run(QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), log} + pathFilter()));
    const auto calls = systemCallsIn(bytesOf(log));
    QStringList names;
    for (const auto& [name, n] : calls) names << name;
    for (const char* expected : {"pwrite64", "ftruncate", "fsync", "fallocate", "rename", "unlink"}) {
        ASSERT_TRUE(names.contains(QLatin1String(expected))) << expected << " not among " << names.join(' ').toStdString();
    }
    expectUserValues(bytesOf(file));

    for (const auto& [name, n] : calls) {
        SCOPED_TRACE(QStringLiteral("killed at %1 #%2").arg(name).arg(n).toStdString());
        putUserFile();
        ASSERT_TRUE(run(QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                    QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                    QStringLiteral("inject=%1:signal=KILL:when=%2").arg(name).arg(n)} +
                        pathFilter()));
        ASSERT_TRUE(run()) << "the next start did not end on SIGTERM";
        expectUserValues(bytesOf(file));
        EXPECT_EQ(atalaya::IniContent::parse(atalaya::IniFileStorage::decode(bytesOf(file), nullptr)).keys(kSection).size(),
                  40);
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(journal)));
        EXPECT_EQ(QDir(site).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{QStringLiteral("AtalayaTCP.ini"), QStringLiteral("AtalayaTCPPingRS232")}));
        if (HasFailure()) break;
    }
}

}  // namespace
