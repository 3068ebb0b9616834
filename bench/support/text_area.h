#pragma once

// The little the benchmarks need of the text area beyond keys and clicks: its length, its count
// of lines and a caret placed on a line, asked of the Scintilla engine runtime::MultiLineTextBox
// stands on.

#include <QtGlobal>

namespace bench {

// Scintilla's message numbers (Scintilla.h), so that this header needs none of its headers.
namespace sci {
inline constexpr unsigned getLength = 2006;
inline constexpr unsigned gotoPos = 2025;
inline constexpr unsigned getLineCount = 2154;
inline constexpr unsigned positionFromLine = 2167;
} // namespace sci

// The length of the text in UTF-8 bytes: one typed ASCII character adds one.
template<typename Box>
qint64 textLength(Box &box)
{
    return box.SendScintilla(sci::getLength);
}

template<typename Box>
qint64 lineCount(Box &box)
{
    return box.SendScintilla(sci::getLineCount);
}

// The caret at the start of line `line` (0 is the first), nothing selected.
template<typename Box>
void caretToLine(Box &box, qint64 line)
{
    const auto position =
            box.SendScintilla(sci::positionFromLine, static_cast<unsigned long>(line));
    box.SendScintilla(sci::gotoPos, static_cast<unsigned long>(position));
}

} // namespace bench
