#include "places.h"

#include "messages.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <memory>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

const QString root = u"/"_s;

// Kernel and container file systems that never hold a person's files.
bool isPseudoFileSystem(const QByteArray &type)
{
    static constexpr std::array types {
            "autofs",         "binfmt_misc",     "bpf",         "cgroup",     "cgroup2",
            "configfs",       "debugfs",         "devpts",      "devtmpfs",   "efivarfs",
            "fusectl",        "hugetlbfs",       "mqueue",      "nsfs",       "overlay",
            "proc",           "pstore",          "ramfs",       "rootfs",     "rpc_pipefs",
            "securityfs",     "selinuxfs",       "squashfs",    "sysfs",      "tmpfs",
            "tracefs",        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse",
            "fuse.squashfuse"};
    return std::any_of(types.begin(), types.end(), [&](const char *t) { return type == t; });
}

bool isNetworkFileSystem(const QByteArray &type)
{
    static constexpr std::array types {
            "nfs",           "nfs4",        "cifs",      "smb3",
            "smbfs",         "ncpfs",       "afs",       "ceph",
            "glusterfs",     "9p",          "davfs",     "fuse.sshfs",
            "fuse.rclone",   "fuse.davfs2", "fuse.s3fs", "fuse.glusterfs",
            "fuse.curlftpfs"};
    return std::any_of(types.begin(), types.end(), [&](const char *t) { return type == t; });
}

// "/a/b" lies within "/a" and within "/", not within "/a/bc".
bool isWithin(const QString &path, const QString &folder)
{
    if (folder == root)
        return path.startsWith(u'/');
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

// Folders of the system itself: what is mounted there belongs to the system, not to a person,
// but for the media folders.
bool isSystemPlace(const QString &mountPoint, const QStringList &media)
{
    static const QStringList places {u"/proc"_s, u"/sys"_s,   u"/dev"_s,   u"/run"_s,   u"/var"_s,
                                     u"/usr"_s,  u"/boot"_s,  u"/efi"_s,   u"/etc"_s,   u"/tmp"_s,
                                     u"/snap"_s, u"/opt"_s,   u"/srv"_s,   u"/bin"_s,   u"/sbin"_s,
                                     u"/lib"_s,  u"/lib32"_s, u"/lib64"_s, u"/libx32"_s};
    if (std::any_of(media.begin(), media.end(),
                    [&](const QString &folder) { return isWithin(mountPoint, folder); }))
        return false;
    return std::any_of(places.begin(), places.end(),
                       [&](const QString &place) { return isWithin(mountPoint, place); });
}

// The volume among the mount points that holds the path: the longest mount point it lies in.
QString holder(const QString &path, const QStringList &mountPoints)
{
    QString best;
    for (const QString &mountPoint : mountPoints) {
        if (isWithin(path, mountPoint) && mountPoint.size() > best.size())
            best = mountPoint;
    }
    return best;
}

// Case-insensitive and by the rules of the user's language; names the collator holds equal
// ("a" and "A") keep a fixed order between them.
void sortForPeople(QStringList &names)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

Error listingError(int error, const QString &folder)
{
    return systemFailure(Failed::Listing, QDir::toNativeSeparators(folder), error);
}

// A name as the lists show it. A byte that is not UTF-8 is shown as U+FFFD followed by an
// invisible WORD JOINER: the name looks as the user expects, yet it is not the name of another
// file that really has U+FFFD in it ("memo\x82.txt" beside "memo\uFFFD.txt"). Each entry so
// leads to its own file: the one with the real name opens, the other is not found by its name
// and the user is told to rename it.
QString listedName(const char *bytes)
{
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) == bytes)
        return name;
    QString marked = name;
    marked.replace(QChar(QChar::ReplacementCharacter), unspellableMark);
    return marked;
}

using FolderHandle = std::unique_ptr<DIR, int (*)(DIR *)>;

FolderHandle openFolder(const QString &folder)
{
    FolderHandle dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        throw listingError(errno, folder);
    return dir;
}

enum class EntryType { Folder, File };

// The folder's entries of one type, not hidden, by bare name. QDir cannot serve here: it
// lists an unreadable folder as an empty one, and it leaves out every name that is not UTF-8,
// which would hide such files from the user altogether. Those are listed with the bytes
// that are not UTF-8 shown as U+FFFD.
QStringList entries(const QString &folder, EntryType wanted)
{
    const FolderHandle dir = openFolder(folder);
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (entry->d_name[0] == '.') // hidden, and "." and ".."
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            // A link counts as what it points to; a broken one as nothing.
            struct stat target;
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &target, 0) != 0)
                continue;
            type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Devices, pipes and sockets are in neither list.
        if (type == (wanted == EntryType::Folder ? DT_DIR : DT_REG))
            names.append(listedName(entry->d_name));
    }
    if (errno != 0)
        throw listingError(errno, folder);
    return names;
}

} // namespace

QStringList mediaFolders()
{
    return {u"/run/media"_s};
}

bool isDrive(const Volume &volume, const QStringList &media)
{
    if (volume.mountPoint == root)
        return true;
    if (isPseudoFileSystem(volume.fileSystemType))
        return false;
    return !isSystemPlace(volume.mountPoint, media);
}

DriveKind driveKind(const Volume &volume)
{
    // nfs names its device "host:/path", sshfs "user@host:path", cifs "//host/share".
    if (isNetworkFileSystem(volume.fileSystemType) || volume.device.startsWith("//") ||
        (volume.device.contains(':') && !volume.device.startsWith("/dev/")))
        return DriveKind::Network;
    // Floppies, optical discs and memory cards by their device; a stick or a disk on USB by
    // the places the desktop mounts removable media in, as /dev/sd* tells no USB from SATA.
    static constexpr std::array removableDevices {"/dev/fd", "/dev/sr", "/dev/mmcblk"};
    const bool removableDevice =
            std::any_of(removableDevices.begin(), removableDevices.end(),
                        [&](const char *prefix) { return volume.device.startsWith(prefix); });
    if (removableDevice || volume.fileSystemType == "iso9660" || volume.fileSystemType == "udf" ||
        isWithin(volume.mountPoint, u"/media"_s) || isWithin(volume.mountPoint, u"/run/media"_s))
        return DriveKind::Removable;
    return DriveKind::Fixed;
}

std::vector<Volume> systemVolumes()
{
    std::vector<Volume> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        volumes.push_back({cleanFolder(storage.rootPath()), storage.device(),
                           storage.fileSystemType(), storage.name(), storage.isReady()});
    }
    return volumes;
}

MountTableWatch::MountTableWatch(const QString &table, QObject *parent)
    : QObject(parent), m_fd(::open(QFile::encodeName(table).constData(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd < 0)
        return;
    // Qt's name for a wait on POLLPRI. The kernel clears the mark as it reports it, so the
    // table needs no reading here for the next change to be told again.
    auto *notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &MountTableWatch::changed);
}

MountTableWatch::~MountTableWatch()
{
    // The notifier goes first: it must not watch a descriptor that is closed.
    qDeleteAll(findChildren<QSocketNotifier *>());
    if (m_fd >= 0)
        ::close(m_fd);
}

Places::Places()
    : m_currentFolder([] { return QDir::currentPath(); }), m_mediaFolders(mediaFolders())
{
    setVolumeSource({});
}

Places::VolumeSource Places::setVolumeSource(VolumeSource source)
{
    if (!source && !m_watch) {
        m_watch = std::make_unique<MountTableWatch>();
        connect(m_watch.get(), &MountTableWatch::changed, this, &Places::volumesChanged);
    } else if (source) {
        m_watch.reset();
    }
    return std::exchange(m_volumes, std::move(source));
}

Places::FolderSource Places::setCurrentFolderSource(FolderSource source)
{
    return std::exchange(m_currentFolder, std::move(source));
}

QStringList Places::setMediaFolders(QStringList folders)
{
    for (QString &folder : folders)
        folder = cleanFolder(folder);
    return std::exchange(m_mediaFolders, std::move(folders));
}

std::vector<Volume> Places::volumes() const
{
    // A mount point mounted over again shows the last mount only, as the system does.
    std::vector<Volume> unique;
    for (const Volume &volume : m_volumes ? m_volumes() : systemVolumes()) {
        Volume clean = volume;
        clean.mountPoint = cleanFolder(volume.mountPoint);
        const auto same = std::find_if(unique.begin(), unique.end(), [&](const Volume &v) {
            return v.mountPoint == clean.mountPoint;
        });
        if (same != unique.end())
            *same = std::move(clean);
        else
            unique.push_back(std::move(clean));
    }
    return unique;
}

std::vector<DriveEntry> Places::drives() const
{
    std::vector<DriveEntry> entries;
    for (const Volume &volume : volumes()) {
        if (isDrive(volume, m_mediaFolders))
            entries.push_back({{volume.mountPoint}, volume.label, driveKind(volume)});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(entries.begin(), entries.end(), [&](const DriveEntry &a, const DriveEntry &b) {
        const QString &x = a.drive.mountPoint;
        const QString &y = b.drive.mountPoint;
        if ((x == root) != (y == root))
            return x == root;
        const int order = collator.compare(x, y);
        return order != 0 ? order < 0 : x < y;
    });
    return entries;
}

Drive Places::driveOf(const QString &folder) const
{
    QStringList mountPoints;
    for (const DriveEntry &entry : drives())
        mountPoints.append(entry.drive.mountPoint);
    const QString held = holder(cleanFolder(folder), mountPoints);
    return {held.isEmpty() ? root : held};
}

QString Places::currentFolder(const Drive &drive) const
{
    const std::vector<Volume> mounted = volumes();
    const auto volume = std::find_if(mounted.begin(), mounted.end(), [&](const Volume &v) {
        return v.mountPoint == drive.mountPoint;
    });
    if (volume == mounted.end())
        throw failure(Failed::Drive, drive.mountPoint, Cause::Gone);
    if (!volume->ready)
        throw failure(Failed::Drive, drive.mountPoint, Cause::NotReady);
    // Every volume counts here, shown as a drive or not: a current folder in /dev/shm lies on
    // that memory volume, not on the root drive.
    QStringList mountPoints;
    for (const Volume &v : mounted)
        mountPoints.append(v.mountPoint);
    const QString current = cleanFolder(m_currentFolder());
    if (!current.isEmpty() && holder(current, mountPoints) == drive.mountPoint)
        return current;
    return drive.mountPoint;
}

FileIdentity identityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

FolderPlace Places::placeOf(const QString &folder) const
{
    QStringList mountPoints;
    for (const Volume &v : volumes())
        mountPoints.append(v.mountPoint);
    const QString clean = cleanFolder(folder);
    QString mountPoint = holder(clean, mountPoints);
    if (mountPoint.isEmpty())
        mountPoint = root;
    return {clean, mountPoint, identityOf(mountPoint), identityOf(clean)};
}

bool Places::isStillThere(const FolderPlace &place) const
{
    const FolderPlace now = placeOf(place.folder);
    if (now.mountPoint != place.mountPoint || now.mountPointIdentity != place.mountPointIdentity)
        return false;
    return now.folderIdentity == FileIdentity {} ||
            now.folderIdentity.device == place.folderIdentity.device;
}

QString Places::startFolder() const
{
    const QString current = m_currentFolder();
    return nearestListable(current.isEmpty() ? root : current);
}

QString cleanFolder(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    return QDir::cleanPath(QDir(QDir::fromNativeSeparators(folder)).absolutePath());
}

void checkListable(const QString &folder)
{
    openFolder(folder);
}

QString nearestListable(const QString &folder)
{
    QString candidate = cleanFolder(folder);
    while (candidate != root) {
        try {
            checkListable(candidate);
            return candidate;
        } catch (const Error &) {
            candidate = QDir::cleanPath(candidate + u"/.."_s);
        }
    }
    return root;
}

QStringList ancestry(const QString &folder)
{
    QStringList chain {root};
    QString path;
    for (const QString &part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        chain.append(path);
    }
    return chain;
}

QStringList subfolders(const QString &folder)
{
    QStringList names = entries(folder, EntryType::Folder);
    sortForPeople(names);
    return names;
}

QStringList matchingFiles(const QString &folder, const QString &pattern)
{
    std::vector<QRegularExpression> filters;
    for (const QString &part : pattern.split(u';', Qt::SkipEmptyParts)) {
        // The platform's "*.*" is every file, also one without a dot in its name.
        const QString wildcard = part.trimmed() == u"*.*"_s ? u"*"_s : part.trimmed();
        filters.emplace_back(QRegularExpression::wildcardToRegularExpression(wildcard),
                             QRegularExpression::CaseInsensitiveOption);
    }
    QStringList names = entries(folder, EntryType::File);
    names.removeIf([&](const QString &name) {
        return std::none_of(filters.begin(), filters.end(), [&](const QRegularExpression &filter) {
            return filter.match(name).hasMatch();
        });
    });
    sortForPeople(names);
    return names;
}

} // namespace runtime
