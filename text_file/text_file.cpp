#include "text_file.h"

#include "runtime/files/sequential_files.h"

using namespace Qt::StringLiterals;

namespace text_file {

ReadResult read(const QString &path)
{
    runtime::SequentialFiles files;
    files.open(1, path, runtime::FileMode::Input);
    ReadResult result;
    // Room for the text and the CR LF a last line without end mark gets; lines ended by a lone
    // CR make it grow, by appending, still in linear time.
    result.text.reserve(files.charactersLeft(1) + 2);
    while (!files.eof(1))
        result.text += files.lineInput(1) + u"\r\n"_s;
    result.keptBytes = files.keptBytes(1);
    files.close(1);
    return result;
}

void write(const QString &path, const QString &text)
{
    runtime::SequentialFiles files;
    files.open(1, path, runtime::FileMode::Output);
    if (text.endsWith(u"\r\n"_s))
        files.printWithoutLineEnd(1, text);
    else
        files.print(1, text);
    files.close(1);
}

} // namespace text_file
