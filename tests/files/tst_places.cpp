// Drives from a mount table, a drive's current folder, and the folder and file listings.

#include "runtime/files/places.h"
#include "tests/support/privileged.h"
#include "tests/support/root_mount.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using runtime::Cause;
using runtime::DriveKind;
using runtime::Volume;

// Checks how drives are told from other mounts, how the current folder of a drive is found, and
// how folders and files are listed. The listing tests work on a real tree that initTestCase builds
// once and that the later tests share. Most drive tests hand Places a mount table of their own
// through setVolumeSource, so their results do not depend on the machine. The two mount tests put
// a real tmpfs inside the shared tree and wait for the change to be told; they skip themselves
// where none can be mounted. The metatypes let these three types serve as columns in the test
// data.
Q_DECLARE_METATYPE(runtime::Cause)
Q_DECLARE_METATYPE(runtime::DriveKind)
Q_DECLARE_METATYPE(runtime::Volume)

namespace {

// A failed check here returns from this helper alone: the test is marked as failed, but the caller
// runs on to its next line.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

// A name that is not UTF-8: Qt cannot spell it, so the system call takes the bytes.
void touchNative(const QByteArray &path)
{
    // O_EXCL makes the call fail if the name is already there, so a leftover file cannot pass for
    // a new one.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

// "bad", the byte 0xFF that no UTF-8 text holds, ".txt"
const QByteArray invalidUtf8Name = QByteArray::fromHex("626164ff2e747874");

// A tmpfs of 1 MiB of the name on the folder: mounted in this process as root, else through
// sudo; empty once mounted, else why not.
QString mountTmpfs(const QString &name, const QString &folder)
{
    // errno is read in the same expression as the mount call, before the temporary strings are
    // freed, so it still holds the reason of that call.
    if (::geteuid() == 0)
        return ::mount(QFile::encodeName(name).constData(), QFile::encodeName(folder).constData(),
                       "tmpfs", 0, "size=1m") == 0
                ? QString()
                : qt_error_string(errno) + u": this needs root, or CAP_SYS_ADMIN in a container"_s;
    return test_support::mountAsRoot({u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m"_s, name}, folder);
}

// The last member is fixed to true, which stands for a volume that is ready. driveThatCannotBeRead
// needs false there and so fills in a Volume by hand.
Volume volume(const QString &mountPoint, const char *device, const char *type,
              const QString &label = {})
{
    return {mountPoint, device, type, label, true};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// rows for the slot of the same name, which then runs once for each row.
class TestPlaces : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tree;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        const QDir tree(m_tree.path());
        // Several names are near misses: a.txt.bak, a.txtx, a.text and a.tx show whether a pattern
        // is held to the whole name. With *.txt only a.txt of these may match, with *.txt* also
        // a.txt.bak and a.txtx. A name added here must be added to the rows it matches too, "every
        // file" above all.
        for (const QString &name :
             {u"MEMO.TXT"_s, u"a.txt"_s, u"a.txt.bak"_s, u"a.txtx"_s, u"a.text"_s, u"a.tx"_s,
              u"b.TxT"_s, u".hidden.txt"_s, u"メモ 1.txt"_s, u"-n.txt"_s, u"README"_s, u"x.log"_s,
              u"y.ini"_s, u"ab.txt"_s, u"ro.txt"_s, u"target"_s})
            touch(tree.filePath(name));
        // Without write permission the file must still be listed: the rows with *.txt expect
        // ro.txt.
        QVERIFY(QFile::setPermissions(tree.filePath(u"ro.txt"_s),
                                      QFile::ReadOwner | QFile::ReadGroup));
        // The folder, the pipe and the broken link all end in .txt, so only their kind can keep
        // them out of a listing, not their name.
        QVERIFY(tree.mkdir(u"folder.txt"_s));
        QVERIFY(::mkfifo(QFile::encodeName(tree.filePath(u"pipe.txt"_s)).constData(), 0644) == 0);
        // A link to a file counts as a file, under its own name: link.txt is expected for *.txt
        // although its target has no ending.
        QVERIFY(QFile::link(tree.filePath(u"target"_s), tree.filePath(u"link.txt"_s)));
        // Making the link succeeds though nothing is there to point at, as a symbolic link does
        // not need its target to exist.
        QVERIFY(QFile::link(tree.filePath(u"nowhere"_s), tree.filePath(u"broken.txt"_s)));
        touchNative(QByteArray(QFile::encodeName(m_tree.path()) + '/' + invalidUtf8Name));
    }

    void cleanupTestCase()
    {
        // QTemporaryDir cannot see a name that is not UTF-8, so it could not remove the tree.
        ::unlink(QByteArray(QFile::encodeName(m_tree.path()) + '/' + invalidUtf8Name).constData());
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("listed");
        // Sorted without regard to case; the folder, the pipe, the broken link and the hidden
        // file are never listed. The invalid byte shows as U+FFFD and an invisible word joiner.
        QTest::newRow("*.txt*")
                << u"*.txt*"_s
                << QStringList {u"-n.txt"_s,   u"a.txt"_s,  u"a.txt.bak"_s,           u"a.txtx"_s,
                                u"ab.txt"_s,   u"b.TxT"_s,  u"bad\uFFFD\u2060.txt"_s, u"link.txt"_s,
                                u"MEMO.TXT"_s, u"ro.txt"_s, u"メモ 1.txt"_s};
        // Case is ignored on both sides: the pattern *.TXT finds a.txt, b.TxT and MEMO.TXT alike.
        QTest::newRow("upper case") << u"*.TXT"_s << QStringList {u"-n.txt"_s,
                                                                  u"a.txt"_s,
                                                                  u"ab.txt"_s,
                                                                  u"b.TxT"_s,
                                                                  u"bad\uFFFD\u2060.txt"_s,
                                                                  u"link.txt"_s,
                                                                  u"MEMO.TXT"_s,
                                                                  u"ro.txt"_s,
                                                                  u"メモ 1.txt"_s};
        // A semicolon parts the patterns, and the files of both come back as one list.
        QTest::newRow("two patterns") << u"*.log;*.ini"_s << QStringList {u"x.log"_s, u"y.ini"_s};
        QTest::newRow("spaces around")
                << u" *.log ; *.ini "_s << QStringList {u"x.log"_s, u"y.ini"_s};
        // The question mark stands for exactly one character: ab.txt fits, while a.txt has none
        // between the "a" and the dot.
        QTest::newRow("question mark") << u"a?.txt"_s << QStringList {u"ab.txt"_s};
        // This pattern means every file, with or without a dot: README and target are listed too.
        // The hidden file and whatever is no file stay out as before.
        QTest::newRow("every file")
                << u"*.*"_s << QStringList {u"-n.txt"_s,   u"a.text"_s,    u"a.tx"_s,
                                            u"a.txt"_s,    u"a.txt.bak"_s, u"a.txtx"_s,
                                            u"ab.txt"_s,   u"b.TxT"_s,     u"bad\uFFFD\u2060.txt"_s,
                                            u"link.txt"_s, u"MEMO.TXT"_s,  u"README"_s,
                                            u"ro.txt"_s,   u"target"_s,    u"x.log"_s,
                                            u"y.ini"_s,    u"メモ 1.txt"_s};
        QTest::newRow("one name") << u"readme"_s << QStringList {u"README"_s};
        // A pattern that fits nothing gives an empty list, not an error.
        QTest::newRow("no match") << u"*.doc"_s << QStringList {};
    }

    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, listed);
        // Comparing whole lists checks the order as well as the names.
        QCOMPARE(runtime::matchingFiles(m_tree.path(), pattern), listed);
    }

    void subfoldersSortedWithoutHidden()
    {
        // A folder of its own, since the names expected below are all there may be. "A" and "a"
        // both have to be made, which needs a file system that tells case apart.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        for (const QString &name : {u"b"_s, u"A"_s, u"a"_s, u"Z"_s, u"あ"_s, u"漢字"_s,
                                    u".config"_s, u"with space"_s, u"--dash"_s})
            QVERIFY(root.mkdir(name));
        touch(root.filePath(u"file"_s));
        // A link to a folder is listed as a folder, while the plain file made above must not
        // appear.
        QVERIFY(QFile::link(root.filePath(u"b"_s), root.filePath(u"c-link"_s)));
        const QByteArray invalidFolder = QFile::encodeName(dir.path()) + '/' + invalidUtf8Name;
        QVERIFY(::mkdir(invalidFolder.constData(), 0755) == 0);
        // Qt cannot remove this name, so the guard does. It is declared after dir and therefore
        // runs before dir deletes its tree, also when the comparison below fails and returns
        // early.
        const auto removeInvalid = qScopeGuard([&] { ::rmdir(invalidFolder.constData()); });
        // Case is ignored in sorting, so "Z" comes after "with space"; "A" and "a", equal but for
        // case, come capital first.
        QCOMPARE(runtime::subfolders(dir.path()),
                 (QStringList {u"--dash"_s, u"A"_s, u"a"_s, u"b"_s, u"bad\uFFFD\u2060.txt"_s,
                               u"c-link"_s, u"with space"_s, u"Z"_s, u"あ"_s, u"漢字"_s}));
    }

    void listingErrors_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Cause>("cause");
        QTest::newRow("missing") << u"gone/deeper"_s << Cause::Missing;
        QTest::newRow("a file") << u"a.txt"_s << Cause::NotAFolder;
    }

    void listingErrors()
    {
        QFETCH(QString, folder);
        QFETCH(Cause, cause);
        const QString path = m_tree.filePath(folder);
        // Each lambda has a type of its own; wrapped in std::function they share one and can stand
        // in the same list. Both listings must fail alike for the same path.
        for (const auto &list : {std::function([&] { runtime::subfolders(path); }),
                                 std::function([&] { runtime::matchingFiles(path, u"*"_s); })}) {
            try {
                list();
                // QFAIL returns from the test and throws nothing, so the catch below does not take
                // it for the expected error.
                QFAIL("no error");
            } catch (const runtime::Error &error) {
                QCOMPARE(error.cause(), cause);
                QCOMPARE(error.path(), path);
                QVERIFY2(error.message().contains(path), qPrintable(error.message()));
            }
        }
    }

    void unreadableFolder()
    {
        // Permission bits do not stop root from reading a folder, so the error expected below
        // would not come.
        if (::geteuid() == 0)
            QSKIP("the superuser reads every folder");
        QTemporaryDir dir;
        const QString locked = dir.filePath(u"locked"_s);
        QVERIFY(QDir().mkdir(locked));
        // Write permission alone lets the owner neither list the folder nor enter it.
        QVERIFY(QFile::setPermissions(locked, QFile::WriteOwner));
        try {
            runtime::subfolders(locked);
            QFAIL("no error");
        } catch (const runtime::Error &error) {
            QCOMPARE(error.cause(), Cause::NoPermission);
            QVERIFY(error.message().contains(u"権限"_s));
        }
        // Two steps up are needed: "inner" does not exist, and "locked" exists but cannot be
        // listed, so the answer is the folder above both.
        QCOMPARE(runtime::nearestListable(locked + u"/inner"_s), dir.path());
        // The owner's rights are given back before QTemporaryDir goes through the tree to delete
        // it.
        QVERIFY(QFile::setPermissions(locked,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void nearestListable()
    {
        // Three missing levels are climbed, "still", "deeper" and "gone", until a folder that
        // exists is reached.
        QCOMPARE(runtime::nearestListable(m_tree.filePath(u"gone/deeper/still"_s)), m_tree.path());
        QCOMPARE(runtime::nearestListable(m_tree.path()), m_tree.path());
        // The climb ends at the root, the last folder there is to try.
        QCOMPARE(runtime::nearestListable(u"/no such folder at all"_s), u"/"_s);
    }

    void whatIsADrive_data()
    {
        QTest::addColumn<Volume>("volume");
        QTest::addColumn<bool>("drive");
        QTest::addColumn<DriveKind>("kind");
        // The kind matters for drives only: whatIsADrive never reads it in a row whose drive is
        // false, so those rows leave it at the default.
        const auto row = [](const char *tag, Volume v, bool drive,
                            DriveKind kind = DriveKind::Fixed) {
            QTest::newRow(tag) << v << drive << kind;
        };
        row("root", volume(u"/"_s, "/dev/sda2", "ext4"), true);
        // The file system type alone does not decide: an overlay is a drive at the root, but not
        // as the container layer further down.
        row("root as a container's overlay", volume(u"/"_s, "overlay", "overlay"), true);
        row("home volume", volume(u"/home"_s, "/dev/sda3", "ext4"), true);
        row("data volume", volume(u"/data"_s, "/dev/nvme0n1p1", "xfs"), true);
        row("stick under /media", volume(u"/media/user/MYDISK"_s, "/dev/sdb1", "vfat"), true,
            DriveKind::Removable);
        row("stick under /run/media", volume(u"/run/media/user/CARD"_s, "/dev/sdc1", "exfat"), true,
            DriveKind::Removable);
        // A place under /mnt says nothing of the kind. The floppy, the memory card and the disc
        // here are removable, while /dev/sdd1 under /mnt/backup is fixed.
        row("floppy under /mnt", volume(u"/mnt/floppy"_s, "/dev/fd0", "vfat"), true,
            DriveKind::Removable);
        row("memory card", volume(u"/mnt/sd"_s, "/dev/mmcblk0p1", "vfat"), true,
            DriveKind::Removable);
        row("optical disc", volume(u"/mnt/cdrom"_s, "/dev/sr0", "iso9660"), true,
            DriveKind::Removable);
        row("disk under /mnt", volume(u"/mnt/backup"_s, "/dev/sdd1", "ext4"), true);
        row("nfs", volume(u"/net/share"_s, "server:/export", "nfs4"), true, DriveKind::Network);
        row("samba", volume(u"/mnt/smb"_s, "//server/share", "cifs"), true, DriveKind::Network);
        row("sshfs", volume(u"/home/user/remote"_s, "user@host:", "fuse.sshfs"), true,
            DriveKind::Network);
        row("proc", volume(u"/proc"_s, "proc", "proc"), false);
        row("sysfs", volume(u"/sys"_s, "sysfs", "sysfs"), false);
        row("cgroup", volume(u"/sys/fs/cgroup/cpu"_s, "cgroup", "cgroup"), false);
        row("devpts", volume(u"/dev/pts"_s, "devpts", "devpts"), false);
        row("tmpfs of /run", volume(u"/run"_s, "tmpfs", "tmpfs"), false);
        row("tmpfs of /dev/shm", volume(u"/dev/shm"_s, "tmpfs", "tmpfs"), false);
        row("tmpfs elsewhere", volume(u"/mnt/sandbox/tools"_s, "tools", "tmpfs"), false);
        row("user runtime folder", volume(u"/run/user/1000"_s, "tmpfs", "tmpfs"), false);
        row("gvfs", volume(u"/run/user/1000/gvfs"_s, "gvfsd-fuse", "fuse.gvfsd-fuse"), false);
        // A device under /dev is not enough to make a drive: this row, the boot volumes and the
        // bind mount of a file all have one and are still left out.
        row("snap", volume(u"/snap/core/1234"_s, "/dev/loop3", "squashfs"), false);
        row("container layer", volume(u"/var/lib/docker/overlay2/x/merged"_s, "overlay", "overlay"),
            false);
        row("boot", volume(u"/boot"_s, "/dev/sda1", "ext4"), false);
        row("efi", volume(u"/boot/efi"_s, "/dev/sda1", "vfat"), false);
        row("bind mount of a file", volume(u"/etc/hosts"_s, "/dev/vda", "ext4"), false);
        // Folders are compared by whole names: /runner begins with the letters of /run but does
        // not lie in it.
        row("not /runner", volume(u"/runner"_s, "/dev/sde1", "ext4"), true);
    }

    void whatIsADrive()
    {
        QFETCH(Volume, volume);
        QFETCH(bool, drive);
        QCOMPARE(runtime::isDrive(volume), drive);
        if (drive) {
            QFETCH(DriveKind, kind);
            QCOMPARE(runtime::driveKind(volume), kind);
        }
    }

    void drivesFromAMountTable()
    {
        runtime::Places places;
        // Six rows become four drives: /proc is dropped, and of the two at /media/usb the later
        // one counts, so the label is MYDISK and not OLD. The slash at the end of /home/ is taken
        // off, and the root comes first though it stands fourth in the table.
        places.setVolumeSource([] {
            return std::vector<Volume> {
                    volume(u"/proc"_s, "proc", "proc"),
                    volume(u"/media/usb"_s, "/dev/sdb1", "vfat", u"OLD"_s),
                    volume(u"/home/"_s, "/dev/sda3", "ext4"),
                    volume(u"/"_s, "/dev/sda2", "ext4"),
                    volume(u"/Data"_s, "/dev/sdc1", "ext4"),
                    volume(u"/media/usb"_s, "/dev/sdb1", "vfat", u"MYDISK"_s), // mounted again
            };
        });
        QStringList shown;
        for (const runtime::DriveEntry &entry : places.drives())
            shown.append(entry.drive.mountPoint + u'|' + entry.label);
        QCOMPARE(shown, (QStringList {u"/|"_s, u"/Data|"_s, u"/home|"_s, u"/media/usb|MYDISK"_s}));
    }

    void mountInfoParsed()
    {
        // A space and a backslash in a mount point, optional fields of any number, a mount
        // point mounted over again, a line cut short.
        const QByteArray table =
                "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                "30 22 0:5 / /proc rw - proc proc rw\n"
                "40 22 8:17 / /media/my\\040disk\\134x rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
                "41 22 8:18 / /srv/data rw - xfs /dev/sdc1 rw\n"
                "42 41 8:19 / /srv/data rw - btrfs /dev/sdd1 rw\n"
                "43 22 8:20 / /broken rw\n";
        // Spaces part the fields, so the table writes special characters as octal: \040 is 32, a
        // space, and \134 is 92, a backslash. The optional fields end at the lone "-", after which
        // come the type and the device. The last line has no "-" and is passed over, and the
        // second mount on /srv/data replaces the first: six lines give four volumes. /proc stays,
        // since leaving out what is no drive is not the parser's work.
        const std::vector<Volume> volumes = runtime::parseMountInfo(table);
        QStringList shown;
        for (const Volume &v : volumes)
            shown << v.mountPoint + u'|' + QString::fromUtf8(v.device + '|' + v.fileSystemType);
        QCOMPARE(shown,
                 (QStringList {u"/|/dev/sda2|ext4"_s, u"/proc|proc|proc"_s,
                               u"/media/my disk\\x|/dev/sdb1|vfat"_s,
                               u"/srv/data|/dev/sdd1|btrfs"_s}));
    }

    // A real mount and unmount are told, and the table read again holds them.
    void mountTableFollowsMountsAndUnmounts()
    {
        runtime::MountTable table;
        QVERIFY(table.isWatching());
        QSignalSpy changed(&table, &runtime::MountTable::changed);
        QVERIFY(QDir(m_tree.path()).mkpath(u"mnt"_s));
        const QString mnt = m_tree.filePath(u"mnt"_s);
        const auto holds = [&] {
            const runtime::Volumes volumes = table.volumes();
            return std::any_of(volumes->begin(), volumes->end(),
                               [&](const Volume &v) { return v.mountPoint == mnt; });
        };
        // This is also the first reading of the table, the state that later changes are measured
        // against, so it has to come before the mount.
        QVERIFY(!holds());
        const test_support::CleanupGuard guard({u"umount"_s, u"-l"_s, mnt});
        // The process number in the name keeps the mounts of test runs side by side apart.
        const QString why = mountTmpfs(u"sayarino-test-%1"_s.arg(::getpid()), mnt);
        if (!why.isEmpty())
            QSKIP(qPrintable(u"no tmpfs can be mounted here: "_s + why));
        auto unmount = qScopeGuard([&] { test_support::unmountAsRoot(mnt, true); });
        // The change arrives through the event loop, which QTRY_VERIFY keeps running until the
        // condition holds or its time is up. A plain QVERIFY would look too early.
        QTRY_VERIFY(holds());
        QVERIFY(changed.count() >= 1);
        // Other programs may mount and unmount meanwhile; this one's unmount is told too.
        const qsizetype before = changed.count();
        QVERIFY(test_support::unmountAsRoot(mnt));
        // The tmpfs is gone by now, so the guard must not unmount the folder a second time.
        unmount.dismiss();
        QTRY_VERIFY(!holds());
        QVERIFY(changed.count() > before);
    }

    // A table of one's own is told its changes by its owner: a mount on the machine says
    // nothing of it. The system's table, once back, is followed again.
    void aTableOfItsOwnHearsNoMountOfTheMachine()
    {
        runtime::Places places;
        QSignalSpy changed(&places, &runtime::Places::volumesChanged);
        // The source that was set before is returned and kept, so that the system's table can be
        // put back further down.
        runtime::Places::VolumeSource system = places.setVolumeSource(
                [] { return std::vector<Volume> {volume(u"/"_s, "/dev/sda2", "ext4")}; });
        // The witness shows that the mount really was noticed in this process. Without it, silence
        // from places could just mean that no news had come yet.
        const runtime::MountTable witness;
        QSignalSpy seen(&witness, &runtime::MountTable::changed);
        // A change is one from what was read: a mount before the first reading is in it.
        QVERIFY(!witness.volumes()->empty());
        QVERIFY(QDir(m_tree.path()).mkpath(u"own"_s));
        const QString mountPoint = m_tree.filePath(u"own"_s);
        const QString name = u"sayarino-test-own-%1"_s.arg(::getpid());
        const test_support::CleanupGuard guard({u"umount"_s, u"-l"_s, mountPoint});
        const QString why = mountTmpfs(name, mountPoint);
        if (!why.isEmpty())
            QSKIP(qPrintable(u"no tmpfs can be mounted here: "_s + why));
        auto unmount = qScopeGuard([&] { test_support::unmountAsRoot(mountPoint, true); });
        // A reader of the places', had they one, was woken by the same mount as the witness's
        // and gathers the same burst: it tells by the time the witness has told twice.
        QTRY_VERIFY(seen.count() >= 1);
        QVERIFY(test_support::unmountAsRoot(mountPoint));
        unmount.dismiss();
        QTRY_VERIFY(seen.count() >= 2);
        // Whatever is still queued is delivered first, so that the count of zero below is not
        // merely early.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);

        places.setVolumeSource(std::move(system));
        // Besides the check, this call reads the system's table before the next mount. Were the
        // mount already in the first reading, it would be no change and volumesChanged would not
        // come.
        QVERIFY(!places.drives().empty());
        QCOMPARE(mountTmpfs(name, mountPoint), QString());
        const auto unmountAgain =
                qScopeGuard([&] { test_support::unmountAsRoot(mountPoint, true); });
        QTRY_VERIFY(changed.count() >= 1);
    }

    void noTableNoWatch()
    {
        // The path of the table can be given; this one does not exist, so there is nothing to
        // watch.
        const runtime::MountTable table(m_tree.filePath(u"no-such-table"_s));
        QVERIFY(!table.isWatching());
        // The root stands alone where there is no table at all.
        QCOMPARE(table.volumes()->size(), size_t(1));
    }

    void currentFolderOfADrive_data()
    {
        // "current" is the current folder and "drive" the mount point asked about; "folder" is
        // what currentFolder must answer for that drive, and "holder" the drive that driveOf must
        // find for the current folder.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("holder");
        QTest::newRow("current folder on the drive")
                << u"/home/user/docs"_s << u"/home"_s << u"/home/user/docs"_s << u"/home"_s;
        // The deepest mount point holds a folder: /home/user/docs lies below both / and /home but
        // belongs to /home, so the root drive answers with its own mount point.
        QTest::newRow("current folder on a deeper volume")
                << u"/home/user/docs"_s << u"/"_s << u"/"_s << u"/home"_s;
        QTest::newRow("another drive")
                << u"/home/user"_s << u"/media/usb"_s << u"/media/usb"_s << u"/home"_s;
        // /media/usb2/x starts with the text /media/usb but lies in another folder, so it belongs
        // to the root drive.
        QTest::newRow("a name that only begins alike")
                << u"/media/usb2/x"_s << u"/media/usb"_s << u"/media/usb"_s << u"/"_s;
        QTest::newRow("the mount point itself")
                << u"/media/usb"_s << u"/media/usb"_s << u"/media/usb"_s << u"/media/usb"_s;
        // The two answers differ here on purpose. driveOf passes over the tmpfs, which is no
        // drive, and finds the root; currentFolder does not offer /dev/shm/work as a folder of the
        // root, as it lies on another volume.
        QTest::newRow("on a volume that is no drive")
                << u"/dev/shm/work"_s << u"/"_s << u"/"_s << u"/"_s;
        QTest::newRow("on the root") << u"/srv/www"_s << u"/"_s << u"/srv/www"_s << u"/"_s;
        QTest::newRow("no current folder") << QString() << u"/home"_s << u"/home"_s << u"/"_s;
    }

    void currentFolderOfADrive()
    {
        QFETCH(QString, current);
        QFETCH(QString, drive);
        QFETCH(QString, folder);
        QFETCH(QString, holder);
        runtime::Places places;
        places.setVolumeSource([] {
            return std::vector<Volume> {volume(u"/"_s, "/dev/sda2", "ext4"),
                                        volume(u"/home"_s, "/dev/sda3", "ext4"),
                                        volume(u"/dev/shm"_s, "tmpfs", "tmpfs"),
                                        volume(u"/media/usb"_s, "/dev/sdb1", "vfat")};
        });
        places.setCurrentFolderSource([current] { return current; });
        QCOMPARE(places.currentFolder({drive}), folder);
        // With no current folder there is nothing to look up, so the holder in that row is not
        // checked.
        if (!current.isEmpty())
            QCOMPARE(places.driveOf(current).mountPoint, holder);
    }

    void driveThatCannotBeRead_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::newRow("no longer mounted") << false;
        QTest::newRow("mounted, not ready") << true;
    }

    void driveThatCannotBeRead()
    {
        QFETCH(bool, mounted);
        runtime::Places places;
        places.setVolumeSource([mounted] {
            std::vector<Volume> volumes {volume(u"/"_s, "/dev/sda2", "ext4")};
            // Both rows ask for the same drive. Left out of the table it is Gone; listed, but with
            // its last member false, it is NotReady.
            if (mounted)
                volumes.push_back({u"/media/floppy"_s, "/dev/fd0", "vfat", {}, false});
            return volumes;
        });
        try {
            places.currentFolder({u"/media/floppy"_s});
            QFAIL("no error");
        } catch (const runtime::Error &error) {
            QCOMPARE(error.cause(), mounted ? Cause::NotReady : Cause::Gone);
            QCOMPARE(error.path(), u"/media/floppy"_s);
            QVERIFY2(error.message().startsWith(u"ドライブ「/media/floppy」"_s),
                     qPrintable(error.message()));
        }
    }

    void thisMachine()
    {
        // Whatever the machine mounts, the root is a drive, listed first, and the process's
        // current folder lies on one of the drives.
        if (!test_support::rootIsAMountPoint())
            QSKIP(test_support::rootNotMounted);
        const runtime::Places places;
        const std::vector<runtime::DriveEntry> drives = places.drives();
        QVERIFY(!drives.empty());
        QCOMPARE(drives.front().drive.mountPoint, u"/"_s);
        for (const runtime::DriveEntry &entry : drives)
            QVERIFY2(!entry.drive.mountPoint.startsWith(u"/proc"_s) &&
                             !entry.drive.mountPoint.startsWith(u"/sys"_s),
                     qPrintable(entry.drive.mountPoint));
        const runtime::Drive current = places.driveOf(QDir::currentPath());
        // No source for the current folder is set in this test, so the process's own is used.
        QCOMPARE(places.startFolder(), QDir::currentPath());
        // Only the beginning is compared: if the process runs on a volume that is no drive, the
        // answer is the mount point and not the current folder.
        QVERIFY(places.currentFolder(current).startsWith(current.mountPoint));
    }
};

// No display is needed, but the application object is: the mount tests wait on its event loop.
QTEST_GUILESS_MAIN(TestPlaces)
#include "tst_places.moc"
