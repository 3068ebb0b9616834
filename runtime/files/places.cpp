#include "places.h"

#include "messages.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

bool isWithin(const QString &path, const QString &folder)
{
    if (folder == root)
        return path.startsWith(u'/');
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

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

namespace {

// A field of mountinfo, its space, tab, newline and backslash written as octal escapes.
QByteArray unescaped(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            bytes += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                          (field[i + 3] - '0'));
            i += 3;
        } else {
            bytes += field[i];
        }
    }
    return bytes;
}

// The same mount point mounted again: the last mount stands where the first one stood.
std::vector<Volume> lastMountOfEach(std::vector<Volume> volumes)
{
    QHash<QString, size_t> seen;
    seen.reserve(qsizetype(volumes.size()));
    std::vector<Volume> unique;
    unique.reserve(volumes.size());
    for (Volume &volume : volumes) {
        volume.mountPoint = cleanFolder(volume.mountPoint);
        const auto it = seen.constFind(volume.mountPoint);
        if (it != seen.cend()) {
            unique[*it] = std::move(volume);
        } else {
            seen.insert(volume.mountPoint, unique.size());
            unique.push_back(std::move(volume));
        }
    }
    return unique;
}

QByteArray realDevice(const QByteArray &device)
{
    char real[PATH_MAX];
    return ::realpath(device.constData(), real) ? QByteArray(real) : device;
}

// The labels of the devices, by the device's real path: /dev/disk/by-label names a link to each
// labelled device after its label, with udev's escapes (\x20 for a space).
QHash<QByteArray, QString> deviceLabels()
{
    QHash<QByteArray, QString> labels;
    const char folder[] = "/dev/disk/by-label";
    DIR *dir = ::opendir(folder);
    if (!dir)
        return labels;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        QByteArray name(entry->d_name);
        QByteArray label;
        for (qsizetype i = 0; i < name.size(); ++i) {
            bool ok = false;
            if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
                const char c = char(name.mid(i + 2, 2).toInt(&ok, 16));
                if (ok) {
                    label += c;
                    i += 3;
                    continue;
                }
            }
            label += name[i];
        }
        labels.insert(realDevice(QByteArray(folder) + '/' + name), QString::fromUtf8(label));
    }
    ::closedir(dir);
    return labels;
}

} // namespace

std::vector<Volume> parseMountInfo(const QByteArray &table)
{
    std::vector<Volume> volumes;
    const QHash<QByteArray, QString> labels = deviceLabels();
    const QStringList media = mediaFolders();
    for (qsizetype start = 0, end = 0; start < table.size(); start = end + 1) {
        end = table.indexOf('\n', start);
        if (end < 0)
            end = table.size();
        // id parent major:minor root mount-point options [optional…] - type source super-options
        const QByteArrayView line = QByteArrayView(table).sliced(start, end - start);
        QList<QByteArrayView> fields;
        for (qsizetype from = 0, to = 0; from < line.size(); from = to + 1) {
            to = line.indexOf(' ', from);
            if (to < 0)
                to = line.size();
            fields.append(line.sliced(from, to - from));
        }
        const qsizetype dash = fields.indexOf(QByteArrayView("-"));
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        Volume volume {QFile::decodeName(unescaped(fields[4])),
                       unescaped(fields[dash + 2]),
                       unescaped(fields[dash + 1]),
                       {},
                       true};
        if (volume.mountPoint.isEmpty())
            continue;
        volumes.push_back(std::move(volume));
    }
    volumes = lastMountOfEach(std::move(volumes));
    for (Volume &volume : volumes) {
        if (!isDrive(volume, media))
            continue;
        if (volume.device.startsWith('/'))
            volume.label = labels.value(realDevice(volume.device));
        struct statfs status;
        volume.ready = ::statfs(QFile::encodeName(volume.mountPoint).constData(), &status) == 0;
    }
    return volumes;
}

std::vector<Volume> systemVolumes()
{
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return {{root, {}, {}, {}, true}};
    return parseMountInfo(table.readAll());
}

namespace {

// A burst of changes is gathered until the table has been quiet this long, or read at the
// latest after the longest gathering, so that a long burst is followed as it goes.
constexpr int quietMs = 20;
constexpr auto longestGathering = std::chrono::milliseconds(200);

Volumes readTable(const QString &path)
{
    QFile table(path);
    if (!table.open(QIODevice::ReadOnly))
        return std::make_shared<const std::vector<Volume>>(
                std::vector<Volume> {{root, {}, {}, {}, true}});
    return std::make_shared<const std::vector<Volume>>(parseMountInfo(table.readAll()));
}

} // namespace

MountTable::MountTable(const QString &table, QObject *parent)
    : QObject(parent),
      m_table(table),
      m_fd(::open(QFile::encodeName(table).constData(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_volumes = readTable(table);
        return;
    }
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    // Opened before this first reading, the watch tells of any change made after it.
    std::promise<Volumes> first;
    m_first = first.get_future();
    m_reader = std::thread([this, first = std::move(first)]() mutable {
        first.set_value(readTable(m_table));
        follow();
    });
}

Volumes MountTable::volumes() const
{
    if (!m_volumes)
        m_volumes = m_first.get();
    return m_volumes;
}

MountTable::~MountTable()
{
    if (m_reader.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
        m_reader.join();
    }
    if (m_stop >= 0)
        ::close(m_stop);
    if (m_fd >= 0)
        ::close(m_fd);
}

void MountTable::reread()
{
    take(readTable(m_table));
}

void MountTable::take(Volumes volumes)
{
    if (*volumes == *this->volumes())
        return;
    m_volumes = std::move(volumes);
    Q_EMIT changed();
}

// The reader thread. The kernel clears the mark as it reports it, so the table needs no reading
// through this descriptor for the next change to be told again.
void MountTable::follow()
{
    using namespace std::chrono;
    pollfd waits[2] = {{m_fd, POLLPRI, 0}, {m_stop, POLLIN, 0}};
    const auto wait = [&](int timeoutMs) {
        while (::poll(waits, 2, timeoutMs) < 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    };
    for (;;) {
        if (!wait(-1) || waits[1].revents)
            return;
        if (!(waits[0].revents & POLLPRI))
            continue;
        const auto start = steady_clock::now();
        while (steady_clock::now() - start < longestGathering) {
            if (!wait(quietMs) || waits[1].revents)
                return;
            if (!(waits[0].revents & POLLPRI))
                break;
        }
        QMetaObject::invokeMethod(
                this, [this, volumes = readTable(m_table)] { take(volumes); },
                Qt::QueuedConnection);
    }
}

Places::Places()
    : m_currentFolder([] { return QDir::currentPath(); }), m_mediaFolders(mediaFolders())
{
    setVolumeSource({});
}

Places::VolumeSource Places::setVolumeSource(VolumeSource source)
{
    VolumeSource was = std::exchange(m_volumes, std::move(source));
    // No reader follows the system's table behind a table of one's own, so that no mount
    // elsewhere on the machine is told as a change of it. On its return the system's table is
    // read afresh: it may have changed meanwhile.
    if (m_volumes) {
        m_table.reset();
    } else if (!m_table) {
        m_table = std::make_unique<MountTable>();
        connect(m_table.get(), &MountTable::changed, this, &Places::volumesChanged);
    } else {
        m_table->reread();
    }
    return was;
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

Volumes Places::volumes() const
{
    if (m_volumes)
        return std::make_shared<const std::vector<Volume>>(lastMountOfEach(m_volumes()));
    return m_table->volumes();
}

void Places::reread()
{
    if (!m_volumes)
        m_table->reread();
}

std::vector<DriveEntry> Places::drives() const
{
    std::vector<DriveEntry> entries;
    const Volumes table = volumes();
    for (const Volume &volume : *table) {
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
    const Volumes table = volumes();
    const std::vector<Volume> &mounted = *table;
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
    const QString clean = cleanFolder(folder);
    const auto place = [&] {
        QStringList mountPoints;
        const Volumes table = volumes();
        for (const Volume &v : *table)
            mountPoints.append(v.mountPoint);
        QString mountPoint = holder(clean, mountPoints);
        if (mountPoint.isEmpty())
            mountPoint = root;
        return FolderPlace {clean, mountPoint, identityOf(mountPoint), identityOf(clean)};
    };
    FolderPlace found = place();
    // A folder on another device than the volume the table says holds it: a volume mounted
    // since the table was last read (or a subvolume of its own device). Asked again of the
    // table as it is now, so that a folder chosen at once on a new volume is known as on it.
    if (!m_volumes && found.folderIdentity.device != 0 &&
        found.folderIdentity.device != found.mountPointIdentity.device) {
        m_table->reread();
        found = place();
    }
    return found;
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
