#include "tests/support/bytes_on_disk.h"
#include "text_file/target_path.h"
#include "text_file/text_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

} // namespace

class TestTextFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void targetPath_data();
    void targetPath();
    void read_data();
    void read();
    void write_data();
    void write();
    void openAndSave_data();
    void openAndSave();
    void saveOverLongerFile();

private:
    QString at(const QString &name) const { return m_dir->filePath(name); }

    std::optional<QTemporaryDir> m_dir;
};

void TestTextFile::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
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
    QCOMPARE(text_file::targetPath(folder, name), path);
}

void TestTextFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("kept");

    QTest::newRow("empty file") << QByteArray() << QString() << qsizetype(0);
    QTest::newRow("abc, no end mark")
            << QByteArray::fromHex("616263") << u"abc\r\n"_s << qsizetype(0);
    QTest::newRow("a CR LF b CR LF")
            << QByteArray::fromHex("610d0a620d0a") << u"a\r\nb\r\n"_s << qsizetype(0);
    QTest::newRow("lone CR ends") << QByteArray::fromHex("610d620d") << u"a\r\nb\r\n"_s
                                  << qsizetype(0);
    QTest::newRow("lone LF stays")
            << QByteArray::fromHex("610a620d0a") << u"a\nb\r\n"_s << qsizetype(0);
    QTest::newRow("only CR LF") << QByteArray::fromHex("0d0a") << u"\r\n"_s << qsizetype(0);
    // 日本語 CR LF ｶﾅ
    QTest::newRow("Japanese") << QByteArray::fromHex("93fa967b8cea0d0ab6c5")
                              << u"日本語\r\nｶﾅ\r\n"_s << qsizetype(0);
    // FF is no code page 932 byte: kept, and counted
    QTest::newRow("kept byte") << QByteArray::fromHex("61ff0d0a")
                               << u"a"_s + QChar(0xDCFF) + u"\r\n"_s << qsizetype(1);
}

void TestTextFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(qsizetype, kept);
    writeBytes(at(u"in.txt"_s), bytes);
    const text_file::ReadResult result = text_file::read(at(u"in.txt"_s));
    QCOMPARE(result.text, text);
    QCOMPARE(result.keptBytes, kept);
}

void TestTextFile::write_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty text") << QString() << QByteArray::fromHex("0d0a");
    QTest::newRow("abc") << u"abc"_s << QByteArray::fromHex("6162630d0a");
    QTest::newRow("ends with CR LF") << u"a\r\nb\r\n"_s << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("last line open") << u"a\r\nb"_s << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("ends with CR") << u"a\r"_s << QByteArray::fromHex("610d0d0a");
    QTest::newRow("ends with LF") << u"a\n"_s << QByteArray::fromHex("610a0d0a");
    QTest::newRow("only CR LF") << u"\r\n"_s << QByteArray::fromHex("0d0a");
    // 日本語
    QTest::newRow("Japanese") << u"日本語"_s << QByteArray::fromHex("93fa967b8cea0d0a");
    QTest::newRow("escape") << QChar(0xDC80) + u"\r\n"_s << QByteArray::fromHex("800d0a");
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
    QTest::newRow("lone CR becomes CR LF")
            << QByteArray::fromHex("610d62") << QByteArray::fromHex("610d0a620d0a");
    QTest::newRow("lone LF kept") << QByteArray::fromHex("610a620d0a")
                                  << QByteArray::fromHex("610a620d0a");
    QTest::newRow("empty file becomes CR LF") << QByteArray() << QByteArray::fromHex("0d0a");
    // ファイル名.txt CR LF in UTF-8: not code page 932 throughout, written back byte for byte
    QTest::newRow("UTF-8 file") << QByteArray::fromHex("e38395e382a1e382a4e383abe5908d2e7478740d0a")
                                << QByteArray::fromHex(
                                           "e38395e382a1e382a4e383abe5908d2e7478740d0a");
}

void TestTextFile::openAndSave()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, before);
    text_file::write(path, text_file::read(path).text);
    QCOMPARE(readBytes(path), after);
}

void TestTextFile::saveOverLongerFile()
{
    const QString path = at(u"memo.txt"_s);
    writeBytes(path, QByteArray(5000, 'x'));
    text_file::write(path, runtime::Utf8Text::fromString(u"a"));
    QCOMPARE(readBytes(path), "a\r\n");
}

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_text_file.moc"
