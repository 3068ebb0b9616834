#pragma once

// What the survey, the decoder and the encoder of code page 932 share: both ways of the code
// page as tables, and the test of a run of plain ASCII that each takes eight bytes at a time.

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace runtime::cp932 {

// No code: no character is written with 0xFFFF (0xFF leads no pair).
constexpr std::uint16_t noCode = 0xFFFF;

// A character's UTF-8 form, up to three bytes (every character of code page 932 is in the
// BMP), in the low bytes in order, and its length in the top byte; 0 for none.
using Packed = std::uint32_t;

constexpr unsigned lengthOf(Packed packed)
{
    return packed >> 24;
}

// Both ways of code page 932, as glibc's iconv converts one character at a time, made once, at
// first use; NoConversion (codepage932.h) if the system has no such conversion.
class Tables
{
public:
    static const Tables &instance();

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

    // Another code of c, where it has one, that does not join the kept byte before it into a
    // character: the file had c with that code, the reason the byte was kept. noCode if none.
    std::uint16_t codeNotJoining(unsigned char kept, char32_t c) const;
    // The code Save writes for the character the file has as the two-byte code `read`, right
    // after the kept byte `kept` (-1: after none): the code Windows writes, or after a kept
    // byte that code would join, another of its codes. noCode where Save refuses it.
    std::uint16_t writtenFor(std::uint16_t read, int kept) const;

private:
    Tables();
};

constexpr std::uint64_t highBits = 0x8080808080808080u;
constexpr std::uint64_t fourteens = 0x0E0E0E0E0E0E0E0Eu;

// Whether the eight bytes at p are ASCII with no control byte below 0x0E (CR is 0x0D, LF 0x0A,
// NUL 0).
inline bool plainAscii(const unsigned char *p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & highBits) == 0 && ((word - fourteens) & ~word & highBits) == 0;
}

} // namespace runtime::cp932
