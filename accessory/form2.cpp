#include "form2.h"

#include "runtime/gui/events.h"
#include "runtime/gui/services.h"

namespace accessory {

namespace {
const runtime::FormDesign design {
        .caption = QStringLiteral("Form2"),
        .clientWidth = 4680,
        .clientHeight = 3195,
        .clientPosition = QPoint(2040, 3330),
        .border = runtime::BorderStyle::FixedDialog,
        .showInTaskbar = false,
        .backColor = QColor(0, 192, 192),
};
} // namespace

Form2::Form2() : Form(design)
{
    runtime::on(&Command1, &runtime::CommandButton::click, this, &Form2::Command1_Click);
    // What the picture shows, for those who hear the window rather than see it.
    Image1.setAccessibleName(QStringLiteral("鉛筆を添えた罫線のメモ用紙の絵"));
}

void Form2::Command1_Click()
{
    runtime::unload(*this);
}

} // namespace accessory
