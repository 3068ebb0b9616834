// Names and places in the main window: file and folder names with spaces, Japanese, leading
// dashes and the characters a shell would read; names that are not UTF-8; folders nested very
// deep, also beyond what a path may hold; a volume taken away while its folder is open.

#include "main_window/form1.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/fake_places.h"
#include "tests/support/list_input.h"
#include "tests/support/privileged.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

QStringList texts(const QListWidget &list)
{
    QStringList shown;
    for (int row = 0; row < list.count(); ++row)
        shown << list.item(row)->text();
    return shown;
}

// Removes what is under the folder open as fd, one level at a time through descriptors, so that
// paths longer than PATH_MAX go too (QDir::removeRecursively cannot reach them).
void removeUnder(int fd)
{
    DIR *dir = ::fdopendir(::dup(fd));
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) {
            removeUnder(child);
            ::close(child);
            ::unlinkat(fd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.constData(), 0);
        }
    }
    ::closedir(dir);
}

// "bad", the byte 0xFF that no UTF-8 text holds, ".txt"
const QByteArray invalidUtf8File = QByteArray::fromHex("626164ff2e747874");
// メモ.txt with its name in Shift_JIS, as another system may have written it
const QByteArray shiftJisFile = QByteArray::fromHex("838183822e747874");
// "bad", 0xFF, "-folder"
const QByteArray invalidUtf8Folder = QByteArray::fromHex("626164ff2d666f6c646572");

} // namespace

class TestNamesPlaces : public QObject
{
    Q_OBJECT

    // The scratch folder, anywhere: a fake mount table, where a test makes one, names it.
    std::optional<test_support::FakeVolumes> m_drives;
    std::optional<test_support::MessageBoxes> m_boxes;

    QString path(const QString &relative) const { return m_drives->path(relative); }

    Form1 &window(const QString &folder)
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(folder);
        return form;
    }

    QString onlyPrompt() const
    {
        return m_boxes->shown.size() == 1 ? m_boxes->shown.front().prompt
                                          : u"%1 boxes"_s.arg(m_boxes->shown.size());
    }

private Q_SLOTS:
    void init()
    {
        m_drives.emplace();
        QVERIFY(m_drives->isValid());
        m_boxes.emplace();
    }

    void cleanup()
    {
        test_support::unloadWindows({Form1::Name});
        m_boxes.reset();
        const int fd =
                ::open(QFile::encodeName(m_drives->root()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            removeUnder(fd);
            ::close(fd);
        }
        m_drives.reset();
    }

    void oddNames_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        for (const QString &name :
             {u"with space.txt"_s, u" leading space.txt"_s, u"trailing space.txt "_s,
              u"日本語の名前.txt"_s, u"ｶﾀｶﾅ.txt"_s, u"-n.txt"_s, u"--help.txt"_s, u"-.txt"_s,
              u"*.txt"_s, u"?.txt"_s, u"[a-z].txt"_s, u"a\\b.txt"_s, u"'\"$HOME`;|&.txt"_s,
              u"tab\there.txt"_s, u"😀.txt"_s, u"CON.txt"_s, u"a.txt.bak"_s})
            QTest::newRow(qPrintable(u"file "_s + name)) << QString() << name;
        for (const QString &folder : {u"with space"_s, u"-dash"_s, u"--"_s, u"日本語フォルダー"_s})
            QTest::newRow(qPrintable(u"folder "_s + folder)) << folder << u"memo.txt"_s;
    }

    void oddNames()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QDir root(m_drives->root());
        if (!folder.isEmpty())
            QVERIFY(root.mkdir(folder));
        const QString file = root.filePath(folder.isEmpty() ? name : folder + u'/' + name);
        writeBytes(file, QByteArray::fromHex("93e0976580a00d0a")); // 内容, kept 80 A0, CR LF

        Form1 &form = window(m_drives->root());
        if (!folder.isEmpty()) {
            QVERIFY2(texts(form.Dir1).contains(folder), qPrintable(texts(form.Dir1).join(u'|')));
            test_support::doubleClick(form.Dir1, folder);
            QCOMPARE(form.Dir1.path(), root.filePath(folder));
        }
        QCOMPARE(texts(form.File1), QStringList {name});
        test_support::click(form.File1, name);
        QCOMPARE(form.txtTargetFile.text(), name);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(),
                 QString(u"内容"_s + QChar(0xDC80) + QChar(0xDCA0) + u"\r\n"_s));
        QCOMPARE(m_boxes->shown.size(), std::size_t(1)); // the kept bytes are told of
        QVERIFY2(m_boxes->shown.front().prompt.contains(QDir::toNativeSeparators(file)),
                 qPrintable(m_boxes->shown.front().prompt));

        m_boxes->shown.clear();
        form.txtDisplayBox.setText(form.txtDisplayBox.text().toString() + u"追記"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        // 内容, 80 A0, CR LF, 追記 CR LF
        QCOMPARE(readBytes(file), QByteArray::fromHex("93e0976580a00d0a92c78b4c0d0a"));
        QCOMPARE(QDir(QFileInfo(file).path())
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {name});
    }

    void newlineInAName()
    {
        // A name may hold a line end; the list shows it, and the one-line name box takes it
        // whole, so the file opens.
        const QString name = u"改行\nあり.txt"_s;
        writeBytes(path(name), "x\r\n");
        Form1 &form = window(m_drives->root());
        QCOMPARE(texts(form.File1), QStringList {name});
        test_support::click(form.File1, name);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), u"x\r\n"_s);
    }

    void namesThatAreNotUtf8()
    {
        const QByteArray root = QFile::encodeName(m_drives->root()) + '/';
        for (const QByteArray &name : {invalidUtf8File, shiftJisFile}) {
            const int fd =
                    ::open(QByteArray(root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "old\r\n", 5), 5);
            ::close(fd);
        }
        QCOMPARE(::mkdir(QByteArray(root + invalidUtf8Folder).constData(), 0755), 0);
        writeBytes(path(u"memo.txt"_s), "ok\r\n");

        // Listed, each byte that is not UTF-8 as the replacement mark.
        Form1 &form = window(m_drives->root());
        const QString mark = runtime::unspellableMark;
        const QString badFile = u"bad"_s + mark + u".txt"_s;
        const QString sjisFile = mark + mark + mark + mark + u".txt"_s;
        QCOMPARE(texts(form.File1), (QStringList {badFile, u"memo.txt"_s, sjisFile}));
        QVERIFY(texts(form.Dir1).contains(u"bad"_s + mark + u"-folder"_s));

        // Opening one says why it cannot be opened, and changes nothing.
        for (const QString &name : {badFile, sjisFile}) {
            m_boxes->shown.clear();
            form.txtDisplayBox.setText(u"typed"_s);
            test_support::click(form.File1, name);
            QCOMPARE(form.txtTargetFile.text(), name);
            QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
            QVERIFY2(onlyPrompt().contains(u"「%1」を開けません"_s.arg(path(name))),
                     qPrintable(onlyPrompt()));
            QVERIFY2(onlyPrompt().contains(u"UTF-8 の文字として読めないバイト"_s),
                     qPrintable(onlyPrompt()));
            QCOMPARE(form.txtDisplayBox.text(), u"typed"_s);

            // Saving under it would make another file that looks the same: refused, saying why.
            m_boxes->shown.clear();
            QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
            QVERIFY2(onlyPrompt().contains(u"「%1」に保存できません"_s.arg(path(name))),
                     qPrintable(onlyPrompt()));
            QVERIFY2(onlyPrompt().contains(u"別の名前を入力してください"_s),
                     qPrintable(onlyPrompt()));
        }
        for (const QByteArray &name : {invalidUtf8File, shiftJisFile}) {
            const int fd = ::open(QByteArray(root + name).constData(), O_RDONLY);
            QVERIFY(fd >= 0);
            char bytes[16];
            QCOMPARE(::read(fd, bytes, sizeof bytes), 5);
            ::close(fd);
            QCOMPARE(QByteArray(bytes, 5), QByteArray("old\r\n"));
        }
        QCOMPARE(texts(form.File1), (QStringList {badFile, u"memo.txt"_s, sjisFile}));

        // The folder: the same reason, and the lists stay where they were.
        m_boxes->shown.clear();
        test_support::doubleClick(form.Dir1, u"bad"_s + mark + u"-folder"_s);
        QVERIFY2(onlyPrompt().contains(u"UTF-8 の文字として読めないバイト"_s),
                 qPrintable(onlyPrompt()));
        QCOMPARE(form.Dir1.path(), m_drives->root());
        QCOMPARE(form.File1.path(), m_drives->root());

        // And the program goes on.
        m_boxes->shown.clear();
        test_support::click(form.File1, u"memo.txt"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"ok\r\n"_s);
        QVERIFY(m_boxes->shown.empty());
        ::rmdir(QByteArray(root + invalidUtf8Folder).constData());
    }

    void deepFolders()
    {
        // 120 levels of 深い階層 (13 bytes each with the separator): long, but a path still.
        QString deep = m_drives->root();
        for (int level = 0; level < 120; ++level)
            deep += u"/深い階層"_s;
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(QFile::encodeName(deep).size() > 1500);
        writeBytes(deep + u"/memo.txt"_s, "deep\r\n");

        Form1 &form = window(deep);
        QCOMPARE(form.Dir1.path(), deep);
        QCOMPARE(texts(form.File1), QStringList {u"memo.txt"_s});
        test_support::click(form.File1, u"memo.txt"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"deep\r\n"_s);
        form.txtDisplayBox.setText(u"deeper"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(readBytes(deep + u"/memo.txt"_s), "deeper\r\n");

        // Beyond PATH_MAX: made one level at a time through descriptors, as the system allows.
        const QByteArray level(200, 'd');
        QString longest = m_drives->root();
        int fd = ::open(QFile::encodeName(longest).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        QString nearTheLimit;
        while (QFile::encodeName(longest).size() < PATH_MAX) {
            QCOMPARE(::mkdirat(fd, level.constData(), 0755), 0);
            const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
            if (QFile::encodeName(longest).size() + 201 + 9 <= PATH_MAX)
                nearTheLimit = longest + u'/' + QString::fromLatin1(level);
            longest += u'/' + QString::fromLatin1(level);
        }
        ::close(fd);

        // Saving where the name makes the path too long: said so, nothing written.
        m_boxes->shown.clear();
        form.Dir1.setPath(nearTheLimit);
        const QString name = QString(PATH_MAX - QFile::encodeName(nearTheLimit).size(), u'n');
        form.txtTargetFile.setText(name);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(onlyPrompt().contains(u"長すぎます"_s), qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), u"deeper"_s);
        QCOMPARE(form.caption(), u"サヤリノ"_s);

        // Opening a folder whose path is too long: said so, the lists stay.
        m_boxes->shown.clear();
        const QString parentOfLongest = QFileInfo(longest).path();
        form.Dir1.setPath(parentOfLongest);
        test_support::doubleClick(form.Dir1, QString::fromLatin1(level));
        QVERIFY2(onlyPrompt().contains(u"長すぎる"_s), qPrintable(onlyPrompt()));
        QCOMPARE(form.Dir1.path(), parentOfLongest);
    }

    void volumeTakenAwayWhileItsFolderIsOpen()
    {
        QVERIFY(m_drives->makeFolders({u"stick/letters"_s}));
        // 手紙 CR LF
        writeBytes(path(u"stick/letters/LETTER.TXT"_s), QByteArray::fromHex("8ee88e860d0a"));
        m_drives->mount({{u"/"_s, "/dev/sda2", "ext4", {}, true},
                         {path(u"stick"_s), "/dev/sdb1", "vfat", u"STICK"_s, true}},
                        [] { return QDir::currentPath(); });

        Form1 &form = window(m_drives->root());
        test_support::pick(form.Drive1, path(u"stick"_s) + u" [STICK]"_s);
        test_support::doubleClick(form.Dir1, u"letters"_s);
        test_support::click(form.File1, u"LETTER.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"手紙\r\n"_s);
        const QString edited = u"手紙の続き\r\n"_s;
        form.txtDisplayBox.setText(edited);

        // Unmounted: the volume leaves the table, and its mount point is an empty folder.
        m_drives->volumes.pop_back();
        QVERIFY(QDir(path(u"stick/letters"_s)).removeRecursively());

        // A click that comes before the lists have heard of it is refused.
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(onlyPrompt().contains(u"ドライブ「%1」を使用できません"_s.arg(path(u"stick"_s))),
                 qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), edited);
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QVERIFY(QDir(path(u"stick"_s)).isEmpty()); // nothing written in the mount point

        // The system tells of the change: the lists move out of the mount point, the user is
        // told, and the name chosen from the list leaves the box with its file.
        m_boxes->shown.clear();
        m_drives->tableChanged();
        QTRY_COMPARE(form.File1.path(), m_drives->root());
        QCOMPARE(form.Dir1.path(), m_drives->root());
        QCOMPARE(form.Drive1.drive().mountPoint, u"/"_s);
        QCOMPARE(form.txtTargetFile.text(), QString());
        QVERIFY2(onlyPrompt().contains(u"取り外されました"_s), qPrintable(onlyPrompt()));

        m_boxes->shown.clear();
        form.txtTargetFile.setText(u"LETTER.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QVERIFY2(onlyPrompt().contains(u"そのファイルはありません"_s), qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), edited);

        // The text is not lost: saved on another drive, it is all there.
        m_boxes->shown.clear();
        form.Dir1.setPath(m_drives->root());
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        // 手紙の続き CR LF
        QCOMPARE(readBytes(path(u"LETTER.TXT"_s)), QByteArray::fromHex("8ee88e8682cc91b182ab0d0a"));
    }

    void volumeUnmountedUnderTheOpenFolder_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("mountPointStays");
        QTest::newRow("the mount point open, a static mount point") << u"mnt"_s << true;
        QTest::newRow("a folder on the volume open, a static mount point")
                << u"mnt/letters"_s << true;
        QTest::newRow("the mount point open, removed after the unmount") << u"mnt"_s << false;
        QTest::newRow("a folder on the volume open, removed after the unmount")
                << u"mnt/letters"_s << false;
    }

    void volumeUnmountedUnderTheOpenFolder()
    {
        // An ext4 volume on a loop device, mounted on a folder of the test's own; the test's
        // folder is where drives are mounted, so that the volume is a drive of the list.
        QFETCH(QString, open);
        QFETCH(bool, mountPointStays);
        if (!test_support::mayActAsRoot())
            QSKIP(qPrintable(u"mounting a file system: "_s +
                             QLatin1StringView(test_support::needsRoot)));
        const QString image = path(u"image"_s);
        const QString mnt = path(u"mnt"_s);
        QVERIFY(QDir(m_drives->root()).mkdir(u"mnt"_s));
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(16) << 20));
        }
        QCOMPARE(QProcess::execute(u"mkfs.ext4"_s, {u"-q"_s, image}), 0);
        const test_support::CleanupGuard guard({u"umount"_s, u"-l"_s, mnt});
        const auto mount = [&] { return test_support::mountImageAsRoot(image, mnt); };
        bool mounted = mount();
        QVERIFY(mounted);
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                test_support::unmountAsRoot(mnt, true);
        });
        runtime::Places &places = runtime::Application::instance().places();
        const QStringList media = places.setMediaFolders({m_drives->root()});
        auto restore = qScopeGuard([&] { places.setMediaFolders(media); });
        QVERIFY(QDir(mnt).mkpath(u"letters"_s));
        writeBytes(path(open + u"/LETTER.TXT"_s), QByteArray::fromHex("8ee88e860d0a")); // 手紙

        Form1 &form = window(path(open));
        QVERIFY(form.Drive1.findData(mnt) >= 0);
        test_support::click(form.File1, u"LETTER.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"手紙\r\n"_s);
        const QString edited = u"手紙の続き\r\n"_s;
        form.txtDisplayBox.setText(edited);
        // Typed by the user: the box keeps it whatever the lists do.
        form.txtTargetFile.clear();
        QTest::keyClicks(&form.txtTargetFile, u"memo.txt"_s);

        // Whatever the window or the machine still holds on the volume for a moment (EBUSY) is
        // let go while events run: an unmount as a user's eject would retry it.
        QTRY_VERIFY_WITH_TIMEOUT(!mounted || !(mounted = !test_support::unmountAsRoot(mnt)), 10000);
        QVERIFY(QDir(mnt).isEmpty());
        if (!mountPointStays)
            QVERIFY(QDir(m_drives->root()).rmdir(u"mnt"_s));

        // The lists leave the mount point for the folder it is in, on the drive that holds
        // that, and the user is told once which volume went; the typed name stays.
        const auto openFolder = [&] {
            try {
                return form.Dir1.path();
            } catch (const runtime::Error &) {
                return QString(); // not followed yet
            }
        };
        QTRY_COMPARE(openFolder(), m_drives->root());
        QTRY_COMPARE(form.File1.path(), m_drives->root());
        QCOMPARE(form.Drive1.drive(), places.driveOf(m_drives->root()));
        QVERIFY(form.Drive1.findData(mnt) < 0);
        QCOMPARE(m_boxes->shown.size(), size_t(1));
        QVERIFY2(onlyPrompt().contains(
                         u"「%1」にマウントされていたドライブが取り外されました"_s.arg(mnt)),
                 qPrintable(onlyPrompt()));
        QCOMPARE(form.txtTargetFile.text(), u"memo.txt"_s);

        // Save writes where the lists now are, nothing in the mount point.
        m_boxes->shown.clear();
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(readBytes(path(u"memo.txt"_s)), QByteArray::fromHex("8ee88e8682cc91b182ab0d0a"));
        QVERIFY(!QFileInfo::exists(mnt) || QDir(mnt).isEmpty());

        if (mountPointStays) {
            // The empty mount point opened again: Open and Save there are refused, as on a
            // drive that is not there, until a volume is mounted on it.
            form.Dir1.setPath(mnt);
            for (QPushButton *button : {&form.cmdSave, &form.cmdOpen}) {
                m_boxes->shown.clear();
                QTest::mouseClick(button, Qt::LeftButton);
                QVERIFY2(onlyPrompt().contains(u"ドライブ「%1」を使用できません"_s.arg(mnt)),
                         qPrintable(onlyPrompt()));
                QCOMPARE(form.txtDisplayBox.text(), edited);
            }
            QVERIFY(QDir(mnt).isEmpty());
        } else {
            QVERIFY(QDir(m_drives->root()).mkdir(u"mnt"_s));
        }

        // Mounted again, it is a drive again, and Save writes on it.
        QVERIFY((mounted = mount()));
        QTRY_VERIFY(form.Drive1.findData(mnt) >= 0);
        m_boxes->shown.clear();
        form.Dir1.setPath(path(open));
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(readBytes(path(open + u"/memo.txt"_s)),
                 QByteArray::fromHex("8ee88e8682cc91b182ab0d0a"));
        QCOMPARE(readBytes(path(open + u"/LETTER.TXT"_s)), QByteArray::fromHex("8ee88e860d0a"));
    }

    void namesThatLookAlike()
    {
        // memo, the byte 0x82 that is no UTF-8, .txt; and memo, U+FFFD, .txt, a real name that
        // the lists show just the same.
        const QByteArray notUtf8 = QFile::encodeName(m_drives->root()) + '/' +
                QByteArray::fromHex("6d656d6f822e747874");
        const int fd = ::open(notUtf8.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "old\r\n", 5), 5);
        ::close(fd);
        const QString real = u"memo\uFFFD.txt"_s;
        writeBytes(path(real), "real\r\n");
        const QString marked = u"memo"_s + runtime::unspellableMark + u".txt"_s;

        Form1 &form = window(m_drives->root());
        QStringList listed = texts(form.File1);
        listed.sort();
        QCOMPARE(listed, (QStringList {real, marked}));

        // Each entry stands for its own file: the real name opens and saves that file...
        test_support::click(form.File1, real);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), u"real\r\n"_s);
        form.txtDisplayBox.setText(u"edited"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(m_boxes->shown.empty(), qPrintable(onlyPrompt()));
        QCOMPARE(readBytes(path(real)), "edited\r\n");

        // ... and the other one says it must be renamed first, and touches neither.
        test_support::click(form.File1, marked);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QVERIFY2(onlyPrompt().contains(u"ファイルの名前を付け直してから開いてください"_s),
                 qPrintable(onlyPrompt()));
        QCOMPARE(form.txtDisplayBox.text(), u"edited"_s);
        m_boxes->shown.clear();
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(onlyPrompt().contains(u"別の名前を入力してください"_s), qPrintable(onlyPrompt()));
        QCOMPARE(readBytes(path(real)), "edited\r\n");
        const int rawFd = ::open(notUtf8.constData(), O_RDONLY);
        QVERIFY(rawFd >= 0);
        char bytes[16];
        QCOMPARE(::read(rawFd, bytes, sizeof bytes), 5);
        ::close(rawFd);
        QCOMPARE(QByteArray(bytes, 5), QByteArray("old\r\n"));
        QCOMPARE(form.File1.count(), 2);
    }
};

SAYARINO_TEST_MAIN(TestNamesPlaces)
#include "tst_names_places.moc"
