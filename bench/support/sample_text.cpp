/*
 * Makes pseudo-random Japanese text for the benchmarks and stores it in files. The main generator
 * writes lines of mixed characters in code page 932; bytesOfKind converts that mix to UTF-8 with
 * iconv, or fills lines with a single kind of byte or character in a loop of its own. Every
 * generator starts from a seed, so one build gives the same text on each run and timings can be
 * compared. Results are cut to the size asked for, which writeSampleFile relies on to recognise a
 * file it can reuse.
 */
#include "sample_text.h"

#include <QFile>
#include <QFileInfo>

#include <iconv.h>

#include <random>
#include <stdexcept>

namespace bench {

QByteArray sampleCp932(qsizetype bytes, quint32 seed)
{
    return linesCp932(bytes, "\r\n", 18, 210, seed);
}

QByteArray linesCp932(qsizetype bytes, QByteArrayView lineEnd, int shortest, int longest,
                      quint32 seed)
{
    std::mt19937 random(seed);
    // Both bounds are included, so pick(0, 99) has 100 outcomes and the limits on kind below read
    // as percentages.
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    QByteArray out;
    out.reserve(bytes);
    auto put2 = [&out](int code) {
        out.append(char(code >> 8));
        out.append(char(code & 0xFF));
    };
    while (out.size() < bytes) {
        // The cap leaves room for the line end. With 100 bytes wanted, 60 written and a pick of
        // 80, the line stops at 98 and CR LF fills it up to 100. If 99 were written already, only
        // the line end would overrun, so the final cut never splits a character.
        const qsizetype end =
                std::min<qsizetype>(out.size() + pick(shortest, longest), bytes - lineEnd.size());
        while (out.size() < end) {
            const int kind = pick(0, 99);
            // A single byte left in the line must be ASCII, as a pair would pass the end.
            if (end - out.size() < 2 || kind < 22) {
                out.append(char(pick(0, 9) == 0 ? ' ' : pick(0x21, 0x7E))); // ASCII
            } else if (kind < 26) {
                out.append(char(pick(0xA1, 0xDF))); // half-width katakana
            } else if (kind < 56) {
                put2(pick(0x829F, 0x82F1)); // hiragana
            } else if (kind < 66) {
                // The range is one short, and values from 0x7F up move by one to step over that
                // byte: 0x7E stays, 0x7F becomes 0x80 and 0x95 becomes 0x96.
                const int trail = pick(0x40, 0x95);
                put2(0x8300 | (trail < 0x7F ? trail : trail + 1)); // katakana, no trail 0x7F
            } else if (kind < 70) {
                static constexpr int punctuation[] = {0x8141, 0x8142, 0x8175, 0x8176,
                                                      0x8145, 0x815B, 0x8148, 0x8149};
                // The upper bound must follow the number of entries in the table.
                put2(punctuation[pick(0, 7)]);
            } else {
                // JIS level 1 kanji: leads 0x89..0x97 take every trail byte 0x40..0xFC but 0x7F.
                const int trail = pick(0x40, 0xFB);
                put2((pick(0x89, 0x97) << 8) | (trail < 0x7F ? trail : trail + 1));
            }
        }
        out.append(lineEnd);
    }
    out.truncate(bytes);
    return out;
}

namespace {

// Code page 932 text as UTF-8, by iconv(3) alone.
QByteArray toUtf8(const QByteArray &cp932)
{
    const iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("glibc has no CP932 conversion");
    // Twice the input is enough for the mix of linesCp932, where two bytes mostly become three.
    // Half-width katakana grow from one byte to three, so a text of them alone would not fit, and
    // iconv would fail and cause the throw below.
    QByteArray out(cp932.size() * 2, Qt::Uninitialized);
    char *in = const_cast<char *>(cp932.constData());
    size_t inLeft = size_t(cp932.size());
    char *to = out.data();
    size_t toLeft = size_t(out.size());
    const bool ok = ::iconv(cd, &in, &inLeft, &to, &toLeft) != size_t(-1);
    ::iconv_close(cd);
    if (!ok)
        throw std::runtime_error("the sample text is not code page 932");
    out.truncate(to - out.constData());
    return out;
}

} // namespace

QByteArray bytesOfKind(ByteKind kind, qsizetype bytes, quint32 seed)
{
    if (kind == ByteKind::Utf8) {
        QByteArray text = toUtf8(sampleCp932(bytes, seed));
        // The conversion never shortens this text, so the doubling is only there for a result that
        // falls short.
        while (text.size() < bytes)
            text += text;
        text.truncate(bytes);
        return text;
    }
    std::mt19937 random(seed);
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    static constexpr char kept[] = {char(0x80), char(0xA0), char(0xFD), char(0xFE), char(0xFF)};
    QByteArray out;
    out.reserve(bytes);
    while (out.size() < bytes) {
        const qsizetype end = std::min<qsizetype>(out.size() + pick(18, 210), bytes - 2);
        while (out.size() < end) {
            switch (kind) {
            case ByteKind::Ascii:
                out.append(char(pick(0, 9) == 0 ? ' ' : pick(0x21, 0x7E)));
                break;
            case ByteKind::Kept:
                out.append(kept[pick(0, 4)]);
                break;
            case ByteKind::HalfWidth:
                out.append(char(pick(0xA1, 0xDF)));
                break;
            case ByteKind::Kanji:
            // Utf8 has returned above; its label is here so that the switch names every kind
            // without a default, which lets the compiler warn about a new one.
            case ByteKind::Utf8:
                // A lone last byte becomes a space, which keeps the pairs whole.
                if (end - out.size() < 2) {
                    out.append(' ');
                } else {
                    // Leads 0x89..0x97 (level 1) and 0xE0..0xE9 (level 2) take every trail
                    // 0x40..0xFC but 0x7F.
                    const int lead = pick(0, 1) ? pick(0x89, 0x97) : pick(0xE0, 0xE9);
                    const int trail = pick(0x40, 0xFB);
                    out.append(char(lead));
                    out.append(char(trail < 0x7F ? trail : trail + 1));
                }
                break;
            }
        }
        out.append("\r\n");
    }
    out.truncate(bytes);
    return out;
}

const char *nameOf(ByteKind kind)
{
    switch (kind) {
    case ByteKind::Ascii:
        return "ASCII";
    case ByteKind::Kept:
        return "kept bytes";
    case ByteKind::Utf8:
        return "UTF-8 Japanese";
    case ByteKind::HalfWidth:
        return "half-width katakana";
    case ByteKind::Kanji:
        return "kanji";
    }
    return "";
}

void writeSampleFile(const QString &path, qsizetype bytes)
{
    writeSampleFile(path, bytes, [bytes] { return sampleCp932(bytes); });
}

void writeSampleFile(const QString &path, qsizetype bytes, const std::function<QByteArray()> &make)
{
    // Only the size is compared, so a file of the right size is kept whatever it holds; after a
    // change to a generator the old file must be deleted. make must return exactly this many
    // bytes, or the file is written anew on each call.
    if (QFileInfo(path).size() == bytes)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the sample file");
    // The text is made only once the file is open, so a path that cannot be written fails before
    // that cost.
    const QByteArray data = make();
    // write may only fill a buffer, so a full disk can first show at the flush.
    if (file.write(data) != data.size() || !file.flush())
        throw std::runtime_error("cannot write the sample file");
}

} // namespace bench
