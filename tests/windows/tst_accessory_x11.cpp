// The clock and About windows as a window manager sees them on X11: the task-bar hint, the
// client area's place on the screen, the fixed frame, the title bars. Runs on a virtual X
// screen with fluxbox (tests/support/virtual_desktop), on Qt's xcb platform.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "tests/support/test_application.h"
#include "tests/support/x11.h"

using namespace Qt::StringLiterals;
using accessory::Form2;
using accessory::Form4;

namespace {

using test_support::atom;
using test_support::connection;
using test_support::FreeReply;
using test_support::root;
using test_support::x11Property;

// A text property (UTF8_STRING), as the window manager reads it for the title bar.
QString x11Text(xcb_window_t window, const char *name)
{
    const auto cookie =
            xcb_get_property(connection(), false, window, atom(name), atom("UTF8_STRING"), 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
            xcb_get_property_reply(connection(), cookie, nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

bool hasAtom(xcb_window_t window, const char *name, const char *value)
{
    const std::vector<uint32_t> atoms = x11Property(window, name, XCB_ATOM_ATOM);
    return std::find(atoms.begin(), atoms.end(), atom(value)) != atoms.end();
}

// Where the window's client area is on the screen, as the X server has it.
QPoint onScreen(xcb_window_t window)
{
    const auto cookie = xcb_translate_coordinates(connection(), window, root(), 0, 0);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> reply(
            xcb_translate_coordinates_reply(connection(), cookie, nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
}

xcb_window_t idOf(QWidget &window)
{
    return xcb_window_t(window.winId());
}

// Managed: the window manager has framed the window and published its frame.
bool managed(QWidget &window)
{
    return x11Property(idOf(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4;
}

} // namespace

class TestAccessoryX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(connection());
        // The window manager names its check window on the root; without one nothing is framed.
        QTRY_VERIFY(!x11Property(root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty());
    }

    void cleanup() { test_support::unloadWindows({Form2::Name, Form4::Name}); }

    // The title bar shows the caption alone, with nothing of the application's name added.
    void titleBarsShowTheCaptions()
    {
        runtime::show<Form2>();
        runtime::show<Form4>();
        QTRY_VERIFY(managed(runtime::form<Form2>()));
        QTRY_VERIFY(managed(runtime::form<Form4>()));
        QCOMPARE(x11Text(idOf(runtime::form<Form2>()), "_NET_WM_NAME"), u"Form2"_s);
        QCOMPARE(x11Text(idOf(runtime::form<Form4>()), "_NET_WM_NAME"), u"Form4"_s);
    }

    void aboutWindowHasNoTaskbarEntry()
    {
        runtime::show<Form2>();
        runtime::show<Form4>();
        Form2 &about = runtime::form<Form2>();
        Form4 &clock = runtime::form<Form4>();
        QTRY_VERIFY(managed(about));
        QTRY_VERIFY(managed(clock));
        // The window manager rewrites the state once it manages the window; the hint stays.
        QVERIFY(hasAtom(idOf(about), "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
        QVERIFY(!hasAtom(idOf(clock), "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    }

    void aboutClientAreaIsPlacedNotItsFrame()
    {
        runtime::show<Form2>();
        Form2 &about = runtime::form<Form2>();
        QTRY_VERIFY(managed(about));
        // Left 2040, top 3330 twips: the client area's corner; the title bar lies above it.
        QTRY_COMPARE(onScreen(idOf(about)), QPoint(136, 222));
        const std::vector<uint32_t> frame =
                x11Property(idOf(about), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        QVERIFY2(frame[2] > 0, "the window manager drew no title bar"); // left, right, top, bottom
        QCOMPARE(about.client()->mapToGlobal(QPoint(0, 0)), QPoint(136, 222));
        QCOMPARE(about.size(), QSize(312, 213));
    }

    void aboutFrameIsFixedAndClockFrameIsSizable()
    {
        runtime::show<Form2>();
        runtime::show<Form4>();
        Form2 &about = runtime::form<Form2>();
        Form4 &clock = runtime::form<Form4>();
        QTRY_VERIFY(managed(about));
        QTRY_VERIFY(managed(clock));
        // What the window manager offers follows from the frame Qt asks for (Motif hints: no
        // minimise or maximise box) and the fixed size (minimum = maximum in WM_NORMAL_HINTS).
        const auto allows = [](QWidget &window, const char *action) {
            return hasAtom(idOf(window), "_NET_WM_ALLOWED_ACTIONS", action);
        };
        QTRY_VERIFY(allows(about, "_NET_WM_ACTION_CLOSE"));
        QTRY_VERIFY(allows(clock, "_NET_WM_ACTION_CLOSE"));
        for (const char *action :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
              "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
            QVERIFY2(!allows(about, action), action);
            QVERIFY2(allows(clock, action), action);
        }
        for (const char *action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"}) {
            QVERIFY2(allows(about, action), action);
            QVERIFY2(allows(clock, action), action);
        }
    }
};

SAYARINO_TEST_MAIN(TestAccessoryX11)
#include "tst_accessory_x11.moc"
