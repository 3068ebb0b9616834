#include "text_file.h"

#include "runtime/files/sequential_files.h"

namespace text_file {

ReadResult read(const QString &path)
{
    runtime::InputFile file(path);
    ReadResult result;
    // Every line then CR LF, as a loop reading line by line would append them, in one pass.
    result.text = file.linesToEnd();
    result.keptBytes = file.survey().keptBytes();
    return result;
}

void write(const QString &path, const runtime::Utf8Text &text)
{
    runtime::OutputFile file(path);
    if (text.view().endsWith("\r\n"))
        file.printWithoutLineEnd(text);
    else
        file.print(text);
    file.close();
}

} // namespace text_file
