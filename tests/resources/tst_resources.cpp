// The pictures as the windows load them from the linked resource, the icon's desktop copies, and
// the desktop entry and metainfo against the identity record.

#include "app/identity.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>

using namespace Qt::StringLiterals;

static_assert(app::identity.fileVersionNumber ==
                      app::VersionNumber {
                              SAYARINO_PROJECT_VERSION_MAJOR, SAYARINO_PROJECT_VERSION_MINOR,
                              SAYARINO_PROJECT_VERSION_PATCH, SAYARINO_PROJECT_VERSION_TWEAK},
              "the identity record's file version is the CMake project version");
static_assert(app::identity.productVersionNumber == app::identity.fileVersionNumber);

namespace {

const QString resources = QStringLiteral(SAYARINO_RESOURCES);

// The fields of a BMP file's headers that Qt's reader does not hand back.
struct BmpHeader
{
    bool valid = false;
    qint32 width = 0;
    qint32 height = 0;
    quint16 bitsPerPixel = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
};

BmpHeader readBmpHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(54);
    if (bytes.size() < 54 || !bytes.startsWith("BM") ||
        qFromLittleEndian<quint32>(bytes.data() + 14) != 40)
        return {};
    const char *info = bytes.data() + 14;
    return {.valid = true,
            .width = qFromLittleEndian<qint32>(info + 4),
            .height = qFromLittleEndian<qint32>(info + 8),
            .bitsPerPixel = qFromLittleEndian<quint16>(info + 14),
            .compression = qFromLittleEndian<quint32>(info + 16),
            .coloursUsed = qFromLittleEndian<quint32>(info + 32)};
}

// The [Desktop Entry] group's keys and values.
QHash<QString, QString> readDesktopEntry(const QString &path)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (inGroup && line.contains(u'=') && !line.startsWith(u'#'))
            entries.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return entries;
}

} // namespace

class tst_Resources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictures_data();
    void pictures();
    void iconCopies_data();
    void iconCopies();
    void versionTexts();
    void desktopEntry();
    void metainfo();
};

void tst_Resources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::addColumn<int>("colours");

    // The splash is drawn unscaled and shows only its top-left 312 × 213 pixels.
    QTest::newRow("splash") << u":/splash.bmp"_s << QSize(640, 480) << 8 << 65;
    // The About picture fills its frame 2 pixels in from each edge: 28 × 26 less the border.
    QTest::newRow("about") << u":/about.bmp"_s << QSize(24, 22) << 4 << 16;
    QTest::newRow("icon 32") << u":/icon-32.bmp"_s << QSize(32, 32) << 4 << 16;
    QTest::newRow("icon 16") << u":/icon-16.bmp"_s << QSize(16, 16) << 4 << 16;
}

void tst_Resources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(int, bitsPerPixel);
    QFETCH(int, colours);

    const BmpHeader header = readBmpHeader(path);
    QVERIFY2(header.valid, qPrintable(path));
    QCOMPARE(QSize(header.width, header.height), size); // positive height: stored bottom-up
    QCOMPARE(header.bitsPerPixel, bitsPerPixel);
    QCOMPARE(header.compression, 0u); // uncompressed
    QCOMPARE(header.coloursUsed, quint32(colours));

    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    // Qt reads 4- and 8-bit pictures alike into 8-bit indexed images with the file's palette.
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.colorCount(), colours);
    QVERIFY(!image.hasAlphaChannel());
}

void tst_Resources::iconCopies_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("original");

    const QString hicolor = resources + u"/icons/hicolor/%1/apps/sayarino.png"_s;
    QTest::newRow("png 32") << hicolor.arg(u"32x32") << u":/icon-32.bmp"_s;
    QTest::newRow("png 16") << hicolor.arg(u"16x16") << u":/icon-16.bmp"_s;
    // The larger ones blow a design up whole: 48 is three times 16, the others 32 times 2, 4, 8.
    QTest::newRow("png 48") << hicolor.arg(u"48x48") << u":/icon-16.bmp"_s;
    for (const int size : {64, 128, 256})
        QTest::newRow(qPrintable(u"png %1"_s.arg(size)))
                << hicolor.arg(u"%1x%1"_s.arg(size)) << u":/icon-32.bmp"_s;
}

// The desktop's copies show the same pixels as the window icon, each a square block of one
// colour at the larger sizes, with palette entry 0, the outside of the disk, transparent.
void tst_Resources::iconCopies()
{
    QFETCH(QString, copy);
    QFETCH(QString, original);

    const QImage bmp(original);
    QVERIFY(!bmp.isNull());
    QImageReader reader(copy);
    const QImage found = reader.read();
    QVERIFY2(!found.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(found.width(), found.height());
    QCOMPARE(found.width() % bmp.width(), 0);
    const QImage image = found.convertToFormat(QImage::Format_ARGB32);
    QVERIFY(image.hasAlphaChannel());

    const int factor = image.width() / bmp.width();
    int transparent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (bmp.pixelIndex(x / factor, y / factor) == 0) {
                QVERIFY2(qAlpha(pixel) == 0, qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
                ++transparent;
            } else {
                QVERIFY2(pixel == bmp.pixel(x / factor, y / factor),
                         qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
            }
        }
    }
    QVERIFY(transparent > 0);
}

void tst_Resources::versionTexts()
{
    const auto text = [](const app::VersionNumber &number) {
        return u"%1.%2.%3"_s.arg(int(number.major))
                .arg(int(number.minor), 2, 10, QChar(u'0'))
                .arg(int(number.revision), 4, 10, QChar(u'0'));
    };
    QCOMPARE(app::identity.FileVersion.toString(), text(app::identity.fileVersionNumber));
    QCOMPARE(app::identity.ProductVersion.toString(), text(app::identity.productVersionNumber));
    QCOMPARE(app::identity.block.toString(),
             u"%1%2"_s.arg(int(app::identity.language), 4, 16, QChar(u'0'))
                     .arg(int(app::identity.codePage), 4, 16, QChar(u'0'))
                     .toUpper());
}

void tst_Resources::desktopEntry()
{
    const QString path = resources + u'/' + app::desktopId + u".desktop"_s;
    const QHash<QString, QString> entry = readDesktopEntry(path);
    QVERIFY2(!entry.isEmpty(), qPrintable(path));
    QCOMPARE(entry.value(u"Name"_s), app::identity.ProductName.toString());
    QCOMPARE(entry.value(u"Comment"_s), app::identity.FileDescription.toString());
    // The program takes no file to open, so it claims no file types and takes no %f.
    QVERIFY(!entry.contains(u"MimeType"_s));
    QCOMPARE(entry.value(u"Exec"_s), u"sayarino"_s);
    // The class of the windows on X11 is the application's name, the product name.
    QCOMPARE(entry.value(u"StartupWMClass"_s), app::identity.ProductName.toString());
    QVERIFY(entry.value(u"Keywords"_s).contains(u"text;"_s));
    QVERIFY(entry.value(u"Keywords[ja]"_s).contains(u"テキスト;"_s));
    // The icon theme finds the installed PNGs by this name.
    for (const QString &size :
         {u"16x16"_s, u"32x32"_s, u"48x48"_s, u"64x64"_s, u"128x128"_s, u"256x256"_s}) {
        const QString icon = resources + u"/icons/hicolor/"_s + size + u"/apps/"_s +
                entry.value(u"Icon"_s) + u".png"_s;
        QVERIFY2(QFile::exists(icon), qPrintable(icon));
    }
}

void tst_Resources::metainfo()
{
    QFile file(QStringLiteral(SAYARINO_METAINFO));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QHash<QString, QString> found;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if ((name == u"id" || name == u"name" || name == u"launchable" ||
             name == u"developer_name") &&
            !xml.attributes().hasAttribute(u"xml:lang"_s)) {
            found.insert(name, xml.readElementText());
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(found.value(u"id"_s), app::desktopId.toString());
    QCOMPARE(found.value(u"launchable"_s), QString(app::desktopId + u".desktop"_s));
    QCOMPARE(found.value(u"name"_s), app::identity.ProductName.toString());
    QCOMPARE(found.value(u"developer_name"_s), app::identity.CompanyName.toString());
}

QTEST_MAIN(tst_Resources)
#include "tst_resources.moc"
