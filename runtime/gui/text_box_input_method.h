#pragma once

// The text box's answers to an input method's questions, as Qt's own text boxes give them: in
// the box's own coordinates, about the text without a preedit, and never more of a line than a
// window around the caret. A converter asks on every key and every caret move: the whole of a
// megabyte line on each of them left it too busy to convert anything.

#include <QVariant>

class QsciScintillaBase;

namespace runtime {

class Composition;

class InputMethodAnswers
{
public:
    // Characters of the caret's line on either side of the caret that the surrounding text holds.
    static constexpr long Reach = 500;

    InputMethodAnswers(const QsciScintillaBase &view, const Composition &composition);

    // Invalid for a question the box has no answer of its own to.
    QVariant answer(Qt::InputMethodQuery query) const;
    // Tells the input method that what it asked has changed, after Scintilla's update of the
    // view (SCN_UPDATEUI, `updated` its flags): the caret, the selection, the text or the
    // scrolling moved.
    void viewUpdated(int updated) const;

private:
    struct Window
    {
        long start = 0;
        long end = 0;
        // Where the text goes on past the preedit, which is no text of the box's yet.
        long gapStart = 0;
        long gapEnd = 0;
    };
    Window window() const;
    QString text(long start, long end) const;
    // UTF-16 units of the window's text before `position`.
    int unitsBefore(const Window &window, long position) const;
    QRect rectangleAt(long position) const;
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;

    const QsciScintillaBase &m_view;
    const Composition &m_composition;
};

} // namespace runtime
