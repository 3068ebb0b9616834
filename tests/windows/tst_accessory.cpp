// The clock window Form4 and the About window Form2: their tables, the clock's texts, and the
// window-instance rules between the two.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "runtime/gui/services.h"
#include "tests/support/placed_controls.h"
#include "tests/support/test_application.h"

#include <QLocale>
#include <QPaintEvent>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using accessory::Form2;
using accessory::Form4;
using test_support::FixedClock;

namespace {

// Counts the paint events a widget receives.
class PaintCount : public QObject
{
public:
    // The filter lives as long as this object: Qt drops it when the object is destroyed, so a
    // count declared in a test body ends with that test and leaves nothing behind on the label.
    explicit PaintCount(QWidget &widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting does not stop the painting it
        // counts.
        return false;
    }
    int paints = 0;
};

// The design captions of the two labels. Besides being checked themselves, they tell the tests
// whether a tick has come: a caption that differs from its question has been written by the clock.
const QString dateAsked = u"今日の日付けは？"_s;
const QString timeAsked = u"現在の時刻は？"_s;

} // namespace

// Closing the last window ends the program, and with it every QEventLoop::exec() to come, so
// the tests wait with QTRY_* (which spins processEvents) rather than QSignalSpy::wait().
class TestAccessory : public QObject
{
    Q_OBJECT

    static bool japanese() { return QLocale::system().name() == u"ja_JP"_s; }

private Q_SLOTS:
    // QtTest calls this after each test function and each data row, also when one fails or skips.
    // A window that is not loaded is passed over, so a test need not say which ones it used.
    void cleanup() { test_support::unloadWindows({Form2::Name, Form4::Name}); }

    void clockDesign()
    {
        Form4 &clock = runtime::form<Form4>();
        QCOMPARE(clock.caption(), u"Form4"_s);
        // 15 twips make a pixel here: 4680 / 15 = 312 and 3195 / 15 = 213.
        QCOMPARE(clock.client()->size(), QSize(312, 213)); // 4680 × 3195 twips
        QVERIFY(!clock.menuBar());
        const Qt::WindowFlags flags = clock.windowFlags();
        // The type is compared under its mask because the bits of Qt::Dialog include that of
        // Qt::Window; a plain test of the bit would pass for a dialog too.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window); // the default sizable frame
        QVERIFY(clock.minimumSize() != clock.maximumSize());
        QCOMPARE(clock.tmrTokei.interval(), 100);
        QVERIFY(clock.tmrTokei.isEnabled()); // running from load, before it is shown

        const QStringList faults = test_support::misplacedControls(clock);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        // Until the first tick, the questions.
        QCOMPARE(clock.lblDate.caption(), dateAsked);
        QCOMPARE(clock.lblTime.caption(), timeAsked);
        for (runtime::Label *label : {&clock.lblDate, &clock.lblTime}) {
            // Tested as a bit, since alignment() also carries the vertical alignment.
            QVERIFY(label->alignment() & Qt::AlignLeft);
            QVERIFY(label->wordWrap());
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
        }
    }

    void aboutDesign()
    {
        Form2 &about = runtime::form<Form2>();
        QCOMPARE(about.caption(), u"Form2"_s);
        // Only the client's size is compared here; the position comes next, where 2040 / 15 = 136
        // and 3330 / 15 = 222.
        QCOMPARE(about.client()->size(), QSize(312, 213));
        // The client area's top-left corner, not the frame's, at left 2040, top 3330 twips.
        QCOMPARE(about.geometry(), QRect(136, 222, 312, 213));
        QCOMPARE(about.client()->palette().color(QPalette::Window), QColor(0, 192, 192));
        QVERIFY(about.client()->autoFillBackground());

        const Qt::WindowFlags flags = about.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // Equal minimum and maximum sizes are what hold the window at its size; the clock's test
        // demands that they differ.
        QCOMPARE(about.minimumSize(), QSize(312, 213)); // not resizable
        QCOMPARE(about.maximumSize(), QSize(312, 213));

        const QStringList faults = test_support::misplacedControls(about);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        QCOMPARE(about.Command1.caption(), u"OK"_s);
        // 16 spaces between the version and the maker's name, exactly.
        QCOMPARE(about.Label1.caption(), u"サヤリノver1.02"_s + QString(16, u' ') + u"Velmora"_s);
        QCOMPARE(about.Label2.caption().count(u'。'), 2); // a notice of two sentences

        QCOMPARE(about.Image1.frameWidth(), 2); // the picture sits 2 pixels in from each edge
        QCOMPARE(about.Image1.contentsRect(), about.Image1.rect().adjusted(2, 2, -2, -2));
        // The labels stand as face-coloured panels on the teal window.
        for (runtime::Label *label : {&about.Label1, &about.Label2}) {
            // A label that does not fill its own background would let the teal through. The last
            // check of the loop covers the other way to lose the panel, a Button colour that is
            // itself the teal.
            QVERIFY(label->autoFillBackground());
            QCOMPARE(label->backgroundRole(), QPalette::Button);
            QVERIFY(label->wordWrap());
            QVERIFY(label->palette().color(QPalette::Button) != QColor(0, 192, 192));
        }
    }

    void aboutFocusIsOnOkAndEnterPressesIt()
    {
        runtime::show<Form2>();
        Form2 &about = runtime::form<Form2>();
        // QApplication::focusWidget() is null until the window is active, so the focus can be
        // asked for only after this wait.
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(QApplication::focusWidget(), &about.Command1);
        QTest::keyClick(&about.Command1, Qt::Key_Tab); // nothing else takes the focus
        QCOMPARE(QApplication::focusWidget(), &about.Command1);
        QTest::keyClick(&about.Command1, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), &about.Command1);
        // Tab order alone would not show this: a control may refuse Tab and still take the focus
        // by a click. NoFocus rules out both.
        for (QWidget *control :
             {static_cast<QWidget *>(&about.Label1), static_cast<QWidget *>(&about.Label2),
              static_cast<QWidget *>(&about.Image1)})
            QCOMPARE(control->focusPolicy(), Qt::NoFocus);

        QTest::keyClick(&about.Command1, Qt::Key_Return);
        // Checked with no wait: the form must be off the list by the time the key click returns.
        // The reference to the window is not used again, as the object may go with it.
        QVERIFY(!runtime::forms().isLoaded<Form2>());
    }

    void clockTexts_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("afternoon") << QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49))
                                   << u"2026/12/22"_s << u"13:07:49"_s;
        // The hour has no leading zero, while minutes and seconds keep two digits: 9, 5 and 3 give
        // 9:05:03.
        QTest::newRow("one-digit hour") << QDateTime(QDate(2026, 12, 22), QTime(9, 5, 3))
                                        << u"2026/12/22"_s << u"9:05:03"_s;
        // Month and day are padded, unlike the hour, and midnight is hour 0, not 12 or 24.
        QTest::newRow("one-digit month and day")
                << QDateTime(QDate(2027, 1, 5), QTime(0, 0, 0)) << u"2027/01/05"_s << u"0:00:00"_s;
    }

    // The design captions stand until the first tick; every tick then shows the clock's texts.
    void clockTexts()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, date);
        QFETCH(QString, time);
        if (!japanese())
            QSKIP("the Japanese regional settings (LC_ALL=ja_JP.UTF-8) are not in force");
        // Set before the window loads, because the timer runs from load and the first tick must
        // already read this time.
        FixedClock clock(now);
        runtime::show<Form4>();
        Form4 &form = runtime::form<Form4>();
        QCOMPARE(form.lblDate.caption(), dateAsked);
        QCOMPARE(form.lblTime.caption(), timeAsked);
        QSignalSpy ticks(&form.tmrTokei, &runtime::Timer::timer);
        // QTRY_VERIFY looks between rounds of event processing, so the captions below are read
        // after a tick has been handled, never in the middle of one.
        QTRY_VERIFY(ticks.count() >= 1);
        QCOMPARE(form.lblDate.caption(), date);
        QCOMPARE(form.lblTime.caption(), time);
    }

    void clockDateChangesOnTheTickAfterMidnight()
    {
        if (!japanese())
            QSKIP("the Japanese regional settings (LC_ALL=ja_JP.UTF-8) are not in force");
        // The 950 milliseconds must be dropped, not rounded up: the text expected is still
        // 23:59:59. The time set later is 100 milliseconds on, one interval of the timer.
        FixedClock clock(QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59, 950)));
        // Loaded but never shown: the ticks come all the same.
        Form4 &form = runtime::form<Form4>();
        QSignalSpy ticks(&form.tmrTokei, &runtime::Timer::timer);
        QTRY_VERIFY(ticks.count() >= 1);
        QCOMPARE(form.lblDate.caption(), u"2026/12/22"_s);
        QCOMPARE(form.lblTime.caption(), u"23:59:59"_s);
        // No events run between this count and the new time, so a tick beyond the count has read
        // the new time. Both texts must change on that one tick.
        const qsizetype before = ticks.count();
        clock.set(QDateTime(QDate(2026, 12, 23), QTime(0, 0, 0, 50)));
        QTRY_VERIFY(ticks.count() > before);
        QCOMPARE(form.lblDate.caption(), u"2026/12/23"_s);
        QCOMPARE(form.lblTime.caption(), u"0:00:00"_s);
    }

    // Ten ticks a second cost nothing while the texts stay the same: no label is painted again.
    void clockTicksRepaintOnlyWhatChanged()
    {
        FixedClock clock(QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)));
        runtime::show<Form4>();
        Form4 &form = runtime::form<Form4>();
        // A window not yet exposed gets no paint events, and the counts of zero below would then
        // prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy ticks(&form.tmrTokei, &runtime::Timer::timer);
        QTRY_VERIFY(ticks.count() >= 1);
        // The expected text comes from runtime::timeText() rather than a literal, so this test
        // needs no Japanese settings.
        QTRY_COMPARE(form.lblTime.caption(), runtime::timeText(QTime(13, 7, 49)));
        QCoreApplication::processEvents(); // the first texts are painted
        // The counters start only now, so the paints of the first showing and of the change from
        // the questions to the texts are left out.
        PaintCount datePaints(form.lblDate);
        PaintCount timePaints(form.lblTime);
        const qsizetype before = ticks.count();
        // Three further ticks at an unchanged time: a label repainted on every tick would be
        // counted here.
        QTRY_VERIFY(ticks.count() >= before + 3);
        QCOMPARE(datePaints.paints, 0);
        QCOMPARE(timePaints.paints, 0);

        clock.set(QDateTime(QDate(2026, 12, 22), QTime(13, 7, 50)));
        // Waits for the paint itself and not for a tick, since a changed label is painted in a
        // later round of events. The date is the same, so its label must stay at zero.
        QTRY_VERIFY(timePaints.paints >= 1);
        QCOMPARE(form.lblTime.caption(), runtime::timeText(QTime(13, 7, 50)));
        QCOMPARE(datePaints.paints, 0);
    }

    void showingTwiceKeepsOneWindowRunning()
    {
        FixedClock clock(QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)));
        runtime::show<Form4>();
        runtime::show<Form2>();
        Form4 &first = runtime::form<Form4>();
        Form2 &about = runtime::form<Form2>();
        // Once the time has replaced the question, a clock loaded anew would betray itself by
        // showing the question again. The changed caption below does the same for the About
        // window.
        QTRY_VERIFY(first.lblTime.caption() != timeAsked);
        about.Label2.setCaption(u"changed"_s);

        runtime::show<Form4>();
        runtime::show<Form2>();

        QCOMPARE(&runtime::form<Form4>(), &first);
        QCOMPARE(&runtime::form<Form2>(), &about);
        QCOMPARE(runtime::forms().count(), std::size_t(2));
        // Not restarted: the clock goes on showing the time, the About window its state.
        QVERIFY(first.lblTime.caption() != timeAsked);
        QVERIFY(first.tmrTokei.isEnabled());
        QCOMPARE(about.Label2.caption(), u"changed"_s);
        qsizetype visible = 0;
        // topLevelWidgets() lists hidden windows too, hence the test for visible ones. It would
        // find a second window that the list of forms does not know of.
        for (QWidget *window : QApplication::topLevelWidgets())
            visible += window->isVisible() ? 1 : 0;
        QCOMPARE(visible, 2);
    }

    void closingThenShowingLoadsAfresh_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("clock") << Form4::Name.toString();
        QTest::newRow("About") << Form2::Name.toString();
    }

    void closingThenShowingLoadsAfresh()
    {
        QFETCH(QString, name);
        const bool isClock = name == Form4::Name;
        FixedClock clock(QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)));
        // The window's type is a template argument and cannot come from a data row, so the row
        // carries the name and this turns it back into a type. The result of find() is
        // dereferenced unchecked: the form has just been shown.
        const auto showIt = [isClock]() -> runtime::Form & {
            if (isClock)
                runtime::show<Form4>();
            else
                runtime::show<Form2>();
            return *runtime::forms().find(isClock ? Form4::Name.toString()
                                                  : Form2::Name.toString());
        };
        runtime::Form &first = showIt();
        if (isClock)
            QTRY_VERIFY(static_cast<Form4 &>(first).lblDate.caption() != dateAsked);
        else
            static_cast<Form2 &>(first).Label2.setCaption(u"changed"_s);
        // Becomes null when the window is destroyed; the plain reference would dangle after the
        // close.
        QPointer<runtime::Form> old(&first);

        QVERIFY(first.close()); // the title bar's close box
        QVERIFY(!runtime::forms().isLoaded(name));
        // The form leaves the list at once, but its object may go only when events run, hence the
        // wait here and none above.
        QTRY_VERIFY(old.isNull()); // destroyed, with its timer
        runtime::Form &fresh = showIt();

        QVERIFY(fresh.isVisible());
        if (isClock) {
            auto &clockForm = static_cast<Form4 &>(fresh);
            // Read before any wait, so the new window's first tick cannot have replaced the
            // questions yet.
            QCOMPARE(clockForm.lblDate.caption(), dateAsked);
            QCOMPARE(clockForm.lblTime.caption(), timeAsked);
            QSignalSpy ticks(&clockForm.tmrTokei, &runtime::Timer::timer);
            QTRY_VERIFY(ticks.count() >= 1); // its own timer runs again
            QVERIFY(clockForm.lblDate.caption() != dateAsked);
        } else {
            QVERIFY(static_cast<Form2 &>(fresh).Label2.caption() != u"changed"_s);
            QCOMPARE(fresh.geometry().topLeft(), QPoint(136, 222));
        }
    }

    void okClosesOnlyTheAboutWindow()
    {
        FixedClock clock(QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)));
        runtime::show<Form4>();
        runtime::show<Form2>();
        Form4 &form = runtime::form<Form4>();
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        QTest::mouseClick(&runtime::form<Form2>().Command1, Qt::LeftButton);
        QVERIFY(!runtime::forms().isLoaded<Form2>());
        QVERIFY(runtime::forms().isLoaded<Form4>());
        QVERIFY(form.isVisible());
        QSignalSpy ticks(&form.tmrTokei, &runtime::Timer::timer);
        // The wait also gives events time to run, so an end of the program that came late would be
        // counted before the next check.
        QTRY_VERIFY(ticks.count() >= 1); // the clock goes on
        QCOMPARE(ended.count(), 0);
    }

    // The accessory windows keep the program alive by themselves; the last one to close ends it.
    void lastAccessoryWindowClosedEndsTheProgram()
    {
        runtime::show<Form4>();
        runtime::show<Form2>();
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        QVERIFY(runtime::form<Form4>().close());
        QCOMPARE(ended.count(), 0);
        QTest::mouseClick(&runtime::form<Form2>().Command1, Qt::LeftButton);
        // No wait: the program's end must be signalled within the click that closes the last
        // window.
        QCOMPARE(ended.count(), 1);
        // The first argument of the first emission.
        QCOMPARE(ended.first().first().toInt(), 0);
        QVERIFY(runtime::forms().empty());
    }
};

// The application is built before the test object and outlives it, so every test function finds it
// in place.
SAYARINO_TEST_MAIN(TestAccessory)
#include "tst_accessory.moc"
