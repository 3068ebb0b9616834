#include "text_box.h"

#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// The document keeps a line break as a block separator (U+2029 in its raw text) and a lone LF
// as U+2028, which QTextLayout draws as a line break inside the block. QTextCursor::insertText
// makes a block of every CR LF, LF, CR and U+2029, so only the lone LF needs changing on the way in.
constexpr char16_t LineBreak = u'\u2029';
constexpr char16_t LoneLf = u'\u2028';

QString toDocument(QString text)
{
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u'\n' && (i == 0 || data[i - 1] != u'\r'))
            data[i] = LoneLf;
    }
    return text;
}

// The box's own text of a stretch of the document's raw text: one pass, one allocation.
QString fromDocument(QStringView raw)
{
    const char16_t *in = raw.utf16();
    const char16_t *end = in + raw.size();
    QString text(raw.size() + std::count(in, end, LineBreak), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (; in != end; ++in) {
        const char16_t c = *in;
        if (c == LineBreak) {
            *out++ = u'\r';
            *out++ = u'\n';
        } else {
            *out++ = c == LoneLf ? u'\n' : c;
        }
    }
    return text;
}

// Other programs get lines ending in LF, the convention here, and the replacement mark for an
// escape or any other half of a surrogate pair, as the box draws them; UTF-8 cannot carry them.
QString forOtherPrograms(QStringView raw)
{
    QString text(raw.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = raw[i];
        if (c == LineBreak || c == LoneLf)
            *out++ = u'\n';
        else if (c.isHighSurrogate() && i + 1 < size && raw[i + 1].isLowSurrogate()) {
            *out++ = c.unicode();
            *out++ = raw[++i].unicode();
        } else if (c.isSurrogate())
            *out++ = QChar::ReplacementCharacter;
        else
            *out++ = c.unicode();
    }
    return text;
}

QByteArray toBytes(const QString &text)
{
    return {reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))};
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

QString MultiLineTextBox::text() const
{
    // toPlainText() would turn both kinds of break into LF and U+00A0 into a space.
    return fromDocument(document()->toRawText());
}

void MultiLineTextBox::setText(const QString &text)
{
    // Builds the document in one go with undo off, and leaves the undo stack empty.
    setPlainText(toDocument(text));
}

void MultiLineTextBox::keyPressEvent(QKeyEvent *event)
{
    // Shift+Enter would insert a U+2028, a lone LF here: every Enter starts a new line (CR LF).
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent enter(event->type(), Qt::Key_Return, Qt::NoModifier, u"\r"_s,
                        event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData *MultiLineTextBox::createMimeDataFromSelection() const
{
    const QString selected = textCursor().selectedText();
    auto *mime = new QMimeData;
    mime->setData(rawMimeType(), toBytes(fromDocument(selected)));
    mime->setText(forOtherPrograms(selected));
    return mime;
}

bool MultiLineTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(rawMimeType()) || source->hasText();
}

void MultiLineTextBox::insertFromMimeData(const QMimeData *source)
{
    // Text from another program comes as plain text: each of its LF, CR LF and CR becomes a
    // line break of the box (CR LF), as insertText makes a block of each.
    if (source->hasFormat(rawMimeType()))
        insertPlainText(toDocument(fromBytes(source->data(rawMimeType()))));
    else if (source->hasText())
        insertPlainText(source->text());
    ensureCursorVisible();
}

} // namespace runtime
