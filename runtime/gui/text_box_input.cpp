/*
 * Applies input method events to a Scintilla view, keeping the text still being composed in the
 * buffer but out of the undo history. Each event is handled in a fixed order: the previous preedit
 * is deleted, committed text goes in as one undo step, then any new preedit is inserted and marked
 * with an indicator. The start and byte length remembered from one event are what the next one
 * deletes, so the buffer must not change in between.
 */
#include "text_box_input.h"

#include "runtime/files/utf8_text.h"
#include "scintilla.h"

#include <QInputMethodEvent>

namespace runtime {

namespace {
// Scintilla's first indicator for a container's own use: the input method's preedit.
constexpr int PreeditIndicator = 8;
} // namespace

Composition::Composition(QsciScintillaBase &view) : m_view(view)
{
    send(QsciScintillaBase::SCI_INDICSETSTYLE, PreeditIndicator,
         QsciScintillaBase::INDIC_COMPOSITIONTHIN);
    send(QsciScintillaBase::SCI_INDICSETUNDER, PreeditIndicator, 1);
}

long Composition::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_view.SendScintilla(message, wParam, lParam);
}

bool Composition::apply(const QInputMethodEvent &event)
{
    const bool wasActive = m_active;
    if (m_active) {
        // The old preedit goes as it came: outside the undo history.
        send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
        send(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(m_start),
             long(m_length));
        send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
        // The last event may have left the caret inside the preedit; the replacement offsets below
        // are counted from here.
        send(QsciScintillaBase::SCI_GOTOPOS, long(m_start));
        m_active = false;
    }
    const QString commit = event.commitString();
    // An empty commit string with a replacement length still counts: it deletes text around the
    // caret.
    const bool committed = !commit.isEmpty() || event.replacementLength() > 0;
    if (committed) {
        send(QsciScintillaBase::SCI_BEGINUNDOACTION);
        if (event.replacementLength() > 0) {
            const long caret = send(QsciScintillaBase::SCI_GETCURRENTPOS);
            const long from =
                    send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS,
                         static_cast<unsigned long>(caret), long(event.replacementStart()));
            const long to = send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS,
                                 static_cast<unsigned long>(from), long(event.replacementLength()));
            send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(from), to);
        }
        const QByteArray utf8 = textFromOutside(commit);
        // SCI_ADDTEXT does not replace a selection, so the selected range is emptied first.
        m_view.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, "");
        m_view.SendScintilla(QsciScintillaBase::SCI_ADDTEXT,
                             static_cast<unsigned long>(utf8.size()), utf8.constData());
        send(QsciScintillaBase::SCI_ENDUNDOACTION);
    }
    const QString preedit = event.preeditString();
    if (!preedit.isEmpty()) {
        // Composing over a selection removes it first, an edit of its own.
        if (!wasActive && send(QsciScintillaBase::SCI_GETSELECTIONEMPTY) == 0)
            m_view.SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, "");
        const QByteArray utf8 = textFromOutside(preedit);
        m_active = true;
        m_start = send(QsciScintillaBase::SCI_GETCURRENTPOS);
        send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
        m_view.SendScintilla(QsciScintillaBase::SCI_ADDTEXT,
                             static_cast<unsigned long>(utf8.size()), utf8.constData());
        send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1);
        // Measured in bytes from how far the caret moved: two kana are 2 UTF-16 units but 6 bytes.
        m_length = send(QsciScintillaBase::SCI_GETCURRENTPOS) - m_start;
        send(QsciScintillaBase::SCI_SETINDICATORCURRENT, PreeditIndicator);
        send(QsciScintillaBase::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m_start),
             long(m_length));
        for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
            if (attribute.type != QInputMethodEvent::Cursor)
                continue;
            // The cursor attribute counts UTF-16 units, so start 1 in a preedit of two kana lands
            // at m_start + 3.
            const long caret = send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS,
                                    static_cast<unsigned long>(m_start), long(attribute.start));
            send(QsciScintillaBase::SCI_GOTOPOS, caret);
        }
    }
    // False when only the preedit changed, or was cancelled.
    return committed;
}

} // namespace runtime
