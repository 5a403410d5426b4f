#pragma once

#include "platform/settings/IniContent.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

namespace atalaya {

// The settings file: an INI text read once at construction into an ordered in-memory
// content, changed in memory by the form storage and written back whole.
//
// - Encoding by mark: EF BB BF is UTF-8, FF FE UTF-16 LE, FE FF UTF-16 BE; a file
//   without a mark (or a new one) is Windows-1252. The file is written back in the
//   encoding it was read in, with its mark.
// - A file that the running user may not write (no write bit at all, or none that its
//   mode, owner and groups grant this user) is read-only for the whole run: nothing is
//   written, not even into the content in memory, and the file keeps owner, group and mode.
// - A file that exists but cannot be read starts the run with an empty content, keeps
//   the reason in loadError(), and is never written during the run. So does a name that
//   leads to anything but a regular file (a device, a FIFO, a socket, a folder), through
//   links too: it is never opened for reading or writing, and a rewrite never writes
//   through a name that has come to lead to one since.
// - Writes are grouped: beginUpdate()/endUpdate() nest, and the file is rewritten once
//   when the outermost group closes. Outside any group each write rewrites at once.
// - A rewrite whose bytes equal the file's leaves the file untouched. Otherwise it writes
//   a new file beside the old one, flushes it, renames it over the old one and flushes the
//   folder (through a symbolic link, the file it points to is replaced and the link kept),
//   but only where the new file keeps all the old one had: owner, group, mode, extended
//   attributes and access control lists, and no other link to the old one. A new file gets
//   owner-only permissions. Otherwise (or where the folder lets no new file be made or put
//   in place) the file is written over in place, crash-safe through a journal in a private
//   folder of the user's (RewriteJournal); only where no such folder can be had at all is
//   it written over without one. A failed rewrite is silent and leaves the content in
//   memory as it is; the next rewrite tries again; rewriteFailure() tells why the last one
//   failed.
// - The load first completes a rewrite in place that a killed run (or a power cut) left
//   unfinished, from its journal, while the file holds the text that rewrite replaced, its
//   new text, or a mixture of the two; where it cannot, the content is the journal's text.
//   A file that holds anything else was changed since: it is kept as it is, the journal is
//   dropped, and loadNotice() says so. The load also removes the new files of rewrites that
//   a killed run left beside the file: regular files whose names check as ours (FileRewrite).
// - A file larger than filerewrite::kMaxFileBytes is refused at the load as unreadable.
// - The file's name is taken as bytes, as the system gives them: a folder whose name is
//   not valid in any text encoding is found all the same.
// - The destructor rewrites the file once more (unless finalRewrite() did) and never throws.
class IniFileStorage {
public:
    enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

    explicit IniFileStorage(const QString& fileName);
    // The file's name as the system's bytes.
    struct NativeName {
        QByteArray path;
    };
    explicit IniFileStorage(NativeName name);
    ~IniFileStorage();

    IniFileStorage(const IniFileStorage&) = delete;
    IniFileStorage& operator=(const IniFileStorage&) = delete;

    const QString& fileName() const { return fileName_; }
    Encoding encoding() const { return encoding_; }
    bool readOnly() const { return readOnly_; }
    // Non-empty when the file existed but could not be read at the load.
    const QString& loadError() const { return loadError_; }
    // Non-empty when the load dropped the journal of an interrupted rewrite, because the
    // file had been changed since: the event text of a log line that says so.
    const QString& loadNotice() const { return loadNotice_; }

    const IniContent& content() const { return content_; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& fallback = {}) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void deleteValue(const QString& section, const QString& key);

    void beginUpdate();
    void endUpdate() noexcept;
    bool updating() const { return updateDepth_ > 0; }

    // Replaces the file with the content now; silent on failure.
    void flush() noexcept;
    // Number of rewrites attempted so far (one per closed group or lone write).
    int rewriteCount() const { return rewriteCount_; }
    // Why the last rewrite did not reach the file: the file's name in quotes (its bytes as
    // the system gives them), ": " and the system's reason; empty when it wrote the file, or
    // had nothing to write.
    const QByteArray& rewriteFailure() const { return rewriteFailure_; }
    // The storage's last rewrite, done now rather than by the destructor; its
    // rewriteFailure() is the run's last word on the file.
    void finalRewrite() noexcept;

    // Codec of the file's bytes, with no file involved.
    static QString decode(const QByteArray& bytes, Encoding* found);
    static QByteArray encode(const QString& text, Encoding encoding);

    // Closes a group of writes when it leaves scope, also when a step failed.
    class UpdateGroup {
    public:
        explicit UpdateGroup(IniFileStorage& storage) : storage_(storage) { storage_.beginUpdate(); }
        ~UpdateGroup() { storage_.endUpdate(); }
        UpdateGroup(const UpdateGroup&) = delete;
        UpdateGroup& operator=(const UpdateGroup&) = delete;

    private:
        IniFileStorage& storage_;
    };

private:
    void load();
    void changed();
    int writeFile(const QByteArray& bytes);
    int rewriteInPlace(const QByteArray& target, const struct stat& st, const QByteArray& bytes,
                       const std::optional<QByteArray>& present);
    std::optional<QByteArray> completeInterruptedRewrite(const QByteArray& target);

    QByteArray path_;
    QString fileName_;
    Encoding encoding_ = Encoding::Ansi;
    bool readOnly_ = false;
    bool writeBlocked_ = false;  // read-only, or unreadable at the load
    QString loadError_;
    QString loadNotice_;
    QByteArray rewriteFailure_;
    bool finished_ = false;
    IniContent content_;
    int updateDepth_ = 0;
    int rewriteCount_ = 0;
    bool journalPending_ = false;  // a journal holds text that the file may not hold whole
};

}  // namespace atalaya
