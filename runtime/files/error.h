#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace runtime {

// Why something failed, each with a sentence of its own (messages.h): the one classification
// of every failure the runtime raises.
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
    NoNewFiles,      // a folder that takes no new file (/proc, /sys), beside a file that is there
    EmptyName,       // nothing typed
    NulInName,       // a NUL character, which would cut the name short
    Unspellable,     // a name listed with "\uFFFD" for bytes that are not UTF-8
    NotReady,        // the volume cannot be read or reached
    Gone,            // the drive is no longer mounted, or no longer where it was chosen
    Unwritable,      // text that code page 932 cannot hold
    NoConversion,    // the system has no conversion for code page 932
    Other,           // any other failure of the system
};

// What the user was doing when it failed.
enum class Failed {
    Reading, // opening a file to read it, or reading it
    Writing, // creating or replacing a file, or writing it
    Listing, // opening or listing a folder
    Drive,   // choosing a drive
};

// The one classifier of the system's error numbers. `transfer` is for read() and write() on a
// file already open, where no number speaks of the name any more.
Cause causeOf(int number, bool transfer = false);

// The cause of a system error number on a path. A missing file, folder or name is told apart
// by looking at the disk: a name with "\uFFFD" in it, a folder that is not there, a name the
// drive refused although its folder is there.
Cause causeOnDisk(Failed what, const QString &path, int number);

// Whether the cause is that the file or folder, or a folder on the way to it, is not there.
inline bool isMissing(Cause cause)
{
    return cause == Cause::Missing || cause == Cause::MissingFolder || cause == Cause::NotAFolder;
}

// The one error type the runtime raises to its callers (the codec's and the replacement's own
// failures are worded into one by the files that use them). The message is plain Japanese for the
// user and names the place and the cause (messages.h builds every one); path() is the native path
// it concerns, if any.
class Error : public std::exception
{
public:
    Error(Cause cause, QString path, QString message);

    Cause cause() const noexcept { return m_cause; }
    const QString &path() const noexcept { return m_path; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    Cause m_cause;
    QString m_path;
    QString m_message;
    QByteArray m_utf8;
};

} // namespace runtime
