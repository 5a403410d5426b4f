#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace atalaya {

// The journal of a settings file that is written over in place (where it cannot be
// replaced by a new file): the new text, written and flushed to a folder of the running
// user's before the file is touched, and removed once the file is flushed. A start that
// finds it completes the rewrite from it before the file is read, so that a rewrite
// stopped at any moment leaves the old text or the new text whole.
//
// The folder is the user's state folder: $XDG_STATE_HOME/AtalayaTCP when that is an
// absolute path, else ~/.local/state/AtalayaTCP (the home folder from $HOME, else from the
// user database). It is made owner-only and used only when it is a folder of this user's
// that no one else may write. One journal per settings file, named after the file and a
// hash of its full path; a journal is complete only when its check sum holds.
class RewriteJournal {
public:
    struct Record {
        QByteArray target;  // the settings file's full path, links resolved
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        QByteArray bytes;  // the file's new content
    };

    explicit RewriteJournal(const QByteArray& target);

    // The state folder, or empty when the user has none.
    static QByteArray stateFolder();

    // Where the journal of this file lives (empty when there is no state folder).
    const QByteArray& path() const { return path_; }

    // Writes and flushes the record under the journal's name; false when it could not be
    // made durable (then no journal of it is left).
    bool write(const Record& record) const;
    // The complete journal of this file, or nothing (none, torn, or not this file's).
    std::optional<Record> read() const;
    // Removes the journal and any half-written one, and flushes the folder.
    void remove() const;

    static QByteArray encode(const Record& record);
    static std::optional<Record> decode(const QByteArray& bytes);

private:
    bool folderReady(bool create) const;

    QByteArray target_;
    QByteArray folder_;
    QByteArray path_;
};

}  // namespace atalaya
