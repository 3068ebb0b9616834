#pragma once

// The little the benchmarks need of the text area beyond keys and clicks: its length, its count
// of lines and a caret placed on a line, whichever engine runtime::MultiLineTextBox stands on
// (QPlainTextEdit or Scintilla). Only the branch of the box's own engine is compiled.

#include <QTextBlock>
#include <QTextDocument>
#include <QtGlobal>

namespace bench {

// Scintilla's message numbers (Scintilla.h), so that this header needs none of its headers.
namespace sci {
inline constexpr unsigned getLength = 2006;
inline constexpr unsigned gotoPos = 2025;
inline constexpr unsigned getLineCount = 2154;
inline constexpr unsigned positionFromLine = 2167;
} // namespace sci

// The length of the text in the engine's own units (UTF-16 code units or UTF-8 bytes): one
// typed ASCII character adds one.
template<typename Box>
qint64 textLength(Box &box)
{
    if constexpr (requires { box.SendScintilla(sci::getLength); })
        return box.SendScintilla(sci::getLength);
    else
        return box.document()->characterCount();
}

template<typename Box>
qint64 lineCount(Box &box)
{
    if constexpr (requires { box.SendScintilla(sci::getLineCount); })
        return box.SendScintilla(sci::getLineCount);
    else
        return box.document()->blockCount();
}

// The caret at the start of line `line` (0 is the first), nothing selected.
template<typename Box>
void caretToLine(Box &box, qint64 line)
{
    if constexpr (requires { box.SendScintilla(sci::gotoPos); }) {
        const auto position =
                box.SendScintilla(sci::positionFromLine, static_cast<unsigned long>(line));
        box.SendScintilla(sci::gotoPos, static_cast<unsigned long>(position));
    } else {
        auto cursor = box.textCursor();
        cursor.setPosition(box.document()->findBlockByNumber(int(line)).position());
        box.setTextCursor(cursor);
    }
}

} // namespace bench
