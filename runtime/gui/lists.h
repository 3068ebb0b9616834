#pragma once

// The drive, folder and file lists of the location chooser: views of one LocationChooser,
// which holds the place they show (location_chooser.h). Each list turns the user's mouse and
// keys into a request to it and raises its own event; what a list shows, the chooser tells it.

#include "design.h"
#include "location_chooser.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

#include <vector>

namespace runtime {

// One entry per drive of the machine, "/media/usb [LABEL]" with an icon for its kind; Drive
// is the selected one. A combo box: on the closed list Up, Down, Home and End choose another
// drive at once; Alt+Down, F4 or Space drop it down.
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
    };
    DriveList(LocationChooser &location, const Design &design);

    Drive drive() const { return m_location.drive(); }
    // Raises change() when the drive changes; Gone when it is no drive of the machine.
    void setDrive(const Drive &drive) { m_location.setDrive(drive); }

    // The chooser's: the drives, one of them selected, raising nothing. A selected drive that
    // has gone stays listed, so that the selection does not change behind the user's back;
    // choosing it again tells what happened to it.
    void display(const std::vector<DriveEntry> &drives, const Drive &selected);

    void showPopup() override;

Q_SIGNALS:
    void change(); // the selected drive changed

private:
    LocationChooser &m_location;
};

// The open folder's ancestors from the root down, each a step further in with an open-folder
// icon, the open folder highlighted, then its subfolders a step further in with closed-folder
// icons. A single click or a key (Up, Down, Home, End, Page Up, Page Down, a first letter)
// only highlights; a double click or Enter opens the folder highlighted.
class DirList : public QListWidget
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
    };
    DirList(LocationChooser &location, const Design &design);

    // The open folder, full native path. Gone when the folder is no longer on the drive it
    // was opened on (its volume unmounted, an empty mount point left in its place).
    QString path() const { return m_location.folder(); }
    // Raises change() when the folder changes; Missing, NoPermission or NotReady when
    // the folder cannot be listed, and then the list stays where it was.
    void setPath(const QString &folder) { m_location.setFolder(folder); }
    void setPath(const Drive &drive) { m_location.setFolder(drive); } // that drive's current folder

    enum class Highlight {
        OpenFolder, // a folder opened: it is highlighted, near the top
        Kept,       // the same folder read again: the highlight and the scroll position stay
    };
    // The chooser's: the tree of the folder with its subfolders, raising nothing.
    void display(const QString &folder, const QStringList &children, Highlight highlight);

Q_SIGNALS:
    void change();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(QListWidgetItem *item);

    LocationChooser &m_location;
};

// The files of its folder that match its pattern; FileName is the selected bare name. Every
// key that moves the current entry (Up, Down, Home, End, Page Up, Page Down, also with Ctrl,
// and a first letter) selects the entry it lands on and raises click(), also when that is the
// entry it stood on: the first key on a list where nothing is selected yet, or on a list of
// one file.
class FileList : public QListWidget
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
        QString pattern = QStringLiteral("*.*");
    };
    FileList(LocationChooser &location, const Design &design);

    QString path() const { return m_location.fileFolder(); }
    // Relists by the pattern. When the folder cannot be listed the list is left empty on it,
    // so that it never shows another folder's files, and the error is raised.
    void setPath(const QString &folder) { m_location.setFileFolder(folder); }
    QString fileName() const; // empty while no file is selected
    QString pattern() const { return m_pattern; }

    enum class Selection {
        None, // another folder, or a list made anew: nothing selected
        Kept, // the same folder read again: the selected file, the current one and the scroll
              // position stay where those files still are
    };
    // The chooser's: the names, raising nothing.
    void display(const QStringList &names, Selection selection);

Q_SIGNALS:
    // The user selected a file. Raised too, with nothing selected, when the selected file has
    // gone from the disk and the name box still holds what the last click put there.
    void click();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    LocationChooser &m_location;
    QString m_pattern;
    // While the list is filled or a key moves through it: the selection it makes raises no
    // click of its own.
    bool m_quiet = false;
};

} // namespace runtime
