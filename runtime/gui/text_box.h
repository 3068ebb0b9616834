#pragma once

// The multi-line text box: both scroll bars, no wrapping, Enter inserts a line break,
// Tab moves the focus on. Scintilla (QScintilla) holds the text: a gap buffer with a line index
// that lays out only the lines in view, so loading a text is one pass over its bytes.

#include "design.h"
#include "foreign_text.h"
#include "forms.h"
#include "runtime/files/messages.h"
#include "runtime/files/utf8_text.h"
#include "scintilla.h"
#include "text_box_input.h"
#include "text_box_input_method.h"
#include "text_box_reading.h"

#include <QClipboard>

#include <functional>
#include <optional>
#include <vector>

namespace runtime {

// The room the box's buffer is given beyond a text it takes in whole, loaded or pasted: the
// buffer grows by a sixth of itself once its room is used up, so the last piece must not fill it.
inline constexpr qsizetype LoadSlack = 1 << 20;

// Text contract: setText(t) then text() gives t back byte for byte. CR LF, a lone LF and a lone
// CR are each a line break of their own kind, kept through typing, joins, splits, undo and redo;
// Enter inserts CR LF. A kept byte (U+10FE80..U+10FEFF, utf8_text.h) draws as a mark with the
// byte's value in hex, is one caret step and is deleted whole; nothing but setText and this
// process's own clipboard data and drags can put one there: typed, pasted, dropped, composed and
// accessibly inserted text has those code points replaced by U+FFFD at the point where it comes
// in (each entry point filters), and nothing that is not UTF-8 comes in at all. Undo and redo
// restore exactly what was there. Copy, cut, paste and drags within the program keep every byte.
class MultiLineTextBox : public QsciScintillaBase
{
    Q_OBJECT
public:
    struct Design
    {
        QString text {};
        Twips rect {};
        std::optional<Font> font {};
    };
    MultiLineTextBox(Form &form, const Design &design);
    ~MultiLineTextBox() override;

    // The box's own buffer in place, not a copy: valid until the box next changes (an edit, a
    // setText, a paste, any input). Read it at once, as Save does; take a copy (bytes() into a
    // QByteArray that is then changed, or toString()) to keep it longer. A copy is made only
    // while an input method composes, whose text is in the buffer but not yet the box's.
    Utf8Text text() const;
    // Loading a text is no undo step and leaves the box unmodified, the caret at the start.
    void setText(const Utf8Text &text);
    // Frees the given bytes as soon as the box holds its own copy.
    void setText(Utf8Text &&text);
    void setText(const QString &text);
    // The pieces one after the other, each freed once the box holds its own copy of it.
    void setText(Utf8Pieces &text);

    // The edits of the context menu and of their keys. Copy, cut and paste refuse, telling the
    // user why, what would not fit in the memory left; the primary selection, which every
    // selection offers on X11, makes its text only when another program asks for it
    // (toMimeData, asked with no text by the project's QScintilla).
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void selectAll();
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;
    // Changed since the last setText.
    bool isModified() const;

    // The box as an assistive tool reads it, which is what the screen shows (text_box_reading.h):
    // each kept byte as the text of its mark, "x80". The offset of byte position `position`, and
    // the byte position of `offset`, in UTF-16 units of that reading; they mean something only
    // from the first reader on (followReaders).
    int offsetOf(qint64 position) const;
    qint64 positionOf(int offset) const;
    QString readable(qint64 start, qint64 end) const;
    // From now on the box keeps its offsets and tells assistive tools of its changes.
    void followReaders();

    // Where the box's notices go (a copy refused for want of memory): the Application's message
    // box. Until one is set they go nowhere.
    using Notice = std::function<void(const QString &)>;
    static void setNotice(Notice notice);

Q_SIGNALS:
    // Once for each change of the text: a load, an edit, a paste, an input-method commit; not
    // while an input method composes.
    void textChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;

private:
    // Replacements are edits of the box's own, one change each for textChanged.
    friend class TextBoxSearch;

    void applyLook();
    // `lines` as Utf8Pieces counts them, where they are known; 0 where they are not.
    void load(qsizetype size, qsizetype lines, const std::function<void()> &append);
    void onModified(int position, int type, int length);
    void onUpdateUi(int updated);
    void endComposition();
    // The selection's bytes, if a copy of them fits in the memory left (else the user is told).
    std::optional<QByteArray> selectedBytes(ClipboardEdit edit);
    // Inserts the box's own text at the caret in place of the selection, as it stands.
    void insertRaw(const QByteArray &utf8);
    // Inserts text in its pieces in place of the selection, letting each go as it goes in.
    void insertPieces(std::vector<QByteArray> &pieces, qint64 size);
    // The text of the clipboard or the primary selection, if there is any and it fits: another
    // program's read from X11 where the box runs there, else as Qt gives it.
    void pasteFrom(QClipboard::Mode mode);
    // Another program's text on X11, read a piece at a time and refused as soon as it does not
    // fit; false where there is none to read so (not on X11, or not offered as UTF-8).
    bool pasteFromX11(X11Selection selection);
    // The text of the data, if there is any and it fits.
    void pasteFrom(const QMimeData *source);
    // What makes the selection's bytes when asked: nothing once the text has changed.
    std::function<std::optional<QByteArray>()> selectionSource() const;
    // Shows a notice where setNotice said.
    static void tell(const QString &notice);
    struct PendingChange
    {
        qint64 position = 0;
        qint64 length = 0;
        bool inserted = false;
        QString removed;
    };
    void notifyAccessibleText(const PendingChange &change);
    void tellPendingChange();
    void notifyAccessibleSelection();
    // The position of a change the notification gives as an int, in a text past 2 GiB.
    qint64 widen(int position) const;

    Composition m_composition {*this};
    InputMethodAnswers m_answers {*this, m_composition};
    Reading m_reading {*this};
    // The bytes the next insertion is replaced by: the box's own text of a drop, which Scintilla
    // would otherwise convert the line ends of.
    std::optional<QByteArray> m_rawInsertion;
    bool m_loading = false;
    // A change made of several Scintilla edits that is one change for textChanged.
    int m_quiet = 0;
    // Counts the changes of the text, so that a selection offered before one is offered no more.
    quint64 m_generation = 0;
    std::optional<PendingChange> m_pendingChange;
};

} // namespace runtime
