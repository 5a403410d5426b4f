#include "platform/settings/IniFileStorage.h"

#include "platform/settings/FileRewrite.h"
#include "platform/settings/RewriteJournal.h"
#include "platform/settings/Windows1252.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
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
QByteArray targetOf(const QString& fileName) {
    return resolveLinks(QFile::encodeName(QFileInfo(fileName).absoluteFilePath()));
}

// Read-only for us: no write bit at all (which holds even for root), or this user may not
// write it by its mode, owner and groups.
bool mayNotWrite(const QByteArray& path, const struct stat& st) {
    return (st.st_mode & kAnyWriteBit) == 0 || ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0;
}

}  // namespace

IniFileStorage::IniFileStorage(QString fileName) : fileName_(std::move(fileName)) { load(); }

IniFileStorage::~IniFileStorage() { flush(); }

void IniFileStorage::load() {
    const QByteArray path = QFile::encodeName(fileName_);
    const QByteArray target = targetOf(fileName_);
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
// journal before the file is read. Returns the journal's text where the file could not be
// completed (it is then kept for the next attempt); a journal of another file, of a file
// since replaced, or a torn one (the file was not touched yet) is removed.
std::optional<QByteArray> IniFileStorage::completeInterruptedRewrite(const QByteArray& target) {
    const RewriteJournal journal(target);
    const std::optional<RewriteJournal::Record> record = journal.read();
    if (!record) {
        journal.remove();
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != record->device ||
        st.st_ino != record->inode) {
        journal.remove();
        return std::nullopt;
    }
    int err = 0;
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
        writeFile(text.isEmpty() ? QByteArray() : encode(text, encoding_));
    } catch (...) {
        // A failed rewrite is silent; the next one tries again.
    }
}

bool IniFileStorage::writeFile(const QByteArray& bytes) {
    const QByteArray target = targetOf(fileName_);
    if (!QDir().mkpath(QFile::decodeName(filerewrite::folderOf(target)))) return false;

    struct stat st {};
    if (::lstat(target.constData(), &st) != 0) {
        return errno == ENOENT && filerewrite::replaceByRename(target, bytes, nullptr) == filerewrite::Replace::Done;
    }
    // Never written through to a device, a FIFO, a socket or a folder; and a file we may
    // not write (made so since the load) is left alone, as its owner asked.
    if (!S_ISREG(st.st_mode) || mayNotWrite(target, st)) return false;

    std::optional<QByteArray> present;
    int err = 0;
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
        return true;
    }
    switch (filerewrite::replaceByRename(target, bytes, &st)) {
    case filerewrite::Replace::Done:
        if (journalPending_) journal.remove();  // the old file, and its journal, are gone
        journalPending_ = false;
        return true;
    case filerewrite::Replace::Failed: return false;
    case filerewrite::Replace::NotKept: break;
    }
    return rewriteInPlace(target, st, bytes, present);
}

// Writes the file over in place, after the new text is flushed to the journal: a rewrite
// stopped at any moment is completed from it at the next start. With no journal, no write.
bool IniFileStorage::rewriteInPlace(const QByteArray& target, const struct stat& st, const QByteArray& bytes,
                                    const std::optional<QByteArray>& present) {
    const RewriteJournal journal(target);
    if (!journal.write({target, st.st_dev, st.st_ino, bytes})) return false;
    journalPending_ = true;
    struct stat now {};
    int err = 0;
    const int fd = filerewrite::openRegular(target, O_WRONLY | O_NOFOLLOW, &now, &err);
    if (fd < 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        if (fd >= 0) ::close(fd);
        journal.remove();  // the file was not touched
        journalPending_ = false;
        return false;
    }
    filerewrite::Outcome outcome = filerewrite::overwrite(fd, bytes, now.st_size);
    bool written = outcome == filerewrite::Outcome::Done;
    if (outcome == filerewrite::Outcome::Torn && present) {
        // Part of the new text went in (a full disk): put the old text back whole, if it goes.
        if (filerewrite::overwrite(fd, *present, 0) == filerewrite::Outcome::Done) {
            outcome = filerewrite::Outcome::Untouched;
        }
    }
    ::close(fd);
    if (outcome != filerewrite::Outcome::Torn) {
        journal.remove();
        journalPending_ = false;
    }
    return written;
}

}  // namespace atalaya
