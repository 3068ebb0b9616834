#pragma once

// A window's controls against the tables they were made from, for what the runtime adds to a
// table: pixels of 15 twips, the client area as parent, the window's default font where the
// table gives none. Every control the window holds is checked, so a test need not restate the
// values the window's own code already states.

#include "runtime/gui/design.h"
#include "runtime/gui/forms.h"

#include <QStringList>
#include <QWidget>

namespace test_support {

// One line for each fault: a control off its table's rectangle, a control that is not a child
// of the client area, a font other than the table's (or the default 9-point one), a widget on
// the client area that no table placed, or no control at all.
inline QStringList misplacedControls(const runtime::Form &form)
{
    QStringList faults;
    const QStringList face = runtime::defaultFont().families();
    int placed = 0;
    for (const QWidget *control : form.findChildren<QWidget *>()) {
        const QString kind = QString::fromLatin1(control->metaObject()->className());
        const std::optional<runtime::ControlDesign> design = runtime::designOf(*control);
        if (!design) {
            if (control->parentWidget() == form.client())
                faults << kind + QStringLiteral(" on the client area was placed by no table");
            continue;
        }
        ++placed;
        const runtime::Twips &twips = design->rect;
        const QString name =
                QStringLiteral("%1 at %2,%3 twips").arg(kind).arg(twips.left).arg(twips.top);
        if (control->parentWidget() != form.client())
            faults << name + QStringLiteral(" is not a child of the client area");
        const QRect pixels(twips.left / 15, twips.top / 15, twips.width / 15, twips.height / 15);
        if (control->geometry() != pixels)
            faults << QStringLiteral("%1 stands at %2,%3 %4×%5 pixels")
                              .arg(name)
                              .arg(control->x())
                              .arg(control->y())
                              .arg(control->width())
                              .arg(control->height());
        const QFont font = control->font();
        const double points = design->font ? design->font->points : 9.0;
        const bool bold = design->font && design->font->bold;
        const bool italic = design->font && design->font->italic;
        const bool underline = design->font && design->font->underline;
        if (font.families() != face || font.pointSizeF() != points || font.bold() != bold ||
            font.italic() != italic || font.underline() != underline)
            faults << QStringLiteral("%1 has the font %2").arg(name, font.toString());
    }
    if (placed == 0)
        faults << QStringLiteral("the window has no control");
    return faults;
}

} // namespace test_support
