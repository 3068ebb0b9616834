#pragma once

// Connecting a control's event to a window's handler, through the runtime's event boundary.

#include "application.h"

#include <QObject>

namespace runtime {

// on(&cmdOpen, &CommandButton::click, this, &Form1::cmdOpen_Click): the handler runs on the
// interface thread, to its end, and an error it raises is reported instead of crossing Qt.
template<class Sender, class Signal, class Window>
void on(Sender *sender, Signal signal, Window *window, void (Window::*handler)())
{
    QObject::connect(sender, signal, window, [window, handler] {
        Application::instance().runEvent([window, handler] { (window->*handler)(); });
    });
}

} // namespace runtime
