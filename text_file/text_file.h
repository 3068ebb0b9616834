#pragma once

// Reading and writing a whole text file as Open and Save do, on the runtime's sequential files.
// Failures are runtime::Error.

#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/replace_file.h"
#include "runtime/files/sequential_files.h"
#include "runtime/files/utf8_text.h"

#include <QString>

#include <memory>

namespace text_file {

// A file opened as Open opens it: its text is taken in pieces by the text area, each piece's
// bytes let go as soon as it is made (runtime::Utf8Pieces). The text is the file's lines, each
// then CR LF: a CR alone ending a line becomes CR LF, a lone LF stays, an empty file gives an
// empty text.
struct Opened
{
    std::unique_ptr<runtime::InputFile> text;
    runtime::cp932::Findings findings;         // what the file's bytes plainly are, for the notice
    std::vector<runtime::LeftCopy> leftCopies; // copies that stopped saves in place left beside it
};
Opened open(const QString &path);

// The text as one item, followed by CR LF unless it already ends with CR LF, so that a file
// opened and saved unchanged keeps its length ("" is written as CR LF). The file is replaced
// only once all of it is written. Returns the copies that stopped saves in place had left beside
// it, removed now that it is saved.
std::vector<runtime::LeftCopy> write(const QString &path, const runtime::Utf8Text &text);

} // namespace text_file
