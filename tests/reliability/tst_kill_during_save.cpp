// A save killed at random moments: a child process saves a large text over the file again and
// again and is killed (SIGKILL) after a random delay, in the test's folder and on file systems
// the test mounts (ext4; exFAT through FUSE, which has no unnamed files; a file with two names
// on ext4, on NTFS through ntfs-3g and on a folder shown through bindfs, and on tmpfs another
// user's file saved by a member of its group, all written in place).
// Afterwards the file holds exactly the old bytes or exactly the new ones, never a mixture or a
// part, and keeps its owner, group and permission bits; or, written in place, it may be part
// written while a whole copy of what it held lies beside it, which opening the file tells of.
// A copy under a copy's name is always whole; one the kill stopped while it was written is told
// of as a part, by its size.
// Anything else left beside it is hidden (a dot name that no file list shows), and read by
// nobody who cannot read the file.

#include "runtime/files/error.h"
#include "runtime/files/replace_file.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/cp932_oracle.h"
#include "tests/support/opened_text.h"
#include "tests/support/probe_process.h"
#include "tests/support/scratch_volume.h"
#include "text_file/text_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

#ifdef SAYARINO_SANITIZED
constexpr int slowdown = 2; // fewer trials, each given more time
#else
constexpr int slowdown = 1;
#endif
constexpr unsigned seed = 20240932;

enum class Place {
    TestFolder,
    Ext4,
    ExFat,
    Ext4TwoNames,
    TmpfsOthersFile,
    NtfsTwoNames,
    BindfsTwoNames
};

// The file of TmpfsOthersFile, in a folder every user may write to, and its saver: a member of
// the file's group, who can give a new file neither its owner nor keep it the same file.
constexpr uid_t fileOwner = 1234;
constexpr gid_t fileGroup = 4321;
constexpr uid_t saver = 4242;

// Lines of Japanese and Latin text, about `size` bytes in code page 932, each character with one
// code only, so that its bytes are known exactly; returned as the bytes a save must write.
QByteArray japaneseText(qsizetype size, unsigned textSeed, test_support::Cp932Oracle &oracle)
{
    static const QStringList words {u"吾輩は"_s,
                                    u"猫である。"_s,
                                    u"名前は"_s,
                                    u"まだ無い。"_s,
                                    u"どこで生れたか"_s,
                                    u"とんと見当がつかぬ。"_s,
                                    u"ｶﾀｶﾅ"_s,
                                    u"abc"_s,
                                    u"12345"_s,
                                    u"①"_s,
                                    u"～"_s,
                                    u"＼"_s,
                                    u"\\"_s,
                                    u"~"_s,
                                    u"、"_s,
                                    u" "_s,
                                    u"漢字"_s,
                                    u"テキスト"_s};
    std::mt19937 random(textSeed);
    std::uniform_int_distribution<qsizetype> pick(0, words.size() - 1);
    std::uniform_int_distribution<int> lineLength(0, 30);
    QByteArray bytes;
    bytes.reserve(size + 256);
    while (bytes.size() < size) {
        for (int w = lineLength(random); w > 0; --w) {
            for (const QChar c : words[pick(random)])
                bytes += oracle.code(c.unicode());
        }
        bytes += "\r\n";
    }
    return bytes;
}

struct Child
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    bool start(const QStringList &arguments, const test_support::ProbeUser &user)
    {
        test_support::startProbe(*process, arguments, user);
        if (!process->waitForStarted())
            return false;
        while (!process->canReadLine()) {
            if (!process->waitForReadyRead(60000))
                return false;
        }
        return process->readLine() == "ready\n";
    }
};

} // namespace

Q_DECLARE_METATYPE(Place)

class TestKillDuringSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomMoments_data();
    void killedAtRandomMoments();
};

void TestKillDuringSave::killedAtRandomMoments_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("trials");
    QTest::addColumn<int>("seconds");
    QTest::newRow("the test's folder") << Place::TestFolder << 1'500'000 << 240 << 200;
    QTest::newRow("ext4") << Place::Ext4 << 8'000'000 << 80 << 80;
    QTest::newRow("exFAT (FUSE)") << Place::ExFat << 8'000'000 << 80 << 80;
    QTest::newRow("ext4, a file with two names") << Place::Ext4TwoNames << 8'000'000 << 80 << 80;
    QTest::newRow("tmpfs, another user's file saved by a member of its group")
            << Place::TmpfsOthersFile << 8'000'000 << 80 << 80;
    // Written in place, where the copy is made, through FUSE.
    QTest::newRow("ntfs-3g, a file with two names") << Place::NtfsTwoNames << 8'000'000 << 40 << 80;
    // bindfs passes both names of a file through, so the save is in place there too.
    QTest::newRow("bindfs, a file with two names")
            << Place::BindfsTwoNames << 8'000'000 << 40 << 80;
}

void TestKillDuringSave::killedAtRandomMoments()
{
    QFETCH(Place, place);
    QFETCH(int, textBytes);
    QFETCH(int, trials);
    QFETCH(int, seconds);
    trials /= slowdown;
    const qint64 timeBudgetMs = qint64(seconds) * 1000 * slowdown;

    // The saver, another user, is killed as it runs, and its copies read and removed as it
    // would: all in this process, as root. A user's sudo would stand between the kill and the
    // saver.
    if (place == Place::TmpfsOthersFile && ::geteuid() != 0)
        QSKIP("killing another user's save and looking as them needs the tests to run as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir folder(dir.path());
    QVERIFY(folder.mkdir(u"texts"_s));
    std::unique_ptr<test_support::ScratchVolume> volume;
    QString targetFolder = dir.filePath(u"target"_s);
    if (place == Place::TestFolder) {
        QVERIFY(folder.mkdir(u"target"_s));
    } else {
        volume = std::make_unique<test_support::ScratchVolume>(
                place == Place::ExFat                     ? test_support::VolumeKind::ExFat
                        : place == Place::TmpfsOthersFile ? test_support::VolumeKind::Tmpfs
                        : place == Place::NtfsTwoNames    ? test_support::VolumeKind::Ntfs
                        : place == Place::BindfsTwoNames  ? test_support::VolumeKind::Bindfs
                                                          : test_support::VolumeKind::Ext4,
                256);
        if (!volume->skipReason().isEmpty())
            QSKIP(qPrintable(volume->skipReason()));
        targetFolder = volume->filePath(u"target"_s);
        QVERIFY(QDir(volume->path()).mkdir(u"target"_s));
    }
    const QString path = targetFolder + u"/memo.txt"_s;
    // bindfs makes each name a node of its own in the kernel, which keeps a node's link count for
    // a second: a link made through the mount leaves the first name counting one name for that
    // second. The file and its names are made beside the mount, as by a program long before.
    const QString madeIn =
            place == Place::BindfsTwoNames ? volume->sourcePath() + u"/target"_s : targetFolder;
    QStringList listed {u"memo.txt"_s};

    test_support::Cp932Oracle oracle;
    const QByteArray old = QByteArray::fromHex("8cc382a293e08d650d0a"); // 古い内容 CR LF
    const QByteArray versions[2] = {japaneseText(textBytes, 1, oracle),
                                    japaneseText(textBytes * 2 / 3, 2, oracle)};
    for (int v = 0; v < 2; ++v) {
        QFile text(dir.filePath(u"texts/%1.txt"_s.arg(v)));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(oracle.decode(versions[v]).toUtf8());
    }
    const QStringList texts {dir.filePath(u"texts/0.txt"_s), dir.filePath(u"texts/1.txt"_s)};
    writeBytes(madeIn + u"/memo.txt"_s, old);
    // exFAT has one mode for every file, ntfs-3g without a user mapping one for all
    const bool modes = place != Place::ExFat && place != Place::NtfsTwoNames;
    const bool othersFile = place == Place::TmpfsOthersFile;
    const mode_t mode = othersFile ? 0660 : 0640;
    if (modes)
        QCOMPARE(::chmod(QFile::encodeName(madeIn + u"/memo.txt"_s).constData(), mode), 0);
    test_support::ProbeUser user;
    if (othersFile) {
        QCOMPARE(::chown(QFile::encodeName(path).constData(), fileOwner, fileGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(targetFolder).constData(), 01777), 0);
        // The saver reads the texts.
        for (const QString &name : {dir.path(), dir.filePath(u"texts"_s)})
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0755), 0);
        for (const QString &text : texts)
            QCOMPARE(::chmod(QFile::encodeName(text).constData(), 0644), 0);
        user = {.uid = saver, .groups = {fileGroup}};
    }
    const bool twoNames = place == Place::Ext4TwoNames || place == Place::NtfsTwoNames ||
            place == Place::BindfsTwoNames;
    if (twoNames) {
        listed.prepend(u"link.txt"_s);
        QCOMPARE(::link(QFile::encodeName(madeIn + u"/memo.txt"_s).constData(),
                        QFile::encodeName(madeIn + u"/link.txt"_s).constData()),
                 0);
    }
    const auto whole = [&](const QByteArray &bytes) {
        return bytes == old ? 0 : bytes == versions[0] ? 1 : bytes == versions[1] ? 2 : -1;
    };

    // How long one save takes here, so that the kills fall over the whole of a save and the
    // next one: building the content, writing, syncing and the replacement.
    qint64 perSave = 0;
    {
        Child calibration;
        QVERIFY(calibration.start(QStringList {u"save-loop"_s, path} + texts + QStringList {u"2"_s},
                                  user));
        QVERIFY(calibration.process->waitForFinished(120000));
        QCOMPARE(calibration.process->exitCode(), 0);
        const QList<QByteArray> words = calibration.process->readAll().trimmed().split(' ');
        QCOMPARE(words.size(), 2);
        perSave = words[1].toLongLong();
        QVERIFY(perSave > 0);
        QCOMPARE(readBytes(path), versions[1]);
    }

    std::mt19937_64 random(seed);
    std::uniform_int_distribution<qint64> delayUs(0, perSave * 5 / 2);
    int run = 0;
    int found[4] = {0, 0, 0, 0}; // old, first text, second text, part written beside a copy
    int leftovers = 0;
    int wholeLeftovers = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (; run < trials && elapsed.elapsed() < timeBudgetMs; ++run) {
        const qint64 delay = delayUs(random);
        Child child;
        QVERIFY2(child.start(QStringList {u"save-loop"_s, path} + texts, user),
                 qPrintable(u"trial %1: the child did not start"_s.arg(run)));
        // The kill's moment is what the trial varies; it is drawn, not waited for.
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid_t(child.process->processId()), SIGKILL);
        QVERIFY(child.process->waitForFinished(60000));
        QCOMPARE(child.process->exitStatus(), QProcess::CrashExit);

        // What the lists show: the file (and its other name), nothing else.
        QDir target(targetFolder);
        QCOMPARE(target.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), listed);
        // A copy a save in place left is what Open tells of, to the user who saved: whole, or
        // as a part when the kill came while it was written.
        std::vector<runtime::LeftCopy> told;
        if (othersFile) {
            QCOMPARE(::seteuid(saver), 0);
            told = runtime::leftCopies(QFile::encodeName(path));
            QCOMPARE(::seteuid(0), 0);
        } else {
            told = runtime::leftCopies(QFile::encodeName(path));
        }
        const auto toldOf = [&](const QString &name) {
            const QByteArray full = QFile::encodeName(QDir(targetFolder).filePath(name));
            const auto copy =
                    std::find_if(told.begin(), told.end(),
                                 [&](const runtime::LeftCopy &c) { return c.path == full; });
            return copy == told.end() ? std::optional<runtime::LeftCopy>() : *copy;
        };
        // What a kill may leave beside it: hidden files, with no ".txt" in their names.
        QByteArray wholeCopy;
        for (const QString &name : target.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
            if (listed.contains(name))
                continue;
            QVERIFY2(name.startsWith(u'.') && !name.contains(u".txt"_s, Qt::CaseInsensitive),
                     qPrintable(name));
            ++leftovers;
            const std::optional<runtime::LeftCopy> copy = toldOf(name);
            if (name.contains(u".old-"_s)) {
                QVERIFY2(copy && copy->whole, qPrintable(u"Open does not tell of %1"_s.arg(name)));
                // Under a copy's name only a whole copy.
                QVERIFY2(whole(readBytes(target.filePath(name))) >= 0,
                         qPrintable(u"trial %1: %2 is not whole"_s.arg(run).arg(name)));
            }
            if (name.contains(u".wip-"_s))
                QVERIFY2(copy && !copy->whole &&
                                 copy->size == QFileInfo(target.filePath(name)).size(),
                         qPrintable(u"Open does not tell of %1 as a part"_s.arg(name)));
            // Read by nobody who cannot read the file.
            struct stat hidden;
            QCOMPARE(::stat(QFile::encodeName(target.filePath(name)).constData(), &hidden), 0);
            if (modes)
                QVERIFY2(!(hidden.st_mode & S_IROTH) &&
                                 (!(hidden.st_mode & S_IRGRP) || hidden.st_gid == fileGroup ||
                                  !othersFile),
                         qPrintable(u"%1: mode %2, group %3"_s.arg(
                                 name, QString::number(hidden.st_mode & 07777, 8),
                                 QString::number(hidden.st_gid))));
            const QByteArray left = readBytes(target.filePath(name));
            if (whole(left) >= 0) {
                ++wholeLeftovers;
                if (name.contains(u".old-"_s))
                    wholeCopy = left;
            }
            QVERIFY(target.remove(name));
        }

        QByteArray now = readBytes(path);
        int which = whole(now);
        if (which < 0 && !wholeCopy.isEmpty()) {
            which = 3;
            writeBytes(path, wholeCopy); // in place, as the user would put it back
        }
        QVERIFY2(which >= 0,
                 qPrintable(u"trial %1, killed after %2 µs: the file holds %3 bytes that are "
                            u"neither the old text nor a new one"_s.arg(run)
                                    .arg(delay)
                                    .arg(now.size())));
        ++found[which];
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        if (modes)
            QCOMPARE(status.st_mode & 07777, mode);
        if (othersFile) {
            QCOMPARE(status.st_uid, fileOwner);
            QCOMPARE(status.st_gid, fileGroup);
        }
        if (twoNames)
            QVERIFY2(status.st_nlink == 2,
                     qPrintable(u"trial %1, killed after %2 µs: the file has %3 names"_s.arg(run)
                                        .arg(delay)
                                        .arg(status.st_nlink)));
    }
    qInfo("%d trials (a save took %lld µs here); the file held the old text %d times, the first "
          "new text %d times, the second %d times, part of one beside a whole copy %d times; "
          "never anything else. %d hidden files left beside it, %d of them a whole text.",
          run, static_cast<long long>(perSave), found[0], found[1], found[2], found[3], leftovers,
          wholeLeftovers);
    if (run < trials)
        qWarning("stopped after %d trials, at the time bound of %lld s", run,
                 static_cast<long long>(timeBudgetMs / 1000));
    QVERIFY(run > 0);
    // and the program opens what is there
    QVERIFY(!test_support::openWhole(path).text.isEmpty());
}

QTEST_GUILESS_MAIN(TestKillDuringSave)
#include "tst_kill_during_save.moc"
