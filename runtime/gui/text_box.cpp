#include "text_box.h"

#include "keys.h"
#include "text_box_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStringDecoder>
#include <QStyleHints>

#include <climits>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// Scintilla's first indicator for a container's own use: the input method's preedit.
constexpr int PreeditIndicator = 8;

// The modifications the box follows: an insertion before it is made, to put the box's own text
// of a drop in its place, and, while an accessible interface is alive, each change before it is
// made, to tell an assistive tool of it once made. Never the insertions and deletions
// themselves: for each of those QScintilla counts the characters from the start of the text to
// the change, whether anyone listens or not.
constexpr long PlainEvents = QsciScintillaBase::SC_MOD_INSERTCHECK;
constexpr long AccessibleEvents = PlainEvents | QsciScintillaBase::SC_MOD_BEFOREINSERT |
        QsciScintillaBase::SC_MOD_BEFOREDELETE;

constexpr qsizetype LoadSlack = 1 << 20;

const char ReplacementMark[] = "\xEF\xBF\xBD";

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// What other programs get: lines ending in LF, the convention here, and the replacement mark for
// a kept byte, as there is no byte that UTF-8 text could carry it as.
QString forOtherPrograms(const QByteArray &utf8)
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
    return QString::fromUtf8(text);
}

// The selection as the clipboard and drags carry it. Scintilla offers it for every selection on
// X11 (the primary selection, on each Ctrl+A too), so the text for other programs is made only
// when one asks.
class BoxMimeData : public QMimeData
{
public:
    explicit BoxMimeData(QByteArray utf8) : m_utf8(std::move(utf8)) { }

    QStringList formats() const override
    {
        return {MultiLineTextBox::rawMimeType(), u"text/plain"_s, u"text/plain;charset=utf-8"_s};
    }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == MultiLineTextBox::rawMimeType())
            return m_utf8;
        if (mimeType.startsWith(u"text/plain"_s)) {
            const QString text = forOtherPrograms(m_utf8);
            if (type.id() == QMetaType::QByteArray)
                return text.toUtf8();
            return text;
        }
        return {};
    }

private:
    QByteArray m_utf8;
};

// The face fontconfig matches for the font, by the name Qt knows it under in this locale (under
// ja_JP the IPA fonts are known by their Japanese names only): Scintilla takes one face name, so
// it is given the one the other controls are drawn with, and Qt finds kana and kanji that face
// lacks in the fonts fontconfig falls back to.
QString matchedFamily(const QFont &font)
{
    return QFontInfo(font).family();
}

// A programmer's editor's keys that a text box has not: duplicating, cutting, deleting and
// swapping whole lines, case changes, word parts, zoom and overtype.
constexpr int Ctrl = QsciScintillaBase::SCMOD_CTRL << 16;
constexpr int Shift = QsciScintillaBase::SCMOD_SHIFT << 16;
constexpr int Alt = QsciScintillaBase::SCMOD_ALT << 16;
constexpr int editorKeys[] = {
        'D' | Ctrl,
        'L' | Ctrl,
        'L' | Ctrl | Shift,
        'T' | Ctrl,
        'T' | Ctrl | Shift,
        'U' | Ctrl,
        'U' | Ctrl | Shift,
        '/' | Ctrl,
        '\\' | Ctrl,
        '/' | Ctrl | Shift,
        '\\' | Ctrl | Shift,
        QsciScintillaBase::SCK_ADD | Ctrl,
        QsciScintillaBase::SCK_SUBTRACT | Ctrl,
        QsciScintillaBase::SCK_DIVIDE | Ctrl,
        QsciScintillaBase::SCK_INSERT,
        '[' | Ctrl,
        ']' | Ctrl,
        '[' | Ctrl | Shift,
        ']' | Ctrl | Shift,
        QsciScintillaBase::SCK_UP | Alt | Shift,
        QsciScintillaBase::SCK_DOWN | Alt | Shift,
        QsciScintillaBase::SCK_LEFT | Alt | Shift,
        QsciScintillaBase::SCK_RIGHT | Alt | Shift,
        QsciScintillaBase::SCK_HOME | Alt | Shift,
        QsciScintillaBase::SCK_END | Alt | Shift,
        QsciScintillaBase::SCK_PRIOR | Alt | Shift,
        QsciScintillaBase::SCK_NEXT | Alt | Shift,
};

// The standard keys of the edits: those the context menu shows and their alternatives.
struct EditKey
{
    QKeySequence::StandardKey key;
    void (MultiLineTextBox::*edit)();
};
constexpr EditKey editKeys[] = {
        {QKeySequence::Undo, &MultiLineTextBox::undo},
        {QKeySequence::Redo, &MultiLineTextBox::redo},
        {QKeySequence::Cut, &MultiLineTextBox::cut},
        {QKeySequence::Copy, &MultiLineTextBox::copy},
        {QKeySequence::Paste, &MultiLineTextBox::paste},
        {QKeySequence::SelectAll, &MultiLineTextBox::selectAll},
};

// "\tCtrl+Z" after a menu item, as Qt's own text boxes show it.
QString shortcutText(QKeySequence::StandardKey key)
{
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

MultiLineTextBox::MultiLineTextBox(Form &form, const Design &design)
    : QsciScintillaBase(form.client())
{
    TextBoxAccessible::installFactory();
    // A document of its own kind: positions past 2 GiB (a 1 GiB file of half-width katakana is
    // 3 GB of UTF-8), and no style byte for every byte of text, as nothing here is coloured.
    const long document =
            SendScintilla(SCI_CREATEDOCUMENT, 0UL,
                          long(SC_DOCUMENTOPTION_TEXT_LARGE | SC_DOCUMENTOPTION_STYLES_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);

    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    SendScintilla(SCI_SETEOLMODE, SC_EOL_CRLF);
    SendScintilla(SCI_SETMODEVENTMASK, PlainEvents);
    SendScintilla(SCI_USEPOPUP, SC_POPUP_NEVER);
    for (int margin = 0; margin < 5; ++margin)
        SendScintilla(SCI_SETMARGINWIDTHN, static_cast<unsigned long>(margin), 0L);
    SendScintilla(SCI_SETMARGINLEFT, 0UL, 2L);
    SendScintilla(SCI_SETMARGINRIGHT, 0UL, 2L);
    SendScintilla(SCI_SETWRAPMODE, SC_WRAP_NONE);
    SendScintilla(SCI_SETCARETLINEVISIBLE, 0);
    SendScintilla(SCI_SETVIEWWS, SCWS_INVISIBLE);
    SendScintilla(SCI_SETVIEWEOL, 0);
    SendScintilla(SCI_SETINDENTATIONGUIDES, SC_IV_NONE);
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0);
    // The horizontal scroll bar spans the widest line shown so far, as in a platform text box.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    for (const int key : editorKeys)
        SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>(key));
    // Home goes to the start of the line, not to its first character that is not a space.
    SendScintilla(SCI_ASSIGNCMDKEY, static_cast<unsigned long>(SCK_HOME), long(SCI_HOME));
    SendScintilla(SCI_ASSIGNCMDKEY, static_cast<unsigned long>(SCK_HOME | Shift),
                  long(SCI_HOMEEXTEND));
    SendScintilla(SCI_INDICSETSTYLE, PreeditIndicator, INDIC_COMPOSITIONTHIN);
    SendScintilla(SCI_INDICSETUNDER, PreeditIndicator, 1);

    // Each kept byte as a mark with its value, "x80"; set before any text is laid out, as a
    // line laid out before keeps the old width.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char keptByte[5] = {};
        writeKeptByte(static_cast<unsigned char>(byte), keptByte);
        const QByteArray mark = QByteArray("x") + QByteArray::number(byte, 16).toUpper();
        SendScintilla(SCI_SETREPRESENTATION, keptByte, mark.constData());
    }

    // Scroll bars "both": always there, and a long line runs on to the right instead of wrapping.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setGeometry(design.rect.toPixels());
    setFont(design.font ? design.font->toQFont() : defaultFont());
    applyLook();

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int, int, int, int, int,
                   int) { onModified(position, type, text, length); });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &MultiLineTextBox::onUpdateUi);
    connect(this, &QsciScintillaBase::SCEN_CHANGE, this, [this] {
        if (m_pendingChange)
            notifyAccessibleText(*std::exchange(m_pendingChange, std::nullopt));
        if (!m_loading && !m_composing && m_quiet == 0)
            Q_EMIT textChanged();
    });
    setText(design.text);
}

MultiLineTextBox::~MultiLineTextBox() = default;

QString MultiLineTextBox::rawMimeType()
{
    return u"application/x-sayarino-text-utf8"_s;
}

void MultiLineTextBox::applyLook()
{
    const QFont current = font();
    const QByteArray family = matchedFamily(current).toUtf8();
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, family.constData());
    SendScintilla(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
                  long(current.pointSizeF() * double(SC_FONT_SIZE_MULTIPLIER) + 0.5));
    SendScintilla(SCI_STYLESETBOLD, STYLE_DEFAULT, long(current.bold()));
    SendScintilla(SCI_STYLESETITALIC, STYLE_DEFAULT, long(current.italic()));
    SendScintilla(SCI_STYLESETUNDERLINE, STYLE_DEFAULT, long(current.underline()));
    const QPalette colours = palette();
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, colours.color(QPalette::Text));
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, colours.color(QPalette::Base));
    SendScintilla(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETSELFORE, 1UL, colours.color(QPalette::HighlightedText));
    SendScintilla(SCI_SETSELBACK, 1UL, colours.color(QPalette::Highlight));
    SendScintilla(SCI_SETCARETFORE, colours.color(QPalette::Text));
}

void MultiLineTextBox::changeEvent(QEvent *event)
{
    QsciScintillaBase::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        applyLook();
}

Utf8Text MultiLineTextBox::text() const
{
    const qint64 length = SendScintilla(SCI_GETLENGTH);
    const auto *buffer = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    if (m_composing) {
        // The preedit is in the buffer but not yet text of the box.
        QByteArray text;
        text.reserve(length - m_preeditLength);
        text.append(buffer, m_preeditStart);
        text.append(buffer + m_preeditStart + m_preeditLength,
                    length - m_preeditStart - m_preeditLength);
        return Utf8Text(std::move(text));
    }
    return Utf8Text(QByteArray::fromRawData(buffer, length));
}

void MultiLineTextBox::setText(const Utf8Text &text)
{
    load(text.bytes().constData(), text.size());
}

void MultiLineTextBox::setText(Utf8Text &&text)
{
    const Utf8Text taken = std::move(text);
    setText(taken);
}

void MultiLineTextBox::setText(const QString &text)
{
    setText(Utf8Text::fromString(text));
}

void MultiLineTextBox::load(const char *bytes, qsizetype size)
{
    // Whatever an input method was composing belongs to the text that goes.
    m_composing = false;
    m_rawInsertion.reset();
    m_loading = true;
    // No modification events and no undo while loading: the load is no edit, and Scintilla
    // keeps nothing for it but the text.
    SendScintilla(SCI_SETMODEVENTMASK, 0L);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    if (size > 0) {
        SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(size + LoadSlack));
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(size), bytes);
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETMODEVENTMASK, m_accessible ? AccessibleEvents : PlainEvents);
    SendScintilla(SCI_GOTOPOS, 0L);
    m_loading = false;
    Q_EMIT textChanged();
}

bool MultiLineTextBox::isUndoAvailable() const
{
    return SendScintilla(SCI_CANUNDO) != 0;
}

bool MultiLineTextBox::isRedoAvailable() const
{
    return SendScintilla(SCI_CANREDO) != 0;
}

bool MultiLineTextBox::isModified() const
{
    return SendScintilla(SCI_GETMODIFY) != 0;
}

void MultiLineTextBox::undo()
{
    endComposition();
    SendScintilla(SCI_UNDO);
}

void MultiLineTextBox::redo()
{
    endComposition();
    SendScintilla(SCI_REDO);
}

void MultiLineTextBox::cut()
{
    endComposition();
    SendScintilla(SCI_CUT);
}

void MultiLineTextBox::copy()
{
    endComposition();
    SendScintilla(SCI_COPY);
}

void MultiLineTextBox::deleteSelection()
{
    endComposition();
    SendScintilla(SCI_CLEAR);
}

void MultiLineTextBox::selectAll()
{
    endComposition();
    SendScintilla(SCI_SELECTALL);
}

void MultiLineTextBox::paste()
{
    endComposition();
    const QMimeData *source = QGuiApplication::clipboard()->mimeData();
    if (source && source->hasFormat(rawMimeType())) {
        const QByteArray raw = source->data(rawMimeType());
        // Another process can offer anything under the format's name: only UTF-8 goes in as it
        // stands, so that no bytes can fuse into a character or split a kept byte.
        if (isValidUtf8(raw)) {
            insertRaw(raw);
            return;
        }
    }
    // Scintilla's paste: one undo step, every line end made CR LF.
    SendScintilla(SCI_PASTE);
}

void MultiLineTextBox::insertRaw(const QByteArray &utf8)
{
    SendScintilla(SCI_BEGINUNDOACTION);
    SendScintilla(SCI_REPLACESEL, 0UL, "");
    SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
    SendScintilla(SCI_ENDUNDOACTION);
    SendScintilla(SCI_SCROLLCARET);
}

void MultiLineTextBox::onModified(int position, int type, const char *text, int length)
{
    if (type & SC_MOD_INSERTCHECK) {
        if (m_rawInsertion) {
            const QByteArray raw = *std::exchange(m_rawInsertion, std::nullopt);
            SendScintilla(SCI_CHANGEINSERTION, static_cast<unsigned long>(raw.size()),
                          raw.constData());
            return;
        }
        return;
    }
    if (!m_accessible || m_loading || m_composing)
        return;
    // Told once made (the change signal follows each change); the text that goes is read while
    // it is still there.
    Q_UNUSED(text);
    const qint64 at = widen(position);
    if (type & SC_MOD_BEFOREINSERT) {
        m_pendingChange = PendingChange {at, length, true, {}};
    } else if (type & SC_MOD_BEFOREDELETE) {
        const auto *deleted = reinterpret_cast<const char *>(
                SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(at), long(length)));
        m_pendingChange = PendingChange {at, length, false, QString::fromUtf8(deleted, length)};
    }
}

qint64 MultiLineTextBox::widen(int position) const
{
    const qint64 length = SendScintilla(SCI_GETLENGTH);
    if (length <= INT_MAX)
        return position;
    // The notification keeps the low 32 bits; the change is the candidate nearest the caret.
    constexpr qint64 span = qint64(1) << 32;
    const qint64 low = static_cast<quint32>(position);
    const qint64 caret = SendScintilla(SCI_GETCURRENTPOS);
    const qint64 k = (caret - low + span / 2) / span;
    return low + k * span;
}

void MultiLineTextBox::notifyAccessibleText(const PendingChange &change)
{
    const int offset = TextBoxAccessible::offsetOf(*this, change.position);
    if (change.inserted) {
        const auto *inserted = reinterpret_cast<const char *>(
                SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(change.position),
                              long(change.length)));
        QAccessibleTextInsertEvent event(this, offset, QString::fromUtf8(inserted, change.length));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextRemoveEvent event(this, offset, change.removed);
        QAccessible::updateAccessibility(&event);
    }
}

void MultiLineTextBox::followForAccessibility()
{
    if (m_accessible)
        return;
    m_accessible = true;
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    SendScintilla(SCI_SETMODEVENTMASK, AccessibleEvents);
}

void MultiLineTextBox::onUpdateUi(int updated)
{
    if (!m_accessible || !(updated & SC_UPDATE_SELECTION))
        return;
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    QAccessibleTextCursorEvent cursor(this, TextBoxAccessible::offsetOf(*this, caret));
    QAccessible::updateAccessibility(&cursor);
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    if (start != end) {
        QAccessibleTextSelectionEvent selection(this, TextBoxAccessible::offsetOf(*this, start),
                                                TextBoxAccessible::offsetOf(*this, end));
        QAccessible::updateAccessibility(&selection);
    }
}

void MultiLineTextBox::keyPressEvent(QKeyEvent *event)
{
    if (isAccessKeyChord(event)) {
        event->accept();
        return;
    }
    // Ctrl+Tab is no key of the text box (Tab without Ctrl has moved the focus on already).
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    endComposition();
    // The keys of the context menu's edits, as Qt names them on this platform (Redo is
    // Ctrl+Shift+Z here, and Ctrl+Y too), each the same edit as the menu's.
    for (const auto &[key, edit] : editKeys) {
        if (event->matches(key)) {
            (this->*edit)();
            event->accept();
            return;
        }
    }
    const QString typed = event->text();
    if (typed.size() >= 2 && typed[0].isHighSurrogate() && typed[1].isLowSurrogate() &&
        QChar::isPrint(QChar::surrogateToUcs4(typed[0], typed[1]))) {
        // A character beyond the Basic Multilingual Plane, as a keyboard layout types an emoji:
        // Scintilla takes key text only when its first code unit is printable.
        SendScintilla(SCI_REPLACESEL, 0UL, textFromOutside(typed).constData());
        event->accept();
        return;
    }
    const QByteArray utf8 = typed.toUtf8();
    const QByteArray clean = textFromOutside(typed);
    if (clean != utf8) {
        QKeyEvent cleaned(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers(),
                          QString::fromUtf8(clean), event->isAutoRepeat(), ushort(event->count()));
        QsciScintillaBase::keyPressEvent(&cleaned);
        event->setAccepted(cleaned.isAccepted());
        return;
    }
    // Enter and Shift+Enter are Scintilla's new line: CR LF, the end-of-line mode.
    QsciScintillaBase::keyPressEvent(event);
}

bool MultiLineTextBox::focusNextPrevChild(bool next)
{
    // Scintilla keeps Tab for indenting; here it moves the focus on, as in a platform text box.
    return QWidget::focusNextPrevChild(next);
}

void MultiLineTextBox::mousePressEvent(QMouseEvent *event)
{
    endComposition();
    QsciScintillaBase::mousePressEvent(event);
}

void MultiLineTextBox::focusOutEvent(QFocusEvent *event)
{
    endComposition();
    QsciScintillaBase::focusOutEvent(event);
}

QByteArray MultiLineTextBox::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    return textFromOutside(QString::fromUtf8(QsciScintillaBase::fromMimeData(source, rectangular)));
}

QMimeData *MultiLineTextBox::toMimeData(const QByteArray &text, bool) const
{
    return new BoxMimeData(text);
}

bool MultiLineTextBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(rawMimeType()) || source->hasText();
}

void MultiLineTextBox::dropEvent(QDropEvent *event)
{
    endComposition();
    // Scintilla drops the text with its line ends converted; the box's own text goes in as it
    // stands, in place of the converted one.
    const QMimeData *source = event->mimeData();
    if (source->hasFormat(rawMimeType())) {
        QByteArray raw = source->data(rawMimeType());
        if (isValidUtf8(raw))
            m_rawInsertion = raw;
    }
    QsciScintillaBase::dropEvent(event);
    m_rawInsertion.reset();
}

void MultiLineTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    const bool wasComposing = m_composing;
    if (m_composing) {
        // The old preedit goes as it came: outside the undo history.
        SendScintilla(SCI_SETUNDOCOLLECTION, 0);
        SendScintilla(SCI_DELETERANGE, static_cast<unsigned long>(m_preeditStart),
                      long(m_preeditLength));
        SendScintilla(SCI_SETUNDOCOLLECTION, 1);
        SendScintilla(SCI_GOTOPOS, long(m_preeditStart));
        m_composing = false;
    }
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        // One edit and one undo step, whatever it replaces.
        ++m_quiet;
        SendScintilla(SCI_BEGINUNDOACTION);
        if (event->replacementLength() > 0) {
            const long caret = SendScintilla(SCI_GETCURRENTPOS);
            const long from =
                    SendScintilla(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(caret),
                                  long(event->replacementStart()));
            const long to =
                    SendScintilla(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(from),
                                  long(event->replacementLength()));
            SendScintilla(SCI_SETSEL, static_cast<unsigned long>(from), to);
        }
        const QByteArray utf8 = textFromOutside(commit);
        SendScintilla(SCI_REPLACESEL, 0UL, "");
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
        SendScintilla(SCI_ENDUNDOACTION);
        --m_quiet;
        Q_EMIT textChanged();
    }
    const QString preedit = event->preeditString();
    if (!preedit.isEmpty()) {
        // Composing over a selection removes it first, an edit of its own.
        if (!wasComposing && SendScintilla(SCI_GETSELECTIONEMPTY) == 0)
            SendScintilla(SCI_REPLACESEL, 0UL, "");
        const QByteArray utf8 = textFromOutside(preedit);
        m_composing = true;
        m_preeditStart = SendScintilla(SCI_GETCURRENTPOS);
        SendScintilla(SCI_SETUNDOCOLLECTION, 0);
        SendScintilla(SCI_ADDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
        SendScintilla(SCI_SETUNDOCOLLECTION, 1);
        m_preeditLength = SendScintilla(SCI_GETCURRENTPOS) - m_preeditStart;
        SendScintilla(SCI_SETINDICATORCURRENT, PreeditIndicator);
        SendScintilla(SCI_INDICATORFILLRANGE, static_cast<unsigned long>(m_preeditStart),
                      long(m_preeditLength));
        for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
            if (attribute.type != QInputMethodEvent::Cursor)
                continue;
            const long caret = SendScintilla(SCI_POSITIONRELATIVECODEUNITS,
                                             static_cast<unsigned long>(m_preeditStart),
                                             long(attribute.start));
            SendScintilla(SCI_GOTOPOS, caret);
        }
    }
    event->accept();
}

QVariant MultiLineTextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The text around the caret is its line, as in Qt's own text boxes: Scintilla's would be the
    // paragraph up to the next empty line, in a file without one the whole text, on every key.
    switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        break;
    default:
        return QsciScintillaBase::inputMethodQuery(query);
    }
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    const auto unitsFromStart = [&](long position) {
        return int(SendScintilla(SCI_COUNTCODEUNITS, static_cast<unsigned long>(start), position));
    };
    if (query == Qt::ImSurroundingText) {
        const auto *text = reinterpret_cast<const char *>(
                SendScintilla(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
        return QString::fromUtf8(text, end - start);
    }
    if (query == Qt::ImCursorPosition)
        return unitsFromStart(caret);
    const long anchor = SendScintilla(SCI_GETANCHOR);
    if (anchor < start || anchor > end)
        return unitsFromStart(caret);
    return unitsFromStart(anchor);
}

void MultiLineTextBox::endComposition()
{
    if (!m_composing)
        return;
    // An input method commits what it composes when asked; one that does not loses it.
    QGuiApplication::inputMethod()->commit();
    if (!m_composing)
        return;
    QInputMethodEvent cancel;
    inputMethodEvent(&cancel);
}

void MultiLineTextBox::contextMenuEvent(QContextMenuEvent *event)
{
    endComposition();
    // The words and keys of Qt's own text boxes, in the language of Qt's translations.
    const bool selected = SendScintilla(SCI_GETSELECTIONEMPTY) == 0;
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    QMenu menu(this);
    const auto add = [&](const char *words, QKeySequence::StandardKey key, bool enabled,
                         void (MultiLineTextBox::*edit)()) {
        QAction *action =
                menu.addAction(QCoreApplication::translate("QWidgetTextControl", words) +
                               (key == QKeySequence::UnknownKey ? QString() : shortcutText(key)));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, edit);
    };
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Undo"), QKeySequence::Undo, isUndoAvailable(),
        &MultiLineTextBox::undo);
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Redo"), QKeySequence::Redo, isRedoAvailable(),
        &MultiLineTextBox::redo);
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Cu&t"), QKeySequence::Cut, selected,
        &MultiLineTextBox::cut);
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Copy"), QKeySequence::Copy, selected,
        &MultiLineTextBox::copy);
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "&Paste"), QKeySequence::Paste,
        clip && canInsertFromMimeData(clip), &MultiLineTextBox::paste);
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Delete"), QKeySequence::UnknownKey, selected,
        &MultiLineTextBox::deleteSelection);
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll,
        SendScintilla(SCI_GETLENGTH) > 0, &MultiLineTextBox::selectAll);
    menu.setObjectName(u"textBoxMenu"_s);
    menu.exec(event->globalPos());
    event->accept();
}

} // namespace runtime
