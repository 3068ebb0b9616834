// A file system that fails where a test says: a FUSE file system that passes everything to a
// backing folder, except that writes (or flushes) of files whose path contains a given text fail
// with EIO, as a failing disk's do; a close too (a network file system reports a write it could
// not make there).
//
//   faulty_fs BACKING MOUNTPOINT [--fail-write=TEXT] [--fail-fsync=TEXT] [--fail-close=TEXT]
//
// It returns once the file system is mounted and serves it in the background; fusermount3 -u
// MOUNTPOINT ends it.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace faulty {

std::string backing;
std::string failWrite;
std::string failFsync;
std::string failClose;

std::string real(const char *path)
{
    return backing + path;
}

bool matches(const char *path, const std::string &text)
{
    return !text.empty() && std::strstr(path, text.c_str()) != nullptr;
}

int result(int r)
{
    return r < 0 ? -errno : r;
}

int getattr(const char *path, struct stat *status, fuse_file_info *)
{
    return result(::lstat(real(path).c_str(), status));
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags)
{
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (const dirent *entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    return 0;
}

int open(const char *path, fuse_file_info *file)
{
    const int fd = ::open(real(path).c_str(), file->flags);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    return 0;
}

int create(const char *path, mode_t mode, fuse_file_info *file)
{
    const int fd = ::open(real(path).c_str(), file->flags, mode);
    if (fd < 0)
        return -errno;
    file->fh = uint64_t(fd);
    return 0;
}

int read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    return result(int(::pread(int(file->fh), buffer, size, offset)));
}

int write(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *file)
{
    if (matches(path, failWrite))
        return -EIO;
    return result(int(::pwrite(int(file->fh), buffer, size, offset)));
}

int fsync(const char *path, int, fuse_file_info *file)
{
    if (matches(path, failFsync))
        return -EIO;
    return result(::fsync(int(file->fh)));
}

int flush(const char *path, fuse_file_info *)
{
    return matches(path, failClose) ? -EIO : 0;
}

int release(const char *, fuse_file_info *file)
{
    ::close(int(file->fh));
    return 0;
}

int truncate(const char *path, off_t size, fuse_file_info *file)
{
    if (matches(path, failWrite))
        return -EIO;
    return result(file ? ::ftruncate(int(file->fh), size) : ::truncate(real(path).c_str(), size));
}

int unlink(const char *path)
{
    return result(::unlink(real(path).c_str()));
}

int rename(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int link(const char *from, const char *to)
{
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int mkdir(const char *path, mode_t mode)
{
    return result(::mkdir(real(path).c_str(), mode));
}

int rmdir(const char *path)
{
    return result(::rmdir(real(path).c_str()));
}

int chmod(const char *path, mode_t mode, fuse_file_info *)
{
    return result(::chmod(real(path).c_str(), mode));
}

int chown(const char *path, uid_t uid, gid_t gid, fuse_file_info *)
{
    return result(::lchown(real(path).c_str(), uid, gid));
}

int utimens(const char *path, const timespec times[2], fuse_file_info *)
{
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int statfs(const char *path, struct statvfs *status)
{
    return result(::statvfs(real(path).c_str(), status));
}

} // namespace faulty

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: faulty_fs BACKING MOUNTPOINT [--fail-write=TEXT] [--fail-fsync=TEXT] "
                   "[--fail-close=TEXT]\n",
                   stderr);
        return 64;
    }
    faulty::backing = argv[1];
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option.rfind("--fail-write=", 0) == 0)
            faulty::failWrite = option.substr(13);
        else if (option.rfind("--fail-fsync=", 0) == 0)
            faulty::failFsync = option.substr(13);
        else if (option.rfind("--fail-close=", 0) == 0)
            faulty::failClose = option.substr(13);
    }
    fuse_operations operations {};
    operations.getattr = faulty::getattr;
    operations.readdir = faulty::readdir;
    operations.open = faulty::open;
    operations.create = faulty::create;
    operations.read = faulty::read;
    operations.write = faulty::write;
    operations.fsync = faulty::fsync;
    operations.flush = faulty::flush;
    operations.release = faulty::release;
    operations.truncate = faulty::truncate;
    operations.unlink = faulty::unlink;
    operations.rename = faulty::rename;
    operations.link = faulty::link;
    operations.mkdir = faulty::mkdir;
    operations.rmdir = faulty::rmdir;
    operations.chmod = faulty::chmod;
    operations.chown = faulty::chown;
    operations.utimens = faulty::utimens;
    operations.statfs = faulty::statfs;
    std::vector<char *> fuseArgs {argv[0], argv[2], const_cast<char *>("-o"),
                                  const_cast<char *>("fsname=faulty_fs,allow_other")};
    return fuse_main(int(fuseArgs.size()), fuseArgs.data(), &operations, nullptr);
}
