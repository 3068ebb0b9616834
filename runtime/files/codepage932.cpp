#include "codepage932.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include <iconv.h>

namespace runtime::cp932 {
namespace {

constexpr const char *codePageName = "CP932";
constexpr const char *utf8Name = "UTF-8";

// Below this many bytes the calling thread does all the work; above it, the input is shared out
// over the cores in pieces of about pieceBytes: small enough that the text of a batch of them (a
// piece a core) stays in the cache and its room is used again for the next batch, large enough
// that sharing them out costs next to nothing.
constexpr qsizetype parallelThreshold = qsizetype(4) << 20;
constexpr qsizetype pieceBytes = qsizetype(256) << 10;

// No code: no character is written with 0xFFFF (0xFF leads no pair).
constexpr std::uint16_t noCode = 0xFFFF;

// A character's UTF-8 form, up to three bytes (every character of code page 932 is in the
// BMP), in the low bytes in order, and its length in the top byte; 0 for none.
using Packed = std::uint32_t;

constexpr unsigned lengthOf(Packed packed)
{
    return packed >> 24;
}

char32_t codePointOf(Packed packed)
{
    const auto b0 = static_cast<unsigned char>(packed);
    const auto b1 = static_cast<unsigned char>(packed >> 8);
    const auto b2 = static_cast<unsigned char>(packed >> 16);
    switch (lengthOf(packed)) {
    case 1:
        return b0;
    case 2:
        return char32_t(b0 & 0x1F) << 6 | (b1 & 0x3F);
    default:
        return char32_t(b0 & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
    }
}

// One iconv(3) conversion descriptor, for making the tables.
class Iconv
{
public:
    Iconv(const char *to, const char *from) : m_cd(::iconv_open(to, from))
    {
        if (m_cd == invalid()) {
            NoConversion missing;
            missing.from = from;
            missing.to = to;
            throw missing;
        }
    }
    ~Iconv() { ::iconv_close(m_cd); }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    // The whole of the input converted, or nothing.
    std::optional<QByteArray> convert(const char *bytes, size_t length)
    {
        char *in = const_cast<char *>(bytes); // iconv's prototype is not const-correct
        size_t inLeft = length;
        char out[16];
        char *to = out;
        size_t toLeft = sizeof out;
        const bool ok = ::iconv(m_cd, &in, &inLeft, &to, &toLeft) != size_t(-1) && inLeft == 0;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return ok ? std::optional(QByteArray(out, to - out)) : std::nullopt;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }
    iconv_t m_cd;
};

// Both ways of code page 932, as glibc's iconv converts one character at a time, made once.
class Tables
{
public:
    static const Tables &instance()
    {
        static const Tables tables;
        return tables;
    }

    // What the byte reads as alone (0: it starts no character by itself).
    Packed single[256] = {};
    // What the pair reads as, by (lead - 0x80) * 256 + trail, for leads that are no character
    // alone (0: no character).
    std::vector<Packed> pairs = std::vector<Packed>(128 * 256);
    // Whether the pair's character is written with another code.
    std::vector<unsigned char> rewrites = std::vector<unsigned char>(128 * 256);
    // The code each BMP character is written with: below 0x100 one byte, else two.
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(0x10000, noCode);
    // Every two-byte code of the characters that have more than one, in code order.
    std::unordered_map<char32_t, std::vector<std::uint16_t>> twins;

    Packed pair(unsigned char lead, unsigned char trail) const
    {
        return lead < 0x80 ? 0 : pairs[size_t(lead - 0x80) * 256 + trail];
    }
    bool joins(unsigned char first, unsigned char second) const
    {
        return single[first] == 0 && pair(first, second) != 0;
    }

private:
    Tables()
    {
        Iconv decoder(utf8Name, codePageName);
        const auto packed = [](const QByteArray &utf8) {
            Packed p = Packed(utf8.size()) << 24;
            for (qsizetype i = 0; i < utf8.size(); ++i)
                p |= Packed(static_cast<unsigned char>(utf8[i])) << (8 * i);
            return p;
        };
        // One character of at most three bytes, or none.
        const auto character = [&](const char *bytes, size_t length) -> Packed {
            const std::optional<QByteArray> utf8 = decoder.convert(bytes, length);
            if (!utf8 || utf8->isEmpty() || utf8->size() > 3 ||
                QString::fromUtf8(*utf8).size() != 1)
                return 0;
            return packed(*utf8);
        };
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            single[b] = character(&byte, 1);
        }
        std::unordered_map<char32_t, std::vector<std::uint16_t>> all;
        for (int lead = 0x80; lead < 256; ++lead) {
            if (single[lead] != 0)
                continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char bytes[2] = {char(lead), char(trail)};
                const Packed p = character(bytes, 2);
                pairs[size_t(lead - 0x80) * 256 + size_t(trail)] = p;
                if (p != 0)
                    all[codePointOf(p)].push_back(std::uint16_t(lead << 8 | trail));
            }
        }
        // The code iconv writes for each character, where it reads back as that character.
        Iconv encoder(codePageName, utf8Name);
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const QByteArray utf8 = QString(QChar(char16_t(c))).toUtf8();
            const std::optional<QByteArray> code =
                    encoder.convert(utf8.constData(), size_t(utf8.size()));
            if (!code || code->isEmpty() || code->size() > 2)
                continue;
            const auto first = static_cast<unsigned char>(code->at(0));
            const Packed back = code->size() == 1
                    ? single[first]
                    : pair(first, static_cast<unsigned char>(code->at(1)));
            if (back == 0 || codePointOf(back) != c)
                continue;
            codes[c] = code->size() == 1
                    ? first
                    : std::uint16_t(first << 8 | static_cast<unsigned char>(code->at(1)));
        }
        for (auto &[c, list] : all) {
            for (const std::uint16_t code : list)
                rewrites[size_t((code >> 8) - 0x80) * 256 + (code & 0xFF)] =
                        codes[c] != code ? 1 : 0;
            if (list.size() > 1)
                twins.emplace(c, std::move(list));
        }
    }
};

// A batch of pieces is decoded at once, one piece a core.
int batchPieces()
{
    return std::max(1, QThread::idealThreadCount());
}

// At least a piece a core.
int pieceCount(qsizetype bytes)
{
    if (bytes < parallelThreshold)
        return 1;
    return int(std::max(qsizetype(batchPieces()), bytes / pieceBytes));
}

// Piece boundaries 0 = b0 < b1 < … < bk = n, each inner one just after a line end (CR LF, LF
// or CR) found at or beyond an even share of the input; fewer pieces if line ends run out. A
// CR LF is never split, so that each piece knows which of its CRs stand alone; and as neither
// byte is ever part of a character of two bytes, in code page 932 or in UTF-8, every piece
// converts as it would within the whole.
std::vector<Survey::Piece> splitAtLineEnds(QByteArrayView bytes)
{
    const char *data = bytes.data();
    const qsizetype n = bytes.size();
    const int pieces = pieceCount(n);
    std::vector<Survey::Piece> out;
    qsizetype begin = 0;
    for (int i = 1; i < pieces; ++i) {
        qsizetype p = std::max(begin, n / pieces * i);
        while (p < n && data[p] != '\r' && data[p] != '\n')
            ++p;
        if (p + 1 < n && data[p] == '\r' && data[p + 1] == '\n')
            ++p;
        if (p + 1 >= n)
            break;
        out.push_back({.begin = begin, .end = p + 1});
        begin = p + 1;
    }
    out.push_back({.begin = begin, .end = n});
    return out;
}

// The pool the pieces are shared out in: Qt's, with small stacks (the work needs little), one
// thread a core.
QThreadPool &pool()
{
    static QThreadPool *const threads = [] {
        auto *p = new QThreadPool; // lives as long as the program: a late task may still run
        p->setStackSize(256 << 10);
        p->setMaxThreadCount(QThread::idealThreadCount());
        return p;
    }();
    return *threads;
}

// Work on each element of a list, shared out over the cores: started by the constructor on the
// pool's threads, and ended by finish(), in which the calling thread takes the elements left and
// then waits only for those another thread has taken. Where the system gives no thread (a tight
// address space limit), the pool cannot start its tasks, and finish() does all the work. The list
// and whatever work refers to must outlive finish(); work must not throw.
class PieceRun
{
public:
    template<typename Container, typename Work>
    PieceRun(Container &pieces, Work work) : m_shared(std::make_shared<Shared>())
    {
        m_shared->count = pieces.size();
        m_shared->run = [&pieces, work](size_t i) { work(pieces[i]); };
        const size_t threads = std::min(m_shared->count, size_t(batchPieces()));
        for (size_t k = 1; k < threads; ++k)
            pool().start([shared = m_shared] { shared->drain(); });
    }
    ~PieceRun() { finish(); }
    PieceRun(const PieceRun &) = delete;
    PieceRun &operator=(const PieceRun &) = delete;

    void finish()
    {
        if (!m_shared)
            return;
        m_shared->drain();
        std::unique_lock lock(m_shared->mutex);
        m_shared->finished.wait(lock, [this] { return m_shared->done == m_shared->count; });
        lock.unlock();
        m_shared.reset();
    }

private:
    // Shared with the tasks: one that starts late, after all is done, finds nothing left and
    // touches nothing else.
    struct Shared
    {
        size_t count = 0;
        std::atomic<size_t> next {0};
        std::mutex mutex;
        std::condition_variable finished;
        size_t done = 0;
        std::function<void(size_t)> run;

        void drain()
        {
            for (size_t i; (i = next.fetch_add(1)) < count;) {
                run(i);
                const std::lock_guard lock(mutex);
                if (++done == count)
                    finished.notify_all();
            }
        }
    };
    std::shared_ptr<Shared> m_shared;
};

constexpr std::uint64_t highBits = 0x8080808080808080u;
constexpr std::uint64_t fourteens = 0x0E0E0E0E0E0E0E0Eu;

// Whether the eight bytes at p are ASCII with no control byte below 0x0E (CR is 0x0D, LF 0x0A,
// NUL 0).
bool plainAscii(const unsigned char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & highBits) == 0 && ((word - fourteens) & ~word & highBits) == 0;
}

// The survey of one piece.
void scan(const unsigned char *data, Survey::Piece &piece, bool opened, const Tables &t)
{
    const qsizetype end = piece.end;
    for (qsizetype i = piece.begin; i < end;) {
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
                piece.rewrittenPairs += t.rewrites[size_t(b - 0x80) * 256 + data[i + 1]];
                i += 2;
                continue;
            }
        }
        piece.textBytes += 4;
        ++piece.keptBytes;
        piece.kept[b] = true;
        ++i;
    }
    // A piece ends at a line end, so no character of UTF-8 spans two: the input is UTF-8 if
    // every piece is.
    piece.validUtf8 = piece.highBytes == 0 ||
            QByteArrayView(data + piece.begin, piece.end - piece.begin).isValidUtf8();
}

// The decoding of one piece into out, which has room for exactly its text.
void decodePiece(const unsigned char *data, const Survey::Piece &piece, bool opened, char *out,
                 const Tables &t)
{
    const qsizetype end = piece.end;
    const auto put = [&out](Packed p) {
        const unsigned length = lengthOf(p);
        out[0] = char(p);
        if (length > 1)
            out[1] = char(p >> 8);
        if (length > 2)
            out[2] = char(p >> 16);
        out += length;
    };
    for (qsizetype i = piece.begin; i < end;) {
        if (end - i >= 8 && plainAscii(data + i)) {
            std::memcpy(out, data + i, 8);
            out += 8;
            i += 8;
            continue;
        }
        const unsigned b = data[i];
        if (b < 0x80) {
            *out++ = char(b);
            if (opened && b == '\r' && (i + 1 == end || data[i + 1] != '\n'))
                *out++ = '\n';
            ++i;
            continue;
        }
        if (const Packed p = t.single[b]; p != 0) {
            put(p);
            ++i;
            continue;
        }
        if (i + 1 < end) {
            if (const Packed p = t.pairs[size_t(b - 0x80) * 256 + data[i + 1]]; p != 0) {
                put(p);
                i += 2;
                continue;
            }
        }
        writeKeptByte(static_cast<unsigned char>(b), out);
        out += 4;
        ++i;
    }
}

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

// ---- Encoding ----

// One code point of the text at i, which moves past it: a kept byte (keptByte its byte), a
// character, or U+FFFD for a byte that is not UTF-8 (which no code page holds).
struct CodePoint
{
    char32_t c = 0;
    int keptByte = -1;
};

CodePoint next(const unsigned char *text, qsizetype n, qsizetype &i)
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
};

// Encodes one piece into out, which has room for as many bytes as the piece has: no code point
// takes more bytes in code page 932 than in UTF-8.
void encodePiece(const unsigned char *text, EncodePiece &piece, char *out, const Tables &t)
{
    char *const start = out;
    const qsizetype end = piece.end;
    const auto refuse = [&piece](Unwritable::Why why, CodePoint c, qsizetype at) {
        if (piece.refused++ == 0) {
            piece.why = why;
            piece.first = c;
            piece.firstAt = at;
        }
    };
    // A code of one byte or two.
    const auto put = [&out](std::uint16_t code) {
        if (code < 0x100) {
            *out++ = char(code);
        } else {
            *out++ = char(code >> 8);
            *out++ = char(code & 0xFF);
        }
    };
    // The kept byte just written, until the byte after it is known: a byte kept alone must not
    // join that byte into a character when the file is read again.
    int kept = -1;
    qsizetype keptAt = 0;
    for (qsizetype i = piece.begin; i < end;) {
        if (kept < 0 && end - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word & highBits) == 0) {
                std::memcpy(out, &word, sizeof word);
                out += 8;
                i += 8;
                continue;
            }
        }
        // A character of three bytes, as kana and kanji are, with its one code, taken here at
        // once; after a kept byte, and for anything else, the general way below decides.
        if (kept < 0 && (text[i] & 0xF0) == 0xE0 && end - i >= 3 && (text[i + 1] & 0xC0) == 0x80 &&
            (text[i + 2] & 0xC0) == 0x80) {
            const char32_t c = char32_t(text[i] & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6 |
                    (text[i + 2] & 0x3F);
            const std::uint16_t code =
                    c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? t.codes[c] : noCode;
            if (code != noCode) {
                put(code);
                i += 3;
                continue;
            }
        }
        // Kept bytes, as a file that is not code page 932 is full of, taken here a run at a time:
        // each its byte again, unless that is a character alone or joins the kept byte before it
        // into one (a kept byte is never a character alone, so only its pair with this one can).
        if (end - i >= 4 && isKeptByte(reinterpret_cast<const char *>(text + i))) {
            do {
                const unsigned char byte = keptByteValue(reinterpret_cast<const char *>(text + i));
                if (t.single[byte] != 0) {
                    refuse(Unwritable::Why::MadeUp, keptCodePoint(byte), i);
                    kept = -1;
                } else {
                    if (kept >= 0 && t.pair(static_cast<unsigned char>(kept), byte) != 0)
                        refuse(Unwritable::Why::Joins, keptCodePoint(kept), keptAt);
                    *out++ = char(byte);
                    kept = byte;
                    keptAt = i;
                }
                i += 4;
            } while (end - i >= 4 && isKeptByte(reinterpret_cast<const char *>(text + i)));
            continue;
        }
        const qsizetype at = i;
        const CodePoint c = next(text, end, i);
        std::uint16_t code = noCode;
        if (c.keptByte >= 0) {
            if (t.single[c.keptByte] != 0) {
                refuse(Unwritable::Why::MadeUp, c, at);
                kept = -1;
                continue;
            }
            code = std::uint16_t(c.keptByte);
        } else if (c.c < 0x10000) {
            code = t.codes[c.c];
        }
        if (code == noCode) {
            refuse(Unwritable::Why::NotInCodePage, c, at);
            kept = -1;
            continue;
        }
        if (kept >= 0 && t.joins(static_cast<unsigned char>(kept), firstByte(code))) {
            // The file had this character with another code, the reason the byte was kept.
            std::optional<std::uint16_t> other;
            if (c.keptByte < 0) {
                if (const auto twins = t.twins.find(c.c); twins != t.twins.end()) {
                    for (const std::uint16_t alternative : twins->second) {
                        if (!t.joins(static_cast<unsigned char>(kept), firstByte(alternative))) {
                            other = alternative;
                            break;
                        }
                    }
                }
            }
            if (other)
                code = *other;
            else
                refuse(Unwritable::Why::Joins, keptCodePoint(kept), keptAt);
        }
        put(code);
        kept = c.keptByte;
        keptAt = at;
    }
    piece.written = out - start;
}

// The line and the column, counted from 1, of the code point at `at`.
std::pair<qsizetype, qsizetype> placeOf(const unsigned char *text, qsizetype at)
{
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < at;) {
        const CodePoint c = next(text, at, i);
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

} // namespace

Survey::Survey(QByteArrayView bytes, LineEnds lineEnds) : m_lineEnds(lineEnds)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return;
    const Tables &t = Tables::instance();
    const bool opened = lineEnds == LineEnds::Opened;
    m_pieces = splitAtLineEnds(bytes);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    PieceRun(m_pieces, [&](Piece &piece) { scan(data, piece, opened, t); }).finish();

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

namespace {

// Where a piece's text goes in the text of the pieces decoded with it.
struct Place
{
    const Survey::Piece *piece;
    qsizetype at;
};

// Pieces [first, last) one after the other, in places; returns the size of their text.
qsizetype layOut(const std::vector<Survey::Piece> &pieces, size_t first, size_t last,
                 std::vector<Place> &places)
{
    places.clear();
    qsizetype size = 0;
    for (size_t i = first; i < last; ++i) {
        places.push_back({&pieces[i], size});
        size += pieces[i].textBytes;
    }
    return size;
}

// Starts decoding each piece of places into its place in out, over the cores.
void startDecoding(std::optional<PieceRun> &run, std::vector<Place> &places, QByteArrayView bytes,
                   LineEnds lineEnds, char *out)
{
    const Tables &t = Tables::instance();
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const bool opened = lineEnds == LineEnds::Opened;
    run.emplace(places, [data, opened, out, &t](const Place &place) {
        decodePiece(data, *place.piece, opened, out + place.at, t);
    });
}

void appendLineEnd(char *out)
{
    out[0] = '\r';
    out[1] = '\n';
}

} // namespace

// A batch of a survey's pieces, decoded over the cores, each piece into its place in the room.
struct Decoding::Batch
{
    std::vector<Place> places;
    QByteArray room;
    qsizetype size = 0;          // of the batch's text
    size_t end = 0;              // the piece after its last
    std::optional<PieceRun> run; // last, so that it goes first, waiting for its tasks
};

Decoding::Decoding(QByteArrayView bytes, const Survey &survey)
    : m_bytes(bytes), m_survey(survey) { }

// Here, where a batch is known.
Decoding::~Decoding() = default;

std::unique_ptr<Decoding::Batch> Decoding::start(size_t first, std::unique_ptr<Batch> batch)
{
    const std::vector<Survey::Piece> &all = m_survey.m_pieces;
    if (first >= all.size())
        return nullptr;
    if (!batch)
        batch = std::make_unique<Batch>();
    batch->end = std::min(all.size(), first + size_t(batchPieces()));
    const qsizetype size = layOut(all, first, batch->end, batch->places);
    const bool last = batch->end == all.size();
    batch->size = size + (last && m_survey.m_addsLineEnd ? 2 : 0);
    // The room of the batch before the last, no longer in use and already in memory, unless this
    // one needs more.
    if (batch->room.size() < batch->size)
        batch->room = QByteArray(batch->size, Qt::Uninitialized);
    if (batch->size > size)
        appendLineEnd(batch->room.data() + size);
    startDecoding(batch->run, batch->places, m_bytes, m_survey.m_lineEnds, batch->room.data());
    return batch;
}

Utf8Text Decoding::next()
{
    if (!m_out && !m_ahead)
        m_ahead = start(0, nullptr);
    if (!m_ahead)
        return {};
    // The batch decoded meanwhile is handed out, and the next one is decoded while the caller
    // uses it, in the room of the one handed out before.
    m_ahead->run->finish();
    std::swap(m_ahead, m_out);
    m_ahead = start(m_out->end, std::move(m_ahead));
    m_decoded = m_survey.m_pieces[m_out->end - 1].end;
    return Utf8Text(QByteArray::fromRawData(m_out->room.constData(), m_out->size));
}

Utf8Text decode(QByteArrayView bytes, const Survey &survey)
{
    if (survey.textBytes() == 0)
        return {};
    QByteArray text(survey.textBytes(), Qt::Uninitialized);
    std::vector<Place> places;
    const qsizetype size = layOut(survey.m_pieces, 0, survey.m_pieces.size(), places);
    if (survey.m_addsLineEnd)
        appendLineEnd(text.data() + size);
    std::optional<PieceRun> run;
    startDecoding(run, places, bytes, survey.m_lineEnds, text.data());
    run->finish();
    return Utf8Text(std::move(text));
}

QByteArray encode(QByteArrayView text)
{
    const qsizetype n = text.size();
    if (n == 0)
        return {};
    const Tables &t = Tables::instance();
    std::vector<EncodePiece> pieces;
    for (const Survey::Piece &piece : splitAtLineEnds(text))
        pieces.push_back({.begin = piece.begin, .end = piece.end});
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    // A batch of pieces (a piece a core) at a time, each piece into its own place in a room of
    // the batch's, where it has room enough; what each wrote is appended to the code while the
    // next batch is encoded in the other room. The memory taken is so the code's, not the text's:
    // kept bytes take four times as much room in the text as in the file.
    struct Batch
    {
        std::span<EncodePiece> pieces;
        qsizetype base = 0;
        QByteArray room;
        std::optional<PieceRun> run;
    };
    const auto start = [&](Batch &batch, size_t from) {
        const size_t to = std::min(pieces.size(), from + size_t(batchPieces()));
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
    QByteArray out;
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
        qsizetype written = 0;
        for (const EncodePiece &piece : batch.pieces) {
            refused += piece.refused;
            if (!first && piece.refused > 0)
                first = &piece;
            written += piece.written;
        }
        // Room for the whole code as the first batch foretells it, and a sixteenth more.
        if (batch.base == 0) {
            const double share = double(written) / double(batch.pieces.back().end);
            out.reserve(qsizetype(share * double(n) * 17 / 16) + 16);
        }
        if (refused == 0) {
            for (const EncodePiece &piece : batch.pieces)
                out.append(batch.room.constData() + (piece.begin - batch.base), piece.written);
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
    return out;
}

} // namespace runtime::cp932
