/*
 * Searches a text box's UTF-8 buffer in place, replaces matches there, and keeps the search window
 * from covering what was found. A search text is first turned into a TextPattern, whose scan()
 * filters starting points by first and last byte and leaves the full comparison to matchesAt().
 * TextBoxSearch maps the offsets found back to buffer positions and drives Scintilla with them;
 * the selection is its only memory of where a search stands, so findNext() and replace() both
 * start from it. Pointers from range() go stale once the text changes, so reading is finished
 * before an edit begins.
 */
#include "text_box_search.h"

#include "text_box.h"

#include "runtime/files/utf8_text.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {

namespace {

// Text as the box takes it when it is typed or pasted: every line end CR LF, a kept byte's code
// point U+FFFD.
QByteArray typedText(QStringView text)
{
    const QByteArray utf8 = textFromOutside(text);
    QByteArray typed;
    // An LF may grow by one byte, so that much is set aside; lone CRs can still make the array
    // grow further.
    typed.reserve(utf8.size() + utf8.count('\n'));
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' || utf8[i] == '\n') {
            // The LF of a CR LF pair is skipped here, or the pair would come out as two line ends.
            // Both "a\nb" and "a\r\nb" become "a\r\nb".
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
            typed.append("\r\n", 2);
        } else {
            typed.append(utf8[i]);
        }
    }
    return typed;
}

// Ａ..Ｚ are EF BC A1..BA, ａ..ｚ EF BD 81..9A.
constexpr unsigned char WideLead = 0xEF;
// A full-width letter's case shows in both its second and its third byte, so one mask over a
// single byte cannot fold it; wideLetter() therefore reduces either case to the same number.
constexpr unsigned char WideCapitals = 0xBC;
constexpr unsigned char WideSmall = 0xBD;
constexpr unsigned char WideCapitalA = 0xA1;
constexpr unsigned char WideSmallA = 0x81;
constexpr int Letters = 26;
// The bit in which a letter's two cases differ, in ASCII and in the last byte of Ａ..Ｚ and
// ａ..ｚ; (b | CaseBit) == small letter holds for exactly the two bytes of one letter.
constexpr unsigned char CaseBit = 0x20;

bool isAsciiLetter(unsigned char b)
{
    // Setting the bit folds capitals onto small letters without letting neighbours in: 'A' 0x41
    // becomes 0x61, while '@' 0x40 becomes 0x60, just below 'a', and '[' 0x5B becomes 0x7B, just
    // above 'z'. Bytes of multi-byte characters stay at 0x80 or more and fail.
    return (b | CaseBit) >= 'a' && (b | CaseBit) <= 'z';
}

// The letter 0..25 of a full-width Latin letter at p (three bytes readable), or -1.
int wideLetter(const unsigned char *p)
{
    if (p[0] != WideLead)
        return -1;
    if (p[1] == WideCapitals && p[2] >= WideCapitalA && p[2] < WideCapitalA + Letters)
        return p[2] - WideCapitalA;
    if (p[1] == WideSmall && p[2] >= WideSmallA && p[2] < WideSmallA + Letters)
        return p[2] - WideSmallA;
    return -1;
}

} // namespace

Search &lastSearch()
{
    // One object for the whole program, made on the first call. Callers get a reference, so what
    // one writes the next one reads.
    static Search search;
    return search;
}

TextPattern::TextPattern(QStringView text, bool matchCase) : m_bytes(typedText(text))
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const qsizetype size = m_bytes.size();
    // Each step takes one letter or one plain byte. Without matchCase, "aＢ1" becomes Letter 'a',
    // WideLetter 1 and Byte '1', from five bytes; with matchCase there are five Byte units and
    // m_folded stays false.
    for (qsizetype i = 0; i < size;) {
        if (!matchCase && isAsciiLetter(bytes[i])) {
            m_units.push_back({Unit::Letter, static_cast<unsigned char>(bytes[i] | CaseBit)});
            m_folded = true;
            // The length test comes first because wideLetter() may read three bytes.
            ++i;
        } else if (const int letter = !matchCase && size - i >= 3 ? wideLetter(bytes + i) : -1;
                   letter >= 0) {
            m_units.push_back({Unit::WideLetter, static_cast<unsigned char>(letter)});
            m_folded = true;
            i += 3;
        } else {
            m_units.push_back({Unit::Byte, bytes[i]});
            ++i;
        }
    }
    // An empty pattern has no first or last unit to take the quick test from. scan() turns it away
    // before those fields are used.
    if (m_units.empty())
        return;
    const Unit &first = m_units.front();
    // A full-width letter begins with the same lead byte in both cases, so its first byte is
    // compared exactly, with no mask.
    m_firstByte = first.kind == Unit::Letter ? first.value : bytes[0];
    m_firstMask = first.kind == Unit::Letter ? CaseBit : 0;
    const Unit &last = m_units.back();
    switch (last.kind) {
    case Unit::Byte:
        m_lastByte = last.value;
        break;
    case Unit::Letter:
        m_lastByte = last.value;
        m_lastMask = CaseBit;
        break;
    case Unit::WideLetter:
        // The last byte of the capital already has the case bit set, and the small letter's gains
        // it from the mask: for Ａ it is 0xA1, and for ａ 0x81 | 0x20 = 0xA1. The second byte, which
        // also differs, is left to matchesAt().
        m_lastByte = static_cast<unsigned char>(WideCapitalA + last.value);
        m_lastMask = CaseBit;
        break;
    }
}

bool TextPattern::matchesAt(const char *p) const
{
    // With no letters to fold, the bytes must be equal as they are, and one memcmp settles it.
    if (!m_folded)
        return std::memcmp(p, m_bytes.constData(), size_t(m_bytes.size())) == 0;
    const auto *text = reinterpret_cast<const unsigned char *>(p);
    // Both cases of a letter take the same number of bytes, so the units together read no more
    // than size() bytes from p. A match is thus always as long as the pattern, which the callers
    // count on when they work out its end.
    for (const Unit &unit : m_units) {
        switch (unit.kind) {
        case Unit::Byte:
            if (*text++ != unit.value)
                return false;
            break;
        case Unit::Letter:
            if ((*text++ | CaseBit) != unit.value)
                return false;
            break;
        case Unit::WideLetter:
            if (wideLetter(text) != unit.value)
                return false;
            text += 3;
            break;
        }
    }
    return true;
}

// Both directions share the setup and the quick test, and differ in which end of the range they
// eat into first. first() and last() choose the direction at compile time.
template<bool Forward>
qint64 TextPattern::scan(const char *data, qint64 from, qint64 to) const
{
    const qint64 n = m_bytes.size();
    // An empty pattern has no last byte at p + n - 1, and a range shorter than the pattern has no
    // candidate at all.
    if (n == 0 || to - from < n)
        return -1;
    // The candidates are the starts p in [from, end] whose first and last bytes fit.
    const qint64 end = to - n;
    const auto *text = reinterpret_cast<const unsigned char *>(data);
    // The two cheap byte tests come first, so the full comparison runs just for starts that pass
    // both.
    const auto fits = [&](qint64 p) {
        return (text[p] | m_firstMask) == m_firstByte &&
                (text[p + n - 1] | m_lastMask) == m_lastByte && matchesAt(data + p);
    };
    qint64 lo = from;
    qint64 hi = end + 1; // the candidates not yet tried are [lo, hi)
#if defined(__SSE2__)
    // Sixteen candidates at a time: only those whose first and last bytes both fit are compared.
    const __m128i firstByte = _mm_set1_epi8(static_cast<char>(m_firstByte));
    const __m128i firstMask = _mm_set1_epi8(static_cast<char>(m_firstMask));
    const __m128i lastByte = _mm_set1_epi8(static_cast<char>(m_lastByte));
    const __m128i lastMask = _mm_set1_epi8(static_cast<char>(m_lastMask));
    // Bit k of the result stands for the start p + k. The second load lies n - 1 bytes further on,
    // so one lane holds the first and the last byte of the same candidate.
    const auto candidates = [&](qint64 p) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + p + n - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstMask), firstByte),
                                           _mm_cmpeq_epi8(_mm_or_si128(tail, lastMask), lastByte));
        return static_cast<unsigned>(_mm_movemask_epi8(both));
    };
    // A block is tried while sixteen candidates are left. Its second load then ends at or before
    // byte to - 1, so nothing past the range is read. With n = 3 and a range from 0 to 40, hi is
    // 38: going forward, blocks start at 0 and 16, and starts 32 to 37 are left for the plain
    // loop.
    constexpr qint64 Block = 16;
    if constexpr (Forward) {
        for (; hi - lo >= Block; lo += Block) {
            // The lowest set bit is the earliest start, and bits & (bits - 1) clears it. For bits
            // 100100 the starts lo + 2 and then lo + 5 are tried, so the first match returned is
            // the leftmost.
            for (unsigned bits = candidates(lo); bits != 0; bits &= bits - 1) {
                const qint64 p = lo + std::countr_zero(bits);
                if (matchesAt(data + p))
                    return p;
            }
        }
    } else {
        for (; hi - lo >= Block; hi -= Block) {
            for (unsigned bits = candidates(hi - Block); bits != 0;) {
                // Going backward the highest set bit comes first, so that the rightmost match
                // wins: bits 100100 have 26 leading zeros, which gives bit 5, then bit 2.
                const int bit = 31 - std::countl_zero(bits);
                const qint64 p = hi - Block + bit;
                if (matchesAt(data + p))
                    return p;
                bits &= ~(1U << bit);
            }
        }
    }
#endif
    // What the blocks left over, fewer than sixteen starts, or the whole range where SSE2 is not
    // available.
    if constexpr (Forward) {
        for (qint64 p = lo; p < hi; ++p)
            if (fits(p))
                return p;
    } else {
        for (qint64 p = hi - 1; p >= lo; --p)
            if (fits(p))
                return p;
    }
    return -1;
}

qint64 TextPattern::first(const char *data, qint64 from, qint64 to) const
{
    return scan<true>(data, from, to);
}

qint64 TextPattern::last(const char *data, qint64 from, qint64 to) const
{
    return scan<false>(data, from, to);
}

namespace {

// The bytes [from, to) of the box's buffer; the buffer's gap moves out of them if it is there.
const char *range(const MultiLineTextBox &box, qint64 from, qint64 to)
{
    return reinterpret_cast<const char *>(box.SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER,
                                                            static_cast<unsigned long>(from),
                                                            static_cast<long>(to - from)));
}

qint64 selectionStart(const MultiLineTextBox &box)
{
    return box.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
}

qint64 selectionEnd(const MultiLineTextBox &box)
{
    return box.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
}

qint64 lineOf(const MultiLineTextBox &box, qint64 position)
{
    return box.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                             static_cast<unsigned long>(position));
}

// Whether [start, end) holds a line end, or part of one: a CR LF, a lone CR, a lone LF.
bool spansLines(const MultiLineTextBox &box, qint64 start, qint64 end)
{
    if (start == end)
        return false;
    const char *bytes = range(box, start, end);
    const auto size = size_t(end - start);
    return std::memchr(bytes, '\r', size) || std::memchr(bytes, '\n', size);
}

// The first (or last) match in [from, to) of the box's text, or -1.
qint64 matchIn(const MultiLineTextBox &box, const TextPattern &pattern, qint64 from, qint64 to,
               bool up)
{
    // Too short a range is settled here without asking Scintilla for a pointer.
    if (to - from < pattern.size())
        return -1;
    const char *data = range(box, from, to);
    // The pointer's byte 0 is the box's byte from, so the pattern is given offsets from 0, and
    // from is added back to a match.
    const qint64 found = up ? pattern.last(data, 0, to - from) : pattern.first(data, 0, to - from);
    return found < 0 ? -1 : from + found;
}

} // namespace

QString TextBoxSearch::selectedLine() const
{
    const qint64 start = selectionStart(m_box);
    const qint64 end = selectionEnd(m_box);
    if (spansLines(m_box, start, end))
        return {};
    // The constructor copies the bytes, so the text taken from them does not depend on the buffer
    // staying put.
    return Utf8Text(QByteArray(range(m_box, start, end), end - start)).toString();
}

bool TextBoxSearch::findNext(const Search &search)
{
    const TextPattern pattern(search.text, search.matchCase);
    if (pattern.isEmpty())
        return false;
    const qint64 length = m_box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // Going down starts at the selection's end and going up stops at its start, so the match just
    // selected is not found again. In "ab ab" with the first "ab" selected, the search covers
    // bytes 2 to 5 and finds 3.
    qint64 found = search.up ? matchIn(m_box, pattern, 0, selectionStart(m_box), true)
                             : matchIn(m_box, pattern, selectionEnd(m_box), length, false);
    // The second pass covers the whole text, the current selection included, so a sole match that
    // is already selected is selected again and counts as found.
    if (found < 0 && search.wrap)
        found = matchIn(m_box, pattern, 0, length, search.up);
    if (found < 0)
        return false;
    return select(pattern, found);
}

bool TextBoxSearch::select(const TextPattern &pattern, qint64 start)
{
    const qint64 end = start + pattern.size();
    // The anchor goes to the match's start and the caret to its end.
    m_box.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(start),
                        static_cast<long>(end));
    // The whole match in view, its start first where the view is narrower than the match.
    m_box.SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, static_cast<unsigned long>(end),
                        static_cast<long>(start));
    return true;
}

bool TextBoxSearch::replace(const Search &search)
{
    const TextPattern pattern(search.text, search.matchCase);
    if (pattern.isEmpty())
        return false;
    const qint64 start = selectionStart(m_box);
    const qint64 end = selectionEnd(m_box);
    // The length is compared first, as matchesAt() reads size() bytes whatever the selection
    // holds. A selection that is no match is left alone and the call just finds the next one, so a
    // first press selects and a second replaces.
    if (end - start == pattern.size() && pattern.matchesAt(range(m_box, start, end))) {
        m_box.endComposition();
        const QByteArray replacement = typedText(search.replacement);
        ++m_box.m_quiet;
        m_box.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE,
                            static_cast<unsigned long>(start), static_cast<long>(end));
        // The length is passed along, so Scintilla does not look for a terminating zero.
        m_box.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                            static_cast<unsigned long>(replacement.size()),
                            replacement.constData());
        --m_box.m_quiet;
        Q_EMIT m_box.textChanged();
        // The next match is looked for from beyond the replacement, or before it going up.
        const qint64 caret = search.up ? start : start + replacement.size();
        m_box.SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                            static_cast<unsigned long>(caret));
    }
    return findNext(search);
}

TextBoxSearch::Replaced TextBoxSearch::replaceAll(const Search &search)
{
    const TextPattern pattern(search.text, search.matchCase);
    if (pattern.isEmpty())
        return {};
    const qint64 start = selectionStart(m_box);
    const qint64 end = selectionEnd(m_box);
    // A selection within one line is often just the last match found, so it does not narrow the
    // replacement; one that reaches over a line end does.
    const bool inSelection = spansLines(m_box, start, end);
    const qint64 length = m_box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const qint64 from = inSelection ? start : 0;
    const qint64 to = inSelection ? end : length;

    // Every match is found before the first is replaced: the buffer is read in one place, and
    // each replacement then moves its gap only from one match to the one before it. They are
    // counted first, so that what they and their undo take is known before any is held.
    const char *data = to - from >= pattern.size() ? range(m_box, from, to) : nullptr;
    // Matches do not overlap, as each search goes on from the end of the last match: "aa" in
    // "aaaa" is found at 0 and 2, not at 1. A null data, for a range shorter than the pattern,
    // gives no match. The callback gets positions in the box, not in the range.
    const auto eachMatch = [&](auto &&take) {
        for (qint64 at = 0; data && (at = pattern.first(data, at, to - from)) >= 0;
             at += pattern.size())
            take(from + at);
    };
    qint64 found = 0;
    eachMatch([&](qint64) { ++found; });
    if (found == 0)
        return {};
    const QByteArray replacement = typedText(search.replacement);
    const qint64 need = memoryToReplace(found, pattern.size(), replacement.size(), length);
    // Refusing here leaves text, undo and selection untouched, since no edit has begun.
    if (const auto refused = shortfall(memoryLimits(), {.resident = need, .addressSpace = need}))
        return {.refused = refused};
    std::vector<qint64> matches;
    matches.reserve(size_t(found));
    // The second pass finds the same matches as the count did, as the text has not changed between
    // them. It is the last use of data, which the edits below make stale.
    eachMatch([&](qint64 match) { matches.push_back(match); });

    m_box.endComposition();
    ++m_box.m_quiet;
    // The replacements up to the matching end call form one undo step, so nothing may leave the
    // function between the two.
    m_box.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    // From last to first, so that a replacement does not shift the positions still to come. With
    // matches at 3 and 10 and two bytes becoming five, starting at 3 would move the other to 13.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        m_box.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE,
                            static_cast<unsigned long>(*match),
                            static_cast<long>(*match + pattern.size()));
        m_box.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                            static_cast<unsigned long>(replacement.size()),
                            replacement.constData());
    }
    m_box.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    --m_box.m_quiet;
    // One signal for the whole run, however many matches were replaced.
    Q_EMIT m_box.textChanged();
    if (inSelection) {
        // The selection's end moves by the total change in length, so it covers the same stretch
        // as before: three matches of two bytes replaced by five give 9. The number is negative
        // when the replacement is shorter.
        const qint64 grown = qint64(matches.size()) * (replacement.size() - pattern.size());
        m_box.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(start),
                            static_cast<long>(end + grown));
    }
    return {.count = qsizetype(matches.size())};
}

QRect TextBoxSearch::selectionOnScreen() const
{
    const qint64 start = selectionStart(m_box);
    const qint64 end = selectionEnd(m_box);
    const auto x = [&](qint64 at) {
        return int(m_box.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL,
                                       static_cast<long>(at)));
    };
    const auto y = [&](qint64 at) {
        return int(m_box.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL,
                                       static_cast<long>(at)));
    };
    const int lineHeight = int(m_box.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT,
                                                   static_cast<unsigned long>(lineOf(m_box, end))));
    QRect shown = QRect(QPoint(x(start), y(start)), QPoint(x(end), y(end) + lineHeight - 1))
                          .normalized()
                          .intersected(m_box.viewport()->rect());
    // The selection is scrolled out of view, and keepClear() then has nothing to avoid.
    if (shown.isEmpty())
        return {};
    return QRect(m_box.viewport()->mapToGlobal(shown.topLeft()), shown.size());
}

void TextBoxSearch::placeBeside(QWidget &window) const
{
    const QWidget &owner = *m_box.window();
    const QRect ownerFrame = owner.frameGeometry();
    // The window is not framed yet: it will be framed as the owner is.
    const QSize frame = window.size() + (ownerFrame.size() - owner.size());
    const QScreen *screen = owner.screen() ? owner.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    // To the right, to the left, below, above: the first side with room for the whole window.
    const int right = ownerFrame.right() + 1;
    const int left = ownerFrame.left() - frame.width();
    const int below = ownerFrame.bottom() + 1;
    const int above = ownerFrame.top() - frame.height();
    const bool tallEnough = frame.height() <= room.height();
    const bool wideEnough = frame.width() <= room.width();
    // The right side stands unless the window would stick out there and another side has room. On
    // a screen 1920 wide, a frame of 300 starting at 1800 would end at 2100, so the left is tried
    // next. If no side fits, this point is kept and the clamping below pushes the window back over
    // the owner.
    QPoint at(right, ownerFrame.top());
    if (tallEnough && left >= room.left() && right + frame.width() > room.right() + 1)
        at = {left, ownerFrame.top()};
    else if (wideEnough && right + frame.width() > room.right() + 1 &&
             below + frame.height() <= room.bottom() + 1)
        at = {ownerFrame.left(), below};
    else if (wideEnough && right + frame.width() > room.right() + 1 && above >= room.top())
        at = {ownerFrame.left(), above};
    // Within the screen, whatever the side.
    window.move(std::clamp(at.x(), room.left(),
                           std::max(room.left(), room.right() + 1 - frame.width())),
                std::clamp(at.y(), room.top(),
                           std::max(room.top(), room.bottom() + 1 - frame.height())));
}

void TextBoxSearch::keepClear(QWidget &window) const
{
    const QRect found = selectionOnScreen();
    const QRect frame = window.frameGeometry();
    // A window that covers nothing stays where the user has it.
    if (found.isEmpty() || !frame.intersects(found))
        return;
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen->availableGeometry();
    // Below the found text where there is room, else above it.
    int top = found.bottom() + 1;
    // On a screen ending at 1079, a frame 200 high below text ending at 999 would reach 1200, so
    // it goes above: with the text's top at 980, to 780. The top of the screen is the limit.
    if (top + frame.height() > room.bottom() + 1)
        top = std::max(room.top(), found.top() - frame.height());
    // The window moves up or down, never sideways. move() places the frame, so the frame's left
    // and height are used, not those of the inner area.
    window.move(frame.left(), top);
}

} // namespace runtime
