// A save killed at random moments: a child process saves a large text over the file again and
// again and is killed (SIGKILL) after a random delay. Afterwards the file holds exactly the old
// bytes or exactly the new ones, never a mixture or a part, and keeps its permission bits.

#include "runtime/files/error.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/cp932_oracle.h"
#include "text_file/text_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

#ifdef SAYARINO_SANITIZED
constexpr int trials = 200;
constexpr qint64 timeBudgetMs = 400'000;
#else
constexpr int trials = 240;
constexpr qint64 timeBudgetMs = 200'000;
#endif
constexpr unsigned seed = 20240932;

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

    bool start(const QStringList &arguments)
    {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(FILES_PROBE), arguments);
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

class TestKillDuringSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedAtRandomMoments();
};

void TestKillDuringSave::killedAtRandomMoments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir folder(dir.path());
    QVERIFY(folder.mkdir(u"texts"_s));
    QVERIFY(folder.mkdir(u"target"_s));
    const QString path = dir.filePath(u"target/memo.txt"_s);

    test_support::Cp932Oracle oracle;
    const QByteArray old = QByteArray::fromHex("8cc382a293e08d650d0a"); // 古い内容 CR LF
    const QByteArray versions[2] = {japaneseText(1'500'000, 1, oracle),
                                    japaneseText(1'000'000, 2, oracle)};
    for (int v = 0; v < 2; ++v) {
        QFile text(dir.filePath(u"texts/%1.txt"_s.arg(v)));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(oracle.decode(versions[v]).toUtf8());
    }
    const QStringList texts {dir.filePath(u"texts/0.txt"_s), dir.filePath(u"texts/1.txt"_s)};
    writeBytes(path, old);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    // How long one save takes here, so that the kills fall over the whole of a save and the
    // next one: building the content, writing, syncing and the replacement.
    qint64 perSave = 0;
    {
        Child calibration;
        QVERIFY(calibration.start(QStringList {u"save-loop"_s, path} + texts +
                                  QStringList {u"2"_s}));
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
    int found[3] = {0, 0, 0}; // old, first text, second text
    int leftovers = 0;
    int completeLeftovers = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    for (; run < trials && elapsed.elapsed() < timeBudgetMs; ++run) {
        const qint64 delay = delayUs(random);
        Child child;
        QVERIFY2(child.start(QStringList {u"save-loop"_s, path} + texts),
                 qPrintable(u"trial %1: the child did not start"_s.arg(run)));
        // The kill's moment is what the trial varies; it is drawn, not waited for.
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid_t(child.process->processId()), SIGKILL);
        QVERIFY(child.process->waitForFinished(60000));
        QCOMPARE(child.process->exitStatus(), QProcess::CrashExit);

        const QByteArray now = readBytes(path);
        const int which = now == old ? 0 : now == versions[0] ? 1 : now == versions[1] ? 2 : -1;
        QVERIFY2(which >= 0,
                 qPrintable(u"trial %1, killed after %2 µs: the file holds %3 bytes that are "
                            u"neither the old text nor a new one"_s.arg(run)
                                    .arg(delay)
                                    .arg(now.size())));
        ++found[which];
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 07777, mode_t(0640));

        // What a kill may leave beside the file: the new content under a temporary name, made
        // complete before it was given that name.
        QDir target(dir.filePath(u"target"_s));
        for (const QString &name : target.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
            if (name == u"memo.txt"_s)
                continue;
            ++leftovers;
            const QByteArray left = readBytes(target.filePath(name));
            if (left == versions[0] || left == versions[1])
                ++completeLeftovers;
            else
                qWarning("trial %d: %s left beside the file, %lld bytes, not a whole text", run,
                         qPrintable(name), static_cast<long long>(left.size()));
            QVERIFY(target.remove(name));
        }
    }
    qInfo("%d trials (a save took %lld µs here); the file held the old text %d times, the first "
          "new text %d times, the second %d times; never anything else. %d temporary files left "
          "beside it, %d of them a whole text.",
          run, static_cast<long long>(perSave), found[0], found[1], found[2], leftovers,
          completeLeftovers);
    if (run < trials)
        qWarning("stopped after %d trials, at the time bound of %lld s", run,
                 static_cast<long long>(timeBudgetMs / 1000));
    QVERIFY(run > 0);
    QCOMPARE(completeLeftovers, leftovers);
    // and the program opens what is there
    QVERIFY(!text_file::read(path).text.isEmpty());
}

QTEST_GUILESS_MAIN(TestKillDuringSave)
#include "tst_kill_during_save.moc"
