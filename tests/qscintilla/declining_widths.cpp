// The engine's measuring of unshaped text, declining every run: linked in its place, it leaves
// all measuring to QTextLayout, which is what the summed advances must equal.
// Scintilla's platform header, as the engine is built: the Qt platform, which needs QPainter.
#include <QPainter>

#include <UnshapedWidths.h>

namespace Scintilla {

bool MeasureUnshapedWidths(const QFont &, const QPaintDevice *, const char *, int, XYPOSITION *)
{
    return false;
}

void ForgetUnshapedWidths(const QFont &) { }

} // namespace Scintilla
