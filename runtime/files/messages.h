#pragma once

// Everything the runtime tells the user when a file, a folder or a drive fails: one classifier
// of the system's error numbers and every sentence built from it. "What does the user see
// when X fails" is answered here.

#include "error.h"

#include <QString>

namespace runtime {

// What the user was doing when it failed.
enum class Failed {
    Reading, // opening a file to read it, or reading it
    Writing, // creating or replacing a file, or writing it
    Listing, // opening or listing a folder
    Drive,   // choosing a drive
};

// Why it failed, each with a sentence of its own.
enum class Cause {
    Missing,         // the file or folder does not exist
    MissingFolder,   // the folder a file is to be in does not exist
    NotAFolder,      // something that is not a folder stands on the way
    IsFolder,        // the name is a folder's (or empty after a folder)
    NotRegular,      // a device, a FIFO, a socket
    NoPermission,    // EACCES, EPERM
    ReadOnlyDisk,    // EROFS
    Busy,            // a program that is running
    DiskFull,        // no space left, or over the quota
    FileTooBig,      // the system's file size limit
    TooLarge,        // beyond what the program holds in memory
    TooLittleMemory, // more than the memory the process has left
    NameTooLong,     // a name or a path too long
    LinkLoop,        // too many symbolic links, or a loop of them
    BadName,         // refused by the system as a name
    NameNotOnDrive,  // a name the drive's file system cannot store
    EmptyName,       // nothing typed
    NulInName,       // a NUL character, which would cut the name short
    Unspellable,     // a name listed with "\uFFFD" for bytes that are not UTF-8
    NotReady,        // the volume cannot be read or reached
    Gone,            // the drive is no longer mounted, or no longer where it was chosen
    Other,           // any other failure of the system
};

// The one classifier of the system's error numbers. `transfer` is for read() and write() on a
// file already open, where no number speaks of the name any more.
Cause causeOf(int number, bool transfer = false);

// What a failure adds to its sentence.
struct Details
{
    int number = 0;                // the system's error number, for Cause::Other
    QString systemText {};         // Qt's words, for Cause::Other without a number
    qint64 size = 0;               // for Cause::TooLarge
    qint64 need = 0;               // for Cause::TooLittleMemory: the memory it takes, in bytes
    qint64 available = 0;          // and the memory there is
    bool oldFileKept = false;      // Writing: the file that was there stays as it was
    bool noCopyForInPlace = false; // Writing: only a write in place would keep the file, and
                                   // no copy of it could be made first
    QString copyKept {};           // Writing: the hidden copy that holds the old content whole
};

// The error the user is told of. `path` is the native path of the file, the folder or the
// drive's mount point.
Error failure(Failed what, const QString &path, Cause cause, const Details &details = {});

// The error for a system error number on a path. A missing file, folder or name is told apart
// by looking at the disk: a name with "\uFFFD" in it, a folder that is not there, a name the
// drive refused although its folder is there.
Error systemFailure(Failed what, const QString &path, int number, const Details &details = {});

// The error for read() or write() failing on a file already open.
Error transferFailure(Failed what, const QString &path, int number, const Details &details = {});

struct ReplaceFailure;

// The error for a save that could not replace the file (replace_file.h), with what is left.
Error saveFailure(const QString &path, const ReplaceFailure &failed, bool oldFileExisted);

// What Open tells once the text is shown, when `count` bytes of the file were not code page 932:
// they show as marks with their values ("x80") and are written back unchanged on save.
QString keptBytesNotice(const QString &path, qsizetype count);

// An edit of the text area through the clipboard.
enum class ClipboardEdit { Copy, Cut, Paste };

// What the text area tells when it refuses a copy, a cut or a paste because the text would not
// fit in the memory left: `need` bytes against `available`. The text and the clipboard stay as
// they were.
QString clipboardMemoryNotice(ClipboardEdit edit, qint64 need, qint64 available);

// A path as a message shows it: whole when short, else its start and its last part with the
// middle left out, so that a message box with it fits on the screen.
QString shownPath(const QString &path);

} // namespace runtime
