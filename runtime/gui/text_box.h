#pragma once

// The multi-line text box: both scroll bars, no wrapping, Enter inserts a line break,
// Tab moves the focus on.

#include "design.h"
#include "forms.h"
#include "runtime/files/utf8_text.h"

#include <QPlainTextEdit>

#include <optional>

namespace runtime {

// Text contract: setText(t) then text() gives t back code unit for code unit. CR LF is a
// line break; a lone LF stays a lone LF, drawn as a line break too. An escape (a lone
// U+DC80..U+DCFF standing for a byte that was not code page 932) is kept as it is and drawn as
// the replacement mark U+FFFD. Copy, cut, paste and undo keep all of these.
//
// A lone CR, U+2029 (paragraph separator) and U+FDD0/U+FDD1 (which Qt keeps for its own use)
// have no form of their own in the box: each is a line break, and comes back as CR LF. None of
// them can come out of a file read, where CR ends a line and code page 932 has none of the
// others; and a lone CR would end the line when the saved file is read again, so the box only
// does early what a save and a reopen would do anyway.
class MultiLineTextBox : public QPlainTextEdit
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

    Utf8Text text() const;
    void setText(const Utf8Text &text);
    void setText(const QString &text);

    // The clipboard format copy, cut and drag give the box's own text in: UTF-16 code units in
    // host byte order, so lone LFs and escapes reach another box unchanged.
    static QString rawMimeType();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

} // namespace runtime
