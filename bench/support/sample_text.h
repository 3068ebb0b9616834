#pragma once

// Code page 932 text of a given size for the benchmarks: Japanese prose-like lines of kanji, kana,
// full-width punctuation, ASCII and half-width katakana, each line ended by CR LF, about 115 bytes
// a line on average. The same size and seed give the same bytes on every machine.

#include <QByteArray>
#include <QString>

namespace bench {

QByteArray sampleCp932(qsizetype bytes, quint32 seed = 932);

// Writes sampleCp932(bytes) to path (once: an existing file of the right size is kept).
void writeSampleFile(const QString &path, qsizetype bytes);

} // namespace bench
