#include "window_system.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace runtime {

#if QT_CONFIG(xcb)
namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template<class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, false, static_cast<uint16_t>(std::strlen(name)), name);
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The X connection, where the program runs on xcb: the offscreen platform answers for
// QX11Application too, without one.
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace
#endif

void keepOutOfTaskbar(QWindow &window)
{
#if QT_CONFIG(xcb)
    // Qt 6.4 has no flag for it. On X11 the task bar follows the EWMH state
    // _NET_WM_STATE_SKIP_TASKBAR, which a client puts on a window before mapping it; Qt's own
    // states (modal, stays on top …) are merged into what is there when Qt maps the window.
    // Other platforms have nothing to set: offscreen has no task bar, Wayland no protocol for it.
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;

    std::vector<xcb_atom_t> states;
    const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, false, id, state, XCB_ATOM_ATOM, 0, 1024);
    const ReplyPtr<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        states.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    if (std::find(states.begin(), states.end(), skipTaskbar) != states.end())
        return;
    states.push_back(skipTaskbar);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

#if QT_CONFIG(xcb)
namespace {

// Qt 6.4's xcb platform reads a window's state from _NET_WM_STATE when that property changes,
// but not when it is deleted (QXcbWindow::handlePropertyNotifyEvent returns on a deletion). A
// window manager that deletes it as the last state goes (fluxbox, when a window leaves full
// screen) leaves Qt believing the window still fills the screen. So each deletion is answered by
// appending nothing to the property: that makes it, empty, where it is still gone, and leaves
// it as it is where the window manager has set it again since; either way the server tells of
// a new value, which Qt reads.
class DeletedStateTeller : public QAbstractNativeEventFilter
{
public:
    DeletedStateTeller(xcb_connection_t *connection, xcb_atom_t state)
        : m_connection(connection), m_state(state)
    { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->atom == m_state && notify->state == XCB_PROPERTY_DELETE) {
            xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, notify->window, m_state,
                                XCB_ATOM_ATOM, 32, 0, nullptr);
            xcb_flush(m_connection);
        }
        return false;
    }

private:
    xcb_connection_t *m_connection;
    xcb_atom_t m_state;
};

} // namespace
#endif

void followWindowStates()
{
#if QT_CONFIG(xcb)
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE)
        return;
    static DeletedStateTeller teller(connection, state);
    qGuiApp->installNativeEventFilter(&teller);
#endif
}

namespace {

class FixedSizeHolder;

// The holders of the windows held at a fixed size on Wayland, in the order they were first shown.
std::vector<FixedSizeHolder *> &holders()
{
    static std::vector<FixedSizeHolder *> all;
    return all;
}

// A window of fixed size is never maximised or made to fill the screen: where the window system
// does it all the same, it asks at once to be normal again, and has its size back once it is.
//
// X11 window managers read the fixed size from the size hints (minimum = maximum) and the window
// type of a dialog, and offer no maximise; but a request of another client, or a manager's own
// key, still makes it fill the screen (fluxbox: an empty screen around the window's fixed size).
// The window keeps its size hints there, and only asks to be normal again.
//
// On Wayland a window cannot refuse to be maximised: the compositor answers a request or a key of
// its own with a configure of the screen's size, which the window must take before its next
// frame. Qt's own title bar offers the maximise box on every window: qtwayland 6.4.2's bradient
// decoration, the only one Debian ships, draws it and acts on it whatever the window's flags and
// size limits (src/plugins/decorations/bradient/main.cpp:187, 312), and no public call removes it.
// The size limits are let go while Qt applies a configure (FixedSizesLetGo); the window then asks
// to be normal again, and the compositor's answer brings back its size.
class FixedSizeHolder : public QObject
{
public:
    static constexpr QStringView Name = u"sayarino-fixed-size-holder";

    explicit FixedSizeHolder(QWidget &window)
        : QObject(&window), m_window(window), m_native(window.windowHandle())
    {
        setObjectName(Name.toString());
        m_native->installEventFilter(this);
        // An X11 window manager reads a change of the size hints at once: they stay as they are.
        if (QGuiApplication::platformName() == QLatin1StringView("wayland"))
            holders().push_back(this);
    }

    ~FixedSizeHolder() override { std::erase(holders(), this); }

    // Whether the event is one in which the window is painted (its widget's update request, its
    // native window's expose).
    bool paintedIn(const QObject *receiver) const
    {
        return receiver == &m_window || receiver == m_native.data();
    }

    void letGo()
    {
        if (!m_native)
            return;
        m_native->setMinimumSize(QSize(0, 0));
        m_native->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    void holdAgain()
    {
        if (!m_native)
            return;
        m_native->setMinimumSize(m_window.minimumSize());
        m_native->setMaximumSize(m_window.maximumSize());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A spontaneous event is the window system's doing (a configure applied, a window
        // manager's new state).
        if (!event->spontaneous())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Resize && !filling(m_native->windowStates())) {
            // Back in the normal state the window has the size the configure brought, applied
            // with the limits let go: the compositor's own, or, for a configure of none, the size
            // Qt kept of the window's frame before it filled the screen (m_normalSize in
            // QWaylandXdgSurface::Toplevel::applyConfigure), which has been seen to come back
            // without the title bar's margins after full screen. A normal window chooses its own
            // size: it takes its fixed size again.
            QTimer::singleShot(0, this, [this] {
                const QSize fixed = m_window.maximumSize();
                if (m_native && !filling(m_native->windowStates()) &&
                    m_window.minimumSize() == fixed && m_window.size() != fixed)
                    m_window.resize(fixed);
            });
            return QObject::eventFilter(watched, event);
        }
        if (event->type() != QEvent::WindowStateChange)
            return QObject::eventFilter(watched, event);
        if (filling(m_native->windowStates())) {
            // After the geometry the configure brought has reached the widget, not before:
            // until the compositor has made the window normal it must keep that size. Asked of
            // the widget, not of its native window: QWindow::showNormal shows the widget again,
            // and a dialog's show (QDialog::showEvent) puts back the state the widget had last
            // been told of, filling again, so that the window would swing between the two.
            QTimer::singleShot(0, this, [this] {
                m_window.setWindowState(m_window.windowState() &
                                        ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool filling(Qt::WindowStates states)
    {
        return states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    }

    QWidget &m_window;
    const QPointer<QWindow> m_native;
};

} // namespace

void holdFixedSize(QWidget &window)
{
    const QString platform = QGuiApplication::platformName();
    if ((platform != QLatin1StringView("wayland") && platform != QLatin1StringView("xcb")) ||
        !window.windowHandle())
        return;
    if (window.findChild<QObject *>(FixedSizeHolder::Name.toString(), Qt::FindDirectChildrenOnly))
        return;
    new FixedSizeHolder(window);
}

// Qt 6.4's Wayland platform applies a configure in QWaylandXdgSurface::Toplevel::applyConfigure
// (qtwayland 6.4.2, qwaylandxdgshell.cpp:43), which sizes the window through
// QWaylandWindow::resizeFromApplyConfigure and setGeometry_helper (qwaylandwindow.cpp:396, 315),
// bounding the size to the window's minimum and maximum, and then acknowledges it
// (qwaylandxdgshell.cpp:329): a window of fixed size keeps its size in a maximised configure of
// the screen's size, and its next frame, of the old size in the maximised state, breaks the
// protocol. Weston closes the connection (xdg_wm_base error 4), and with it the program. Nothing
// in the program sees the configure before that: the state change it brings is delivered after.
// Qt applies a configure in one of two deliveries: a call queued to the platform window as the
// configure arrives (QWaylandWindow::applyConfigureWhenPossible, qwaylandwindow.cpp:505), or,
// where it arrived while the window was painting, at the end of the paint (setCanResize,
// qwaylandwindow.cpp:525, from QWaylandShmBackingStore::endPaint), inside the widget's update
// request or the native window's expose. The platform window is a QObject of Qt's own class.
// While those are delivered the held windows' native windows have no limits, and the compositor
// is told so for that time; their widgets keep theirs (QWidgetWindow resizes its widget to the
// window's size whatever the widget's limits).
FixedSizesLetGo::FixedSizesLetGo(QObject *receiver, QEvent *event)
{
    static int depth = 0;
    if (depth > 0 || holders().empty())
        return;
    const QEvent::Type type = event->type();
    if (type == QEvent::MetaCall && receiver->inherits("QtWaylandClient::QWaylandWindow")) {
        m_holders.assign(holders().begin(), holders().end());
    } else if (type == QEvent::UpdateRequest || type == QEvent::Expose) {
        for (FixedSizeHolder *holder : holders())
            if (holder->paintedIn(receiver))
                m_holders.emplace_back(holder);
    }
    if (m_holders.empty())
        return;
    m_depth = &depth;
    ++depth;
    for (const QPointer<QObject> &holder : m_holders)
        static_cast<FixedSizeHolder *>(holder.data())->letGo();
}

FixedSizesLetGo::~FixedSizesLetGo()
{
    if (!m_depth)
        return;
    for (const QPointer<QObject> &holder : m_holders)
        if (holder)
            static_cast<FixedSizeHolder *>(holder.data())->holdAgain();
    --*m_depth;
}

} // namespace runtime
