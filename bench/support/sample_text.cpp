#include "sample_text.h"

#include <QFile>
#include <QFileInfo>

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
        const qsizetype end =
                std::min<qsizetype>(out.size() + pick(shortest, longest), bytes - lineEnd.size());
        while (out.size() < end) {
            const int kind = pick(0, 99);
            if (end - out.size() < 2 || kind < 22) {
                out.append(char(pick(0, 9) == 0 ? ' ' : pick(0x21, 0x7E))); // ASCII
            } else if (kind < 26) {
                out.append(char(pick(0xA1, 0xDF))); // half-width katakana
            } else if (kind < 56) {
                put2(pick(0x829F, 0x82F1)); // hiragana
            } else if (kind < 66) {
                const int trail = pick(0x40, 0x95);
                put2(0x8300 | (trail < 0x7F ? trail : trail + 1)); // katakana, no trail 0x7F
            } else if (kind < 70) {
                static constexpr int punctuation[] = {0x8141, 0x8142, 0x8175, 0x8176,
                                                      0x8145, 0x815B, 0x8148, 0x8149};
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

void writeSampleFile(const QString &path, qsizetype bytes)
{
    writeSampleFile(path, bytes, [bytes] { return sampleCp932(bytes); });
}

void writeSampleFile(const QString &path, qsizetype bytes, const std::function<QByteArray()> &make)
{
    if (QFileInfo(path).size() == bytes)
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the sample file");
    const QByteArray data = make();
    if (file.write(data) != data.size() || !file.flush())
        throw std::runtime_error("cannot write the sample file");
}

} // namespace bench
