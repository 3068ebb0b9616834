#pragma once

// An input method's composition in the text box: the preedit shows in place, in the buffer and
// underlined, yet is neither an edit, an undo step nor the box's text; its commit is one edit
// and one undo step, whatever it replaces. Kept bytes' code points in either become U+FFFD.

#include <QVariant>

class QInputMethodEvent;
class QsciScintillaBase;

namespace runtime {

class Composition
{
public:
    explicit Composition(QsciScintillaBase &view);

    // A preedit is in the buffer: `length` bytes from `start`.
    bool active() const { return m_active; }
    qint64 start() const { return m_start; }
    qint64 length() const { return m_length; }

    // Puts the event's preedit in place of the last one, after inserting its commit. True when
    // text was committed.
    bool apply(const QInputMethodEvent &event);
    // The preedit went with the text it was in (a new text was loaded).
    void forget() { m_active = false; }

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;

    QsciScintillaBase &m_view;
    bool m_active = false;
    qint64 m_start = 0;
    qint64 m_length = 0;
};

} // namespace runtime
