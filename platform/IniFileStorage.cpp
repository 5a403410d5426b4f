/*
 * Keeps an INI file's content in memory and writes it back whole after each change. The
 * constructor reads the file once, detects its encoding from a byte order mark (Windows-1252 when
 * there is none) and parses it into IniContent, which answers every read. Each write or delete
 * rewrites the file at once unless it falls inside a beginUpdate/endUpdate pair, where only the
 * outermost endUpdate rewrites; the destructor rewrites once more. A rewrite goes to a temporary
 * file beside the file the name finally points to through its links, and that file then replaces
 * it by rename.
 */
#include "platform/IniFileStorage.h"

#include "platform/Windows1252.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atalaya {

namespace {

constexpr mode_t kNewFileMode = S_IRUSR | S_IWUSR;  // the file holds the mail password
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kModeBits = 07777;
// Bounds the chain of links that is followed, so a loop of links ends.
constexpr int kMaxLinkDepth = 40;
constexpr std::size_t kReadChunk = 64 * 1024;

const QByteArray kMarkUtf8("\xEF\xBB\xBF", 3);
const QByteArray kMarkUtf16LE("\xFF\xFE", 2);
const QByteArray kMarkUtf16BE("\xFE\xFF", 2);

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString cannotOpenText(const QString& fileName, int err) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), errnoText(err));
}

// Pairs bytes into code units and drops a trailing odd byte; little-endian "41 00" gives 'A'.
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
        // A relative target is joined to the link's folder: a link "/etc/a.ini" pointing to
        // "b.ini" gives "/etc/b.ini".
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target = (slash >= 0 ? path.left(slash + 1) : QByteArray()) + target;
        }
        path = target;
    }
    return path;
}

// Loops over partial writes and retries an interrupted one; a failure or a zero-byte write gives
// false.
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

// The file is read once here; the destructor rewrites it from the content held in memory.
IniFileStorage::IniFileStorage(QString fileName) : fileName_(std::move(fileName)) { load(); }

IniFileStorage::~IniFileStorage() { flush(); }

void IniFileStorage::load() {
    const QByteArray path = QFile::encodeName(fileName_);
    struct stat st {};
    // With no file the content stays empty; a later rewrite creates the file, its folder included.
    if (::stat(path.constData(), &st) != 0) return;  // no file: an empty content

    readOnly_ = (st.st_mode & kAnyWriteBit) == 0;
    // Any load failure below also blocks writing, so a file that could not be read is never
    // replaced by the partial content held.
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
    // The encoding found is kept so that each rewrite uses the same one.
    content_ = IniContent::parse(decode(bytes, &encoding_));
}

// The UTF-8 mark is checked first; the mark is stripped from the text, and bytes with no known
// mark are read as Windows-1252.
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

// Puts back the mark that decode stripped; Ansi text gets none.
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
    // A file found read-only at load ignores changes even in memory; a file blocked by a load
    // error still changes in memory but is never written.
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

// Only the outermost endUpdate rewrites the file; an unmatched call at depth zero is ignored.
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
        // Empty content is written as a zero-byte file, without a mark.
        writeFile(text.isEmpty() ? QByteArray() : encode(text, encoding_));
    } catch (...) {
        // A failed rewrite is silent; the next one tries again.
    }
}

bool IniFileStorage::writeFile(const QByteArray& bytes) const {
    // Resolving links first makes the rename replace the file a link points to rather than the
    // link itself.
    const QByteArray target = resolveLinks(QFile::encodeName(QFileInfo(fileName_).absoluteFilePath()));
    const QString folder = QFileInfo(QFile::decodeName(target)).absolutePath();
    if (!QDir().mkpath(folder)) return false;

    mode_t mode = kNewFileMode;
    struct stat st {};
    const bool existed = ::stat(target.constData(), &st) == 0;
    if (existed) {
        // A file made read-only since the load is left alone, as the user asked.
        if ((st.st_mode & kAnyWriteBit) == 0) return false;
        // An existing file keeps its permission bits; a new one gets owner-only read and write.
        mode = st.st_mode & kModeBits;
    }

    // The temporary file sits in the target's folder, so the rename replaces the target in one
    // step and readers see either the old or the new content.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok && existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        (void)!::fchown(fd, st.st_uid, st.st_gid);  // keep the owner where we may
    }
    // Syncing before the rename puts the content on disk before the name moves to it.
    ok = ok && ::fsync(fd) == 0;
    // The close runs even after a failure, so the descriptor is always released.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    // A failed rewrite leaves the target untouched and removes the temporary file.
    if (!ok) ::unlink(temp.constData());
    return ok;
}

}  // namespace atalaya
