// The real program's settings file where a site's set-up puts it at risk: a rewrite in place
// killed at each of its system calls, a full disk, a name that leads to a device, a FIFO or
// a socket, and a file of another owner's with access lists, attributes and a second link.
// Every run is in a network namespace with only loopback; the runs that mount file systems
// or make device nodes do it in a private mount namespace, so nothing leaks out of it and
// no real /dev node is ever at risk. Needs root, strace, acl and attr.
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/RewriteJournal.h"
#include "tests/settings/SettingsTestKit.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace settings_test;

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
class RewriteInPlace : public SiteFolder {
protected:
    QString program = site + QStringLiteral("/AtalayaTCPPingRS232");
    QByteArray journal;

    void SetUp() override {
        SiteFolder::SetUp();
        if (HasFatalFailure()) return;
        qputenv("XDG_STATE_HOME", pathOf(state));
        journal = atalaya::RewriteJournal(pathOf(file)).path();
        qunsetenv("XDG_STATE_HOME");
        ASSERT_TRUE(journal.startsWith(pathOf(state) + "/AtalayaTCP/AtalayaTCP.ini-"));
    }

    // The user's file with the technician's notes on top: the comments vanish at the first
    // rewrite, so it shrinks then (and grows at the close, when every key is written).
    void putUserFile() {
        QFile::remove(file);
        QDir(state + QStringLiteral("/AtalayaTCP")).removeRecursively();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 8; ++i) f.write(QByteArray("; nota ") + QByteArray::number(i) + " del tecnico: revisar el modem\n\n");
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
            atalaya::test::waitFor(
                [&] { return (pid = childRunning(p.processId(), program)) != 0 || p.state() != QProcess::Running; },
                kDeadlineMs);
        }
        atalaya::test::waitFor(
            [&] { return p.state() != QProcess::Running || (pid != 0 && atalaya::test::catchesSignal(pid, SIGTERM)); },
            kDeadlineMs);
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
    ASSERT_TRUE(names.contains(QStringLiteral("write")) || names.contains(QStringLiteral("pwrite64")))
        << names.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(names.contains(QStringLiteral("fsync"))) << names.join(QLatin1Char(' ')).toStdString();
    // The file as a run that nothing stopped leaves it: every start after a stopped run must
    // leave the same bytes (a torn text would leave stray lines that later rewrites keep).
    const QByteArray reference = bytesOf(file);
    expectUserValues(reference);

    for (const auto& [name, n] : calls) {
        SCOPED_TRACE(QStringLiteral("killed at %1 #%2").arg(name).arg(n).toStdString());
        putUserFile();
        ASSERT_TRUE(run(QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                    QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                    QStringLiteral("inject=%1:signal=KILL:when=%2").arg(name).arg(n)} +
                        pathFilter()));
        ASSERT_TRUE(run()) << "the next start did not end on SIGTERM";
        expectUserValues(bytesOf(file));
        EXPECT_EQ(bytesOf(file), reference);
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(journal)));
        EXPECT_EQ(QDir(site).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{QStringLiteral("AtalayaTCP.ini"), QStringLiteral("AtalayaTCPPingRS232")}));
        if (HasFailure()) break;
    }
}

// Run as root, as in the site where it was seen: the settings name is a link to /dev/null,
// /dev/zero, a FIFO or a socket. Nothing is read or written (a FIFO would block the start,
// /dev/zero would be read until memory runs out, /dev/null would be replaced by a file of
// the settings); the program starts on its defaults, runs on, and SIGTERM ends it. The /dev
// of the namespace is a tmpfs of the script's own with nodes it made.
TEST_F(SiteFolder, ALinkToADeviceAFifoOrASocketIsNeitherReadNorWritten) {
    const QString script = QStringLiteral(R"sh(
SITE=$1 STATE=$2
mount -t tmpfs -o mode=0755 tmpfs /dev || exit 92
mknod -m 666 /dev/null c 1 3 && mknod -m 666 /dev/zero c 1 5 && mknod -m 666 /dev/urandom c 1 9 &&
    mknod -m 666 /dev/random c 1 8 && mkfifo -m 666 /dev/atalaya-fifo || exit 93
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' /dev/atalaya-socket || exit 94
for node in null zero atalaya-fifo atalaya-socket; do
    ln -sfn /dev/$node "$SITE/AtalayaTCP.ini"
    before=$(stat -c '%F %t:%T %a %s %i' /dev/$node)
    run=$(run_program "$SITE")
    after=$(stat -c '%F %t:%T %a %s %i' /dev/$node)
    echo "$node|$([ "$before" = "$after" ] && echo unchanged || echo "$before -> $after")|$run|$(ls -A "$SITE" | tr '\n' ' ')|$(readlink "$SITE/AtalayaTCP.ini")"
done
)sh");
    const QStringList lines = runScript(script, {site, state});
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("null|unchanged|alive=1 exit=0|AtalayaTCP.ini AtalayaTCPPingRS232 |/dev/null"),
                         QStringLiteral("zero|unchanged|alive=1 exit=0|AtalayaTCP.ini AtalayaTCPPingRS232 |/dev/zero"),
                         QStringLiteral("atalaya-fifo|unchanged|alive=1 exit=0|AtalayaTCP.ini AtalayaTCPPingRS232 "
                                        "|/dev/atalaya-fifo"),
                         QStringLiteral("atalaya-socket|unchanged|alive=1 exit=0|AtalayaTCP.ini AtalayaTCPPingRS232 "
                                        "|/dev/atalaya-socket"),
                         QStringLiteral("script exit=0")}));
}

// A full disk under the settings file (a 64 KiB tmpfs or a 1 MiB loop-mounted ext4, filled
// up), for the user 65534: the
// file grows at its rewrite, which the disk has no room for. The file stays as it was to the
// byte (no new head on an old tail, no bytes added), and once there is room again the next
// start saves the user's values whole.
struct FullDiskCase {
    const char* name;
    // inplace: a folder of root's; ext4: the same on ext4; rename: the user's folder;
    // journal: the journal on that disk too
    const char* mode;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public SiteFolder, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, LeavesTheOldTextToTheByteAndTheNextStartSaves) {
    // Just under one 4 KiB page: the rewritten text needs a second one.
    QByteArray original = userFile() + "[Relleno]\n";
    for (int i = 0; original.size() < 4000; ++i) original += QStringLiteral("p%1=relleno\n").arg(i, 3, 10, QLatin1Char('0')).toLatin1();
    put(dir.filePath(QStringLiteral("original.ini")), original);
    const QString script = QStringLiteral(R"sh(
D=$1 MODE=$2 SITE=$1/site STATE=$1/state SMALL=$1/small
mkdir "$SMALL" || exit 92
if [ "$MODE" = ext4 ]; then
    truncate -s 1M "$D/disk.img" && mkfs.ext4 -q -F -O ^has_journal "$D/disk.img" && mount -o loop "$D/disk.img" "$SMALL" || exit 92
    rm -rf "$SMALL/lost+found"
else
    mount -t tmpfs -o size=64k,mode=0755 tmpfs "$SMALL" || exit 92
fi
[ "$MODE" = rename ] && chown 65534:65534 "$SMALL"
if [ "$MODE" = journal ]; then mkdir "$SMALL/state" && chown 65534:65534 "$SMALL/state"; STATE=$SMALL/state; fi
cp "$D/original.ini" "$SMALL/AtalayaTCP.ini" && chown 65534:65534 "$SMALL/AtalayaTCP.ini" && chmod 600 "$SMALL/AtalayaTCP.ini"
ln -s "$SMALL/AtalayaTCP.ini" "$SITE/AtalayaTCP.ini"
dd if=/dev/zero of="$SMALL/filler" bs=1k 2>/dev/null
echo "full|$(run_program "$SITE" setpriv --reuid=65534 --regid=65534 --clear-groups)"
cp "$SMALL/AtalayaTCP.ini" "$D/after-full.ini"
echo "left|$(ls -A "$SMALL" | tr '\n' ' ')"
rm "$SMALL/filler"
echo "room|$(run_program "$SITE" setpriv --reuid=65534 --regid=65534 --clear-groups)"
cp "$SMALL/AtalayaTCP.ini" "$D/after-room.ini"
)sh");
    const QStringList lines = runScript(script, {dir.path(), QLatin1String(GetParam().mode)});
    const QString left = QStringLiteral("left|AtalayaTCP.ini filler ") +
                         (QLatin1String(GetParam().mode) == QLatin1String("journal") ? QStringLiteral("state ") : QString());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("full|alive=1 exit=0"), left, QStringLiteral("room|alive=1 exit=0"),
                                  QStringLiteral("script exit=0")}));
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("after-full.ini"))), original);
    const QByteArray saved = bytesOf(dir.filePath(QStringLiteral("after-room.ini")));
    expectUserValues(saved);
    const atalaya::IniContent ini = atalaya::IniContent::parse(atalaya::IniFileStorage::decode(saved, nullptr));
    EXPECT_EQ(ini.keys(kSection).size(), 40);
    EXPECT_EQ(ini.value(QStringLiteral("Relleno"), QStringLiteral("p000")), QStringLiteral("relleno"));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk,
                         ::testing::Values(FullDiskCase{"InPlace", "inplace"}, FullDiskCase{"InPlaceOnExt4", "ext4"},
                                           FullDiskCase{"ByRename", "rename"},
                                           FullDiskCase{"JournalOnTheFullDiskToo", "journal"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file of another owner's, with an access list, an extended attribute and a second link:
// a run keeps every one of them, and the user's values are saved.
struct OwnerCase {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool secondLink;
    QStringList runAs;  // the command that runs the program; empty: root
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class AnotherOwnersFile : public SiteFolder, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(AnotherOwnersFile, KeepsOwnerGroupAccessListAttributesAndLinks) {
    const OwnerCase& c = GetParam();
    ASSERT_EQ(::chown(pathOf(site).constData(), kUser, kUser), 0);  // the user's own folder
    put(file, userFile());
    ASSERT_EQ(::chown(pathOf(file).constData(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(pathOf(file).constData(), c.mode), 0);
    ASSERT_EQ(std::system(("setfacl -m u:1234:rw,g:4321:r " + pathOf(file)).constData()), 0) << "needs acl";
    ASSERT_EQ(::setxattr(pathOf(file).constData(), "user.site", "camara-7", 8, 0), 0);
    const QString other = dir.filePath(QStringLiteral("copia-AtalayaTCP.ini"));
    if (c.secondLink) {
        ASSERT_EQ(::link(pathOf(file).constData(), pathOf(other).constData()), 0);
    }

    const QString script = QStringLiteral(R"sh(
SITE=$1 STATE=$2 F=$1/AtalayaTCP.ini
shift 2
show() { echo "$(stat -c '%u:%g %a %h' "$F")|$(getfacl -cp "$F" | tr '\n' ' ')|$(getfattr --absolute-names --only-values -n user.site "$F")"; }
echo "before|$(show)"
echo "run|$(run_program "$SITE" "$@")"
echo "after|$(show)"
)sh");
    const QStringList lines = runScript(script, QStringList{site, state} + c.runAs);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("user:1234:rw-"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("|camara-7"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("run|alive=1 exit=0"));
    EXPECT_EQ(lines[2].mid(lines[2].indexOf(QLatin1Char('|'))), lines[0].mid(lines[0].indexOf(QLatin1Char('|'))));
    EXPECT_EQ(lines[3], QStringLiteral("script exit=0"));
    const QByteArray saved = bytesOf(file);
    expectUserValues(saved);
    EXPECT_EQ(atalaya::IniContent::parse(atalaya::IniFileStorage::decode(saved, nullptr)).keys(kSection).size(), 40);
    if (c.secondLink) {
        EXPECT_EQ(bytesOf(other), saved);
    }
}

const QStringList kAsUserInGroup100 = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                       QStringLiteral("--regid=65534"), QStringLiteral("--groups=100")};

INSTANTIATE_TEST_SUITE_P(
    Owners, AnotherOwnersFile,
    ::testing::Values(
        // The user may write root's file through its group: written over in place.
        OwnerCase{"GroupWritableFileOfRoot", 0, 100, 0664, false, kAsUserInGroup100},
        OwnerCase{"GroupWritableFileOfRootWithASecondLink", 0, 100, 0664, true, kAsUserInGroup100},
        // Root may give a new file all of it: replaced by rename, everything copied.
        OwnerCase{"UsersFileRunAsRoot", kUser, 100, 0660, false, {}},
        OwnerCase{"UsersFileWithASecondLinkRunAsRoot", kUser, 100, 0660, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
