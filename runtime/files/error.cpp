#include "error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace runtime {

namespace {

// A volume that is gone or cannot be read or reached: a floppy without a disk, a card pulled
// out, a network share that went away.
bool isNotReadyError(int number)
{
    switch (number) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case EREMOTEIO:
    case ENOLINK:
        return true;
    default:
        return false;
    }
}

bool isFolder(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isLink(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

Error::Error(Cause cause, QString path, QString message)
    : m_cause(cause),
      m_path(std::move(path)),
      m_message(std::move(message)),
      m_utf8(m_message.toUtf8())
{ }

Cause causeOf(int number, bool transfer)
{
    switch (number) {
    case ENOENT:
        return Cause::Missing;
    case ENOTDIR:
        return Cause::NotAFolder;
    case EISDIR:
        return Cause::IsFolder;
    case EACCES:
    case EPERM:
        return Cause::NoPermission;
    case EROFS:
        return Cause::ReadOnlyDisk;
    case ETXTBSY:
        return Cause::Busy;
    case ENOSPC:
    case EDQUOT:
        return Cause::DiskFull;
    case EFBIG:
        return Cause::FileTooBig;
    case ENAMETOOLONG:
        return Cause::NameTooLong;
    case ELOOP:
        return Cause::LinkLoop;
    case EINVAL:
        // From open() a name the system refuses; from read() or write() a fault of the volume
        // or of its driver, not of the name.
        return transfer ? Cause::Other : Cause::BadName;
    default:
        return isNotReadyError(number) ? Cause::NotReady : Cause::Other;
    }
}

Cause causeOnDisk(Failed what, const QString &path, int number)
{
    Cause cause = causeOf(number);
    if (cause == Cause::Missing) {
        const QString local = QDir::fromNativeSeparators(path);
        if (local.contains(QChar(QChar::ReplacementCharacter)))
            cause = Cause::Unspellable;
        else if (what == Failed::Reading && !isFolder(QFileInfo(local).absolutePath()))
            cause = Cause::MissingFolder;
        else if (what == Failed::Writing)
            // Writing creates a missing file: only its folder can be missing (also the one a
            // link points into), or, with the folder there, the drive refused the name (exFAT
            // says ENOENT for "a:b").
            cause = isFolder(QFileInfo(local).absolutePath()) && !isLink(local)
                    ? Cause::NameNotOnDrive
                    : Cause::MissingFolder;
    }
    return cause;
}

} // namespace runtime
