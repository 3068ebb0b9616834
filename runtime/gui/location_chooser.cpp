#include "location_chooser.h"

#include "application.h"
#include "lists.h"
#include "runtime/files/messages.h"

#include <QDir>
#include <QFile>
#include <QScopedValueRollback>

#include <algorithm>

#include <sys/stat.h>

namespace runtime {

namespace {

// Long enough to gather a burst (a folder unpacked, a tree removed) into one relisting, short
// enough that the lists keep up with the disk as the user sees it.
constexpr int gatheringMs = 250;
// How often a folder the system would not watch is looked at, as Qt's own polling does.
constexpr int pollingMs = 1000;

bool runHandlers(const std::function<void()> &handlers)
{
    return Application::instance().runEvent(handlers);
}

} // namespace

LocationChooser::LocationChooser(Form &form, TextBox &nameBox)
    : m_form(form), m_places(Application::instance().places())
{
    m_folder = m_places.startFolder();
    m_place = m_places.placeOf(m_folder);
    m_drive = m_places.driveOf(m_folder);
    m_fileFolder = m_folder;

    connect(&nameBox, &QLineEdit::textEdited, this, [this] { m_typedSinceClick = true; });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &LocationChooser::folderChanged);
    connect(&m_places, &Places::volumesChanged, this, &LocationChooser::diskChanged);
    m_polling.setInterval(pollingMs);
    connect(&m_polling, &QTimer::timeout, this, &LocationChooser::poll);
    m_gathering.setSingleShot(true);
    m_gathering.setInterval(gatheringMs);
    connect(&m_gathering, &QTimer::timeout, this, [this] {
        if (std::exchange(m_changedMeanwhile, false))
            diskChanged();
    });
    // An unloaded window raises no more events, whatever the disk does.
    connect(&form, &Form::unloaded, this, [this] {
        disconnect(&m_places, nullptr, this, nullptr);
        disconnect(&m_watcher, nullptr, this, nullptr);
        m_gathering.stop();
        m_polling.stop();
        m_changedMeanwhile = false;
    });
}

LocationChooser::~LocationChooser() = default;

void LocationChooser::attach(DriveList &list)
{
    m_drives = &list;
    showDrives();
}

void LocationChooser::attach(DirList &list)
{
    m_dirs = &list;
    list.display(m_folder, subfolders(m_folder), DirList::Highlight::OpenFolder);
    watch();
}

void LocationChooser::attach(FileList &list)
{
    m_files = &list;
    connect(&list, &FileList::click, this, [this] { m_typedSinceClick = false; });
    listFiles();
    watch();
}

void LocationChooser::setDrive(const Drive &drive)
{
    const std::vector<DriveEntry> drives = m_places.drives();
    const bool listed = std::any_of(drives.begin(), drives.end(),
                                    [&](const DriveEntry &entry) { return entry.drive == drive; });
    if (!listed)
        throw failure(Failed::Drive, QDir::toNativeSeparators(drive.mountPoint), Cause::Gone);
    if (drive == m_drive)
        return;
    if (m_drives)
        m_drives->display(drives, drive);
    changeDrive(drive);
}

void LocationChooser::pickDrive(const Drive &drive)
{
    changeDrive(drive);
}

void LocationChooser::rereadDrives()
{
    m_places.reread();
    showDrives();
}

void LocationChooser::changeDrive(const Drive &drive)
{
    if (drive == m_drive || !m_drives)
        return;
    const QScopedValueRollback running(m_running, m_running + 1);
    m_drive = drive;
    // A failure of the handler, or of one it caused to run, puts the lists back in step.
    if (!runHandlers([this] { Q_EMIT m_drives->change(); }))
        settle();
}

QString LocationChooser::folder() const
{
    if (!m_places.isStillThere(m_place))
        throw failure(Failed::Drive, QDir::toNativeSeparators(m_place.mountPoint), Cause::Gone);
    for (const QString &left : m_leftMountPoints) {
        if (isWithin(m_folder, left) && m_places.placeOf(left).mountPoint != left)
            throw failure(Failed::Drive, QDir::toNativeSeparators(left), Cause::Gone);
    }
    return m_folder;
}

void LocationChooser::setFolder(const QString &folder)
{
    const QString target = cleanFolder(folder);
    const QStringList children = subfolders(target);
    // The same path may be another folder now: the mount point a volume left.
    const bool changed = target != m_folder || !m_places.isStillThere(m_place);
    m_folder = target;
    m_place = m_places.placeOf(target);
    if (m_dirs)
        m_dirs->display(target, children, DirList::Highlight::OpenFolder);
    watch();
    if (changed && m_dirs)
        Q_EMIT m_dirs->change();
}

void LocationChooser::setFolder(const Drive &drive)
{
    setFolder(m_places.currentFolder(drive));
}

void LocationChooser::openFolder(const QString &folder)
{
    const QScopedValueRollback running(m_running, m_running + 1);
    if (!runHandlers([this, &folder] { setFolder(folder); }))
        settle();
}

void LocationChooser::setFileFolder(const QString &folder)
{
    m_fileFolder = cleanFolder(folder);
    watch();
    listFiles();
}

// The folder list leaves a folder that has gone for the nearest that is there, and moves also
// when the folder's volume has gone from under it; then the drive list shows the drive that
// holds the folder.
void LocationChooser::settle()
{
    const QScopedValueRollback running(m_running, m_running + 1);
    runHandlers([this] { setFolder(nearestListable(m_folder)); });
    m_drive = m_places.driveOf(m_folder);
    showDrives();
}

// The volume the open folder was on is no longer mounted where it was: unmounted, or another
// mounted in its place.
bool LocationChooser::volumeWent() const
{
    const QString &mountPoint = m_place.mountPoint;
    if (mountPoint == u'/')
        return false;
    const FolderPlace now = m_places.placeOf(mountPoint);
    return now.mountPoint != mountPoint || now.mountPointIdentity != m_place.mountPointIdentity;
}

// Out of the mount point, to the nearest folder on the volume it was mounted on, and the user
// told which volume went.
void LocationChooser::leaveVolume()
{
    const QString mountPoint = m_place.mountPoint;
    if (!m_leftMountPoints.contains(mountPoint))
        m_leftMountPoints.append(mountPoint);
    const QScopedValueRollback running(m_running, m_running + 1);
    runHandlers([&] {
        setFolder(nearestListable(QDir::cleanPath(mountPoint + QStringLiteral("/.."))));
    });
    m_drive = m_places.driveOf(m_folder);
    showDrives();
    Application::instance().messageBox({volumeRemovedNotice(QDir::toNativeSeparators(mountPoint),
                                                            QDir::toNativeSeparators(m_folder)),
                                        0,
                                        {}});
}

void LocationChooser::showDrives()
{
    if (m_drives)
        m_drives->display(m_places.drives(), m_drive);
}

void LocationChooser::listFiles()
{
    if (!m_files)
        return;
    QStringList names;
    try {
        names = matchingFiles(m_fileFolder, m_files->pattern());
    } catch (const Error &) {
        m_files->display({}, FileList::Selection::None);
        throw;
    }
    m_files->display(names, FileList::Selection::None);
}

// The folders shown: the open folder with its ancestors, which the folder list shows too and
// whose renaming takes the open folder away, and the file list's folder.
void LocationChooser::watch()
{
    QStringList wanted = ancestry(m_folder);
    if (!m_fileFolder.isEmpty() && !wanted.contains(m_fileFolder))
        wanted.append(m_fileFolder);
    const QStringList watching = m_watcher.directories();
    // A watch follows the folder it began on: one mounted over, or removed and made again
    // under its name, is watched afresh. One the system dropped (the folder removed) goes too.
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        const bool dropped = !watching.contains(it->first);
        if (dropped || !wanted.contains(it->first) || identityOf(it->first) != it->second) {
            if (!dropped)
                m_watcher.removePath(it->first);
            it = m_watched.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &folder : std::as_const(wanted)) {
        if (m_watched.contains(folder))
            continue;
        if (m_watcher.addPath(folder)) {
            m_watched.emplace(folder, identityOf(folder));
            m_polled.erase(folder);
        } else if (!m_polled.contains(folder)) {
            m_polled.emplace(folder, lookAt(folder));
        }
    }
    std::erase_if(m_polled, [&](const auto &entry) { return !wanted.contains(entry.first); });
    if (m_polled.empty())
        m_polling.stop();
    else if (!m_polling.isActive() && m_dirs)
        m_polling.start();
}

// What a look at a folder sees: which folder it is and when its entries last changed.
LocationChooser::Look LocationChooser::lookAt(const QString &folder)
{
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return {};
    return {{quint64(status.st_dev), quint64(status.st_ino)},
            qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// The folders the system does not watch, looked at: one that changed is followed as a watch
// would have told.
void LocationChooser::poll()
{
    QStringList changed;
    for (auto &[folder, look] : m_polled) {
        const Look now = lookAt(folder);
        if (now != look) {
            look = now;
            changed.append(folder);
        }
    }
    for (const QString &folder : std::as_const(changed))
        folderChanged(folder);
}

// What changes in an ancestor (a busy /tmp, a home folder) matters only when it takes the open
// folder away, by a rename on the way to it.
void LocationChooser::folderChanged(const QString &folder)
{
    if (folder == m_folder || folder == m_fileFolder ||
        identityOf(m_folder) != m_place.folderIdentity)
        diskChanged();
}

void LocationChooser::diskChanged()
{
    if (m_gathering.isActive() || m_running > 0) {
        m_changedMeanwhile = true;
        if (!m_gathering.isActive())
            m_gathering.start();
        return;
    }
    followTheDisk();
    m_gathering.start();
}

// Each list shows what is on the disk now, keeping what the user chose where it is still
// there. A folder or volume gone from under the lists moves them as after an error; a folder
// that is there but cannot be read now (its rights taken away) keeps its lists as they were,
// and the user is told when they act on it.
void LocationChooser::followTheDisk()
{
    const QScopedValueRollback running(m_running, m_running + 1);
    watch();
    const QString selected = m_files ? m_files->fileName() : QString();
    const QString filesWere = m_fileFolder;
    bool there = m_places.isStillThere(m_place);
    if (there && m_dirs) {
        try {
            m_dirs->display(m_folder, subfolders(m_folder), DirList::Highlight::Kept);
        } catch (const Error &error) {
            there = !isMissing(error.cause());
        }
    }
    if (there)
        showDrives();
    else if (volumeWent())
        leaveVolume();
    else
        settle();
    if (m_files && m_fileFolder == filesWere) {
        try {
            m_files->display(matchingFiles(m_fileFolder, m_files->pattern()),
                             FileList::Selection::Kept);
        } catch (const Error &error) {
            if (isMissing(error.cause()))
                m_files->display({}, FileList::Selection::None);
        }
    }
    // The selected file has gone: so does its name from the box, unless the user has put
    // something of their own there since.
    if (m_files && !selected.isEmpty() && m_files->fileName().isEmpty() && !m_typedSinceClick)
        runHandlers([this] { Q_EMIT m_files->click(); });
}

} // namespace runtime
