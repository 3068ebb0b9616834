#include "codepage932.h"

#include "error.h"
#include "messages.h"

#include <QChar>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace runtime::cp932 {
namespace {

constexpr const char *codePageName = "CP932";
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char *utf16Name = "UTF-16LE";
#else
constexpr const char *utf16Name = "UTF-16BE";
#endif
constexpr const char *utf8Name = "UTF-8";

constexpr size_t iconvFailed = static_cast<size_t>(-1);

iconv_t invalidDescriptor()
{
    return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
}

// Below this many bytes the calling thread does all the work; above it, the input is shared out
// over the cores, a piece of at least minimumPiece bytes each. Starting threads costs little
// against decoding a MiB (several ms); below a few MiB the whole conversion is that cheap.
constexpr qsizetype parallelThreshold = qsizetype(4) << 20;
constexpr qsizetype minimumPiece = qsizetype(1) << 20;

// The encoder converts and checks in runs of this many code units, so that the text decoded back
// for the check stays in the cache.
constexpr qsizetype encodeChunk = 16384;
constexpr size_t decodeWindow = 16384;

int workerCount(qsizetype bytes)
{
    if (bytes < parallelThreshold)
        return 1;
    const auto cores = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::clamp<qsizetype>(bytes / minimumPiece, 1, cores));
}

// Piece boundaries 0 = b0 < b1 < … < bk = n, each inner one just after a line end (CR LF, LF
// or CR) found at or beyond an even share of the input; fewer pieces if line ends run out. A
// CR LF is never split, so that each piece knows which of its CRs stand alone.
template<typename Char>
std::vector<qsizetype> splitAtLineEnds(const Char *data, qsizetype n, int pieces)
{
    std::vector<qsizetype> bounds {0};
    for (int i = 1; i < pieces; ++i) {
        qsizetype p = std::max(bounds.back(), n / pieces * i);
        while (p < n && data[p] != Char('\r') && data[p] != Char('\n'))
            ++p;
        if (p + 1 < n && data[p] == Char('\r') && data[p + 1] == Char('\n'))
            ++p;
        if (p + 1 >= n)
            break;
        bounds.push_back(p + 1);
    }
    bounds.push_back(n);
    return bounds;
}

// Runs work(0) … work(count - 1), each on its own thread but the first, and waits for them.
// work must not throw.
template<typename Work>
void runPieces(int count, Work &work)
{
    std::vector<std::jthread> threads;
    threads.reserve(size_t(count));
    for (int i = 1; i < count; ++i) {
        try {
            threads.emplace_back(std::ref(work), i);
        } catch (const std::system_error &) {
            work(i); // no thread to be had: the piece is done here, the result is the same
        }
    }
    work(0);
}

bool isEscapeAt(const char16_t *text, qsizetype at)
{
    return text[at] >= firstEscape && text[at] <= lastEscape &&
            (at == 0 || !QChar::isHighSurrogate(text[at - 1]));
}

// Decoding keeps a byte only where it starts no character. A kept byte that is a character by
// itself (ASCII, half-width katakana) can only have been made up, and written as it stands it
// would read back as that character: it cannot be written.
bool readsAsCharacterAlone(int byte)
{
    return byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF);
}

Error internalFailure(const QString &)
{
    return conversionFailed();
}

// One character of a text being encoded: its code point, and the byte it keeps if it is a kept
// byte (in either form), else -1.
struct Character
{
    char32_t c = 0;
    int keptByte = -1;
};

// The code point starting at i; i moves past it.
char32_t codePointAt(const char16_t *units, qsizetype n, qsizetype &i)
{
    const char16_t unit = units[i++];
    if (QChar::isHighSurrogate(unit) && i < n && QChar::isLowSurrogate(units[i]))
        return QChar::surrogateToUcs4(unit, units[i++]);
    return unit;
}

// The two forms a text is encoded from, as the encoder needs to know them.
struct Utf16Form
{
    using Unit = char16_t;
    static constexpr const char *iconvName = utf16Name;
    static constexpr qsizetype keptUnits = 1;    // units of one kept byte
    static constexpr qsizetype bytesPerUnit = 2; // the most code page 932 bytes a unit takes

    static int keptByteAt(const Unit *text, qsizetype at, qsizetype)
    {
        return isEscapeAt(text, at) ? text[at] - escapeBase : -1;
    }
    // The nearest point at or before `at` (beyond `begin`) that splits no character.
    static qsizetype characterStart(const Unit *text, qsizetype begin, qsizetype at)
    {
        return at - 1 > begin && QChar::isHighSurrogate(text[at - 1]) ? at - 1 : at;
    }
    static Character next(const Unit *text, qsizetype n, qsizetype &i)
    {
        if (const int kept = keptByteAt(text, i, n); kept >= 0)
            return {text[i++], kept};
        return {codePointAt(text, n, i), -1};
    }
};

struct Utf8Form
{
    using Unit = char;
    static constexpr const char *iconvName = utf8Name;
    static constexpr qsizetype keptUnits = 4;
    static constexpr qsizetype bytesPerUnit = 1;

    static int keptByteAt(const Unit *text, qsizetype at, qsizetype end)
    {
        return end - at >= 4 && isKeptByte(text + at) ? keptByteValue(text + at) : -1;
    }
    static qsizetype characterStart(const Unit *text, qsizetype begin, qsizetype at)
    {
        qsizetype p = at;
        while (p > begin && at - p < 3 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80)
            --p;
        return p > begin ? p : at;
    }
    // A byte that is not UTF-8 is one character of its own, U+FFFD, which no code page holds.
    static Character next(const Unit *text, qsizetype n, qsizetype &i)
    {
        if (const int kept = keptByteAt(text, i, n); kept >= 0) {
            i += 4;
            return {keptByteBase + char32_t(kept), kept};
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            return {lead, -1};
        } else if ((lead & 0xE0) == 0xC0) {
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
            const auto b = static_cast<unsigned char>(text[i + k]);
            valid = (b & 0xC0) == 0x80;
            c = c << 6 | (b & 0x3F);
        }
        if (!valid || c < least || c > 0x10FFFF || QChar::isSurrogate(c)) {
            ++i;
            return {QChar::ReplacementCharacter, -1};
        }
        i += length;
        return {c, -1};
    }
};

// Converts one run of the text and checks it by decoding it back.
template<typename Form>
class Encoder
{
public:
    using Unit = typename Form::Unit;

    Encoder() : m_to(codePageName, Form::iconvName), m_back(Form::iconvName, codePageName) { }

    struct Counts
    {
        qsizetype bytes = 0;
        bool ok = true; // false: a character that cannot be held, or iconv failed
    };

    // Encodes text[begin, end) into out, which has room for Form::bytesPerUnit bytes a unit;
    // scratch has room for scratchUnits. The whole text is given so that a kept byte can look
    // behind itself.
    static constexpr qsizetype scratchUnits = 4 * encodeChunk;
    Counts encodeRange(const Unit *text, qsizetype begin, qsizetype end, char *out,
                       std::vector<Unit> &scratch)
    {
        Counts counts;
        char *to = out;
        size_t toLeft = size_t(end - begin) * size_t(Form::bytesPerUnit);
        // The last kept byte written, until the byte after it is known: a lead byte kept alone
        // must not join that byte into a character when the file is read again.
        const char *pending = nullptr;
        for (qsizetype chunk = begin; chunk < end;) {
            qsizetype chunkEnd = std::min(chunk + encodeChunk, end);
            if (chunkEnd < end)
                chunkEnd = Form::characterStart(text, chunk, chunkEnd);
            // iconv's prototype is not const-correct; it only reads the input.
            char *in = reinterpret_cast<char *>(const_cast<Unit *>(text + chunk));
            size_t inLeft = size_t(chunkEnd - chunk) * sizeof(Unit);
            while (inLeft > 0) {
                char *const runIn = in;
                char *const runOut = to;
                const size_t result = ::iconv(m_to.get(), &in, &inLeft, &to, &toLeft);
                const int error = errno;
                if (!decodesBackTo(runOut, size_t(to - runOut), runIn, size_t(in - runIn),
                                   scratch)) {
                    counts.ok = false;
                    return counts;
                }
                if (pending && to > pending + 1) {
                    if (joinsNext(pending)) {
                        counts.ok = false;
                        return counts;
                    }
                    pending = nullptr;
                }
                if (result != iconvFailed)
                    break;
                const qsizetype at = reinterpret_cast<const Unit *>(in) - text;
                const int kept = error == EILSEQ ? Form::keptByteAt(text, at, chunkEnd) : -1;
                if (kept < 0 || toLeft < 1 || readsAsCharacterAlone(kept)) {
                    counts.ok = false;
                    return counts;
                }
                *to++ = char(kept);
                --toLeft;
                if (pending && joinsNext(pending)) {
                    counts.ok = false;
                    return counts;
                }
                pending = to - 1;
                in += Form::keptUnits * qsizetype(sizeof(Unit));
                inLeft -= size_t(Form::keptUnits) * sizeof(Unit);
                m_to.reset();
            }
            chunk = chunkEnd;
        }
        counts.bytes = to - out;
        return counts;
    }

private:
    // Whether the two bytes from p on read as one character.
    bool joinsNext(const char *p)
    {
        char pair[2] = {p[0], p[1]};
        char *in = pair;
        size_t inLeft = sizeof pair;
        char unit[8];
        char *to = unit;
        size_t toLeft = sizeof unit;
        const bool joins = ::iconv(m_back.get(), &in, &inLeft, &to, &toLeft) != iconvFailed;
        m_back.reset();
        return joins;
    }

    bool decodesBackTo(char *bytes, size_t byteCount, const char *units, size_t unitBytes,
                       std::vector<Unit> &scratch)
    {
        if (byteCount == 0)
            return unitBytes == 0;
        char *to = reinterpret_cast<char *>(scratch.data());
        size_t toLeft = scratch.size() * sizeof(Unit);
        if (::iconv(m_back.get(), &bytes, &byteCount, &to, &toLeft) == iconvFailed) {
            m_back.reset();
            return false;
        }
        const size_t produced = size_t(to - reinterpret_cast<char *>(scratch.data()));
        return produced == unitBytes && std::memcmp(scratch.data(), units, unitBytes) == 0;
    }

    Iconv m_to;
    Iconv m_back;
};

// A character's code: up to two bytes.
struct Code
{
    unsigned char length = 0; // 0: the character cannot be held
    unsigned char bytes[2] = {0, 0};
};

// What the exact pass asks of iconv, once per distinct character or byte pair.
class Codes
{
public:
    Codes() : m_to(codePageName, utf16Name), m_back(utf16Name, codePageName) { }

    // The code iconv writes for c, if it reads back as c.
    Code of(char32_t c)
    {
        if (c < m_bmp.size()) {
            if (!m_bmpKnown[c]) {
                m_bmp[c] = ask(c);
                m_bmpKnown[c] = true;
            }
            return m_bmp[c];
        }
        const auto [it, inserted] = m_other.try_emplace(c);
        if (inserted)
            it->second = ask(c);
        return it->second;
    }

    // Whether byte a, then byte b, read as one character.
    bool join(unsigned char a, unsigned char b)
    {
        signed char &known = m_pairs[size_t(a) * 256 + b];
        if (known < 0) {
            const char pair[2] = {char(a), char(b)};
            known = decodesToOne(pair, 2) ? 1 : 0;
        }
        return known == 1;
    }

    // Every two-byte code that reads as c (code page 932 has two for some characters), found by
    // reading every pair once.
    const std::vector<Code> &allOf(char16_t c)
    {
        if (m_alternatives.empty()) {
            m_alternatives.resize(0x10000);
            for (int lead = 0x81; lead <= 0xFC; ++lead) {
                for (int trail = 0x40; trail <= 0xFC; ++trail) {
                    const char pair[2] = {char(lead), char(trail)};
                    char16_t unit = 0;
                    if (decodesToOne(pair, 2, &unit))
                        m_alternatives[unit].push_back(Code {2,
                                                             {static_cast<unsigned char>(lead),
                                                              static_cast<unsigned char>(trail)}});
                }
            }
        }
        return m_alternatives[c];
    }

private:
    bool decodesToOne(const char *bytes, size_t length, char16_t *unit = nullptr)
    {
        char *in = const_cast<char *>(bytes);
        size_t inLeft = length;
        char16_t units[4];
        char *to = reinterpret_cast<char *>(units);
        size_t toLeft = sizeof units;
        const bool ok = ::iconv(m_back.get(), &in, &inLeft, &to, &toLeft) != iconvFailed &&
                to == reinterpret_cast<char *>(units + 1);
        m_back.reset();
        if (ok && unit)
            *unit = units[0];
        return ok;
    }

    Code ask(char32_t c)
    {
        char16_t units[2];
        size_t count = 1;
        if (QChar::requiresSurrogates(c)) {
            units[0] = QChar::highSurrogate(c);
            units[1] = QChar::lowSurrogate(c);
            count = 2;
        } else {
            units[0] = char16_t(c);
        }
        char bytes[16];
        char *in = reinterpret_cast<char *>(units);
        size_t inLeft = count * sizeof(char16_t);
        char *to = bytes;
        size_t toLeft = sizeof bytes;
        const bool converted = ::iconv(m_to.get(), &in, &inLeft, &to, &toLeft) != iconvFailed;
        m_to.reset();
        const size_t length = size_t(to - bytes);
        if (!converted || length == 0 || length > 2)
            return {};
        char16_t back[16];
        char *from = bytes;
        size_t fromLeft = length;
        char *backTo = reinterpret_cast<char *>(back);
        size_t backLeft = sizeof back;
        const bool decoded =
                ::iconv(m_back.get(), &from, &fromLeft, &backTo, &backLeft) != iconvFailed;
        m_back.reset();
        if (!decoded ||
            size_t(backTo - reinterpret_cast<char *>(back)) != count * sizeof(char16_t) ||
            std::memcmp(back, units, count * sizeof(char16_t)) != 0)
            return {};
        return Code {static_cast<unsigned char>(length),
                     {static_cast<unsigned char>(bytes[0]),
                      static_cast<unsigned char>(length > 1 ? bytes[1] : 0)}};
    }

    Iconv m_to;
    Iconv m_back;
    std::vector<Code> m_bmp = std::vector<Code>(0x10000);
    std::vector<bool> m_bmpKnown = std::vector<bool>(0x10000, false);
    std::unordered_map<char32_t, Code> m_other;
    std::vector<signed char> m_pairs = std::vector<signed char>(256 * 256, -1);
    std::vector<std::vector<Code>> m_alternatives;
};

struct Refusals
{
    Character first;
    qsizetype line = 0;
    qsizetype column = 0;
    qsizetype count = 0;
};

struct Exact
{
    QByteArray bytes;
    Refusals refusals;
};

// The slow pass, character by character, once the fast one has met something it does not
// write: every character that cannot be held is counted, with the line and column of the first.
// A kept lead byte must not join the byte after it into a character when the file is read
// again; where the next character has a second code that does not join, that code is written
// (as the file had it, the reason the byte was kept alone), otherwise the kept byte is refused
// too.
template<typename Form>
Exact encodeExactly(const typename Form::Unit *units, qsizetype n)
{
    using Unit = typename Form::Unit;
    Codes codes;
    Exact exact;
    Refusals &refusals = exact.refusals;
    exact.bytes.reserve(n * Form::bytesPerUnit);
    const auto refuse = [&](Character c, qsizetype line, qsizetype column) {
        if (refusals.count++ == 0) {
            refusals.first = c;
            refusals.line = line;
            refusals.column = column;
        }
    };
    Character keptLead; // the kept byte just written, if any
    qsizetype keptLine = 0;
    qsizetype keptColumn = 0;
    const auto put = [&](Code code, char32_t c) {
        if (keptLead.keptByte >= 0 &&
            codes.join(static_cast<unsigned char>(keptLead.keptByte), code.bytes[0])) {
            const auto joinsNot = [&](const Code &other) {
                return !codes.join(static_cast<unsigned char>(keptLead.keptByte), other.bytes[0]);
            };
            const std::vector<Code> none;
            const std::vector<Code> &all = c <= 0xFFFF ? codes.allOf(char16_t(c)) : none;
            const auto other = std::find_if(all.begin(), all.end(), joinsNot);
            if (other != all.end())
                code = *other;
            else
                refuse(keptLead, keptLine, keptColumn);
        }
        exact.bytes.append(reinterpret_cast<const char *>(code.bytes), code.length);
    };
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < n;) {
        const Character ch = Form::next(units, n, i);
        if (ch.keptByte >= 0) {
            if (readsAsCharacterAlone(ch.keptByte)) {
                refuse(ch, line, column);
                keptLead = {};
            } else {
                put(Code {1, {static_cast<unsigned char>(ch.keptByte), 0}}, ch.c);
                keptLead = ch;
                keptLine = line;
                keptColumn = column;
            }
            ++column;
            continue;
        }
        if (const Code code = codes.of(ch.c); code.length > 0)
            put(code, ch.c);
        else
            refuse(ch, line, column);
        keptLead = {};
        if (ch.c == U'\r' || ch.c == U'\n') {
            if (ch.c == U'\r' && i < n && units[i] == Unit('\n')) {
                exact.bytes.append('\n');
                ++i;
            }
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return exact;
}

Error notConvertible(const Refusals &refusals, const QString &nativePath)
{
    const int kept = refusals.first.keptByte;
    using Why = Unwritable::Why;
    return unwritableText({.why = kept < 0                       ? Why::NotInCodePage
                                   : readsAsCharacterAlone(kept) ? Why::MadeUp
                                                                 : Why::Joins,
                           .character = refusals.first.c,
                           .byte = kept,
                           .line = refusals.line,
                           .column = refusals.column,
                           .count = refusals.count},
                          nativePath);
}

// Encodes the whole text of either form, over the cores.
template<typename Form>
QByteArray encodeText(const typename Form::Unit *units, qsizetype n, const QString &nativePath)
{
    if (n == 0)
        return {};
    QByteArray out(n * Form::bytesPerUnit, Qt::Uninitialized);
    const std::vector<qsizetype> bounds =
            splitAtLineEnds(units, n, workerCount(n * qsizetype(sizeof(*units))));
    const int pieces = int(bounds.size()) - 1;
    std::vector<Encoder<Form>> encoders(static_cast<size_t>(pieces));
    std::vector<std::vector<typename Form::Unit>> scratch(
            static_cast<size_t>(pieces),
            std::vector<typename Form::Unit>(Encoder<Form>::scratchUnits));
    std::vector<typename Encoder<Form>::Counts> counts(static_cast<size_t>(pieces));
    char *const outData = out.data();
    const auto offset = [&](size_t k) { return bounds[k] * Form::bytesPerUnit; };
    auto work = [&](int i) {
        const auto k = size_t(i);
        counts[k] = encoders[k].encodeRange(units, bounds[k], bounds[k + 1], outData + offset(k),
                                            scratch[k]);
    };
    runPieces(pieces, work);

    if (std::any_of(counts.begin(), counts.end(), [](const auto &c) { return !c.ok; })) {
        out = QByteArray();
        Exact exact = encodeExactly<Form>(units, n);
        if (exact.refusals.count > 0)
            throw notConvertible(exact.refusals, nativePath);
        return std::move(exact.bytes);
    }
    qsizetype bytes = 0;
    for (size_t i = 0; i < size_t(pieces); ++i) {
        if (bytes != offset(i))
            std::memmove(outData + bytes, outData + offset(i), size_t(counts[i].bytes));
        bytes += counts[i].bytes;
    }
    out.resize(bytes);
    return out;
}

// How many UTF-8 bytes each byte and each byte pair of code page 932 decodes to, as iconv
// decodes them (0: iconv reads no character there); made once, from iconv itself, so that a
// survey foresees exactly what decoding will write.
class Utf8Lengths
{
public:
    static const Utf8Lengths &instance()
    {
        static const Utf8Lengths lengths;
        return lengths;
    }

    unsigned char single[256] = {};
    std::vector<unsigned char> pair = std::vector<unsigned char>(256 * 256);

private:
    Utf8Lengths()
    {
        Iconv cd(utf8Name, codePageName);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            single[b] = lengthOf(cd, &byte, 1);
        }
        for (int lead = 0x80; lead < 256; ++lead) {
            if (single[lead] != 0)
                continue;
            for (int trail = 0; trail < 256; ++trail) {
                const char bytes[2] = {char(lead), char(trail)};
                pair[size_t(lead) * 256 + size_t(trail)] = lengthOf(cd, bytes, 2);
            }
        }
    }

    static unsigned char lengthOf(Iconv &cd, const char *bytes, size_t length)
    {
        char *in = const_cast<char *>(bytes);
        size_t inLeft = length;
        char out[8];
        char *to = out;
        size_t toLeft = sizeof out;
        const bool read =
                ::iconv(cd.get(), &in, &inLeft, &to, &toLeft) != iconvFailed && inLeft == 0;
        cd.reset();
        return read ? static_cast<unsigned char>(to - out) : 0;
    }
};

struct ScanCounts
{
    qsizetype textBytes = 0;
    qsizetype keptBytes = 0;
    qsizetype loneCrs = 0;
    qsizetype lineFeeds = 0;
};

// What iconv will write for the bytes (a piece that ends after a line end, or at the end of
// the input), and their line ends; eight bytes at a time over ASCII that holds no control byte.
ScanCounts scan(const unsigned char *p, qsizetype n, const Utf8Lengths &lengths)
{
    ScanCounts c;
    constexpr std::uint64_t highBits = 0x8080808080808080u;
    constexpr std::uint64_t fourteen = 0x0E0E0E0E0E0E0E0Eu;
    for (qsizetype i = 0; i < n;) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            // no byte of 0x80 or more, and none below 0x0E (CR is 0x0D, LF 0x0A)
            if ((word & highBits) == 0 && ((word - fourteen) & ~word & highBits) == 0) {
                c.textBytes += 8;
                i += 8;
                continue;
            }
        }
        const unsigned b = p[i];
        if (b < 0x80) {
            ++c.textBytes;
            ++i;
            if (b == '\n')
                ++c.lineFeeds;
            else if (b == '\r' && (i == n || p[i] != '\n'))
                ++c.loneCrs;
            continue;
        }
        if (const unsigned length = lengths.single[b]; length != 0) {
            c.textBytes += length;
            ++i;
            continue;
        }
        if (i + 1 < n) {
            if (const unsigned length = lengths.pair[size_t(b) * 256 + p[i + 1]]; length != 0) {
                c.textBytes += length;
                i += 2;
                continue;
            }
        }
        c.textBytes += 4;
        ++c.keptBytes;
        ++i;
    }
    return c;
}

// Moves the n bytes at from down to to, an LF added after each CR that has none; from - to is
// the number of those CRs, so the bytes written never overtake the bytes still to be read.
void addLineFeedsAfterLoneCrs(char *to, const char *from, qsizetype n)
{
    const char *const end = from + n;
    while (from < end) {
        const auto *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
        const char *const runEnd = cr ? cr + 1 : end;
        std::memmove(to, from, size_t(runEnd - from));
        to += runEnd - from;
        from = runEnd;
        if (cr && (from == end || *from != '\n'))
            *to++ = '\n';
    }
}

} // namespace

Iconv::Iconv(const char *to, const char *from) : m_cd(::iconv_open(to, from))
{
    if (m_cd == invalidDescriptor())
        throw noConversion(from, to);
}

Iconv::~Iconv()
{
    if (m_cd != invalidDescriptor())
        ::iconv_close(m_cd);
}

Iconv::Iconv(Iconv &&other) noexcept : m_cd(std::exchange(other.m_cd, invalidDescriptor())) { }

Iconv &Iconv::operator=(Iconv &&other) noexcept
{
    if (this != &other) {
        if (m_cd != invalidDescriptor())
            ::iconv_close(m_cd);
        m_cd = std::exchange(other.m_cd, invalidDescriptor());
    }
    return *this;
}

void Iconv::reset() noexcept
{
    ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
}

namespace {

struct Converted
{
    size_t written = 0;      // bytes written to the output
    qsizetype keptBytes = 0; // bytes handed to keep()
    bool ok = true;          // false only if iconv broke its own contract (no room to write)
};

// The conversion loop of both decoders. iconv(3) goes a window at a time: it is asked again after
// every kept byte, and a checker such as AddressSanitizer looks at all of the input it is offered
// each time. A byte that starts no valid sequence (EILSEQ), or a lead byte alone at the very end
// of the input (EINVAL), is kept: keep(byte, to) writes keptSize bytes for it, and decoding goes
// on after it. A lead byte at the end of a window only starts the next one.
template<typename Keep>
Converted convertKeeping(Iconv &cd, QByteArrayView bytes, char *out, size_t room, size_t keptSize,
                         Keep keep)
{
    Converted converted;
    // iconv's prototype is not const-correct; it only reads the input.
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *to = out;
    size_t toLeft = room;
    while (inLeft > 0) {
        const size_t window = std::min(inLeft, decodeWindow);
        size_t windowLeft = window;
        const size_t result = ::iconv(cd.get(), &in, &windowLeft, &to, &toLeft);
        inLeft -= window - windowLeft;
        if (result != iconvFailed)
            continue;
        if (errno == EINVAL && windowLeft < inLeft)
            continue;
        if ((errno != EILSEQ && errno != EINVAL) || toLeft < keptSize) {
            converted.ok = false;
            break;
        }
        keep(static_cast<unsigned char>(*in), to);
        to += keptSize;
        toLeft -= keptSize;
        ++in;
        --inLeft;
        ++converted.keptBytes;
        cd.reset();
    }
    converted.written = size_t(to - out);
    return converted;
}

} // namespace

Decoder::Decoder() : m_cd(utf16Name, codePageName) { }

Decoder::Counts Decoder::decodeInto(QByteArrayView bytes, char16_t *out)
{
    const Converted converted = convertKeeping(m_cd, bytes, reinterpret_cast<char *>(out),
                                               size_t(bytes.size()) * sizeof(char16_t),
                                               sizeof(char16_t), [](unsigned char byte, char *to) {
                                                   const char16_t escape = escapeBase + byte;
                                                   std::memcpy(to, &escape, sizeof escape);
                                               });
    return {.units = qsizetype(converted.written / sizeof(char16_t)),
            .keptBytes = converted.keptBytes,
            .ok = converted.ok};
}

Decoded decode(QByteArrayView bytes)
{
    Decoded result;
    const qsizetype n = bytes.size();
    if (n == 0)
        return result;
    result.text = QString(n, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(result.text.data());

    const std::vector<qsizetype> bounds = splitAtLineEnds(bytes.data(), n, workerCount(n));
    const int pieces = int(bounds.size()) - 1;
    std::vector<Decoder> decoders(static_cast<size_t>(pieces));
    std::vector<Decoder::Counts> counts(static_cast<size_t>(pieces));
    // Each piece is written at its own byte offset, where it has room enough, so that the
    // pieces need no coordination; the gaps are closed afterwards.
    auto work = [&](int i) {
        counts[size_t(i)] = decoders[size_t(i)].decodeInto(
                bytes.sliced(bounds[size_t(i)], bounds[size_t(i) + 1] - bounds[size_t(i)]),
                out + bounds[size_t(i)]);
    };
    runPieces(pieces, work);

    qsizetype units = 0;
    for (size_t i = 0; i < size_t(pieces); ++i) {
        if (!counts[i].ok)
            throw internalFailure({});
        if (units != bounds[i])
            std::memmove(out + units, out + bounds[i], size_t(counts[i].units) * sizeof(char16_t));
        units += counts[i].units;
        result.keptBytes += counts[i].keptBytes;
    }
    result.text.resize(units);
    result.text.squeeze();
    return result;
}

QByteArray encode(QStringView text, const QString &nativePath)
{
    return encodeText<Utf16Form>(text.utf16(), text.size(), nativePath);
}

Survey::Survey(QByteArrayView bytes, LineEnds lineEnds) : m_lineEnds(lineEnds)
{
    const qsizetype n = bytes.size();
    if (n == 0) {
        m_lines = 1;
        return;
    }
    const Utf8Lengths &lengths = Utf8Lengths::instance();
    const std::vector<qsizetype> bounds = splitAtLineEnds(bytes.data(), n, workerCount(n));
    const int pieces = int(bounds.size()) - 1;
    m_pieces.resize(size_t(pieces));
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    auto work = [&](int i) {
        Piece &piece = m_pieces[size_t(i)];
        piece.begin = bounds[size_t(i)];
        piece.end = bounds[size_t(i) + 1];
        const ScanCounts c = scan(data + piece.begin, piece.end - piece.begin, lengths);
        piece.textBytes = c.textBytes;
        piece.keptBytes = c.keptBytes;
        piece.loneCrs = c.loneCrs;
        piece.lineFeeds = c.lineFeeds;
    };
    runPieces(pieces, work);

    const char last = bytes.back();
    m_addsLineEnd = lineEnds == LineEnds::Opened &&
            !(last == '\r' || (last == '\n' && n > 1 && bytes[n - 2] == '\r'));
    for (const Piece &piece : m_pieces) {
        m_textBytes += piece.textBytes + (lineEnds == LineEnds::Opened ? piece.loneCrs : 0);
        m_keptBytes += piece.keptBytes;
        m_lines += piece.lineFeeds + piece.loneCrs;
    }
    if (m_addsLineEnd) {
        m_textBytes += 2;
        ++m_lines;
    }
}

Utf8Decoder::Utf8Decoder() : m_cd(utf8Name, codePageName) { }

Utf8Decoder::Counts Utf8Decoder::decodeInto(QByteArrayView bytes, char *out, qsizetype room)
{
    const Converted converted = convertKeeping(m_cd, bytes, out, size_t(room), 4, writeKeptByte);
    return {.bytes = qsizetype(converted.written),
            .keptBytes = converted.keptBytes,
            .ok = converted.ok};
}

Utf8Text decodeUtf8(QByteArrayView bytes, const Survey &survey)
{
    if (survey.m_textBytes == 0)
        return {};
    QByteArray text(survey.m_textBytes, Qt::Uninitialized);
    char *const out = text.data();
    const bool opened = survey.m_lineEnds == LineEnds::Opened;
    const size_t pieces = survey.m_pieces.size();
    std::vector<qsizetype> offsets(pieces);
    for (size_t i = 1; i < pieces; ++i) {
        const Survey::Piece &before = survey.m_pieces[i - 1];
        offsets[i] = offsets[i - 1] + before.textBytes + (opened ? before.loneCrs : 0);
    }
    std::vector<Utf8Decoder> decoders(pieces);
    std::vector<char> asForeseen(pieces, 0);
    // Each piece is decoded into its own place; with lone CRs to follow by LFs, that far
    // beyond it, and then moved down.
    auto work = [&](int i) {
        const auto k = size_t(i);
        const Survey::Piece &piece = survey.m_pieces[k];
        const qsizetype lineFeeds = opened ? piece.loneCrs : 0;
        char *const at = out + offsets[k];
        const Utf8Decoder::Counts counts =
                decoders[k].decodeInto(bytes.sliced(piece.begin, piece.end - piece.begin),
                                       at + lineFeeds, piece.textBytes);
        asForeseen[k] =
                counts.ok && counts.bytes == piece.textBytes && counts.keptBytes == piece.keptBytes;
        if (asForeseen[k] && lineFeeds > 0)
            addLineFeedsAfterLoneCrs(at, at + lineFeeds, piece.textBytes);
    };
    runPieces(int(pieces), work);
    if (std::find(asForeseen.begin(), asForeseen.end(), 0) != asForeseen.end())
        throw internalFailure({});
    if (survey.m_addsLineEnd) {
        out[survey.m_textBytes - 2] = '\r';
        out[survey.m_textBytes - 1] = '\n';
    }
    return Utf8Text(std::move(text));
}

QByteArray encodeUtf8(QByteArrayView text, const QString &nativePath)
{
    return encodeText<Utf8Form>(text.data(), text.size(), nativePath);
}

} // namespace runtime::cp932
