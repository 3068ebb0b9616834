#pragma once

// What an assistive tool reads of the text box: its text, caret and selection, in UTF-16
// offsets as Qt's accessibility gives them. Scintilla's line character index turns a byte
// position into an offset and back at a cost that grows with the line, not with the position,
// so typing and caret moves cost the same at the end of a large text as at its start.

#include "text_box.h"

#include <QAccessibleWidget>

namespace runtime {

class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface
{
public:
    explicit TextBoxAccessible(MultiLineTextBox *box);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    MultiLineTextBox &box() const;
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    // The line `line` (with its line end) and the offset it starts at.
    QString lineText(qint64 line, int *startOffset) const;
    qint64 lineOf(int offset) const;
    int offsetOf(qint64 position) const;
    qint64 positionOf(int offset) const;
};

} // namespace runtime
