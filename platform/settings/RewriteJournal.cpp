#include "platform/settings/RewriteJournal.h"

#include "platform/settings/FileRewrite.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace atalaya {

namespace {

const QByteArray kMagic("AtalayaTCP rewrite journal 1\n");
const QByteArray kFolderName("AtalayaTCP");
const QByteArray kStateBelowHome("/.local/state");
const QByteArray kSuffix(".journal");
const QByteArray kNewSuffix(".new");
constexpr int kNameHashBytes = 8;
constexpr int kSumBytes = 32;  // SHA-256
constexpr mode_t kPrivateFolder = S_IRWXU;
constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

void appendNumber(QByteArray* out, std::uint64_t n) {
    char raw[sizeof n];
    qToLittleEndian(n, raw);
    out->append(raw, sizeof raw);
}

bool takeNumber(const QByteArray& in, qsizetype* at, std::uint64_t* n) {
    if (in.size() - *at < static_cast<qsizetype>(sizeof *n)) return false;
    *n = qFromLittleEndian<std::uint64_t>(in.constData() + *at);
    *at += sizeof *n;
    return true;
}

bool takeBytes(const QByteArray& in, qsizetype* at, QByteArray* out) {
    std::uint64_t n = 0;
    if (!takeNumber(in, at, &n) || n > static_cast<std::uint64_t>(in.size() - *at)) return false;
    *out = in.mid(*at, static_cast<qsizetype>(n));
    *at += static_cast<qsizetype>(n);
    return true;
}

QByteArray homeFolder() {
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/')) return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return QByteArray(found->pw_dir);
    }
    return {};
}

// A folder of this user's that no one else may write (links not followed).
bool isPrivateFolder(const QByteArray& folder) {
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & kOthersWrite) == 0;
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

}  // namespace

RewriteJournal::RewriteJournal(const QByteArray& target) : target_(target), folder_(stateFolder()) {
    if (folder_.isEmpty()) return;
    const QByteArray hash =
        QCryptographicHash::hash(target, QCryptographicHash::Sha256).left(kNameHashBytes).toHex();
    path_ = folder_ + '/' + filerewrite::baseNameOf(target) + '-' + hash + kSuffix;
}

QByteArray RewriteJournal::stateFolder() {
    const QByteArray xdg = qgetenv("XDG_STATE_HOME");
    if (xdg.startsWith('/')) return xdg + '/' + kFolderName;
    const QByteArray home = homeFolder();
    return home.isEmpty() ? QByteArray() : home + kStateBelowHome + '/' + kFolderName;
}

bool RewriteJournal::folderReady(bool create) const {
    if (folder_.isEmpty()) return false;
    if (create) {
        // Each missing folder on the way is made owner-only, as the state folder should be.
        for (qsizetype slash = folder_.indexOf('/', 1); slash != -1; slash = folder_.indexOf('/', slash + 1)) {
            (void)::mkdir(folder_.left(slash).constData(), kPrivateFolder);
        }
        (void)::mkdir(folder_.constData(), kPrivateFolder);
    }
    return isPrivateFolder(folder_);
}

bool RewriteJournal::write(const Record& record) const {
    if (!folderReady(true)) return false;
    const QByteArray fresh = path_ + kNewSuffix;
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
    if (fd < 0) return false;
    bool ok = writeAll(fd, encode(record)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(fresh.constData(), path_.constData()) == 0;
    if (!ok) {
        ::unlink(fresh.constData());
        return false;
    }
    filerewrite::syncFolder(folder_);
    return true;
}

std::optional<RewriteJournal::Record> RewriteJournal::read() const {
    if (!folderReady(false)) return std::nullopt;
    int err = 0;
    struct stat st {};
    const int fd = filerewrite::openRegular(path_, O_RDONLY | O_NOFOLLOW, &st, &err);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    const bool ok = st.st_uid == ::geteuid() && filerewrite::readAll(fd, &bytes, &err);
    ::close(fd);
    if (!ok) return std::nullopt;
    std::optional<Record> record = decode(bytes);
    if (record && record->target != target_) return std::nullopt;
    return record;
}

void RewriteJournal::remove() const {
    if (!folderReady(false)) return;
    const bool removed = ::unlink(path_.constData()) == 0;
    const bool removedNew = ::unlink((path_ + kNewSuffix).constData()) == 0;
    if (removed || removedNew) filerewrite::syncFolder(folder_);
}

QByteArray RewriteJournal::encode(const Record& record) {
    QByteArray out = kMagic;
    appendNumber(&out, record.device);
    appendNumber(&out, record.inode);
    appendNumber(&out, static_cast<std::uint64_t>(record.target.size()));
    out += record.target;
    appendNumber(&out, static_cast<std::uint64_t>(record.bytes.size()));
    out += record.bytes;
    out += QCryptographicHash::hash(out, QCryptographicHash::Sha256);
    return out;
}

std::optional<RewriteJournal::Record> RewriteJournal::decode(const QByteArray& bytes) {
    if (bytes.size() < kMagic.size() + kSumBytes || !bytes.startsWith(kMagic)) return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - kSumBytes);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kSumBytes)) return std::nullopt;
    Record record;
    qsizetype at = kMagic.size();
    if (!takeNumber(body, &at, &record.device) || !takeNumber(body, &at, &record.inode) ||
        !takeBytes(body, &at, &record.target) || !takeBytes(body, &at, &record.bytes) || at != body.size()) {
        return std::nullopt;
    }
    return record;
}

}  // namespace atalaya
