#pragma once

// Commands of a window that its keys reach wherever the focus is in the window.

#include "forms.h"

#include <QKeySequence>
#include <QObject>

class QAction;
class QMenu;

namespace runtime {

// A window's keys for a command, with no visible part of its own. One with a caption is also an
// entry at the end of the context menu of the window's text area, showing its keys.
class KeyCommand : public QObject
{
    Q_OBJECT
public:
    struct Design
    {
        QKeySequence keys {};
        QString caption {}; // empty: no entry in the text area's menu
    };
    KeyCommand(Form &form, const Design &design);

    QAction *action() const { return m_action; }

Q_SIGNALS:
    void press();

private:
    QAction *m_action;
};

// Adds the window's key commands that have a caption to a context menu of one of its controls,
// after a separator.
void addTextMenuCommands(QMenu &menu, const QWidget &control);

} // namespace runtime
