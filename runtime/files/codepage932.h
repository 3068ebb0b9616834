#pragma once

// Windows code page 932 (Shift_JIS as Japanese Windows writes it), the format of every text file,
// converted with glibc's iconv(3) "CP932", whose table matches the Windows one byte pair for byte
// pair; Qt's and ICU's converters rotate the control bytes 0x1A/0x1C/0x7F and drop characters.
//
// Nothing is lost silently. Bytes that are not code page 932 are kept in the text, and written
// back as the same bytes: in a QString one lone surrogate U+DC80..U+DCFF per byte (the
// convention of PEP 383), in the text area's UTF-8 one code point U+10FE80..U+10FEFF
// (utf8_text.h). A character code page 932 cannot hold makes encoding fail, naming it.
//
// Code page 932 has two codes for 398 characters (the NEC-selected IBM extensions ED40..EEFC,
// nine NEC symbols 8790..879C, fifteen IBM ones FA4A..FA5B). They read as their characters and
// are written with the one code Windows writes (ED40 纊 as FA5C), so such a file keeps its text,
// not its bytes; every other file read and written unchanged keeps its bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include "utf8_text.h"

#include <vector>

#include <iconv.h>

namespace runtime::cp932 {

// The escape for byte b (0x80..0xFF) is U+DC00 + b.
inline constexpr char16_t escapeBase = 0xDC00;
inline constexpr char16_t firstEscape = 0xDC80;
inline constexpr char16_t lastEscape = 0xDCFF;

// One iconv(3) conversion descriptor. Not to be shared between threads.
class Iconv
{
public:
    Iconv(const char *to, const char *from); // throws Error(Io) if glibc lacks the conversion
    ~Iconv();
    Iconv(Iconv &&other) noexcept;
    Iconv &operator=(Iconv &&other) noexcept;
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    iconv_t get() const noexcept { return m_cd; }
    void reset() noexcept; // back to the initial state after an error

private:
    iconv_t m_cd;
};

// The decoding of one byte range, written into room the caller provides. Ranges split after a
// CR or LF byte decode independently (neither byte ever occurs inside a double-byte character),
// which is how large inputs are decoded on several threads.
class Decoder
{
public:
    Decoder();

    struct Counts
    {
        qsizetype units = 0;     // UTF-16 code units written
        qsizetype keptBytes = 0; // bytes kept as escapes
        bool ok = true;          // false only if iconv broke its own contract (no room to write)
    };
    // out has room for bytes.size() units: no byte sequence decodes to more units than bytes.
    Counts decodeInto(QByteArrayView bytes, char16_t *out);

private:
    Iconv m_cd;
};

struct Decoded
{
    QString text;
    qsizetype keptBytes = 0; // bytes that were not code page 932, kept as escapes
};

// Decodes the whole input; inputs of several MiB are split at line ends over the available cores.
Decoded decode(QByteArrayView bytes);

// Encodes the whole text; an escape becomes its byte again. Throws Error(NotConvertible) if any
// other character cannot be held, with a message naming the first one (the character, its U+
// code, line and column counted from 1, where CR LF, CR and LF each end a line and a column is
// one character) and how many there are in all; nativePath, if given, is named as the file the
// text was meant for. Every encoded run is decoded back and compared, so that the characters
// iconv maps one way without saying so (U+00A5 to 0x5C, U+2014 to 0x815C …) are refused too.
QByteArray encode(QStringView text, const QString &nativePath = {});

// ---- Straight between code page 932 and the text area's UTF-8 ----

// How the line ends of a file come into its UTF-8 text.
enum class LineEnds {
    AsTheyAre, // every byte as it is
    // As Open leaves them: a CR alone becomes CR LF, and a last line without a line end (CR or
    // CR LF) gets CR LF; an empty file stays empty.
    Opened,
};

// What decoding a file will give, found by a scan many times faster than the decoding itself
// (a table of what each byte and byte pair decodes to, made once from iconv), before any room
// is taken for the text; and the pieces the decoding is shared out in.
class Survey
{
public:
    Survey(QByteArrayView bytes, LineEnds lineEnds);

    qsizetype textBytes() const noexcept { return m_textBytes; } // the UTF-8 text's size
    qsizetype keptBytes() const noexcept { return m_keptBytes; } // bytes that are not code page 932
    // The lines of the text as the text area counts them: every CR LF, LF and CR ends one, and
    // one more follows the last line end.
    qsizetype lines() const noexcept { return m_lines; }

private:
    friend Utf8Text decodeUtf8(QByteArrayView bytes, const Survey &survey);
    struct Piece
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype textBytes = 0; // as iconv writes it, before any LF is added after a lone CR
        qsizetype keptBytes = 0;
        qsizetype loneCrs = 0;
        qsizetype lineFeeds = 0;
    };
    std::vector<Piece> m_pieces;
    LineEnds m_lineEnds;
    bool m_addsLineEnd = false;
    qsizetype m_textBytes = 0;
    qsizetype m_keptBytes = 0;
    qsizetype m_lines = 1;
};

// The text of the bytes a survey was made of, decoded straight into room of its exact size,
// split at line ends over the cores. Each byte that starts no character becomes its kept code
// point. Throws Error(Io) if iconv decodes otherwise than the survey foresaw.
Utf8Text decodeUtf8(QByteArrayView bytes, const Survey &survey);
inline Utf8Text decodeUtf8(QByteArrayView bytes, LineEnds lineEnds = LineEnds::AsTheyAre)
{
    return decodeUtf8(bytes, Survey(bytes, lineEnds));
}

// One range decoded on the calling thread, line ends as they are, into room of the exact size
// (`room`); what decodeUtf8 does for each of its pieces.
class Utf8Decoder
{
public:
    Utf8Decoder();

    struct Counts
    {
        qsizetype bytes = 0;     // UTF-8 bytes written
        qsizetype keptBytes = 0; // bytes kept as their code points
        bool ok = true;          // false if iconv wrote other than room bytes
    };
    Counts decodeInto(QByteArrayView bytes, char *out, qsizetype room);

private:
    Iconv m_cd;
};

// Encodes the text area's text, read where it is; a kept byte's code point becomes its byte
// again. The refusals, their message and the decode-back check are those of encode() above;
// a character is one code point, a kept byte one too (named by its code point U+10FExx); a
// U+FFFD in the text is a character like any other, which code page 932 cannot hold, and so
// is any byte that is not UTF-8.
QByteArray encodeUtf8(QByteArrayView text, const QString &nativePath = {});

} // namespace runtime::cp932
