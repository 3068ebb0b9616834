#pragma once

// Code page 932 text of a given size for the benchmarks: Japanese prose-like lines of kanji, kana,
// full-width punctuation, ASCII and half-width katakana, each line ended by CR LF, about 115 bytes
// a line on average. The same size and seed give the same bytes on every machine.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace bench {

QByteArray sampleCp932(qsizetype bytes, quint32 seed = 932);

// The same kind of text with other line lengths and line ends: lines of shortest to longest
// bytes before their line end. The last line ends with lineEnd too, unless it is empty.
QByteArray linesCp932(qsizetype bytes, QByteArrayView lineEnd, int shortest, int longest,
                      quint32 seed = 932);

// Writes make() to path, once: an existing file of the right size is kept.
void writeSampleFile(const QString &path, qsizetype bytes, const std::function<QByteArray()> &make);
void writeSampleFile(const QString &path, qsizetype bytes);

} // namespace bench
