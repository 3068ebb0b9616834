#pragma once

// The multi-line text box: both scroll bars, no wrapping, Enter inserts a line break,
// Tab moves the focus on.

#include "design.h"
#include "forms.h"

#include <QPlainTextEdit>

#include <optional>

namespace runtime {

// Text contract: setText(t) then text() gives t back code unit for code unit. CR LF is a
// line break; a lone LF stays a lone LF (drawn as a line break, carried inside its line).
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

    QString text() const;
    void setText(const QString &text);
};

} // namespace runtime
