// The clock and About windows opened from the main window: they live on when it is closed, the
// last one to close ends the program, and Exit takes them along.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "main_window/form1.h"
#include "tests/support/test_application.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using accessory::Form2;
using accessory::Form4;
using main_window::Form1;

// Closing the last window ends the program, and with it every QEventLoop::exec() to come, so
// the tests wait with QTRY_* (which spins processEvents) rather than QSignalSpy::wait().
class TestAccessoryLifetime : public QObject
{
    Q_OBJECT

    static bool loaded(const QString &name) { return runtime::forms().isLoaded(name); }

    // Opens the accessory windows the way the user does: the button and the menu item.
    static void openFromMainWindow(Form1 &main, bool clock, bool about)
    {
        if (clock)
            QTest::mouseClick(&main.cmdjikankakuninin, Qt::LeftButton);
        if (about)
            main.Men_HVer.action()->trigger();
    }

private Q_SLOTS:
    void cleanup() { test_support::unloadWindows({Form1::Name, Form2::Name, Form4::Name}); }

    void closingTheMainWindowLeavesThemRunning_data()
    {
        QTest::addColumn<bool>("clock");
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("clockLast");
        QTest::newRow("clock") << true << false << true;
        QTest::newRow("About") << false << true << false;
        QTest::newRow("both, clock closed last") << true << true << true;
        QTest::newRow("both, About closed last") << true << true << false;
    }

    void closingTheMainWindowLeavesThemRunning()
    {
        QFETCH(bool, clock);
        QFETCH(bool, about);
        QFETCH(bool, clockLast);
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        runtime::show<Form1>();
        openFromMainWindow(runtime::form<Form1>(), clock, about);

        QVERIFY(runtime::form<Form1>().close()); // the title bar's close box: no question asked
        QVERIFY(!loaded(Form1::Name.toString()));
        QCOMPARE(ended.count(), 0);
        if (clock) {
            Form4 &form = runtime::form<Form4>();
            QVERIFY(form.isVisible());
            QSignalSpy ticks(&form.tmrTokei, &runtime::Timer::timer);
            QTRY_VERIFY(ticks.count() >= 1); // still ticking without the main window
        }
        if (about)
            QVERIFY(runtime::form<Form2>().isVisible());

        // The one closed first leaves the program running; the last one ends it, once.
        if (clock && about) {
            if (clockLast)
                QTest::mouseClick(&runtime::form<Form2>().Command1, Qt::LeftButton);
            else
                QVERIFY(runtime::form<Form4>().close());
            QCOMPARE(ended.count(), 0);
        }
        if (clockLast)
            QVERIFY(runtime::form<Form4>().close());
        else
            QTest::mouseClick(&runtime::form<Form2>().Command1, Qt::LeftButton);
        QCOMPARE(ended.count(), 1);
        QVERIFY(runtime::forms().empty());
    }

    void mainWindowStaysUsableWhileTheyAreOpen()
    {
        test_support::MessageBoxes boxes;
        runtime::show<Form1>();
        Form1 &main = runtime::form<Form1>();
        openFromMainWindow(main, true, true);
        QVERIFY(runtime::form<Form2>().isVisible());
        QVERIFY(!runtime::form<Form2>().isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        main.txtTargetFile.setFocus();
        QTest::keyClicks(&main.txtTargetFile, u"MEMO.TXT"_s);
        QCOMPARE(main.txtTargetFile.text(), u"MEMO.TXT"_s);
        QTest::mouseClick(&main.cmdErase, Qt::LeftButton);
        QVERIFY(main.txtTargetFile.text().isEmpty());

        // A second choice of the button or the menu item only brings the open window forward.
        Form4 *clock = &runtime::form<Form4>();
        Form2 *about = &runtime::form<Form2>();
        QTRY_VERIFY(clock->lblTime.caption() != u"現在の時刻は？"_s);
        openFromMainWindow(main, true, true);
        QCOMPARE(&runtime::form<Form4>(), clock);
        QCOMPARE(&runtime::form<Form2>(), about);
        QVERIFY(clock->lblTime.caption() != u"現在の時刻は？"_s); // not restarted
        QCOMPARE(runtime::forms().count(), std::size_t(3));
        QVERIFY(boxes.shown.empty());
    }

    void okLeavesTheMainWindowAndTheClock()
    {
        runtime::show<Form1>();
        openFromMainWindow(runtime::form<Form1>(), true, true);
        QTest::mouseClick(&runtime::form<Form2>().Command1, Qt::LeftButton);
        QVERIFY(!loaded(Form2::Name.toString()));
        QVERIFY(runtime::form<Form1>().isVisible());
        QVERIFY(runtime::form<Form4>().isVisible());
    }

    // Exit's own message and order are the main window's tests; here: nothing of the accessory
    // windows survives End, so no tick can reach the clock afterwards.
    void exitDestroysBoth()
    {
        test_support::MessageBoxes boxes;
        runtime::show<Form1>();
        openFromMainWindow(runtime::form<Form1>(), true, true);
        const QPointer<Form4> clock(&runtime::form<Form4>());
        const QPointer<Form2> about(&runtime::form<Form2>());
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);

        QTest::mouseClick(&runtime::form<Form1>().cmdExit, Qt::LeftButton);

        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(ended.count(), 1);
        QVERIFY(runtime::forms().empty());
        QVERIFY(!clock->isVisible() && !about->isVisible());
        QVERIFY(!clock->tmrTokei.isEnabled());
        QTRY_VERIFY(clock.isNull() && about.isNull());
    }
};

SAYARINO_TEST_MAIN(TestAccessoryLifetime)
#include "tst_accessory_lifetime.moc"
