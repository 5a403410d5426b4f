#include "platform/settings/RewriteJournal.h"

#include "platform/settings/FileRewrite.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace atalaya {

namespace {

const QByteArray kMagic("AtalayaTCP rewrite journal 2\n");
// The journal of earlier versions: the new text only, without the text it replaces.
const QByteArray kMagicWithoutOldText("AtalayaTCP rewrite journal 1\n");
const QByteArray kFolderName("AtalayaTCP");
const QByteArray kStateBelowHome("/.local/state");
const QByteArray kTempFolderPrefix("/AtalayaTCP-");
const QByteArray kDefaultTemp("/tmp");
const QByteArray kSuffix(".journal");
const QByteArray kNewSuffix(".new");
constexpr int kNameHashBytes = 8;
constexpr int kSumBytes = 32;  // SHA-256
constexpr mode_t kPrivateFolder = S_IRWXU;
constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOthersAny = S_IRWXG | S_IRWXO;
// A journal holds the path, the replaced text (a settings file that was read, so at most
// the largest one read) and the new text (that content written out: CR LF line ends and the
// program's own keys may make it longer, never twice as long as this allows).
constexpr qint64 kMaxJournalBytes = 3 * filerewrite::kMaxFileBytes + 64 * 1024;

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

// An existing folder (through links) that belongs to the running user.
bool isOwnFolder(const QByteArray& folder) {
    struct stat st {};
    return !folder.isEmpty() && ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// A folder of this user's that no one else may write (links not followed).
bool isPrivateFolder(const QByteArray& folder) {
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & kOthersWrite) == 0;
}

// The system's temporary folder: $TMPDIR where it is this user's own folder or a sticky
// folder of root's (as /tmp is), else /tmp.
QByteArray tempFolder() {
    const QByteArray tmp = qgetenv("TMPDIR");
    struct stat st {};
    if (tmp.startsWith('/') && ::stat(tmp.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_uid == ::geteuid() || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0))) {
        return tmp;
    }
    return kDefaultTemp;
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

// Writes the bytes to the file name through a new file beside it, flushed and renamed over
// it. Whatever stands at the new file's name (a FIFO, a link, a half-written journal) is
// removed first: the folder is the user's own, and nothing there is opened but a new file.
bool writeDurably(const QByteArray& folder, const QByteArray& name, const QByteArray& bytes) {
    const QByteArray fresh = name + kNewSuffix;
    (void)::unlink(fresh.constData());
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          kPrivateFile);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(fresh.constData(), name.constData()) == 0;
    if (!ok) {
        ::unlink(fresh.constData());
        return false;
    }
    filerewrite::syncFolder(folder);
    return true;
}

}  // namespace

RewriteJournal::RewriteJournal(const QByteArray& target) : target_(target) {
    const QByteArray hash =
        QCryptographicHash::hash(target, QCryptographicHash::Sha256).left(kNameHashBytes).toHex();
    name_ = filerewrite::baseNameOf(target) + '-' + hash + kSuffix;

    // The state folder: made only inside a home (or a state home) that exists and is ours.
    const QByteArray xdg = qgetenv("XDG_STATE_HOME");
    const QByteArray home = homeFolder();
    const bool ownHome = isOwnFolder(home);
    if (xdg.startsWith('/')) {
        QByteArray makeFrom;
        if (isOwnFolder(xdg)) {
            makeFrom = xdg;
        } else if (ownHome && xdg.startsWith(home + '/')) {
            makeFrom = home;
        }
        places_.push_back({xdg + '/' + kFolderName, makeFrom});
    } else if (!home.isEmpty()) {
        places_.push_back({home + kStateBelowHome + '/' + kFolderName, ownHome ? home : QByteArray()});
    }
    if (!places_.empty()) path_ = nameIn(places_.front().folder);

    // The runtime folder, only when it is the owner-only folder of ours that it should be.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & kOthersAny) == 0) {
        places_.push_back({runtime + '/' + kFolderName, runtime});
    }

    const QByteArray temp = tempFolder();
    places_.push_back({temp + kTempFolderPrefix + QByteArray::number(::geteuid()), temp});
}

QByteArray RewriteJournal::nameIn(const QByteArray& folder) const { return folder + '/' + name_; }

bool RewriteJournal::ready(const Place& place, bool create) {
    if (create && !place.makeFrom.isEmpty() && place.folder.startsWith(place.makeFrom + '/')) {
        // Each missing folder below the one that is ours is made owner-only.
        for (qsizetype slash = place.folder.indexOf('/', place.makeFrom.size() + 1); slash != -1;
             slash = place.folder.indexOf('/', slash + 1)) {
            (void)::mkdir(place.folder.left(slash).constData(), kPrivateFolder);
        }
        (void)::mkdir(place.folder.constData(), kPrivateFolder);
    }
    return isPrivateFolder(place.folder);
}

bool RewriteJournal::write(const Record& record, bool* noPlace, int* err) const {
    if (noPlace) *noPlace = false;
    const QByteArray bytes = encode(record);
    if (bytes.size() > kMaxJournalBytes) {
        if (err) *err = EFBIG;
        return false;
    }
    bool anyPlace = false;
    for (std::size_t i = 0; i < places_.size(); ++i) {
        if (!ready(places_[i], true)) continue;
        if (!writeDurably(places_[i].folder, nameIn(places_[i].folder), bytes)) {
            if (err && !anyPlace) *err = errno != 0 ? errno : EIO;
            anyPlace = true;
            continue;
        }
        // An older journal of this file elsewhere would be found first at the next start.
        for (std::size_t j = 0; j < places_.size(); ++j) {
            if (j == i || places_[j].folder == places_[i].folder || !ready(places_[j], false)) continue;
            const QByteArray stale = nameIn(places_[j].folder);
            if (::unlink(stale.constData()) == 0) filerewrite::syncFolder(places_[j].folder);
        }
        return true;
    }
    if (noPlace) *noPlace = !anyPlace;
    return false;
}

std::optional<RewriteJournal::Record> RewriteJournal::read() const {
    for (const Place& place : places_) {
        if (!ready(place, false)) continue;
        int err = 0;
        struct stat st {};
        const int fd = filerewrite::openRegular(nameIn(place.folder), O_RDONLY | O_NOFOLLOW, &st, &err);
        if (fd < 0) continue;
        QByteArray bytes;
        // One larger than any journal we write is not read at all.
        const bool ok = st.st_uid == ::geteuid() && filerewrite::readAll(fd, &bytes, &err, kMaxJournalBytes);
        ::close(fd);
        if (!ok) continue;
        std::optional<Record> record = decode(bytes);
        if (record && record->target == target_) return record;
    }
    return std::nullopt;
}

void RewriteJournal::remove() const {
    for (const Place& place : places_) {
        if (!ready(place, false)) continue;
        const QByteArray name = nameIn(place.folder);
        const bool removed = ::unlink(name.constData()) == 0;
        const bool removedNew = ::unlink((name + kNewSuffix).constData()) == 0;
        if (removed || removedNew) filerewrite::syncFolder(place.folder);
    }
}

bool RewriteJournal::isBetween(const QByteArray& file, const Record& record) {
    const QByteArray& from = record.oldBytes;
    const QByteArray& to = record.bytes;
    if (file == from || file == to) return true;
    if (file.size() < std::min(from.size(), to.size()) || file.size() > std::max(from.size(), to.size())) {
        return false;
    }
    for (qsizetype i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (!((i < from.size() && from[i] == c) || (i < to.size() && to[i] == c))) return false;
    }
    return true;
}

QByteArray RewriteJournal::encode(const Record& record) {
    QByteArray out = kMagic;
    appendNumber(&out, record.device);
    appendNumber(&out, record.inode);
    appendNumber(&out, static_cast<std::uint64_t>(record.target.size()));
    out += record.target;
    appendNumber(&out, static_cast<std::uint64_t>(record.bytes.size()));
    out += record.bytes;
    appendNumber(&out, static_cast<std::uint64_t>(record.oldBytes.size()));
    out += record.oldBytes;
    out += QCryptographicHash::hash(out, QCryptographicHash::Sha256);
    return out;
}

std::optional<RewriteJournal::Record> RewriteJournal::decode(const QByteArray& bytes) {
    const bool withOldText = bytes.startsWith(kMagic);
    const QByteArray& magic = withOldText ? kMagic : kMagicWithoutOldText;
    if (bytes.size() < magic.size() + kSumBytes || !bytes.startsWith(magic)) return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - kSumBytes);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.right(kSumBytes)) return std::nullopt;
    Record record;
    qsizetype at = magic.size();
    if (!takeNumber(body, &at, &record.device) || !takeNumber(body, &at, &record.inode) ||
        !takeBytes(body, &at, &record.target) || !takeBytes(body, &at, &record.bytes) ||
        (withOldText && !takeBytes(body, &at, &record.oldBytes)) || at != body.size()) {
        return std::nullopt;
    }
    // A journal left by an earlier version (a run killed before an update) does not say what
    // it replaced, so a torn file cannot be told from one changed since: only a file that
    // already holds its new text counts as its own, and any other is kept as it is.
    if (!withOldText) record.oldBytes = record.bytes;
    return record;
}

}  // namespace atalaya
