#pragma once

// Finding and replacing in the multi-line text box, over its own buffer: the text is never
// copied out to be searched, and a search goes through it at the speed of memory.
//
// A text looked for is text as it is typed or pasted: its line ends are CR LF, and a kept
// byte's code point in it is U+FFFD (utf8_text.h). So a search never finds a kept byte, nor
// any part of one: the text is UTF-8 throughout, a match begins on a character of its own, and
// the mark "x80" a kept byte shows as is no text of the box. Nor does a replacement make or
// change one.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringView>

#include "runtime/files/memory.h"

#include <optional>
#include <vector>

class QWidget;

namespace runtime {

class MultiLineTextBox;

// What a search looks for, and how.
struct Search
{
    QString text {};
    QString replacement {};
    bool matchCase = false;
    bool wrap = true; // on from the other end when the end is reached
    bool up = false;  // towards the start of the text
};

// What was last looked for in this run: a find window starts from it, and the next and the
// previous match are found with it also after that window has gone. Nothing of it outlives the
// program.
Search &lastSearch();

// A text to look for in UTF-8 bytes. Without matchCase, the letters A to Z and Ａ to Ｚ (U+FF21
// to U+FF3A) match their small letters and nothing else does: no other script has cases here,
// and a search that folded by the locale's rules would find ß in SS and ı in I.
class TextPattern
{
public:
    TextPattern(QStringView text, bool matchCase);

    // The pattern's own bytes (CR LF line ends, U+FFFD for a kept byte's code point).
    const QByteArray &bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    // The start of the first (last) match lying wholly in [from, to) of data, or -1.
    qint64 first(const char *data, qint64 from, qint64 to) const;
    qint64 last(const char *data, qint64 from, qint64 to) const;
    // Whether the size() bytes at p are a match.
    bool matchesAt(const char *p) const;

private:
    // One character of the pattern as the comparison takes it.
    struct Unit
    {
        enum Kind : unsigned char { Byte, Letter, WideLetter } kind;
        unsigned char value; // Byte: the byte; Letter: the small letter; WideLetter: 0..25
    };
    template<bool Forward>
    qint64 scan(const char *data, qint64 from, qint64 to) const;

    QByteArray m_bytes;
    std::vector<Unit> m_units;
    bool m_folded = false;
    // The first and the last byte, with the bit a letter's two cases differ in (0x20) set in
    // the mask where they are a letter's: the quick test before a whole comparison.
    unsigned char m_firstByte = 0;
    unsigned char m_firstMask = 0;
    unsigned char m_lastByte = 0;
    unsigned char m_lastMask = 0;
};

// The search of one text box. The box's undo, its modified state and its notices of change
// take a replacement as any other edit; the selection shows what was found, scrolled into view,
// and becomes the primary selection.
class TextBoxSearch
{
public:
    explicit TextBoxSearch(MultiLineTextBox &box) : m_box(box) { }

    // The selection as a find field takes it: its text when it holds no line end, else "".
    QString selectedLine() const;
    // Selects the next match from the selection on, in the search's direction, going on from
    // the other end when the search wraps. False, and nothing changed, when there is none.
    bool findNext(const Search &search);
    // Replaces the selection when it is a match, then finds the next. False when no match is
    // left to select (a replacement may have been made).
    bool replace(const Search &search);
    // Replaces every match, in the selection when it holds a line end and in the whole text
    // else, as one step of undo; how many were replaced. Refused, and nothing changed, when the
    // replacements and their undo would not fit in the memory left.
    struct Replaced
    {
        qsizetype count = 0;
        std::optional<MemoryShortfall> refused {};
    };
    Replaced replaceAll(const Search &search);

    // Puts a window beside the box's window, on the side with room, its top at the box's top.
    void placeBeside(QWidget &window) const;
    // Moves the window off the selection where it covers it on the screen.
    void keepClear(QWidget &window) const;

private:
    bool select(const TextPattern &pattern, qint64 start);
    QRect selectionOnScreen() const;

    MultiLineTextBox &m_box;
};

} // namespace runtime
