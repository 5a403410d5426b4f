#include "platform/settings/FileRewrite.h"
#include "platform/settings/IniFileStorage.h"
#include "platform/settings/RewriteJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using atalaya::IniFileStorage;
using Encoding = atalaya::IniFileStorage::Encoding;

namespace {

const QString kSection = QStringLiteral("FMainAtalayaTCP");

class IniFile : public ::testing::Test {
protected:
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/atalaya-settings-%1-XXXXXX").arg(::getpid())};
    QString path(const QString& name = QStringLiteral("AtalayaTCP.ini")) const { return dir.filePath(name); }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void put(const QString& file, const QByteArray& bytes, mode_t mode = 0644) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    }
    static struct stat statOf(const QString& file) {
        struct stat st {};
        ::lstat(QFile::encodeName(file).constData(), &st);
        return st;
    }
};

TEST_F(IniFile, AbsentFileStartsEmptyAndBecomesAnOwnerOnlyFile) {
    const QString file = dir.filePath(QStringLiteral("new/folder/AtalayaTCP.ini"));
    {
        IniFileStorage s(file);
        EXPECT_TRUE(s.content().isEmpty());
        EXPECT_FALSE(s.readOnly());
        EXPECT_TRUE(s.loadError().isEmpty());
        s.flush();
        EXPECT_EQ(bytesOf(file), QByteArray());  // an empty content is a 0-byte file
        EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
        s.writeString(kSection, QStringLiteral("edDNS_Text"), QStringLiteral("c\u00e1mara"));
    }
    EXPECT_EQ(bytesOf(file), QByteArray("[FMainAtalayaTCP]\r\nedDNS_Text=c\xE1mara\r\n\r\n"));
}

struct EncodingCase {
    const char* name;
    QByteArray mark;
    Encoding encoding;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class IniFileEncoding : public IniFile, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(IniFileEncoding, RewriteKeepsTheEncodingAndItsMark) {
    const EncodingCase& c = GetParam();
    const QString original = QStringLiteral("; hand-edited\r\n[S]\r\nk = comunicaci\u00f3n\r\n");
    put(path(), IniFileStorage::encode(original, c.encoding));
    {
        IniFileStorage s(path());
        EXPECT_EQ(s.encoding(), c.encoding);
        EXPECT_EQ(s.readString(QStringLiteral("s"), QStringLiteral("K")), QStringLiteral("comunicaci\u00f3n"));
        s.writeString(QStringLiteral("S"), QStringLiteral("n"), QStringLiteral("\u00e1"));
    }
    const QByteArray written = bytesOf(path());
    EXPECT_TRUE(written.startsWith(c.mark));
    const QString rewritten = QStringLiteral("[S]\r\nk=comunicaci\u00f3n\r\nn=\u00e1\r\n\r\n");
    EXPECT_EQ(written, IniFileStorage::encode(rewritten, c.encoding));
}

INSTANTIATE_TEST_SUITE_P(Marks, IniFileEncoding,
                         ::testing::Values(EncodingCase{"Utf8", QByteArray("\xEF\xBB\xBF"), Encoding::Utf8},
                                           EncodingCase{"Utf16LE", QByteArray("\xFF\xFE"), Encoding::Utf16LE},
                                           EncodingCase{"Utf16BE", QByteArray("\xFE\xFF"), Encoding::Utf16BE},
                                           EncodingCase{"Ansi", QByteArray(), Encoding::Ansi}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFile, AGroupOfWritesRewritesOnce) {
    IniFileStorage s(path());
    const int before = s.rewriteCount();
    {
        IniFileStorage::UpdateGroup outer(s);
        s.writeString(kSection, QStringLiteral("a"), QStringLiteral("1"));
        {
            IniFileStorage::UpdateGroup inner(s);
            s.writeString(kSection, QStringLiteral("b"), QStringLiteral("2"));
        }
        s.deleteValue(kSection, QStringLiteral("a"));
        EXPECT_EQ(s.rewriteCount(), before);
        EXPECT_FALSE(QFile::exists(path()));
    }
    EXPECT_EQ(s.rewriteCount(), before + 1);
    EXPECT_EQ(bytesOf(path()), QByteArray("[FMainAtalayaTCP]\r\nb=2\r\n\r\n"));
    s.writeString(kSection, QStringLiteral("c"), QStringLiteral("3"));  // a lone write rewrites at once
    EXPECT_EQ(s.rewriteCount(), before + 2);
}

TEST_F(IniFile, RewriteReplacesTheFileWholeAndKeepsItsMode) {
    put(path(), "[S]\r\nold=1\r\n", 0640);
    const ino_t oldInode = statOf(path()).st_ino;
    QFile reader(path());  // a reader of the old file keeps seeing it whole
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    {
        IniFileStorage s(path());
        s.writeString(QStringLiteral("S"), QStringLiteral("new"), QStringLiteral("2"));
    }
    EXPECT_EQ(reader.readAll(), QByteArray("[S]\r\nold=1\r\n"));
    EXPECT_EQ(bytesOf(path()), QByteArray("[S]\r\nold=1\r\nnew=2\r\n\r\n"));
    EXPECT_NE(statOf(path()).st_ino, oldInode);
    EXPECT_EQ(statOf(path()).st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("AtalayaTCP.ini")});
}

TEST_F(IniFile, ThroughASymbolicLinkTheTargetIsReplacedAndTheLinkKept) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    struct Case {
        const char* link;
        const char* target;  // as the link holds it
        const char* file;    // the file that must change
    } cases[] = {
        {"abs.ini", nullptr, "real/abs-target.ini"},
        {"rel.ini", "real/rel-target.ini", "real/rel-target.ini"},
        {"dangling.ini", "real/not-yet.ini", "real/not-yet.ini"},
    };
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.file));
        const QByteArray target = c.target ? QByteArray(c.target) : QFile::encodeName(file);
        if (QString::fromLatin1(c.link) != QLatin1String("dangling.ini")) put(file, "[S]\r\nx=1\r\n", 0640);
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(path(QString::fromLatin1(c.link))).constData()), 0);
        {
            IniFileStorage s(path(QString::fromLatin1(c.link)));
            s.writeString(QStringLiteral("S"), QStringLiteral("y"), QStringLiteral("2"));
        }
        EXPECT_TRUE(S_ISLNK(statOf(path(QString::fromLatin1(c.link))).st_mode)) << c.link;
        EXPECT_TRUE(bytesOf(file).endsWith("y=2\r\n\r\n")) << c.link;
    }
}

TEST_F(IniFile, ReadOnlyFileIsNeverWrittenNorChangedInMemory) {
    const QByteArray original("; kept\r\n[S]\r\nk=v\r\n");
    put(path(), original, 0444);
    const ino_t inode = statOf(path()).st_ino;
    {
        IniFileStorage s(path());
        EXPECT_TRUE(s.readOnly());
        EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("v"));
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("changed"));
        s.deleteValue(QStringLiteral("S"), QStringLiteral("k"));
        EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("v"));
        s.flush();
    }
    EXPECT_EQ(bytesOf(path()), original);
    EXPECT_EQ(statOf(path()).st_ino, inode);
}

TEST_F(IniFile, UnreadableFileGivesDefaultsAndIsLeftAlone) {
    // A folder in the file's place, and a file that another program holds locked for writing.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("AtalayaTCP.ini")));
    put(path(QStringLiteral("locked.ini")), "[S]\r\nk=v\r\n");
    const int holder = ::open(QFile::encodeName(path(QStringLiteral("locked.ini"))).constData(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    for (const QString& name : {QStringLiteral("AtalayaTCP.ini"), QStringLiteral("locked.ini")}) {
        {
            IniFileStorage s(path(name));
            EXPECT_TRUE(s.loadError().startsWith(QStringLiteral("Cannot open file \"%1\".").arg(path(name))))
                << s.loadError().toStdString();
            EXPECT_TRUE(s.content().isEmpty());
            s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("other"));
            s.flush();
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2);
    }
    EXPECT_TRUE(QFileInfo(path()).isDir());
    ::close(holder);
    EXPECT_EQ(bytesOf(path(QStringLiteral("locked.ini"))), QByteArray("[S]\r\nk=v\r\n"));
}

TEST_F(IniFile, AFailedRewriteIsSilentAndTheNextOneTriesAgain) {
    put(path(QStringLiteral("blocker")), "not a folder");
    const QString file = dir.filePath(QStringLiteral("blocker/AtalayaTCP.ini"));
    IniFileStorage s(file);
    s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));  // cannot create the folder
    EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("v"));
    // The reason is kept for the end of the run: the file's name and the system's text.
    EXPECT_EQ(s.rewriteFailure(), "\"" + QFile::encodeName(file) + "\": Not a directory");
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("blocker"))));
    s.flush();
    EXPECT_EQ(bytesOf(file), QByteArray("[S]\r\nk=v\r\n\r\n"));
    EXPECT_EQ(s.rewriteFailure(), QByteArray());
}

// A file larger than any settings file (16 MiB) is not read at all: it is reported as
// unreadable and left alone. One of 16 MiB is read.
TEST_F(IniFile, AFileOfMoreThan16MiBIsRefusedUnread) {
    for (const qint64 size : {qint64{16 * 1024 * 1024}, qint64{16 * 1024 * 1024 + 1}}) {
        put(path(), "[S]\r\nk=v\r\n");
        ASSERT_EQ(::truncate(QFile::encodeName(path()).constData(), size), 0);
        {
            IniFileStorage s(path());
            if (size > 16 * 1024 * 1024) {
                EXPECT_EQ(s.loadError(), QStringLiteral("Cannot open file \"%1\". File too large").arg(path()));
                EXPECT_TRUE(s.content().isEmpty());
            } else {
                EXPECT_EQ(s.loadError(), QString());
                EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("v"));
            }
        }
        // The refused file is left as it is; the other is rewritten (its NULs are no line).
        EXPECT_EQ(QFileInfo(path()).size(), size > 16 * 1024 * 1024 ? size : 12);
    }
}

// A replaced file keeps its owner, group and mode (as root, every owner may be set).
TEST_F(IniFile, AReplacedFileKeepsOwnerGroupAndMode) {
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {{65534, 100, 0640}, {0, 65534, 0604}, {65534, 65534, 0600}};
    for (const Case& c : cases) {
        put(path(), "[S]\r\nk=v\r\n", c.mode);
        ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), c.uid, c.gid), 0);
        const ino_t oldInode = statOf(path()).st_ino;
        {
            IniFileStorage s(path());
            s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
            EXPECT_NE(statOf(path()).st_ino, oldInode) << c.uid << ":" << c.gid;  // replaced, not written over
        }
        const struct stat st = statOf(path());
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(bytesOf(path()), QByteArray("[S]\r\nk=w\r\n\r\n"));
    }
}

// The new file of a rewrite carries a name that checks itself: the file's name,
// ".rewrite-", 16 random hex digits, "-" and the first 8 bytes of the SHA-256 of all before.
TEST(RewriteTempName, ChecksItself) {
    EXPECT_EQ(atalaya::filerewrite::tempName("AtalayaTCP.ini", "0123456789abcdef"),
              QByteArray("AtalayaTCP.ini.rewrite-0123456789abcdef-94472ff074726e2c"));
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"AtalayaTCP.ini.rewrite-0123456789abcdef-94472ff074726e2c", true},
        {"AtalayaTCP.ini.rewrite-fedcba9876543210-830fb3093076ce6a", true},
        {"AtalayaTCP.ini.rewrite-0123456789abcdef-94472ff074726e2d", false},  // wrong check
        {"AtalayaTCP.ini.rewrite-0123456789ABCDEF-94472ff074726e2c", false},
        {"AtalayaTCP.ini.rewrite-backup", false},
        {"AtalayaTCP.ini.rewrite-Ab12Cd", false},
        {"Other.ini.rewrite-0123456789abcdef-94472ff074726e2c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(atalaya::filerewrite::isTempName("AtalayaTCP.ini", c.name), c.ours) << c.name;
}

// The new files of rewrites that a killed run left beside the settings file are removed
// at the load: only regular single-link files whose names check as ours, whoever owns them.
TEST_F(IniFile, TheLoadRemovesOnlyLeftoversNamedAsOurs) {
    const QString ours1 = QStringLiteral("AtalayaTCP.ini.rewrite-0123456789abcdef-94472ff074726e2c");
    const QString ours2 = QStringLiteral("AtalayaTCP.ini.rewrite-fedcba9876543210-830fb3093076ce6a");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    put(path(QStringLiteral("real/AtalayaTCP.ini")), "[S]\r\nk=v\r\n", 0600);
    put(path(QStringLiteral("real/target.txt")), "kept", 0600);
    for (const QString& name : {ours1, ours2}) put(path(QStringLiteral("real/") + name), "edClave_Text=x", 0600);
    const char* kept[] = {"AtalayaTCP.ini.rewrite-backup", "AtalayaTCP.ini.rewrite-Ab12Cd", "AtalayaTCP.ini.backup",
                          "AtalayaTCP.ini.rewrite-0123456789abcdef-94472ff074726e2d",
                          "Other.ini.rewrite-0123456789abcdef-94472ff074726e2c"};
    for (const char* name : kept) put(path(QStringLiteral("real/") + QLatin1String(name)), "mine", 0600);
    // Ours by name and of another user (a killed run of another user's, as of root's in a
    // user's folder): removed as well. A link, a folder or a file with a second link: kept.
    QDir real(path(QStringLiteral("real")));
    const QString others = QStringLiteral("AtalayaTCP.ini.rewrite-1111111111111111-") +
                           QString::fromLatin1(QCryptographicHash::hash("AtalayaTCP.ini.rewrite-1111111111111111",
                                                                        QCryptographicHash::Sha256)
                                                   .left(8)
                                                   .toHex());
    ASSERT_TRUE(atalaya::filerewrite::isTempName("AtalayaTCP.ini", QFile::encodeName(others)));
    put(real.filePath(others), "mine", 0600);
    ASSERT_EQ(::chown(QFile::encodeName(real.filePath(others)).constData(), 65534, 65534), 0);
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("real/") + ours2), real.filePath(QStringLiteral("hold"))));
    ASSERT_EQ(::link(QFile::encodeName(real.filePath(QStringLiteral("hold"))).constData(),
                     QFile::encodeName(real.filePath(ours2)).constData()),
              0);
    // Reached through a link: the leftovers lie beside the file that it points to.
    ASSERT_EQ(::symlink("real/AtalayaTCP.ini", QFile::encodeName(path(QStringLiteral("link.ini"))).constData()), 0);
    QStringList expected = {QStringLiteral("AtalayaTCP.ini"), QStringLiteral("target.txt"), QStringLiteral("hold"),
                            ours2};
    for (const char* name : kept) expected << QLatin1String(name);
    expected.sort();
    const auto listing = [&] {
        return real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    };
    {
        IniFileStorage s(path(QStringLiteral("link.ini")));
        EXPECT_EQ(listing(), expected);
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
        EXPECT_EQ(listing(), expected);  // and a rewrite leaves none
    }
    for (const char* name : kept) EXPECT_EQ(bytesOf(path(QStringLiteral("real/") + QLatin1String(name))), "mine");
    EXPECT_EQ(bytesOf(path(QStringLiteral("real/target.txt"))), "kept");
}

TEST_F(IniFile, AFileMadeReadOnlyDuringTheRunIsNotReplaced) {
    put(path(), "[S]\r\nk=v\r\n");
    IniFileStorage s(path());
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(bytesOf(path()), QByteArray("[S]\r\nk=v\r\n"));
}

}  // namespace

namespace {

// A name that leads to a device, a FIFO or a socket, at once or through a link: never
// opened for reading or writing (a FIFO would block the open, /dev/zero never ends); the
// run starts on an empty content with the reason, and a rewrite writes nothing anywhere.
class IniFileNotRegular : public IniFile {
protected:
    QByteArray node(const char* name) const { return QFile::encodeName(dir.filePath(QString::fromLatin1(name))); }
    void SetUp() override {
        ASSERT_EQ(::mknod(node("null").constData(), S_IFCHR | 0666, makedev(1, 3)), 0) << "needs root";
        ASSERT_EQ(::mknod(node("zero").constData(), S_IFCHR | 0666, makedev(1, 5)), 0);
        ASSERT_EQ(::mkfifo(node("fifo").constData(), 0666), 0);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, node("socket").constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override { ::close(socket_); }
    int socket_ = -1;
};

TEST_F(IniFileNotRegular, IsNeitherReadNorWritten) {
    for (const char* target : {"null", "zero", "fifo", "socket"}) {
        for (const bool viaLink : {false, true}) {
            const QString name = viaLink ? path(QStringLiteral("link.ini")) : dir.filePath(QString::fromLatin1(target));
            if (viaLink) {
                ::unlink(QFile::encodeName(name).constData());
                ASSERT_EQ(::symlink(target, QFile::encodeName(name).constData()), 0);
            }
            const struct stat before = statOf(dir.filePath(QString::fromLatin1(target)));
            {
                IniFileStorage s(name);
                EXPECT_EQ(s.loadError(), QStringLiteral("Cannot open file \"%1\". Not a regular file").arg(name))
                    << target;
                EXPECT_TRUE(s.content().isEmpty());
                s.writeString(kSection, QStringLiteral("edClave_Text"), QStringLiteral("secreto"));
                s.flush();
            }
            const struct stat after = statOf(dir.filePath(QString::fromLatin1(target)));
            EXPECT_EQ(after.st_mode, before.st_mode) << target;
            EXPECT_EQ(after.st_ino, before.st_ino) << target;
            EXPECT_EQ(after.st_rdev, before.st_rdev) << target;
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size(),
              5);
}

// A name that comes to lead to a FIFO or a device during the run is not written through.
TEST_F(IniFileNotRegular, ARewriteDoesNotWriteThroughANameThatNowLeadsToOne) {
    for (const char* target : {"fifo", "null"}) {
        ::unlink(QFile::encodeName(path()).constData());
        put(path(), "[S]\r\nk=v\r\n");
        IniFileStorage s(path());
        ASSERT_TRUE(QFile::remove(path()));
        ASSERT_EQ(::symlink(target, QFile::encodeName(path()).constData()), 0);
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
        EXPECT_TRUE(S_ISLNK(statOf(path()).st_mode)) << target;
    }
    EXPECT_TRUE(S_ISFIFO(statOf(dir.filePath(QStringLiteral("fifo"))).st_mode));
    EXPECT_TRUE(S_ISCHR(statOf(dir.filePath(QStringLiteral("null"))).st_mode));
}

// The in-place rewrite: a file that a rename would take from its other links, or whose
// attributes a new file could not get, is written over, through a journal in the state
// folder ($XDG_STATE_HOME/AtalayaTCP here).
class IniFileInPlace : public IniFile {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("state"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    }
    void TearDown() override { qunsetenv("XDG_STATE_HOME"); }
    QString journalFolder() const { return dir.filePath(QStringLiteral("state/AtalayaTCP")); }
    QStringList journals() const {
        return QDir(journalFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QByteArray target() const { return QFile::encodeName(QFileInfo(path()).absoluteFilePath()); }
    // A second link keeps the file from being replaced by rename.
    void putLinked(const QByteArray& bytes) {
        put(path(), bytes, 0640);
        ASSERT_EQ(::link(QFile::encodeName(path()).constData(), QFile::encodeName(path(QStringLiteral("other"))).constData()),
                  0);
    }
};

TEST_F(IniFileInPlace, AFileWithTwoLinksIsWrittenOverAndKeepsThem) {
    // LF line ends: the rewritten text (CR LF) is longer than the file.
    putLinked("[S]\nk=v\n[FMainAtalayaTCP\\MemoTexto_Lines]\nItem0=cuerpo\nCount=1\n");
    const ino_t inode = statOf(path()).st_ino;
    {
        IniFileStorage s(path());
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
        EXPECT_EQ(journals(), QStringList());  // removed once the file is flushed
    }
    const QByteArray expected("[S]\r\nk=w\r\n\r\n[FMainAtalayaTCP\\MemoTexto_Lines]\r\nItem0=cuerpo\r\nCount=1\r\n\r\n");
    EXPECT_EQ(bytesOf(path()), expected);
    EXPECT_EQ(bytesOf(path(QStringLiteral("other"))), expected);
    EXPECT_EQ(statOf(path()).st_ino, inode);
    EXPECT_EQ(statOf(path()).st_nlink, 2u);
    EXPECT_EQ(statOf(journalFolder()).st_mode & 07777, 0700u);
}

TEST_F(IniFileInPlace, ARewriteOfTheSameTextLeavesTheFileUntouched) {
    putLinked("[S]\r\nk=v\r\n\r\n");
    const struct stat before = statOf(path());
    ::usleep(20000);
    {
        IniFileStorage s(path());
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    }
    const struct stat after = statOf(path());
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(QFileInfo::exists(journalFolder()));  // not even a journal was made
}

// A rewrite in place that was stopped (the journal durable, the file half-written) is
// completed at the next load, before the file is read.
TEST_F(IniFileInPlace, AnInterruptedRewriteIsCompletedFromItsJournalBeforeTheLoad) {
    const QByteArray oldText("[FMainAtalayaTCP]\nedAsunto_Text=sitio 7\n");
    putLinked(oldText);
    const struct stat st = statOf(path());
    const QByteArray newText("[FMainAtalayaTCP]\r\nedAsunto_Text=sitio 8\r\n\r\n");
    ASSERT_TRUE(atalaya::RewriteJournal(target()).write({target(), st.st_dev, st.st_ino, newText, oldText}));
    put(path(), newText.left(20) + oldText.mid(20), 0640);  // torn: new head, old tail
    {
        IniFileStorage s(path());
        EXPECT_EQ(s.readString(kSection, QStringLiteral("edAsunto_Text")), QStringLiteral("sitio 8"));
        EXPECT_EQ(bytesOf(path()), newText);
        EXPECT_EQ(journals(), QStringList());
        EXPECT_EQ(s.loadNotice(), QString());
    }
    EXPECT_EQ(statOf(path()).st_ino, st.st_ino);
}

// What the load does with a journal, case by case.
TEST_F(IniFileInPlace, AJournalIsUsedOnlyWhenWholeAndOfThisFile) {
    const QByteArray oldText("[S]\r\nk=old\r\n");
    const QByteArray newText("[S]\r\nk=new\r\n\r\n");
    const struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray&)> journalBytes;  // from the whole journal
        bool otherInode;
        mode_t fileMode;
        const char* valueRead;
        QByteArray fileAfter;
        bool journalKept;
    } cases[] = {
        {"Whole", [](const QByteArray& j) { return j; }, false, 0640, "new", newText, false},
        {"Torn", [](const QByteArray& j) { return j.left(j.size() - 1); }, false, 0640, "old", oldText, false},
        {"ABitChanged", [](const QByteArray& j) { QByteArray c = j; c[40] = static_cast<char>(c[40] ^ 1); return c; },
         false, 0640, "old", oldText, false},
        {"FileReplacedSince", [](const QByteArray& j) { return j; }, true, 0640, "old", oldText, false},
        // A file made read-only since is not written: its text is the journal's, kept.
        {"FileReadOnlyNow", [](const QByteArray& j) { return j; }, false, 0440, "new", oldText, true},
    };
    for (const Case& c : cases) {
        ::unlink(QFile::encodeName(path(QStringLiteral("other"))).constData());
        put(path(), oldText, 0640);
        const struct stat st = statOf(path());
        const atalaya::RewriteJournal journal(target());
        journal.remove();
        ASSERT_TRUE(journal.write({target(), st.st_dev, st.st_ino + (c.otherInode ? 1 : 0), newText, oldText}));
        QFile j(QFile::decodeName(journal.path()));
        ASSERT_TRUE(j.open(QIODevice::ReadOnly));
        const QByteArray whole = j.readAll();
        j.close();
        put(QFile::decodeName(journal.path()), c.journalBytes(whole), 0600);
        ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), c.fileMode), 0);
        {
            IniFileStorage s(path());
            EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QString::fromLatin1(c.valueRead))
                << c.name;
            EXPECT_EQ(bytesOf(path()), c.fileAfter) << c.name;  // after the load, before any rewrite
            EXPECT_EQ(QFileInfo::exists(QFile::decodeName(journal.path())), c.journalKept) << c.name;
        }
        ::chmod(QFile::encodeName(path()).constData(), 0640);
    }
}

// Which texts of the file a journal may be completed over: the replaced text, the new one, or
// the one written over the other part-way (new head on old tail, a shorter new text not yet
// cut, a longer one not yet whole). Anything else was changed since.
TEST(RewriteJournalBetween, OnlyTheOldTextTheNewOneOrAMixtureOfThem) {
    const atalaya::RewriteJournal::Record shorter{"/s/AtalayaTCP.ini", 1, 2, "[S]\r\nk=2\r\n", "[S]\nk=1\nz=9\n"};
    const atalaya::RewriteJournal::Record longer{"/s/AtalayaTCP.ini", 1, 2, "[S]\r\nk=2\r\nz=9\r\n", "[S]\nk=1\n"};
    const struct {
        const atalaya::RewriteJournal::Record* record;
        QByteArray file;
        bool between;
    } cases[] = {
        {&shorter, "[S]\nk=1\nz=9\n", true},        // the old text
        {&shorter, "[S]\r\nk=2\r\n", true},        // the new text
        {&shorter, "[S]\r\n=1\nz=9\n", true},       // new head, old tail
        {&shorter, "[S]\r\nk=2\r\n9\n", true},     // written whole, not cut yet
        {&shorter, "[S]\nk=3\nz=9\n", false},       // edited since
        {&shorter, "[User]\nmine=2\n", false},
        {&shorter, "", false},                        // emptied since
        {&shorter, "[S]\nk=1\nz=9\n\n", false},     // longer than both
        {&longer, "[S]\rk=1\n", true},                // new head, old tail
        {&longer, "[S]\r\nk=2\r\nz", true},         // a longer text part-way
        {&longer, "[S]\r\nk=", false},               // shorter than both: cut by hand
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atalaya::RewriteJournal::isBetween(c.file, *c.record), c.between) << c.file.toStdString();
    }
}

TEST(RewriteJournalCodec, EveryShorterPrefixIsRejected) {
    const atalaya::RewriteJournal::Record record{"/site/AtalayaTCP.ini", 2049, 131, QByteArray("[S]\r\nk=v\r\n\r\n"),
                                                 QByteArray("[S]\nk=u\n")};
    const QByteArray whole = atalaya::RewriteJournal::encode(record);
    const auto back = atalaya::RewriteJournal::decode(whole);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->target, QByteArray("/site/AtalayaTCP.ini"));
    EXPECT_EQ(back->device, 2049u);
    EXPECT_EQ(back->inode, 131u);
    EXPECT_EQ(back->bytes, QByteArray("[S]\r\nk=v\r\n\r\n"));
    EXPECT_EQ(back->oldBytes, QByteArray("[S]\nk=u\n"));
    for (qsizetype n = 0; n < whole.size(); ++n) EXPECT_FALSE(atalaya::RewriteJournal::decode(whole.left(n))) << n;
}

// A journal that an earlier version left (its run killed, the program updated since) holds
// the new text only: the file is taken as its own only when it holds that text; any other
// text is kept, since nothing tells a torn file from one edited since, and the notice says so.
TEST_F(IniFileInPlace, AJournalOfAnEarlierVersionIsCompletedOverNoTextButItsOwn) {
    const QByteArray oldText("[S]\r\nk=old\r\n");
    const QByteArray newText("[S]\r\nk=new\r\n\r\n");
    const auto number = [](std::uint64_t n) {
        QByteArray raw;
        for (int i = 0; i < 8; ++i) raw += static_cast<char>((n >> (8 * i)) & 0xFF);
        return raw;
    };
    const struct Case {
        const char* name;
        QByteArray fileBefore;
        const char* valueRead;
        bool notice;
    } cases[] = {
        {"FileHoldsItsNewText", newText, "new", false},
        {"FileHoldsAnotherText", oldText, "old", true},
        {"FileTornOrEdited", newText.left(8) + oldText.mid(8), "nld", true},
    };
    for (const Case& c : cases) {
        put(path(), c.fileBefore, 0640);
        const struct stat st = statOf(path());
        QByteArray journal = QByteArray("AtalayaTCP rewrite journal 1\n") + number(st.st_dev) + number(st.st_ino) +
                             number(static_cast<std::uint64_t>(target().size())) + target() +
                             number(static_cast<std::uint64_t>(newText.size())) + newText;
        journal += QCryptographicHash::hash(journal, QCryptographicHash::Sha256);
        ASSERT_TRUE(QDir().mkpath(journalFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(journalFolder()).constData(), 0700), 0);
        const QByteArray journalPath = atalaya::RewriteJournal(target()).path();
        put(QFile::decodeName(journalPath), journal, 0600);
        {
            IniFileStorage s(path());
            EXPECT_EQ(s.readString(QStringLiteral("S"), QStringLiteral("k")), QString::fromLatin1(c.valueRead))
                << c.name;
            EXPECT_EQ(bytesOf(path()), c.fileBefore) << c.name;
            EXPECT_EQ(journals(), QStringList()) << c.name;
            EXPECT_EQ(!s.loadNotice().isEmpty(), c.notice) << c.name;
        }
    }
}

// With no state folder for the journal, the journal goes to a private folder in the
// temporary folder; where not even that can be had, the file is written over without one.
// Either way the save reaches the file.
TEST_F(IniFileInPlace, WithoutAStateFolderTheFileIsStillWrittenOver) {
    put(path(QStringLiteral("plain")), "a file, not a folder");
    qputenv("XDG_STATE_HOME", QFile::encodeName(path(QStringLiteral("plain"))));
    const QString tmp = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString tempJournals = tmp + QStringLiteral("/AtalayaTCP-%1").arg(::geteuid());
    for (const bool tempFolderTaken : {false, true}) {
        SCOPED_TRACE(tempFolderTaken ? "no place at all" : "the temporary folder");
        QDir(tempJournals).removeRecursively();
        QFile::remove(tempJournals);
        if (tempFolderTaken) put(tempJournals, "a file where the folder would be");
        ::unlink(QFile::encodeName(path(QStringLiteral("other"))).constData());
        putLinked("[S]\r\nk=v\r\n");
        {
            IniFileStorage s(path());
            s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
            EXPECT_EQ(s.rewriteFailure(), QByteArray());
        }
        EXPECT_EQ(bytesOf(path()), QByteArray("[S]\r\nk=w\r\n\r\n"));
        EXPECT_EQ(bytesOf(path(QStringLiteral("other"))), QByteArray("[S]\r\nk=w\r\n\r\n"));
        if (!tempFolderTaken) {
            EXPECT_EQ(statOf(tempJournals).st_mode & 07777, 0700u);
            EXPECT_EQ(QDir(tempJournals).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        }
    }
    qunsetenv("TMPDIR");
}

// Replaced by rename only with all the old file had: its extended attributes and access
// control list are copied (as root, every owner may be given too).
TEST_F(IniFileInPlace, AReplacedFileKeepsItsAttributesAndAccessList) {
    put(path(), "[S]\r\nk=v\r\n", 0660);
    ASSERT_EQ(::chown(QFile::encodeName(path()).constData(), 65534, 100), 0);
    const QByteArray file = QFile::encodeName(path());
    ASSERT_EQ(::setxattr(file.constData(), "user.site", "camara-7", 8, 0), 0);
    ASSERT_EQ(std::system(("setfacl -m u:1234:rw,g:4321:r " + file).constData()), 0) << "needs the acl package";
    const auto acl = [&] {
        char value[256];
        const ssize_t n = ::getxattr(file.constData(), "system.posix_acl_access", value, sizeof value);
        return n < 0 ? QByteArray() : QByteArray(value, n);
    };
    const QByteArray aclBefore = acl();
    ASSERT_FALSE(aclBefore.isEmpty());
    const struct stat before = statOf(path());
    {
        IniFileStorage s(path());
        s.writeString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"));
    }
    const struct stat after = statOf(path());
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 100u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(acl(), aclBefore);
    char value[16] = {};
    EXPECT_EQ(::getxattr(file.constData(), "user.site", value, sizeof value), 8);
    EXPECT_STREQ(value, "camara-7");
    EXPECT_EQ(bytesOf(path()), QByteArray("[S]\r\nk=w\r\n\r\n"));
}

}  // namespace
