#pragma once

// The drive, folder and file lists of the location chooser.

#include "design.h"
#include "forms.h"

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace runtime {

// A drive: a mounted volume. Kept apart from a folder path, since a mount point is also a folder.
struct Drive
{
    QString mountPoint {}; // native path of the volume's root
    friend bool operator==(const Drive &, const Drive &) = default;
};

// One entry per drive of the machine; Drive is the selected one.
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
    void setDrive(const Drive &drive);

Q_SIGNALS:
    void change(); // the selected drive changed
};

// The open folder's ancestors, the open folder, and its subfolders.
class DirList : public QListWidget
{
    Q_OBJECT
public:
    struct Design
    {
        Twips rect {};
    };
    DirList(Form &form, const Design &design);

    QString path() const; // the open folder, full native path
    void setPath(const QString &folder); // raises change() when the folder changes
    void setPath(const Drive &drive); // moves to that drive's current folder

Q_SIGNALS:
    void change();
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

    QString path() const;
    void setPath(const QString &folder); // relists by the pattern
    QString fileName() const;

Q_SIGNALS:
    void click(); // the user selected a file
};

} // namespace runtime
