#include "window_system.h"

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

namespace {

// On Wayland a window cannot refuse to be maximised: Qt's own title bar offers the maximise box
// on every window whatever its flags, the compositor answers with a configure of the screen's
// size, and a window that keeps its fixed size there breaks the protocol (Weston closes the
// connection, and with it the program). So the fixed size is let go the moment the request is
// made, the window takes the size the compositor gives, asks at once to be normal again, and
// gets its fixed size back once the compositor has made it normal: a flash, not an end.
class FixedSizeHolder : public QObject
{
public:
    static constexpr QStringView Name = u"sayarino-fixed-size-holder";

    explicit FixedSizeHolder(QWidget &window) : QObject(&window), m_window(window)
    {
        setObjectName(Name.toString());
        QWindow *native = window.windowHandle();
        native->installEventFilter(this);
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
        // A spontaneous state change is the compositor's configure, applied.
        if (event->type() != QEvent::WindowStateChange || !event->spontaneous())
            return QObject::eventFilter(watched, event);
        QWindow *native = m_window.windowHandle();
        if (filling(native->windowStates())) {
            m_filled = true;
            // After the geometry the configure brought has reached the widget, not before:
            // until the compositor has made the window normal it must keep that size.
            QTimer::singleShot(0, this, [this] {
                if (QWindow *window = m_window.windowHandle())
                    window->showNormal();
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
    QSize m_held;          // the fixed size while it is let go; invalid otherwise
    bool m_filled = false; // the compositor has made the window fill the screen since then
};

} // namespace

void holdFixedSize(QWidget &window)
{
    // X11 window managers read the fixed size from the size hints and offer no maximise.
    if (QGuiApplication::platformName() != QLatin1StringView("wayland") || !window.windowHandle())
        return;
    if (window.findChild<QObject *>(FixedSizeHolder::Name.toString(), Qt::FindDirectChildrenOnly))
        return;
    new FixedSizeHolder(window);
}

} // namespace runtime
