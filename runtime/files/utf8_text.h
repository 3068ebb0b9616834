#pragma once

// Text as the text area keeps it: UTF-8, with every byte of a file that was not code page 932
// held as one code point of its own, U+10FE00 + byte (U+10FE80..U+10FEFF, four bytes
// F4 8F BA|BB xx). Those code points are private use, near the end of the last plane, and none
// of them is a noncharacter (which the text area's editing component would split into bytes):
// no file decodes to them otherwise, and the text area turns any that is typed, pasted, dropped
// or composed into U+FFFD, so in the area's text such a code point is always a kept byte.
//
// In a QString (text given to the text area as such, and the tests' texts) the same byte is the
// lone surrogate U+DC00 + byte (the convention of PEP 383); fromString and toString convert
// between the two.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <utility>

namespace runtime {

inline constexpr char32_t keptByteBase = 0x10FE00;
inline constexpr char32_t firstKeptByte = 0x10FE80;
inline constexpr char32_t lastKeptByte = 0x10FEFF;
inline constexpr char16_t keptByteUnitBase = 0xDC00;
inline constexpr char16_t firstKeptByteUnit = 0xDC80;
inline constexpr char16_t lastKeptByteUnit = 0xDCFF;

// Whether the four bytes at p (at least four readable) are a kept byte; its value is
// keptByteValue(p).
inline bool isKeptByte(const char *p)
{
    return static_cast<unsigned char>(p[0]) == 0xF4 && static_cast<unsigned char>(p[1]) == 0x8F &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBA &&
            (static_cast<unsigned char>(p[3]) & 0xC0) == 0x80;
}
inline unsigned char keptByteValue(const char *p)
{
    return static_cast<unsigned char>(((static_cast<unsigned char>(p[2]) & 1) << 6) |
                                      (static_cast<unsigned char>(p[3]) & 0x3F) | 0x80);
}
// The first kept byte in [from, end), or nullptr if there is none.
const char *findKeptByte(const char *from, const char *end);
// Writes the kept form of byte b (0x80..0xFF) at out, four bytes.
inline void writeKeptByte(unsigned char b, char *out)
{
    out[0] = static_cast<char>(0xF4);
    out[1] = static_cast<char>(0x8F);
    out[2] = static_cast<char>(0xBA | (b >> 6 & 1));
    out[3] = static_cast<char>(0x80 | (b & 0x3F));
}

// Text from outside the text area (typed, pasted or dropped from another program, composed,
// inserted by an assistive tool) as the area may hold it: its UTF-8, with U+FFFD in place of
// every kept byte's code point, so that only the bytes of a file are ever kept bytes.
QByteArray textFromOutside(QStringView text);

class Utf8Text;

// A text handed over in pieces, each of them whole UTF-8, one after the other, so that the whole
// text need never be in memory twice: Open decodes a large file into the text area so.
class Utf8Pieces
{
public:
    virtual ~Utf8Pieces() = default;
    // The bytes of all the pieces together.
    virtual qsizetype size() const = 0;
    // The lines of all the pieces together, as the text area counts them (one more than the
    // line ends), so that it can make room for them once.
    virtual qsizetype lines() const = 0;
    // The next piece; an empty one after the last. It is valid until the next call: its room
    // may be used again for the piece after it.
    virtual Utf8Text next() = 0;
};

class Utf8Text
{
public:
    Utf8Text() = default;
    // Takes bytes already in this form (valid UTF-8, kept bytes as above).
    explicit Utf8Text(QByteArray utf8) : m_bytes(std::move(utf8)) { }

    // U+DC80..U+DCFF become kept bytes; any other lone surrogate becomes U+FFFD.
    static Utf8Text fromString(QStringView text);
    // Kept bytes become U+DC80..U+DCFF.
    QString toString() const;

    const QByteArray &bytes() const noexcept { return m_bytes; }
    QByteArray takeBytes() noexcept { return std::move(m_bytes); }
    QByteArrayView view() const noexcept { return m_bytes; }
    qsizetype size() const noexcept { return m_bytes.size(); }
    bool isEmpty() const noexcept { return m_bytes.isEmpty(); }

    friend bool operator==(const Utf8Text &a, const Utf8Text &b) { return a.m_bytes == b.m_bytes; }
    friend bool operator==(const Utf8Text &a, const QString &b) { return a.toString() == b; }

private:
    QByteArray m_bytes;
};

} // namespace runtime
