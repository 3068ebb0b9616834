#include "replace_file.h"

#include "patience.h"

#include <QRandomGenerator>
#include <QStringBuilder>

#include <attr/libattr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// A hidden name beside a file that is there could not be made: the folder's fault, not the name's.
[[noreturn]] void failBeside(int number, Left left = Left::Unchanged)
{
    throw ReplaceFailure {number, left, {}, false, true};
}

// A file system that cannot flush a file at all says so with these; the content is then as
// safe as the system makes it. An interrupted flush is tried again as a write is.
int flushed(RetryBudget &budget, int fd)
{
    if (budget.patiently([&] { return ssize_t(::fsync(fd)); }) == 0 || errno == EINVAL ||
        errno == EROFS || errno == EOPNOTSUPP)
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

constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int randomLetters = 6;

// The room for the file's name in a hidden name: what 255 bytes leave, or on a file system with
// shorter names, 16 bytes.
constexpr qsizetype rooms[] = {NAME_MAX - hiddenNameFixedBytes, 16};

// The start of a hidden name for a file beside `name`, as no file list shows it: a dot name, the
// file's own name in it with each "." made "_" (so that it has no ".txt"), cut to `room` bytes
// at a character's start.
QByteArray hiddenPrefix(const QByteArray &name, const char *kind, qsizetype room)
{
    qsizetype cut = std::min(name.size(), room);
    while (cut > 0 && cut < name.size() && (uchar(name[cut]) & 0xC0) == 0x80)
        --cut;
    return ".~" % name.left(cut).replace('.', '_') % '.' % kind % '-';
}

QByteArray hiddenName(const QByteArray &name, const char *kind, qsizetype room)
{
    QByteArray hidden = hiddenPrefix(name, kind, room);
    for (int i = 0; i < randomLetters; ++i)
        hidden += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return hidden;
}

bool hasPrefixAndLetters(const QByteArray &entry, const QByteArray &prefix)
{
    return entry.size() == prefix.size() + randomLetters && entry.startsWith(prefix) &&
            std::all_of(entry.cbegin() + prefix.size(), entry.cend(),
                        [](char c) { return std::strchr(letters, c) != nullptr && c != '\0'; });
}

// The names of the copies earlier saves in place left beside `name` in the folder, whole ones
// ("old") and those stopped while written ("wip"): none where the folder cannot be read, nor
// where another file's name gives the same hidden names.
std::vector<QByteArray> copiesBeside(int dir, const QByteArray &name)
{
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return {};
    DIR *folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return {};
    }
    std::vector<QByteArray> entries;
    while (const dirent *entry = ::readdir(folder))
        entries.emplace_back(entry->d_name);
    ::closedir(folder);

    std::vector<QByteArray> copies;
    for (const qsizetype room : rooms) {
        const QByteArray whole = hiddenPrefix(name, "old", room);
        const QByteArray partial = hiddenPrefix(name, "wip", room);
        std::vector<QByteArray> found;
        bool shared = false;
        for (const QByteArray &entry : entries) {
            if (hasPrefixAndLetters(entry, whole) || hasPrefixAndLetters(entry, partial))
                found.push_back(entry);
            else if (entry != name && !entry.startsWith(".~") &&
                     hiddenPrefix(entry, "old", room) == whole)
                shared = true;
        }
        if (!shared)
            copies.insert(copies.end(), found.begin(), found.end());
    }
    std::sort(copies.begin(), copies.end());
    copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
    return copies;
}

// The copy's name once it is whole: ".wip-" made ".old-", the same letters after it.
QByteArray wholeCopyName(QByteArray partial)
{
    return partial.replace(partial.size() - randomLetters - 4, 3, "old");
}

// The copies beside the file that are the saver's own: a regular file (no link, pipe, socket
// or folder), of the saver, with one name, that gives nobody else a right the file does not
// give (a copy is the saver's alone, or has the file's mode). Another user's file of that name,
// planted in a folder all may write to, is no copy of this program's, whatever it holds.
// `fileMode` is the file's, 0 if there is none.
std::vector<LeftCopy> ownCopies(int dir, const QByteArray &folder, const QByteArray &name,
                                mode_t fileMode)
{
    std::vector<LeftCopy> copies;
    for (const QByteArray &entry : copiesBeside(dir, name)) {
        struct stat status;
        if (::fstatat(dir, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1 ||
            (status.st_mode & 077 & ~fileMode) != 0)
            continue;
        copies.push_back(
                {folder == "/" ? QByteArray("/" + entry) : QByteArray(folder % '/' % entry),
                 qint64(status.st_mtim.tv_sec), qint64(status.st_size),
                 entry.at(entry.size() - randomLetters - 4) == 'o'});
    }
    return copies;
}

// A rename that never takes the place of a file of the new name. A FUSE file system may not
// know the flag (EINVAL): there the new name is looked at first.
int renameNoReplace(int dir, const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(dir, from.constData(), dir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat there;
    if (::fstatat(dir, to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dir, from.constData(), dir, to.constData());
}

QByteArray bareName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Tries hidden names until `place` takes one (it returns 0 or the error number); a name taken
// already is passed over, and a file system with shorter names than 255 bytes gets a shorter
// one. Returns the name, or an empty one with errno set.
template<typename Place>
QByteArray placeHidden(const QByteArray &name, const char *kind, Place place)
{
    int number = EEXIST;
    for (const qsizetype room : rooms) {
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
int writeAt(RetryBudget &budget, int fd, off_t offset, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = budget.patiently([&] { return ::pwrite(fd, bytes, size, offset); });
        if (n < 0)
            return errno;
        bytes += n;
        size -= size_t(n);
        offset += n;
    }
    return 0;
}

// `to` made to hold exactly what `from` holds, and flushed; 0 or the error number.
int copyContent(RetryBudget &budget, int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = budget.patiently(
                [&] { return ::pread(from, buffer.data(), size_t(buffer.size()), offset); });
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        if (const int number = writeAt(budget, to, offset, buffer.constData(), size_t(n)))
            return number;
        offset += n;
    }
    if (::ftruncate(to, offset) != 0)
        return errno;
    return flushed(budget, to);
}

// Every extended attribute, the ACLs among them (they are attributes too, of the same file
// system here), except those /etc/xattr.conf says are never to be copied.
int everyAttribute(const char *name, struct error_context *context)
{
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

constexpr char accessAcl[] = "system.posix_acl_access";

bool hasAccessAcl(int fd)
{
    return ::fgetxattr(fd, accessAcl, nullptr, 0) >= 0 || (errno != ENODATA && errno != EOPNOTSUPP);
}

// A FUSE file system may answer fstat from attributes it cached a moment ago: through bindfs, a
// name linked just before still counts one, and the save would then replace the file and leave
// that name with the old text. Asking the file system itself first brings the cache up to date;
// where it cannot be asked, the cached answer is all there is.
int currentStatus(int fd, struct stat *status)
{
    struct statx fresh;
    ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh);
    return ::fstat(fd, status);
}

} // namespace

SaveStepSeam *setSaveStepSeam(SaveStepSeam *seam)
{
    return std::exchange(stepSeam, seam);
}

std::vector<LeftCopy> leftCopies(const QByteArray &path)
{
    QByteArray target;
    try {
        target = followLinks(path);
    } catch (const ReplaceFailure &) {
        return {};
    }
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".")
            : slash == 0                ? QByteArray("/")
                                        : target.left(slash);
    const FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return {};
    struct stat file;
    const mode_t fileMode = ::fstatat(dir.get(), target.mid(slash + 1).constData(), &file, 0) == 0
            ? file.st_mode
            : 0;
    return ownCopies(dir.get(), folder, target.mid(slash + 1), fileMode);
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
        m_pinned.reset(::openat(m_dir.get(), m_name.constData(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
        after(SaveStep::OpenOld);
        if (currentStatus(m_oldFile.get(), &m_old) != 0)
            fail(errno);
        if (!S_ISREG(m_old.st_mode))
            fail(EPERM);
    } else if (errno != ENOENT) {
        fail(errno);
    }
    if (m_exists)
        m_leftCopies = ownCopies(m_dir.get(), m_folder, m_name, m_old.st_mode);
    // A file with other names keeps them only if it stays the same file.
    try {
        m_inPlace = (m_exists && m_old.st_nlink > 1) || !makeBeside();
    } catch (const ReplaceFailure &failure) {
        throw checked(failure);
    }
    // Replaced, the old file is not held open: see above.
    if (!m_inPlace)
        m_oldFile.reset();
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
        if (m_exists)
            failBeside(errno);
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

// The copy of the old content is the saver's alone, as made (0600), unless it can have the
// file's group: then it gets the file's mode too, for whoever may read the file, who may need it
// after a crash. The system lets the saver give only a group the saver is in. With an ACL on
// the file (its group bits then are its mask) or one the folder's default gave the copy, it
// stays the saver's alone. Best effort: FAT through FUSE has no groups or modes to set.
void FileReplacement::shareCopy(int copy) const
{
    struct stat made;
    if (::fchown(copy, uid_t(-1), m_old.st_gid) != 0 || ::fstat(copy, &made) != 0 ||
        made.st_gid != m_old.st_gid || hasAccessAcl(m_oldFile.get()) || hasAccessAcl(copy))
        return;
    ::fchmod(copy, (m_old.st_mode & 0666) | 0600);
}

// Each only if its name still holds the copy that was found: another's file put in its place
// meanwhile stays.
void FileReplacement::dropLeftCopies()
{
    for (const LeftCopy &copy : m_leftCopies) {
        const QByteArray name = bareName(copy.path);
        const std::vector<LeftCopy> now = ownCopies(m_dir.get(), m_folder, m_name, m_old.st_mode);
        const bool stillOurs = std::any_of(now.begin(), now.end(),
                                           [&](const LeftCopy &c) { return c.path == copy.path; });
        if (stillOurs && ::unlinkat(m_dir.get(), name.constData(), 0) == 0)
            m_removedCopies.push_back(copy);
    }
    m_leftCopies.clear();
}

// A failure that says the file is as it was, checked: the name still holds the same file (a
// file system may have lost it, or another program removed or replaced it meanwhile), or else
// the new one, whose rename the system reported as failed. The old file is held (m_pinned), so
// a file made meanwhile cannot have its number.
ReplaceFailure FileReplacement::checked(ReplaceFailure failure) const
{
    if (!m_exists || (failure.left != Left::Unchanged && failure.left != Left::NoCopy))
        return failure;
    struct stat now;
    const bool named = ::fstatat(m_dir.get(), m_name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    // Only a name the system says is not there is gone; a look that fails (a file system shut
    // down answers everything with EIO) tells nothing of it.
    if (!named && errno != ENOENT) {
        failure.left = Left::Unchecked;
        return failure;
    }
    if (named && now.st_dev == m_old.st_dev && now.st_ino == m_old.st_ino)
        return failure;
    const bool isNew = named && m_newStatus.st_ino != 0 && now.st_dev == m_newStatus.st_dev &&
            now.st_ino == m_newStatus.st_ino;
    failure.left = isNew ? Left::NameUnflushed : Left::Gone;
    return failure;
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
    return m_dirFlushable ? flushed(m_budget, m_dir.get()) : 0;
}

// The Write step begins with the first bytes written beside the file, or with the commit of an
// empty content.
void FileReplacement::startWriting()
{
    if (m_writing)
        return;
    m_writing = true;
    if (const int number = before(SaveStep::Write))
        failWriting(number);
}

void FileReplacement::write(QByteArrayView bytes)
{
    m_written += bytes.size();
    if (m_inPlace) {
        m_pending.append(bytes);
        return;
    }
    startWriting();
    const char *from = bytes.data();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = m_budget.patiently([&] { return ::write(m_new.get(), from, left); });
        if (n < 0)
            failWriting(errno);
        from += n;
        left -= size_t(n);
    }
}

void FileReplacement::cutBackTo(qint64 size)
{
    if (size >= m_written)
        return;
    m_written = size;
    if (m_inPlace) {
        m_pending.truncate(qsizetype(size));
        return;
    }
    if (::ftruncate(m_new.get(), off_t(size)) != 0 ||
        ::lseek(m_new.get(), off_t(size), SEEK_SET) < 0)
        failWriting(errno);
}

void FileReplacement::commit()
{
    try {
        if (m_inPlace)
            writeInPlace();
        else
            replace();
    } catch (const ReplaceFailure &failure) {
        throw checked(failure);
    }
}

void FileReplacement::replace()
{
    startWriting();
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
    if (const int number = flushed(m_budget, fd))
        failWriting(number);
    if (::fstat(fd, &m_newStatus) != 0)
        m_newStatus = {};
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
        if (m_hidden.isEmpty()) {
            if (m_exists)
                failBeside(errno);
            fail(errno);
        }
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
    // Flushed with the folder below.
    dropLeftCopies();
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
    FileDescriptor copy(createHidden(m_dir.get(), m_name, "wip", 0600, &copyName));
    if (copy.get() < 0)
        failBeside(errno, Left::NoCopy);
    // Closed before its name goes, as the file system may otherwise hide it for a while.
    const auto dropCopy = [&] {
        copy.reset();
        ::unlinkat(m_dir.get(), copyName.constData(), 0);
    };
    shareCopy(copy.get());
    int number = copyContent(m_budget, file, copy.get());
    // Whole and flushed: named as a copy, never over a file of that name.
    if (number == 0) {
        const QByteArray whole = wholeCopyName(copyName);
        if (renameNoReplace(m_dir.get(), copyName, whole) == 0)
            copyName = whole;
        else
            number = errno;
    }
    if (number == 0)
        number = flushFolder();
    if (number != 0) {
        dropCopy();
        failWriting(number, Left::NoCopy);
    }
    after(SaveStep::MakeCopy);

    number = before(SaveStep::WriteBack);
    if (number == 0)
        number = writeAt(m_budget, file, 0, m_pending.constData(), size_t(m_pending.size()));
    if (number == 0 && ::ftruncate(file, m_pending.size()) != 0)
        number = errno;
    if (number == 0) {
        after(SaveStep::WriteBack);
        number = before(SaveStep::Flush);
    }
    if (number == 0)
        number = flushed(m_budget, file);
    if (number != 0) {
        // The old content back from the copy; where even that fails, the copy stays.
        if (copyContent(m_budget, copy.get(), file) != 0)
            failWriting(number, Left::OldInCopy, QByteArray(m_folder % '/' % copyName));
        dropCopy();
        failWriting(number);
    }
    if (const int closing = m_oldFile.close())
        failWriting(closing, Left::OldInCopy, QByteArray(m_folder % '/' % copyName));
    after(SaveStep::Flush);
    if (before(SaveStep::RemoveCopy) == 0) {
        dropCopy();
        dropLeftCopies();
    }
    after(SaveStep::RemoveCopy);
    // The save is whole on the disk already; a copy whose removal is lost is only left over.
    if (before(SaveStep::FlushFolder) == 0)
        flushFolder();
    after(SaveStep::FlushFolder);
}

} // namespace runtime
