// Save, step by step: every step of a save (replace_file.h) made to fail with each error the
// system can return there, and the saving process killed just before and just after it, on
// four kinds of file system (ext4 on a loop device, tmpfs, and faulty_fs through FUSE's
// high-level interface, which hides a file still open when its name goes, and through the
// low-level one), in both ways of saving (the file replaced, and written in place, which a file
// with two names takes). One table, one test; the README's Reliability section is checked
// against it.
//
// After each cell:
// - the file holds its old bytes or its new ones; only after a kill in the middle of writing in
//   place may it hold part of each, and then a whole copy of its old bytes lies beside it;
// - nothing beside it is readable by anyone who cannot read the file;
// - the message says what is true: "the file is as it was" only where it is the same file with
//   its old bytes, the copy it names holds the old bytes whole, new content in place is told;
// - a copy left beside it is told of when the file is opened, and saving it removes the copy.
//
// Faults come from the file system itself on FUSE (faulty_fs's options), and through the save's
// seam elsewhere; kills always through the seam (files_probe write --at=…), and in the middle of
// writing in place from faulty_fs, which kills the writer after its first part.

#include "main_window/form1.h"
#include "runtime/files/replace_file.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/faulty_volume.h"
#include "tests/support/privileged.h"
#include "tests/support/probe_process.h"
#include "tests/support/scratch_volume.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using main_window::Form1;
using test_support::FaultyVolume;
using test_support::ScratchVolume;
using test_support::VolumeKind;

namespace {

enum class FileSystem { Ext4, Tmpfs, FuseHighLevel, FuseLowLevel };
enum class Way { Replaced, InPlace };
enum class Act { Fail, KillBefore, KillAfter, KillInside };
// What a failed step must leave: the old bytes; the new ones; the old bytes or a copy of them
// named in the message (in place, where the old content cannot be put back either).
enum class Leaves { Old, New, OldOrNamedCopy };

struct Fault
{
    const char *errorName;
    bool saved;    // the save goes on another way and succeeds
    Leaves leaves; // what the file holds afterwards
};

struct Step
{
    const char *name; // as files_probe --at names it
    Way way;
    // The operation of faulty_fs that fails, and the text of the paths it fails on.
    const char *fuseOperation;
    const char *fuseText;
    std::vector<Fault> faults;
};

const std::vector<Step> &steps()
{
    static const std::vector<Step> table {
            {"open-old",
             Way::Replaced,
             "open",
             "/memo.txt",
             {{"EACCES", false, Leaves::Old},
              {"EIO", false, Leaves::Old},
              {"ETXTBSY", false, Leaves::Old}}},
            // Refused a new file, the save writes in place.
            {"make-new",
             Way::Replaced,
             "create",
             ".new-",
             {{"ENOSPC", false, Leaves::Old},
              {"EIO", false, Leaves::Old},
              {"EDQUOT", false, Leaves::Old},
              {"EACCES", true, Leaves::New}}},
            {"write",
             Way::Replaced,
             "write",
             ".new-",
             {{"ENOSPC", false, Leaves::Old},
              {"EIO", false, Leaves::Old},
              {"EFBIG", false, Leaves::Old}}},
            {"flush",
             Way::Replaced,
             "fsync",
             ".new-",
             {{"EIO", false, Leaves::Old}, {"ENOSPC", false, Leaves::Old}}},
            {"rename",
             Way::Replaced,
             "rename",
             ".new-",
             {{"EIO", false, Leaves::Old},
              {"EXDEV", false, Leaves::Old},
              {"EACCES", false, Leaves::Old},
              {"EBUSY", false, Leaves::Old}}},
            // The new content is in place; its name may not be on the disk yet.
            {"flush-folder", Way::Replaced, "fsyncdir", "/", {{"EIO", false, Leaves::New}}},
            {"open-old",
             Way::InPlace,
             "open",
             "/memo.txt",
             {{"EACCES", false, Leaves::Old}, {"EIO", false, Leaves::Old}}},
            {"make-copy",
             Way::InPlace,
             "create",
             ".wip-",
             {{"ENOSPC", false, Leaves::Old},
              {"EACCES", false, Leaves::Old},
              {"EIO", false, Leaves::Old}}},
            {"write-back",
             Way::InPlace,
             "write",
             "/memo.txt",
             {{"ENOSPC", false, Leaves::OldOrNamedCopy},
              {"EIO", false, Leaves::OldOrNamedCopy},
              {"EFBIG", false, Leaves::OldOrNamedCopy}}},
            {"flush", Way::InPlace, "fsync", "/memo.txt", {{"EIO", false, Leaves::OldOrNamedCopy}}},
            // The new content is whole on the disk by then.
            {"remove-copy",
             Way::InPlace,
             "unlink",
             ".old-",
             {{"EIO", true, Leaves::New}, {"EACCES", true, Leaves::New}}},
            {"flush-folder", Way::InPlace, "fsyncdir", "/", {{"EIO", true, Leaves::New}}},
    };
    return table;
}

constexpr uid_t owner = 4242;
constexpr gid_t group = 4343;

// 古い CR LF and 新しい CR LF, long enough that writing them takes FUSE more than one request.
const QByteArray oldBytes = QByteArray::fromHex("8cc382a20d0a").repeated(50'000);
const QByteArray newBytes = QByteArray::fromHex("905682b582a20d0a").repeated(25'000);
const QString newText = u"新しい\r\n"_s.repeated(25'000);

// What the messages say of the file.
const QString keptWords = u"元のファイルはそのままです"_s;
const QString copyWords = u"元の内容は隠しファイル「"_s;
const QString newInPlaceWords = u"新しい内容はファイルに書き込みました"_s;
const QString goneWords = u"元のファイルは残っていません"_s;

QStringList beside(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.removeOne(u"lost+found"_s);
    names.removeOne(u"memo.txt"_s);
    names.removeOne(u"other.txt"_s);
    return names;
}

std::optional<struct stat> statusOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Whether the mode lets someone read `file` who cannot read `target`: the rest of the world,
// or a group that is not the target's (the saver, root, owns what it makes).
bool readableByMore(const struct stat &file, const struct stat &target)
{
    if ((file.st_mode & S_IROTH) && !(target.st_mode & S_IROTH))
        return true;
    if ((file.st_mode & S_IRGRP) && !(target.st_mode & S_IROTH) &&
        !(file.st_gid == target.st_gid && (target.st_mode & S_IRGRP)))
        return true;
    return file.st_uid != 0 && file.st_uid != target.st_uid && (file.st_mode & S_IRUSR) &&
            !(target.st_mode & S_IROTH);
}

// The copy a message names, if it names one.
QString namedCopy(const QString &message, const QString &folder)
{
    const qsizetype at = message.indexOf(copyWords);
    if (at < 0)
        return {};
    const qsizetype start = at + copyWords.size();
    const qsizetype end = message.indexOf(u'」', start);
    const QString named = message.mid(start, end - start);
    return named.startsWith(u'/') ? named : folder + u'/' + named;
}

struct Run
{
    bool killed = false;
    int exitCode = -1;
    QString message;
};

Run runProbe(const QString &path, const QString &at)
{
    QProcess process;
    QStringList arguments {u"write"_s, path};
    if (!at.isEmpty())
        arguments << u"--at="_s + at;
    test_support::startProbe(process, arguments, {});
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(newText.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return run;
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.exitCode = run.killed ? -1 : process.exitCode();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    if (lines.size() >= 3)
        run.message = lines[2];
    return run;
}

} // namespace

Q_DECLARE_METATYPE(FileSystem)
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Act)
Q_DECLARE_METATYPE(Leaves)

class TestSaveMatrix : public QObject
{
    Q_OBJECT

    std::map<FileSystem, std::unique_ptr<ScratchVolume>> m_volumes;
    int m_cell = 0;

private Q_SLOTS:
    void initTestCase()
    {
        if (test_support::mayActAsRoot()) {
            m_volumes[FileSystem::Ext4] = std::make_unique<ScratchVolume>(VolumeKind::Ext4, 64);
            m_volumes[FileSystem::Tmpfs] = std::make_unique<ScratchVolume>(VolumeKind::Tmpfs, 64);
        }
    }

    void cleanupTestCase() { m_volumes.clear(); }

    void saveStepByStep_data();
    void saveStepByStep();
};

void TestSaveMatrix::saveStepByStep_data()
{
    QTest::addColumn<FileSystem>("fileSystem");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("step");
    QTest::addColumn<Act>("act");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("fuseFault"); // faulty_fs's --fail=…
    QTest::addColumn<bool>("saved");
    QTest::addColumn<Leaves>("leaves");

    const std::pair<FileSystem, const char *> fileSystems[] = {
            {FileSystem::Ext4, "ext4"},
            {FileSystem::Tmpfs, "tmpfs"},
            {FileSystem::FuseHighLevel, "FUSE high-level"},
            {FileSystem::FuseLowLevel, "FUSE low-level"}};
    for (const auto &[fileSystem, fsName] : fileSystems) {
        const bool fuse =
                fileSystem == FileSystem::FuseHighLevel || fileSystem == FileSystem::FuseLowLevel;
        for (const Step &step : steps()) {
            const char *wayName = step.way == Way::Replaced ? "replaced" : "in place";
            const QString stepName = QString::fromLatin1(step.name);
            for (Fault fault : step.faults) {
                // On FUSE the folder cannot be flushed after the copy either: written in place,
                // nothing is written.
                if (fuse && step.way == Way::InPlace && stepName == u"flush-folder"_s)
                    fault = {fault.errorName, false, Leaves::Old};
                const QString fuseFault = fuse
                        ? u"%1:%2:%3"_s.arg(QLatin1StringView(step.fuseOperation),
                                            QLatin1StringView(step.fuseText),
                                            QLatin1StringView(fault.errorName))
                        : QString();
                QTest::addRow("%s, %s, %s fails with %s", fsName, wayName, step.name,
                              fault.errorName)
                        << fileSystem << step.way << stepName << Act::Fail
                        << QString::fromLatin1(fault.errorName) << fuseFault << fault.saved
                        << fault.leaves;
            }
            // Once for each step of a way (open-old is in both).
            for (const Act act : {Act::KillBefore, Act::KillAfter})
                QTest::addRow("%s, %s, killed %s %s", fsName, wayName,
                              act == Act::KillBefore ? "before" : "after", step.name)
                        << fileSystem << step.way << stepName << act << QString() << QString()
                        << false << Leaves::Old;
        }
        if (fuse) {
            for (const char *inside : {"make-copy", "write-back"})
                QTest::addRow("%s, in place, killed in the middle of %s", fsName, inside)
                        << fileSystem << Way::InPlace << QString::fromLatin1(inside)
                        << Act::KillInside << QString() << QString() << false << Leaves::Old;
        }
    }
}

void TestSaveMatrix::saveStepByStep()
{
    QFETCH(FileSystem, fileSystem);
    QFETCH(Way, way);
    QFETCH(QString, step);
    QFETCH(Act, act);
    QFETCH(QString, errorName);
    QFETCH(QString, fuseFault);
    QFETCH(bool, saved);
    QFETCH(Leaves, leaves);

    // The place: a folder of its own on a volume made for the test, or a FUSE volume of its own
    // with the cell's fault.
    if (!test_support::mayActAsRoot())
        QSKIP(qPrintable(u"mounting file systems: "_s +
                         QLatin1StringView(test_support::needsRoot)));
    std::unique_ptr<FaultyVolume> fuse;
    QString folder;
    QString backing; // where the test sees the bytes without the faults
    if (fileSystem == FileSystem::FuseHighLevel || fileSystem == FileSystem::FuseLowLevel) {
        QStringList options;
        if (fileSystem == FileSystem::FuseLowLevel)
            options << u"--low-level"_s;
        if (!fuseFault.isEmpty())
            options << u"--fail="_s + fuseFault;
        if (act == Act::KillInside)
            options << (step == u"make-copy"_s ? u"--kill-writer=/.~memo_txt."_s
                                               : u"--kill-writer=/memo.txt"_s);
        fuse = std::make_unique<FaultyVolume>(options);
        if (!fuse->skipReason().isEmpty())
            QSKIP(qPrintable(fuse->skipReason()));
        folder = fuse->path();
        backing = fuse->backing();
    } else {
        const ScratchVolume &volume = *m_volumes.at(fileSystem);
        if (!volume.skipReason().isEmpty())
            QSKIP(qPrintable(volume.skipReason()));
        folder = volume.filePath(u"cell-%1"_s.arg(++m_cell));
        QVERIFY(QDir().mkdir(folder));
        backing = folder;
    }
    struct FolderGone
    {
        QString folder;
        bool remove;
        ~FolderGone()
        {
            if (remove)
                QDir(folder).removeRecursively();
        }
    } gone {folder, !fuse};

    // A file that only its owner and group may read, saved by root as another user's and by a
    // user as their own (the window reads it after, as the user); written in place where it has
    // a second name.
    const QString target = folder + u"/memo.txt"_s;
    const QString targetBytes = backing + u"/memo.txt"_s;
    test_support::writeBytes(targetBytes, oldBytes);
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(targetBytes).constData(), owner, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(targetBytes).constData(), 0640), 0);
    if (way == Way::InPlace)
        QCOMPARE(::link(QFile::encodeName(targetBytes).constData(),
                        QFile::encodeName(backing + u"/other.txt"_s).constData()),
                 0);
    const std::optional<struct stat> before = statusOf(target);
    QVERIFY(before);

    QString at;
    if (act == Act::Fail && fuseFault.isEmpty())
        at = step + u":fail="_s + errorName;
    else if (act == Act::KillBefore)
        at = step + u":kill-before"_s;
    else if (act == Act::KillAfter)
        at = step + u":kill-after"_s;
    const Run run = runProbe(target, at);

    const std::optional<struct stat> after = statusOf(target);
    const QByteArray now = after ? test_support::readBytes(targetBytes) : QByteArray();
    const bool sameFile =
            after && after->st_dev == before->st_dev && after->st_ino == before->st_ino;
    const bool isOld = after && now == oldBytes;
    const bool isNew = after && now == newBytes;
    QString wholeCopy; // a copy beside it with the old bytes whole
    const QStringList left = beside(backing);
    for (const QString &name : left) {
        // Hidden, so that no file list shows it, and read by no more people than the file.
        QVERIFY2(name.startsWith(u'.') && !name.contains(u".txt"_s, Qt::CaseInsensitive),
                 qPrintable(name));
        const std::optional<struct stat> status = statusOf(backing + u'/' + name);
        QVERIFY(status);
        QVERIFY2(
                !after || !readableByMore(*status, *after),
                qPrintable(u"%1: mode %2, group %3, beside a file of mode %4, group %5"_s.arg(
                        name, QString::number(status->st_mode & 07777, 8),
                        QString::number(status->st_gid), QString::number(after->st_mode & 07777, 8),
                        QString::number(after->st_gid))));
        // Under a copy's name only a whole copy.
        if (name.contains(u".old-"_s)) {
            QVERIFY2(test_support::readBytes(backing + u'/' + name) == oldBytes, qPrintable(name));
            wholeCopy = name;
        }
    }

    // A copy stopped while it was made is left under the name of one being written.
    const QStringList partial = left.filter(u".wip-"_s);
    if (act == Act::Fail) {
        QVERIFY2(!run.killed, "the saver died");
        if (saved) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.message));
            QVERIFY(isNew);
        } else {
            QCOMPARE(run.exitCode, 1);
            const QString &message = run.message;
            // What it says is true.
            if (message.contains(keptWords))
                QVERIFY2(isOld && sameFile,
                         qPrintable(u"it says the file is as it was, and it is %1: %2"_s.arg(
                                 !after              ? u"gone"_s
                                         : !sameFile ? u"another file"_s
                                                     : u"changed"_s,
                                 message)));
            const QString copy = namedCopy(message, folder);
            if (!copy.isEmpty())
                QVERIFY2(test_support::readBytes(fuse ? backing + u'/' + QFileInfo(copy).fileName()
                                                      : copy) == oldBytes,
                         qPrintable(message));
            if (message.contains(newInPlaceWords))
                QVERIFY2(isNew, qPrintable(message));
            if (message.contains(goneWords))
                QVERIFY2(!isOld || !sameFile, qPrintable(message));
            // And it says what there is.
            if (isOld && sameFile)
                QVERIFY2(message.contains(keptWords) || !copy.isEmpty(), qPrintable(message));
            else if (isNew)
                QVERIFY2(message.contains(newInPlaceWords), qPrintable(message));
            else
                QVERIFY2(!copy.isEmpty() || message.contains(goneWords), qPrintable(message));
            // And it is what this step leaves.
            switch (leaves) {
            case Leaves::Old:
                QVERIFY2(isOld && sameFile, qPrintable(message));
                break;
            case Leaves::New:
                QVERIFY2(isNew, qPrintable(message));
                break;
            case Leaves::OldOrNamedCopy:
                QVERIFY2((isOld && sameFile) || !copy.isEmpty(), qPrintable(message));
                break;
            }
        }
    } else {
        QVERIFY2(run.killed, qPrintable(u"not killed: %1"_s.arg(run.message)));
        QVERIFY2(isOld || isNew || (after && !wholeCopy.isEmpty()),
                 qPrintable(u"after the kill the file holds %1 bytes that are neither its old nor "
                            u"its new ones, with no whole copy beside it"_s.arg(now.size())));
        if (act == Act::KillInside && step == u"write-back"_s)
            QVERIFY(!wholeCopy.isEmpty());
        if (act == Act::KillInside && step == u"make-copy"_s)
            QVERIFY2(isOld && sameFile && partial.size() == 1, qPrintable(left.join(u' ')));
    }

    // A copy left beside it, by a failed step or a kill, whole or as a part, is told of when the
    // file is opened, and goes with the next save. After a fault of faulty_fs the file is opened
    // where the fault does not reach, the folder beneath it, which still fails every save.
    const QString openedIn = fuse && act == Act::Fail ? backing : folder;
    const bool copyLeft = std::any_of(left.cbegin(), left.cend(), [](const QString &name) {
        return name.contains(u".old-"_s) || name.contains(u".wip-"_s);
    });
    if (!copyLeft)
        return;
    {
        test_support::MessageBoxes boxes;
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(openedIn);
        form.txtTargetFile.setText(u"memo.txt"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        const QString told = boxes.shown.empty() ? QString() : boxes.shown.front().prompt;
        const QString copyName =
                partial.isEmpty() ? beside(backing).filter(u".old-"_s).value(0) : partial.front();
        QVERIFY2(told.contains(copyName), qPrintable(u"Open said: "_s + told));
        if (!partial.isEmpty())
            QVERIFY2(told.contains(u"写している途中で止まった"_s) &&
                             !told.contains(u"元に戻せます"_s),
                     qPrintable(u"Open said: "_s + told));
        boxes.shown.clear();
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY(beside(backing).filter(u".old-"_s).isEmpty());
        QVERIFY(beside(backing).filter(u".wip-"_s).isEmpty());
        const QString saidOnSave = boxes.shown.empty() ? QString() : boxes.shown.front().prompt;
        QVERIFY2(saidOnSave.contains(copyName) && saidOnSave.contains(u"削除しました"_s),
                 qPrintable(u"Save said: "_s + saidOnSave));
    }
    test_support::unloadWindows({Form1::Name});
}

SAYARINO_TEST_MAIN(TestSaveMatrix)
#include "tst_save_matrix.moc"
