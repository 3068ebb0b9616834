#pragma once

// The drive, folder and file lists of the location chooser.
//
// The three start on the process's current drive and folder. After an error in a handler of
// the drive list, or in opening a folder of the folder list, they put themselves back in step
// with each other once the error has been shown: a folder list whose folder has gone moves to
// its nearest ancestor that can still be read, and the drive list shows the drive that holds
// the folder list's folder again. So they do, before the error is shown, when a handler asks
// the folder list for its folder and finds its volume unmounted. They find each other in their
// window's client area; a window holds one of each at most.

#include "design.h"
#include "forms.h"
#include "runtime/files/places.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace runtime {

class DriveList;
class DirList;

namespace detail {
void settleLocation(QWidget *client);
}

// One entry per drive of the machine, "/media/usb [LABEL]" with an icon for its kind; Drive
// is the selected one. The list is read afresh each time it opens.
class DriveList : public QComboBox
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
    };
    DriveList(Form &form, const Design &design);

    Drive drive() const;
    // Raises change() when the drive changes; NotReady when it is no drive of the machine.
    void setDrive(const Drive &drive);

    void showPopup() override;

Q_SIGNALS:
    void change(); // the selected drive changed

private:
    friend void detail::settleLocation(QWidget *client);

    void reread();
    void select(const Drive &drive); // quietly: raises no change()
    void selectedIndexChanged(int index);

    Drive m_lastDrive {};
};

// The open folder's ancestors from the root down, each a step further in with an open-folder
// icon, the open folder highlighted, then its subfolders a step further in with closed-folder
// icons. A single click only highlights; a double click or Enter opens the folder.
class DirList : public QListWidget
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
    };
    DirList(Form &form, const Design &design);

    // The open folder, full native path. NotReady when the folder is no longer on the drive it
    // was opened on (its volume unmounted, an empty mount point left in its place); the lists
    // have then re-read and re-aligned themselves.
    QString path();
    // Raises change() when the folder changes; PathNotFound, PermissionDenied or NotReady when
    // the folder cannot be listed, and then the list stays where it was.
    void setPath(const QString &folder);
    void setPath(const Drive &drive); // moves to that drive's current folder

Q_SIGNALS:
    void change();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend void detail::settleLocation(QWidget *client);

    void display(const QString &folder, const QStringList &children);
    void open(QListWidgetItem *item);
    void settle();

    QString m_path;
    FolderPlace m_place {};
};

// The files of its folder that match its pattern; FileName is the selected bare name.
class FileList : public QListWidget
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
        QString pattern = QStringLiteral("*.*");
    };
    FileList(Form &form, const Design &design);

    QString path() const { return m_path; }
    // Relists by the pattern. When the folder cannot be listed the list is left empty on it,
    // so that it never shows another folder's files, and the error is raised.
    void setPath(const QString &folder);
    QString fileName() const; // empty while no file is selected
    QString pattern() const { return m_pattern; }

Q_SIGNALS:
    void click(); // the user selected a file

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void relist(const QStringList &names);

    QString m_pattern;
    QString m_path;
    bool m_relisting = false;
};

} // namespace runtime
