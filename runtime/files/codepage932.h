#pragma once

// Windows code page 932 (Shift_JIS as Japanese Windows writes it), the format of every text file,
// converted with glibc's iconv(3) "CP932", whose table matches the Windows one byte pair for byte
// pair; Qt's and ICU's converters rotate the control bytes 0x1A/0x1C/0x7F and drop characters.
//
// Nothing is lost silently. Bytes that are not code page 932 are kept in the text, one lone
// surrogate U+DC80..U+DCFF per byte (the convention of PEP 383), and written back as the same
// bytes; a character code page 932 cannot hold makes encoding fail, naming it.
//
// Code page 932 has two codes for 398 characters (the NEC-selected IBM extensions ED40..EEFC,
// nine NEC symbols 8790..879C, fifteen IBM ones FA4A..FA5B). They read as their characters and
// are written with the one code Windows writes (ED40 纊 as FA5C), so such a file keeps its text,
// not its bytes; every other file read and written unchanged keeps its bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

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

} // namespace runtime::cp932
