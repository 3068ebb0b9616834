#pragma once

// Design values as the window tables give them: twips, fonts, alignment.

#include <QFont>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;

namespace runtime {

// 1/1440 inch; at 96 dots per inch, 15 twips make one device-independent pixel.
inline constexpr int TwipsPerPixel = 15;
constexpr int pixels(int twips)
{
    return twips / TwipsPerPixel;
}

// Left, top, width, height of a control in twips, from the client area's top-left corner.
struct Twips
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    QRect toPixels() const { return {pixels(left), pixels(top), pixels(width), pixels(height)}; }
};

// A font description of the window tables. The face is always "ＭＳ Ｐゴシック" with
// character set 128; only the size and the style flags vary.
struct Font
{
    double points = 9.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    QFont toQFont() const;
};

// The face the tables name, in the form Qt resolves on this platform: a proportional
// Japanese Gothic, whichever is installed first.
QFont msPGothic(double points);

// The window's default font, which controls without a font of their own use.
QFont defaultFont();

// Where a control's table puts it and the font it gives it, which every control keeps.
struct ControlDesign
{
    Twips rect {};
    std::optional<Font> font {}; // unset: the window's default font
};
// Places a control as its table says, in pixels, in its font or the window's default, and keeps
// the table's values on it.
void place(QWidget &control, const ControlDesign &design);
// What place() kept on the control; nothing for a widget it did not place.
std::optional<ControlDesign> designOf(const QWidget &control);

enum class Alignment { Left, Right, Center };

} // namespace runtime
