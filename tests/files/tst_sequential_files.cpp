/*
 * Checks how text files in code page 932 are read through InputFile and written through
 * OutputFile, on real files in a temporary folder made anew before each test. Data slots feed rows
 * to the test slots of the same name. Errors thrown in this process are caught and compared by
 * cause, path and message; tests that need another user or a resource limit run a probe process
 * and compare the outcome it reports. Folder listings taken after a failed or finished save show
 * whether stray files were left beside the target.
 */
#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/error.h"
#include "runtime/files/messages.h"
#include "runtime/files/sequential_files.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/opened_text.h"
#include "tests/support/permissions.h"
#include "tests/support/probe_process.h"
#include "tests/support/process_memory.h"
#include "tests/support/random_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <optional>
#include <random>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using runtime::Cause;
using runtime::Error;
using runtime::InputFile;
using runtime::OutputFile;
using runtime::Utf8Text;

// Picks the constructor that failures() runs for a row.
enum class FileMode { Input, Output };

// Lets QTest columns carry these types. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(runtime::Cause)
Q_DECLARE_METATYPE(FileMode)

namespace {

using test_support::readBytes;
using test_support::writeBytes;

// Lists names sorted by QDir's default order, so expected lists are written alphabetically. Hidden
// brings in dot files, and System brings in FIFOs and broken links, which a plain listing would
// leave out.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Runs f and turns a thrown Error into a value, so that a test can look at its cause and path. No
// throw gives nullopt; an exception of another type passes through to the caller.
template<typename F>
std::optional<Error> failure(F f)
{
    try {
        f();
    } catch (const Error &e) {
        return e;
    }
    return std::nullopt;
}

Utf8Text utf8(const QString &text)
{
    return Utf8Text::fromString(text);
}

using Outcome = test_support::ProbeOutcome;
using test_support::runProbe;

} // namespace

// QTest runs the private slots as tests, except init(), which it calls before every test and again
// before every data row, and the _data slots, which supply the rows. Files made for one row are
// therefore gone in the next.
class TestSequentialFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lines_data();
    void lines();
    void keptBytes();
    void piecesAreTheText();
    void failures_data();
    void failures();
    void permissionDenied_data();
    void permissionDenied();
    void diskFull();
    void memoryLimit_data();
    void memoryLimit();
    void outputReplacesOnClose();
    void unclosedOutputIsDiscarded();
    void refusedTextWritesNothing();
    void printStreamsItsCode_data();
    void printStreamsItsCode();
    void permissionBitsKept();
    void symlinkFollowed();

private:
    QString at(const QString &name) const { return m_dir->filePath(name); }

    // Optional because QTemporaryDir cannot be reassigned: init() replaces it in place, and
    // destroying the old object removes its folder with all contents.
    std::optional<QTemporaryDir> m_dir;
};

void TestSequentialFiles::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

// CR LF and a lone CR end a line, while a lone LF is part of the text. A last line without an end
// mark still counts, but an end mark at the end of the file starts no further line.
void TestSequentialFiles::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("no end mark") << QByteArray::fromHex("616263") << QStringList {u"abc"_s};
    QTest::newRow("CR LF") << QByteArray::fromHex("610d0a620d0a") << QStringList {u"a"_s, u"b"_s};
    QTest::newRow("lone CR") << QByteArray::fromHex("610d620d") << QStringList {u"a"_s, u"b"_s};
    QTest::newRow("lone LF stays")
            << QByteArray::fromHex("610a620d0a610a") << QStringList {u"a\nb"_s, u"a\n"_s};
    QTest::newRow("only CR LF") << QByteArray::fromHex("0d0a") << QStringList {QString()};
    // Read as CR LF, CR, CR LF: three line ends with nothing before them, so three empty lines.
    QTest::newRow("empty lines") << QByteArray::fromHex("0d0a0d0d0a")
                                 << QStringList {QString(), QString(), QString()};
    // The first CR ends "a"; the second belongs to the LF after it, so the pair ends one empty
    // line and not two.
    QTest::newRow("CR CR LF") << QByteArray::fromHex("610d0d0a") << QStringList {u"a"_s, QString()};
    QTest::newRow("LF CR") << QByteArray::fromHex("0a0d") << QStringList {u"\n"_s};
    // 日本 CR LF 語
    QTest::newRow("kanji") << QByteArray::fromHex("93fa967b0d0a8cea")
                           << QStringList {u"日本"_s, u"語"_s};
}

void TestSequentialFiles::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    writeBytes(at(u"in.txt"_s), bytes);

    // What a loop reading line by line appends: every line, then CR LF.
    InputFile file(at(u"in.txt"_s));
    // An empty file is at its end before anything was read. A file holding just CR LF is not,
    // since it has one empty line.
    QCOMPARE(file.eof(), lines.isEmpty());
    // Zero lines need their own case: joining none gives an empty string, and the added CR LF
    // would turn it into one empty line.
    QCOMPARE(test_support::drained(file),
             lines.isEmpty() ? QString() : lines.join(u"\r\n"_s) + u"\r\n"_s);
    QVERIFY(file.eof());
    // Reading on past the end gives empty text and throws nothing.
    QCOMPARE(file.next(), QString());
}

void TestSequentialFiles::keptBytes()
{
    // あ in UTF-8 (E3 81 82): E3 81 is 縺 in code page 932, 82 a lead byte at the end
    writeBytes(at(u"utf8.txt"_s), QByteArray::fromHex("e38182"));
    InputFile file(at(u"utf8.txt"_s));
    QCOMPARE(file.survey().keptBytes(), 1);
    // The byte that forms no character comes out as 0xDC00 plus its value, here 0xDC00 + 0x82 =
    // 0xDC82, a low surrogate standing alone.
    QCOMPARE(test_support::drained(file), u"\u7E3A"_s + QChar(0xDC82) + u"\r\n"_s);
}

void TestSequentialFiles::piecesAreTheText()
{
    // Large enough to be decoded in several batches on any machine (a batch is a piece of about
    // 8 MiB a core): the pieces, one after the other, are the text, line ends as Open makes them
    // across the pieces' borders too.
    std::mt19937_64 random(1936);
    QByteArray bytes = test_support::randomBytes(random, 8 << 20);
    // With 4 cores this makes 6 x 8 = 48 MiB against a batch of about 32 MiB, so the text cannot
    // fit in one piece.
    bytes = bytes.repeated(QThread::idealThreadCount() + 2);
    // Ends the file on a CR with no byte after it to tell whether an LF would follow.
    bytes.append('\r');
    writeBytes(at(u"large.txt"_s), bytes);
    const QByteArray expected =
            test_support::decoded(bytes, runtime::cp932::LineEnds::Opened).takeBytes();

    InputFile file(at(u"large.txt"_s));
    // size() is known before the first piece is read and counts the bytes of the decoded UTF-8
    // text, not those on the disk.
    QCOMPARE(file.size(), expected.size());
    QByteArray joined;
    int pieces = 0;
    // An empty piece marks the end, so next() must not return one while text remains.
    for (Utf8Text piece = file.next(); !piece.isEmpty(); piece = file.next()) {
        // Checked first because sliced() requires a range inside the array; a surplus piece then
        // fails the test here.
        QVERIFY(joined.size() + piece.size() <= expected.size());
        QVERIFY(expected.sliced(joined.size(), piece.size()) == piece.bytes());
        joined += piece.bytes();
        ++pieces;
    }
    QCOMPARE(joined.size(), expected.size());
    // With a single piece there would be no border, and the comparison above would prove nothing
    // about line ends cut in two.
    QVERIFY(pieces > 1);
    QVERIFY(file.eof());
}

void TestSequentialFiles::failures_data()
{
    QTest::addColumn<FileMode>("mode");
    QTest::addColumn<QString>("path"); // relative to the test's folder unless absolute
    QTest::addColumn<Cause>("cause");

    // 304 characters in all, above the 255 bytes that common Linux file systems allow for one
    // name.
    const QString longName = QString(300, u'a') + u".txt"_s;
    for (FileMode mode : {FileMode::Input, FileMode::Output}) {
        const char *side = mode == FileMode::Input ? "input" : "output";
        // Missing is a failure for input alone: output to a name that does not exist yet creates
        // the file.
        if (mode == FileMode::Input)
            QTest::addRow("%s: missing file", side) << mode << u"missing.txt"_s << Cause::Missing;
        QTest::addRow("%s: missing folder", side)
                << mode << u"nothing/a.txt"_s << Cause::MissingFolder;
        QTest::addRow("%s: through a file", side)
                << mode << u"file.txt/a.txt"_s << Cause::NotAFolder;
        // the target path of an empty name ends in the separator
        QTest::addRow("%s: empty name", side) << mode << u"folder/"_s << Cause::IsFolder;
        QTest::addRow("%s: empty name, missing folder", side)
                << mode << u"nothing/"_s << Cause::MissingFolder;
        QTest::addRow("%s: folder", side) << mode << u"folder"_s << Cause::IsFolder;
        QTest::addRow("%s: FIFO", side) << mode << u"fifo"_s << Cause::NotRegular;
        QTest::addRow("%s: name too long", side) << mode << longName << Cause::NameTooLong;
    }
    QTest::newRow("input: device") << FileMode::Input << u"/dev/null"_s << Cause::NotRegular;
    QTest::newRow("input: too large") << FileMode::Input << u"large.txt"_s << Cause::TooLarge;
    // a regular file whose reading fails with EIO, as a bad or removed disk does
    QTest::newRow("input: read error") << FileMode::Input << u"/proc/self/mem"_s << Cause::NotReady;
}

// Builds the same folder for every row, tries to open the row's path, then checks the error and
// that the attempt changed nothing in the folder.
void TestSequentialFiles::failures()
{
    QFETCH(FileMode, mode);
    QFETCH(QString, path);
    QFETCH(Cause, cause);

    writeBytes(at(u"file.txt"_s), "text\r\n");
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    // A plain open of a FIFO waits for a process at the other end, so the refusal has to come
    // without such a wait or the test would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(at(u"fifo"_s)).constData(), 0600), 0);
    {
        // sparse: one byte beyond the limit, taking no room on the disk
        QFile large(at(u"large.txt"_s));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.resize(runtime::maxInputBytes + 1));
    }
    // Taken after the setup, so a temporary file left by a failed constructor shows up as a
    // difference.
    const QStringList before = entries(m_dir->path());
    if (!path.startsWith(u'/'))
        path = at(path);

    // If the constructor succeeds, the object is destroyed at once and e stays empty, which fails
    // the next check.
    const auto e = failure([&] {
        if (mode == FileMode::Input)
            InputFile file(path);
        else
            OutputFile file(path);
    });
    QVERIFY(e);
    QCOMPARE(e->cause(), cause);
    QCOMPARE(e->path(), QDir::toNativeSeparators(path));
    QVERIFY2(e->message().contains(
                     u"「%1」"_s.arg(runtime::shownPath(QDir::toNativeSeparators(path)))),
             qPrintable(e->message()));
    QCOMPARE(entries(m_dir->path()), before);
    // The listing compares names alone, so a FIFO replaced by a regular file of the same name
    // would pass it. This check looks at the kind of file.
    QVERIFY(QFileInfo(at(u"fifo"_s)).exists() && !QFileInfo(at(u"fifo"_s)).isFile());
}

void TestSequentialFiles::permissionDenied_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::newRow("read an unreadable file") << u"read"_s << u"open/secret.txt"_s;
    // The folder is writable for everyone, so renaming a new file over this one would succeed
    // whatever its own bits say. The row expects those bits to be respected all the same.
    QTest::newRow("write over a read-only file") << u"write"_s << u"open/readonly.txt"_s;
    QTest::newRow("write into a read-only folder") << u"write"_s << u"closed/new.txt"_s;
}

void TestSequentialFiles::permissionDenied()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);

    // The folders must be reachable for the other user; "open" is writable for everyone.
    namespace rights = test_support::rights;
    QVERIFY(QFile::setPermissions(m_dir->path(),
                                  rights::all & ~(QFile::WriteGroup | QFile::WriteOther)));
    QVERIFY(QDir(m_dir->path()).mkdir(u"open"_s));
    QVERIFY(QFile::setPermissions(at(u"open"_s), rights::all));
    QVERIFY(QDir(m_dir->path()).mkdir(u"closed"_s));
    QVERIFY(QFile::setPermissions(at(u"closed"_s), rights::read | rights::enter));
    writeBytes(at(u"open/secret.txt"_s), "secret\r\n");
    QVERIFY(QFile::setPermissions(at(u"open/secret.txt"_s), {}));
    writeBytes(at(u"open/readonly.txt"_s), "old\r\n");
    QVERIFY(QFile::setPermissions(at(u"open/readonly.txt"_s), rights::read));

    const QString path = at(name);
    // Run as another user because the owner of the files could change their bits, and root is not
    // held back by them at all.
    const Outcome outcome = runProbe({operation, path}, "new", {.asOtherUser = true});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.kind, int(Cause::NoPermission));
    QCOMPARE(outcome.path, QDir::toNativeSeparators(path));
    QVERIFY2(outcome.message.contains(u"権限がありません"_s), qPrintable(outcome.message));
    QCOMPARE(readBytes(at(u"open/readonly.txt"_s)), "old\r\n");
    // "open" accepts new files, so a temporary file left by the refused save would appear here.
    QCOMPARE(entries(at(u"open"_s)), QStringList({u"readonly.txt"_s, u"secret.txt"_s}));
    QCOMPARE(entries(at(u"closed"_s)), QStringList());
    // readable again, so the folder can be removed
    QVERIFY(QFile::setPermissions(at(u"closed"_s), rights::all));
}

// A limit on file size stands in for a full disk: 1 MiB of ASCII text meets a limit of 64 KiB, so
// writing fails partway. The old file must survive with its bytes unchanged.
void TestSequentialFiles::diskFull()
{
    const QString path = at(u"memo.txt"_s);
    const QByteArray old = QByteArray::fromHex("93fa967b0d0a"); // 日本 CR LF
    writeBytes(path, old);
    const QByteArray text(1 << 20, 'x');

    const Outcome outcome = runProbe({u"write"_s, path}, text, {.fileSizeLimit = 65536});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.kind, int(Cause::FileTooBig));
    QVERIFY2(outcome.message.contains(u"「%1」"_s.arg(path)), qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(u"元のファイルはそのままです"_s),
             qPrintable(outcome.message));
    QCOMPARE(readBytes(path), old);
    QCOMPARE(entries(m_dir->path()), QStringList {u"memo.txt"_s});

    // and with no old file, none is left behind
    const Outcome fresh = runProbe({u"write"_s, at(u"new.txt"_s)}, text, {.fileSizeLimit = 65536});
    QCOMPARE(fresh.kind, int(Cause::FileTooBig));
    QCOMPARE(entries(m_dir->path()), QStringList {u"memo.txt"_s});
}

void TestSequentialFiles::memoryLimit_data()
{
    QTest::addColumn<qsizetype>("lines");
    QTest::addColumn<bool>("opens");
    // Under 512 MiB of address space, of which the threads' stacks and the program take some
    // 160 MiB: 2 M empty lines take some 40 MiB to open, 40 M some 500 MiB.
    QTest::newRow("2 M empty lines") << qsizetype(2'000'000) << true;
    QTest::newRow("40 M empty lines") << qsizetype(40'000'000) << false;
}

void TestSequentialFiles::memoryLimit()
{
    // The limit is a real one: the probe runs under RLIMIT_AS, and a file it cannot hold is
    // refused with a message instead of the process failing to allocate.
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's shadow memory takes more address space than any limit leaves");
#endif
    QFETCH(qsizetype, lines);
    QFETCH(bool, opens);
    const QString path = at(u"empty-lines.txt"_s);
    // At two bytes a line, even 40 M lines are just 80 MB on the disk. The refusal is about the
    // memory needed to open the file, not its size.
    writeBytes(path, QByteArray("\r\n").repeated(lines));
    const Outcome outcome =
            runProbe({u"read"_s, path}, {}, {.addressSpaceLimit = rlim_t(512) << 20});
    if (opens) {
        QCOMPARE(outcome.exitCode, 0);
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.kind, int(Cause::TooLittleMemory));
    QVERIFY2(outcome.message.contains(u"開くにはメモリーが約"_s), qPrintable(outcome.message));
}

void TestSequentialFiles::outputReplacesOnClose()
{
    const QString path = at(u"memo.txt"_s);
    // 25 bytes, against 11 for the new content: writing over the old file without cutting it would
    // leave a visible tail.
    writeBytes(path, "old text that is longer\r\n");
    OutputFile file(path);
    file.print(utf8(u"新しい"_s));
    file.printWithoutLineEnd(utf8(u"abc"_s));
    // Nothing printed may reach the path before close(); until then a reader still sees the old
    // file.
    QCOMPARE(readBytes(path), "old text that is longer\r\n");
    file.close();
    // 新しい CR LF abc
    QCOMPARE(readBytes(path), QByteArray::fromHex("905682b582a20d0a616263"));
    QCOMPARE(entries(m_dir->path()), QStringList {u"memo.txt"_s});
}

// Leaving the scope destroys both objects without close(). The one with an old file must leave it
// as it was, and the one without must create nothing.
void TestSequentialFiles::unclosedOutputIsDiscarded()
{
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, "old\r\n");
    {
        OutputFile file(path);
        file.print(utf8(u"new"_s));
        OutputFile fresh(at(u"fresh.txt"_s));
        fresh.print(utf8(u"new"_s));
    }
    QCOMPARE(readBytes(path), "old\r\n");
    QCOMPARE(entries(m_dir->path()), QStringList {u"memo.txt"_s});
}

void TestSequentialFiles::refusedTextWritesNothing()
{
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, "old\r\n");
    OutputFile file(path);
    file.print(utf8(u"abc"_s));
    // é has no code in code page 932. The "ok " before it could be encoded, yet it must not reach
    // the file either, since an item is written whole or not at all.
    const auto e = failure([&] { file.print(utf8(u"ok \u00E9"_s)); });
    QVERIFY(e);
    QCOMPARE(e->cause(), Cause::Unwritable);
    QCOMPARE(e->path(), path);
    // nothing of the refused item went out, and the file goes on
    file.print(utf8(u"def"_s));
    // also where the refusal comes late in a long item, after batches of it were written
    const QByteArray longLines = QByteArray("0123456789 ASCII line\r\n").repeated(1 << 20);
    // About 23 MiB of good lines come before the é, given here as its UTF-8 bytes. What was
    // already written of the item has to be taken back, while "abc" and "def" stay.
    QVERIFY(failure([&] { file.print(runtime::Utf8Text(longLines + "\xC3\xA9")); }));
    // and in one long line, cut into pieces too
    QVERIFY(failure(
            [&] { file.print(runtime::Utf8Text(QByteArray(24 << 20, 'x') + "\xC3\xA9")); }));
    file.print(utf8(u"ghi"_s));
    file.close();
    // The three accepted items follow each other without gaps, so each refusal put the write
    // position back to where its item began.
    QCOMPARE(readBytes(path), "abc\r\ndef\r\nghi\r\n");
}

void TestSequentialFiles::printStreamsItsCode_data()
{
    QTest::addColumn<QByteArray>("unit");
    QTest::newRow("short lines") << QByteArray("0123456789 ASCII line\r\n");
    // 日本語の一行 and ASCII: the line cut where characters start
    QTest::newRow("one line") << QByteArray("0123456789 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"
                                            "\xE3\x81\xAE\xE4\xB8\x80\xE8\xA1\x8C ");
}

void TestSequentialFiles::printStreamsItsCode()
{
    // The code goes to the file a batch at a time as it is made: a save takes the memory of a
    // few batches, whatever the size of the text and of its lines.
    QFETCH(QByteArray, unit);
    const QString path = at(u"memo.txt"_s);
    // 69 MiB is 3 x 2^20 units of the 23-byte line. The other unit has 30 bytes, so the division
    // rounds down and the text is slightly shorter.
    const qsizetype units = (qsizetype(69) << 20) / unit.size();
    const runtime::Utf8Text text(unit.repeated(units));
    // Comes after the text is built, so that its memory is part of the starting value and growth
    // shows what saving adds.
    test_support::resetPeakResident();
    const qint64 before = test_support::residentMemory();
    OutputFile file(path);
    file.printWithoutLineEnd(text);
    file.close();
    const qint64 growth = test_support::peakResidentMemory() - before;
    // The bound is about 17 MiB. Holding the whole code at once would take some 69 MiB for the
    // first row and 55 MiB for the second, so either would fail.
    QVERIFY2(growth < text.size() / 4,
             qPrintable(u"%1 MiB for %2 MiB"_s.arg(growth >> 20).arg(text.size() >> 20)));
    // Sizes simply multiply because no line end is added. The second unit's six Japanese
    // characters take two bytes each instead of three, so its 30 bytes become 24.
    QCOMPARE(QFileInfo(path).size(), runtime::cp932::encode(unit).size() * units);
}

void TestSequentialFiles::permissionBitsKept()
{
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, "old\r\n");
    // 0640 differs from the 0644 that a new file commonly gets, so a replacement that did not take
    // over the old bits would show.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    OutputFile file(path);
    file.print(utf8(u"new"_s));
    file.close();
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // st_mode also holds the file type; the mask keeps the permission bits together with setuid,
    // setgid and sticky.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(readBytes(path), "new\r\n");
}

void TestSequentialFiles::symlinkFollowed()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"real"_s));
    writeBytes(at(u"real/target.txt"_s), "old\r\n");
    // A relative target is resolved from the link's own folder, not from the working directory of
    // the test.
    QCOMPARE(::symlink("real/target.txt", QFile::encodeName(at(u"link.txt"_s)).constData()), 0);
    // This link points to a file that does not exist yet; saving through it must create the
    // target.
    QCOMPARE(::symlink("real/created.txt", QFile::encodeName(at(u"dangling.txt"_s)).constData()),
             0);

    OutputFile link(at(u"link.txt"_s));
    link.print(utf8(u"new"_s));
    link.close();
    OutputFile dangling(at(u"dangling.txt"_s));
    dangling.print(utf8(u"created"_s));
    dangling.close();

    // Replacing the file at the link's own path would turn the link into a regular file and leave
    // the target old.
    QVERIFY(QFileInfo(at(u"link.txt"_s)).isSymLink());
    QCOMPARE(readBytes(at(u"real/target.txt"_s)), "new\r\n");
    QVERIFY(QFileInfo(at(u"dangling.txt"_s)).isSymLink());
    QCOMPARE(readBytes(at(u"real/created.txt"_s)), "created\r\n");
    QCOMPARE(entries(at(u"real"_s)), QStringList({u"created.txt"_s, u"target.txt"_s}));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSequentialFiles)
#include "tst_sequential_files.moc"
