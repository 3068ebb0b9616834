#pragma once

// The place the drive, folder and file lists choose, held in one object; the lists are its
// views (lists.h).
//
// It holds the selected drive, the open folder with its place on the disk (the volume it lies
// on, by identity) and the folder the file list shows. It follows the disk: the folders shown
// are watched, and so is the mount table, and the lists are read again as soon as either
// changes, the rest of a burst of changes together a moment later.
//
// After an error in a handler the lists raised, and whenever the open folder has gone from the
// disk or its volume from the machine, it puts the three back in step: the folder list moves to
// the nearest folder that is there, the drive list shows the drive holding it, and the file
// list follows through the folder list's change event. A volume that went takes the lists out
// of its mount point too, which is left behind as an empty folder of the disk beneath: what is
// saved there is hidden under the volume when it comes back. The user is told once.

#include "controls.h"
#include "runtime/files/places.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>

namespace runtime {

class DriveList;
class DirList;
class FileList;

class LocationChooser : public QObject
{
    Q_OBJECT
public:
    // The lists stand in the form's client area. nameBox is the box the file list's clicks
    // fill: when the selected file goes from the disk, the file list raises its click again,
    // with nothing selected, unless the user has typed in the box since the last click.
    LocationChooser(Form &form, TextBox &nameBox);
    ~LocationChooser() override;
    LocationChooser(const LocationChooser &) = delete;
    LocationChooser &operator=(const LocationChooser &) = delete;

    QWidget *client() const { return m_form.client(); }

    // A list becomes a view as it is made, and is shown the place at once.
    void attach(DriveList &list);
    void attach(DirList &list);
    void attach(FileList &list);

    // The drive list's: the selected drive.
    Drive drive() const { return m_drive; }
    // Raises the drive list's change when the drive changes; Gone when it is no drive of the
    // machine. An error in the handler is shown, and the lists settle.
    void setDrive(const Drive &drive);
    // The user chose the drive from the list: as setDrive(), for a drive the list shows.
    void pickDrive(const Drive &drive);
    // The user opens the drive list: the mount table is read again.
    void rereadDrives();

    // The folder list's: the open folder. Throws Gone when that is no longer on the volume
    // it was opened on (the volume unmounted, an empty mount point left in its place), until
    // the lists have followed, and when it lies in the mount point of a volume that went while
    // the lists were open, until a volume is mounted there again.
    QString folder() const;
    // Raises the folder list's change when the folder changes; Missing, NoPermission
    // or NotReady when it cannot be listed, and then the lists stay where they were.
    void setFolder(const QString &folder);
    void setFolder(const Drive &drive); // that drive's current folder
    // The user opens a folder: an error is shown, then the lists settle.
    void openFolder(const QString &folder);

    // The file list's folder. setFileFolder() lists it by the file list's pattern; when it
    // cannot be listed the list is left empty on it, so that it never shows another folder's
    // files, and the error is raised.
    QString fileFolder() const { return m_fileFolder; }
    void setFileFolder(const QString &folder);

private:
    void changeDrive(const Drive &drive);
    void settle();
    void showDrives();
    void listFiles();
    void watch();
    void folderChanged(const QString &folder);
    void diskChanged();
    void followTheDisk();
    bool volumeWent() const;
    void leaveVolume();

    Form &m_form;
    Places &m_places;
    QPointer<DriveList> m_drives;
    QPointer<DirList> m_dirs;
    QPointer<FileList> m_files;

    Drive m_drive;
    QString m_folder;
    FolderPlace m_place;
    QString m_fileFolder;
    bool m_typedSinceClick = false;
    // The mount points of the volumes that went from under the lists.
    QStringList m_leftMountPoints;

    // Each folder watched, by what it was when the watch began.
    QFileSystemWatcher m_watcher;
    std::map<QString, FileIdentity> m_watched;
    // The folders the system would not watch (its watches used up): looked at now and then, by
    // their identity and times of change.
    struct Look
    {
        FileIdentity identity {};
        qint64 changed = 0; // nanoseconds: the folder's change time, and its modification time
        qint64 modified = 0;
        friend bool operator==(const Look &, const Look &) = default;
    };
    std::map<QString, Look> m_polled;
    QTimer m_polling;
    static Look lookAt(const QString &folder);
    void poll();
    // After one change is followed, others are gathered for a moment and followed together.
    QTimer m_gathering;
    bool m_changedMeanwhile = false;
    // Set while the chooser runs handlers: a change of the disk seen meanwhile (a message box
    // runs the event loop) waits until they are done.
    int m_running = 0;
};

} // namespace runtime
