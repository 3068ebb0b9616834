#include "text_box_clipboard.h"

#include "text_box.h"

#include "foreign_text.h"

#include "runtime/files/memory.h"
#include "runtime/files/messages.h"
#include "runtime/files/utf8_text.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// The bytes of another program's text converted at a time.
constexpr qsizetype PastePieceBytes = qsizetype(1) << 20;

const char ReplacementMark[] = "\xEF\xBF\xBD";

// What other programs get: lines ending in LF, the convention here, and the replacement mark for
// a kept byte, as there is no byte that UTF-8 text could carry it as.
QByteArray forOtherPrograms(const QByteArray &utf8)
{
    QByteArray text;
    text.reserve(utf8.size());
    const char *data = utf8.constData();
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
            text.append('\n');
        } else if (i + 4 <= size && isKeptByte(data + i)) {
            text.append(ReplacementMark, 3);
            i += 3;
        } else {
            text.append(data[i]);
        }
    }
    return text;
}

// Another program's plain text as Qt gives it, in UTF-8: its UTF-8 form where it offers one, else
// its text, else, offered alone, the box's old format read as plain text.
QByteArray plainBytesOf(const QMimeData *data)
{
    const QString utf8 = u"text/plain;charset=utf-8"_s;
    if (data->hasFormat(utf8))
        return data->data(utf8);
    if (data->hasText())
        return data->text().toUtf8();
    return data->data(textBoxMimeType());
}

// What may be pasted whole, with the refusal's figures when it may not.
struct PasteRoom
{
    std::optional<qint64> left = memoryLimits().least();
    qint64 need = 0;

    // Whether `bytes` of converted text in `lines`, beside the box's text and what else is held
    // meanwhile, fit in what was left when the paste began.
    bool fits(qint64 bytes, qint64 lines, qint64 beside)
    {
        need = memoryToPaste(bytes, lines, beside);
        return !left || need <= *left;
    }
};

} // namespace

TextBoxMimeData::TextBoxMimeData(QByteArray utf8) : m_utf8(std::move(utf8)) { }

TextBoxMimeData::TextBoxMimeData(Source source) : m_source(std::move(source)) { }

std::optional<QByteArray> TextBoxMimeData::text() const
{
    if (m_utf8)
        return m_utf8;
    return m_source ? m_source() : std::nullopt;
}

std::optional<QByteArray> TextBoxMimeData::ownText(const QMimeData *data)
{
    // The clipboard gives back the very object this process set for as long as this process
    // owns it, and a drag within the program drops it; another program's data is never one.
    if (const auto *own = qobject_cast<const TextBoxMimeData *>(data))
        return own->text();
    return std::nullopt;
}

QStringList TextBoxMimeData::formats() const
{
    return {u"text/plain;charset=utf-8"_s, u"text/plain"_s};
}

bool TextBoxMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant TextBoxMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!mimeType.startsWith(u"text/plain"_s))
        return {};
    // Made when another program asks (a source makes its text only if that fits in the memory
    // left), then converted only if the forms on the way fit too: the one for other programs,
    // and Qt's UTF-16 of it where it asks for a string. Else the program asking gets nothing.
    std::optional<QByteArray> utf8 = text();
    const bool asString = type.id() != QMetaType::QByteArray;
    if (!utf8 || !fitsInMemory(utf8->size(), asString ? copiesToServe : 1))
        return {};
    QByteArray plain = forOtherPrograms(*utf8);
    utf8.reset();
    if (!asString)
        return plain;
    return QString::fromUtf8(QByteArrayView(plain));
}

QString textBoxMimeType()
{
    return u"application/x-sayarino-text-utf8"_s;
}

bool canInsertFrom(const QMimeData *data)
{
    return data &&
            (qobject_cast<const TextBoxMimeData *>(data) || data->hasText() ||
             data->hasFormat(textBoxMimeType()));
}

std::optional<QByteArray> insertableFrom(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    if (qobject_cast<const TextBoxMimeData *>(data))
        return TextBoxMimeData::ownText(data);
    if (!data->hasText() && !data->hasFormat(textBoxMimeType()))
        return std::nullopt;
    ForeignText text([](qint64, qint64) { return true; });
    text.take(plainBytesOf(data));
    text.finish();
    QByteArray whole;
    whole.reserve(text.size());
    for (const QByteArray &piece : text.pieces())
        whole.append(piece);
    return whole;
}

bool fitsInMemory(qint64 bytes, int copies)
{
    const std::optional<qint64> left = memoryLimits().least();
    return !left || *left >= memoryToHold(bytes * copies);
}

// The box's clipboard and drops.

std::optional<QByteArray> MultiLineTextBox::selectedBytes(ClipboardEdit edit)
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    if (start == end)
        return std::nullopt;
    // The copy for the clipboard, and for a cut the one the undo history keeps of what goes;
    // beside them, the forms the clipboard makes when it is read: a copy that could not be read
    // back is refused now rather than found empty later.
    const int copies = (edit == ClipboardEdit::Cut ? 2 : 1) + copiesToServe;
    const qint64 need = memoryToHold(qint64(end - start) * copies);
    const std::optional<qint64> left = memoryLimits().least();
    if (left && *left < need) {
        tell(clipboardMemoryNotice(edit, need, *left));
        return std::nullopt;
    }
    // The range alone, straight from the buffer: Scintilla's own copy makes three of it and
    // turns every NUL into a space.
    const auto *bytes = reinterpret_cast<const char *>(SendScintilla(
            SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), long(end - start)));
    return QByteArray(bytes, end - start);
}

void MultiLineTextBox::copy()
{
    endComposition();
    if (std::optional<QByteArray> selected = selectedBytes(ClipboardEdit::Copy))
        QGuiApplication::clipboard()->setMimeData(new TextBoxMimeData(std::move(*selected)));
}

void MultiLineTextBox::cut()
{
    endComposition();
    if (std::optional<QByteArray> selected = selectedBytes(ClipboardEdit::Cut)) {
        QGuiApplication::clipboard()->setMimeData(new TextBoxMimeData(std::move(*selected)));
        SendScintilla(SCI_CLEAR);
    }
}

void MultiLineTextBox::paste()
{
    endComposition();
    pasteFrom(QClipboard::Clipboard);
}

void MultiLineTextBox::pasteFrom(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool own =
            mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (own ||
        !pasteFromX11(mode == QClipboard::Selection ? X11Selection::Primary
                                                    : X11Selection::Clipboard))
        pasteFrom(clipboard->mimeData(mode));
}

bool MultiLineTextBox::pasteFromX11(X11Selection selection)
{
    // Checked as it comes, against what was left before any of it: what would not fit is never
    // taken whole.
    PasteRoom room;
    const qint64 document = SendScintilla(SCI_GETLENGTH);
    ForeignText text([&](qint64 bytes, qint64 lines) { return room.fits(bytes, lines, document); });
    const std::optional<bool> whole = readX11Selection(selection, text);
    if (!whole)
        return false;
    if (*whole && text.finish())
        insertPieces(text.pieces(), text.size());
    else if (text.refused())
        tell(clipboardMemoryNotice(ClipboardEdit::Paste, room.need, *room.left));
    return true;
}

void MultiLineTextBox::pasteFrom(const QMimeData *source)
{
    if (!canInsertFrom(source))
        return;
    PasteRoom room;
    const qint64 document = SendScintilla(SCI_GETLENGTH);
    if (qobject_cast<const TextBoxMimeData *>(source)) {
        // The box's own text, held already: as it stands.
        const std::optional<QByteArray> own = TextBoxMimeData::ownText(source);
        if (!own || own->isEmpty())
            return;
        if (!room.fits(own->size(), own->count('\n'), document)) {
            tell(clipboardMemoryNotice(ClipboardEdit::Paste, room.need, *room.left));
            return;
        }
        insertRaw(*own);
        return;
    }
    // Another program's, whole as Qt read it: converted a piece at a time beside it.
    QByteArray bytes = plainBytesOf(source);
    const qint64 held = bytes.size();
    ForeignText text(
            [&](qint64 size, qint64 lines) { return room.fits(size, lines, document + held); });
    for (qsizetype at = 0; at < bytes.size(); at += PastePieceBytes)
        if (!text.take(
                    QByteArrayView(bytes).sliced(at, std::min(PastePieceBytes, bytes.size() - at))))
            break;
    bytes = QByteArray();
    if (text.finish())
        insertPieces(text.pieces(), text.size());
    else
        tell(clipboardMemoryNotice(ClipboardEdit::Paste, room.need, *room.left));
}

void MultiLineTextBox::insertRaw(const QByteArray &utf8)
{
    // One undo step.
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_REPLACESEL, 0UL, "");
    SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SCROLLCARET);
}

void MultiLineTextBox::insertPieces(std::vector<QByteArray> &pieces, qint64 size)
{
    if (size == 0)
        return;
    // One undo step and one change; the buffer makes room for the whole first, so that it moves
    // once, and each piece goes as soon as the buffer has it.
    ++m_quiet;
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_REPLACESEL, 0UL, "");
    SendScintilla(SCI_ALLOCATE,
                  static_cast<unsigned long>(SendScintilla(SCI_GETLENGTH) + size + LoadSlack));
    for (QByteArray &piece : pieces) {
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(piece.size()), piece.constData());
        piece = QByteArray();
    }
    SendScintilla(SCI_ENDUNDOACTION);
    --m_quiet;
    SendScintilla(SCI_SCROLLCARET);
    Q_EMIT textChanged();
}

std::function<std::optional<QByteArray>()> MultiLineTextBox::selectionSource() const
{
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    return [box = QPointer<const MultiLineTextBox>(this), start, end,
            generation = m_generation]() -> std::optional<QByteArray> {
        // The selection as it was when offered, while the text is still the one it was made in.
        if (!box || box->m_generation != generation || !fitsInMemory(end - start))
            return std::nullopt;
        const auto *bytes = reinterpret_cast<const char *>(box->SendScintilla(
                SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), long(end - start)));
        return QByteArray(bytes, end - start);
    };
}

QMimeData *MultiLineTextBox::toMimeData(const QByteArray &, bool) const
{
    // Scintilla's text for a drag has every NUL made a space, and for the primary selection
    // (patches/qscintilla) there is none: the selection is read from the buffer instead, when it
    // is asked for.
    return new TextBoxMimeData(selectionSource());
}

QByteArray MultiLineTextBox::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    // A drop has made it already (dropEvent).
    if (m_rawInsertion)
        return *m_rawInsertion;
    return insertableFrom(source).value_or(QByteArray());
}

bool MultiLineTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return canInsertFrom(source);
}

void MultiLineTextBox::dropEvent(QDropEvent *event)
{
    endComposition();
    if (!event->source() && !event->mimeData()->hasUrls() && canInsertFrom(event->mimeData())) {
        // Another program's text goes in where it is dropped, checked and converted as a paste
        // is: Scintilla's drop would take it whole and copy it twice more.
        const QPoint at = event->position().toPoint();
        SendScintilla(SCI_SETEMPTYSELECTION,
                      static_cast<unsigned long>(SendScintilla(SCI_POSITIONFROMPOINT,
                                                               static_cast<unsigned long>(at.x()),
                                                               long(at.y()))));
        QDragLeaveEvent leave;
        QsciScintillaBase::dragLeaveEvent(&leave);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (!pasteFromX11(X11Selection::Drop))
            pasteFrom(event->mimeData());
        return;
    }
    // Scintilla drops the text it is given with its line ends converted again and cut at the
    // first NUL: the box's text to insert goes in as it stands, in place of that.
    m_rawInsertion = insertableFrom(event->mimeData());
    QsciScintillaBase::dropEvent(event);
    m_rawInsertion.reset();
}

} // namespace runtime
