// At twice the density (QT_SCALE_FACTOR=2): the splash, the About picture and the list icons
// drawn as pixel art, each pixel of the design a 2 × 2 block of one colour, never smoothed.

#include "accessory/form2.h"
#include "app/form3.h"
#include "main_window/form1.h"
#include "tests/support/root_mount.h"
#include "tests/support/test_application.h"

using namespace Qt::StringLiterals;

namespace {

// The first pixel, within the rectangle, whose 2 × 2 block (at even coordinates) is not of one
// colour; an invalid point when every block is.
QPoint unevenBlock(const QImage &image, const QRect &rect)
{
    for (int y = rect.top() & ~1; y + 1 <= rect.bottom(); y += 2)
        for (int x = rect.left() & ~1; x + 1 <= rect.right(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            if (image.pixel(x + 1, y) != pixel || image.pixel(x, y + 1) != pixel ||
                image.pixel(x + 1, y + 1) != pixel)
                return {x, y};
        }
    return {-1, -1};
}

QString at(const QPoint &point)
{
    return u"uneven block at (%1, %2)"_s.arg(point.x()).arg(point.y());
}

} // namespace

class TestHighDensity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void cleanup()
    {
        test_support::unloadWindows({main_window::Form1::Name, accessory::Form2::Name});
    }

    void aboutPicture()
    {
        accessory::Form2 &about = runtime::form<accessory::Form2>();
        runtime::show(about);
        const QImage drawn = about.Image1.grab().toImage();
        QCOMPARE(drawn.devicePixelRatio(), 2.0);
        // The picture, 2 pixels in from each edge of its frame: 24 × 22 design pixels.
        const QRect picture(2 * 2, 2 * 2, 24 * 2, 22 * 2);
        const QPoint uneven = unevenBlock(drawn, picture);
        QVERIFY2(uneven.x() < 0, qPrintable(at(uneven)));
        QCOMPARE(drawn.pixel(picture.topLeft()), QImage(u":/about.bmp"_s).pixel(0, 0));
    }

    void splashPicture()
    {
        const app::Form3 splash;
        const QImage drawn = splash.client()->grab().toImage();
        // Above the labels: the picture's top rows.
        const QPoint uneven = unevenBlock(drawn, QRect(0, 0, drawn.width(), 2 * 16));
        QVERIFY2(uneven.x() < 0, qPrintable(at(uneven)));
    }

    void driveAndFolderIcons()
    {
        if (!test_support::rootIsAMountPoint())
            QSKIP(test_support::rootNotMounted);
        main_window::Form1 &form = runtime::form<main_window::Form1>();
        runtime::show(form);
        const QList<QIcon> icons {form.Drive1.itemIcon(0), form.Dir1.item(0)->icon()};
        for (const QIcon &icon : icons) {
            const QImage drawn = icon.pixmap(QSize(16, 16), 2.0).toImage();
            QCOMPARE(drawn.size(), QSize(32, 32));
            const QPoint uneven = unevenBlock(drawn, drawn.rect());
            QVERIFY2(uneven.x() < 0, qPrintable(at(uneven)));
        }
    }
};

SAYARINO_TEST_MAIN(TestHighDensity)
#include "tst_high_density.moc"
