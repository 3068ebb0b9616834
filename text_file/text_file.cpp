#include "text_file.h"

#include "runtime/files/sequential_files.h"

#include <QFile>

namespace text_file {

ReadResult read(const QString &path)
{
    runtime::SequentialFiles files;
    files.open(1, path, runtime::FileMode::Input);
    ReadResult result;
    // Every line then CR LF, as a loop of lineInput would append them, in one pass.
    result.text = files.linesToEnd(1);
    result.keptBytes = files.keptBytes(1);
    files.close(1);
    result.leftCopies = runtime::leftCopies(QFile::encodeName(path));
    return result;
}

std::vector<runtime::LeftCopy> write(const QString &path, const runtime::Utf8Text &text)
{
    std::vector<runtime::LeftCopy> removed = runtime::leftCopies(QFile::encodeName(path));
    runtime::SequentialFiles files;
    files.open(1, path, runtime::FileMode::Output);
    if (text.view().endsWith("\r\n"))
        files.printWithoutLineEnd(1, text);
    else
        files.print(1, text);
    files.close(1);
    return removed;
}

} // namespace text_file
