#pragma once

// A file's text as Open gives it to the text area, a batch of pieces at a time
// (text_file::open), taken here whole: the tests read files on the path the main window takes.

#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/utf8_text.h"
#include "text_file/text_file.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace test_support {

// The pieces one after the other.
inline runtime::Utf8Text drained(runtime::Utf8Pieces &pieces)
{
    QByteArray text;
    text.reserve(pieces.size());
    for (runtime::Utf8Text piece = pieces.next(); !piece.isEmpty(); piece = pieces.next())
        text.append(piece.bytes());
    return runtime::Utf8Text(std::move(text));
}

struct OpenedText
{
    runtime::Utf8Text text;
    runtime::cp932::Findings findings;
    std::vector<runtime::LeftCopy> leftCopies;
};

inline OpenedText openWhole(const QString &path)
{
    text_file::Opened opened = text_file::open(path);
    return {drained(*opened.text), opened.findings, std::move(opened.leftCopies)};
}

// The bytes decoded whole, line ends as asked, as the reference a test compares pieces with.
inline runtime::Utf8Text
decoded(QByteArrayView bytes,
        runtime::cp932::LineEnds lineEnds = runtime::cp932::LineEnds::AsTheyAre)
{
    return runtime::cp932::decode(bytes, runtime::cp932::Survey(bytes, lineEnds));
}

} // namespace test_support
