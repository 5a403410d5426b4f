#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace atalaya {

// The journal of a settings file that is written over in place (where it cannot be
// replaced by a new file): the new text and the text it replaces, written and flushed to a
// private folder of the running user's before the file is touched, and removed once the
// file is flushed. A start that finds it completes the rewrite from it before the file is
// read, but only while the file still holds the replaced text, the new one, or the one
// part-way written over the other; a file that holds anything else was changed since (by
// hand, by another program, by another user's run) and is kept as it is.
//
// The folder is the first private place that can be had, in this order:
// - the user's state folder: $XDG_STATE_HOME/AtalayaTCP when that is an absolute path, else
//   ~/.local/state/AtalayaTCP (the home folder from $HOME, else from the user database);
// - the user's runtime folder: $XDG_RUNTIME_DIR/AtalayaTCP, when $XDG_RUNTIME_DIR is an
//   absolute path to an owner-only folder of this user's;
// - AtalayaTCP-<uid> in the system's temporary folder ($TMPDIR when it is this user's folder
//   or a sticky one of root's, else /tmp).
// Folders are made owner-only, and never outside what belongs to this user: the state folder's
// chain is made only inside a home (or an $XDG_STATE_HOME) that exists and is this user's, so
// root running with another user's HOME, or a HOME that does not exist, makes nothing there.
// A place is used only when it is a folder of this user's (links not followed) that no one
// else may write. One journal per settings file, named after the file and a hash of its full
// path; a journal is complete only when its check sum holds, and one larger than any
// settings file may make it is dropped unread.
class RewriteJournal {
public:
    struct Record {
        QByteArray target;  // the settings file's full path, links resolved
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        QByteArray bytes;     // the file's new content
        QByteArray oldBytes;  // the content it replaces
    };

    explicit RewriteJournal(const QByteArray& target);

    // Where the journal of this file lives in the state folder (empty when there is none).
    const QByteArray& path() const { return path_; }

    // Writes and flushes the record in the first place that takes it (and removes this file's
    // journal from the others); false when no place could make it durable (then no journal of
    // it is left). *noPlace tells whether no place could be had at all; *err holds the
    // system's reason of the first place that failed.
    bool write(const Record& record, bool* noPlace = nullptr, int* err = nullptr) const;
    // The complete journal of this file, or nothing (none, torn, too large, not this file's).
    std::optional<Record> read() const;
    // Removes the journal and any half-written one from every place, and flushes the folder.
    void remove() const;

    // Whether the file's bytes are the old text, the new one, or a rewrite of the one into the
    // other stopped part-way (each byte of the one or the other, a length between theirs).
    static bool isBetween(const QByteArray& file, const Record& record);

    static QByteArray encode(const Record& record);
    static std::optional<Record> decode(const QByteArray& bytes);

private:
    struct Place {
        QByteArray folder;
        QByteArray makeFrom;  // the folder may be made below this one; empty: never made
    };
    static bool ready(const Place& place, bool create);
    QByteArray nameIn(const QByteArray& folder) const;

    QByteArray target_;
    QByteArray name_;
    std::vector<Place> places_;
    QByteArray path_;
};

}  // namespace atalaya
