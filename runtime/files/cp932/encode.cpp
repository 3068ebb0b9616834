#include "codepage932.h"

#include "runtime/files/pieces.h"
#include "tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace runtime::cp932 {
namespace {

// One code point of the text at i, which moves past it: a kept byte (keptByte its byte), a
// character, or U+FFFD for a byte that is not UTF-8 (which no code page holds).
struct CodePoint
{
    char32_t c = 0;
    int keptByte = -1;
};

CodePoint takeCodePoint(const unsigned char *text, qsizetype n, qsizetype &i)
{
    const unsigned lead = text[i];
    if (lead < 0x80) {
        ++i;
        return {lead};
    }
    if (n - i >= 4 && isKeptByte(reinterpret_cast<const char *>(text + i))) {
        const unsigned char byte = keptByteValue(reinterpret_cast<const char *>(text + i));
        i += 4;
        return {keptByteBase + byte, byte};
    }
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    }
    bool valid = length > 0 && n - i >= length;
    for (int k = 1; valid && k < length; ++k) {
        const unsigned b = text[i + k];
        valid = (b & 0xC0) == 0x80;
        c = c << 6 | (b & 0x3F);
    }
    if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return {0xFFFD};
    }
    i += length;
    return {c};
}

CodePoint keptCodePoint(int byte)
{
    return {keptByteBase + char32_t(byte), byte};
}

unsigned char firstByte(std::uint16_t code)
{
    return static_cast<unsigned char>(code < 0x100 ? code : code >> 8);
}

// One piece of the text to encode, and what became of it.
struct EncodePiece
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype written = 0;
    qsizetype refused = 0;
    Unwritable::Why why = Unwritable::Why::NotInCodePage; // of the first refused
    CodePoint first {};
    qsizetype firstAt = 0; // the offset of the first refused in the text

    void refuse(Unwritable::Why reason, CodePoint c, qsizetype at)
    {
        if (refused++ == 0) {
            why = reason;
            first = c;
            firstAt = at;
        }
    }
};

// The kept byte just written, until the byte after it is known: a byte kept alone must not join
// that byte into a character when the file is read again.
struct KeptByte
{
    int byte = -1; // none
    qsizetype at = 0;
};

// A code of one byte or two.
inline void put(std::uint16_t code, char *&out)
{
    if (code < 0x100) {
        *out++ = char(code);
    } else {
        *out++ = char(code >> 8);
        *out++ = char(code & 0xFF);
    }
}

// The fast ways, for the runs text is mostly made of; each takes what it can at i, or nothing.

// Eight bytes of ASCII at once.
inline bool asciiWord(const unsigned char *text, qsizetype &i, qsizetype end, char *&out)
{
    if (end - i < 8)
        return false;
    std::uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if ((word & highBits) != 0)
        return false;
    std::memcpy(out, &word, sizeof word);
    out += 8;
    i += 8;
    return true;
}

// A character of three bytes, as kana and kanji are, with its one code.
inline bool threeByteCharacter(const unsigned char *text, qsizetype &i, qsizetype end, char *&out,
                               const Tables &t)
{
    if ((text[i] & 0xF0) != 0xE0 || end - i < 3 || (text[i + 1] & 0xC0) != 0x80 ||
        (text[i + 2] & 0xC0) != 0x80)
        return false;
    const char32_t c = char32_t(text[i] & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6 |
            (text[i + 2] & 0x3F);
    const std::uint16_t code = c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? t.codes[c] : noCode;
    if (code == noCode)
        return false;
    put(code, out);
    i += 3;
    return true;
}

bool keptByteAt(const unsigned char *text, qsizetype i, qsizetype end)
{
    return end - i >= 4 && isKeptByte(reinterpret_cast<const char *>(text + i));
}

// Kept bytes, as a file that is not code page 932 is full of, a run at a time: each its byte
// again, unless that is a character alone or joins the kept byte before it into one (a kept byte
// is never a character alone, so only its pair with this one can).
inline void keptByteRun(const unsigned char *text, qsizetype &i, qsizetype end, char *&out,
                        KeptByte &kept, EncodePiece &piece, const Tables &t)
{
    do {
        const unsigned char byte = keptByteValue(reinterpret_cast<const char *>(text + i));
        if (t.single[byte] != 0) {
            piece.refuse(Unwritable::Why::MadeUp, keptCodePoint(byte), i);
            kept.byte = -1;
        } else {
            if (kept.byte >= 0 && t.pair(static_cast<unsigned char>(kept.byte), byte) != 0)
                piece.refuse(Unwritable::Why::Joins, keptCodePoint(kept.byte), kept.at);
            *out++ = char(byte);
            kept = {byte, i};
        }
        i += 4;
    } while (keptByteAt(text, i, end));
}

// The general step: one code point of any kind, after a kept byte too.
void encodeCodePoint(const unsigned char *text, qsizetype &i, qsizetype end, char *&out,
                     KeptByte &kept, EncodePiece &piece, const Tables &t)
{
    const qsizetype at = i;
    const CodePoint c = takeCodePoint(text, end, i);
    std::uint16_t code = noCode;
    if (c.keptByte >= 0) {
        if (t.single[c.keptByte] != 0) {
            piece.refuse(Unwritable::Why::MadeUp, c, at);
            kept.byte = -1;
            return;
        }
        code = std::uint16_t(c.keptByte);
    } else if (c.c < 0x10000) {
        code = t.codes[c.c];
    }
    if (code == noCode) {
        piece.refuse(Unwritable::Why::NotInCodePage, c, at);
        kept.byte = -1;
        return;
    }
    if (kept.byte >= 0 && t.joins(static_cast<unsigned char>(kept.byte), firstByte(code))) {
        const std::uint16_t other = c.keptByte < 0
                ? t.codeNotJoining(static_cast<unsigned char>(kept.byte), c.c)
                : noCode;
        if (other != noCode)
            code = other;
        else
            piece.refuse(Unwritable::Why::Joins, keptCodePoint(kept.byte), kept.at);
    }
    put(code, out);
    kept = {c.keptByte, at};
}

// Encodes one piece into out, which has room for as many bytes as the piece has: no code point
// takes more bytes in code page 932 than in UTF-8. The fast ways are not taken after a kept
// byte, where the general step decides whether the next code joins it.
void encodePiece(const unsigned char *text, EncodePiece &piece, char *out, const Tables &t)
{
    char *const start = out;
    const qsizetype end = piece.end;
    KeptByte kept;
    for (qsizetype i = piece.begin; i < end;) {
        if (kept.byte < 0 &&
            (asciiWord(text, i, end, out) || threeByteCharacter(text, i, end, out, t)))
            continue;
        if (keptByteAt(text, i, end))
            keptByteRun(text, i, end, out, kept, piece, t);
        else
            encodeCodePoint(text, i, end, out, kept, piece, t);
    }
    piece.written = out - start;
}

// The line and the column, counted from 1, of the code point at `at`.
std::pair<qsizetype, qsizetype> placeOf(const unsigned char *text, qsizetype at)
{
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < at;) {
        const CodePoint c = takeCodePoint(text, at, i);
        if (c.c == '\r' || c.c == '\n') {
            if (c.c == '\r' && i < at && text[i] == '\n')
                ++i;
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Whether the text may be cut before byte p into pieces that encode as the whole would: at the
// start of a code point (every byte of one but the first is a continuation byte, and a byte that
// is not UTF-8 is refused alone), and not just after a kept byte, whose fate the code after it
// decides (kept bytes that would join it are refused, a character that would is given its other
// code). Nothing else reaches from one code point to the next.
bool mayCutBefore(const unsigned char *text, qsizetype p)
{
    return (text[p] & 0xC0) != 0x80 &&
            !(p >= 4 && isKeptByte(reinterpret_cast<const char *>(text + p - 4)));
}

} // namespace

namespace {

// Encodes the text a batch of pieces (a piece a core) at a time, each piece into its own place in
// a room of the batch's, where it has room enough; what each wrote is handed to `take`, with the
// end of the text it is the code of, while the next batch is encoded in the other room. Once
// something is refused nothing more is handed on, and the rest is only checked, for the count.
// The memory taken is so a batch's, whatever the size of the text.
template<typename Take>
void encodeInBatches(QByteArrayView text, Take take)
{
    const qsizetype n = text.size();
    if (n == 0)
        return;
    const Tables &t = Tables::instance();
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    // A long line is cut too, so that a batch is a batch's size whatever the lines.
    std::vector<EncodePiece> pieces;
    for (const pieces::Range &piece :
         pieces::splitWithinLines(text, [data](qsizetype p) { return mayCutBefore(data, p); }))
        pieces.push_back({.begin = piece.begin, .end = piece.end});
    struct Batch
    {
        std::span<EncodePiece> pieces;
        qsizetype base = 0;
        QByteArray room;
        std::optional<pieces::PieceRun> run;
    };
    const auto start = [&](Batch &batch, size_t from) {
        const size_t to = std::min(pieces.size(), from + size_t(pieces::batchSize()));
        batch.pieces = std::span<EncodePiece>(pieces.data() + from, to - from);
        batch.base = pieces[from].begin;
        const qsizetype size = pieces[to - 1].end - batch.base;
        if (batch.room.size() < size)
            batch.room = QByteArray(size, Qt::Uninitialized);
        char *const room = batch.room.data();
        const qsizetype base = batch.base;
        batch.run.emplace(batch.pieces, [data, room, base, &t](EncodePiece &piece) {
            encodePiece(data, piece, room + (piece.begin - base), t);
        });
    };
    qsizetype refused = 0;
    const EncodePiece *first = nullptr;
    Batch batches[2];
    start(batches[0], 0);
    for (int k = 0;; k ^= 1) {
        Batch &batch = batches[k];
        batch.run->finish();
        const size_t after = size_t(batch.pieces.data() + batch.pieces.size() - pieces.data());
        if (after < pieces.size())
            start(batches[k ^ 1], after);
        for (const EncodePiece &piece : batch.pieces) {
            refused += piece.refused;
            if (!first && piece.refused > 0)
                first = &piece;
        }
        if (refused == 0) {
            for (const EncodePiece &piece : batch.pieces)
                take(QByteArrayView(batch.room.constData() + (piece.begin - batch.base),
                                    piece.written),
                     piece.end);
        }
        if (after == pieces.size())
            break;
    }
    if (first) {
        const auto [line, column] = placeOf(data, first->firstAt);
        Unwritable unwritable;
        unwritable.why = first->why;
        unwritable.character = first->first.c;
        unwritable.byte = first->first.keptByte;
        unwritable.line = line;
        unwritable.column = column;
        unwritable.count = refused;
        throw unwritable;
    }
}

} // namespace

QByteArray encode(QByteArrayView text)
{
    QByteArray out;
    encodeInBatches(text, [&](QByteArrayView code, qsizetype textEnd) {
        // Room for the whole code as the first piece foretells it, and a sixteenth more.
        if (out.capacity() == 0 && textEnd > 0)
            out.reserve(qsizetype(double(code.size()) / double(textEnd) * double(text.size()) * 17 /
                                  16) +
                        16);
        out.append(code);
    });
    return out;
}

void encode(QByteArrayView text, const std::function<void(QByteArrayView)> &take)
{
    encodeInBatches(text, [&](QByteArrayView code, qsizetype) { take(code); });
}

} // namespace runtime::cp932
