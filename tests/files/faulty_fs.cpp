// A file system that fails where a test says: a FUSE file system that passes everything to a
// backing folder, except that the operations a test names fail, on paths that contain a given
// text, with a given error number, as a failing disk's or a network file system's do.
//
//   faulty_fs BACKING MOUNTPOINT [--low-level] [--fail=OP:TEXT[:ERRNO[:N|:/N]]]…
//             [--kill-writer=TEXT]
//             [--fail-write=TEXT] [--fail-fsync=TEXT] [--fail-close=TEXT]
//
// OP is one of open, create, read, write, truncate, fsync, flush (the close of a file), rename,
// unlink, link, fsyncdir; ERRNO a name such as EIO (the default), EXDEV or EINTR. A rename
// matches on either of its names. N: only the first N such calls fail; /N: all but every Nth,
// which goes through (a trickle). --fail-write=TEXT is --fail=write:TEXT and --fail=truncate:TEXT,
// --fail-fsync=TEXT is --fail=fsync:TEXT, --fail-close=TEXT is --fail=flush:TEXT.
// --kill-writer=TEXT kills (SIGKILL) the first process that writes to a matching file, once half
// of what it writes there is written.
//
// By default it is a high-level libfuse file system with libfuse's defaults: as exfat-fuse, sshfs
// and their kind, it hides a file that is still open when its name is removed or renamed over
// (the file lives on as ".fuse_hiddenN…" until it is closed, and is then deleted). --low-level
// serves the same through libfuse's low-level interface, where the kernel keeps such a file
// itself, as a kernel file system does.
//
// It returns once the file system is mounted and serves it in the background; fusermount3 -u
// MOUNTPOINT ends it. Files are made with the caller's owner and group, and the kernel checks
// permissions (default_permissions), so that another user meets the rights the files have.

#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace faulty {

// Folder every path is put behind. It is joined without a separator, so paths begin with "/".
// Going to the background changes the working directory to "/", so an absolute path is needed
// here.
std::string backing;

// One --fail rule. The count of calls belongs to the rule, not to a path: two files that match the
// same text use up the same N.
struct Fault
{
    std::string operation;
    std::string text;
    int number;
    long times = -1;    // the calls that fail, -1 for all
    long passEvery = 0; // every Nth call goes through
    // Calls that matched so far, those let through included; only fault() raises it.
    long calls = 0;
};
// In command-line order, which is also the order of precedence in fault(). Filled by main before
// serving starts.
std::vector<Fault> faults;
// Text of --kill-writer; while it is empty, matches() is false for every path and nobody is
// killed.
std::string killWriter;

std::string real(const std::string &path)
{
    return backing + path;
}

// An empty text matches nothing, although std::string::find would find it in every path.
bool matches(const std::string &path, const std::string &text)
{
    return !text.empty() && path.find(text) != std::string::npos;
}

// The error number the operation on the path is to fail with, negated; 0 if none.
// The root is "/".
int fault(const char *operation, const std::string &path, const std::string &otherPath = {})
{
    // The low-level interface keeps its root as an empty path. An empty otherPath needs no such
    // care: no text is found in it.
    const std::string &named = path.empty() ? std::string("/") : path;
    for (Fault &f : faults) {
        // A rule passed over here does not count the call.
        if (f.operation != operation || !(matches(named, f.text) || matches(otherPath, f.text)))
            continue;
        // Counted from 1. With times = 2, calls 1 and 2 fail and all later ones pass; with
        // passEvery = 3, calls 1 and 2 fail, 3 passes, 4 and 5 fail, 6 passes.
        const long call = ++f.calls;
        // The first matching rule settles the call: where it lets the call through, later rules
        // for the same path are neither asked nor counted.
        if ((f.times >= 0 && call > f.times) || (f.passEvery > 0 && call % f.passEvery == 0))
            return 0;
        return -f.number;
    }
    return 0;
}

// Turns a name into its number by asking libc for the name of each number in turn, so that no
// table of names is kept here: "EIO" gives 5 on Linux.
int errorNumber(const std::string &name)
{
    if (name.empty())
        return EIO;
    for (int number = 1; number < 200; ++number) {
        const char *known = ::strerrorname_np(number);
        if (known && name == known)
            return number;
    }
    // No name fitted: the text is taken as a plain number, "5" for 5.
    return std::atoi(name.c_str());
}

// Turns a system call's return into what libfuse expects: a negated errno, or the value itself,
// such as a byte count. It must follow the call directly, before anything else can change errno.
int result(int r)
{
    return r < 0 ? -errno : r;
}

// The first write to a matching file is cut short: its first half is written, and the writer
// killed.
bool killedWriting(const std::string &path, int fd, const char *buffer, size_t size, off_t offset,
                   pid_t writer)
{
    static bool killed = false;
    // A write of one byte has no half to leave behind, so it is passed over and a later, longer
    // one is taken. A pid of 0 must not reach kill(), which would signal this process's own group.
    if (killed || size < 2 || !matches(path, killWriter) || writer <= 0)
        return false;
    // Half is rounded down: of 5 bytes, 2 are written. The bytes go in before the signal, so the
    // file is left torn whenever the writer dies.
    killed = true;
    (void)::pwrite(fd, buffer, size / 2, offset);
    ::kill(writer, SIGKILL);
    return true;
}

// The operations both interfaces share, on paths of the backing folder.
int openFile(const std::string &path, int flags, mode_t mode, uid_t uid, gid_t gid, bool creating)
{
    // Opening and creating are separate operations for the rules: a rule for "open" does not touch
    // the making of a file.
    if (const int failed = fault(creating ? "create" : "open", path))
        return failed;
    const int fd = ::open(real(path).c_str(), flags, mode);
    if (fd < 0)
        return -errno;
    // The file was made by this process and so belongs to it. Only root can give it to the caller;
    // run by another user, the files stay that user's.
    if (creating && ::geteuid() == 0)
        (void)::fchown(fd, uid, gid);
    return fd;
}

// Gives the bytes read, fewer than asked near the end of the file and 0 at it, or a negated error
// number.
int readFile(const std::string &path, int fd, char *buffer, size_t size, off_t offset)
{
    if (const int failed = fault("read", path))
        return failed;
    return result(int(::pread(fd, buffer, size, offset)));
}

int writeFile(const std::string &path, int fd, const char *buffer, size_t size, off_t offset,
              pid_t writer)
{
    // The fault comes first: a write that fails by a rule writes nothing and does not use up the
    // one kill.
    if (const int failed = fault("write", path))
        return failed;
    // Half is already written, so the call must end here; going on to pwrite would complete the
    // data.
    if (killedWriting(path, fd, buffer, size, offset, writer))
        return -EIO;
    return result(int(::pwrite(fd, buffer, size, offset)));
}

int syncFile(const std::string &path, int fd)
{
    if (const int failed = fault("fsync", path))
        return failed;
    return result(::fsync(fd));
}

int syncFolder(const std::string &path)
{
    if (const int failed = fault("fsyncdir", path))
        return failed;
    // Neither interface keeps a descriptor for an open folder, so one is opened just for the sync.
    const int fd = ::open(real(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    // The result is taken before close(), which could overwrite errno.
    const int r = result(::fsync(fd));
    ::close(fd);
    return r;
}

int truncateFile(const std::string &path, int fd, off_t size)
{
    if (const int failed = fault("truncate", path))
        return failed;
    // With no open file (fd is -1) the file is cut by name. With one, the descriptor is used,
    // which still works once the name is gone.
    return result(fd >= 0 ? ::ftruncate(fd, size) : ::truncate(real(path).c_str(), size));
}

int renameFile(const std::string &from, const std::string &to, unsigned int flags)
{
    // Plain rename() can neither refuse to replace a file nor swap two, so any flag is refused
    // rather than ignored. This comes before the rules, so such a call is not counted.
    if (flags != 0)
        return -EINVAL;
    if (const int failed = fault("rename", from, to))
        return failed;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int unlinkFile(const std::string &path)
{
    if (const int failed = fault("unlink", path))
        return failed;
    return result(::unlink(real(path).c_str()));
}

// As in renameFile, a rule matches on the existing name or on the new one.
int linkFile(const std::string &from, const std::string &to)
{
    if (const int failed = fault("link", from, to))
        return failed;
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int makeFolder(const std::string &path, mode_t mode, uid_t uid, gid_t gid)
{
    if (::mkdir(real(path).c_str(), mode) != 0)
        return -errno;
    // As for a new file in openFile: only root can hand the folder to the caller. lchown does not
    // follow a link that might stand at the name.
    if (::geteuid() == 0)
        (void)::lchown(real(path).c_str(), uid, gid);
    return 0;
}

// The high-level interface, by path.
namespace high {

// The user, group and pid behind the request now being served. libfuse fills this in for each
// request, so it means something only inside an operation.
const fuse_context &caller()
{
    return *fuse_get_context();
}

// The functions here bear the names of system calls and hide them within the namespace, hence the
// leading "::" on the real ones; without it a call would look up the wrong function.
int getattr(const char *path, struct stat *status, fuse_file_info *file)
{
    // An open file is asked through its descriptor; by path, lstat describes a link itself and not
    // its target.
    if (file)
        return result(::fstat(int(file->fh), status));
    return result(::lstat(real(path).c_str(), status));
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags)
{
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    // An offset of 0 with each name tells libfuse to collect the whole folder in one call and to
    // serve the parts of it itself, which is why the offset parameter is unused.
    while (const dirent *entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    return 0;
}

int open(const char *path, fuse_file_info *file)
{
    const int fd = openFile(path, file->flags, 0, 0, 0, false);
    if (fd < 0)
        return fd;
    // The backing descriptor travels in fh from here to read, write, fsync and the rest, until
    // release closes it.
    file->fh = uint64_t(fd);
    return 0;
}

int create(const char *path, mode_t mode, fuse_file_info *file)
{
    const int fd = openFile(path, file->flags, mode, caller().uid, caller().gid, true);
    if (fd < 0)
        return fd;
    file->fh = uint64_t(fd);
    return 0;
}

int read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    return readFile(path, int(file->fh), buffer, size, offset);
}

int write(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    return writeFile(path, int(file->fh), buffer, size, offset, caller().pid);
}

int fsync(const char *path, int, fuse_file_info *file)
{
    return syncFile(path, int(file->fh));
}

int fsyncdir(const char *path, int, fuse_file_info *)
{
    return syncFolder(path);
}

// Runs at every close() of a descriptor, so several times for one that was duplicated. It can only
// report an error: the backing descriptor must stay open until release.
int flush(const char *path, fuse_file_info *)
{
    return fault("flush", path);
}

// Runs once, when the last reference to the open file is gone. No rule applies, since the closing
// program no longer gets an error from here.
int release(const char *, fuse_file_info *file)
{
    ::close(int(file->fh));
    return 0;
}

int truncate(const char *path, off_t size, fuse_file_info *file)
{
    return truncateFile(path, file ? int(file->fh) : -1, size);
}

int unlink(const char *path)
{
    return unlinkFile(path);
}

int rename(const char *from, const char *to, unsigned int flags)
{
    return renameFile(from, to, flags);
}

int link(const char *from, const char *to)
{
    return linkFile(from, to);
}

int mkdir(const char *path, mode_t mode)
{
    return makeFolder(path, mode, caller().uid, caller().gid);
}

int rmdir(const char *path)
{
    return result(::rmdir(real(path).c_str()));
}

int chmod(const char *path, mode_t mode, fuse_file_info *file)
{
    if (file)
        return result(::fchmod(int(file->fh), mode));
    return result(::chmod(real(path).c_str(), mode));
}

int chown(const char *path, uid_t uid, gid_t gid, fuse_file_info *file)
{
    if (file)
        return result(::fchown(int(file->fh), uid, gid));
    return result(::lchown(real(path).c_str(), uid, gid));
}

int utimens(const char *path, const timespec times[2], fuse_file_info *)
{
    // The two times are passed on untouched, so the special values for "now" and "leave as it is"
    // keep their meaning for utimensat.
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int statfs(const char *, struct statvfs *status)
{
    return result(::statvfs(backing.c_str(), status));
}

int serve(char *program, char *mountpoint)
{
    // Operations left null are ones libfuse answers for itself, mostly as not implemented;
    // symbolic links, for instance, cannot be made here.
    fuse_operations operations {};
    operations.getattr = getattr;
    operations.readdir = readdir;
    operations.open = open;
    operations.create = create;
    operations.read = read;
    operations.write = write;
    operations.fsync = fsync;
    operations.fsyncdir = fsyncdir;
    operations.flush = flush;
    operations.release = release;
    operations.truncate = truncate;
    operations.unlink = unlink;
    operations.rename = rename;
    operations.link = link;
    operations.mkdir = mkdir;
    operations.rmdir = rmdir;
    operations.chmod = chmod;
    operations.chown = chown;
    operations.utimens = utimens;
    operations.statfs = statfs;
    std::vector<char *> fuseArgs {program, mountpoint, const_cast<char *>("-o"),
                                  const_cast<char *>("fsname=faulty_fs,allow_other,"
                                                     "default_permissions")};
    // Mounts, goes to the background and serves until unmounted. The arguments hold no -f, which
    // would keep it in the foreground.
    return fuse_main(int(fuseArgs.size()), fuseArgs.data(), &operations, nullptr);
}

} // namespace high

// The low-level interface, by node. Each name the kernel has looked up is a node of its own (a
// file with two names is two nodes with the same st_ino); a node renamed over or removed keeps
// serving what is open on it.
namespace low {

// What the kernel's number for a name stands for. The path is relative to the backing folder, and
// the root's is empty too.
struct Node
{
    std::string path; // empty once its name is gone
    // How many times the kernel has been handed this node and not yet given it back; the node must
    // live while this is above 0.
    uint64_t lookups = 0;
};

std::map<fuse_ino_t, Node> nodes;
// The way back from a path to its node. Each entry agrees with the path in its node, so every
// change of a name must alter both maps. The root is not in it.
std::map<std::string, fuse_ino_t> byPath;
// Numbers only go up and are never used again, so a number the kernel still holds cannot come to
// mean another file.
fuse_ino_t nextNode = FUSE_ROOT_ID + 1;

// Entries and attributes are never cached: the backing folder is changed behind the kernel's
// back by the tests.
constexpr double noCache = 0.0;

const std::string &pathOf(fuse_ino_t ino)
{
    return nodes[ino].path;
}

// The root's empty path gives "/a" for a child "a", and that gives "/a/b" for its child "b": the
// same form as the high-level interface's paths.
std::string childPath(fuse_ino_t parent, const char *name)
{
    return pathOf(parent) + '/' + name;
}

// The node for a name just looked up or made, counted once more.
fuse_ino_t nodeFor(const std::string &path)
{
    fuse_ino_t ino;
    if (const auto it = byPath.find(path); it != byPath.end()) {
        ino = it->second;
    } else {
        ino = nextNode++;
        nodes[ino].path = path;
        byPath[path] = ino;
    }
    // The kernel counts each entry it is sent and later gives back that many, so this may run only
    // for a node that goes into a reply. Looking up "/a" twice gives one node with a count of 2.
    ++nodes[ino].lookups;
    return ino;
}

// Takes the name from a node but keeps the node: the kernel may still hold its number, and open
// files go on through their descriptors. A new file of that name then gets a node of its own. A
// name never looked up has nothing to detach.
void detach(const std::string &path)
{
    if (const auto it = byPath.find(path); it != byPath.end()) {
        nodes[it->second].path.clear();
        byPath.erase(it);
    }
}

void forgetNode(fuse_ino_t ino, uint64_t count)
{
    Node &node = nodes[ino];
    // Bounded by what is there, as the unsigned count would otherwise wrap to a huge number.
    node.lookups -= std::min(count, node.lookups);
    // The root stays whatever is given back, since nothing would make its node again.
    if (node.lookups == 0 && ino != FUSE_ROOT_ID) {
        // A node that lost its name has an empty path, so the entry of a newer node under the old
        // name is left alone. This must precede the erase below, which ends the node the reference
        // points to.
        if (!node.path.empty())
            byPath.erase(node.path);
        nodes.erase(ino);
    }
}

// Replies with the entry for the path, or the error.
void replyEntry(fuse_req_t request, const std::string &path, fuse_file_info *created = nullptr)
{
    fuse_entry_param entry {};
    // Asked before nodeFor, so that a name that does not exist leaves no node and no count behind.
    if (::lstat(real(path).c_str(), &entry.attr) != 0) {
        fuse_reply_err(request, errno);
        return;
    }
    entry.ino = nodeFor(path);
    entry.attr_timeout = noCache;
    entry.entry_timeout = noCache;
    // A create is answered with the entry and the open file in one reply; the other callers send
    // the entry alone.
    if (created)
        fuse_reply_create(request, &entry, created);
    else
        fuse_reply_entry(request, &entry);
}

// Answers with success or an error and no data. The low-level calls take a positive error number,
// while the shared operations return it negated: -5 is sent as 5.
void replyResult(fuse_req_t request, int r)
{
    fuse_reply_err(request, r < 0 ? -r : 0);
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    replyEntry(request, childPath(parent, name));
}

void forget(fuse_req_t request, fuse_ino_t ino, uint64_t count)
{
    forgetNode(ino, count);
    // The kernel waits for no answer to a forget, but the request must still be ended to be freed.
    fuse_reply_none(request);
}

// Many forgets in one request: each node gives back its own count, and the request is ended once.
void forgetMulti(fuse_req_t request, size_t count, fuse_forget_data *forgets)
{
    for (size_t i = 0; i < count; ++i)
        forgetNode(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(request);
}

void getattr(fuse_req_t request, fuse_ino_t ino, fuse_file_info *file)
{
    struct stat status;
    const int r =
            file ? ::fstat(int(file->fh), &status) : ::lstat(real(pathOf(ino)).c_str(), &status);
    if (r != 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_attr(request, &status, noCache);
}

// The kernel sends chmod, chown, truncate and the setting of times as this one request, with a bit
// in toSet for each attribute meant. The steps stop at the first failure; what was changed before
// it stays changed.
void setattr(fuse_req_t request, fuse_ino_t ino, struct stat *attributes, int toSet,
             fuse_file_info *file)
{
    const std::string &path = pathOf(ino);
    const std::string name = real(path);
    const int fd = file ? int(file->fh) : -1;
    int r = 0;
    if (toSet & FUSE_SET_ATTR_MODE)
        r = result(fd >= 0 ? ::fchmod(fd, attributes->st_mode)
                           : ::chmod(name.c_str(), attributes->st_mode));
    if (r == 0 && (toSet & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
        // An id of -1 tells chown to leave that one as it is, so a change of group alone does not
        // touch the owner.
        const uid_t uid = toSet & FUSE_SET_ATTR_UID ? attributes->st_uid : uid_t(-1);
        const gid_t gid = toSet & FUSE_SET_ATTR_GID ? attributes->st_gid : gid_t(-1);
        r = result(fd >= 0 ? ::fchown(fd, uid, gid) : ::lchown(name.c_str(), uid, gid));
    }
    // Before the times: cutting a file sets its modification time, which would overwrite one asked
    // for in the same request.
    if (r == 0 && (toSet & FUSE_SET_ATTR_SIZE))
        r = truncateFile(path, fd, attributes->st_size);
    if (r == 0 && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
        // Both start as "leave alone". With only the modification time asked for, times[0] stays
        // UTIME_OMIT and the access time is kept.
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        // The "now" bit comes along with the plain one, so it must be looked at first; otherwise
        // the time in attributes would be used instead.
        if (toSet & FUSE_SET_ATTR_ATIME_NOW)
            times[0].tv_nsec = UTIME_NOW;
        else if (toSet & FUSE_SET_ATTR_ATIME)
            times[0] = attributes->st_atim;
        if (toSet & FUSE_SET_ATTR_MTIME_NOW)
            times[1].tv_nsec = UTIME_NOW;
        else if (toSet & FUSE_SET_ATTR_MTIME)
            times[1] = attributes->st_mtim;
        r = result(fd >= 0 ? ::futimens(fd, times)
                           : ::utimensat(AT_FDCWD, name.c_str(), times, AT_SYMLINK_NOFOLLOW));
    }
    if (r != 0)
        replyResult(request, r);
    else
        getattr(request, ino, file);
}

void mkdir(fuse_req_t request, fuse_ino_t parent, const char *name, mode_t mode)
{
    const std::string path = childPath(parent, name);
    const fuse_ctx *caller = fuse_req_ctx(request);
    if (const int r = makeFolder(path, mode, caller->uid, caller->gid))
        replyResult(request, r);
    else
        replyEntry(request, path);
}

void unlink(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    const std::string path = childPath(parent, name);
    const int r = unlinkFile(path);
    // Only once the file is really gone: after a failed unlink the name must go on leading to its
    // node.
    if (r == 0)
        detach(path);
    replyResult(request, r);
}

void rmdir(fuse_req_t request, fuse_ino_t parent, const char *name)
{
    const std::string path = childPath(parent, name);
    const int r = result(::rmdir(real(path).c_str()));
    if (r == 0)
        detach(path);
    replyResult(request, r);
}

void rename(fuse_req_t request, fuse_ino_t parent, const char *name, fuse_ino_t newParent,
            const char *newName, unsigned int flags)
{
    const std::string from = childPath(parent, name);
    const std::string to = childPath(newParent, newName);
    const int r = renameFile(from, to, flags);
    if (r == 0) {
        // The replaced file's node loses the name first. Otherwise the walk below would still find
        // it under the new path, and merge, which skips keys already there, would leave the moved
        // node out.
        detach(to);
        // The node and everything under it go with the name.
        std::map<std::string, fuse_ino_t> moved;
        for (auto it = byPath.begin(); it != byPath.end();) {
            // The slash in the prefix keeps neighbours out. Renaming "/a" to "/b" turns "/a" into
            // "/b" and "/a/x" into "/b/x", while "/ab" stays.
            if (it->first == from || it->first.rfind(from + '/', 0) == 0) {
                const std::string now = to + it->first.substr(from.size());
                nodes[it->second].path = now;
                moved[now] = it->second;
                // New names wait in a map of their own, so the one being walked only loses
                // entries; erase returns the next one to look at.
                it = byPath.erase(it);
            } else {
                ++it;
            }
        }
        byPath.merge(moved);
    }
    replyResult(request, r);
}

void linkTo(fuse_req_t request, fuse_ino_t ino, fuse_ino_t newParent, const char *newName)
{
    const std::string to = childPath(newParent, newName);
    if (const int r = linkFile(pathOf(ino), to))
        replyResult(request, r);
    else
        replyEntry(request, to);
}

void open(fuse_req_t request, fuse_ino_t ino, fuse_file_info *file)
{
    // The file must be there already. With O_CREAT, one removed in the backing folder would be
    // made anew, and with the mode of 0 passed here.
    const int fd = openFile(pathOf(ino), file->flags & ~O_CREAT, 0, 0, 0, false);
    if (fd < 0) {
        replyResult(request, fd);
        return;
    }
    file->fh = uint64_t(fd);
    fuse_reply_open(request, file);
}

void create(fuse_req_t request, fuse_ino_t parent, const char *name, mode_t mode,
            fuse_file_info *file)
{
    const std::string path = childPath(parent, name);
    const fuse_ctx *caller = fuse_req_ctx(request);
    // O_CREAT is put in whatever the kernel sent, as this call has to be able to make the file;
    // mode counts only with it.
    const int fd = openFile(path, file->flags | O_CREAT, mode, caller->uid, caller->gid, true);
    if (fd < 0) {
        replyResult(request, fd);
        return;
    }
    file->fh = uint64_t(fd);
    replyEntry(request, path, file);
}

void read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info *file)
{
    std::vector<char> buffer(size);
    const int n = readFile(pathOf(ino), int(file->fh), buffer.data(), size, offset);
    // Only the n bytes really read are sent, not the whole buffer; 0 bytes is the end of the file
    // and no error.
    if (n < 0)
        replyResult(request, n);
    else
        fuse_reply_buf(request, buffer.data(), size_t(n));
}

void write(fuse_req_t request, fuse_ino_t ino, const char *buffer, size_t size, off_t offset,
           fuse_file_info *file)
{
    const int n =
            writeFile(pathOf(ino), int(file->fh), buffer, size, offset, fuse_req_ctx(request)->pid);
    if (n < 0)
        replyResult(request, n);
    else
        fuse_reply_write(request, size_t(n));
}

void flush(fuse_req_t request, fuse_ino_t ino, fuse_file_info *)
{
    replyResult(request, fault("flush", pathOf(ino)));
}

void release(fuse_req_t request, fuse_ino_t, fuse_file_info *file)
{
    ::close(int(file->fh));
    // Needs no node, so it works the same when the file's name is gone.
    fuse_reply_err(request, 0);
}

void fsync(fuse_req_t request, fuse_ino_t ino, int, fuse_file_info *file)
{
    replyResult(request, syncFile(pathOf(ino), int(file->fh)));
}

// A folder's entries, read whole when it is opened.
struct Listing
{
    // An entry's index serves as its offset in readdir. As the list does not change while the
    // folder is open, offsets stay right even if files come and go meanwhile.
    std::vector<std::pair<std::string, ino_t>> entries;
};

void opendir(fuse_req_t request, fuse_ino_t ino, fuse_file_info *file)
{
    DIR *dir = ::opendir(real(pathOf(ino)).c_str());
    if (!dir) {
        fuse_reply_err(request, errno);
        return;
    }
    auto listing = std::make_unique<Listing>();
    while (const dirent *entry = ::readdir(dir))
        listing->entries.emplace_back(entry->d_name, entry->d_ino);
    ::closedir(dir);
    // The listing now belongs to the open folder; releasedir takes the pointer back out of fh and
    // deletes it.
    file->fh = reinterpret_cast<uint64_t>(listing.release());
    fuse_reply_open(request, file);
}

// Sends as many entries as fit, from the offset on. With five entries and room for three, the
// first call sends 0 to 2, the last marked with offset 3; the next starts at 3, and one at 5 sends
// an empty buffer, which ends the listing.
void readdir(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info *file)
{
    const auto &entries = reinterpret_cast<Listing *>(file->fh)->entries;
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = size_t(offset); i < entries.size(); ++i) {
        struct stat status
        {
        };
        // Only the inode number and the file type are taken from status; the type stays 0, which
        // means unknown.
        status.st_ino = entries[i].second;
        const size_t entry = fuse_add_direntry(request, buffer.data() + used, size - used,
                                               entries[i].first.c_str(), &status, off_t(i + 1));
        // fuse_add_direntry returns the size an entry needs even when it did not fit and was not
        // written. Such an entry is not counted in used and comes first in the next call.
        if (entry > size - used)
            break;
        used += entry;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void releasedir(fuse_req_t request, fuse_ino_t, fuse_file_info *file)
{
    delete reinterpret_cast<Listing *>(file->fh);
    fuse_reply_err(request, 0);
}

void fsyncdir(fuse_req_t request, fuse_ino_t ino, int, fuse_file_info *)
{
    replyResult(request, syncFolder(pathOf(ino)));
}

void statfs(fuse_req_t request, fuse_ino_t)
{
    struct statvfs status;
    if (::statvfs(backing.c_str(), &status) != 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_statfs(request, &status);
}

int serve(char *program, char *mountpoint)
{
    // The kernel uses the root without ever looking it up, so its node is made by hand before
    // anything is served.
    nodes[FUSE_ROOT_ID].path = "";
    nodes[FUSE_ROOT_ID].lookups = 1;
    fuse_lowlevel_ops operations {};
    operations.lookup = lookup;
    operations.forget = forget;
    operations.forget_multi = forgetMulti;
    operations.getattr = getattr;
    operations.setattr = setattr;
    operations.mkdir = mkdir;
    operations.unlink = unlink;
    operations.rmdir = rmdir;
    operations.rename = rename;
    operations.link = linkTo;
    operations.open = open;
    operations.create = create;
    operations.read = read;
    operations.write = write;
    operations.flush = flush;
    operations.release = release;
    operations.fsync = fsync;
    operations.opendir = opendir;
    operations.readdir = readdir;
    operations.releasedir = releasedir;
    operations.fsyncdir = fsyncdir;
    operations.statfs = statfs;
    // The mount point is not among these arguments, unlike in the high-level serve: it is given to
    // fuse_session_mount below.
    std::vector<char *> argv {program, const_cast<char *>("-o"),
                              const_cast<char *>("fsname=faulty_fs,allow_other,"
                                                 "default_permissions")};
    fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
    fuse_session *session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    if (!session)
        return 1;
    // Stays 1 where the signal handlers or the mount fail; the undoing below runs in the reverse
    // order of what succeeded.
    int r = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mountpoint) == 0) {
            // After the mount, so that the file system is there when the starting command returns;
            // from here on the background process goes on alone.
            fuse_daemonize(0);
            // Takes one request at a time in this thread, which is why the node maps and the
            // rules' counts need no lock.
            r = fuse_session_loop(session);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return r == 0 ? 0 : 1;
}

} // namespace low

} // namespace faulty

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: faulty_fs BACKING MOUNTPOINT [--low-level] [--fail=OP:TEXT[:ERRNO]]… "
                   "[--kill-writer=TEXT] [--fail-write=TEXT] [--fail-fsync=TEXT] "
                   "[--fail-close=TEXT]\n",
                   stderr);
        // The customary exit status for wrong usage (EX_USAGE), apart from the 1 of a failed
        // mount.
        return 64;
    }
    faulty::backing = argv[1];
    bool lowLevel = false;
    const auto add = [](std::string operation, std::string text, int number = EIO) {
        // times and passEvery keep their defaults, so the rule fails every matching call unless a
        // count is set afterwards.
        faulty::faults.push_back({std::move(operation), std::move(text), number});
    };
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        // Returns what follows the prefix, or null if the option does not start with it. "--fail="
        // with nothing behind it gives an empty text, not null. The pointer leads into argv, which
        // outlives the loop.
        const auto value = [&](const char *prefix) -> const char * {
            const size_t size = std::strlen(prefix);
            return option.compare(0, size, prefix) == 0 ? argv[i] + size : nullptr;
        };
        if (option == "--low-level") {
            lowLevel = true;
        } else if (const char *fail = value("--fail=")) {
            const std::string fault = fail;
            const size_t first = fault.find(':');
            // A colon not found is handed on as npos, so the later ones are not searched for
            // either.
            const size_t second = first == std::string::npos ? first : fault.find(':', first + 1);
            if (first == std::string::npos) {
                std::fprintf(stderr, "faulty_fs: %s: OP:TEXT[:ERRNO] expected\n", argv[i]);
                return 64;
            }
            const size_t third = second == std::string::npos ? second : fault.find(':', second + 1);
            // "read:/a.txt:EINTR:/3" gives the operation "read", the text "/a.txt", EINTR and a
            // passEvery of 3. In "write:db" second is npos, so the length asked for is far too
            // long and substr stops at the end. A text cannot hold a colon; an empty ERRNO, as in
            // "write:db::2", means EIO.
            add(fault.substr(0, first), fault.substr(first + 1, second - first - 1),
                faulty::errorNumber(second == std::string::npos
                                            ? std::string()
                                            : fault.substr(second + 1, third - second - 1)));
            if (third != std::string::npos) {
                const std::string count = fault.substr(third + 1);
                // back() is the rule just added, so this must come after add().
                if (count.rfind('/', 0) == 0)
                    faulty::faults.back().passEvery = std::atol(count.c_str() + 1);
                else
                    faulty::faults.back().times = std::atol(count.c_str());
            }
        } else if (const char *written = value("--fail-write=")) {
            // Two rules, each with a count of its own: emptying a file fails as well as writing to
            // it.
            add("write", written);
            add("truncate", written);
        } else if (const char *flushed = value("--fail-fsync=")) {
            add("fsync", flushed);
        } else if (const char *closed = value("--fail-close=")) {
            add("flush", closed);
        } else if (const char *writer = value("--kill-writer=")) {
            // There is one such text: a later option replaces an earlier one.
            faulty::killWriter = writer;
        } else {
            std::fprintf(stderr, "faulty_fs: unknown option %s\n", argv[i]);
            return 64;
        }
    }
    // Reached only once all options are read, as the operations work from the globals set above.
    return lowLevel ? faulty::low::serve(argv[0], argv[2]) : faulty::high::serve(argv[0], argv[2]);
}
