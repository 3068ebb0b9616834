#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace runtime {

// What went wrong, in terms a handler can act on; the message says it to the user.
enum class ErrorKind {
    NotFound,       // the file does not exist
    PathNotFound,   // a folder on the way does not exist
    IsFolder,       // the name is a folder (also: the name is empty)
    NotRegularFile, // a FIFO, a device, a socket
    PermissionDenied,
    NotReady,       // the volume is gone or cannot be read
    DiskFull,       // no space left, or the file size limit
    NotConvertible, // text that code page 932 cannot hold
    TooLarge,       // beyond what the program can hold in memory
    BadName,        // a name too long or otherwise refused by the system
    BadHandle,      // a handle number not open, already open, or open the other way
    PastEnd,        // a line read after the end of the file
    Io,             // any other failure of the system
};

// The one error type the runtime raises. The message is plain Japanese for the user and
// names the place and the cause (messages.h builds those about files, folders and drives);
// path() is the native path it concerns, if any.
class Error : public std::exception
{
public:
    Error(ErrorKind kind, QString path, QString message);

    ErrorKind kind() const noexcept { return m_kind; }
    const QString &path() const noexcept { return m_path; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    ErrorKind m_kind;
    QString m_path;
    QString m_message;
    QByteArray m_utf8;
};

} // namespace runtime
