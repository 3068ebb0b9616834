// The drive, folder and file lists on real folders, with the mount table replaced by a fake
// one: what they show, how they answer the mouse and the keys, and how they recover.

#include "runtime/files/error.h"
#include "runtime/gui/controls.h"
#include "runtime/gui/events.h"
#include "runtime/gui/lists.h"
#include "tests/support/fake_places.h"
#include "tests/support/list_input.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using runtime::Volume;
using test_support::click;
using test_support::doubleClick;
using test_support::entry;
using test_support::pick;

namespace {

// The chain as a window wires it, counting the events.
class Chooser : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Chooser";

    Chooser() : Form({.caption = u"Chooser"_s, .clientWidth = 6225, .clientHeight = 6075})
    {
        runtime::on(&Drive1, &runtime::DriveList::change, this, &Chooser::Drive1_Change);
        runtime::on(&Dir1, &runtime::DirList::change, this, &Chooser::Dir1_Change);
        runtime::on(&File1, &runtime::FileList::click, this, &Chooser::File1_Click);
    }

    void Drive1_Change()
    {
        ++driveChanges;
        Dir1.setPath(Drive1.drive());
    }
    void Dir1_Change()
    {
        ++dirChanges;
        File1.setPath(Dir1.path());
    }
    void File1_Click()
    {
        ++fileClicks;
        txtTargetFile.setText(File1.fileName());
    }

    runtime::TextBox txtTargetFile {*this, {.text = {}, .rect = {2520, 240, 2415, 270}}};
    runtime::LocationChooser location {*this, txtTargetFile};
    runtime::DriveList Drive1 {location, {.rect = {120, 840, 2175, 300}}};
    runtime::DirList Dir1 {location, {.rect = {120, 1440, 2175, 1770}}};
    runtime::FileList File1 {location, {.rect = {2520, 840, 2415, 2250}, .pattern = u"*.txt*"_s}};
    int driveChanges = 0;
    int dirChanges = 0;
    int fileClicks = 0;
};

QStringList texts(const QListWidget &list)
{
    QStringList all;
    for (int row = 0; row < list.count(); ++row)
        all.append(list.item(row)->text());
    return all;
}

QStringList texts(const QComboBox &box)
{
    QStringList all;
    for (int row = 0; row < box.count(); ++row)
        all.append(box.itemText(row));
    return all;
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// "bad", the byte 0xFF that no UTF-8 text holds, "-name"
const QByteArray invalidUtf8Name = QByteArray::fromHex("626164ff2d6e616d65");

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

    // The fake volumes' folder.
    std::unique_ptr<QTemporaryDir> m_tree;
    std::vector<Volume> m_volumes;
    std::optional<test_support::MessageBoxes> m_boxes;
    std::optional<test_support::FakePlaces> m_places;

    QString path(const QString &relative) const { return m_tree->filePath(relative); }
    QString home() const { return path(u"home"_s); }
    QString docs() const { return path(u"home/user/docs"_s); }
    QString usb() const { return path(u"usb"_s); }

    Chooser &chooser()
    {
        Chooser &form = runtime::form<Chooser>();
        runtime::show(form);
        return form;
    }

    void removeVolume(const QString &mountPoint)
    {
        std::erase_if(m_volumes, [&](const Volume &v) { return v.mountPoint == mountPoint; });
    }

private Q_SLOTS:
    void init()
    {
        m_tree = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tree->isValid());
        QDir root(m_tree->path());
        for (const QString &folder :
             {u"home/user/docs/sub1/inner"_s, u"home/user/docs/Sub2"_s, u"home/user/docs/.git"_s,
              u"usb/dir"_s, u"net"_s, u"floppy"_s})
            QVERIFY(root.mkpath(folder));
        for (const QString &file : {u"home/user/docs/memo.txt"_s, u"home/user/docs/MEMO2.TXT"_s,
                                    u"home/user/docs/notes.txt.bak"_s, u"home/user/docs/a.text"_s,
                                    u"home/user/docs/.hidden.txt"_s, u"usb/readme.txt"_s})
            touch(path(file));
        m_volumes = {
                {u"/"_s, "/dev/sda2", "ext4", {}, true},
                {home(), "/dev/sda3", "ext4", {}, true},
                {usb(), "/dev/mmcblk0p1", "vfat", u"MYDISK"_s, true},
                {path(u"net"_s), "server:/export", "nfs4", {}, true},
                {path(u"floppy"_s), "/dev/fd0", "vfat", {}, false}, // no disk in it
                {u"/proc"_s, "proc", "proc", {}, true},
        };
        m_places.emplace([this] { return m_volumes; }, [this] { return docs(); }, m_tree->path());
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Chooser::Name});
        m_places.reset();
        m_boxes.reset();
        m_tree.reset();
    }

    void startOnTheCurrentDriveAndFolder()
    {
        Chooser &form = chooser();
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.Drive1.currentText(), QDir::toNativeSeparators(home()));
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        QCOMPARE(texts(form.File1),
                 (QStringList {u"memo.txt"_s, u"MEMO2.TXT"_s, u"notes.txt.bak"_s}));

        // The ancestors from the root down, the open folder highlighted, then its subfolders.
        QStringList tree {u"/"_s};
        tree += docs().split(u'/', Qt::SkipEmptyParts);
        tree += {u"sub1"_s, u"Sub2"_s};
        QCOMPARE(texts(form.Dir1), tree);
        QCOMPARE(form.Dir1.currentItem()->text(), u"docs"_s);
        QVERIFY(form.Dir1.currentItem()->isSelected());
        QCOMPARE(form.driveChanges + form.dirChanges + form.fileClicks, 0);
        QVERIFY(m_boxes->shown.empty());
    }

    void folderTreeIndentsEachLevel()
    {
        Chooser &form = chooser();
        form.Dir1.resize(form.Dir1.width(), 40 * form.Dir1.sizeHintForRow(0)); // room for all
        const QImage drawn = form.Dir1.viewport()->grab().toImage();
        const QRgb base = form.Dir1.palette().color(QPalette::Base).rgb();
        // Where each entry's drawing begins: its first column that is not plain background.
        const auto left = [&](int row) {
            const QRect band = form.Dir1.visualItemRect(form.Dir1.item(row)) & drawn.rect();
            for (int x = band.left(); x <= band.right(); ++x)
                for (int y = band.top(); y <= band.bottom(); ++y)
                    if (drawn.pixel(x, y) != base)
                        return x;
            return -1;
        };
        const int rows = form.Dir1.count();
        QVERIFY(form.Dir1.visualItemRect(form.Dir1.item(rows - 1)).bottom() < drawn.height());
        for (int row = 1; row < rows - 1; ++row)
            QVERIFY2(left(row) > left(row - 1), qPrintable(form.Dir1.item(row)->text()));
        QCOMPARE(left(rows - 1), left(rows - 2)); // the two subfolders side by side
        QVERIFY(form.Dir1.item(0)->icon().pixmap(16).toImage() !=
                form.Dir1.item(rows - 1)->icon().pixmap(16).toImage());
    }

    void driveEntries()
    {
        Chooser &form = chooser();
        QCOMPARE(texts(form.Drive1),
                 (QStringList {u"/"_s, path(u"floppy"_s), home(), path(u"net"_s),
                               usb() + u" [MYDISK]"_s}));
        // One icon for each kind: fixed, removable, network.
        const auto iconOf = [&](const QString &mountPoint) {
            return form.Drive1.itemIcon(form.Drive1.findData(mountPoint)).pixmap(16).toImage();
        };
        QCOMPARE(iconOf(u"/"_s), iconOf(home()));
        QVERIFY(iconOf(usb()) != iconOf(home()));
        QCOMPARE(iconOf(usb()), iconOf(path(u"floppy"_s)));
        QVERIFY(iconOf(path(u"net"_s)) != iconOf(home()));
        QVERIFY(iconOf(path(u"net"_s)) != iconOf(usb()));
    }

    void openingTheDriveListRereadsIt()
    {
        Chooser &form = chooser();
        QVERIFY(QDir().mkpath(path(u"card"_s)));
        m_volumes.push_back({path(u"card"_s), "/dev/sdc1", "exfat", u"カード"_s, true});
        removeVolume(path(u"net"_s));
        removeVolume(home()); // the selected drive: it stays, so the selection does not move
        form.Drive1.showPopup();
        QTRY_VERIFY(form.Drive1.view()->isVisible());
        QCOMPARE(texts(form.Drive1),
                 (QStringList {u"/"_s, path(u"card"_s) + u" [カード]"_s, path(u"floppy"_s), home(),
                               usb() + u" [MYDISK]"_s}));
        form.Drive1.hidePopup();
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.driveChanges, 0);
    }

    void choosingADriveMovesTheChainInOneAction()
    {
        Chooser &form = chooser();
        pick(form.Drive1, usb() + u" [MYDISK]"_s);
        QCOMPARE(form.driveChanges, 1);
        QCOMPARE(form.Dir1.path(), usb()); // the current folder lies on another drive
        QCOMPARE(form.dirChanges, 1);
        QCOMPARE(form.File1.path(), usb());
        QCOMPARE(texts(form.File1), QStringList {u"readme.txt"_s});

        // Back on the drive of the current folder: there again, not at its mount point.
        pick(form.Drive1, home());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        QCOMPARE(form.dirChanges, 2);
        QCOMPARE(form.txtTargetFile.text(), QString()); // nothing runs on into the name box
        QVERIFY(m_boxes->shown.empty());
    }

    void setDriveFromCode()
    {
        Chooser &form = chooser();
        form.Drive1.setDrive({usb()});
        QCOMPARE(form.driveChanges, 1);
        QCOMPARE(form.Dir1.path(), usb());
        form.Drive1.setDrive({usb()});
        QCOMPARE(form.driveChanges, 1);
        QVERIFY_THROWS_EXCEPTION(runtime::Error, form.Drive1.setDrive({path(u"nowhere"_s)}));
        QCOMPARE(form.Drive1.drive().mountPoint, usb());
    }

    void singleClickHighlightsDoubleClickOpens()
    {
        Chooser &form = chooser();
        click(form.Dir1, u"sub1"_s);
        QCOMPARE(form.Dir1.currentItem()->text(), u"sub1"_s);
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        QCOMPARE(form.dirChanges, 0);

        doubleClick(form.Dir1, u"sub1"_s);
        QCOMPARE(form.Dir1.path(), docs() + u"/sub1"_s);
        QCOMPARE(form.dirChanges, 1);
        QCOMPARE(form.File1.path(), docs() + u"/sub1"_s);
        QCOMPARE(texts(form.Dir1).mid(texts(form.Dir1).indexOf(u"sub1"_s)),
                 (QStringList {u"sub1"_s, u"inner"_s}));

        // Enter opens the highlighted folder: here an ancestor.
        form.Dir1.setFocus();
        form.Dir1.setCurrentItem(entry(form.Dir1, u"user"_s));
        QCOMPARE(form.dirChanges, 1);
        QTest::keyClick(&form.Dir1, Qt::Key_Return);
        QCOMPARE(form.Dir1.path(), path(u"home/user"_s));
        QCOMPARE(form.dirChanges, 2);
        QCOMPARE(form.File1.path(), path(u"home/user"_s));

        // Opening the folder that is open already changes nothing.
        doubleClick(form.Dir1, u"user"_s);
        QCOMPARE(form.dirChanges, 2);
        QVERIFY(m_boxes->shown.empty());
    }

    void setPathFromCode()
    {
        Chooser &form = chooser();
        form.Dir1.setPath(docs());
        QCOMPARE(form.dirChanges, 0);
        form.Dir1.setPath(docs() + u"/Sub2/"_s);
        QCOMPARE(form.Dir1.path(), docs() + u"/Sub2"_s);
        QCOMPARE(form.dirChanges, 1);
        QCOMPARE(form.File1.path(), docs() + u"/Sub2"_s);
        try {
            form.Dir1.setPath(docs() + u"/missing"_s);
            QFAIL("no error");
        } catch (const runtime::Error &error) {
            QCOMPARE(error.cause(), runtime::Cause::Missing);
        }
        QCOMPARE(form.Dir1.path(), docs() + u"/Sub2"_s);
        QCOMPARE(form.dirChanges, 1);
    }

    void selectingAFile()
    {
        Chooser &form = chooser();
        form.File1.setFocus();
        QCOMPARE(form.fileClicks, 0); // taking the focus selects nothing
        click(form.File1, u"MEMO2.TXT"_s);
        QCOMPARE(form.fileClicks, 1);
        QCOMPARE(form.File1.fileName(), u"MEMO2.TXT"_s);
        QCOMPARE(form.txtTargetFile.text(), u"MEMO2.TXT"_s);

        // A name typed by hand is replaced, also by clicking the same file again.
        form.txtTargetFile.setText(u"typed.txt"_s);
        click(form.File1, u"MEMO2.TXT"_s);
        QCOMPARE(form.fileClicks, 2);
        QCOMPARE(form.txtTargetFile.text(), u"MEMO2.TXT"_s);

        QTest::keyClick(&form.File1, Qt::Key_Down);
        QCOMPARE(form.txtTargetFile.text(), u"notes.txt.bak"_s);
        QTest::keyClick(&form.File1, Qt::Key_Up);
        QTest::keyClick(&form.File1, Qt::Key_Up);
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
        QCOMPARE(form.fileClicks, 5);

        // Relisting selects nothing and raises nothing.
        form.Dir1.setPath(usb());
        QCOMPARE(form.fileClicks, 5);
        QCOMPARE(form.File1.fileName(), QString());
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
    }

    void firstArrowSelectsTheFirstFile()
    {
        Chooser &form = chooser();
        form.File1.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&form.File1, Qt::Key_Down);
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
        QCOMPARE(form.fileClicks, 1);
    }

    void driveThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<bool>("removedMeanwhile");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("says");
        // Chosen with the keys on the closed list, which does not read the mount table again:
        // the floppy is the entry above the current drive, the stick the last one.
        QTest::newRow("no disk in the drive")
                << u"floppy"_s << false << int(Qt::Key_Up) << u"を読み取れません"_s;
        QTest::newRow("removed since the list was read")
                << u"usb"_s << true << int(Qt::Key_End) << u"を使用できません"_s;
    }

    void driveThatCannotBeRead()
    {
        QFETCH(QString, drive);
        QFETCH(bool, removedMeanwhile);
        QFETCH(int, key);
        QFETCH(QString, says);
        Chooser &form = chooser();
        const QString mountPoint = path(drive);
        if (removedMeanwhile)
            removeVolume(mountPoint);
        form.Drive1.setFocus();
        QTest::keyClick(&form.Drive1, Qt::Key(key));

        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const QString message = m_boxes->shown.front().prompt;
        QVERIFY2(message.contains(u"「"_s + mountPoint + u"」"_s + says), qPrintable(message));
        // The box has been closed: the three lists agree again.
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        QCOMPARE(form.dirChanges, 0);

        // And the program goes on.
        pick(form.Drive1, u"/"_s);
        QCOMPARE(form.Dir1.path(), u"/"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
    }

    void subfolderThatVanished()
    {
        Chooser &form = chooser();
        QVERIFY(QDir(docs() + u"/sub1"_s).removeRecursively());
        doubleClick(form.Dir1, u"sub1"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const QString message = m_boxes->shown.front().prompt;
        QVERIFY2(message.contains(u"「"_s + docs() + u"/sub1」が見つかりません"_s),
                 qPrintable(message));
        QCOMPARE(form.Dir1.path(), docs());
        QVERIFY(!entry(form.Dir1, u"sub1"_s)); // the list shows what is there now
        QCOMPARE(form.dirChanges, 0);
        QCOMPARE(form.Drive1.drive().mountPoint, home());
    }

    void openFolderThatVanished()
    {
        Chooser &form = chooser();
        form.Dir1.setPath(docs() + u"/sub1"_s);
        QCOMPARE(form.dirChanges, 1);
        QVERIFY(QDir(docs()).removeRecursively());
        doubleClick(form.Dir1, u"inner"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        // Gone with the folder above it: the list moves to the nearest ancestor there is, and
        // the file list follows.
        QCOMPARE(form.Dir1.path(), path(u"home/user"_s));
        QCOMPARE(form.dirChanges, 2);
        QCOMPARE(form.File1.path(), path(u"home/user"_s));
        QCOMPARE(form.Drive1.drive().mountPoint, home());
    }

    void driveThatVanishedUnderTheFolderList()
    {
        Chooser &form = chooser();
        pick(form.Drive1, usb() + u" [MYDISK]"_s);
        form.Dir1.setPath(usb() + u"/dir"_s);
        // The stick is pulled: the volume and its mount point go.
        removeVolume(usb());
        QVERIFY(QDir(usb()).removeRecursively());
        doubleClick(form.Dir1, u"dir"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        QCOMPARE(form.Dir1.path(), m_tree->path());
        QCOMPARE(form.File1.path(), m_tree->path());
        QCOMPARE(form.Drive1.drive().mountPoint, u"/"_s); // the drive that holds the folder now
    }

    void oddNames()
    {
        const QDir docsDir(docs());
        for (const QString &name : {u"with space"_s, u"-dash"_s, u"日本語フォルダー"_s})
            QVERIFY(docsDir.mkdir(name));
        touch(docsDir.filePath(u"-n 日本語.txt"_s));
        const QByteArray native = QFile::encodeName(docs()) + '/' + invalidUtf8Name;
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
        const QByteArray nativeFile = native + ".txt";
        const int fd = ::open(nativeFile.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto removeNative = qScopeGuard([&] {
            ::unlink(nativeFile.constData());
            ::rmdir(native.constData());
        });

        Chooser &form = chooser();
        const QStringList folders = texts(form.Dir1);
        QCOMPARE(folders.mid(folders.indexOf(u"docs"_s) + 1),
                 (QStringList {u"-dash"_s, u"bad\uFFFD\u2060-name"_s, u"sub1"_s, u"Sub2"_s,
                               u"with space"_s, u"日本語フォルダー"_s}));
        QCOMPARE(texts(form.File1),
                 (QStringList {u"-n 日本語.txt"_s, u"bad\uFFFD\u2060-name.txt"_s, u"memo.txt"_s,
                               u"MEMO2.TXT"_s, u"notes.txt.bak"_s}));

        doubleClick(form.Dir1, u"-dash"_s);
        QCOMPARE(form.Dir1.path(), docs() + u"/-dash"_s);
        form.Dir1.setPath(docs());
        // The name cannot be spelt back to its bytes: opening it says so and changes nothing.
        doubleClick(form.Dir1, u"bad\uFFFD\u2060-name"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        QCOMPARE(form.Dir1.path(), docs());
        QVERIFY(entry(form.Dir1, u"bad\uFFFD\u2060-name"_s));
    }
};

SAYARINO_TEST_MAIN(TestLists)
#include "tst_lists.moc"
