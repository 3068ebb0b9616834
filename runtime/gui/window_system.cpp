#include "window_system.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <utility>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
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

} // namespace
#endif

void keepOutOfTaskbar(QWindow &window)
{
#if QT_CONFIG(xcb)
    // Qt 6.4 has no flag for it. On X11 the task bar follows the EWMH state
    // _NET_WM_STATE_SKIP_TASKBAR, which a client puts on a window before mapping it; Qt's own
    // states (modal, stays on top …) are merged into what is there when Qt maps the window.
    // Other platforms have nothing to set: offscreen has no task bar, Wayland no protocol for it.
    // (The offscreen platform answers for QX11Application too, without an X connection.)
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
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
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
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

// A window of fixed size is never maximised or made to fill the screen: where the window system
// does it all the same, it asks at once to be normal again.
//
// X11 window managers read the fixed size from the size hints (minimum = maximum) and the window
// type of a dialog, and offer no maximise; but a request of another client, or a manager's own
// key, still makes it fill the screen (fluxbox: an empty screen around the window's fixed size).
// The window keeps its size hints there, and only asks to be normal again.
//
// On Wayland a window cannot refuse to be maximised: Qt's own title bar offers the maximise box
// on every window whatever its flags (Qt 6.4's bradient decoration draws it, and maximises on
// a double click of the title), the compositor answers with a configure of the screen's size,
// and a window that keeps its fixed size there breaks the protocol: Qt applies the configure
// through QWaylandWindow::setGeometry_helper, which bounds the size to the window's minimum and
// maximum, acknowledges it, and its next frame is of the old size in the maximised state, which
// Weston answers by closing the connection, and with it the program. So the fixed size is let
// go the moment the request is made (QWindow::windowStateChanged, raised as the request is
// made, before the compositor can answer it), the window takes the size the compositor gives, asks
// at once to be normal again, and gets its fixed size back once the compositor has made it normal:
// a flash, not an end. A configure the compositor sends of itself, asked for by nobody, reaches the
// window only once Qt has applied it; no program can let go of its size before that.
class FixedSizeHolder : public QObject
{
public:
    static constexpr QStringView Name = u"sayarino-fixed-size-holder";

    explicit FixedSizeHolder(QWidget &window)
        : QObject(&window),
          m_window(window),
          m_letsGo(QGuiApplication::platformName() == QLatin1StringView("wayland"))
    {
        setObjectName(Name.toString());
        QWindow *native = window.windowHandle();
        native->installEventFilter(this);
        if (!m_letsGo)
            return;
        // A message box fixes its size again at each layout request (QMessageBox::event), which
        // letting go of the size raises: none is taken while the size is let go.
        window.installEventFilter(this);
        connect(native, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (filling(state) && !m_held.isValid()) {
                m_held = m_window.maximumSize();
                m_window.setMinimumSize(0, 0);
                m_window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
        });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window)
            return event->type() == QEvent::LayoutRequest && m_held.isValid();
        // A spontaneous state change is the window system's doing (a configure applied, a
        // window manager's new state).
        if (event->type() != QEvent::WindowStateChange || !event->spontaneous())
            return QObject::eventFilter(watched, event);
        QWindow *native = m_window.windowHandle();
        if (filling(native->windowStates())) {
            m_filled = true;
            // After the geometry the configure brought has reached the widget, not before:
            // until the compositor has made the window normal it must keep that size. Asked of
            // the widget, not of its native window: QWindow::showNormal shows the widget again,
            // and a dialog's show (QDialog::showEvent) puts back the state the widget had last
            // been told of, filling again, so that the window would swing between the two.
            QTimer::singleShot(0, this, [this] {
                m_window.setWindowState(m_window.windowState() &
                                        ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            });
        } else if (m_held.isValid() && m_filled) {
            // A configure of the normal state sent before the compositor read the request (the
            // window made active, say) is not the one that ends it.
            m_filled = false;
            m_window.setFixedSize(std::exchange(m_held, QSize()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool filling(Qt::WindowStates states)
    {
        return states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    }

    QWidget &m_window;
    const bool m_letsGo;   // the fixed size is let go while the window fills the screen
    QSize m_held;          // the fixed size while it is let go; invalid otherwise
    bool m_filled = false; // the window system has made the window fill the screen since then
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

} // namespace runtime
