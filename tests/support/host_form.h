#pragma once

// A window for the text box on its own: the box where the main window has its text, between two
// controls of the tab order.

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"

namespace test_support {

class Host : public runtime::Form
{
public:
    static constexpr QStringView Name = u"Host";
    Host()
        : Form({.caption = QStringLiteral("Host"), .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::TextBox txtBefore {*this, {.text = {}, .rect = {2520, 240, 2415, 270}}};
    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 3480, 4815, 2535}}};
    runtime::CommandButton cmdAfter {
            *this, {.caption = QStringLiteral("開く(＆O)"), .rect = {5040, 960, 1095, 615}}};
};

} // namespace test_support
