// The real program's settings file across a start and a SIGTERM. The program runs from a
// copy in a folder of the test's own, inside a network namespace of its own with only
// loopback up, so that it can send nothing out.
#include "platform/settings/IniContent.h"
#include "platform/settings/IniFileStorage.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("FMainAtalayaTCP");
constexpr int kStartDeadlineMs = 60000;
constexpr int kExitDeadlineMs = 60000;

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
    const bool ready = atalaya::test::waitFor(
        [&] {
            const bool shown = c.fileBefore ? fileBytes() != *c.fileBefore : QFileInfo::exists(file);
            return shown && atalaya::test::catchesSignal(p.processId(), SIGTERM);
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

// The program run as a user other than root (65534, with the groups the case gives) on a
// settings file and a folder that belong to this user or to root.
struct RightsCase {
    const char* name;
    uid_t folderOwner;   // of the program's folder
    mode_t folderMode;
    uid_t fileUid;
    gid_t fileGid;
    mode_t fileMode;
    const char* groups;  // setpriv's supplementary groups
    bool saved;          // the file gets the run's saves
    bool replaced;       // by a new file (else written over, or not at all)
    uid_t uidAfter;
    bool stateFolder = true;  // the user has a state folder for the journal of a rewrite in place
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

constexpr uid_t kUser = 65534;
constexpr gid_t kUsers = 100;

class ProgramSettingsRights : public ::testing::TestWithParam<RightsCase> {
protected:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-program-rights-%1-XXXXXX").arg(::getpid())};
    QString folder = dir.filePath(QStringLiteral("site"));
    QString file = folder + QStringLiteral("/AtalayaTCP.ini");

    static QByteArray pathOf(const QString& p) { return QFile::encodeName(p); }
    static struct stat statOf(const QString& p) {
        struct stat st {};
        ::lstat(pathOf(p).constData(), &st);
        return st;
    }
    QByteArray fileBytes() const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_P(ProgramSettingsRights, SavedWhereTheUserMayWriteTheFileAndNeverTakenOver) {
    const RightsCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners and a network namespace";
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(pathOf(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString program = folder + QStringLiteral("/AtalayaTCPPingRS232");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ATALAYA_PROGRAM), program));
    const QByteArray original("; set by the administrator\r\n[Notes]\r\nwho=technician\r\n[FMainAtalayaTCP]\r\n"
                              "edRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\nedAsunto_Text=sitio 7\r\n");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    ASSERT_EQ(::chown(pathOf(file).constData(), c.fileUid, c.fileGid), 0);
    ASSERT_EQ(::chmod(pathOf(file).constData(), c.fileMode), 0);
    // A file of the user's own of a name like a rewrite's, and a leftover of an earlier
    // version's killed rewrite of root's: neither is the program's to remove.
    const QString ownLeftover = file + QStringLiteral(".rewrite-backup");
    const QString rootsLeftover = file + QStringLiteral(".rewrite-Zz99zz");
    for (const QString& leftover : {ownLeftover, rootsLeftover}) {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("edClave_Text=secreto\r\n");
    }
    ASSERT_EQ(::chown(pathOf(ownLeftover).constData(), kUser, kUser), 0);
    ASSERT_EQ(::chown(pathOf(folder).constData(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(pathOf(folder).constData(), c.folderMode), 0);
    // Held open, so that no new file of the run can take the old one's inode number.
    const int oldFile = ::open(pathOf(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);
    struct stat held {};
    ASSERT_EQ(::fstat(oldFile, &held), 0);

    QProcess p;
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), folder);  // a folder the user may not write
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The system's temporary folder, a sticky one of root's as /tmp is, for the test alone.
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(tmp));
    ASSERT_EQ(::chmod(pathOf(tmp).constData(), 01777), 0);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    const QString state = dir.filePath(QStringLiteral("state"));
    if (c.stateFolder) {
        ASSERT_TRUE(QDir().mkdir(state));
        ASSERT_EQ(::chown(pathOf(state).constData(), kUser, kUser), 0);
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("unshare"),
            {QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("ip link set lo up && exec setpriv --reuid=%1 --regid=%1 %2 \"$0\"")
                 .arg(kUser)
                 .arg(QLatin1String(c.groups)),
             program});
    ASSERT_TRUE(p.waitForStarted());
    // Ready: the close on SIGTERM is put in place right after the first show.
    const bool ready =
        atalaya::test::waitFor([&] { return atalaya::test::catchesSignal(p.processId(), SIGTERM); }, kStartDeadlineMs);
    if (!ready) p.kill();
    ASSERT_TRUE(ready) << "the program did not come up";
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    const bool ended = p.waitForFinished(kExitDeadlineMs);
    if (!ended) p.kill();
    ASSERT_TRUE(ended) << "the program did not end on SIGTERM";
    EXPECT_EQ(p.exitCode(), 0);

    const atalaya::IniContent ini = atalaya::IniContent::parse(atalaya::IniFileStorage::decode(fileBytes(), nullptr));
    if (c.saved) {
        EXPECT_EQ(ini.keys(kSection).size(), 40);
        EXPECT_EQ(ini.value(QStringLiteral("Notes"), QStringLiteral("who")), QStringLiteral("technician"));
        EXPECT_EQ(ini.value(kSection, QStringLiteral("edAsunto_Text")), QStringLiteral("sitio 7"));
    } else {
        EXPECT_EQ(fileBytes(), original);
    }
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_ino != held.st_ino, c.replaced);
    ::close(oldFile);
    EXPECT_EQ(st.st_uid, c.uidAfter);
    EXPECT_EQ(st.st_gid, c.fileGid);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_TRUE(QFileInfo::exists(ownLeftover));
    EXPECT_TRUE(QFileInfo::exists(rootsLeftover));
    // A rewrite in place removes its journal once the file is flushed.
    const QString journals = c.stateFolder ? state + QStringLiteral("/AtalayaTCP")
                                           : tmp + QStringLiteral("/AtalayaTCP-%1").arg(kUser);
    EXPECT_EQ(QDir(journals).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QStringList left = QDir(folder).entryList({QStringLiteral("AtalayaTCP.ini.*")}, QDir::Files | QDir::Hidden);
    left.removeAll(QFileInfo(ownLeftover).fileName());
    left.removeAll(QFileInfo(rootsLeftover).fileName());
    EXPECT_EQ(left, QStringList());  // and the run's rewrites left none
}

INSTANTIATE_TEST_SUITE_P(
    Rights, ProgramSettingsRights,
    ::testing::Values(
        // A folder the user may not write: the user's own file is written over in place,
        // through a journal in the user's state folder.
        RightsCase{"OwnFileInAFolderOfRoot", 0, 0755, kUser, kUser, 0600, "--clear-groups", true, false, kUser},
        // With no state folder, the journal goes to a folder of the user's own in the
        // temporary folder: written over in place all the same.
        RightsCase{"OwnFileInAFolderOfRootWithoutStateFolder", 0, 0755, kUser, kUser, 0600, "--clear-groups", true,
                   false, kUser, false},
        // The user may replace it but not write it: it stays as the administrator left it.
        RightsCase{"FileOfRootInTheUsersFolder", kUser, 0755, 0, 0, 0644, "--clear-groups", false, false, 0},
        // Writable through a group: a new file could not be given root's ownership, so the
        // file is written over in place and stays root's.
        RightsCase{"GroupWritableFileOfRoot", kUser, 0755, 0, kUsers, 0664, "--groups=100", true, false, 0},
        // A sticky folder lets the user make a new file but not put it in root's file's
        // place: written in place, root's file it stays.
        RightsCase{"GroupWritableFileOfRootInAStickyFolder", 0, 01777, 0, kUsers, 0664, "--groups=100", true, false,
                   0},
        RightsCase{"OwnFileInOwnFolder", kUser, 0755, kUser, kUser, 0640, "--clear-groups", true, true, kUser}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
