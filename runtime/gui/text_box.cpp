#include "text_box.h"

#include "key_commands.h"
#include "keys.h"

#include "runtime/files/memory.h"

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
#include <QPointer>
#include <QStyleHints>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// The modifications the box follows: an insertion before it is made, to put the box's own text
// of a drop in its place, and each change before it is made, to count it and, while an
// accessible interface is alive, to tell an assistive tool of it once made. Never the insertions
// and deletions themselves: for each of those QScintilla counts the characters from the start of
// the text to the change, whether anyone listens or not.
constexpr long Events = QsciScintillaBase::SC_MOD_INSERTCHECK |
        QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;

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

// Scintilla's keys for the edits of the context menu: the box gives them its own edits instead
// (editKeys), which keep every byte and refuse what would not fit in memory.
constexpr int scintillaEditKeys[] = {
        'Z' | Ctrl,
        'Y' | Ctrl,
        'X' | Ctrl,
        'C' | Ctrl,
        'V' | Ctrl,
        'A' | Ctrl,
        QsciScintillaBase::SCK_INSERT | Ctrl,
        QsciScintillaBase::SCK_INSERT | Shift,
        QsciScintillaBase::SCK_DELETE | Shift,
        QsciScintillaBase::SCK_BACK | Alt,
        QsciScintillaBase::SCK_BACK | Alt | Shift,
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

// The keys of the edits on every platform, whatever its standard keys: those of Qt's own text
// boxes on X11.
struct EditChord
{
    QKeyCombination keys;
    void (MultiLineTextBox::*edit)();
};
constexpr EditChord editChords[] = {
        {Qt::CTRL | Qt::Key_Y, &MultiLineTextBox::redo},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, &MultiLineTextBox::redo},
        {Qt::CTRL | Qt::Key_Insert, &MultiLineTextBox::copy},
        {Qt::SHIFT | Qt::Key_Insert, &MultiLineTextBox::paste},
        {Qt::SHIFT | Qt::Key_Delete, &MultiLineTextBox::cut},
};

// "\tCtrl+Z" after a menu item, as Qt's own text boxes show it.
QString shortcutText(QKeySequence::StandardKey key)
{
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

MultiLineTextBox::Notice &notices()
{
    static MultiLineTextBox::Notice notice;
    return notice;
}

} // namespace

MultiLineTextBox::MultiLineTextBox(Form &form, const Design &design)
    : QsciScintillaBase(form.client())
{
    // A document of its own kind: positions past 2 GiB (a 1 GiB file of half-width katakana is
    // 3 GB of UTF-8), and no style byte for every byte of text, as nothing here is coloured.
    const long document =
            SendScintilla(SCI_CREATEDOCUMENT, 0UL,
                          long(SC_DOCUMENTOPTION_TEXT_LARGE | SC_DOCUMENTOPTION_STYLES_NONE));
    SendScintilla(SCI_SETDOCPOINTER, 0UL, document);
    SendScintilla(SCI_RELEASEDOCUMENT, 0UL, document);

    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    SendScintilla(SCI_SETEOLMODE, SC_EOL_CRLF);
    SendScintilla(SCI_SETMODEVENTMASK, Events);
    SendScintilla(SCI_USEPOPUP, SC_POPUP_NEVER);
    for (int margin = 0; margin < 5; ++margin)
        SendScintilla(SCI_SETMARGINWIDTHN, static_cast<unsigned long>(margin), 0L);
    SendScintilla(SCI_SETMARGINLEFT, 0UL, 2L);
    SendScintilla(SCI_SETMARGINRIGHT, 0UL, 2L);
    SendScintilla(SCI_SETWRAPMODE, SC_WRAP_NONE);
    // The layouts of all the lines in view are kept, not only the caret's line: with one slot,
    // drawing the line under a long one threw the long one's layout away, and the next key on it
    // laid it out afresh instead of where the key changed it.
    SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
    SendScintilla(SCI_SETCARETLINEVISIBLE, 0);
    SendScintilla(SCI_SETVIEWWS, SCWS_INVISIBLE);
    SendScintilla(SCI_SETVIEWEOL, 0);
    SendScintilla(SCI_SETINDENTATIONGUIDES, SC_IV_NONE);
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0);
    // The hints of Qt's own text boxes: QScintilla's also turn off a converter's suggestions.
    setInputMethodHints(Qt::ImhMultiLine);
    // The horizontal scroll bar spans the widest line shown so far, as in a platform text box.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    for (const int key : editorKeys)
        SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>(key));
    for (const int key : scintillaEditKeys)
        SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>(key));
    // Home goes to the start of the line, not to its first character that is not a space.
    SendScintilla(SCI_ASSIGNCMDKEY, static_cast<unsigned long>(SCK_HOME), long(SCI_HOME));
    SendScintilla(SCI_ASSIGNCMDKEY, static_cast<unsigned long>(SCK_HOME | Shift),
                  long(SCI_HOMEEXTEND));

    // Each kept byte as a mark with its value, "x80"; set before any text is laid out, as a
    // line laid out before keeps the old width.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char keptByte[5] = {};
        writeKeptByte(static_cast<unsigned char>(byte), keptByte);
        SendScintilla(SCI_SETREPRESENTATION, keptByte,
                      Reading::markOf(static_cast<unsigned char>(byte)).constData());
    }

    // Scroll bars "both": always there, and a long line runs on to the right instead of wrapping.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(*this, {.rect = design.rect, .font = design.font});
    applyLook();

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                onModified(position, type, length);
            });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, &MultiLineTextBox::onUpdateUi);
    // Nothing is coloured: the text asked for is marked styled as it is, or the editor asks again,
    // and counts a change of style that makes it check every line's layout, at each paint.
    connect(this, &QsciScintillaBase::SCN_STYLENEEDED, this, [this](int position) {
        const auto styled = SendScintilla(SCI_GETENDSTYLED);
        if (position > styled) {
            SendScintilla(SCI_STARTSTYLING, static_cast<unsigned long>(styled), 0L);
            SendScintilla(SCI_SETSTYLING, static_cast<unsigned long>(position - styled), 0L);
        }
    });
    setText(design.text);
}

MultiLineTextBox::~MultiLineTextBox() = default;

void MultiLineTextBox::setNotice(Notice notice)
{
    notices() = std::move(notice);
}

void MultiLineTextBox::tell(const QString &notice)
{
    if (notices())
        notices()(notice);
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
    if (m_composition.active()) {
        // The preedit is in the buffer but not yet text of the box.
        const qint64 start = m_composition.start();
        const qint64 preedit = m_composition.length();
        QByteArray text;
        text.reserve(length - preedit);
        text.append(buffer, start);
        text.append(buffer + start + preedit, length - start - preedit);
        return Utf8Text(std::move(text));
    }
    return Utf8Text(QByteArray::fromRawData(buffer, length));
}

void MultiLineTextBox::setText(const Utf8Text &text)
{
    load(text.size(), 0, [&] {
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(text.size()),
                      text.bytes().constData());
    });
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

void MultiLineTextBox::setText(Utf8Pieces &text)
{
    // The first piece is made before the box takes room for the whole: a text of one piece and
    // the bytes it is made from then go before that room is taken.
    Utf8Text first = text.next();
    load(text.size(), text.lines(), [&] {
        for (Utf8Text piece = std::move(first); !piece.isEmpty(); piece = text.next())
            SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(piece.size()),
                          piece.bytes().constData());
    });
}

void MultiLineTextBox::load(qsizetype size, qsizetype lines, const std::function<void()> &append)
{
    // Whatever an input method was composing belongs to the text that goes.
    m_composition.forget();
    m_rawInsertion.reset();
    // Whatever was offered of the old text is gone with it, and a change not yet told of.
    ++m_generation;
    m_pendingChange.reset();
    m_loading = true;
    // No modification events and no undo while loading: the load is no edit, and Scintilla
    // keeps nothing for it but the text.
    SendScintilla(SCI_SETMODEVENTMASK, 0L);
    SendScintilla(SCI_SETUNDOCOLLECTION, 0);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    if (size > 0) {
        SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(size + LoadSlack));
        // The line starts, counted already, take their room once instead of in growing steps
        // that each hold the old and the new (patches/qscintilla).
        SendScintilla(runtime::SCI_ALLOCATELINES, static_cast<unsigned long>(lines));
        append();
    }
    SendScintilla(SCI_SETUNDOCOLLECTION, 1);
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    SendScintilla(SCI_SETSAVEPOINT);
    SendScintilla(SCI_SETMODEVENTMASK, Events);
    m_reading.loaded();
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

void MultiLineTextBox::onModified(int position, int type, int length)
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
    if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)) || m_loading)
        return;
    ++m_generation;
    const bool composing = m_composition.active();
    if (!composing && m_quiet == 0)
        Q_EMIT textChanged();
    if (!m_reading.following())
        return;
    const qint64 at = widen(position);
    // The change before this one is made by now.
    tellPendingChange();
    if (type & SC_MOD_BEFOREINSERT)
        m_reading.inserting(at, length);
    else
        m_reading.deleting(at, length);
    if (composing)
        return;
    // Told once made, when the event loop next runs; the text that goes is read while it is
    // still there.
    if (type & SC_MOD_BEFOREINSERT)
        m_pendingChange = PendingChange {at, length, true, {}};
    else
        m_pendingChange = PendingChange {at, length, false, readable(at, at + length)};
    QMetaObject::invokeMethod(this, &MultiLineTextBox::tellPendingChange, Qt::QueuedConnection);
}

void MultiLineTextBox::tellPendingChange()
{
    if (m_pendingChange)
        notifyAccessibleText(*std::exchange(m_pendingChange, std::nullopt));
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

int MultiLineTextBox::offsetOf(qint64 position) const
{
    return m_reading.offsetOf(position);
}

qint64 MultiLineTextBox::positionOf(int offset) const
{
    return m_reading.positionOf(offset);
}

QString MultiLineTextBox::readable(qint64 start, qint64 end) const
{
    return m_reading.text(start, end);
}

void MultiLineTextBox::notifyAccessibleText(const PendingChange &change)
{
    const int offset = offsetOf(change.position);
    if (change.inserted) {
        QAccessibleTextInsertEvent event(
                this, offset, readable(change.position, change.position + change.length));
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextRemoveEvent event(this, offset, change.removed);
        QAccessible::updateAccessibility(&event);
    }
}

void MultiLineTextBox::followReaders()
{
    m_reading.follow();
}

void MultiLineTextBox::onUpdateUi(int updated)
{
    if (updated & SC_UPDATE_SELECTION)
        notifyAccessibleSelection();
    m_answers.viewUpdated(updated);
}

void MultiLineTextBox::notifyAccessibleSelection()
{
    if (!m_reading.following())
        return;
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    QAccessibleTextCursorEvent cursor(this, offsetOf(caret));
    QAccessible::updateAccessibility(&cursor);
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    if (start != end) {
        QAccessibleTextSelectionEvent selection(this, offsetOf(start), offsetOf(end));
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
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (const auto &[keys, edit] : editChords) {
        if (pressed == keys) {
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
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The primary selection goes in where the pointer is, as Scintilla would put it, but
        // through the box's own paste: every byte of the box's own text, plain text otherwise.
        const QPoint at = event->position().toPoint();
        const long position = SendScintilla(SCI_POSITIONFROMPOINT,
                                            static_cast<unsigned long>(at.x()), long(at.y()));
        SendScintilla(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QsciScintillaBase::mousePressEvent(event);
}

void MultiLineTextBox::focusOutEvent(QFocusEvent *event)
{
    endComposition();
    QsciScintillaBase::focusOutEvent(event);
}

void MultiLineTextBox::inputMethodEvent(QInputMethodEvent *event)
{
    // A commit is one change for textChanged, whatever it replaces.
    ++m_quiet;
    const bool committed = m_composition.apply(*event);
    --m_quiet;
    if (committed)
        Q_EMIT textChanged();
    event->accept();
}

QVariant MultiLineTextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = m_answers.answer(query);
    return answer.isValid() ? answer : QsciScintillaBase::inputMethodQuery(query);
}

void MultiLineTextBox::endComposition()
{
    if (!m_composition.active())
        return;
    // An input method commits what it composes when asked; one that does not loses it.
    QGuiApplication::inputMethod()->commit();
    if (!m_composition.active())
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
        canInsertFromMimeData(clip), &MultiLineTextBox::paste);
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Delete"), QKeySequence::UnknownKey, selected,
        &MultiLineTextBox::deleteSelection);
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("QWidgetTextControl", "Select All"), QKeySequence::SelectAll,
        SendScintilla(SCI_GETLENGTH) > 0, &MultiLineTextBox::selectAll);
    addTextMenuCommands(menu, *this);
    menu.setObjectName(u"textBoxMenu"_s);
    menu.exec(event->globalPos());
    event->accept();
}

} // namespace runtime
