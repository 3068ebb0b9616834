/*
 * Lays out the window's controls as members attached to the form itself, while the constructor
 * connects OK to a handler that unloads the window.
 */
#pragma once

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"

namespace accessory {

// The version box: the product name and version, the maker, a notice, and OK.
class Form2 : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Form2";

    Form2();

    void Command1_Click();

    // Built after the Form base that *this refers to and before the constructor body that connects
    // its click. Its right edge, 2880 + 1575 = 4455, stays inside the client width of 4680.
    runtime::CommandButton Command1 {*this,
                                     {.caption = QStringLiteral("OK"),
                                      .rect = {2880, 2280, 1575, 615},
                                      .font = runtime::Font {.points = 12}}};
    runtime::Label Label1 {*this,
                           {.caption = QStringLiteral("サヤリノver1.02                Velmora"),
                            .rect = {600, 240, 3735, 1455},
                            .font = runtime::Font {.points = 14.25}}};
    // Ends at 120 + 2655 = 2775, so widening it by more than 105 would run it into OK at 2880.
    runtime::Label Label2 {
            *this,
            {.caption = QStringLiteral("このソフトウェアは自由にコピーして使えます。"
                                       "配布するときは、そのままの形でお願いします。"),
             .rect = {120, 1920, 2655, 1215},
             .font = runtime::Font {.points = 11.25}}};
    runtime::PictureBox Image1 {
            *this, {.picture = QStringLiteral(":/about.bmp"), .rect = {120, 240, 420, 390}}};
};

} // namespace accessory
