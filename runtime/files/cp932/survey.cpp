#include "codepage932.h"

#include "runtime/files/pieces.h"
#include "tables.h"

#include <algorithm>
#include <utility>

namespace runtime::cp932 {
namespace {

// As many of the codes Save rewrites as a notice names.
constexpr qsizetype namedCodes = 3;

void noteRewritten(QList<std::pair<std::uint16_t, std::uint16_t>> &codes,
                   std::pair<std::uint16_t, std::uint16_t> code)
{
    if (codes.size() < namedCodes && !codes.contains(code))
        codes.append(code);
}

// The survey of one piece. A two-byte code counts as rewritten as the encoder will write its
// character: after a kept byte, whose next code must not join it, it may keep its code or take
// another.
void scan(const unsigned char *data, Survey::Piece &piece, bool opened, const Tables &t)
{
    const qsizetype end = piece.end;
    int keptBefore = -1;
    for (qsizetype i = piece.begin; i < end;) {
        const int kept = std::exchange(keptBefore, -1);
        if (end - i >= 8 && plainAscii(data + i)) {
            piece.textBytes += 8;
            i += 8;
            continue;
        }
        const unsigned b = data[i];
        if (b < 0x80) {
            ++piece.textBytes;
            if (b == '\n') {
                ++piece.lineEnds;
            } else if (b == '\r' && (i + 1 == end || data[i + 1] != '\n')) {
                ++piece.lineEnds;
                piece.textBytes += opened ? 1 : 0;
            } else if (b == 0) {
                ++((i & 1) ? piece.nulsAtOdd : piece.nulsAtEven);
            }
            ++i;
            continue;
        }
        ++piece.highBytes;
        if (const Packed p = t.single[b]; p != 0) {
            piece.textBytes += lengthOf(p);
            ++i;
            continue;
        }
        if (i + 1 < end) {
            if (const Packed p = t.pairs[size_t(b - 0x80) * 256 + data[i + 1]]; p != 0) {
                piece.textBytes += lengthOf(p);
                const auto read = std::uint16_t(b << 8 | data[i + 1]);
                if (kept >= 0 || t.rewrites[size_t(b - 0x80) * 256 + data[i + 1]]) {
                    const std::uint16_t written = t.writtenFor(read, kept);
                    if (written != noCode && written != read) {
                        ++piece.rewrittenPairs;
                        noteRewritten(piece.rewrittenCodes, {read, written});
                    }
                }
                i += 2;
                continue;
            }
        }
        piece.textBytes += 4;
        ++piece.keptBytes;
        piece.kept[b] = true;
        keptBefore = int(b);
        ++i;
    }
    // A piece ends at a line end, so no character of UTF-8 spans two: the input is UTF-8 if
    // every piece is.
    piece.validUtf8 = piece.highBytes == 0 ||
            QByteArrayView(data + piece.begin, piece.end - piece.begin).isValidUtf8();
}

// What the file plainly is, when it is not Shift_JIS, from the NUL bytes and the high bytes of
// the survey.
Appearance appearanceOf(QByteArrayView bytes, qsizetype nulsAtEven, qsizetype nulsAtOdd,
                        qsizetype highBytes, bool validUtf8)
{
    // A byte-order mark, in a file of whole units whose NULs, if any, fall where that order
    // puts them.
    const bool even = bytes.size() % 2 == 0;
    if (even && bytes.startsWith("\xFF\xFE") && nulsAtEven * 10 <= nulsAtOdd)
        return Appearance::Utf16LittleEndian;
    if (even && bytes.startsWith("\xFE\xFF") && nulsAtOdd * 10 <= nulsAtEven)
        return Appearance::Utf16BigEndian;
    // Text of any script in UTF-16 has a NUL in half of each of its ASCII characters (spaces,
    // digits, line ends), all on one side, one in every few dozen bytes at the least; the NULs
    // of other files are rarer, or fall on both sides alike.
    const qsizetype enough = std::max<qsizetype>(8, bytes.size() / 64);
    if (even && nulsAtOdd >= enough && nulsAtEven * 10 <= nulsAtOdd)
        return Appearance::Utf16LittleEndian;
    if (even && nulsAtEven >= enough && nulsAtOdd * 10 <= nulsAtEven)
        return Appearance::Utf16BigEndian;
    // Two characters of three bytes at the least, so that a few bytes of Shift_JIS that happen
    // to be UTF-8 too (ﾃｩ, C3 A9, is é) are not taken for it.
    if (highBytes >= 6 && validUtf8)
        return Appearance::Utf8;
    return Appearance::CodePage932;
}

} // namespace

Survey::Survey(QByteArrayView bytes, LineEnds lineEnds) : m_lineEnds(lineEnds)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return;
    const Tables &t = Tables::instance();
    const bool opened = lineEnds == LineEnds::Opened;
    for (const pieces::Range &range : pieces::splitAtLineEnds(bytes))
        m_pieces.push_back({.begin = range.begin, .end = range.end});
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    pieces::PieceRun(m_pieces, [&](Piece &piece) { scan(data, piece, opened, t); }).finish();

    const char last = bytes.back();
    m_addsLineEnd = opened && last != '\r' && !(last == '\n' && n > 1 && bytes[n - 2] == '\r');
    qsizetype nulsAtEven = 0;
    qsizetype nulsAtOdd = 0;
    qsizetype highBytes = 0;
    bool validUtf8 = true;
    for (const Piece &piece : m_pieces) {
        m_textBytes += piece.textBytes;
        m_keptBytes += piece.keptBytes;
        m_lines += piece.lineEnds;
        m_rewrittenPairs += piece.rewrittenPairs;
        for (const auto &code : piece.rewrittenCodes)
            noteRewritten(m_rewrittenCodes, code);
        nulsAtEven += piece.nulsAtEven;
        nulsAtOdd += piece.nulsAtOdd;
        highBytes += piece.highBytes;
        validUtf8 = validUtf8 && piece.validUtf8;
        for (size_t b = 0x80; b < 256; ++b)
            m_kept[b] = m_kept[b] || piece.kept[b];
    }
    if (m_addsLineEnd) {
        m_textBytes += 2;
        ++m_lines;
    }
    m_appearance = appearanceOf(bytes, nulsAtEven, nulsAtOdd, highBytes, validUtf8);
}

QList<unsigned char> Survey::keptByteValues() const
{
    QList<unsigned char> values;
    for (size_t b = 0; b < 256; ++b) {
        if (m_kept[b])
            values.append(static_cast<unsigned char>(b));
    }
    return values;
}

} // namespace runtime::cp932
