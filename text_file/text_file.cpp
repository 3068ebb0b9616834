/*
 * Surveys a file's bytes on the same input object that later hands out its text, and writes a text
 * back through an output file closed explicitly for its result.
 */
#include "text_file.h"

#include "runtime/files/sequential_files.h"

#include <QFile>

#include <utility>

namespace text_file {

Opened open(const QString &path)
{
    Opened opened {std::make_unique<runtime::InputFile>(path), {}, {}};
    opened.findings = opened.text->survey().findings();
    opened.leftCopies = runtime::leftCopies(QFile::encodeName(path));
    return opened;
}

std::vector<runtime::LeftCopy> write(const QString &path, const runtime::Utf8Text &text)
{
    runtime::OutputFile file(path);
    // A lone LF at the end does not count: "a\n" goes through print and becomes "a\n\r\n".
    if (text.view().endsWith("\r\n"))
        file.printWithoutLineEnd(text);
    else
        file.print(text);
    return file.close();
}

} // namespace text_file
