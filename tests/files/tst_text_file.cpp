/*
 * Runs the reading and writing of code page 932 text files against real files and compares exact
 * bytes. The data functions give raw file bytes or text with the expected result, and the test
 * functions put the bytes on disk, open them with openWhole(), save with text_file::write() and
 * read the file back. Opening also yields findings, from which the kept-byte count and the notice
 * to the user are checked. Two things are shared: a temporary folder made anew for each row, and
 * the process-wide source of memory limits, which has to be cleared after a test that replaces it.
 */
#include "runtime/files/error.h"
#include "runtime/files/memory.h"
#include "runtime/files/messages.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/cp932_oracle.h"
#include "tests/support/opened_text.h"
#include "tests/support/random_bytes.h"
#include "text_file/target_path.h"
#include "text_file/text_file.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

} // namespace

// QTest runs the private slots in the order declared and calls X_data() once before X(), then
// init() and cleanup() around each row. A data function therefore runs before the init() of its
// first row and must not use at() or m_dir.
class TestTextFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void targetPath_data();
    void targetPath();
    void read_data();
    void read();
    void write_data();
    void write();
    void openAndSave_data();
    void openAndSave();
    void saveOverLongerFile();
    void memoryRefusal_data();
    void memoryRefusal();
    void noticeAfterOpen_data();
    void noticeAfterOpen();

private:
    QString at(const QString &name) const { return m_dir->filePath(name); }

    // Empty until the first init(). Each emplace() destroys the previous folder with its files, so
    // no row sees what an earlier one left.
    std::optional<QTemporaryDir> m_dir;
};

void TestTextFile::init()
{
    m_dir.emplace();
    // A failure here makes QTest skip the test function for this row, so at() is not used on a
    // folder that could not be made.
    QVERIFY(m_dir->isValid());
}

void TestTextFile::cleanup()
{
    // Runs after a failed row too. Without it the lambda set by memoryRefusal() would stay in
    // force for the tests that follow it.
    runtime::setMemoryLimitsSource({});
}

void TestTextFile::targetPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");

    QTest::newRow("root") << u"/"_s << u"MEMO.TXT"_s << u"/MEMO.TXT"_s;
    QTest::newRow("folder") << u"/home/doc"_s << u"MEMO.TXT"_s << u"/home/doc/MEMO.TXT"_s;
    QTest::newRow("folder ending in separator")
            << u"/home/doc/"_s << u"MEMO.TXT"_s << u"/home/doc/MEMO.TXT"_s;
    QTest::newRow("sub-folder part")
            << u"/home/doc"_s << u"SUB/MEMO.TXT"_s << u"/home/doc/SUB/MEMO.TXT"_s;
    // The separator is added even with nothing to put after it, so the result ends in a slash and
    // names the folder.
    QTest::newRow("empty name") << u"/home/doc"_s << QString() << u"/home/doc/"_s;
    QTest::newRow("name not trimmed")
            << u"/home/doc"_s << u" メモ.txt "_s << u"/home/doc/ メモ.txt "_s;
    QTest::newRow("backslash is a character here")
            << u"/home/doc"_s << u"SUB\\MEMO.TXT"_s << u"/home/doc/SUB\\MEMO.TXT"_s;
}

void TestTextFile::targetPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    // The separator goes in just where the folder lacks one: "/" and "MEMO.TXT" give "/MEMO.TXT",
    // not "//MEMO.TXT".
    QCOMPARE(text_file::targetPath(folder, name), path);
}

void TestTextFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Number of bytes that could not be decoded. Such a byte b stands in the text as the unit
    // 0xDC00 + b, so FF becomes 0xDCFF and counts as one.
    QTest::addColumn<qsizetype>("kept");

    // An empty file gives empty text with no line end added, unlike "abc" below. Its CR LF comes
    // on saving, as the "empty text" row of write_data() shows.
    QTest::newRow("empty file") << QByteArray() << QString() << qsizetype(0);
    QTest::newRow("abc, no end mark")
            << QByteArray::fromHex("616263") << u"abc\r\n"_s << qsizetype(0);
    QTest::newRow("a CR LF b CR LF")
            << QByteArray::fromHex("610d0a620d0a") << u"a\r\nb\r\n"_s << qsizetype(0);
    QTest::newRow("lone CR ends") << QByteArray::fromHex("610d620d") << u"a\r\nb\r\n"_s
                                  << qsizetype(0);
    // LF alone does not end a line and passes through unchanged, while a CR alone is turned into
    // CR LF.
    QTest::newRow("lone LF stays")
            << QByteArray::fromHex("610a620d0a") << u"a\nb\r\n"_s << qsizetype(0);
    QTest::newRow("only CR LF") << QByteArray::fromHex("0d0a") << u"\r\n"_s << qsizetype(0);
    // 日本語 CR LF ｶﾅ
    QTest::newRow("Japanese") << QByteArray::fromHex("93fa967b8cea0d0ab6c5")
                              << u"日本語\r\nｶﾅ\r\n"_s << qsizetype(0);
    // FF is no code page 932 byte: kept, and counted
    QTest::newRow("kept byte") << QByteArray::fromHex("61ff0d0a")
                               << u"a"_s + QChar(0xDCFF) + u"\r\n"_s << qsizetype(1);
    // EB A0 80: three kept bytes, then a lone CR
    QTest::newRow("EB A0 80, lone CR")
            << QByteArray::fromHex("eba0800d") << units({0xDCEB, 0xDCA0, 0xDC80, u'\r', u'\n'})
            << qsizetype(3);
    // a lead byte kept before a lone CR at the end
    QTest::newRow("lead before lone CR")
            << QByteArray::fromHex("820d") << units({0xDC82, u'\r', u'\n'}) << qsizetype(1);
}

void TestTextFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(qsizetype, kept);
    writeBytes(at(u"in.txt"_s), bytes);
    const test_support::OpenedText result = test_support::openWhole(at(u"in.txt"_s));
    QCOMPARE(result.text, text);
    QCOMPARE(result.findings.keptBytes, kept);
}

void TestTextFile::write_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // The rule for writing: CR LF is appended unless the text already ends in exactly that pair,
    // and an empty text is no exception.
    QTest::newRow("empty text") << QString() << QByteArray::fromHex("0d0a");
    QTest::newRow("abc") << u"abc"_s << QByteArray::fromHex("6162630d0a");
    QTest::newRow("ends with CR LF") << u"a\r\nb\r\n"_s << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("last line open") << u"a\r\nb"_s << QByteArray::fromHex("610d0a620d0a");
    // Writing does not convert a lone CR as opening does. The CR stays and a whole CR LF follows
    // it, giving 0D 0D 0A.
    QTest::newRow("ends with CR") << u"a\r"_s << QByteArray::fromHex("610d0d0a");
    QTest::newRow("ends with LF") << u"a\n"_s << QByteArray::fromHex("610a0d0a");
    QTest::newRow("only CR LF") << u"\r\n"_s << QByteArray::fromHex("0d0a");
    // 日本語
    QTest::newRow("Japanese") << u"日本語"_s << QByteArray::fromHex("93fa967b8cea0d0a");
    // A kept unit goes back to the single byte it came from: 0xDC80 less 0xDC00 is 80.
    QTest::newRow("escape") << QChar(0xDC80) + u"\r\n"_s << QByteArray::fromHex("800d0a");
    // kept EB, A0, 80 (not U+B800), kept 81 before a CR LF
    QTest::newRow("kept bytes") << units({0xDCEB, 0xDCA0, 0xDC80, u'a', 0xDC81, u'\r', u'\n'})
                                << QByteArray::fromHex("eba08061810d0a");
}

void TestTextFile::write()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    text_file::write(at(u"out.txt"_s), runtime::Utf8Text::fromString(text));
    QCOMPARE(readBytes(at(u"out.txt"_s)), bytes);
}

void TestTextFile::openAndSave_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("a CR LF b CR LF unchanged")
            << QByteArray::fromHex("610d0a620d0a") << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("abc gets its end mark")
            << QByteArray::fromHex("616263") << QByteArray::fromHex("6162630d0a");
    // Two changes at once: the CR after a gains its LF, and b, the unended last line, gains CR LF.
    QTest::newRow("lone CR becomes CR LF")
            << QByteArray::fromHex("610d62") << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("lone LF kept") << QByteArray::fromHex("610a620d0a")
                                  << QByteArray::fromHex("610a620d0a");
    QTest::newRow("empty file becomes CR LF") << QByteArray() << QByteArray::fromHex("0d0a");
    // ファイル名.txt CR LF in UTF-8: not code page 932 throughout, written back byte for byte
    QTest::newRow("UTF-8 file") << QByteArray::fromHex("e38395e382a1e382a4e383abe5908d2e7478740d0a")
                                << QByteArray::fromHex(
                                           "e38395e382a1e382a4e383abe5908d2e7478740d0a");
    // large enough to be shared out over the cores, with no line end to cut it at
    std::mt19937_64 random(1029);
    // 5 << 20 is 5,242,880 bytes. The generator has a fixed seed, so a failing run can be
    // repeated.
    QByteArray line = test_support::randomBytes(random, 5 << 20);
    // Turns the CR and LF bytes into letters, which leaves a single line without an end.
    line.replace('\r', 'r').replace('\n', 'n');
    QTest::newRow("one long line of every kind of byte")
            << line << test_support::Cp932Oracle().openedAndSaved(line).saved;
}

void TestTextFile::openAndSave()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, before);
    // The argument is evaluated first, so opening has finished before write() starts on the same
    // path.
    text_file::write(path, test_support::openWhole(path).text);
    QCOMPARE(readBytes(path), after);
}

void TestTextFile::saveOverLongerFile()
{
    const QString path = at(u"memo.txt"_s);
    // The saved text is 3 bytes long, so if the file were not cut short, 4997 of these would
    // remain behind it and the comparison would fail.
    writeBytes(path, QByteArray(5000, 'x'));
    text_file::write(path, runtime::Utf8Text::fromString(u"a"));
    QCOMPARE(readBytes(path), "a\r\n");
}

void TestTextFile::memoryRefusal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("availableMiB");
    QTest::addColumn<bool>("opens");

    // Both contents are 2,000,000 bytes, about 1.9 MiB, so the number of lines makes the
    // difference. By the figures below, a million lines add 8,000,000 bytes, about 7.6 MiB; with
    // the 16 MiB for loading that makes about 25.5 MiB, between the 20 and 30 of the rows. The
    // single line needs about 17.9 MiB and fits in 20.
    const QByteArray emptyLines = QByteArray("\r\n").repeated(1'000'000);
    const QByteArray oneLine(2'000'000, 'x');
    // The text area keeps 8 bytes for each line beside the text, and loading takes 16 MiB more.
    QTest::newRow("1 M empty lines, 30 MiB") << emptyLines << qint64(30) << true;
    QTest::newRow("1 M empty lines, 20 MiB") << emptyLines << qint64(20) << false;
    QTest::newRow("one line as long, 20 MiB") << oneLine << qint64(20) << true;
    // too little even for the bytes of the file: refused before they are read
    QTest::newRow("one line, 1 MiB") << oneLine << qint64(1) << false;
}

void TestTextFile::memoryRefusal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, availableMiB);
    QFETCH(bool, opens);
    const QString path = at(u"large.txt"_s);
    writeBytes(path, bytes);
    // Has to be in place before openWhole() runs. The shift turns MiB into bytes, and the figure
    // is captured by value because the source outlives this call if a check returns early.
    runtime::setMemoryLimitsSource(
            [availableMiB] { return runtime::MemoryLimits {.cgroup = availableMiB << 20}; });
    try {
        const test_support::OpenedText result = test_support::openWhole(path);
        // Reached when nothing was thrown, so a row that expects a refusal fails here.
        QVERIFY(opens);
        // The content is ASCII, one byte of text for each byte of the file. The empty lines stay
        // at 2,000,000; the single line has no end and grows by CR LF to 2,000,002.
        QCOMPARE(result.text.size(), bytes.size() + (bytes.endsWith("\r\n") ? 0 : 2));
    } catch (const runtime::Error &e) {
        QVERIFY2(!opens, qPrintable(e.message()));
        QCOMPARE(e.cause(), runtime::Cause::TooLittleMemory);
        // The wording of a size depends on the system locale, so the expected text is formatted at
        // run time instead of being spelt out.
        const QString available = QLocale::system().formattedDataSize(availableMiB << 20, 1);
        QVERIFY2(e.message().startsWith(
                         u"ファイル「%1」を開けません。開くにはメモリーが約 "_s.arg(path)),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"いま使えるのは約 %1 です。"_s.arg(available)),
                 qPrintable(e.message()));
    }
}

void TestTextFile::noticeAfterOpen_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("told"); // what the notice says; none: no notice

    // The second phrase says that bytes are added. In UTF-16 a NUL stands between the 0D and the
    // 0A in either byte order, so the CR is read as a lone one and gains an LF on saving.
    const QStringList utf16le {u"UTF-16 (リトル エンディアン) のテキストのようです"_s,
                               u"バイトが書き加えられ"_s};
    const QStringList utf16be {u"UTF-16 (ビッグ エンディアン) のテキストのようです"_s,
                               u"バイトが書き加えられ"_s};
    // three lines of テキスト 1 CR LF, with and without the byte-order mark
    const QString lines = u"テキスト 1\r\n"_s.repeated(3);
    QByteArray le;
    QByteArray be;
    for (const QChar c : lines) {
        // Splits each unit by shifting, which gives the same bytes on any host: テ, U+30C6, becomes
        // C6 30 here and 30 C6 in the line below.
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::newRow("UTF-16 LE, BOM") << "\xFF\xFE" + le << utf16le;
    QTest::newRow("UTF-16 BE, BOM") << "\xFE\xFF" + be << utf16be;
    // No mark to go by. Each line has four characters below U+0100 (space, 1, CR, LF), so the 48
    // bytes hold 12 NULs, at odd offsets here and at even ones in the big-endian row.
    QTest::newRow("UTF-16 LE") << le << utf16le;
    QTest::newRow("UTF-16 BE") << be << utf16be;
    // ab CR LF with its mark: the mark alone says it
    QTest::newRow("UTF-16 LE, BOM, short")
            << QByteArray::fromHex("fffe610062000d000a00") << utf16le;
    // 한국어 日本語 CR LF in UTF-8: 한 (ED 95 9C) starts with a pair code page 932 has twice
    QTest::newRow("UTF-8 with Hangul")
            << QByteArray::fromHex("ed959ceab5adec96b420e697a5e69cace8aa9e0d0a")
            << QStringList {u"UTF-8 のテキストのようです"_s, u"書き換えられ"_s};
    // 日本語 CR LF in EUC-JP: C6 is a half-width katakana, FC CB no pair, EC before CR neither
    QTest::newRow("EUC-JP") << QByteArray::fromHex("c6fccbdcb8ec0d0a")
                            << QStringList {u"すべてが Shift_JIS のテキストではありません"_s,
                                            u"読めない 2 バイト (値は xEC、xFC)"_s,
                                            u"そのまま書き戻されます"_s};
    // 日本 80 語 FF: Shift_JIS with two bytes that are no character
    QTest::newRow("Shift_JIS with bad bytes")
            << QByteArray::fromHex("93fa967b808ceaff0d0a")
            << QStringList {u"すべてが Shift_JIS のテキストではありません"_s,
                            u"読めない 2 バイト (値は x80、xFF)"_s};
    QTest::newRow("Shift_JIS") << QByteArray::fromHex("93fa967b8cea0d0a") << QStringList();
    QTest::newRow("ASCII") << QByteArray("plain\r\n") << QStringList();
    // NUL bytes on both sides alike are no UTF-16
    QTest::newRow("NUL bytes") << QByteArray(64, '\0') << QStringList();
}

void TestTextFile::noticeAfterOpen()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, told);
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, bytes);
    const QString notice = runtime::openNotice(path, test_support::openWhole(path).findings);
    // Needed for the rows with an empty list: the loop below checks nothing for them, so an
    // unwanted notice would pass unseen.
    QCOMPARE(notice.isEmpty(), told.isEmpty());
    for (const QString &part : told)
        QVERIFY2(notice.contains(part), qPrintable(notice));
    if (!told.isEmpty())
        QVERIFY2(notice.startsWith(u"「%1」は"_s.arg(path)), qPrintable(notice));
}

// Creates a QCoreApplication, so the tests need no display. The .moc is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_text_file.moc"
