#pragma once

#include <QKeyEvent>

namespace runtime {

// Alt with a letter or digit would choose an access key; the windows define none, so the chord
// does nothing at all. Qt on X11 would otherwise type the letter into the text box with focus.
inline bool isAccessKeyChord(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (modifiers & Qt::AltModifier) &&
            !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)) &&
            ((event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) ||
             (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9));
}

} // namespace runtime
