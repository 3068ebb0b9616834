// The window-instance rules, the event boundary and the controls' platform look.

#include "runtime/files/error.h"
#include "runtime/gui/controls.h"
#include "runtime/gui/events.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/services.h"
#include "tests/support/test_application.h"

#include <QPaintEvent>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// A window with one of each control the others are built from, counting its loads and paints.
class Probe : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Probe";
    // Static, so the count outlives the instances it counts; a test that compares it sets it to 0
    // first, since earlier tests leave their loads in it.
    static inline int loads = 0;

    Probe() : Form({.caption = u"Probe"_s, .clientWidth = 4680, .clientHeight = 3195})
    {
        runtime::on(&cmdFail, &runtime::CommandButton::click, this, &Probe::cmdFail_Click);
        runtime::on(&cmdClose, &runtime::CommandButton::click, this, &Probe::cmdClose_Click);
        runtime::on(&cmdEnd, &runtime::CommandButton::click, this, &Probe::cmdEnd_Click);
        runtime::on(&tmrTick, &runtime::Timer::timer, this, &Probe::tmrTick_Timer);
        // Paint events are delivered to the client widget and not to the form, so the form watches
        // that widget as its event filter.
        client()->installEventFilter(this);
    }

    void Form_Load() override { ++loads; }
    void cmdFail_Click()
    {
        // The exception leaves the handler uncaught on purpose: the code that calls handlers has
        // to stop it.
        throw runtime::Error(runtime::Cause::Missing, u"/nowhere/a.txt"_s,
                             u"見つかりません: /nowhere/a.txt"_s);
    }
    void cmdClose_Click()
    {
        runtime::unload(*this);
        lblSays.setCaption(u"still here"_s); // the object outlives its own handler
    }
    void cmdEnd_Click()
    {
        // End does not return here, so the next line must stay unreached;
        // endClosesEveryWindowAtOnce reads afterEnd to prove it.
        runtime::End();
        afterEnd = true;
    }
    void tmrTick_Timer() { ++ticks; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == client() && event->type() == QEvent::Paint)
            ++paints;
        // The base class still decides the result, so counting a paint does not swallow it.
        return Form::eventFilter(watched, event);
    }

    // The controls are members built before the constructor body runs, so the connections made
    // there find them complete.
    runtime::Label lblSays {*this, {.caption = u"消去(＆E)"_s, .rect = {600, 240, 1695, 255}}};
    runtime::CommandButton cmdFail {*this,
                                    {.caption = u"開く(＆O)"_s, .rect = {5040, 960, 1095, 615}}};
    runtime::CommandButton cmdClose {*this,
                                     {.caption = u"閉じる"_s, .rect = {5040, 1920, 1095, 615}}};
    runtime::CommandButton cmdEnd {*this,
                                   {.caption = u"終了(＆X)"_s, .rect = {5040, 2880, 1095, 615}}};
    // Enabled from the start, so ticks arrive once the event loop runs, even if the window is
    // never shown.
    runtime::Timer tmrTick {*this, {.intervalMs = 10, .enabled = true}};
    int paints = 0;
    int ticks = 0;
    bool afterEnd = false;
};

// A second window without controls, for the tests where closing one window must not count as
// closing the last.
class Other : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Other";
    Other() : Form({.caption = u"Other"_s, .clientWidth = 1500, .clientHeight = 1500}) { }
};

// Shows itself and paints inside its own load event, as a splash does.
class Splash : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Splash";
    Splash() : Form({.caption = u"Splash"_s, .clientWidth = 1500, .clientHeight = 1500})
    {
        client()->installEventFilter(this);
    }
    void Form_Load() override
    {
        runtime::show(*this);
        // No event loop turns inside the load event, so refresh has to paint by itself before it
        // returns.
        runtime::refresh(*this);
        // Copied while still inside the load event; paints that come later raise paints but cannot
        // make this number look right.
        paintedInLoad = paints;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == client() && event->type() == QEvent::Paint)
            ++paints;
        return Form::eventFilter(watched, event);
    }
    int paints = 0;
    int paintedInLoad = 0;
};

} // namespace

// Qt Test runs each private slot as a test, apart from names it reserves such as cleanup, which it
// calls after every test.
class TestForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Unloads by name whatever a test left behind, so that the next one starts without windows;
    // showTwiceGivesOneWindow counts on that when it expects exactly one.
    void cleanup() { test_support::unloadWindows({Probe::Name, Other::Name, Splash::Name}); }

    void referenceLoadsOnce()
    {
        Probe::loads = 0;
        QVERIFY(!runtime::forms().isLoaded<Probe>());
        Probe &first = runtime::form<Probe>();
        // The second reference must find the first object: the same address, and the load count
        // still 1.
        Probe &second = runtime::form<Probe>();
        QCOMPARE(&first, &second);
        QCOMPARE(Probe::loads, 1);
        QVERIFY(!first.isVisible()); // a reference loads; only show makes it visible
    }

    void showTwiceGivesOneWindow()
    {
        Probe::loads = 0;
        runtime::show<Probe>();
        runtime::show<Probe>();
        QCOMPARE(runtime::forms().count(), std::size_t(1));
        QVERIFY(runtime::form<Probe>().isVisible());
        QCOMPARE(Probe::loads, 1);
    }

    void unloadThenReferenceLoadsAfresh()
    {
        Probe &first = runtime::form<Probe>();
        first.lblSays.setCaption(u"changed"_s);
        first.setCaption(u"changed"_s);
        // A QPointer turns null when its object is destroyed, which makes the deferred destruction
        // observable without touching freed memory.
        QPointer<Probe> gone(&first);
        runtime::unload(first);
        QVERIFY(!runtime::forms().isLoaded<Probe>());
        // Reading first is still allowed here because the object is destroyed only when the event
        // loop runs, and nothing has waited yet.
        QVERIFY(!first.isVisible());
        QTRY_VERIFY(gone.isNull()); // destroyed with its controls once the event loop runs
        Probe &fresh = runtime::form<Probe>();
        // The changed captions went with the old object; the new one is built from its design
        // values again.
        QCOMPARE(fresh.lblSays.caption(), u"消去(＆E)"_s);
        QCOMPARE(fresh.caption(), u"Probe"_s);
    }

    void unloadInsideOwnHandlerIsSafe()
    {
        runtime::show<Probe>();
        // Taken before the click, because asking for the form afterwards would load a new one.
        QPointer<Probe> probe(&runtime::form<Probe>());
        QTest::mouseClick(&probe->cmdClose, Qt::LeftButton);
        // The click runs the handler before mouseClick returns, so the window already counts as
        // unloaded, while its object may still await destruction.
        QVERIFY(!runtime::forms().isLoaded<Probe>());
        QTRY_VERIFY(probe.isNull());
    }

    void closeBoxUnloads()
    {
        runtime::show<Probe>();
        runtime::show<Other>();
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        QVERIFY(runtime::form<Probe>().close());
        QVERIFY(!runtime::forms().isLoaded<Probe>());
        QCOMPARE(ended.count(), 0); // another window is still loaded
        QVERIFY(runtime::form<Other>().close());
        QCOMPARE(ended.count(), 1); // the last window gone ends the program
        // The signal's first argument is the exit code, 0 for an ordinary end.
        QCOMPARE(ended.first().first().toInt(), 0);
    }

    void unloadStopsTimers()
    {
        Probe &probe = runtime::form<Probe>();
        // The form is only referenced, never shown: its timer runs in a hidden window too.
        QTRY_VERIFY(probe.ticks >= 2);
        QPointer<Probe> watched(&probe);
        runtime::unload(probe);
        QVERIFY(!probe.tmrTick.isEnabled());
        QTRY_VERIFY(watched.isNull());
    }

    void endClosesEveryWindowAtOnce()
    {
        runtime::show<Probe>();
        runtime::show<Other>();
        // The reference is fetched before End runs; form<Probe>() after it would load a fresh
        // window and spoil the check that none is left.
        Probe &probe = runtime::form<Probe>();
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        QTest::mouseClick(&probe.cmdEnd, Qt::LeftButton);
        QCOMPARE(ended.count(), 1); // once, not once per window
        QCOMPARE(ended.first().first().toInt(), 0);
        QVERIFY(runtime::forms().empty());
        QVERIFY(!probe.isVisible());
        QVERIFY(!probe.afterEnd); // End leaves the handler at once
    }

    void escapedErrorIsShownAndProgramGoesOn()
    {
        // In place before the click, since the error is reported while the click is being handled.
        test_support::MessageBoxes boxes;
        runtime::show<Probe>();
        QTest::mouseClick(&runtime::form<Probe>().cmdFail, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QCOMPARE(boxes.shown[0].prompt, u"見つかりません: /nowhere/a.txt"_s);
        QCOMPARE(boxes.shown[0].title, u"サヤリノ"_s); // the application's title
        QVERIFY(runtime::forms().isLoaded<Probe>());
    }

    void refreshInsideLoadPaintsBeforeReturning()
    {
        Splash &splash = runtime::form<Splash>();
        // The reference alone would leave a window hidden; this one is visible because its load
        // event showed it.
        QVERIFY(splash.isVisible());
        QVERIFY(splash.paintedInLoad >= 1);
    }

    void designValuesAreTwips()
    {
        Probe &probe = runtime::form<Probe>();
        // Fifteen twips make one pixel: 4680 / 15 = 312 and 3195 / 15 = 213.
        QCOMPARE(probe.client()->size(), QSize(312, 213));
        QCOMPARE(probe.lblSays.geometry(), QRect(40, 16, 113, 17));
        // Position and size are converted alike: 5040, 960, 1095 and 615 twips become 336, 64, 73
        // and 41 pixels.
        QCOMPARE(probe.cmdFail.geometry(), QRect(336, 64, 73, 41));
        probe.resize(600, 500); // controls keep their places; nothing is laid out again
        QCOMPARE(probe.cmdFail.geometry(), QRect(336, 64, 73, 41));
    }

    void fullWidthAmpersandIsNoAccessKey()
    {
        runtime::show<Probe>();
        Probe &probe = runtime::form<Probe>();
        QCOMPARE(probe.cmdFail.text(), u"開く(＆O)"_s);
        QSignalSpy clicks(&probe.cmdFail, &runtime::CommandButton::click);
        // The key goes once to the window and once to another button, so neither route may treat
        // the O after the full-width ampersand as a shortcut.
        QTest::keyClick(&probe, Qt::Key_O, Qt::AltModifier);
        QTest::keyClick(&probe.cmdEnd, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(clicks.count(), 0);
    }

    void labelLook()
    {
        Probe &probe = runtime::form<Probe>();
        // The label paints its own background in the button colour, so whatever lies beneath does
        // not show through.
        QVERIFY(probe.lblSays.autoFillBackground());
        QCOMPARE(probe.lblSays.backgroundRole(), QPalette::Button);
        QVERIFY(probe.lblSays.wordWrap());
        QCOMPARE(probe.lblSays.focusPolicy(), Qt::NoFocus);
    }

    void fontsResolveToJapaneseGothic()
    {
        const QFont font =
                runtime::Font {.points = 14.25, .italic = true, .underline = true}.toQFont();
        // Compared through pointSizeF, because the integer point size would lose the quarter
        // point.
        QCOMPARE(font.pointSizeF(), 14.25);
        QVERIFY(font.italic() && font.underline() && !font.bold());
        // QFont only holds what was asked for; QFontInfo tells which installed font was matched,
        // so a machine without a suitable Japanese font fails here.
        const QFontInfo info(font);
        QVERIFY2(info.family().contains(u"IPA"_s) || info.family().contains(u"Noto Sans CJK"_s),
                 qPrintable(info.family()));
        const QFontMetrics metrics(font);
        for (const char16_t c : {u'サ', u'ヤ', u'日', u'＆'})
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QString(QChar(c))));
    }
};

// The classes with Q_OBJECT are defined in this source file, so their generated moc code has to be
// included below.
SAYARINO_TEST_MAIN(TestForms)
#include "tst_forms.moc"
