#pragma once

// The multi-line text box: both scroll bars, no wrapping, Enter inserts a line break,
// Tab moves the focus on. Scintilla (QScintilla) holds the text: a gap buffer with a line index
// that lays out only the lines in view, so loading a text is one pass over its bytes.

#include "design.h"
#include "forms.h"
#include "runtime/files/utf8_text.h"

// QScintilla's header uses Qt's keywords, which the project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

#include <optional>

namespace runtime {

// Text contract: setText(t) then text() gives t back byte for byte. CR LF, a lone LF and a lone
// CR are each a line break of their own kind, kept through typing, joins, splits, undo and redo;
// Enter inserts CR LF. A kept byte (U+10FE80..U+10FEFF, utf8_text.h) draws as a mark with the
// byte's value in hex, is one caret step and is deleted whole; no other way into the box than
// setText and the box's own clipboard format can put one there: typed, pasted, dropped,
// composed and accessibly inserted text has those code points replaced by U+FFFD at the point
// where it comes in (each entry point filters). Undo and redo restore exactly what was
// there. Copy, cut, paste and drags within the program keep all of this.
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

    // The edits of the context menu and of their keys.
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

    // The clipboard format copy, cut and drag give the box's own text in: its UTF-8 form, so lone
    // LFs, lone CRs and kept bytes reach another box of the program unchanged.
    static QString rawMimeType();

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
    friend class TextBoxAccessible;

    void applyLook();
    void load(const char *bytes, qsizetype size);
    void onModified(int position, int type, const char *text, int length);
    void onUpdateUi(int updated);
    void endComposition();
    // Inserts the box's own text at the caret in place of the selection, as it stands.
    void insertRaw(const QByteArray &utf8);
    struct PendingChange
    {
        qint64 position = 0;
        qint64 length = 0;
        bool inserted = false;
        QString removed;
    };
    void notifyAccessibleText(const PendingChange &change);
    // From the first question of an assistive tool on: offsets kept by Scintilla, changes told.
    void followForAccessibility();
    // The position of a change the notification gives as an int, in a text past 2 GiB.
    qint64 widen(int position) const;

    // The bytes the next insertion is replaced by: the box's own text of a drop, which Scintilla
    // would otherwise convert the line ends of.
    std::optional<QByteArray> m_rawInsertion;
    bool m_loading = false;
    // An input method's preedit in the buffer: neither an edit nor an undo step.
    bool m_composing = false;
    qint64 m_preeditStart = 0;
    qint64 m_preeditLength = 0;
    // A change made of several Scintilla edits that is one change for textChanged.
    int m_quiet = 0;
    bool m_accessible = false;
    std::optional<PendingChange> m_pendingChange;
};

} // namespace runtime
