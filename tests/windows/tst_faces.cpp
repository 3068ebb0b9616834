// Every control of the four windows is drawn in the same face in every locale. Qt names a face by
// its name in the locale (IPA P Gothic is "IPA Pゴシック" under ja_JP, "IPAPGothic" under C), so
// the face is told here by the PostScript name in its own name table, which no locale changes.
// Qt reads the font names once, at start: each locale runs in a process of its own (this test
// with --faces), which prints one line for each control.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "main_window/form1.h"
#include "tests/support/test_application.h"

#include <QProcess>
#include <QRawFont>
#include <QtEndian>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The PostScript name (name ID 6) of the face the font resolves to, and its size in pixels.
QString faceOf(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray names = raw.fontTable("name");
    const auto at = [&](qsizetype offset) {
        return offset + 2 <= names.size() ? qFromBigEndian<quint16>(names.constData() + offset)
                                          : quint16(0);
    };
    QString postScript;
    const quint16 count = at(2);
    const quint16 strings = at(4);
    for (quint16 i = 0; i < count && postScript.isEmpty(); ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (at(record + 6) != 6)
            continue;
        const QByteArray bytes = names.mid(strings + at(record + 10), at(record + 8));
        if (at(record) == 3) { // Windows: UTF-16 big-endian
            for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
                postScript += QChar(qFromBigEndian<quint16>(bytes.constData() + k));
        } else if (at(record) == 1) { // Macintosh: Roman, which a PostScript name keeps to ASCII
            postScript = QString::fromLatin1(bytes);
        }
    }
    return u"%1 %2px"_s.arg(postScript.isEmpty() ? u"?"_s : postScript).arg(raw.pixelSize());
}

// The font the text area draws with: the face name and size its editing component was given,
// resolved as the component resolves them.
QFont textAreaFont(const runtime::MultiLineTextBox &box)
{
    char face[256] = {};
    box.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, face);
    QFont font;
    font.setFamily(QString::fromUtf8(face));
    font.setPointSizeF(
            double(box.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, 0UL)) /
            double(QsciScintillaBase::SC_FONT_SIZE_MULTIPLIER));
    return font;
}

QStringList facesOf(const QWidget &window, const QString &name)
{
    QStringList lines;
    int index = 0;
    for (const QWidget *control : window.findChildren<QWidget *>()) {
        const QFont font = qobject_cast<const runtime::MultiLineTextBox *>(control)
                ? textAreaFont(*static_cast<const runtime::MultiLineTextBox *>(control))
                : control->font();
        lines << u"%1 %2 %3: %4"_s.arg(name).arg(index++).arg(
                QString::fromLatin1(control->metaObject()->className()), faceOf(font));
    }
    return lines;
}

int printFaces()
{
    QStringList lines = facesOf(runtime::form<main_window::Form1>(), u"Form1"_s);
    lines += facesOf(runtime::form<accessory::Form2>(), u"Form2"_s);
    lines += facesOf(runtime::form<accessory::Form4>(), u"Form4"_s);
    const app::Form3 splash;
    lines += facesOf(splash, u"Form3"_s);
    std::fputs(qPrintable(lines.join(u'\n') + u'\n'), stdout);
    return 0;
}

QStringList facesUnder(const QString &locale)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LANG"_s, locale);
    environment.insert(u"LC_ALL"_s, locale);
    environment.remove(u"LANGUAGE"_s);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {u"--faces"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestFaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameFacesInEveryLocale()
    {
        const QStringList japanese = facesUnder(u"ja_JP.UTF-8"_s);
        const QStringList plain = facesUnder(u"C.UTF-8"_s);
        QVERIFY(!japanese.isEmpty());
        QCOMPARE(japanese, plain);
    }

    // The text area's face is the window's default font's, as the file-name box has it.
    void textAreaInTheDefaultFace()
    {
        main_window::Form1 &form = runtime::form<main_window::Form1>();
        QCOMPARE(faceOf(textAreaFont(form.txtDisplayBox)), faceOf(form.txtTargetFile.font()));
        QCOMPARE(faceOf(textAreaFont(form.txtDisplayBox)), faceOf(runtime::defaultFont()));
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    if (argc == 2 && qstrcmp(argv[1], "--faces") == 0)
        return printFaces();
    TestFaces test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faces.moc"
