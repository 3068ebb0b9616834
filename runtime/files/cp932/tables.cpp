/*
 * Asks iconv how code page 932 reads and writes its characters and keeps the answers as tables,
 * from which later lookups tell the code a character is saved with. The reading tables are filled
 * first, because the writing pass checks each code against them. The marks for rewritten pairs and
 * the lists of alternative codes need both, so they come last. Lookups after that only read the
 * tables.
 */
#include "tables.h"

#include "codepage932.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

#include <iconv.h>

namespace runtime::cp932 {
namespace {

constexpr const char *codePageName = "CP932";
constexpr const char *utf8Name = "UTF-8";

// Needs a nonzero packed character, so callers test for 0 first. For example 0x038281E3 holds E3
// 81 82, giving 0x3000 | 0x40 | 0x02 = U+3042.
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
        // Throwing here leaves the object unconstructed, so the destructor never passes the
        // invalid descriptor to iconv_close.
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
        // A lead byte alone is incomplete input and fails here. The second call puts the
        // descriptor back in its initial state, so one conversion cannot affect the next.
        const bool ok = ::iconv(m_cd, &in, &inLeft, &to, &toLeft) != size_t(-1) && inLeft == 0;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return ok ? std::optional(QByteArray(out, to - out)) : std::nullopt;
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1)); }
    iconv_t m_cd;
};

} // namespace

std::uint16_t Tables::codeNotJoining(unsigned char kept, char32_t c) const
{
    const auto found = twins.find(c);
    if (found == twins.end())
        return noCode;
    // The list holds two-byte codes only, so the high byte is the one that would follow the kept
    // byte. The lowest code that fits wins.
    for (const std::uint16_t alternative : found->second) {
        if (!joins(kept, static_cast<unsigned char>(alternative >> 8)))
            return alternative;
    }
    return noCode;
}

std::uint16_t Tables::writtenFor(std::uint16_t read, int kept) const
{
    const Packed p = pair(static_cast<unsigned char>(read >> 8), static_cast<unsigned char>(read));
    if (p == 0)
        return noCode;
    const char32_t c = codePointOf(p);
    // Three bytes of UTF-8 reach U+FFFF at most, which stays inside the table.
    const std::uint16_t code = codes[c];
    if (code == noCode || kept < 0)
        return code;
    // Only the byte right after the kept one can join it: the code itself if below 0x100, else its
    // high byte.
    const auto first = static_cast<unsigned char>(code < 0x100 ? code : code >> 8);
    if (!joins(static_cast<unsigned char>(kept), first))
        return code;
    return codeNotJoining(static_cast<unsigned char>(kept), c);
}

const Tables &Tables::instance()
{
    // Initialized once even if threads arrive together. If the constructor throws, the next call
    // tries again.
    static const Tables tables;
    return tables;
}

Tables::Tables()
{
    Iconv decoder(utf8Name, codePageName);
    const auto packed = [](const QByteArray &utf8) {
        // The length also keeps a packed NUL, 0x01000000, apart from 0 for none.
        Packed p = Packed(utf8.size()) << 24;
        for (qsizetype i = 0; i < utf8.size(); ++i)
            p |= Packed(static_cast<unsigned char>(utf8[i])) << (8 * i);
        return p;
    };
    // One character of at most three bytes, or none.
    const auto character = [&](const char *bytes, size_t length) -> Packed {
        const std::optional<QByteArray> utf8 = decoder.convert(bytes, length);
        if (!utf8 || utf8->isEmpty() || utf8->size() > 3 || QString::fromUtf8(*utf8).size() != 1)
            return 0;
        return packed(*utf8);
    };
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        single[b] = character(&byte, 1);
    }
    std::unordered_map<char32_t, std::vector<std::uint16_t>> all;
    for (int lead = 0x80; lead < 256; ++lead) {
        // Pairs under such a byte stay 0, as it is read alone before any pair is tried.
        if (single[lead] != 0)
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char bytes[2] = {char(lead), char(trail)};
            const Packed p = character(bytes, 2);
            // The pair 81 40 lands at 1 * 256 + 64 = 320.
            pairs[size_t(lead - 0x80) * 256 + size_t(trail)] = p;
            if (p != 0)
                all[codePointOf(p)].push_back(std::uint16_t(lead << 8 | trail));
        }
    }
    // The code iconv writes for each character, where it reads back as that character.
    Iconv encoder(codePageName, utf8Name);
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates are no characters by themselves and have no UTF-8 form.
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
        // A substitute that reads back as something else is dropped, leaving noCode.
        if (back == 0 || codePointOf(back) != c)
            continue;
        codes[c] = code->size() == 1
                ? first
                : std::uint16_t(first << 8 | static_cast<unsigned char>(code->at(1)));
    }
    for (auto &[c, list] : all) {
        // Also marks a pair whose character has no code to be written with, since noCode differs
        // from it. This loop must finish before the list is moved away.
        for (const std::uint16_t code : list)
            rewrites[size_t((code >> 8) - 0x80) * 256 + (code & 0xFF)] = codes[c] != code ? 1 : 0;
        if (list.size() > 1)
            twins.emplace(c, std::move(list));
    }
}

} // namespace runtime::cp932
