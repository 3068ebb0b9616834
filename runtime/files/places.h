#pragma once

// Drives, folders and files as the location chooser shows them, without any window.
//
// This platform has no drive letters. A drive is a mounted volume of the kind a person sees in
// a file manager's side bar: the root file system, separate home or data volumes, removable
// media and network mounts, and none of the pseudo or system file systems the kernel and the
// container machinery mount for themselves.

#include "error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace runtime {

// A drive: a mounted volume. Kept apart from a folder path, since a mount point is also a folder.
struct Drive
{
    QString mountPoint {}; // native path of the volume's root
    friend bool operator==(const Drive &, const Drive &) = default;
};

enum class DriveKind { Fixed, Removable, Network };

// One entry of the system's mount table.
struct Volume
{
    QString mountPoint {};
    QByteArray device {};
    QByteArray fileSystemType {};
    QString label {};  // empty when the volume has none
    bool ready = true; // false when the system cannot tell its size: mounted but not readable
    friend bool operator==(const Volume &, const Volume &) = default;
};

using Volumes = std::shared_ptr<const std::vector<Volume>>;

// A drive as the drive list shows it.
struct DriveEntry
{
    Drive drive {};
    QString label {};
    DriveKind kind = DriveKind::Fixed;
};

// Whether a clean path is the folder or lies in it: "/a/b" lies within "/a" and within "/",
// not within "/a/bc".
bool isWithin(const QString &path, const QString &folder);

// Folders inside the system's own (/run, /tmp, …) whose volumes are a person's drives all the
// same: where the desktop mounts removable media.
QStringList mediaFolders();

// Whether a mounted volume is what a person calls a drive. The root is always one, even as the
// overlay a container runs on. A volume in one of the media folders counts wherever they are.
bool isDrive(const Volume &volume, const QStringList &media = mediaFolders());
DriveKind driveKind(const Volume &volume);

// The volumes of a table in the kernel's mountinfo form, in the order mounted, each mount point
// once: one mounted over again shows its last mount only, as the system does. Labels are the
// names the system gives the devices in /dev/disk/by-label; whether a volume is ready is asked
// of the drives only (statfs), since a question to a hung network volume can take long.
std::vector<Volume> parseMountInfo(const QByteArray &table);
// This process's mount table now: /proc/self/mountinfo read and parsed once.
std::vector<Volume> systemVolumes();

// A file's identity on the system: its device and inode; both 0 when it cannot be found.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

FileIdentity identityOf(const QString &path);

// Where a folder was when it was chosen: on which volume, that volume's mount point and the
// folder itself each by identity. A volume unmounted under a folder leaves a folder of the same
// path behind, the empty mount point on the disk beneath, which this tells from the one chosen.
struct FolderPlace
{
    QString folder {};
    QString mountPoint {};
    FileIdentity mountPointIdentity {};
    FileIdentity folderIdentity {};
};

// The system's mount table, read once for each change away from the windows' thread.
//
// The kernel marks the process's mountinfo with an exceptional condition (POLLPRI) at every
// mount and unmount in its mount namespace. A reader thread waits on that, gathers a burst of
// changes (a container host starting mounts thousands of them) until the table is quiet for a
// moment, or for a while at the most, reads the table once, and hands it to the object's thread,
// which then tells of it if it holds something else. Questions are answered from the last table
// read, in no time whatever its size.
class MountTable : public QObject
{
    Q_OBJECT
public:
    // The table is first read on the reader thread at once, while the program starts; the
    // first question waits for it if it comes sooner.
    explicit MountTable(const QString &table = QStringLiteral("/proc/self/mountinfo"),
                        QObject *parent = nullptr);
    ~MountTable() override;
    MountTable(const MountTable &) = delete;
    MountTable &operator=(const MountTable &) = delete;

    // False where the table cannot be opened (no /proc): mounts are then seen only when the
    // table is next read.
    bool isWatching() const { return m_fd >= 0; }

    Volumes volumes() const;
    // Read again now, on this thread: where the user asks what is there (the drive list opened).
    void reread();

Q_SIGNALS:
    void changed();

private:
    void follow();
    void take(Volumes volumes);

    QString m_table;
    int m_fd = -1;
    int m_stop = -1;                      // an eventfd that ends the reader
    mutable std::future<Volumes> m_first; // the first reading, until it is taken
    mutable Volumes m_volumes;
    std::thread m_reader;
};

// The machine's drives and the process's current folder, with both sources replaceable.
//
// The runtime's Application owns the one instance the controls use; a test replaces the
// sources to stand in a mount table of its own, the same way it replaces the message box, and
// that source is asked at every question. The system's table is the one MountTable last read:
// each question costs a look through it, never a reading of it.
// The system's table is followed only while it is the one read: a mount elsewhere on the
// machine says nothing of a table of one's own, whose owner tells its changes itself.
class Places : public QObject
{
    Q_OBJECT
public:
    using VolumeSource = std::function<std::vector<Volume>()>;
    using FolderSource = std::function<QString()>;

    Places(); // the system's mount table and the process's current folder

    // An empty source stands for the system's table; the one replaced is returned.
    VolumeSource setVolumeSource(VolumeSource source);
    FolderSource setCurrentFolderSource(FolderSource source);
    // A mount table of its own names the folder its volumes are mounted in here.
    QStringList setMediaFolders(QStringList folders);

    // The drives, the root first and the others by mount point.
    std::vector<DriveEntry> drives() const;
    // The system's table read again at once (the user opened the drive list).
    void reread();

    // The drive that holds the folder: the listed drive with the longest mount point that is
    // the folder or one of its ancestors. The root drive holds whatever no other drive does.
    Drive driveOf(const QString &folder) const;

    // A drive's current folder: the process's current folder when that lies on the drive's
    // volume, else the drive's mount point. Throws NotReady when the drive is no longer mounted
    // or its volume cannot be read.
    QString currentFolder(const Drive &drive) const;

    // The folder's place now: the volume of the mount table that holds it, shown as a drive or
    // not.
    FolderPlace placeOf(const QString &folder) const;
    // Whether the folder is still on the volume it was chosen on: the same mount point, the
    // same root there, the folder on the same device. A folder that has gone is no question of
    // the drive's: it is left to the file's own errors.
    bool isStillThere(const FolderPlace &place) const;

    // Where the lists start: the process's current folder, or, should that have vanished or
    // become unreadable, its nearest ancestor that can be listed.
    QString startFolder() const;

Q_SIGNALS:
    // The mount table may hold something else now: raised by the watch on the system's table,
    // and by whoever stands in a table of its own when it changes that.
    void volumesChanged();

private:
    Volumes volumes() const;

    // Only while the system's table is read; read again where a question finds it behind the
    // disk (placeOf).
    std::unique_ptr<MountTable> m_table;
    VolumeSource m_volumes; // empty: the system's
    FolderSource m_currentFolder;
    QStringList m_mediaFolders;
};

// What the lists show for each byte of a name that is not UTF-8.
inline const QString unspellableMark = QStringLiteral("\uFFFD\u2060");

// A folder path in the form the lists keep: absolute, clean, no trailing separator but the
// root's.
QString cleanFolder(const QString &folder);

// Throws PathNotFound, PermissionDenied or NotReady when the folder cannot be listed.
void checkListable(const QString &folder);

// The nearest of the folder and its ancestors that can be listed; the root at the last.
QString nearestListable(const QString &folder);

// A clean folder and its ancestors from the root down: "/", "/home", "/home/user".
QStringList ancestry(const QString &folder);

// The folder's subfolders that are not hidden, by bare name, sorted as a person expects:
// without regard to case and by the rules of the user's language. Throws as checkListable().
QStringList subfolders(const QString &folder);

// The folder's files whose names match the pattern, by bare name, sorted like subfolders().
// The pattern holds wildcards ("*", "?"), several of them separated by ";", matched without
// regard to case; "*.*" means every file, as it did on the platform. Only ordinary files,
// read-only ones included, are listed: no hidden (dot) files, folders, devices, pipes, sockets
// or broken links. Throws as checkListable().
QStringList matchingFiles(const QString &folder, const QString &pattern);

} // namespace runtime
