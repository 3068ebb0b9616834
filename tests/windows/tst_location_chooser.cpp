// The main window's drive, folder and file lists: the chain from a drive to the name box in
// one action, Open reading from the folder list's folder, and the recovery from a drive that
// cannot be read. The mount table is a fake one over real folders.

#include "main_window/form1.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/fake_places.h"
#include "tests/support/list_input.h"
#include "tests/support/test_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

} // namespace

class TestLocationChooser : public QObject
{
    Q_OBJECT

    std::optional<test_support::FakeVolumes> m_drives;
    std::optional<test_support::MessageBoxes> m_boxes;

    QString path(const QString &relative) const { return m_drives->path(relative); }

    Form1 &window()
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        return form;
    }

private Q_SLOTS:
    void init()
    {
        m_drives.emplace();
        QVERIFY(m_drives->isValid());
        QVERIFY(m_drives->makeFolders({u"home/user/docs/sub"_s, u"stick/letters"_s, u"floppy"_s}));
        // "あいう" CR LF in code page 932
        writeBytes(path(u"home/user/docs/memo.txt"_s), QByteArray::fromHex("82a082a282a40d0a"));
        writeBytes(path(u"home/user/docs/sub/typed.txt"_s), "typed\r\n");
        // "手紙" CR LF in code page 932
        writeBytes(path(u"stick/letters/LETTER.TXT"_s), QByteArray::fromHex("8ee88e860d0a"));
        writeBytes(path(u"stick/letters/photo.jpg"_s), "\xff\xd8");

        m_drives->mount(
                {
                        {u"/"_s, "/dev/sda2", "ext4", {}, true},
                        {path(u"home"_s), "/dev/sda3", "ext4", {}, true},
                        {path(u"stick"_s), "/dev/sdb1", "vfat", u"STICK"_s, true},
                        {path(u"floppy"_s), "/dev/fd0", "vfat", {}, false}, // no disk in it
                },
                [this] { return path(u"home/user/docs"_s); });
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Form1::Name});
        m_drives.reset();
        m_boxes.reset();
    }

    void startsOnTheCurrentDriveAndFolder()
    {
        Form1 &form = window();
        QCOMPARE(form.Drive1.drive().mountPoint, path(u"home"_s));
        QCOMPARE(form.Dir1.path(), path(u"home/user/docs"_s));
        QCOMPARE(form.File1.path(), path(u"home/user/docs"_s));
        QCOMPARE(form.File1.count(), 1);
        QCOMPARE(form.File1.pattern(), u"*.txt*"_s);
        QVERIFY(form.txtTargetFile.text().isEmpty());
    }

    void fromADriveToTheTextInOneGo()
    {
        Form1 &form = window();
        form.txtTargetFile.setText(u"typed before.txt"_s);
        test_support::pick(form.Drive1, path(u"stick"_s) + u" [STICK]"_s);
        // The drive's current folder is its root: the folder list is there, the file list with it.
        QCOMPARE(form.Dir1.path(), path(u"stick"_s));
        QCOMPARE(form.File1.path(), path(u"stick"_s));
        QCOMPARE(form.txtTargetFile.text(), u"typed before.txt"_s); // nothing runs back

        test_support::doubleClick(form.Dir1, u"letters"_s);
        QCOMPARE(form.File1.path(), path(u"stick/letters"_s));
        QCOMPARE(form.File1.count(), 1);
        test_support::click(form.File1, u"LETTER.TXT"_s);
        QCOMPARE(form.txtTargetFile.text(), u"LETTER.TXT"_s);

        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"手紙\r\n"_s);
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QVERIFY(m_boxes->shown.empty());
    }

    void openUsesTheOpenFolderOnly()
    {
        Form1 &form = window();
        // A highlighted folder is not the open one: Open still reads from docs.
        test_support::click(form.Dir1, u"sub"_s);
        form.txtTargetFile.setText(u"memo.txt"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"あいう\r\n"_s);

        // Opened, it is; a name typed by hand is used as it stands, listed or not.
        test_support::doubleClick(form.Dir1, u"sub"_s);
        QCOMPARE(form.Dir1.path(), path(u"home/user/docs/sub"_s));
        form.txtTargetFile.setText(u"typed.txt"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"typed\r\n"_s);
        QVERIFY(m_boxes->shown.empty());
    }

    // The file a Save makes appears in the file list of itself, and the one chosen stays.
    void aFileSavedUnderANewNameAppears()
    {
        Form1 &form = window();
        test_support::click(form.File1, u"memo.txt"_s);
        form.txtTargetFile.setText(u"new.txt"_s);
        form.txtDisplayBox.setText(u"abc"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY(m_boxes->shown.empty());
        QTRY_COMPARE(form.File1.count(), 2);
        QCOMPARE(form.File1.item(1)->text(), u"new.txt"_s);
        QCOMPARE(form.File1.fileName(), u"memo.txt"_s);
        QCOMPARE(form.txtTargetFile.text(), u"new.txt"_s);
        QCOMPARE(readBytes(path(u"home/user/docs/new.txt"_s)), "abc\r\n");
    }

    void aDriveWithNoDiskIsReportedAndTheListsAgree()
    {
        Form1 &form = window();
        test_support::pick(form.Drive1, path(u"floppy"_s));
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
        const runtime::MessageBoxRequest &box = m_boxes->shown.front();
        QVERIFY2(box.prompt.contains(u"ドライブ「"_s + path(u"floppy"_s) + u"」を読み取れません"_s),
                 qPrintable(box.prompt));
        QCOMPARE(box.title, u"サヤリノ"_s);
        QCOMPARE(form.Drive1.drive().mountPoint, path(u"home"_s));
        QCOMPARE(form.Dir1.path(), path(u"home/user/docs"_s));
        QCOMPARE(form.File1.path(), path(u"home/user/docs"_s));

        // The program goes on: the next pick works.
        test_support::pick(form.Drive1, path(u"stick"_s) + u" [STICK]"_s);
        QCOMPARE(form.Dir1.path(), path(u"stick"_s));
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));
    }

    void aMessageWithALongPathFitsTheScreen()
    {
        // 3,228 characters in all: the folder's path, then levels that are not there and a name.
        Form1 &form = window();
        const QString folder = form.Dir1.path();
        const qsizetype rest = 3228 - folder.size() - 1;
        const QString name = QString(u"深い階層/"_s).repeated((rest - 8) / 5) +
                QString((rest - 8) % 5, u'n') + u"memo.txt"_s;
        QCOMPARE(folder.size() + 1 + name.size(), 3228);
        form.txtTargetFile.setText(name);

        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(m_boxes->shown.size(), std::size_t(1));

        // The box as the user gets it.
        const std::unique_ptr<QMessageBox> shown = runtime::makeMessageBox(m_boxes->shown.front());
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QRect box = shown->frameGeometry();
        const QAbstractButton *button = shown->button(QMessageBox::Ok);
        QVERIFY(button->isVisible());
        const QRect ok(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QRect screen = shown->screen()->availableGeometry();
        QVERIFY2(screen.contains(box),
                 qPrintable(u"%1×%2 at %3,%4 on %5×%6"_s.arg(box.width())
                                    .arg(box.height())
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(screen.width())
                                    .arg(screen.height())));
        QVERIFY(screen.contains(ok));
    }
};

SAYARINO_TEST_MAIN(TestLocationChooser)
#include "tst_location_chooser.moc"
