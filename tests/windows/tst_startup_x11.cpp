// On a real X server: the splash's picture and labels are on the screen, not only painted into
// Qt's backing store, by the time the main window is shown — the count in between lets no
// event through, so they got there through the splash's own refresh.

#include "app/form3.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/services.h"

#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class SplashOnScreen : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::Show || !widget || !widget->isWindow() ||
            widget->windowTitle() != u"Form1"_s || !onScreen.isNull())
            return false;
        if (runtime::Form *splash = runtime::forms().find(app::Form3::Name.toString())) {
            // What the X server holds for the window, read back from the server itself.
            const QPoint at = splash->client()->pos();
            onScreen = splash->screen()
                               ->grabWindow(splash->winId(), at.x(), at.y(), 312, 213)
                               .toImage();
        }
        return false;
    }
    QImage onScreen;
};

} // namespace

class TestStartupX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splashIsOnScreenBeforeTheHandOver()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        SplashOnScreen watch;
        qApp->installEventFilter(&watch);
        const runtime::ProjectRecord record = app::projectRecord();
        const runtime::ProjectRecord::Entry &startup = record.startupForm;
        runtime::Application::instance().runEvent(
                [&] { runtime::forms().load(startup.name, startup.factory); });
        qApp->removeEventFilter(&watch);

        QVERIFY(!watch.onScreen.isNull());
        const QImage picture = QImage(u":/splash.bmp"_s).convertToFormat(QImage::Format_RGB32);
        // Points of the picture that no label covers, and one inside each label.
        for (const QPoint point :
             {QPoint(300, 5), QPoint(5, 200), QPoint(250, 100), QPoint(100, 180)})
            QCOMPARE(watch.onScreen.pixelColor(point).rgb(), picture.pixelColor(point).rgb());
        const QRgb face =
                runtime::form<main_window::Form1>().palette().color(QPalette::Button).rgb();
        QCOMPARE(watch.onScreen.pixelColor(QPoint(230, 60)).rgb(),
                 face); // Label1, right of its text
        QCOMPARE(watch.onScreen.pixelColor(QPoint(290, 155)).rgb(), face); // Label2, below its text
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    TestStartupX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup_x11.moc"
