/*
 * Answers the questions Qt's input method framework puts to a Scintilla text box, and tells it
 * when earlier answers have gone stale. Questions about text start from window(), which picks a
 * stretch of the caret's line and marks the preedit in it as a gap; text() reads the bytes on
 * either side, and unitsBefore() turns byte positions into UTF-16 offsets. Rectangles come from
 * rectangleAt() without a window. Nothing is cached: an answer reads the view and the composition
 * as they stand, so both must outlive this object.
 */
#include "text_box_input_method.h"

#include "scintilla.h"
#include "text_box_input.h"

#include <QFont>
#include <QGuiApplication>
#include <QInputMethod>
#include <QRect>

#include <algorithm>

namespace runtime {

InputMethodAnswers::InputMethodAnswers(const QsciScintillaBase &view,
                                       const Composition &composition)
    : m_view(view), m_composition(composition)
{ }

long InputMethodAnswers::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_view.SendScintilla(message, wParam, lParam);
}

InputMethodAnswers::Window InputMethodAnswers::window() const
{
    // While composing, the caret is inside the preedit; the text around it is the box's.
    const long caret = send(QsciScintillaBase::SCI_GETCURRENTPOS);
    // Without a preedit the gap is empty and sits at the caret, so the code below needs no second
    // case.
    const long gapStart = m_composition.active() ? long(m_composition.start()) : caret;
    const long gapEnd = m_composition.active() ? gapStart + long(m_composition.length()) : caret;
    const long line =
            send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(gapStart));
    const long lineStart =
            send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd =
            send(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // Scintilla answers 0 for a position past either end of the text.
    long start = send(QsciScintillaBase::SCI_POSITIONRELATIVE, static_cast<unsigned long>(gapStart),
                      -Reach);
    // A reach past the start of the text came back as 0, which this lifts to the line's start, as
    // it does a reach into earlier lines. With the caret 600 characters into a line of 2000, the
    // window begins at character 100 and the caret's offset in it is 500.
    start = std::max(start, lineStart);
    long end = send(QsciScintillaBase::SCI_POSITIONRELATIVE, static_cast<unsigned long>(gapEnd),
                    Reach);
    if (end < gapEnd)
        end = lineEnd;
    end = std::min(end, lineEnd);
    // A preedit holding a line break would end beyond this line's end. The window must still
    // contain the whole gap, as unitsBefore() relies on start <= gapStart <= gapEnd <= end.
    return {start, std::max(end, gapEnd), gapStart, gapEnd};
}

QString InputMethodAnswers::text(long start, long end) const
{
    if (end <= start)
        return {};
    // The pointer leads into Scintilla's own buffer and holds until the text changes, so the bytes
    // are decoded into a QString at once.
    const auto *bytes =
            reinterpret_cast<const char *>(send(QsciScintillaBase::SCI_GETRANGEPOINTER,
                                                static_cast<unsigned long>(start), end - start));
    return QString::fromUtf8(bytes, end - start);
}

int InputMethodAnswers::unitsBefore(const Window &window, long position) const
{
    position = std::clamp(position, window.start, window.end);
    if (position <= window.gapStart)
        return int(text(window.start, position).size());
    // The preedit's bytes are left out of the count. With a window from 10 to 30, a gap from 15 to
    // 18 and ASCII text, position 20 gives 5 + 2 = 7, and a position inside the gap gives 5, as
    // gapStart does.
    return int(text(window.start, window.gapStart).size() +
               text(window.gapEnd, std::max(position, window.gapEnd)).size());
}

QRect InputMethodAnswers::rectangleAt(long position) const
{
    // Scintilla's points are the viewport's; the question is asked of the box, frame and all.
    const QPoint origin = m_view.viewport()->geometry().topLeft();
    const long line =
            send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const int x = int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position));
    const int y = int(send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position));
    const int width = int(send(QsciScintillaBase::SCI_GETCARETWIDTH));
    const int height =
            int(send(QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
    // A caret width of 0 would make the rectangle empty, hence at least one pixel.
    return QRect(origin + QPoint(x, y), QSize(std::max(width, 1), height));
}

QVariant InputMethodAnswers::answer(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return m_view.isEnabled();
    case Qt::ImReadOnly:
        return send(QsciScintillaBase::SCI_GETREADONLY) != 0;
    case Qt::ImHints:
        return int(m_view.inputMethodHints());
    case Qt::ImFont:
        return m_view.font();
    case Qt::ImInputItemClipRectangle:
        return m_view.viewport()->geometry();
    case Qt::ImCursorRectangle:
        return rectangleAt(send(QsciScintillaBase::SCI_GETCURRENTPOS));
    case Qt::ImAnchorRectangle:
        return rectangleAt(send(m_composition.active() ? QsciScintillaBase::SCI_GETCURRENTPOS
                                                       : QsciScintillaBase::SCI_GETANCHOR));
    default:
        break;
    }
    // Questions not handled here leave before any text is read.
    if (query != Qt::ImSurroundingText && query != Qt::ImCursorPosition &&
        query != Qt::ImAnchorPosition && query != Qt::ImCurrentSelection &&
        query != Qt::ImTextBeforeCursor && query != Qt::ImTextAfterCursor)
        return {};
    const Window around = window();
    const int caret = unitsBefore(around, around.gapStart);
    // An anchor off the caret's line is at that end of it, as in Qt's own text boxes; no
    // selection while composing, which replaced it.
    const int anchor = m_composition.active()
            ? caret
            : unitsBefore(around, send(QsciScintillaBase::SCI_GETANCHOR));
    // The offsets caret and anchor index into this joined string, in which the preedit has no
    // place.
    const QString surrounding =
            text(around.start, around.gapStart) + text(around.gapEnd, around.end);
    switch (query) {
    case Qt::ImSurroundingText:
        return surrounding;
    case Qt::ImCursorPosition:
        return caret;
    case Qt::ImAnchorPosition:
        return anchor;
    case Qt::ImCurrentSelection:
        // The part of the selection in the window: a converter reads it to convert it again,
        // and a selection of the whole text would be the whole text on every caret move.
        return surrounding.mid(std::min(caret, anchor), std::abs(caret - anchor));
    case Qt::ImTextBeforeCursor:
        return surrounding.left(caret);
    case Qt::ImTextAfterCursor:
        return surrounding.mid(caret);
    default:
        return {};
    }
}

void InputMethodAnswers::viewUpdated(int updated) const
{
    if (!m_view.hasFocus())
        return;
    // Scrolling counts too: the caret keeps its place in the text, but its rectangle in the box
    // moves.
    if (updated &
        (QsciScintillaBase::SC_UPDATE_SELECTION | QsciScintillaBase::SC_UPDATE_CONTENT |
         QsciScintillaBase::SC_UPDATE_V_SCROLL | QsciScintillaBase::SC_UPDATE_H_SCROLL))
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

} // namespace runtime
