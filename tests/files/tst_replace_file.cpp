// Save on real file systems made by the test: the saved file stays the same file (owner, group,
// mode, ACLs, extended attributes, hard links), for root and for another user, and nothing but
// the file is left in its folder, whatever its name's length. The copy a save in place makes is
// read by nobody who cannot read the file; copies a stopped save left are found and removed.

#include "runtime/files/error.h"
#include "runtime/files/replace_file.h"
#include "runtime/files/sequential_files.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/faulty_volume.h"
#include "tests/support/privileged.h"
#include "tests/support/probe_process.h"
#include "tests/support/scratch_volume.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using runtime::Cause;
using test_support::FaultyVolume;
using test_support::ScratchVolume;
using test_support::VolumeKind;

Q_DECLARE_METATYPE(test_support::VolumeKind)

namespace {

using test_support::readBytes;
using test_support::writeBytes;

constexpr uid_t otherUser = 4242;
constexpr gid_t otherGroup = 4343;
// The owner and group of a file another user saves in place.
constexpr uid_t fileOwner = 1234;
constexpr gid_t fileGroup = 4321;

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeOne(u"lost+found"_s); // ext4's own
    return names;
}

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statusOf(const QString &path)
{
    struct stat status
    {
    };
    ::stat(name(path).constData(), &status);
    return status;
}

QByteArray aclOf(const QString &path)
{
    acl_t acl = acl_get_file(name(path).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return "<none>";
    char *text = acl_to_any_text(acl, nullptr, ',', 0);
    const QByteArray result(text);
    acl_free(text);
    acl_free(acl);
    return result;
}

// Another user's file, made by this user: given to them as root, its mode set after (a change of
// owner takes the set-ID bits away).
bool giveAway(const QString &path, uid_t owner, gid_t group, mode_t mode)
{
    if (::geteuid() == 0)
        return ::chown(name(path).constData(), owner, group) == 0 &&
                ::chmod(name(path).constData(), mode) == 0;
    return test_support::giveTo(path, owner, group) &&
            test_support::runAsRoot({u"chmod"_s, QString::number(mode, 8), path}).isEmpty();
}

void save(const QString &path, const QString &text)
{
    runtime::OutputFile file(path);
    file.print(runtime::Utf8Text::fromString(text));
    file.close();
}

// A volume of the row's kind, or a skip with the reason.
#define MOUNT_OR_SKIP(volume, kind, ...) \
    ScratchVolume volume(kind __VA_OPT__(, ) __VA_ARGS__); \
    if (!volume.skipReason().isEmpty()) \
        QSKIP(qPrintable(volume.skipReason()));

using Outcome = test_support::ProbeOutcome;

// files_probe writing the input into the file, as the user given.
Outcome runProbe(const QString &path, const QByteArray &input, const test_support::ProbeUser &user)
{
    return test_support::runProbe({QStringLiteral("write"), path}, input, user);
}

} // namespace

Q_DECLARE_METATYPE(runtime::SaveStep)

class TestReplaceFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void identityKeptWhenRootSaves_data();
    void identityKeptWhenRootSaves();
    void longNameSavedAgain_data();
    void longNameSavedAgain();
    void anotherUsersFile_data();
    void anotherUsersFile();
    void failedWriteInPlaceGivesTheOldContentBack_data();
    void failedWriteInPlaceGivesTheOldContentBack();
    void failingDisk_data();
    void failingDisk();
    void copyOfASaveInPlace_data();
    void copyOfASaveInPlace();
    void copiesLeftByAStoppedSave();
    void fileTakenAwayDuringAFailedSave_data();
    void fileTakenAwayDuringAFailedSave();
    void folderThatTakesNoNewFile();
    void diskShutDownDuringSave_data();
    void diskShutDownDuringSave();
    void nameLinkedAMomentBefore();
};

void TestReplaceFile::identityKeptWhenRootSaves_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("megabytes");
    QTest::newRow("ext4") << VolumeKind::Ext4 << 64;
    QTest::newRow("XFS") << VolumeKind::Xfs << 320; // its smallest
    QTest::newRow("Btrfs") << VolumeKind::Btrfs << 128;
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << 64;
}

void TestReplaceFile::identityKeptWhenRootSaves()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, megabytes);
    MOUNT_OR_SKIP(volume, kind, megabytes);

    // Another user's file with set-user-ID and set-group-ID, one with ACL entries and extended
    // attributes, one with two names.
    const QString owned = volume.filePath(u"owned.txt"_s);
    writeBytes(owned, "old\r\n");
    QVERIFY(giveAway(owned, otherUser, otherGroup, 06754));

    const QString listed = volume.filePath(u"acl.txt"_s);
    writeBytes(listed, "old\r\n");
    acl_t acl = acl_from_text("u::rw-,u:4242:r--,g::r--,g:4343:rw-,m::rw-,o::---");
    QVERIFY(acl);
    QCOMPARE(acl_set_file(name(listed).constData(), ACL_TYPE_ACCESS, acl), 0);
    acl_free(acl);
    const QByteArray memo = QByteArray::fromHex("e383a1e383a2"); // メモ in UTF-8
    QCOMPARE(::setxattr(name(listed).constData(), "user.comment", memo.constData(),
                        size_t(memo.size()), 0),
             0);
    const QByteArray aclBefore = aclOf(listed);

    const QString linked = volume.filePath(u"linked.txt"_s);
    const QString otherName = volume.filePath(u"other-name.txt"_s);
    writeBytes(linked, "old\r\n");
    QCOMPARE(::link(name(linked).constData(), name(otherName).constData()), 0);
    const QStringList before = entries(volume.path());

    // Root saves them: in this process, or in the probe through sudo for a user.
    for (const QString &path : {owned, listed, linked}) {
        if (::geteuid() == 0)
            save(path, u"新しい"_s);
        else
            QCOMPARE(runProbe(path, u"新しい"_s.toUtf8(), {.asRoot = true}).exitCode, 0);
    }

    const QByteArray saved = QByteArray::fromHex("905682b582a20d0a"); // 新しい CR LF
    const struct stat ownedNow = statusOf(owned);
    QCOMPARE(ownedNow.st_uid, otherUser);
    QCOMPARE(ownedNow.st_gid, otherGroup);
    QCOMPARE(ownedNow.st_mode & 07777, mode_t(06754));
    QCOMPARE(readBytes(owned), saved);

    QCOMPARE(aclOf(listed), aclBefore);
    QByteArray value(64, '\0');
    const ssize_t size = ::getxattr(name(listed).constData(), "user.comment", value.data(),
                                    size_t(value.size()));
    QCOMPARE(value.left(size), memo);
    QCOMPARE(readBytes(listed), saved);

    QCOMPARE(statusOf(linked).st_ino, statusOf(otherName).st_ino);
    QCOMPARE(statusOf(linked).st_nlink, nlink_t(2));
    QCOMPARE(readBytes(otherName), saved);
    QCOMPARE(entries(volume.path()), before);
}

void TestReplaceFile::longNameSavedAgain_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QString>("longName");
    // 253 bytes: あ (3 bytes in UTF-8) 83 times, then .txt
    const QString japanese = QString(83, u'あ') + u".txt"_s;
    QTest::newRow("ext4") << VolumeKind::Ext4 << japanese;
    QTest::newRow("tmpfs") << VolumeKind::Tmpfs << japanese;
    QTest::newRow("exFAT (FUSE)") << VolumeKind::ExFat << japanese;
    // fusefat takes no name beyond ASCII
    QTest::newRow("FAT (FUSE)") << VolumeKind::Fat << QString(249, u'a') + u".txt"_s;
}

void TestReplaceFile::longNameSavedAgain()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QString, longName);
    MOUNT_OR_SKIP(volume, kind);

    QCOMPARE(name(longName).size(), 253);
    const QString path = volume.filePath(longName);
    const struct
    {
        QString text;
        QByteArray bytes;
    } saves[] = {{u"一"_s, QByteArray::fromHex("88ea0d0a")},
                 {u"二"_s, QByteArray::fromHex("93f10d0a")},
                 {u"三"_s, QByteArray::fromHex("8e4f0d0a")}};
    for (const auto &[text, bytes] : saves) {
        save(path, text);
        QCOMPARE(readBytes(path), bytes);
        QCOMPARE(entries(volume.path()), QStringList {longName});
    }
}

void TestReplaceFile::anotherUsersFile_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("saved");
    QTest::newRow("ext4, shared folder") << VolumeKind::Ext4 << 0777 << true;
    QTest::newRow("ext4, shared folder with the sticky bit") << VolumeKind::Ext4 << 01777 << true;
    QTest::newRow("tmpfs, shared folder") << VolumeKind::Tmpfs << 01777 << true;
    // Written in place it would have to be, and no copy of it can be made first.
    QTest::newRow("ext4, a folder closed to the saver") << VolumeKind::Ext4 << 0755 << false;
}

void TestReplaceFile::anotherUsersFile()
{
    QFETCH(VolumeKind, kind);
    QFETCH(int, folderMode);
    QFETCH(bool, saved);
    MOUNT_OR_SKIP(volume, kind);

    QVERIFY(QDir(volume.path()).mkdir(u"shared"_s));
    QCOMPARE(::chmod(name(volume.filePath(u"shared"_s)).constData(), mode_t(folderMode)), 0);
    QCOMPARE(::chmod(name(volume.path()).constData(), 0755), 0);
    const QString path = volume.filePath(u"shared/memo.txt"_s);
    const QByteArray old = QByteArray::fromHex("8cc382a20d0a"); // 古い CR LF
    writeBytes(path, old);
    QVERIFY(giveAway(path, otherUser, otherGroup, 0666));

    const Outcome outcome = runProbe(path, u"新しい"_s.toUtf8(), {.asOtherUser = true});

    const struct stat now = statusOf(path);
    QCOMPARE(now.st_uid, otherUser);
    QCOMPARE(now.st_gid, otherGroup);
    QCOMPARE(now.st_mode & 07777, mode_t(0666));
    QCOMPARE(entries(volume.filePath(u"shared"_s)), QStringList {u"memo.txt"_s});
    if (saved) {
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readBytes(path), QByteArray::fromHex("905682b582a20d0a")); // 新しい CR LF
    } else {
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.kind, int(Cause::NoPermission));
        QVERIFY2(outcome.message.contains(u"写し"_s), qPrintable(outcome.message));
        QVERIFY2(outcome.message.contains(u"元のファイルはそのままです"_s),
                 qPrintable(outcome.message));
        QCOMPARE(readBytes(path), old);
    }
}

void TestReplaceFile::failedWriteInPlaceGivesTheOldContentBack_data()
{
    QTest::addColumn<bool>("onFullDisk"); // else under a file size limit, in the test's folder
    QTest::addColumn<QString>("cause");
    QTest::newRow("file size limit") << false << u"ファイルの大きさが上限を超えます"_s;
    QTest::newRow("ext4, disk full") << true << u"ディスクの空きが足りません"_s;
}

void TestReplaceFile::failedWriteInPlaceGivesTheOldContentBack()
{
    QFETCH(bool, onFullDisk);
    QFETCH(QString, cause);
    std::unique_ptr<ScratchVolume> volume;
    QTemporaryDir dir;
    QString folder = dir.path();
    if (onFullDisk) {
        volume = std::make_unique<ScratchVolume>(VolumeKind::Ext4, 16);
        if (!volume->skipReason().isEmpty())
            QSKIP(qPrintable(volume->skipReason()));
        folder = volume->path();
    }
    // Two names: written in place, after a copy of the old content.
    const QString path = folder + u"/memo.txt"_s;
    const QByteArray old = QByteArray::fromHex("93fa967b0d0a").repeated(1000); // 日本 CR LF
    writeBytes(path, old);
    QCOMPARE(::link(name(path).constData(), name(folder + u"/other.txt"_s).constData()), 0);
    const QStringList before = entries(folder);

    const Outcome outcome = runProbe(path, QByteArray(onFullDisk ? 32 << 20 : 1 << 20, 'x'),
                                     {.fileSizeLimit = onFullDisk ? RLIM_INFINITY : 65536});

    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.kind, int(onFullDisk ? Cause::DiskFull : Cause::FileTooBig));
    QVERIFY2(outcome.message.contains(cause), qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(u"元のファイルはそのままです"_s),
             qPrintable(outcome.message));
    QCOMPARE(readBytes(path), old);
    QCOMPARE(statusOf(path).st_nlink, nlink_t(2));
    QCOMPARE(entries(folder), before);
}

void TestReplaceFile::failingDisk_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("twoNames"); // written in place
    QTest::addColumn<QString>("told");
    QTest::newRow("the new content cannot be written")
            << u"--fail-write=.new-"_s << false << u"元のファイルはそのままです"_s;
    QTest::newRow("the new content cannot be flushed")
            << u"--fail-fsync=.new-"_s << false << u"元のファイルはそのままです"_s;
    QTest::newRow("the new content cannot be closed")
            << u"--fail-close=.new-"_s << false << u"元のファイルはそのままです"_s;
    // libfuse hides a file that is open when it is renamed over, and deletes it on its close:
    // the old file must not be open then.
    QTest::newRow("the new content cannot be renamed over the file")
            << u"--fail=rename:.new-:EIO"_s << false << u"元のファイルはそのままです"_s;
    QTest::newRow("written in place, the copy cannot be flushed")
            << u"--fail-fsync=.wip-"_s << true << u"元のファイルはそのままです"_s;
    // Nor can the old content be put back: the copy stays, and the message says where.
    QTest::newRow("written in place, the file cannot be written")
            << u"--fail-write=memo.txt"_s << true << u"元の内容は隠しファイル「"_s;
}

void TestReplaceFile::failingDisk()
{
    QFETCH(QString, fault);
    QFETCH(bool, twoNames);
    QFETCH(QString, told);
    FaultyVolume volume({fault});
    if (!volume.skipReason().isEmpty())
        QSKIP(qPrintable(volume.skipReason()));

    const QString path = volume.path() + u"/memo.txt"_s;
    const QByteArray old = QByteArray::fromHex("8cc382a20d0a"); // 古い CR LF
    writeBytes(volume.backing() + u"/memo.txt"_s, old);
    if (twoNames)
        QCOMPARE(::link(name(path).constData(), name(volume.path() + u"/other.txt"_s).constData()),
                 0);
    QCOMPARE(readBytes(path), old);
    const QStringList before = entries(volume.path());

    const auto failure = [&]() -> std::optional<runtime::Error> {
        try {
            runtime::OutputFile file(path);
            file.print(runtime::Utf8Text::fromString(u"新しい"_s));
            file.close();
        } catch (const runtime::Error &e) {
            return e;
        }
        return std::nullopt;
    }();

    QVERIFY(failure);
    QCOMPARE(failure->cause(), Cause::NotReady);
    QVERIFY2(failure->message().contains(told), qPrintable(failure->message()));
    const QString copyPrefix = volume.path() + u"/.~memo_txt.old-"_s;
    if (told.contains(u"隠しファイル"_s)) {
        // the copy named in the message, whole
        const qsizetype at = failure->message().indexOf(copyPrefix);
        QVERIFY2(at >= 0, qPrintable(failure->message()));
        const QString copy = failure->message().mid(at, copyPrefix.size() + 6);
        QCOMPARE(readBytes(copy), old);
        QStringList now = entries(volume.path());
        QVERIFY(now.removeOne(copy.section(u'/', -1)));
        QCOMPARE(now, before);
    } else {
        QCOMPARE(readBytes(path), old);
        QCOMPARE(entries(volume.path()), before);
    }
}

void TestReplaceFile::copyOfASaveInPlace_data()
{
    QTest::addColumn<VolumeKind>("kind");
    QTest::addColumn<QList<gid_t>>("saverGroups");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("copyMode");
    QTest::addColumn<bool>("hasFileGroup"); // the copy has the file's group, else the saver's
    QTest::addColumn<QByteArray>("acl");    // the file's access ACL, if it has one
    const QList<gid_t> member {fileGroup};
    QTest::newRow("ext4, saved by a member of the file's group")
            << VolumeKind::Ext4 << member << 0660 << 0660 << true << QByteArray();
    QTest::newRow("tmpfs, saved by a member of the file's group")
            << VolumeKind::Tmpfs << member << 0660 << 0660 << true << QByteArray();
    QTest::newRow("ext4, a file every user may read")
            << VolumeKind::Ext4 << member << 0664 << 0664 << true << QByteArray();
    // The saver's own group may not read what the file's group may.
    QTest::newRow("ext4, saved by a user of another group")
            << VolumeKind::Ext4 << QList<gid_t> {} << 0666 << 0600 << false << QByteArray();
    // Its group bits are the ACL's mask, not what its group may do: here the group may not read
    // it, a named one may. The copy has no ACL to follow, and stays the saver's alone.
    QTest::newRow("ext4, a file with an access ACL")
            << VolumeKind::Ext4 << member << 0660 << 0600 << true
            << QByteArray("u::rw-,u:4242:rw-,g::---,g:4343:rw-,m::rw-,o::---");
}

// Another user's file in a shared folder is written in place (the saver cannot give a new file
// its owner); the copy made first is killed beside it, as a crash would leave it.
void TestReplaceFile::copyOfASaveInPlace()
{
    QFETCH(VolumeKind, kind);
    QFETCH(QList<gid_t>, saverGroups);
    QFETCH(int, fileMode);
    QFETCH(int, copyMode);
    QFETCH(bool, hasFileGroup);
    QFETCH(QByteArray, acl);
    MOUNT_OR_SKIP(volume, kind);

    const QString folder = volume.filePath(u"shared"_s);
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(::chmod(name(folder).constData(), 01777), 0);
    const QString path = folder + u"/memo.txt"_s;
    const QByteArray old = QByteArray::fromHex("8cc382a20d0a"); // 古い CR LF
    writeBytes(path, old);
    // The ACL first, while this user may still set it: it stays with the file.
    if (!acl.isEmpty()) {
        acl_t entries = acl_from_text(acl.constData());
        QVERIFY(entries);
        QCOMPARE(acl_set_file(name(path).constData(), ACL_TYPE_ACCESS, entries), 0);
        acl_free(entries);
    }
    QVERIFY(giveAway(path, fileOwner, fileGroup, mode_t(fileMode)));
    QCOMPARE(statusOf(path).st_mode & 07777, mode_t(fileMode));
    const test_support::ProbeUser saver {.uid = otherUser, .groups = saverGroups};

    const Outcome killed = test_support::runProbe(
            {u"write"_s, path, u"--at=make-copy:kill-after"_s}, u"新しい"_s.toUtf8(), saver);
    QCOMPARE(killed.exitCode, -1);
    const QStringList copies = entries(folder).filter(u".~memo_txt.old-"_s);
    QCOMPARE(copies.size(), 1);
    const struct stat copy = statusOf(folder + u'/' + copies.front());
    QCOMPARE(copy.st_uid, otherUser);
    QCOMPARE(copy.st_gid, hasFileGroup ? fileGroup : gid_t(otherUser));
    QCOMPARE(copy.st_mode & 07777, mode_t(copyMode));
    // Theirs alone: read as root.
    QCOMPARE(test_support::readAsRoot(folder + u'/' + copies.front()), old);

    // The next save takes the copy away.
    const Outcome saved = test_support::runProbe({u"write"_s, path}, u"新しい"_s.toUtf8(), saver);
    QVERIFY2(saved.exitCode == 0, qPrintable(saved.message));
    QCOMPARE(test_support::readAsRoot(path),
             QByteArray::fromHex("905682b582a20d0a")); // 新しい CR LF
    QCOMPARE(entries(folder), QStringList {u"memo.txt"_s});
}

// Fails a save at one step, as if the system had.
class FailingStep : public runtime::SaveStepSeam
{
public:
    FailingStep(runtime::SaveStep step, int number) : m_step(step), m_number(number)
    {
        m_previous = runtime::setSaveStepSeam(this);
    }
    ~FailingStep() override { runtime::setSaveStepSeam(m_previous); }
    int before(runtime::SaveStep step) override { return step == m_step ? m_number : 0; }
    void after(runtime::SaveStep) override { }

private:
    runtime::SaveStep m_step;
    int m_number;
    runtime::SaveStepSeam *m_previous;
};

void TestReplaceFile::copiesLeftByAStoppedSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"memo.txt"_s);
    const QString copy = dir.filePath(u".~memo_txt.old-AbC123"_s);
    const QByteArray old = QByteArray::fromHex("8cc382a20d0a"); // 古い CR LF
    writeBytes(path, "torn\r\n");
    writeBytes(copy, old);
    // Not copies: new content, a name of another length, another file's.
    writeBytes(dir.filePath(u".~memo_txt.new-AbC123"_s), "x");
    writeBytes(dir.filePath(u".~memo_txt.old-AbC12"_s), "x");
    writeBytes(dir.filePath(u".~memo_txt_old.old-AbC123"_s), "x");
    QCOMPARE(::symlink("memo.txt", name(dir.filePath(u"link.txt"_s)).constData()), 0);

    for (const QString &named : {path, dir.filePath(u"link.txt"_s)}) {
        const std::vector<runtime::LeftCopy> found = runtime::leftCopies(name(named));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().path, name(copy));
        QCOMPARE(found.front().modified, qint64(statusOf(copy).st_mtim.tv_sec));
    }
    // "memo_txt" has the same hidden names: whose copy it is, nobody can tell.
    writeBytes(dir.filePath(u"memo_txt"_s), "x");
    QVERIFY(runtime::leftCopies(name(path)).empty());
    QVERIFY(QFile::remove(dir.filePath(u"memo_txt"_s)));

    // A failed save leaves it, and says so.
    try {
        const FailingStep full(runtime::SaveStep::Write, ENOSPC);
        save(path, u"新しい"_s);
        QFAIL("saved");
    } catch (const runtime::Error &e) {
        QVERIFY2(e.message().contains(u"「%1」"_s.arg(copy)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"元のファイルはそのままです"_s), qPrintable(e.message()));
    }
    QCOMPARE(readBytes(copy), old);
    // A save that succeeds removes it, and nothing else.
    const QStringList others = entries(dir.path()).filter(u"AbC12"_s);
    save(path, u"新しい"_s);
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(entries(dir.path()).filter(u"AbC12"_s).size(), others.size() - 1);
}

void TestReplaceFile::fileTakenAwayDuringAFailedSave_data()
{
    QTest::addColumn<bool>("replaced"); // by another file, else removed
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by another file") << true;
}

// Another program takes the file away while the save runs, and the rename then fails: the
// message must not say the file is as it was.
void TestReplaceFile::fileTakenAwayDuringAFailedSave()
{
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"memo.txt"_s);
    writeBytes(path, "old\r\n");

    class TakenAway : public runtime::SaveStepSeam
    {
    public:
        TakenAway(QString path, bool replaced) : m_path(std::move(path)), m_replaced(replaced)
        {
            m_previous = runtime::setSaveStepSeam(this);
        }
        ~TakenAway() override { runtime::setSaveStepSeam(m_previous); }
        int before(runtime::SaveStep step) override
        {
            if (step != runtime::SaveStep::Rename)
                return 0;
            QFile::remove(m_path);
            if (m_replaced)
                writeBytes(m_path, "another\r\n");
            return EIO;
        }
        void after(runtime::SaveStep) override { }

    private:
        QString m_path;
        bool m_replaced;
        runtime::SaveStepSeam *m_previous;
    } seam(path, replaced);

    try {
        save(path, u"新しい"_s);
        QFAIL("saved");
    } catch (const runtime::Error &e) {
        QVERIFY2(!e.message().contains(u"元のファイルはそのままです"_s), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"元のファイルは残っていません"_s), qPrintable(e.message()));
    }
    QCOMPARE(entries(dir.path()), replaced ? QStringList {u"memo.txt"_s} : QStringList {});
}

// /proc/self takes no new file beside one that is there: the cause is the folder, not the name.
void TestReplaceFile::folderThatTakesNoNewFile()
{
    // A builder's chroot may mount /proc read-only: the save then fails as on a read-only disk.
    if (QStorageInfo(u"/proc"_s).isReadOnly())
        QSKIP("/proc is mounted read-only here (a builder's chroot)");
    const Outcome outcome = runProbe(u"/proc/self/comm"_s, "files_probe", {});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.kind, int(Cause::NoNewFiles));
    QVERIFY2(outcome.message.contains(u"このフォルダーには新しいファイルを作れない"_s),
             qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(u"元のファイルはそのままです"_s),
             qPrintable(outcome.message));
}

// Shuts the XFS file system down just before one step of a save, as a dying disk does: from
// then on every call on it fails with EIO.
class ShutdownAt : public runtime::SaveStepSeam
{
public:
    ShutdownAt(runtime::SaveStep step, QString mountPoint)
        : m_step(step), m_mountPoint(std::move(mountPoint))
    {
        m_previous = runtime::setSaveStepSeam(this);
    }
    ~ShutdownAt() override { runtime::setSaveStepSeam(m_previous); }
    int before(runtime::SaveStep step) override
    {
        if (step == m_step)
            shutDown = test_support::runAsRoot(
                               {u"xfs_io"_s, u"-x"_s, u"-c"_s, u"shutdown"_s, m_mountPoint})
                               .isEmpty();
        return 0;
    }
    void after(runtime::SaveStep) override { }
    bool shutDown = false;

private:
    runtime::SaveStep m_step;
    QString m_mountPoint;
    runtime::SaveStepSeam *m_previous;
};

void TestReplaceFile::diskShutDownDuringSave_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<runtime::SaveStep>("step");
    using runtime::SaveStep;
    const std::pair<SaveStep, const char *> replaced[] = {{SaveStep::MakeNew, "make-new"},
                                                          {SaveStep::Write, "write"},
                                                          {SaveStep::Flush, "flush"},
                                                          {SaveStep::Rename, "rename"},
                                                          {SaveStep::FlushFolder, "flush-folder"}};
    for (const auto &[step, name] : replaced)
        QTest::addRow("replaced, before %s", name) << false << step;
    const std::pair<SaveStep, const char *> inPlace[] = {{SaveStep::MakeCopy, "make-copy"},
                                                         {SaveStep::WriteBack, "write-back"},
                                                         {SaveStep::Flush, "flush"},
                                                         {SaveStep::RemoveCopy, "remove-copy"}};
    for (const auto &[step, name] : inPlace)
        QTest::addRow("in place, before %s", name) << true << step;
}

// Whatever the save says after the disk went, it is true of what is on the disk when it comes
// back: never that the old file is gone while it is whole there, never that it is as it was
// when it is not, never a success that did not happen.
void TestReplaceFile::diskShutDownDuringSave()
{
    QFETCH(bool, inPlace);
    QFETCH(runtime::SaveStep, step);
    if (!test_support::mayActAsRoot())
        QSKIP(qPrintable(u"mounting a file system: "_s +
                         QLatin1StringView(test_support::needsRoot)));
    QTemporaryDir dir;
    const QString image = dir.filePath(u"image"_s);
    const QString mnt = dir.filePath(u"mnt"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"mnt"_s));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qint64(320) << 20));
    }
    QCOMPARE(QProcess::execute(u"mkfs.xfs"_s, {u"-q"_s, image}), 0);
    const test_support::CleanupGuard guard({u"umount"_s, u"-l"_s, mnt});
    const auto mount = [&] { return test_support::mountImageAsRoot(image, mnt); };
    QVERIFY(mount());
    bool mounted = true;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            test_support::unmountAsRoot(mnt, true);
    });
    const QString path = mnt + u"/memo.txt"_s;
    QByteArray old(4 << 20, 'o');
    old.append("\r\n");
    writeBytes(path, old);
    if (inPlace)
        QCOMPARE(::link(name(path).constData(), name(mnt + u"/other.txt"_s).constData()), 0);
    ::sync();

    std::optional<runtime::Error> failure;
    bool shutDown = false;
    try {
        const ShutdownAt seam(step, mnt);
        runtime::OutputFile file(path);
        file.print(runtime::Utf8Text::fromString(u"新しい"_s));
        file.close();
        shutDown = seam.shutDown;
    } catch (const runtime::Error &e) {
        failure = e;
    }
    QVERIFY(test_support::unmountAsRoot(mnt));
    QVERIFY(mount());
    const QByteArray now = readBytes(path);
    const QByteArray newBytes = QByteArray::fromHex("905682b582a20d0a"); // 新しい CR LF
    if (!failure) {
        // Only a save whose last step came after the disk went may have said nothing, and its
        // content must be there.
        QVERIFY2(now == newBytes || (shutDown && step == runtime::SaveStep::RemoveCopy) ||
                         step == runtime::SaveStep::FlushFolder,
                 qPrintable(u"saved, and the file holds %1 bytes"_s.arg(now.size())));
        return;
    }
    const QString message = failure->message();
    if (message.contains(u"元のファイルは残っていません"_s))
        QVERIFY2(now != old, qPrintable(message));
    if (message.contains(u"元のファイルはそのままです"_s))
        QVERIFY2(now == old, qPrintable(message));
    QVERIFY2(now == old || now == newBytes || message.contains(u"隠しファイル"_s),
             qPrintable(u"%1 bytes after: %2"_s.arg(now.size()).arg(message)));
}

// A FUSE file system may answer from a file's attributes as it cached them a moment ago: through
// bindfs, a name linked just before still counts one, and replacing the file would leave the new
// name with the old text.
void TestReplaceFile::nameLinkedAMomentBefore()
{
    MOUNT_OR_SKIP(volume, VolumeKind::Bindfs);
    const QString path = volume.filePath(u"memo.txt"_s);
    const QString other = volume.filePath(u"other.txt"_s);
    writeBytes(path, QByteArray::fromHex("8cc382a20d0a")); // 古い CR LF
    // Read once through the mount, so that its attributes are cached with one name.
    QCOMPARE(statusOf(path).st_nlink, nlink_t(1));
    QCOMPARE(::link(name(path).constData(), name(other).constData()), 0);

    save(path, u"新しい"_s);

    // Read beside the mount: through it, the other name's size is cached too.
    const QByteArray newBytes = QByteArray::fromHex("905682b582a20d0a"); // 新しい CR LF
    QCOMPARE(readBytes(volume.sourcePath() + u"/memo.txt"_s), newBytes);
    QCOMPARE(readBytes(volume.sourcePath() + u"/other.txt"_s), newBytes);
    QCOMPARE(entries(volume.sourcePath()), QStringList({u"memo.txt"_s, u"other.txt"_s}));
}

QTEST_GUILESS_MAIN(TestReplaceFile)
#include "tst_replace_file.moc"
