/*
 * Does the system calls for rewriting the settings file safely. openRegular looks at a name, opens
 * it and checks it again with fstat, and readAll reads it up to a size cap. A rewrite then either
 * writes over the open file with overwrite, or goes through replaceByRename. replaceByRename
 * writes a new file beside the target under a name from tempName, copies the old file's owner,
 * mode and extended attributes onto it, flushes it, renames it over the target and flushes the
 * folder. isTempName tells those names apart by a hash check, so removeLeftovers deletes only
 * files that a rewrite made.
 */
#include "platform/settings/FileRewrite.h"

#include "platform/core/SystemErrors.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

namespace atalaya::filerewrite {

namespace {

// New files are made readable and writable by the owner only, 0600.
constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;  // the file holds the mail password
// The permission bits plus the setuid, setgid and sticky bits, without the file type.
constexpr mode_t kModeBits = 07777;
constexpr std::size_t kReadChunk = 64 * 1024;
// Up to 16 random names are tried when a name is already taken.
constexpr int kTempAttempts = 16;
constexpr int kRandomBytes = 8;
constexpr int kCheckBytes = 8;

const QByteArray kTempTag(".rewrite-");

// Two stats are the same file only when both the device and the inode match.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Writes at explicit offsets starting from 0, whatever the file position is. EINTR is retried, and
// a zero-byte write counts as failure. *written tells callers how far it got, so they can tell an
// untouched file from a torn one.
bool pwriteAll(int fd, const QByteArray& bytes, qsizetype* written) {
    *written = 0;
    while (*written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + *written, static_cast<std::size_t>(bytes.size() - *written),
                                   static_cast<off_t>(*written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        *written += n;
    }
    return true;
}

bool isHex(const QByteArray& text) {
    for (const char c : text) {
        // Only lower-case digits are accepted, as QByteArray::toHex and QByteArray::number(...,
        // 16) produce them.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

QByteArray checkOf(const QByteArray& baseName, const QByteArray& randomHex) {
    // The check is the first 8 bytes of SHA-256 over the base name, tag and random part, as 16
    // lower-case hex digits, so a name checks only beside the file it was made for.
    const QByteArray digest =
        QCryptographicHash::hash(baseName + kTempTag + randomHex, QCryptographicHash::Sha256).left(kCheckBytes);
    return digest.toHex();
}

// The extended attributes of a file (access control lists are among them), by name. A file
// system without them has none.
bool attributesOf(int fd, std::map<QByteArray, QByteArray>* out) {
    out->clear();
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    // ENOTSUP means the file system has no extended attributes; that gives an empty map and
    // success.
    if (size < 0) return errno == ENOTSUP;
    QByteArray names(size, '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), static_cast<std::size_t>(names.size()));
    if (got < 0) return false;
    // Names are NUL-separated, and the buffer is cut to the length the second call actually
    // returned.
    names.truncate(got);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty()) continue;
        const ssize_t len = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (len < 0) return false;
        QByteArray value(len, '\0');
        const ssize_t n = ::fgetxattr(fd, name.constData(), value.data(), static_cast<std::size_t>(value.size()));
        if (n < 0) return false;
        value.truncate(n);
        (*out)[name] = value;
    }
    return true;
}

// Gives the new file all that the old one has: owner, group, mode and extended attributes
// (those that the folder's defaults gave the new file and the old one lacks are removed).
// False when any of it cannot be given.
bool giveAttributes(int oldFd, const struct stat& old, int fd) {
    // The owner is changed only when the old file's owner or group is not the process's effective
    // ones.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (::fchmod(fd, old.st_mode & kModeBits) != 0) return false;
    std::map<QByteArray, QByteArray> wanted;
    std::map<QByteArray, QByteArray> present;
    if (!attributesOf(oldFd, &wanted) || !attributesOf(fd, &present)) return false;
    for (const auto& [name, value] : present) {
        // Attributes that the new file got from the folder's defaults and the old file lacks are
        // removed.
        if (!wanted.contains(name) && ::fremovexattr(fd, name.constData()) != 0) return false;
    }
    for (const auto& [name, value] : wanted) {
        if (::fsetxattr(fd, name.constData(), value.constData(), static_cast<std::size_t>(value.size()), 0) != 0) {
            return false;
        }
    }
    // The mode is set again because writing an access control list attribute can change the mode's
    // permission bits.
    if (::fchmod(fd, old.st_mode & kModeBits) != 0) return false;
    struct stat now {};
    // Everything is read back and compared, so any change the system did not make shows up as
    // false.
    if (::fstat(fd, &now) != 0 || !attributesOf(fd, &present)) return false;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & kModeBits) == (old.st_mode & kModeBits) &&
           present == wanted;
}

// A new file cannot be made, or put in the old one's place, for want of rights on the
// folder (or the old file is held by a mount).
bool refusedByTheFolder(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == EROFS; }

}  // namespace

QString reasonText(int err) {
    if (err == kNotRegular) return QStringLiteral("Not a regular file");
    return systemErrorText(err);
}

int openRegular(const QByteArray& path, int flags, struct stat* st, int* err) {
    struct stat before {};
    // With O_NOFOLLOW, lstat looks at a link itself, which is not a regular file, so the link is
    // refused.
    const int looked = (flags & O_NOFOLLOW) ? ::lstat(path.constData(), &before) : ::stat(path.constData(), &before);
    if (looked != 0) {
        *err = errno;
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        *err = S_ISDIR(before.st_mode) ? EISDIR : kNotRegular;
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO took the name after the look, and O_NOCTTY
    // keeps a terminal from becoming the controlling terminal.
    const int fd = ::open(path.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    // The inode must be the one looked at, so a name swapped between stat and open is refused.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || !sameFile(*st, before)) {
        *err = S_ISDIR(st->st_mode) ? EISDIR : kNotRegular;  // changed between the look and the open
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readAll(int fd, QByteArray* bytes, int* err, qint64 maxBytes) {
    bytes->clear();
    struct stat st {};
    // If fstat fails, the size check is skipped, and only the running total in the loop limits the
    // read.
    if (::fstat(fd, &st) == 0 && st.st_size > maxBytes) {
        *err = EFBIG;  // not even its first byte is read
        return false;
    }
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            return false;
        }
        if (n == 0) return true;
        // The file grew past the cap while it was read, so the partial content is dropped and the
        // caller gets nothing.
        if (bytes->size() + n > maxBytes) {  // grew while read
            bytes->clear();
            *err = EFBIG;
            return false;
        }
        bytes->append(chunk, n);
    }
}

Outcome overwrite(int fd, const QByteArray& bytes, off_t oldSize, int* err) {
    int ignored = 0;
    // reason binds to *err or to a local, so later steps can store a reason without checking for
    // null.
    int& reason = err ? *err : ignored;
    const auto size = static_cast<off_t>(bytes.size());
    // Growing from 100 to 150 bytes reserves blocks 0 to 150 without changing the file's size.
    // File systems without fallocate (EOPNOTSUPP, ENOSYS) go on without a reservation.
    if (size > oldSize && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        reason = errno;
        (void)::ftruncate(fd, oldSize);  // frees what was reserved past the end
        return Outcome::Untouched;
    }
    qsizetype written = 0;
    if (!pwriteAll(fd, bytes, &written)) {
        // A write that returned 0 leaves errno 0, and ENOSPC is reported for it.
        reason = errno != 0 ? errno : ENOSPC;
        return written == 0 ? Outcome::Untouched : Outcome::Torn;
    }
    // The truncation cuts an old tail that was longer: writing 100 bytes over 150 removes bytes
    // 100 to 149.
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) {
        reason = errno;
        return Outcome::Torn;
    }
    return Outcome::Done;
}

Replace replaceByRename(const QByteArray& target, const QByteArray& bytes, const struct stat* old, int* err) {
    int ignored = 0;
    int& reason = err ? *err : ignored;
    // A rename would replace only this name and leave the other links on the old content, so such
    // a file is never replaced this way.
    if (old && old->st_nlink != 1) return Replace::NotKept;  // a rename would part the links
    const QByteArray folder = folderOf(target);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
        const QByteArray random =
            QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(2 * kRandomBytes, '0');
        temp = folder + '/' + tempName(baseNameOf(target), random);
        // O_EXCL with O_NOFOLLOW creates a new file only, never opening an existing name or link;
        // EEXIST just moves on to another random name.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = errno;
        // When an old file exists and the folder refuses the new file, the answer is NotKept,
        // because nothing has changed yet.
        return old && refusedByTheFolder(errno) ? Replace::NotKept : Replace::Failed;
    }

    // Closes and removes the new file. Only a Failed answer sets the reason, from errno or EIO
    // when errno is 0.
    auto discard = [&](Replace answer) {
        if (answer == Replace::Failed) reason = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(temp.constData());
        return answer;
    };
    qsizetype written = 0;
    if (!pwriteAll(fd, bytes, &written)) return discard(Replace::Failed);
    if (old) {
        int err = 0;
        struct stat now {};
        // The target is opened again by name, without following links, and must still be the inode
        // given in *old before its attributes are copied.
        const int oldFd = openRegular(target, O_RDONLY | O_NOFOLLOW, &now, &err);
        const bool kept = oldFd >= 0 && sameFile(now, *old) && giveAttributes(oldFd, now, fd);
        if (oldFd >= 0) ::close(oldFd);
        if (!kept) return discard(Replace::NotKept);
    } else if (::fchmod(fd, kNewFileMode) != 0) {
        return discard(Replace::Failed);
    }
    // The data is flushed before the rename, so the target name never points at a file whose
    // content is not yet on disk.
    if (::fsync(fd) != 0) return discard(Replace::Failed);
    // close can report a write error that was deferred, so it is checked like the writes.
    if (::close(fd) != 0) {
        reason = errno;
        ::unlink(temp.constData());
        return Replace::Failed;
    }
    // rename replaces the target in a single step; on failure the new file is removed and the
    // target stays as it was.
    if (::rename(temp.constData(), target.constData()) != 0) {
        reason = errno;
        ::unlink(temp.constData());
        return old && refusedByTheFolder(reason) ? Replace::NotKept : Replace::Failed;
    }
    syncFolder(folder);
    return Replace::Done;
}

QByteArray tempName(const QByteArray& baseName, const QByteArray& randomHex) {
    return baseName + kTempTag + randomHex + '-' + checkOf(baseName, randomHex);
}

bool isTempName(const QByteArray& baseName, const QByteArray& name) {
    const QByteArray prefix = baseName + kTempTag;
    // The name must be exactly the prefix plus 16 random digits, "-" and 16 check digits.
    if (name.size() != prefix.size() + 2 * kRandomBytes + 1 + 2 * kCheckBytes || !name.startsWith(prefix)) {
        return false;
    }
    const QByteArray random = name.mid(prefix.size(), 2 * kRandomBytes);
    const QByteArray check = name.mid(prefix.size() + 2 * kRandomBytes + 1);
    return name[prefix.size() + 2 * kRandomBytes] == '-' && isHex(random) && check == checkOf(baseName, random);
}

void removeLeftovers(const QByteArray& target) {
    const QByteArray base = baseNameOf(target);
    DIR* dir = ::opendir(folderOf(target).constData());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    bool removed = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTempName(base, QByteArray(entry->d_name))) continue;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link is looked at itself, and it is skipped because it is not
        // a regular file.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A file with a second link is left alone.
        if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            // unlinkat is called first, so every candidate is tried, and removed stays true once
            // any removal succeeds.
            removed = ::unlinkat(dirFd, entry->d_name, 0) == 0 || removed;
        }
    }
    ::closedir(dir);
    if (removed) syncFolder(folderOf(target));
}

bool makeFolders(const QByteArray& folder, mode_t mode, int* err) {
    int ignored = 0;
    int& reason = err ? *err : ignored;
    struct stat st {};
    // stat follows links, so a link to a folder counts as the folder; anything else already there
    // is ENOTDIR.
    if (::stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = ENOTDIR;
        return false;
    }
    const QByteArray parent = folderOf(folder);
    // "a/b/c" climbs through "a/b" and "a" and stops at ".". An absolute path stops at "/", whose
    // parent is itself.
    if (parent != folder && parent != "." && !makeFolders(parent, mode, err)) return false;
    // EEXIST is accepted, since the folder may have been made after the stat.
    if (::mkdir(folder.constData(), mode) != 0 && errno != EEXIST) {
        reason = errno;
        return false;
    }
    return true;
}

void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened, or an fsync that fails, is silently let be.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "x" gives ".", "/x" gives "/" and "/a/b" gives "/a".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// Without a slash, lastIndexOf gives -1, so the whole path is the name.
QByteArray baseNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

}  // namespace atalaya::filerewrite
