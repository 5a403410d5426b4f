#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace atalaya::filerewrite {

// The operating system's side of rewriting the settings file: opening only regular files,
// writing a file over in place, replacing it by rename where it keeps all it has, and the
// names of the new files that a rewrite makes beside it.

// errno-like code of a name that leads to a device, a FIFO or a socket.
constexpr int kNotRegular = -1;

// The largest settings file that is read; a larger one is refused as too large (EFBIG).
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// The reason for a failed open, as a text: the system's for an errno, ours for kNotRegular.
QString reasonText(int err);

// Opens a regular file without ever opening anything else: the name is looked at first
// (links followed, unless flags hold O_NOFOLLOW), a device, FIFO, socket or folder is
// refused unopened, and the open itself never blocks and is checked again with fstat.
// Returns the descriptor, or -1 with the reason in *err (an errno, or kNotRegular).
int openRegular(const QByteArray& path, int flags, struct stat* st, int* err);

// The whole content of an open file; a file of more than maxBytes is refused unread
// (EFBIG).
bool readAll(int fd, QByteArray* bytes, int* err, qint64 maxBytes = kMaxFileBytes);

enum class Outcome {
    Done,       // the new text is in the file and flushed
    Untouched,  // nothing of the file changed
    Torn,       // the file may hold part of the new text
};

// Writes the bytes over an open regular file of oldSize bytes, cuts it to their length
// and flushes it. Room for a longer text is reserved first, without changing the file's
// length, so that a full disk leaves the file as it was and adds no bytes. Where it is not
// Done, *err (when given) holds the system's reason.
Outcome overwrite(int fd, const QByteArray& bytes, off_t oldSize, int* err = nullptr);

// Replaces the file at target (a regular file's own name, no link) by a new file of these
// bytes made beside it, flushed and renamed over it. With old, the file there now:
// the new file must get its owner, group, mode and every extended attribute (access
// control lists among them), and the old one must have no other link; otherwise, or where
// the folder lets no new file be made or renamed, the answer is NotKept and nothing
// changed. Without old, a new owner-only file is made. Where it Failed, *err (when given)
// holds the system's reason.
enum class Replace { Done, Failed, NotKept };
Replace replaceByRename(const QByteArray& target, const QByteArray& bytes, const struct stat* old,
                        int* err = nullptr);

// The name of a rewrite's new file: the settings file's name, ".rewrite-", 16 random hex
// digits, "-" and 16 hex digits that check the others, so that no name a person gives
// a file is taken for one of ours.
QByteArray tempName(const QByteArray& baseName, const QByteArray& randomHex);
bool isTempName(const QByteArray& baseName, const QByteArray& name);

// Removes the new files of rewrites that a killed run left beside the file: regular
// files with a single link whose names check as ours, whoever owns them (a killed run of
// root's leaves root's); links not followed.
void removeLeftovers(const QByteArray& target);

// Makes a folder and every missing folder above it (as mkdir -p); true when it is there.
// *err (when given) holds the reason when not.
bool makeFolders(const QByteArray& folder, mode_t mode, int* err = nullptr);

// Flushes a folder's entries to disk, so that a rename or removal in it survives a power cut.
void syncFolder(const QByteArray& folder);

QByteArray folderOf(const QByteArray& path);
QByteArray baseNameOf(const QByteArray& path);

}  // namespace atalaya::filerewrite
