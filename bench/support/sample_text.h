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

// Files of one kind of byte, for telling whether some bytes cost more than others: lines of 18
// to 210 bytes ended by CR LF, of
enum class ByteKind {
    Ascii,     // printable ASCII and spaces
    Kept,      // bytes that are not code page 932 (0x80, 0xA0, 0xFD..0xFF), kept as they are
    Utf8,      // Japanese text in UTF-8 (the sample text above, converted), read as code page 932
    HalfWidth, // half-width katakana, one byte each
    Kanji,     // two-byte kanji of JIS levels 1 and 2
};
QByteArray bytesOfKind(ByteKind kind, qsizetype bytes, quint32 seed = 932);
const char *nameOf(ByteKind kind);
inline constexpr ByteKind byteKinds[] = {ByteKind::Ascii, ByteKind::Kept, ByteKind::Utf8,
                                         ByteKind::HalfWidth, ByteKind::Kanji};

// Writes make() to path, once: an existing file of the right size is kept.
void writeSampleFile(const QString &path, qsizetype bytes, const std::function<QByteArray()> &make);
void writeSampleFile(const QString &path, qsizetype bytes);

} // namespace bench
