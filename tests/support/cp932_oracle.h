#pragma once

// Code page 932 as glibc's iconv(3) sees it, one character at a time, for the tests to state
// the bytes they expect without going through the program's own conversion: a fault in the
// program's decoder or encoder cannot hide in an expectation made by the same code.

#include <QByteArray>
#include <QString>

#include <iconv.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace test_support {

class Cp932Oracle
{
public:
    Cp932Oracle()
        : m_decode(::iconv_open("UTF-16LE", "CP932")), m_encode(::iconv_open("CP932", "UTF-16LE"))
    {
        if (m_decode == invalid() || m_encode == invalid())
            throw std::runtime_error("glibc has no CP932 conversion");
    }
    ~Cp932Oracle()
    {
        ::iconv_close(m_decode);
        ::iconv_close(m_encode);
    }
    Cp932Oracle(const Cp932Oracle &) = delete;
    Cp932Oracle &operator=(const Cp932Oracle &) = delete;

    // The character that exactly these bytes (one or two) read as, if they read as one.
    std::optional<char16_t> character(const char *bytes, size_t length)
    {
        char *in = const_cast<char *>(bytes);
        size_t inLeft = length;
        char16_t units[4];
        char *out = reinterpret_cast<char *>(units);
        size_t outLeft = sizeof units;
        const bool ok = ::iconv(m_decode, &in, &inLeft, &out, &outLeft) != size_t(-1) &&
                inLeft == 0 && out == reinterpret_cast<char *>(units + 1);
        ::iconv(m_decode, nullptr, nullptr, nullptr, nullptr);
        return ok ? std::optional(units[0]) : std::nullopt;
    }

    bool joins(unsigned char first, unsigned char second)
    {
        const char pair[2] = {char(first), char(second)};
        return character(pair, 2).has_value();
    }

    // The code iconv writes for the character: the one Windows writes where code page 932
    // has two or three.
    QByteArray code(char16_t c)
    {
        char *in = reinterpret_cast<char *>(&c);
        size_t inLeft = sizeof c;
        char bytes[8];
        char *out = bytes;
        size_t outLeft = sizeof bytes;
        const bool ok = ::iconv(m_encode, &in, &inLeft, &out, &outLeft) != size_t(-1);
        ::iconv(m_encode, nullptr, nullptr, nullptr, nullptr);
        return ok ? QByteArray(bytes, out - bytes) : QByteArray();
    }

    // Every two-byte code that reads as the character, in code order.
    const std::vector<QByteArray> &codesOf(char16_t c)
    {
        if (m_codes.empty()) {
            m_codes.resize(0x10000);
            for (int lead = 0x80; lead <= 0xFF; ++lead) {
                for (int trail = 0x00; trail <= 0xFF; ++trail) {
                    const char pair[2] = {char(lead), char(trail)};
                    if (const auto read = character(pair, 2))
                        m_codes[*read].push_back(QByteArray(pair, 2));
                }
            }
        }
        return m_codes[c];
    }

    struct Reading
    {
        QByteArray saved;        // the file after Open and then Save with the text unchanged
        qsizetype keptBytes = 0; // bytes that are not code page 932
        qsizetype rewritten = 0; // characters written with another of their codes
        qsizetype lines = 0;
    };

    // What opening the file and saving it unchanged must write, by the rules the program
    // promises: every byte sequence that is a character is written with the code Windows
    // writes for it; a byte that is not code page 932 is written back as it was; a line ends
    // at CR or CR LF and is written with CR LF; a last line without its end gets one; an
    // empty file becomes CR LF.
    //
    // One refinement keeps the text: a byte kept alone must stay alone, so where the code
    // Windows writes for the next character would join it into a character, the first of that
    // character's codes that does not join is written (the file's own code is one of them).
    Reading openedAndSaved(const QByteArray &file)
    {
        Reading r;
        QByteArray &out = r.saved;
        out.reserve(file.size() + file.size() / 4 + 2);
        const qsizetype n = file.size();
        const char *bytes = file.constData();
        int kept = -1; // the byte kept alone just before, if any
        bool lineOpen = false;
        for (qsizetype i = 0; i < n;) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == '\r') {
                out += "\r\n";
                i += (i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
                kept = -1;
                lineOpen = false;
                ++r.lines;
                continue;
            }
            lineOpen = true;
            if (character(bytes + i, 1)) {
                out += char(b);
                ++i;
                kept = -1;
                continue;
            }
            if (i + 1 < n) {
                if (const auto c = character(bytes + i, 2)) {
                    QByteArray written = code(*c);
                    if (kept >= 0 && joins(uchar(kept), uchar(written.at(0)))) {
                        for (const QByteArray &other : codesOf(*c)) {
                            if (!joins(uchar(kept), uchar(other.at(0)))) {
                                written = other;
                                break;
                            }
                        }
                    }
                    if (written != QByteArray(bytes + i, 2))
                        ++r.rewritten;
                    out += written;
                    i += 2;
                    kept = -1;
                    continue;
                }
            }
            out += char(b);
            kept = b;
            ++r.keptBytes;
            ++i;
        }
        if (lineOpen || n == 0) {
            out += "\r\n";
            ++r.lines;
        }
        return r;
    }

    // Text that is code page 932 throughout, decoded (for the texts a test builds itself).
    QString decode(const QByteArray &bytes)
    {
        QString text(bytes.size(), Qt::Uninitialized);
        char *in = const_cast<char *>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        char *out = reinterpret_cast<char *>(text.data());
        size_t outLeft = size_t(text.size()) * 2;
        if (::iconv(m_decode, &in, &inLeft, &out, &outLeft) == size_t(-1))
            throw std::runtime_error("not code page 932 throughout");
        text.resize((out - reinterpret_cast<char *>(text.data())) / 2);
        return text;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }

    iconv_t m_decode;
    iconv_t m_encode;
    std::vector<std::vector<QByteArray>> m_codes;
};

} // namespace test_support
