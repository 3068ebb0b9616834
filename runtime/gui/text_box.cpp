#include "text_box.h"

#include "keys.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

#include <cstring>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// Every line end is a block of the document, so that QPlainTextEdit lays out and repaints one
// line at a time also in a file with LF line ends. The kind of a line end is kept in the
// character format of its block separator: a separator is inserted and deleted together with
// its format, so typing, deleting, undo and redo keep each line end's kind, where a block's own
// format would be carried over to its neighbour when blocks merge.
constexpr int LoneLfProperty = QTextFormat::UserProperty + 1;
constexpr char16_t BlockSeparator = u'\u2029';

QTextCharFormat lineEnd(bool loneLf)
{
    QTextCharFormat format;
    if (loneLf)
        format.setProperty(LoneLfProperty, true);
    return format;
}

// Inserts the box's own text at the cursor. A run of lines whose ends are of one kind goes in
// with one insertText, which makes a block of every CR LF, LF, CR, U+2029, U+FDD0 and U+FDD1
// in it; so a file with one kind of line end is a single call.
void insertBoxText(QTextCursor &cursor, const QString &text)
{
    const auto *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    qsizetype lineStart = 0;
    bool inRun = false;
    bool runIsLoneLf = false;
    for (qsizetype i = 0; i < size; ++i) {
        bool loneLf = false;
        switch (data[i]) {
        case u'\n':
            loneLf = true;
            break;
        case u'\r':
            if (i + 1 < size && data[i + 1] == u'\n')
                ++i;
            break;
        case BlockSeparator:
        case u'\uFDD0':
        case u'\uFDD1':
            break;
        default:
            continue;
        }
        if (inRun && loneLf != runIsLoneLf) {
            cursor.insertText(text.mid(runStart, lineStart - runStart), lineEnd(runIsLoneLf));
            runStart = lineStart;
        }
        inRun = true;
        runIsLoneLf = loneLf;
        lineStart = i + 1;
    }
    cursor.insertText(text.mid(runStart), lineEnd(runIsLoneLf));
}

// The box's own text of raw document text (block separators as U+2029) that starts in `block`.
QString boxText(QTextBlock block, const QString &raw)
{
    const QStringView view(raw);
    QString text;
    text.reserve(raw.size() + view.count(QChar(BlockSeparator)));
    int knownFormat = -1;
    bool knownIsLoneLf = false;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = view.indexOf(QChar(BlockSeparator), pos);
        if (end < 0) {
            text.append(view.mid(pos));
            return text;
        }
        text.append(view.mid(pos, end - pos));
        block = block.next();
        // The separator before a block is the one that ends the line before it; its format is
        // one of very few, so it is read once per format, not once per line.
        const int format = block.charFormatIndex();
        if (format != knownFormat) {
            knownFormat = format;
            knownIsLoneLf = block.charFormat().boolProperty(LoneLfProperty);
        }
        text.append(knownIsLoneLf ? QStringView(u"\n") : QStringView(u"\r\n"));
        pos = end + 1;
    }
}

// Other programs get lines ending in LF, the convention here, and the replacement mark for an
// escape or any other half of a surrogate pair, as the box draws them: UTF-8 cannot carry them.
QString forOtherPrograms(const QString &raw)
{
    QString text(raw.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = raw[i];
        if (c == QChar(BlockSeparator)) {
            *out++ = u'\n';
        } else if (c.isHighSurrogate() && i + 1 < size && raw[i + 1].isLowSurrogate()) {
            *out++ = c.unicode();
            *out++ = raw[++i].unicode();
        } else if (c.isSurrogate()) {
            *out++ = QChar::ReplacementCharacter;
        } else {
            *out++ = c.unicode();
        }
    }
    return text;
}

QByteArray toBytes(const QString &text)
{
    return {reinterpret_cast<const char *>(text.utf16()),
            text.size() * qsizetype(sizeof(char16_t))};
}

QString fromBytes(const QByteArray &bytes)
{
    QString text(bytes.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), size_t(text.size()) * sizeof(char16_t));
    return text;
}

} // namespace

MultiLineTextBox::MultiLineTextBox(Form &form, const Design &design) : QPlainTextEdit(form.client())
{
    setGeometry(design.rect.toPixels());
    setFont(design.font ? design.font->toQFont() : defaultFont());
    // Scroll bars "both": always there, and a long line runs on to the right instead of wrapping.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(NoWrap);
    setTabChangesFocus(true);
    setText(design.text);
}

QString MultiLineTextBox::rawMimeType()
{
    return u"application/x-sayarino-text-utf16"_s;
}

Utf8Text MultiLineTextBox::text() const
{
    // toPlainText() would turn every line end into LF and U+00A0 into a space.
    return Utf8Text::fromString(boxText(document()->firstBlock(), document()->toRawText()));
}

void MultiLineTextBox::setText(const Utf8Text &text)
{
    setText(text.toString());
}

void MultiLineTextBox::setText(const QString &text)
{
    // Qt's own reset of cursor, scrolling and undo stack, then the document built in one edit
    // block with undo off, so there is nothing to undo afterwards.
    clear();
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    insertBoxText(cursor, text);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    moveCursor(QTextCursor::Start);
}

void MultiLineTextBox::keyPressEvent(QKeyEvent *event)
{
    if (isAccessKeyChord(event)) {
        event->accept();
        return;
    }
    // Enter and Shift+Enter both start a new line ended by CR LF: Qt would give the new line
    // end the format of the character before it, or a U+2028 for Shift+Enter.
    if (event->matches(QKeySequence::InsertParagraphSeparator) ||
        event->matches(QKeySequence::InsertLineSeparator)) {
        QTextCursor cursor = textCursor();
        cursor.insertBlock(QTextBlockFormat(), lineEnd(false));
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData *MultiLineTextBox::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const QString raw = cursor.selectedText();
    auto *mime = new QMimeData;
    mime->setData(rawMimeType(),
                  toBytes(boxText(document()->findBlock(cursor.selectionStart()), raw)));
    mime->setText(forOtherPrograms(raw));
    return mime;
}

bool MultiLineTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(rawMimeType()) || source->hasText();
}

void MultiLineTextBox::insertFromMimeData(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (source->hasFormat(rawMimeType()))
        insertBoxText(cursor, fromBytes(source->data(rawMimeType())));
    else if (source->hasText())
        // Each LF, CR LF and CR of another program becomes a line end of the box's own, CR LF.
        cursor.insertText(source->text(), lineEnd(false));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace runtime
