// The drive, folder and file lists on real folders, with the mount table replaced by a fake
// one: what they show, how they answer the mouse and the keys, how they follow the disk and how
// they recover.

#include "runtime/files/error.h"
#include "runtime/gui/controls.h"
#include "runtime/gui/events.h"
#include "runtime/gui/lists.h"
#include "tests/support/fake_places.h"
#include "tests/support/list_input.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>

#include <cstring>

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
        // These connections make the chain: a new drive moves the folder list, a new folder moves
        // the file list, a clicked file fills the name box.
        runtime::on(&Drive1, &runtime::DriveList::change, this, &Chooser::Drive1_Change);
        runtime::on(&Dir1, &runtime::DirList::change, this, &Chooser::Dir1_Change);
        runtime::on(&File1, &runtime::FileList::click, this, &Chooser::File1_Click);
    }

    void Drive1_Change()
    {
        ++driveChanges;
        // Passing the drive, not a path, leaves the choice of folder to the list: the current
        // folder if it lies on that drive, else the mount point. A resulting folder change runs
        // Dir1_Change before this call returns.
        Dir1.setPath(Drive1.drive());
    }
    void Dir1_Change()
    {
        ++dirChanges;
        // Relisting the files raises no click, so the chain ends here and the name box keeps its
        // text.
        File1.setPath(Dir1.path());
    }
    void File1_Click()
    {
        ++fileClicks;
        txtTargetFile.setText(File1.fileName());
    }

    // The declaration order matters: location takes a reference to the text box and the three
    // lists take location, so each must be built after what it uses. Destruction runs the other
    // way round, lists first.
    runtime::TextBox txtTargetFile {*this, {.text = {}, .rect = {2520, 240, 2415, 270}}};
    runtime::LocationChooser location {*this, txtTargetFile};
    runtime::DriveList Drive1 {location, {.rect = {120, 840, 2175, 300}}};
    runtime::DirList Dir1 {location, {.rect = {120, 1440, 2175, 1770}}};
    // The pattern accepts anything after ".txt" and ignores case: memo.txt, MEMO2.TXT and
    // notes.txt.bak match, a.text does not.
    runtime::FileList File1 {location, {.rect = {2520, 840, 2415, 2250}, .pattern = u"*.txt*"_s}};
    int driveChanges = 0;
    int dirChanges = 0;
    int fileClicks = 0;
};

// Gives the entries in the order displayed, so comparing the result checks the sorting along with
// the content.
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

// Creates an empty file, or empties one that exists. A failed check returns from this helper only;
// the calling test is marked as failed but runs on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// Another program at work in the folder: a shell, run to its end.
void elsewhere(const QString &folder, const QString &script)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    // With -e the shell stops at the first command that fails, so a broken script shows in the
    // exit code instead of passing for a change on the disk.
    shell.start(u"sh"_s, {u"-ec"_s, script});
    // Waiting here does not turn the test's event loop, so the lists learn of the changes only in
    // the QTRY checks that follow. The result is also false when the shell cannot be started.
    QVERIFY(shell.waitForFinished());
    QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
             shell.readAllStandardError().constData());
}

// "bad", the byte 0xFF that no UTF-8 text holds, "-name"
const QByteArray invalidUtf8Name = QByteArray::fromHex("626164ff2d6e616d65");

} // namespace

class TestLists : public QObject
{
    Q_OBJECT

    std::optional<test_support::FakeVolumes> m_drives;
    std::optional<test_support::MessageBoxes> m_boxes;

    QString path(const QString &relative) const { return m_drives->path(relative); }
    QString home() const { return path(u"home"_s); }
    QString docs() const { return path(u"home/user/docs"_s); }
    QString usb() const { return path(u"usb"_s); }
    QString one() const { return path(u"home/user/one"_s); }
    QString many() const { return path(u"home/user/many"_s); }

    // Loads the window on the first call in a test. Whatever has to be in place when the lists
    // first read the disk and the mount table must be set up before this call.
    Chooser &chooser()
    {
        Chooser &form = runtime::form<Chooser>();
        runtime::show(form);
        return form;
    }

    void removeVolume(const QString &mountPoint)
    {
        std::erase_if(m_drives->volumes,
                      [&](const Volume &v) { return v.mountPoint == mountPoint; });
    }

private Q_SLOTS:
    void init()
    {
        m_drives.emplace();
        QVERIFY(m_drives->isValid());
        QVERIFY(m_drives->makeFolders({u"home/user/docs/sub1/inner"_s, u"home/user/docs/Sub2"_s,
                                       u"home/user/docs/.git"_s, u"usb/dir"_s, u"net"_s,
                                       u"floppy"_s, u"home/user/one"_s, u"home/user/many"_s}));
        touch(one() + u"/only.txt"_s);
        for (int n = 1; n <= 40; ++n) // more than a page: f01.txt … f40.txt
            touch(many() + u"/f%1.txt"_s.arg(n, 2, 10, QChar(u'0')));
        for (const QString &file : {u"home/user/docs/memo.txt"_s, u"home/user/docs/MEMO2.TXT"_s,
                                    u"home/user/docs/notes.txt.bak"_s, u"home/user/docs/a.text"_s,
                                    u"home/user/docs/.hidden.txt"_s, u"usb/readme.txt"_s})
            touch(path(file));
        m_drives->mount(
                {
                        {u"/"_s, "/dev/sda2", "ext4", {}, true},
                        {home(), "/dev/sda3", "ext4", {}, true},
                        {usb(), "/dev/mmcblk0p1", "vfat", u"MYDISK"_s, true},
                        {path(u"net"_s), "server:/export", "nfs4", {}, true},
                        {path(u"floppy"_s), "/dev/fd0", "vfat", {}, false}, // no disk in it
                        {u"/proc"_s, "proc", "proc", {}, true},
                },
                [this] { return docs(); });
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Chooser::Name});
        m_drives.reset();
        m_boxes.reset();
    }

    void startOnTheCurrentDriveAndFolder()
    {
        Chooser &form = chooser();
        // Both "/" and home hold the current folder; the longer mount point is the drive.
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.Drive1.currentText(), QDir::toNativeSeparators(home()));
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        // Sorted without regard to case: by character codes alone the capitals of MEMO2.TXT would
        // put it ahead of memo.txt.
        QCOMPARE(texts(form.File1),
                 (QStringList {u"memo.txt"_s, u"MEMO2.TXT"_s, u"notes.txt.bak"_s}));

        // The ancestors from the root down, the open folder highlighted, then its subfolders.
        QStringList tree {u"/"_s};
        // The leading slash would give an empty first part, which is skipped because "/" is
        // already in the list as its own entry. A folder /tmp/x/docs would give "/", tmp, x, docs.
        tree += docs().split(u'/', Qt::SkipEmptyParts);
        tree += {u"sub1"_s, u"Sub2"_s};
        QCOMPARE(texts(form.Dir1), tree);
        QCOMPARE(form.Dir1.currentItem()->text(), u"docs"_s);
        QVERIFY(form.Dir1.currentItem()->isSelected());
        // The counters only grow, so a sum of 0 proves that filling the lists at the start raised
        // none of the three events.
        QCOMPARE(form.driveChanges + form.dirChanges + form.fileClicks, 0);
        QVERIFY(m_boxes->shown.empty());
    }

    void folderTreeIndentsEachLevel()
    {
        Chooser &form = chooser();
        form.Dir1.resize(form.Dir1.width(), 40 * form.Dir1.sizeHintForRow(0)); // room for all
        // The viewport alone is grabbed, without frame or scroll bars, so its pixels share the
        // coordinates that visualItemRect returns.
        const QImage drawn = form.Dir1.viewport()->grab().toImage();
        const QRgb base = form.Dir1.palette().color(QPalette::Base).rgb();
        // Where each entry's drawing begins: its first column that is not plain background.
        const auto left = [&](int row) {
            // Cut to the image, because reading a pixel outside it is not valid.
            const QRect band = form.Dir1.visualItemRect(form.Dir1.item(row)) & drawn.rect();
            // Columns in the outer loop: the first hit is then the leftmost drawn pixel over the
            // whole height of the row. A row with nothing drawn gives -1 and fails the comparisons
            // below.
            for (int x = band.left(); x <= band.right(); ++x)
                for (int y = band.top(); y <= band.bottom(); ++y)
                    if (drawn.pixel(x, y) != base)
                        return x;
            return -1;
        };
        const int rows = form.Dir1.count();
        // The last row must lie wholly inside the image, or its cut band would give a false left
        // edge.
        QVERIFY(form.Dir1.visualItemRect(form.Dir1.item(rows - 1)).bottom() < drawn.height());
        // Stops before the last row, as the last two entries are the subfolders of the open folder
        // and share one level.
        for (int row = 1; row < rows - 1; ++row)
            QVERIFY2(left(row) > left(row - 1), qPrintable(form.Dir1.item(row)->text()));
        QCOMPARE(left(rows - 1), left(rows - 2)); // the two subfolders side by side
        QVERIFY(form.Dir1.item(0)->icon().pixmap(16).toImage() !=
                form.Dir1.item(rows - 1)->icon().pixmap(16).toImage());
    }

    // However deep the open folder lies, its entry is drawn inside the list, with room for its
    // name, and the levels above it still step in.
    void openFolderInViewAtAnyDepth()
    {
        QString deep = docs();
        for (int level = 0; level < 30; ++level)
            deep += u"/d"_s;
        QVERIFY(QDir().mkpath(deep));
        Chooser &form = chooser();
        form.Dir1.setPath(deep);
        const int open = form.Dir1.row(form.Dir1.currentItem());
        QCOMPARE(form.Dir1.currentItem()->text(), u"d"_s);
        form.Dir1.resize(form.Dir1.width(), (open + 2) * form.Dir1.sizeHintForRow(0));
        form.Dir1.scrollToTop();
        const QImage drawn = form.Dir1.viewport()->grab().toImage();
        const QRgb base = form.Dir1.palette().color(QPalette::Base).rgb();
        const auto left = [&](int row) {
            const QRect band = form.Dir1.visualItemRect(form.Dir1.item(row)) & drawn.rect();
            for (int x = band.left(); x <= band.right(); ++x)
                for (int y = band.top(); y <= band.bottom(); ++y)
                    if (drawn.pixel(x, y) != base)
                        return x;
            return -1;
        };
        QVERIFY(form.Dir1.visualItemRect(form.Dir1.item(open)).bottom() < drawn.height());
        const int room = form.Dir1.viewport()->width() -
                form.Dir1.fontMetrics().horizontalAdvance(u"d"_s) -
                form.Dir1.style()->pixelMetric(QStyle::PM_SmallIconSize);
        QVERIFY2(left(open) >= 0 && left(open) < room,
                 qPrintable(u"drawn from x %1 in a list %2 wide"_s.arg(left(open))
                                    .arg(form.Dir1.viewport()->width())));
        QVERIFY(left(open) > left(open - 10));
    }

    void driveEntries()
    {
        Chooser &form = chooser();
        // Ordered by mount point. The drive without a disk is listed too, and a volume's label
        // follows its mount point in brackets.
        QCOMPARE(texts(form.Drive1),
                 (QStringList {u"/"_s, path(u"floppy"_s), home(), path(u"net"_s),
                               usb() + u" [MYDISK]"_s}));
        // One icon for each kind: fixed, removable, network.
        const auto iconOf = [&](const QString &mountPoint) {
            // The mount point is kept as the entry's data, so it is found without its label. The
            // icons are compared as drawn images, because QIcon has no comparison of its own.
            return form.Drive1.itemIcon(form.Drive1.findData(mountPoint)).pixmap(16).toImage();
        };
        QCOMPARE(iconOf(u"/"_s), iconOf(home()));
        QVERIFY(iconOf(usb()) != iconOf(home()));
        // The card and the empty floppy drive count as one kind, whether or not a disk is in.
        QCOMPARE(iconOf(usb()), iconOf(path(u"floppy"_s)));
        QVERIFY(iconOf(path(u"net"_s)) != iconOf(home()));
        QVERIFY(iconOf(path(u"net"_s)) != iconOf(usb()));
    }

    void openingTheDriveListRereadsIt()
    {
        Chooser &form = chooser();
        QVERIFY(QDir().mkpath(path(u"card"_s)));
        m_drives->volumes.push_back({path(u"card"_s), "/dev/sdc1", "exfat", u"カード"_s, true});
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
        // docs is not on this drive, so the folder list opens the mount point itself.
        QCOMPARE(form.Dir1.path(), usb()); // the current folder lies on another drive
        QCOMPARE(form.dirChanges, 1);
        QCOMPARE(form.File1.path(), usb());
        QCOMPARE(texts(form.File1), QStringList {u"readme.txt"_s});

        // Back on the drive of the current folder: there again, not at its mount point.
        pick(form.Drive1, home());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        // One change for each choice: the folder list goes straight to docs and does not stop at
        // the mount point on the way, which would make 3.
        QCOMPARE(form.dirChanges, 2);
        QCOMPARE(form.txtTargetFile.text(), QString()); // nothing runs on into the name box
        QVERIFY(m_boxes->shown.empty());
    }

    void setDriveFromCode()
    {
        Chooser &form = chooser();
        // Only the mount point is given and the other fields keep their defaults: that is enough
        // to find the drive.
        form.Drive1.setDrive({usb()});
        QCOMPARE(form.driveChanges, 1);
        QCOMPARE(form.Dir1.path(), usb());
        form.Drive1.setDrive({usb()});
        // Setting the drive that is selected already raises no event, so a handler that sets it
        // again cannot loop.
        QCOMPARE(form.driveChanges, 1);
        QVERIFY_THROWS_EXCEPTION(runtime::Error, form.Drive1.setDrive({path(u"nowhere"_s)}));
        // The refused drive leaves the selection as it was before the call.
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
        // Taken from sub1 on: Sub2 would show up here if the siblings of the opened folder were
        // still listed, but only its own subfolder follows.
        QCOMPARE(texts(form.Dir1).mid(texts(form.Dir1).indexOf(u"sub1"_s)),
                 (QStringList {u"sub1"_s, u"inner"_s}));

        // Enter opens the highlighted folder: here an ancestor.
        form.Dir1.setFocus();
        // Moving the highlight from code opens nothing, just as a single click does; the count
        // checked next is still 1.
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
        // The trailing slash is dropped from the path, so the same folder always compares equal.
        form.Dir1.setPath(docs() + u"/Sub2/"_s);
        QCOMPARE(form.Dir1.path(), docs() + u"/Sub2"_s);
        QCOMPARE(form.dirChanges, 1);
        QCOMPARE(form.File1.path(), docs() + u"/Sub2"_s);
        // Written out as try and catch because the cause of the error is checked too. QFAIL ends
        // the test if setPath returns normally.
        try {
            form.Dir1.setPath(docs() + u"/missing"_s);
            QFAIL("no error");
        } catch (const runtime::Error &error) {
            QCOMPARE(error.cause(), runtime::Cause::Missing);
        }
        // The folder is checked before the list moves, so a failed call leaves both path and count
        // alone.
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
        // The click event must come although the selection does not change; relying on a change of
        // selection would leave the typed name standing.
        click(form.File1, u"MEMO2.TXT"_s);
        QCOMPARE(form.fileClicks, 2);
        QCOMPARE(form.txtTargetFile.text(), u"MEMO2.TXT"_s);

        QTest::keyClick(&form.File1, Qt::Key_Down);
        QCOMPARE(form.txtTargetFile.text(), u"notes.txt.bak"_s);
        QTest::keyClick(&form.File1, Qt::Key_Up);
        QTest::keyClick(&form.File1, Qt::Key_Up);
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
        // Two mouse clicks and three key presses: each move by key counts as a click, including
        // the step back over MEMO2.TXT.
        QCOMPARE(form.fileClicks, 5);

        // Relisting selects nothing and raises nothing.
        form.Dir1.setPath(usb());
        QCOMPARE(form.fileClicks, 5);
        QCOMPARE(form.File1.fileName(), QString());
        // Moving to another folder clears the selection but not the name box, so a name can be
        // chosen first and the folder afterwards.
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
    }

    // Every key that moves the current file selects it and raises the click, which fills the
    // name box; also where the file it lands on is the one the focus mark stood on.
    void keysInTheFileList_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("selected"); // "+page", "-page": a page further on or back
        // How many clicks the one key press must raise: 1 where it selects a file, 0 where it does
        // not.
        QTest::addColumn<int>("clicks");
        // docs holds memo.txt, MEMO2.TXT, notes.txt.bak; one only.txt; many f01.txt … f40.txt.
        // Nothing selected: the list has just taken the focus, its focus mark on the first file.
        // After a relist: a file was selected, then the folder list went away and back, the
        // file list holding the focus all the while; no file selected nor any focus mark.
        // Many files: f20.txt selected. The name box shows the file selected; "" where none is.
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        // One key with its expected file in each of the four situations; an empty string means
        // that the key selects nothing there.
        struct Row
        {
            const char *name;
            int key;
            int modifiers;
            QString nothingSelected, afterARelist, oneFile, manyFiles;
        };
        // Letters go to the next name that starts with them, case ignored: m lands on MEMO2.TXT,
        // not on memo.txt, and f goes from f20.txt to f21.txt. With one file even Down and Up
        // select it, although they have nowhere to move.
        const Row rows[] = {
                // clang-format off
                {"Down",      Qt::Key_Down,     none, u"memo.txt"_s,      u"memo.txt"_s,      u"only.txt"_s, u"f21.txt"_s},
                {"Up",        Qt::Key_Up,       none, u"memo.txt"_s,      u"memo.txt"_s,      u"only.txt"_s, u"f19.txt"_s},
                {"Home",      Qt::Key_Home,     none, u"memo.txt"_s,      u"memo.txt"_s,      u"only.txt"_s, u"f01.txt"_s},
                {"End",       Qt::Key_End,      none, u"notes.txt.bak"_s, u"notes.txt.bak"_s, u"only.txt"_s, u"f40.txt"_s},
                {"PgDn",      Qt::Key_PageDown, none, u"notes.txt.bak"_s, u"notes.txt.bak"_s, u"only.txt"_s, u"+page"_s},
                {"PgUp",      Qt::Key_PageUp,   none, u"memo.txt"_s,      u"memo.txt"_s,      u"only.txt"_s, u"-page"_s},
                {"Ctrl+Home", Qt::Key_Home,     ctrl, u"memo.txt"_s,      u"memo.txt"_s,      u"only.txt"_s, u"f01.txt"_s},
                {"Ctrl+End",  Qt::Key_End,      ctrl, u"notes.txt.bak"_s, u"notes.txt.bak"_s, u"only.txt"_s, u"f40.txt"_s},
                {"n",         Qt::Key_N,        none, u"notes.txt.bak"_s, u"notes.txt.bak"_s, QString(),     QString()},
                {"m",         Qt::Key_M,        none, u"MEMO2.TXT"_s,     u"MEMO2.TXT"_s,     QString(),     QString()},
                {"o",         Qt::Key_O,        none, QString(),          QString(),          u"only.txt"_s, QString()},
                {"f",         Qt::Key_F,        none, QString(),          QString(),          QString(),     u"f21.txt"_s},
                // clang-format on
        };
        // Twelve keys in four situations make 48 data rows, each named after both, such as "many
        // files, PgDn".
        for (const Row &row : rows) {
            const std::pair<const char *, QString> cases[] = {
                    {"nothing selected", row.nothingSelected},
                    {"after a relist", row.afterARelist},
                    {"one file", row.oneFile},
                    {"many files", row.manyFiles}};
            for (const auto &[situation, selected] : cases) {
                // A letter no file starts with moves nothing and selects nothing: f20.txt
                // stays, where it was selected.
                const bool many = std::strcmp(situation, "many files") == 0;
                // Pressing n among the many files matches nothing, so the file expected is
                // f20.txt, selected beforehand. The click count below is taken from the table's
                // empty entry and not from this value, and so stays 0.
                const QString after = many && selected.isEmpty() ? u"f20.txt"_s : selected;
                QTest::addRow("%s, %s", situation, row.name)
                        << QString::fromLatin1(situation) << row.key << row.modifiers << after
                        << (selected.isEmpty() ? 0 : 1);
            }
        }
    }

    void keysInTheFileList()
    {
        QFETCH(QString, situation);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, selected);
        QFETCH(int, clicks);
        Chooser &form = chooser();
        form.activateWindow();
        // A widget gets the keyboard focus only in an active window, and activation comes from the
        // window system with a delay; without the wait the focus mark might not be set yet.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (situation == u"one file"_s)
            form.Dir1.setPath(one());
        else if (situation == u"many files"_s)
            form.Dir1.setPath(many());
        // Done after the change of folder, so that the list taking the focus already holds the
        // files under test.
        form.File1.setFocus(Qt::TabFocusReason);
        if (situation == u"after a relist"_s) {
            click(form.File1, u"MEMO2.TXT"_s);
            form.Dir1.setPath(usb());
            form.Dir1.setPath(docs());
            // The name from the click survives the relist, so the box is emptied by hand;
            // otherwise a key that fails to fill it could go unnoticed.
            form.txtTargetFile.clear();
        } else if (situation == u"many files"_s) {
            click(form.File1, u"f20.txt"_s);
        }
        // Confirms the starting point, so that a wrong preparation is not mistaken for a wrong
        // answer to the key.
        QCOMPARE(form.File1.fileName(), situation == u"many files"_s ? u"f20.txt"_s : QString());
        QCOMPARE(form.txtTargetFile.text(), form.File1.fileName());
        // Taking the focus puts the focus mark on the first file; a relist takes it away.
        QCOMPARE(form.File1.currentRow(),
                 situation == u"after a relist"_s       ? -1
                         : situation == u"many files"_s ? 19
                                                        : 0);
        // The preparation may have clicked a file already; only the difference belongs to the key.
        const int clicksBefore = form.fileClicks;

        QTest::keyClick(&form.File1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(form.fileClicks - clicksBefore, clicks);
        if (selected == u"+page"_s || selected == u"-page"_s) {
            // A page on or back from f20.txt: further than the next one, and in view.
            const int row = form.File1.currentRow();
            // The page size depends on the font and the height of the list, so no exact row is
            // expected. From row 19 the neighbours are 18 and 20, and a page must go beyond them.
            QVERIFY2(selected == u"+page"_s ? row > 20 : row < 18,
                     qPrintable(QString::number(row)));
            QVERIFY(form.File1.viewport()->rect().contains(
                    form.File1.visualItemRect(form.File1.currentItem())));
            QCOMPARE(form.File1.fileName(), form.File1.currentItem()->text());
            QCOMPARE(form.txtTargetFile.text(), form.File1.fileName());
            // "+page" and "-page" are not file names, so the exact comparisons below do not apply
            // to them.
            return;
        }
        QCOMPARE(form.File1.fileName(), selected);
        QCOMPARE(form.txtTargetFile.text(), selected);
        if (!selected.isEmpty())
            QCOMPARE(form.File1.currentItem()->text(), selected);
    }

    void keysInTheFolderList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("highlighted");
        // Relative to the temporary folder, apart from "/", which stands for the real root.
        QTest::addColumn<QString>("opens");
        // The tree: "/", the folders down to docs (open), then sub1 and Sub2.
        QTest::newRow("Down") << int(Qt::Key_Down) << u"sub1"_s << u"home/user/docs/sub1"_s;
        // The highlight starts on docs, the open folder, so one step up is its parent and one step
        // down its first subfolder.
        QTest::newRow("Up") << int(Qt::Key_Up) << u"user"_s << u"home/user"_s;
        QTest::newRow("End") << int(Qt::Key_End) << u"Sub2"_s << u"home/user/docs/Sub2"_s;
        QTest::newRow("PgDn") << int(Qt::Key_PageDown) << u"Sub2"_s << u"home/user/docs/Sub2"_s;
        QTest::newRow("Home") << int(Qt::Key_Home) << u"/"_s << u"/"_s;
        QTest::newRow("S") << int(Qt::Key_S) << u"sub1"_s << u"home/user/docs/sub1"_s;
    }

    // The keys move the highlight and open nothing; Enter opens the folder highlighted.
    void keysInTheFolderList()
    {
        QFETCH(int, key);
        QFETCH(QString, highlighted);
        QFETCH(QString, opens);
        Chooser &form = chooser();
        // Made tall enough to hold the whole tree, so Page Down reaches the last entry whatever
        // the font.
        form.Dir1.resize(form.Dir1.width(), 40 * form.Dir1.sizeHintForRow(0)); // one page
        form.Dir1.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&form.Dir1, Qt::Key(key));
        QCOMPARE(form.Dir1.currentItem()->text(), highlighted);
        QVERIFY(form.Dir1.currentItem()->isSelected());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        QCOMPARE(form.dirChanges, 0);

        QTest::keyClick(&form.Dir1, Qt::Key_Return);
        // The root goes past path(), which would not accept an absolute name.
        const QString target = opens == u"/"_s ? opens : path(opens);
        QCOMPARE(form.Dir1.path(), target);
        QCOMPARE(form.File1.path(), target);
        QCOMPARE(form.dirChanges, 1);
        QVERIFY(m_boxes->shown.empty());
    }

    void keysInTheDriveList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("drive");
        // "/", floppy, home (selected), net, usb; the floppy has no disk.
        QTest::newRow("Down") << int(Qt::Key_Down) << u"net"_s;
        QTest::newRow("Home") << int(Qt::Key_Home) << u"/"_s;
        // Down goes from home to net, the next entry. The floppy lies above home and none of these
        // keys stops on it, so no row runs into an error.
        QTest::newRow("End") << int(Qt::Key_End) << u"usb"_s;
    }

    // On the closed list a key chooses another drive at once, and the chain follows.
    void keysInTheDriveList()
    {
        QFETCH(int, key);
        QFETCH(QString, drive);
        Chooser &form = chooser();
        form.Drive1.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&form.Drive1, Qt::Key(key));
        const QString mountPoint = drive == u"/"_s ? drive : path(drive);
        QCOMPARE(form.Drive1.drive().mountPoint, mountPoint);
        QCOMPARE(form.driveChanges, 1);
        // None of the drives chosen holds docs as its own, so the chain opens the mount point each
        // time. That includes "/": docs lies below it, but belongs to the volume mounted at home.
        QCOMPARE(form.Dir1.path(), mountPoint);
        QCOMPARE(form.File1.path(), mountPoint);
        QVERIFY(m_boxes->shown.empty());
    }

    void altDownDropsTheDriveList()
    {
        Chooser &form = chooser();
        form.Drive1.setFocus(Qt::TabFocusReason);
        // With Alt the same key only opens the list; without it, it would choose the next drive at
        // once.
        QTest::keyClick(&form.Drive1, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(form.Drive1.view()->isVisible());
        QCOMPARE(form.driveChanges, 0);
        // Sent to the opened list, which is where the keys go while it is down.
        QTest::keyClick(form.Drive1.view(), Qt::Key_Escape);
        QTRY_VERIFY(!form.Drive1.view()->isVisible());
        QCOMPARE(form.Drive1.drive().mountPoint, home());
    }

    // Another program makes, renames and removes files and folders in the open folder: the
    // lists show it of themselves, and what the user chose stays chosen.
    void followAnotherProgramInTheOpenFolder()
    {
        Chooser &form = chooser();
        click(form.File1, u"memo.txt"_s);
        click(form.Dir1, u"sub1"_s); // highlighted only
        // Each kind of change in one run: a file made, one renamed, one removed, a folder made and
        // one removed. Neither the selected file nor the highlighted folder is among them.
        elsewhere(docs(),
                  u"touch new.txt; mv MEMO2.TXT renamed.txt; rm notes.txt.bak; "
                  u"mkdir sub3; rmdir Sub2"_s);
        QTRY_COMPARE(texts(form.File1),
                     (QStringList {u"memo.txt"_s, u"new.txt"_s, u"renamed.txt"_s}));
        // Taken from behind docs, so only the subfolders are compared and not the path to the
        // temporary folder.
        QTRY_COMPARE(texts(form.Dir1).mid(texts(form.Dir1).indexOf(u"docs"_s) + 1),
                     (QStringList {u"sub1"_s, u"sub3"_s}));
        QCOMPARE(form.File1.fileName(), u"memo.txt"_s);
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);
        QCOMPARE(form.Dir1.currentItem()->text(), u"sub1"_s);
        // The one click is the test's own: keeping the selection through a relist must not raise
        // the event again.
        QCOMPARE(form.fileClicks, 1);
        QCOMPARE(form.dirChanges, 0);
        QVERIFY(m_boxes->shown.empty());

        // A burst, a folder unpacked, is followed to its end.
        elsewhere(docs(), u"i=0; while [ $i -lt 300 ]; do : > burst$i.txt; i=$((i+1)); done"_s);
        // The three files from before and the 300 new ones. The list may be read while the shell's
        // changes are still being reported, so it has to read again until it has the last of them.
        QTRY_COMPARE(form.File1.count(), 303);
        QCOMPARE(form.File1.fileName(), u"memo.txt"_s);
    }

    void selectedFileGoesFromTheDisk_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("nameBox");
        QTest::newRow("removed") << u"rm MEMO2.TXT"_s << QString() << QString();
        // A rename is not followed: the selected name is gone, so it counts as removed and the
        // other name is not taken up.
        QTest::newRow("renamed") << u"mv MEMO2.TXT other.txt"_s << QString() << QString();
        // The name box is emptied only while it still holds the name the list put there;
        // MEMO2.TXT-copy is the user's own text and stays.
        QTest::newRow("removed, a name typed since")
                << u"rm MEMO2.TXT"_s << u"-copy"_s << u"MEMO2.TXT-copy"_s;
    }

    void selectedFileGoesFromTheDisk()
    {
        QFETCH(QString, script);
        QFETCH(QString, typed);
        QFETCH(QString, nameBox);
        Chooser &form = chooser();
        click(form.File1, u"MEMO2.TXT"_s);
        form.txtTargetFile.setFocus();
        // Puts the cursor behind the name without marking it, so the typed letters are appended
        // and do not replace it. In the rows with nothing to type the name stays untouched.
        form.txtTargetFile.end(false);
        QTest::keyClicks(&form.txtTargetFile, typed);
        elsewhere(docs(), script);
        QTRY_VERIFY(!texts(form.File1).contains(u"MEMO2.TXT"_s));
        QCOMPARE(form.File1.fileName(), QString());
        QCOMPARE(form.txtTargetFile.text(), nameBox);
        QVERIFY(m_boxes->shown.empty());
    }

    void scrollPositionStaysWhenTheFolderChanges()
    {
        Chooser &form = chooser();
        form.Dir1.setPath(many());
        click(form.File1, u"f35.txt"_s);
        const int scrolled = form.File1.verticalScrollBar()->value();
        // The check on the position means something only if the list was scrolled away from the
        // top.
        QVERIFY(scrolled > 0);
        // One file more and two fewer above the selected one: f35.txt moves from row 34 to row 33,
        // while the scroll bar must keep its value.
        elsewhere(many(), u"touch a.txt; rm f01.txt f02.txt"_s);
        // Waits for both changes, because the list may be read between the shell's commands and
        // show just one of them.
        QTRY_VERIFY(texts(form.File1).contains(u"a.txt"_s) &&
                    !texts(form.File1).contains(u"f02.txt"_s));
        QCOMPARE(form.File1.verticalScrollBar()->value(), scrolled);
        QCOMPARE(form.File1.fileName(), u"f35.txt"_s);
        QCOMPARE(form.txtTargetFile.text(), u"f35.txt"_s);
    }

    void openFolderTakenAwayByAnotherProgram_data()
    {
        QTest::addColumn<QString>("script"); // run in home/user
        QTest::addColumn<QString>("movesTo");
        // The open folder is sub1/inner, so two levels vanish and docs is the nearest folder left.
        QTest::newRow("removed with its parent") << u"rm -r docs/sub1"_s << u"home/user/docs"_s;
        // The open folder still exists under old-docs, but its path leads nowhere; the list goes
        // by the path and stops at home/user.
        QTest::newRow("a folder on the way renamed") << u"mv docs old-docs"_s << u"home/user"_s;
    }

    // The open folder taken away by another program: the lists move up to what is there, as
    // after an error, without one.
    void openFolderTakenAwayByAnotherProgram()
    {
        QFETCH(QString, script);
        QFETCH(QString, movesTo);
        Chooser &form = chooser();
        form.Dir1.setPath(docs() + u"/sub1/inner"_s);
        QCOMPARE(form.dirChanges, 1);
        elsewhere(path(u"home/user"_s), script);
        // Waits on the file list, the last link of the chain: once it has moved, the folder list
        // has moved before it.
        QTRY_COMPARE(form.File1.path(), path(movesTo));
        QCOMPARE(form.Dir1.path(), path(movesTo));
        QVERIFY(!entry(form.Dir1, u"sub1"_s));
        // The first change is the test's own setPath. The way up counts as one more, however many
        // levels are missing.
        QCOMPARE(form.dirChanges, 2);
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QVERIFY(m_boxes->shown.empty());
    }

    // Files another program makes appear in the list also where the system has no watch left
    // for the lists (ctest runs this alone with none at all, in a user namespace of its own).
    void filesMadeElsewhereAppear()
    {
        Chooser &form = chooser();
        QCOMPARE(texts(form.File1),
                 (QStringList {u"memo.txt"_s, u"MEMO2.TXT"_s, u"notes.txt.bak"_s}));
        touch(docs() + u"/made elsewhere.txt"_s);
        QTRY_COMPARE(texts(form.File1),
                     (QStringList {u"made elsewhere.txt"_s, u"memo.txt"_s, u"MEMO2.TXT"_s,
                                   u"notes.txt.bak"_s}));
        QVERIFY(QFile::remove(docs() + u"/memo.txt"_s));
        QTRY_COMPARE(texts(form.File1),
                     (QStringList {u"made elsewhere.txt"_s, u"MEMO2.TXT"_s, u"notes.txt.bak"_s}));
        QCOMPARE(form.dirChanges, 0);
    }

    void mountedAndUnmountedVolumesComeAndGo()
    {
        Chooser &form = chooser();
        QVERIFY(QDir().mkpath(path(u"card"_s)));
        m_drives->volumes.push_back({path(u"card"_s), "/dev/sdc1", "exfat", u"カード"_s, true});
        removeVolume(path(u"net"_s));
        m_drives->tableChanged();
        QTRY_COMPARE(texts(form.Drive1),
                     (QStringList {u"/"_s, path(u"card"_s) + u" [カード]"_s, path(u"floppy"_s),
                                   home(), usb() + u" [MYDISK]"_s}));
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.driveChanges + form.dirChanges + form.fileClicks, 0);
    }

    void volumeUnmountedUnderTheOpenFolder_data()
    {
        QTest::addColumn<bool>("mountPointStays");
        QTest::addColumn<QString>("movesTo");
        QTest::newRow("mount point removed with it") << false << QString();
        QTest::newRow("an empty mount point left") << true << QString();
    }

    void volumeUnmountedUnderTheOpenFolder()
    {
        QFETCH(bool, mountPointStays);
        QFETCH(QString, movesTo);
        Chooser &form = chooser();
        pick(form.Drive1, usb() + u" [MYDISK]"_s);
        click(form.File1, u"readme.txt"_s);
        form.Dir1.setPath(usb() + u"/dir"_s);
        form.File1.setPath(usb());
        const int dirChanges = form.dirChanges;

        removeVolume(usb());
        QVERIFY(QDir(usb()).removeRecursively());
        if (mountPointStays)
            QVERIFY(QDir().mkdir(usb()));
        m_drives->tableChanged();

        const QString target = movesTo.isEmpty() ? m_drives->root() : path(movesTo);
        QTRY_COMPARE(form.File1.path(), target);
        QCOMPARE(form.Dir1.path(), target);
        QCOMPARE(form.dirChanges, dirChanges + 1);
        QCOMPARE(form.Drive1.drive().mountPoint, u"/"_s); // the drive that holds it now
        QVERIFY(form.Drive1.findData(usb()) < 0);
        QCOMPARE(m_boxes->shown.size(), size_t(1));
        QVERIFY(m_boxes->shown.front().prompt.contains(usb()));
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
        // Removed after the window has read the table, so the drive list still offers an entry
        // that the table no longer has.
        if (removedMeanwhile)
            removeVolume(mountPoint);
        form.Drive1.setFocus();
        QTest::keyClick(&form.Drive1, Qt::Key(key));

        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const QString message = m_boxes->shown.front().prompt;
        // The message must name the mount point in its brackets and give the right reason: a drive
        // that cannot be read and one that is no longer there are told apart.
        QVERIFY2(message.contains(u"「"_s + mountPoint + u"」"_s + says), qPrintable(message));
        // The box has been closed: the three lists agree again.
        QCOMPARE(form.Drive1.drive().mountPoint, home());
        QCOMPARE(form.Dir1.path(), docs());
        QCOMPARE(form.File1.path(), docs());
        // The failure comes before the folder list moves, and putting the drive back raises no
        // folder change either.
        QCOMPARE(form.dirChanges, 0);

        // And the program goes on.
        pick(form.Drive1, u"/"_s);
        QCOMPARE(form.Dir1.path(), u"/"_s);
        // Still the one box from before: choosing a drive that works reports nothing.
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
    }

    void subfolderThatVanished()
    {
        Chooser &form = chooser();
        // Deleted right before the double click, with no wait in between, so the click meets an
        // entry whose folder is already gone.
        QVERIFY(QDir(docs() + u"/sub1"_s).removeRecursively());
        doubleClick(form.Dir1, u"sub1"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const QString message = m_boxes->shown.front().prompt;
        QVERIFY2(message.contains(u"「"_s + docs() + u"/sub1」が見つかりません"_s),
                 qPrintable(message));
        QCOMPARE(form.Dir1.path(), docs());
        // The failed opening also makes the list read the folder again, so the dead entry cannot
        // be chosen twice.
        QVERIFY(!entry(form.Dir1, u"sub1"_s)); // the list shows what is there now
        QCOMPARE(form.dirChanges, 0);
        QCOMPARE(form.Drive1.drive().mountPoint, home());
    }

    void openFolderThatVanished()
    {
        Chooser &form = chooser();
        form.Dir1.setPath(docs() + u"/sub1"_s);
        QCOMPARE(form.dirChanges, 1);
        // Takes away the open folder and its parent together, so falling back by a single level
        // would not be enough.
        QVERIFY(QDir(docs()).removeRecursively());
        doubleClick(form.Dir1, u"inner"_s);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        // Gone with the folder above it: the list moves to the nearest ancestor there is, and
        // the file list follows.
        QCOMPARE(form.Dir1.path(), path(u"home/user"_s));
        // One change from the test's setPath and one from the move to home/user; the file list
        // follows only because that move raises the event.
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
        QCOMPARE(form.Dir1.path(), m_drives->root());
        QCOMPARE(form.File1.path(), m_drives->root());
        QCOMPARE(form.Drive1.drive().mountPoint, u"/"_s); // the drive that holds the folder now
    }

    void oddNames()
    {
        const QDir docsDir(docs());
        for (const QString &name : {u"with space"_s, u"-dash"_s, u"日本語フォルダー"_s})
            QVERIFY(docsDir.mkdir(name));
        touch(docsDir.filePath(u"-n 日本語.txt"_s));
        // The name is joined as bytes, because a QString cannot carry the byte 0xFF through to the
        // file system.
        const QByteArray native = QFile::encodeName(docs()) + '/' + invalidUtf8Name;
        // Made with the system call for the same reason: it takes the bytes as they are, without
        // any conversion.
        QVERIFY(::mkdir(native.constData(), 0755) == 0);
        // The ending lets the file through the list's pattern, so the odd name is tested in both
        // lists.
        const QByteArray nativeFile = native + ".txt";
        const int fd = ::open(nativeFile.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // Removes the two entries by their bytes, the way they were made. The guard also runs when
        // a failed check below leaves the test early, and before cleanup deletes the tree.
        const auto removeNative = qScopeGuard([&] {
            ::unlink(nativeFile.constData());
            ::rmdir(native.constData());
        });

        Chooser &form = chooser();
        const QStringList folders = texts(form.Dir1);
        // The unreadable byte is shown as U+FFFD followed by U+2060, so "bad", the byte and
        // "-name" are listed under a readable name and not left out.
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
        // The only box so far, so opening -dash raised none: a leading hyphen is an ordinary
        // character in a folder's name.
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        QCOMPARE(form.Dir1.path(), docs());
        // The folder does exist, so unlike a vanished one it keeps its entry after the error.
        QVERIFY(entry(form.Dir1, u"bad\uFFFD\u2060-name"_s));
    }
};

SAYARINO_TEST_MAIN(TestLists)
#include "tst_lists.moc"
