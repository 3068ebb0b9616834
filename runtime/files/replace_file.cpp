#include "replace_file.h"

#include <QRandomGenerator>
#include <QStringBuilder>

#include <attr/libattr.h>

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace runtime {
namespace {

using Left = ReplaceFailure::Left;

SaveStepSeam *stepSeam = nullptr;

int before(SaveStep step)
{
    return stepSeam ? stepSeam->before(step) : 0;
}

void after(SaveStep step)
{
    if (stepSeam)
        stepSeam->after(step);
}

[[noreturn]] void fail(int number, Left left = Left::Unchanged, QByteArray copyPath = {})
{
    throw ReplaceFailure {number, left, std::move(copyPath), false};
}

// A write or a flush of a file already open that failed.
[[noreturn]] void failWriting(int number, Left left = Left::Unchanged, QByteArray copyPath = {})
{
    throw ReplaceFailure {number, left, std::move(copyPath), true};
}

// A file system that cannot flush a file at all says so with these; the content is then as
// safe as the system makes it.
int flushed(int fd)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == EOPNOTSUPP)
        return 0;
    return errno;
}

// The file the path names once each symbolic link in its last part is followed; for a link that
// leads nowhere, the file it would create.
QByteArray followLinks(QByteArray path)
{
    for (int links = 0; links <= 40; ++links) {
        char target[PATH_MAX];
        const ssize_t size = ::readlink(path.constData(), target, sizeof target);
        if (size < 0)
            return path; // not a link, or not there: the next step says why, if it matters
        if (size_t(size) == sizeof target)
            fail(ENAMETOOLONG);
        const QByteArray link(target, size);
        const qsizetype slash = path.lastIndexOf('/');
        path = link.startsWith('/') || slash < 0 ? link : QByteArray(path.left(slash + 1) + link);
    }
    fail(ELOOP);
}

// The fixed part of a hidden name: ".~", ".new-" or ".old-", six random characters.
constexpr qsizetype hiddenNameFixedBytes = 13;

// A hidden name for a file beside `name`, as no file list shows it: a dot name, the file's own
// name in it with each "." made "_" (so that it has no ".txt"), cut to `room` bytes at a
// character's start.
QByteArray hiddenName(const QByteArray &name, const char *kind, qsizetype room)
{
    static constexpr char letters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    qsizetype cut = std::min(name.size(), room);
    while (cut > 0 && cut < name.size() && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    QByteArray hidden = ".~" % name.left(cut).replace('.', '_') % '.' % kind % '-';
    for (int i = 0; i < 6; ++i)
        hidden += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return hidden;
}

// Tries hidden names until `place` takes one (it returns 0 or the error number); a name taken
// already is passed over, and a file system with shorter names than 255 bytes gets a shorter
// one. Returns the name, or an empty one with errno set.
template<typename Place>
QByteArray placeHidden(const QByteArray &name, const char *kind, Place place)
{
    int number = EEXIST;
    for (const qsizetype room : {NAME_MAX - hiddenNameFixedBytes, qsizetype(16)}) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray hidden = hiddenName(name, kind, room);
            number = place(hidden);
            if (number == 0)
                return hidden;
            if (number != EEXIST)
                break;
        }
        if (number != ENAMETOOLONG)
            break;
    }
    errno = number;
    return {};
}

int createHidden(int dir, const QByteArray &name, const char *kind, mode_t mode, QByteArray *hidden)
{
    int fd = -1;
    *hidden = placeHidden(name, kind, [&](const QByteArray &candidate) {
        fd = ::openat(dir, candidate.constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
        return fd >= 0 ? 0 : errno;
    });
    return hidden->isEmpty() ? -1 : fd;
}

// The bytes at `offset` of the file; 0 or the error number.
int writeAt(int fd, off_t offset, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += n;
        size -= size_t(n);
        offset += n;
    }
    return 0;
}

// `to` made to hold exactly what `from` holds, and flushed; 0 or the error number.
int copyContent(int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        if (const int number = writeAt(to, offset, buffer.constData(), size_t(n)))
            return number;
        offset += n;
    }
    if (::ftruncate(to, offset) != 0)
        return errno;
    return flushed(to);
}

// Every extended attribute, the ACLs among them (they are attributes too, of the same file
// system here), except those /etc/xattr.conf says are never to be copied.
int everyAttribute(const char *name, struct error_context *context)
{
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

constexpr char accessAcl[] = "system.posix_acl_access";

} // namespace

SaveStepSeam *setSaveStepSeam(SaveStepSeam *seam)
{
    return std::exchange(stepSeam, seam);
}

FileReplacement::FileReplacement(const QByteArray &path)
{
    const QByteArray target = followLinks(path);
    const qsizetype slash = target.lastIndexOf('/');
    m_folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    m_name = target.mid(slash + 1);
    if (m_name.isEmpty())
        fail(EISDIR);

    // The folder is held open, so that every step names the same folder; one that can only be
    // passed through (no right to read it) cannot be flushed.
    m_dir.reset(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_dir.get() < 0 && errno == EACCES) {
        m_dirFlushable = false;
        m_dir.reset(::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (m_dir.get() < 0)
        fail(errno);

    if (::fstatat(m_dir.get(), m_name.constData(), &m_old, AT_SYMLINK_NOFOLLOW) == 0) {
        m_exists = true;
        if (S_ISDIR(m_old.st_mode))
            fail(EISDIR);
        if (const int number = before(SaveStep::OpenOld))
            fail(number);
        // Non-blocking, in case the name was swapped for a FIFO since the test above.
        m_oldFile.reset(::openat(m_dir.get(), m_name.constData(),
                                 O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
        if (m_oldFile.get() < 0)
            fail(errno);
        after(SaveStep::OpenOld);
        if (::fstat(m_oldFile.get(), &m_old) != 0)
            fail(errno);
        if (!S_ISREG(m_old.st_mode))
            fail(EPERM);
    } else if (errno != ENOENT) {
        fail(errno);
    }
    // A file with other names keeps them only if it stays the same file.
    m_inPlace = (m_exists && m_old.st_nlink > 1) || !makeBeside();
}

FileReplacement::~FileReplacement()
{
    dropHidden();
}

// The new content's file beside the old one, with the old one's identity; false if it cannot
// have that identity (or the folder takes no new file) but the old file can be written in place.
bool FileReplacement::makeBeside()
{
    // A new file gets what the folder gives (the umask, a default ACL); a replacing one is the
    // saver's alone until it has the old one's identity.
    const mode_t mode = m_exists ? 0600 : 0666;
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (const int number = before(SaveStep::MakeNew)) {
        errno = number;
    } else {
        if (procFds) {
            m_new.reset(::openat(m_dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            m_unnamed = m_new.get() >= 0;
        }
        if (!m_unnamed)
            m_new.reset(createHidden(m_dir.get(), m_name, "new", mode, &m_hidden));
    }
    if (m_new.get() < 0) {
        if (m_exists && (errno == EACCES || errno == EPERM))
            return false;
        fail(errno);
    }
    if (m_exists && !keepIdentity()) {
        dropHidden();
        return false;
    }
    after(SaveStep::MakeNew);
    return true;
}

// The old file's owner, group, attributes, ACLs and mode on the new one, each only where it
// differs (a FAT file system through FUSE refuses to change a mode even to itself).
bool FileReplacement::keepIdentity()
{
    const int fd = m_new.get();
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != m_old.st_uid || made.st_gid != m_old.st_gid) &&
        ::fchown(fd, m_old.st_uid, m_old.st_gid) != 0)
        return false;
    if (attr_copy_fd(nullptr, m_oldFile.get(), nullptr, fd, everyAttribute, nullptr) != 0)
        return false;
    // An ACL the folder's default gave the new file, where the old one had none.
    if (::fgetxattr(m_oldFile.get(), accessAcl, nullptr, 0) < 0 && errno == ENODATA &&
        ::fremovexattr(fd, accessAcl) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
        return false;
    // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fstat(fd, &made) != 0)
        return false;
    if ((made.st_mode & 07777) != (m_old.st_mode & 07777) &&
        ::fchmod(fd, m_old.st_mode & 07777) != 0)
        return false;
    // The system may quietly leave out what the saver may not set (set-group-ID for a group
    // the saver is not in).
    return ::fstat(fd, &made) == 0 && made.st_uid == m_old.st_uid && made.st_gid == m_old.st_gid &&
            (made.st_mode & 07777) == (m_old.st_mode & 07777);
}

void FileReplacement::dropHidden()
{
    m_new.reset();
    if (!m_hidden.isEmpty())
        ::unlinkat(m_dir.get(), m_hidden.constData(), 0);
    m_hidden.clear();
    m_unnamed = false;
}

int FileReplacement::flushFolder() const
{
    return m_dirFlushable ? flushed(m_dir.get()) : 0;
}

void FileReplacement::write(QByteArrayView bytes)
{
    if (m_inPlace) {
        m_pending.append(bytes);
        return;
    }
    if (!m_writing) {
        m_writing = true;
        if (const int number = before(SaveStep::Write))
            failWriting(number);
    }
    const char *from = bytes.data();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(m_new.get(), from, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWriting(errno);
        }
        from += n;
        left -= size_t(n);
    }
}

void FileReplacement::commit()
{
    if (m_inPlace)
        writeInPlace();
    else
        replace();
}

void FileReplacement::replace()
{
    if (!m_writing) {
        m_writing = true;
        if (const int number = before(SaveStep::Write))
            failWriting(number);
    }
    after(SaveStep::Write);
    const int fd = m_new.get();
    // Writing takes away the set-user-ID and set-group-ID bits from a saver without the right to
    // keep them; the file is the saver's own, so they are given back.
    struct stat written;
    if (m_exists &&
        (::fstat(fd, &written) != 0 ||
         ((written.st_mode & 07777) != (m_old.st_mode & 07777) &&
          ::fchmod(fd, m_old.st_mode & 07777) != 0)))
        fail(errno);
    if (const int number = before(SaveStep::Flush))
        failWriting(number);
    if (const int number = flushed(fd))
        failWriting(number);
    after(SaveStep::Flush);
    if (m_unnamed) {
        // A name of its own first: rename(2) cannot take a file without one.
        const QByteArray self = "/proc/self/fd/" % QByteArray::number(fd);
        m_hidden = placeHidden(m_name, "new", [&](const QByteArray &candidate) {
            return ::linkat(AT_FDCWD, self.constData(), m_dir.get(), candidate.constData(),
                            AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
        });
        if (m_hidden.isEmpty())
            fail(errno);
        m_unnamed = false;
    }
    if (const int number = m_new.close())
        failWriting(number);
    if (const int number = before(SaveStep::Rename))
        fail(number);
    if (::renameat(m_dir.get(), m_hidden.constData(), m_dir.get(), m_name.constData()) != 0)
        fail(errno);
    m_hidden.clear();
    after(SaveStep::Rename);
    int number = before(SaveStep::FlushFolder);
    if (number == 0)
        number = flushFolder();
    if (number != 0)
        fail(number, Left::NameUnflushed);
    after(SaveStep::FlushFolder);
}

void FileReplacement::writeInPlace()
{
    const int file = m_oldFile.get();
    QByteArray copyName;
    if (const int number = before(SaveStep::MakeCopy))
        fail(number, Left::NoCopy);
    const FileDescriptor copy(createHidden(m_dir.get(), m_name, "old", 0600, &copyName));
    if (copy.get() < 0)
        fail(errno, Left::NoCopy);
    const auto dropCopy = [&] { ::unlinkat(m_dir.get(), copyName.constData(), 0); };
    // Readable by whoever may read the file, who may need it after a crash (best effort: FAT
    // through FUSE has no modes to set).
    ::fchmod(copy.get(), (m_old.st_mode & 0666) | 0600);
    int number = copyContent(file, copy.get());
    if (number == 0)
        number = flushFolder();
    if (number != 0) {
        dropCopy();
        failWriting(number, Left::NoCopy);
    }
    after(SaveStep::MakeCopy);

    number = before(SaveStep::WriteBack);
    if (number == 0)
        number = writeAt(file, 0, m_pending.constData(), size_t(m_pending.size()));
    if (number == 0 && ::ftruncate(file, m_pending.size()) != 0)
        number = errno;
    if (number == 0) {
        after(SaveStep::WriteBack);
        number = before(SaveStep::Flush);
    }
    if (number == 0)
        number = flushed(file);
    if (number != 0) {
        // The old content back from the copy; where even that fails, the copy stays.
        if (copyContent(copy.get(), file) != 0)
            failWriting(number, Left::OldInCopy, QByteArray(m_folder % '/' % copyName));
        dropCopy();
        failWriting(number);
    }
    if (const int closing = m_oldFile.close())
        failWriting(closing, Left::OldInCopy, QByteArray(m_folder % '/' % copyName));
    after(SaveStep::Flush);
    if (before(SaveStep::RemoveCopy) == 0)
        dropCopy();
    after(SaveStep::RemoveCopy);
    // The save is whole on the disk already; a copy whose removal is lost is only left over.
    if (before(SaveStep::FlushFolder) == 0)
        flushFolder();
    after(SaveStep::FlushFolder);
}

} // namespace runtime
