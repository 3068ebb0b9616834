#pragma once

// The controls that choose: check boxes, and option buttons in a frame. An ASCII "&" in a
// caption makes the letter after it an access key (Alt with the letter), as in the windows
// that have access keys; a full-width "＆" is an ordinary character.

#include "design.h"
#include "forms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include <optional>

namespace runtime {

class CheckBox : public QCheckBox
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
        Twips rect {};
        bool value = false;
        std::optional<Font> font {};
    };
    CheckBox(Form &form, const Design &design);

    bool value() const { return isChecked(); }
    void setValue(bool value) { setChecked(value); }
};

// A frame with a caption on its border, holding option buttons: one of them is chosen.
class Frame : public QGroupBox
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
        Twips rect {};
        std::optional<Font> font {};
    };
    Frame(Form &form, const Design &design);
};

class OptionButton : public QRadioButton
{
    Q_OBJECT
public:
    struct Design
    {
        QString caption {};
        Twips rect {}; // within the frame
        bool value = false;
        std::optional<Font> font {};
    };
    OptionButton(Frame &frame, const Design &design);

    bool value() const { return isChecked(); }
    void setValue(bool value) { setChecked(value); }
};

} // namespace runtime
