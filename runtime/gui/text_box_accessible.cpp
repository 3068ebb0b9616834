/*
 * Presents the multi-line text box to assistive tools, answering their questions and carrying out
 * their edits. A tool counts in UTF-16 units of the readable text, while Scintilla counts in
 * bytes, so offsets coming in go through positionOf, the message goes out through send, and
 * positions coming back go through offsetOf. No text or caret is stored here: the box is asked
 * afresh each time. The offsets mean something only once the box has been told to followReaders,
 * which happens at construction when a tool is active, or at the first request for a text
 * interface.
 */
#include "text_box_accessible.h"

#include "text_box.h"

#include <QAccessible>

#include <algorithm>

namespace runtime {

namespace {

// A few lines of the text, for Qt's own rules of characters, words and sentences: they would
// otherwise read the whole text for every question.
class LinesText : public QAccessibleTextInterface
{
public:
    explicit LinesText(QString text) : m_text(std::move(text)) { }

    // Qt's boundary search needs just text and characterCount, so the caret, selection and
    // geometry members are empty answers that satisfy the abstract interface.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString m_text;
};

} // namespace

TextBoxAccessible::TextBoxAccessible(MultiLineTextBox *box)
    : QAccessibleWidget(box, QAccessible::EditableText)
{
    // Qt makes an interface for every widget whose accessible name is set, whether an assistive
    // tool is there or not; the box's index of offsets, which costs every load and edit, is kept
    // only once one is.
    if (QAccessible::isActive())
        box->followReaders();
}

MultiLineTextBox &TextBoxAccessible::box() const
{
    // The cast holds because the constructor accepts nothing but a MultiLineTextBox.
    return *static_cast<MultiLineTextBox *>(widget());
}

long TextBoxAccessible::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return box().SendScintilla(message, wParam, lParam);
}

int TextBoxAccessible::offsetOf(qint64 position) const
{
    return box().offsetOf(position);
}

qint64 TextBoxAccessible::positionOf(int offset) const
{
    return box().positionOf(offset);
}

void *TextBoxAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Whoever asks for the text is a reader of it: from now on the box tells of its changes,
    // and Scintilla keeps the index of offsets.
    if (type == QAccessible::TextInterface || type == QAccessible::EditableTextInterface)
        box().followReaders();
    // The result is a void pointer, so each cast must first reach the exact base class: the bases
    // lie at different addresses within the object, and returning plain this would hand out the
    // wrong one.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TextBoxAccessible::text(QAccessible::Text type) const
{
    // The value is the whole text in its readable form, so its length agrees with the offsets a
    // tool uses elsewhere.
    if (type == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(type);
}

void TextBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // The box reports at most one selection, index 0; any other index, or an empty selection,
    // leaves both offsets at 0.
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = offsetOf(send(QsciScintillaBase::SCI_GETSELECTIONSTART));
    *endOffset = offsetOf(send(QsciScintillaBase::SCI_GETSELECTIONEND));
}

int TextBoxAccessible::selectionCount() const
{
    return send(QsciScintillaBase::SCI_GETSELECTIONEMPTY) ? 0 : 1;
}

void TextBoxAccessible::addSelection(int startOffset, int endOffset)
{
    // With a single selection to offer, adding one replaces whatever was selected before.
    setSelection(0, startOffset, endOffset);
}

void TextBoxAccessible::removeSelection(int selectionIndex)
{
    // Collapses the selection onto the caret, which therefore stays where it is.
    if (selectionIndex == 0)
        send(QsciScintillaBase::SCI_SETEMPTYSELECTION,
             static_cast<unsigned long>(send(QsciScintillaBase::SCI_GETCURRENTPOS)));
}

void TextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The first argument becomes the anchor and the second the caret, so the caret ends up at
    // endOffset.
    send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(positionOf(startOffset)),
         long(positionOf(endOffset)));
}

int TextBoxAccessible::cursorPosition() const
{
    return offsetOf(send(QsciScintillaBase::SCI_GETCURRENTPOS));
}

void TextBoxAccessible::setCursorPosition(int position)
{
    // SCI_GOTOPOS also drops the selection and scrolls the caret into view.
    send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(positionOf(position)));
}

QString TextBoxAccessible::text(int startOffset, int endOffset) const
{
    if (endOffset <= startOffset)
        return {};
    // Offsets within a mark's reading: the marks read whole, then cut to the offsets.
    const qint64 start = positionOf(startOffset);
    qint64 end = positionOf(endOffset);
    // For a mark read as "x80" at offsets 0 to 3, a request for 1 to 2 finds both positions at the
    // mark's start. The end is then moved past the mark, "x80" is read whole, and mid(1, 1) gives
    // "8". Without this step the range would be empty.
    if (offsetOf(end) < endOffset)
        end = send(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(end));
    return box().readable(start, end).mid(startOffset - offsetOf(start), endOffset - startOffset);
}

int TextBoxAccessible::characterCount() const
{
    return offsetOf(send(QsciScintillaBase::SCI_GETLENGTH));
}

qint64 TextBoxAccessible::lineOf(int offset) const
{
    // Answered from Scintilla's UTF-16 line index, so it depends on that index being kept.
    return send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(offset),
                long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
}

QString TextBoxAccessible::lineText(qint64 line, int *startOffset) const
{
    const qint64 start =
            send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const qint64 end =
            send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
    *startOffset = offsetOf(start);
    // The end is the start of the next line, so the line's own break is included. A negative
    // answer means there is no such line, and the end of the text is used instead.
    return text(*startOffset, offsetOf(end < 0 ? send(QsciScintillaBase::SCI_GETLENGTH) : end));
}

QString TextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int *startOffset, int *endOffset) const
{
    // An offset of -2 stands for the caret.
    if (offset == -2)
        offset = cursorPosition();
    if (boundaryType == QAccessible::NoBoundary) {
        *startOffset = 0;
        *endOffset = characterCount();
        return text(0, *endOffset);
    }
    const qint64 line = lineOf(offset);
    // Lines do not wrap in this box, so a paragraph and a line are the same stretch.
    if (boundaryType == QAccessible::LineBoundary ||
        boundaryType == QAccessible::ParagraphBoundary) {
        const QString lineString = lineText(line, startOffset);
        *endOffset = *startOffset + int(lineString.size());
        return lineString;
    }
    // Characters, words and sentences by Qt's rules, over the line and its neighbours.
    const qint64 lines = send(QsciScintillaBase::SCI_GETLINECOUNT);
    // Becomes the offset at which the joined lines begin, needed to convert to and from offsets in
    // the whole text.
    int first = 0;
    QString around = lineText(std::max<qint64>(line - 1, 0), &first);
    // At most three lines are joined, fewer at either end of the text. A sentence reaching beyond
    // them is cut at their edge.
    for (qint64 next = std::max<qint64>(line - 1, 0) + 1; next <= std::min(line + 1, lines - 1);
         ++next) {
        int ignored = 0;
        around += lineText(next, &ignored);
    }
    // With first at 100, offset 112 is looked up as 12; a word found at 10 to 15 is reported as
    // 110 to 115.
    const QString found =
            LinesText(around).textAtOffset(offset - first, boundaryType, startOffset, endOffset);
    *startOffset += first;
    *endOffset += first;
    return found;
}

QString TextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    if (offset == -2)
        offset = cursorPosition();
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    // A unit starting at 0 has nothing before it, and without a boundary the unit is the whole
    // text. Otherwise, for a unit at 6 to 11, the answer is the unit holding offset 5.
    if (start <= 0 || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString TextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int *startOffset, int *endOffset) const
{
    if (offset == -2)
        offset = cursorPosition();
    int start = 0;
    int end = 0;
    textAtOffset(offset, boundaryType, &start, &end);
    if (end >= characterCount() || boundaryType == QAccessible::NoBoundary) {
        *startOffset = *endOffset = -1;
        return {};
    }
    // The end offset is exclusive, so it is already the first offset of the following unit.
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QRect TextBoxAccessible::characterRect(int offset) const
{
    const qint64 position = positionOf(offset);
    const long x = send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(position));
    const long y = send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, long(position));
    const long line =
            send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long after =
            send(QsciScintillaBase::SCI_POSITIONAFTER, static_cast<unsigned long>(position));
    long width = 0;
    // The width is the distance to the next caret stop on the same line. At a line break or the
    // end of the text there is none, so the width stays 0 and is raised to 1 below, keeping the
    // rectangle from being empty.
    if (after > position &&
        send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(after)) == line)
        width = send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, after) - x;
    const long height = send(QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line));
    const QPoint topLeft = box().viewport()->mapToGlobal(QPoint(int(x), int(y)));
    return {topLeft, QSize(int(std::max(width, 1L)), int(height))};
}

int TextBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = box().viewport()->mapFromGlobal(point);
    const long position = send(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE,
                               static_cast<unsigned long>(local.x()), long(local.y()));
    // Scintilla answers -1 when no character is near the point; that must be passed on, not
    // converted as a position.
    return position < 0 ? -1 : offsetOf(position);
}

void TextBoxAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The second argument is the primary end, so the start of the range is favoured when the whole
    // does not fit in view.
    send(QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(positionOf(endIndex)),
         long(positionOf(startIndex)));
}

QString TextBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    // One look for the whole text: the attributes of the character at the offset.
    *startOffset = offset;
    *endOffset = offset + 1;
    return {};
}

void TextBoxAccessible::deleteText(int startOffset, int endOffset)
{
    const qint64 start = positionOf(startOffset);
    // SCI_DELETERANGE takes a length in bytes, hence the difference of positions and not of
    // offsets: "é" is one offset but two bytes.
    send(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(start),
         long(positionOf(endOffset) - start));
}

void TextBoxAccessible::insertText(int offset, const QString &text)
{
    // Text from a tool is input from outside, so it is filtered here to keep it from forging kept
    // bytes. The local array keeps the bytes alive during the call.
    const QByteArray utf8 = textFromOutside(text);
    box().SendScintilla(QsciScintillaBase::SCI_INSERTTEXT,
                        static_cast<unsigned long>(positionOf(offset)), utf8.constData());
}

void TextBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    // Grouping makes the replacement one undo step. Deleting comes first because an insertion
    // would shift endOffset, whereas startOffset still holds after the deletion.
    send(QsciScintillaBase::SCI_BEGINUNDOACTION);
    deleteText(startOffset, endOffset);
    insertText(startOffset, text);
    send(QsciScintillaBase::SCI_ENDUNDOACTION);
}

} // namespace runtime
