/*
 * Shows the program's name and credits over a picture, then hands over to the main window from its
 * own load handler.
 */
#pragma once

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"

namespace app {

// The splash window that greets the user while the program comes up.
class Form3 : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Form3";

    Form3();

    // Refreshes the window before its counting loop, since that loop holds up event handling; only
    // afterwards does it show Form1 and unload itself.
    void Form_Load() override;

    runtime::Label Label1 {
            *this,
            {.caption = QStringLiteral("サヤリノversion1.02"),
             .rect = {240, 240, 3375, 735},
             .font = runtime::Font {.points = 14.25, .italic = true, .underline = true}}};
    runtime::Label Label2 {*this,
                           {.caption = QStringLiteral("制作：Velmora\n問合せ：Velmora"),
                            .rect = {2040, 1800, 2415, 615},
                            .font = runtime::Font {.points = 12, .bold = true}}};
};

} // namespace app
