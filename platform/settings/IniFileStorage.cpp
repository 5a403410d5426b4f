#include "platform/settings/IniFileStorage.h"

#include "platform/core/SystemErrors.h"
#include "platform/settings/Windows1252.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;  // the file holds the mail password
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kModeBits = 07777;
constexpr int kMaxLinkDepth = 40;
constexpr std::size_t kReadChunk = 64 * 1024;

// The new file of a rewrite is named after the settings file plus this tag and six
// characters of mkstemp's; only names of this form are ever taken for our leftovers.
const QByteArray kTempTag(".rewrite-");
constexpr int kTempRandomChars = 6;

const QByteArray kMarkUtf8("\xEF\xBB\xBF", 3);
const QByteArray kMarkUtf16LE("\xFF\xFE", 2);
const QByteArray kMarkUtf16BE("\xFE\xFF", 2);

QString cannotOpenText(const QString& fileName, int err) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), systemErrorText(err));
}

QString fromUtf16Bytes(const QByteArray& bytes, bool bigEndian) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out[i / 2] = QChar(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    return text;
}

QByteArray toUtf16Bytes(const QString& text, bool bigEndian) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

// The file a path finally names, following symbolic links (relative ones from the
// link's own folder). A link to nothing names the file that it would point to.
QByteArray resolveLinks(QByteArray path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n <= 0) return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target = (slash >= 0 ? path.left(slash + 1) : QByteArray()) + target;
        }
        path = target;
    }
    return path;
}

// The file that the settings file's name finally names, as an absolute path.
QByteArray targetOf(const QString& fileName) {
    return resolveLinks(QFile::encodeName(QFileInfo(fileName).absoluteFilePath()));
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// A new file cannot be made, or put in the old one's place, for want of rights on the
// folder (or the old file is held by a mount): not a reason to lose the save.
bool refusedByTheFolder(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

// Read-only for us: no write bit at all (which holds even for root), or this user may not
// write it by its mode, owner and groups.
bool mayNotWrite(const QByteArray& path, const struct stat& st) {
    return (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Flushes a folder's entries to disk, so that a rename in it survives a power cut.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool isTempName(const QByteArray& name, const QByteArray& prefix) {
    if (name.size() != prefix.size() + kTempRandomChars || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The new files of rewrites that never ended (the program was killed during one): they
// may hold the mail password. Only regular files of our name pattern that belong to the
// running user are removed; links are not followed.
void removeLeftovers(const QByteArray& target) {
    const QByteArray prefix = baseNameOf(target) + kTempTag;
    DIR* dir = ::opendir(folderOf(target).constData());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isTempName(name, prefix)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == me) (void)::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Writes the bytes over the file itself: for a file we may write in a folder where no
// new file can be made beside it. The new bytes go over the old ones before the file is
// cut to their length, so that the file is never empty on the way.
bool rewriteInPlace(const QByteArray& target, const QByteArray& bytes) {
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Room for the longer text first: a full disk leaves the old text whole.
    if (ok && bytes.size() > st.st_size) {
        const int err = ::posix_fallocate(fd, 0, bytes.size());
        ok = err != ENOSPC && err != EDQUOT && err != EFBIG;
    }
    ok = ok && writeAll(fd, bytes) && ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok;
}

}  // namespace

IniFileStorage::IniFileStorage(QString fileName) : fileName_(std::move(fileName)) { load(); }

IniFileStorage::~IniFileStorage() { flush(); }

void IniFileStorage::load() {
    const QByteArray path = QFile::encodeName(fileName_);
    struct stat st {};
    removeLeftovers(targetOf(fileName_));
    if (::stat(path.constData(), &st) != 0) return;  // no file: an empty content

    readOnly_ = mayNotWrite(path, st);
    writeBlocked_ = readOnly_;

    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        loadError_ = cannotOpenText(fileName_, errno);
        writeBlocked_ = true;
        return;
    }
    // No other program may write to the file while we read it: a writer holding it
    // locked makes it unreadable for this run.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        loadError_ = cannotOpenText(fileName_, errno);
        writeBlocked_ = true;
        ::close(fd);
        return;
    }
    QByteArray bytes;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            loadError_ = cannotOpenText(fileName_, errno);
            writeBlocked_ = true;
            ::close(fd);
            return;
        }
        if (n == 0) break;
        bytes.append(chunk, n);
    }
    ::close(fd);
    content_ = IniContent::parse(decode(bytes, &encoding_));
}

QString IniFileStorage::decode(const QByteArray& bytes, Encoding* found) {
    Encoding enc = Encoding::Ansi;
    QString text;
    if (bytes.startsWith(kMarkUtf8)) {
        enc = Encoding::Utf8;
        text = QString::fromUtf8(bytes.mid(kMarkUtf8.size()));
    } else if (bytes.startsWith(kMarkUtf16LE)) {
        enc = Encoding::Utf16LE;
        text = fromUtf16Bytes(bytes.mid(kMarkUtf16LE.size()), false);
    } else if (bytes.startsWith(kMarkUtf16BE)) {
        enc = Encoding::Utf16BE;
        text = fromUtf16Bytes(bytes.mid(kMarkUtf16BE.size()), true);
    } else {
        text = Windows1252::decode(bytes);
    }
    if (found) *found = enc;
    return text;
}

QByteArray IniFileStorage::encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8: return kMarkUtf8 + text.toUtf8();
    case Encoding::Utf16LE: return kMarkUtf16LE + toUtf16Bytes(text, false);
    case Encoding::Utf16BE: return kMarkUtf16BE + toUtf16Bytes(text, true);
    case Encoding::Ansi: break;
    }
    return Windows1252::encode(text);
}

bool IniFileStorage::sectionExists(const QString& section) const { return content_.sectionExists(section); }

bool IniFileStorage::valueExists(const QString& section, const QString& key) const {
    return content_.valueExists(section, key);
}

std::optional<QString> IniFileStorage::value(const QString& section, const QString& key) const {
    return content_.value(section, key);
}

QString IniFileStorage::readString(const QString& section, const QString& key, const QString& fallback) const {
    return content_.value(section, key).value_or(fallback);
}

void IniFileStorage::writeString(const QString& section, const QString& key, const QString& value) {
    if (readOnly_) return;
    content_.writeValue(section, key, value);
    changed();
}

void IniFileStorage::deleteValue(const QString& section, const QString& key) {
    if (readOnly_) return;
    content_.deleteValue(section, key);
    changed();
}

void IniFileStorage::beginUpdate() { ++updateDepth_; }

void IniFileStorage::endUpdate() noexcept {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) flush();
}

void IniFileStorage::changed() {
    if (updateDepth_ == 0) flush();
}

void IniFileStorage::flush() noexcept {
    ++rewriteCount_;
    if (writeBlocked_) return;
    try {
        const QString text = content_.toText();
        writeFile(text.isEmpty() ? QByteArray() : encode(text, encoding_));
    } catch (...) {
        // A failed rewrite is silent; the next one tries again.
    }
}

bool IniFileStorage::writeFile(const QByteArray& bytes) const {
    const QByteArray target = targetOf(fileName_);
    const QByteArray folder = folderOf(target);
    if (!QDir().mkpath(QFile::decodeName(folder))) return false;

    mode_t mode = kNewFileMode;
    struct stat st {};
    const bool existed = ::stat(target.constData(), &st) == 0;
    if (existed) {
        // A file we may not write (made so since the load) is left alone, as its owner asked.
        if (mayNotWrite(target, st)) return false;
        mode = st.st_mode & kModeBits;
    }

    // The atomic way: a new file beside it, flushed, renamed over it. Where no new file can
    // be made or put in its place (a folder we may not write), the file itself is rewritten.
    QByteArray temp = target + kTempTag + QByteArray(kTempRandomChars, 'X');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return existed && refusedByTheFolder(errno) && rewriteInPlace(target, bytes);
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok && existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Keep the owner and group where we may set them, else at least the group.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        ok = ::fchmod(fd, mode) == 0;  // a change of owner may clear the set-id bits
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return existed && refusedByTheFolder(err) && rewriteInPlace(target, bytes);
    }
    syncFolder(folder);
    return true;
}

}  // namespace atalaya
