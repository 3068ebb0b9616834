#pragma once

// Windows code page 932 (Shift_JIS as Japanese Windows writes it), the format of every text file,
// converted straight between a file's bytes and the text area's UTF-8 (utf8_text.h) by two
// tables made once, at first use, from glibc's iconv(3) "CP932", whose table matches the Windows
// one byte pair for byte pair (Qt's and ICU's converters rotate the control bytes 0x1A/0x1C/0x7F
// and drop characters): what each byte and byte pair reads as, and the code each character is
// written with. Large inputs are shared out over the cores in pieces split at line ends
// (../pieces.h); a text to encode is cut within a line longer than a piece too.
//
// The tables are made in tables.cpp, the survey of a file's bytes (and the guess of what a file
// that is not Shift_JIS is) in survey.cpp, the decoding in decode.cpp, the encoding in
// encode.cpp.
//
// Nothing is lost silently. A byte that starts no character is kept in the text as a kept byte
// and written back as the same byte. A character code page 932 cannot hold makes encoding fail,
// naming it.
//
// Code page 932 has two codes for 398 characters (the NEC-selected IBM extensions ED40..EEFC,
// nine NEC symbols 8790..879C, fifteen IBM ones FA4A..FA5B). They read as their characters and
// are written with the one code Windows writes (ED40 纊 as FA5C), so such a file keeps its text,
// not its bytes; every other file read and written unchanged keeps its bytes.

#include "runtime/files/utf8_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace runtime::cp932 {

// How the line ends of a file come into its UTF-8 text.
enum class LineEnds {
    AsTheyAre, // every byte as it is
    // As Open leaves them: a CR alone becomes CR LF, and a last line without a line end (CR or
    // CR LF) gets CR LF; an empty file stays empty.
    Opened,
};

// What a file plainly is, when it is not Shift_JIS.
enum class Appearance {
    CodePage932,       // nothing says otherwise
    Utf16LittleEndian, // a byte-order mark FF FE, or NUL bytes at the odd offsets
    Utf16BigEndian,    // FE FF, or NUL bytes at the even offsets
    Utf8,              // valid UTF-8 throughout, with characters beyond ASCII
};

// What Open can tell of a file's bytes, beyond its text.
struct Findings
{
    Appearance appearance = Appearance::CodePage932;
    qsizetype keptBytes = 0;             // bytes that are not code page 932
    QList<unsigned char> keptByteValues; // their values, each once, in order
    qsizetype rewrittenPairs = 0;        // characters Save writes with the other of their codes
    // The first few of those codes, each once, each with the code Save writes instead.
    QList<std::pair<std::uint16_t, std::uint16_t>> rewrittenCodes {};
};

// What decoding a file will give, found by a scan before any room is taken for the text; and
// the pieces the decoding is shared out in.
class Survey
{
public:
    Survey(QByteArrayView bytes, LineEnds lineEnds);

    qsizetype textBytes() const noexcept { return m_textBytes; } // the UTF-8 text's size
    qsizetype keptBytes() const noexcept { return m_keptBytes; } // bytes that are not code page 932
    // The lines of the text as the text area counts them: every CR LF, LF and CR ends one, and
    // one more follows the last line end.
    qsizetype lines() const noexcept { return m_lines; }
    // Characters that will be written back with the other of their two codes.
    qsizetype rewrittenPairs() const noexcept { return m_rewrittenPairs; }
    // The values of the kept bytes, each once, in order.
    QList<unsigned char> keptByteValues() const;
    Appearance appearance() const noexcept { return m_appearance; }
    Findings findings() const
    {
        return {m_appearance, m_keptBytes, keptByteValues(), m_rewrittenPairs, m_rewrittenCodes};
    }

    struct Piece
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype textBytes = 0; // line ends as the survey was asked for
        qsizetype keptBytes = 0;
        qsizetype lineEnds = 0;
        qsizetype rewrittenPairs = 0;
        QList<std::pair<std::uint16_t, std::uint16_t>> rewrittenCodes {}; // a few, each once
        qsizetype nulsAtEven = 0; // NUL bytes at even offsets of the whole input
        qsizetype nulsAtOdd = 0;
        qsizetype highBytes = 0; // bytes 0x80 or more
        bool validUtf8 = true;
        std::array<bool, 256> kept {};
    };

private:
    friend class Decoding;
    friend Utf8Text decode(QByteArrayView bytes, const Survey &survey);

    std::vector<Piece> m_pieces;
    LineEnds m_lineEnds;
    bool m_addsLineEnd = false;
    qsizetype m_textBytes = 0;
    qsizetype m_keptBytes = 0;
    qsizetype m_lines = 1;
    qsizetype m_rewrittenPairs = 0;
    QList<std::pair<std::uint16_t, std::uint16_t>> m_rewrittenCodes;
    std::array<bool, 256> m_kept {};
    Appearance m_appearance = Appearance::CodePage932;
};

// The text of the bytes a survey was made of, decoded straight into room of its exact size,
// split at line ends over the cores, line ends as the survey was asked for. Each byte that
// starts no character becomes a kept byte.
Utf8Text decode(QByteArrayView bytes, const Survey &survey);

// The same decoding a batch of pieces at a time, each batch over the cores: for a large file,
// whose text is taken by the text area a batch at a time, while the bytes already decoded are
// let go. The next batch is decoded while the caller takes one, in the room of the one before,
// so that a text of any size is made in the same few megabytes.
class Decoding
{
public:
    Decoding(QByteArrayView bytes, const Survey &survey);
    ~Decoding();
    Decoding(const Decoding &) = delete;
    Decoding &operator=(const Decoding &) = delete;

    // The text of the next batch, line ends as the survey was asked for; empty after the last.
    // It is valid until the next call, or until the Decoding goes.
    Utf8Text next();
    // How many of the bytes are decoded so far; the rest are still read, until the last batch.
    qsizetype decoded() const noexcept { return m_decoded; }

private:
    struct Batch;
    // Starts decoding the batch from piece `first` on, in the room of `batch` if given; none if
    // no piece is left.
    std::unique_ptr<Batch> start(size_t first, std::unique_ptr<Batch> batch);

    QByteArrayView m_bytes;
    const Survey &m_survey;
    std::unique_ptr<Batch> m_out;   // the batch handed out last
    std::unique_ptr<Batch> m_ahead; // the one being decoded
    qsizetype m_decoded = 0;
};

// A text that code page 932 cannot hold, as encode() found it: the first character it refused
// (its line and column counted from 1, where CR LF, CR and LF each end a line and a column is
// one code point) and how many it refused in all. The user is told of it in the words of
// messages.h.
struct Unwritable : std::exception
{
    enum class Why {
        NotInCodePage, // a character code page 932 has no code for
        MadeUp,        // a kept byte's code point for a byte that is a character alone
        Joins,         // a kept byte that would join the character after it
    };
    Why why = Why::NotInCodePage;
    char32_t character = 0; // the code point (a kept byte's own code point for the others)
    int byte = -1;          // the kept byte, for MadeUp and Joins
    qsizetype line = 0;
    qsizetype column = 0;
    qsizetype count = 0;

    const char *what() const noexcept override { return "text code page 932 cannot hold"; }
};

// The system has no iconv(3) conversion between code page 932 and UTF-8, from which the tables
// are made.
struct NoConversion : std::exception
{
    const char *from = nullptr;
    const char *to = nullptr;

    const char *what() const noexcept override { return "no conversion for code page 932"; }
};

// Encodes the text area's text, read where it is; a kept byte becomes its byte again. Throws
// Unwritable if anything cannot be written, naming the first one. What cannot be written: a
// character code page 932 has no code for, or only one that reads back as another (U+00A5 is
// not written as 0x5C, U+2014 not as 0x815C); U+FFFD and any byte that is not UTF-8; a kept
// byte for a byte that is a character alone; a kept byte that would join the character after
// it into another, where that character has no other code that does not join. Each function
// here throws NoConversion when the tables cannot be made.
QByteArray encode(QByteArrayView text);

// The same code handed to `take` a piece at a time as it is made, in order, for as long as
// nothing is refused: from the first refusal on nothing more is handed, the rest of the text is
// only checked, and Unwritable is thrown at the end. A text of any size is so encoded in the
// memory of a batch.
void encode(QByteArrayView text, const std::function<void(QByteArrayView)> &take);

} // namespace runtime::cp932
