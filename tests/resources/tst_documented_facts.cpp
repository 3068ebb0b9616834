// What the manual page and docs/behaviour.md say against what the program does, for the facts
// that can be compared: the mark a kept byte shows as, the largest file Open accepts, the longest
// name and path.

#include "runtime/files/limits.h"
#include "runtime/files/utf8_text.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/host_form.h"
#include "tests/support/test_application.h"

#include <QFile>
#include <QRegularExpression>

#include <climits>
#include <Qsci/qsciscintillabase.h>

using namespace Qt::StringLiterals;
using test_support::Host;

namespace {

QString readSource(const QString &path)
{
    QFile file(u"" SAYARINO_SOURCE_DIR "/"_s + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The one capture of the pattern in the text, whitespace in the pattern matching any run of
// white space (the manual page breaks its lines anywhere); empty where it does not match.
QString captured(const QString &text, const QString &pattern)
{
    QString loose = pattern;
    loose.replace(u' ', u"\\s+"_s);
    const QRegularExpressionMatch match = QRegularExpression(loose).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

class TestDocumentedFacts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptByteMark_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("manual page")
                << u"resources/sayarino.1.in"_s
                << uR"re(inverted mark with its value in hexadecimal, such as \\\(lq(x[0-9A-F]{2})\\\(rq)re"_s;
        QTest::newRow("docs/behaviour.md")
                << u"docs/behaviour.md"_s
                << uR"re(inverted mark with its value \("(x[0-9A-F]{2})"\))re"_s;
    }
    void keptByteMark()
    {
        QFETCH(QString, document);
        QFETCH(QString, pattern);
        const QString mark = captured(readSource(document), pattern);
        QVERIFY2(!mark.isEmpty(), "the sentence on kept bytes names no mark");

        // The text box's own representation of that byte.
        Host host;
        char keptByte[5] = {};
        runtime::writeKeptByte(static_cast<unsigned char>(mark.mid(1).toUInt(nullptr, 16)),
                               keptByte);
        char shown[16] = {};
        host.txtBox.SendScintilla(QsciScintillaBase::SCI_GETREPRESENTATION, keptByte, shown);
        QCOMPARE(QString::fromLatin1(shown), mark);
    }

    void limits_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("value");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("file size, manual page")
                << u"resources/sayarino.1.in"_s
                << uR"re(A file larger than (\d+) GiB is refused)re"_s
                << runtime::maxInputBytes / gib;
        QTest::newRow("file size, docs/behaviour.md")
                << u"docs/behaviour.md"_s
                << uR"re(A file larger than (\d+) GiB \([\d,]+ bytes\))re"_s
                << runtime::maxInputBytes / gib;
        QTest::newRow("file size in bytes, docs/behaviour.md")
                << u"docs/behaviour.md"_s
                << uR"re(A file larger than \d+ GiB \(([\d,]+) bytes\))re"_s
                << runtime::maxInputBytes;
        QTest::newRow("name, manual page")
                << u"resources/sayarino.1.in"_s << uR"re(Names are at most (\d+) bytes)re"_s
                << qint64(NAME_MAX);
        QTest::newRow("name, docs/behaviour.md")
                << u"docs/behaviour.md"_s << uR"re(\(([\d,]+) bytes a name)re"_s
                << qint64(NAME_MAX);
        // PATH_MAX counts the terminating NUL.
        QTest::newRow("path, manual page")
                << u"resources/sayarino.1.in"_s << uR"re(paths at most (\d+))re"_s
                << qint64(PATH_MAX - 1);
        QTest::newRow("path, docs/behaviour.md")
                << u"docs/behaviour.md"_s << uR"re(bytes a name, ([\d,]+) a path)re"_s
                << qint64(PATH_MAX - 1);
    }
    void limits()
    {
        QFETCH(QString, document);
        QFETCH(QString, pattern);
        QFETCH(qint64, value);
        const QString said = captured(readSource(document), pattern);
        QVERIFY2(!said.isEmpty(), qPrintable(u"no sentence matches "_s + pattern));
        QCOMPARE(QString(said).remove(u','), QString::number(value));
    }

    // Names that are not UTF-8 are listed with U+FFFD; kept bytes in the text never are.
    void keptBytesAreNotReplacementCharacters()
    {
        const QString manual = readSource(u"resources/sayarino.1.in"_s);
        const qsizetype at = manual.indexOf(u"Bytes that are not code page 932"_s);
        QVERIFY(at >= 0);
        const QString paragraph = manual.mid(at, manual.indexOf(u".IP"_s, at) - at);
        QVERIFY2(!paragraph.contains(u"uFFFD"_s), qPrintable(paragraph));
    }
};

SAYARINO_TEST_MAIN(TestDocumentedFacts)
#include "tst_documented_facts.moc"
