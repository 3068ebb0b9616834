#include "platform_choice.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <xcb/xcb.h>

namespace runtime {

namespace {

bool xServerAnswers()
{
    // Qt's xcb platform would end the program where DISPLAY names a server that is not there;
    // one connection made and dropped at start costs about a millisecond.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

void choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // Qt itself prefers Wayland wherever WAYLAND_DISPLAY is set, also beside an X server.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && xServerAnswers())
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
             qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1StringView("wayland"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland"));
}

} // namespace runtime
