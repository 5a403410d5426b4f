#include "platform/settings/IniFileStorage.h"

#include "platform/settings/FileRewrite.h"
#include "platform/settings/RewriteJournal.h"
#include "platform/settings/Windows1252.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int kMaxLinkDepth = 40;

const QByteArray kMarkUtf8("\xEF\xBB\xBF", 3);
const QByteArray kMarkUtf16LE("\xFF\xFE", 2);
const QByteArray kMarkUtf16BE("\xFE\xFF", 2);

QString cannotOpenText(const QString& fileName, int err) {
    return QStringLiteral("Cannot open file \"%1\". %2")
        .arg(QDir::toNativeSeparators(fileName), filerewrite::reasonText(err));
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
QByteArray targetOf(const QByteArray& path) {
    if (path.startsWith('/')) return resolveLinks(path);
    QByteArray cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return resolveLinks(path);
    cwd.truncate(static_cast<qsizetype>(std::strlen(cwd.constData())));
    return resolveLinks(cwd + '/' + path);
}

QByteArray failureLine(const QByteArray& path, int err) {
    return '"' + path + "\": " + filerewrite::reasonText(err).toLocal8Bit();
}

// Read-only for us: no write bit at all (which holds even for root), or this user may not
// write it by its mode, owner and groups.
bool mayNotWrite(const QByteArray& path, const struct stat& st) {
    return (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

IniFileStorage::IniFileStorage(const QString& fileName) : IniFileStorage(NativeName{QFile::encodeName(fileName)}) {}

IniFileStorage::IniFileStorage(NativeName name) : path_(std::move(name.path)), fileName_(QFile::decodeName(path_)) {
    load();
}

IniFileStorage::~IniFileStorage() {
    if (!finished_) flush();
}

void IniFileStorage::finalRewrite() noexcept {
    if (finished_) return;
    flush();
    finished_ = true;
}

void IniFileStorage::load() {
    const QByteArray& path = path_;
    const QByteArray target = targetOf(path_);
    filerewrite::removeLeftovers(target);
    const std::optional<QByteArray> journalled = completeInterruptedRewrite(target);

    // Only a regular file is opened, and without blocking: a name that leads to a device,
    // a FIFO or a socket is reported as unreadable and never written.
    struct stat st {};
    int err = 0;
    const int fd = filerewrite::openRegular(path, O_RDONLY, &st, &err);
    if (fd < 0 && (err == ENOENT || err == ENOTDIR)) return;  // no file: an empty content
    if (fd < 0) {
        loadError_ = cannotOpenText(fileName_, err);
        writeBlocked_ = true;
        return;
    }
    readOnly_ = mayNotWrite(path, st);
    writeBlocked_ = readOnly_;
    // No other program may write to the file while we read it: a writer holding it
    // locked makes it unreadable for this run.
    QByteArray bytes;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) err = errno;
    if (err != 0 || !filerewrite::readAll(fd, &bytes, &err)) {
        loadError_ = cannotOpenText(fileName_, err);
        writeBlocked_ = true;
        ::close(fd);
        return;
    }
    ::close(fd);
    // A rewrite in place that could not be completed: the file may be torn, its journal is whole.
    if (journalled) bytes = *journalled;
    content_ = IniContent::parse(decode(bytes, &encoding_));
}

// A rewrite in place that a killed run or a power cut left unfinished is completed from its
// journal before the file is read, while the file still holds what that rewrite left: the
// text it replaced, its new text, or the one part-way written over the other. Returns the
// journal's text where the file could not be completed (it is then kept for the next
// attempt). A journal of another file or a torn one (the file was not touched yet) is
// removed; so is one whose file was changed since (edited, replaced, saved by another run),
// which stays as it is, and the notice says so.
std::optional<QByteArray> IniFileStorage::completeInterruptedRewrite(const QByteArray& target) {
    const RewriteJournal journal(target);
    const std::optional<RewriteJournal::Record> record = journal.read();
    if (!record) {
        journal.remove();
        return std::nullopt;
    }
    struct stat st {};
    int err = 0;
    QByteArray now;
    bool readable = false;
    if (const int fd = filerewrite::openRegular(target, O_RDONLY | O_NOFOLLOW, &st, &err); fd >= 0) {
        readable = filerewrite::readAll(fd, &now, &err);
        ::close(fd);
    }
    if (readable && now == record->bytes) {  // the rewrite got through
        journal.remove();
        return std::nullopt;
    }
    if (!readable || st.st_dev != record->device || st.st_ino != record->inode ||
        !RewriteJournal::isBetween(now, *record)) {
        journal.remove();
        if (readable || err == ENOENT) {
            loadNotice_ = QStringLiteral(" Interrupted save dropped: \"%1\" was changed since").arg(fileName_);
        }
        return std::nullopt;
    }
    const int fd = mayNotWrite(target, st) ? -1 : filerewrite::openRegular(target, O_WRONLY | O_NOFOLLOW, &st, &err);
    const bool done = fd >= 0 && st.st_dev == record->device && st.st_ino == record->inode &&
                      filerewrite::overwrite(fd, record->bytes, st.st_size) == filerewrite::Outcome::Done;
    if (fd >= 0) ::close(fd);
    if (done) {
        journal.remove();
        return std::nullopt;
    }
    journalPending_ = true;
    return record->bytes;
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
        const int err = writeFile(text.isEmpty() ? QByteArray() : encode(text, encoding_));
        rewriteFailure_ = err == 0 ? QByteArray() : failureLine(path_, err);
    } catch (...) {
        // A failed rewrite is silent; the next one tries again.
        rewriteFailure_ = failureLine(path_, ENOMEM);
    }
}

// Returns 0 when the file holds the bytes, else the reason (an errno, or kNotRegular).
int IniFileStorage::writeFile(const QByteArray& bytes) {
    const QByteArray target = targetOf(path_);
    int err = 0;
    if (!filerewrite::makeFolders(filerewrite::folderOf(target), 0777, &err)) return err;

    struct stat st {};
    if (::lstat(target.constData(), &st) != 0) {
        if (errno != ENOENT) return errno;
        return filerewrite::replaceByRename(target, bytes, nullptr, &err) == filerewrite::Replace::Done ? 0 : err;
    }
    // Never written through to a device, a FIFO, a socket or a folder.
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : filerewrite::kNotRegular;

    std::optional<QByteArray> present;
    struct stat readSt {};
    if (const int fd = filerewrite::openRegular(target, O_RDONLY | O_NOFOLLOW, &readSt, &err); fd >= 0) {
        QByteArray now;
        if (filerewrite::readAll(fd, &now, &err) && readSt.st_ino == st.st_ino) present = now;
        ::close(fd);
    }
    const RewriteJournal journal(target);
    if (present == bytes) {  // the same text: nothing to write
        if (journalPending_) journal.remove();
        journalPending_ = false;
        return 0;
    }
    // A file we may not write (made so since the load) is left alone, as its owner asked.
    if (mayNotWrite(target, st)) return EACCES;
    switch (filerewrite::replaceByRename(target, bytes, &st, &err)) {
    case filerewrite::Replace::Done:
        if (journalPending_) journal.remove();  // the old file, and its journal, are gone
        journalPending_ = false;
        return 0;
    case filerewrite::Replace::Failed: return err != 0 ? err : EIO;
    case filerewrite::Replace::NotKept: break;
    }
    return rewriteInPlace(target, st, bytes, present);
}

// Writes the file over in place, after the new text (and the text it replaces) is flushed to
// the journal: a rewrite stopped at any moment is completed from it at the next start. Where
// no private folder for a journal can be had at all, the file is written over without one.
int IniFileStorage::rewriteInPlace(const QByteArray& target, const struct stat& st, const QByteArray& bytes,
                                   const std::optional<QByteArray>& present) {
    const RewriteJournal journal(target);
    // Without the present text (a file we may write but not read) a torn file could not be
    // told from an edited one: it is written over as where no journal can be kept.
    bool noPlace = !present;
    int err = 0;
    const bool journalled = present && journal.write({target, st.st_dev, st.st_ino, bytes, *present}, &noPlace, &err);
    if (!journalled && !noPlace) return err != 0 ? err : EIO;
    journalPending_ = journalPending_ || journalled;
    struct stat now {};
    const int fd = filerewrite::openRegular(target, O_WRONLY | O_NOFOLLOW, &now, &err);
    if (fd < 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        if (fd >= 0) ::close(fd);
        if (journalled) {
            journal.remove();  // the file was not touched
            journalPending_ = false;
        }
        return fd < 0 ? err : ESTALE;
    }
    filerewrite::Outcome outcome = filerewrite::overwrite(fd, bytes, now.st_size, &err);
    const bool written = outcome == filerewrite::Outcome::Done;
    if (outcome == filerewrite::Outcome::Torn && present) {
        // Part of the new text went in (a full disk): put the old text back whole, if it goes.
        if (filerewrite::overwrite(fd, *present, 0) == filerewrite::Outcome::Done) {
            outcome = filerewrite::Outcome::Untouched;
        }
    }
    ::close(fd);
    if (outcome != filerewrite::Outcome::Torn && journalled) {
        journal.remove();
        journalPending_ = false;
    }
    return written ? 0 : (err != 0 ? err : EIO);
}

}  // namespace atalaya
