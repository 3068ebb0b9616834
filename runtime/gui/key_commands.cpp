/*
 * Shortcuts are registered as actions on the form, where a control's context menu later finds the
 * captioned ones through its window.
 */
#include "key_commands.h"

#include <QAction>
#include <QMenu>

#include <utility>

namespace runtime {

namespace {
// Marks the actions of key commands among the others a window may have.
constexpr char textMenuProperty[] = "sayarinoTextMenu";
} // namespace

KeyCommand::KeyCommand(Form &form, const Design &design)
    : QObject(&form), m_action(new QAction(design.caption, &form))
{
    m_action->setShortcut(design.keys);
    m_action->setShortcutContext(Qt::WindowShortcut);
    // An empty caption stores false: the key still works, but addTextMenuCommands() skips it.
    m_action->setProperty(textMenuProperty, !design.caption.isEmpty());
    form.addAction(m_action);
    connect(m_action, &QAction::triggered, this, &KeyCommand::press);
}

void addTextMenuCommands(QMenu &menu, const QWidget &control)
{
    bool first = true;
    for (QAction *action : control.window()->actions()) {
        if (!action->property(textMenuProperty).toBool())
            continue;
        if (std::exchange(first, false))
            menu.addSeparator();
        // The form keeps owning the action; choosing it here emits the same triggered signal and
        // reaches press().
        menu.addAction(action);
    }
}

} // namespace runtime
