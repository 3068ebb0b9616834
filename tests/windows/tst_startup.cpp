// Start-up: the splash is painted before its count, the main window shows only after it, and
// the splash is gone by then.

#include "app/form3.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/services.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Watches the whole application for the splash's paints and the main window's first show.
class StartupLog : public QObject
{
public:
    // Installed on the application object, this sees each event before its receiver does. It
    // returns false on every path, so the start-up runs on undisturbed while it is logged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget)
            return false;
        // A paint may go to a child such as a label, so the title is read from the window the
        // child belongs to.
        const QWidget *window = widget->window();
        if (event->type() == QEvent::Paint && window->windowTitle() == u"Form3"_s)
            events.push_back(u"splash painted"_s);
        // Showing a window also sends Show to its children; without isWindow() one showing could
        // be logged several times and break the count of 1 below.
        if (event->type() == QEvent::Show && widget->isWindow() &&
            window->windowTitle() == u"Form1"_s) {
            events.push_back(u"main shown"_s);
            // Sampled at this moment, because once the load has returned the splash is gone and
            // the order can no longer be told.
            splashLoadedWhenMainShown = runtime::forms().isLoaded<app::Form3>();
        }
        return false;
    }
    QStringList events;
    bool splashLoadedWhenMainShown = false;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splashThenMainWindow()
    {
        StartupLog log;
        qApp->installEventFilter(&log);
        const runtime::ProjectRecord record = app::projectRecord();
        const runtime::ProjectRecord::Entry &startup = record.startupForm;
        QCOMPARE(startup.name, u"Form3"_s);

        // The checks below run with no event loop in between, so the whole hand-over has to happen
        // inside this call.
        runtime::Application::instance().runEvent(
                [&] { runtime::forms().load(startup.name, startup.factory); });
        qApp->removeEventFilter(&log);

        // first() and last() need a non-empty list; a failed QVERIFY returns before they are
        // reached.
        QVERIFY(!log.events.isEmpty());
        QCOMPARE(log.events.first(), u"splash painted"_s);
        // The splash may paint repeatedly: painted, painted, shown passes, while painted, shown,
        // painted fails on the last entry.
        QCOMPARE(log.events.count(u"main shown"_s), 1);
        QCOMPARE(log.events.last(), u"main shown"_s); // no splash paint after the hand-over
        QVERIFY(log.splashLoadedWhenMainShown);       // shown first, then the splash unloads
        QVERIFY(!runtime::forms().isLoaded<app::Form3>());
        auto &main = runtime::form<main_window::Form1>();
        QVERIFY(main.isVisible());
        QCOMPARE(main.caption(), u"Form1"_s);
        QCOMPARE(runtime::forms().count(), std::size_t(1));
    }

    void splashDesign()
    {
        app::Form3 splash;
        QCOMPARE(splash.caption(), u"Form3"_s);
        QCOMPARE(splash.client()->size(), QSize(312, 213));
        QCOMPARE(splash.Label1.text(), u"サヤリノversion1.02"_s);
        QCOMPARE(splash.Label1.geometry(), QRect(16, 16, 225, 49));
        QCOMPARE(splash.Label1.font().pointSizeF(), 14.25);
        QVERIFY(splash.Label1.font().italic() && splash.Label1.font().underline() &&
                !splash.Label1.font().bold());
        QCOMPARE(splash.Label2.geometry(), QRect(136, 120, 161, 41));
        QCOMPARE(splash.Label2.font().pointSizeF(), 12.0);
        QVERIFY(splash.Label2.font().bold() && !splash.Label2.font().italic());
        // The background picture: drawn unscaled, so the client area shows its top-left part.
        const QImage shown = splash.client()->grab().toImage();
        const QImage picture(u":/splash.bmp"_s);
        QCOMPARE(picture.size(), QSize(640, 480));
        // Both points lie clear of the labels and near the far edges of the 312 × 213 client area.
        // Were the picture squeezed to fit, x = 300 would show its column 615 or so (300 × 640 /
        // 312).
        QCOMPARE(shown.pixelColor(300, 5), picture.pixelColor(300, 5));
        QCOMPARE(shown.pixelColor(5, 200), picture.pixelColor(5, 200));
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    TestStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
