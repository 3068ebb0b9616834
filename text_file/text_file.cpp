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
    std::vector<runtime::LeftCopy> removed = runtime::leftCopies(QFile::encodeName(path));
    runtime::OutputFile file(path);
    if (text.view().endsWith("\r\n"))
        file.printWithoutLineEnd(text);
    else
        file.print(text);
    file.close();
    // Those the save could not remove are still there, and not said to be gone.
    std::erase_if(removed, [](const runtime::LeftCopy &copy) {
        return QFile::exists(QFile::decodeName(copy.path));
    });
    return removed;
}

} // namespace text_file
