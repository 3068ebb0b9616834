/*
 * Builds check boxes, frames and option buttons from their design values; an option button is a
 * child of its frame, so the frame must exist first.
 */
#include "choices.h"

namespace runtime {

namespace {
template<class Design>
QFont fontOf(const Design &design)
{
    return design.font ? design.font->toQFont() : defaultFont();
}
} // namespace

CheckBox::CheckBox(Form &form, const Design &design) : QCheckBox(form.client())
{
    setGeometry(design.rect.toPixels());
    setFont(fontOf(design));
    setText(design.caption);
    setChecked(design.value);
}

Frame::Frame(Form &form, const Design &design) : QGroupBox(form.client())
{
    setGeometry(design.rect.toPixels());
    setFont(fontOf(design));
    setTitle(design.caption);
}

OptionButton::OptionButton(Frame &frame, const Design &design) : QRadioButton(&frame)
{
    setGeometry(design.rect.toPixels());
    setFont(fontOf(design));
    setText(design.caption);
    // Radio buttons sharing a parent exclude each other: if two designs in one frame have value
    // true, the one built last stays chosen.
    setChecked(design.value);
}

} // namespace runtime
