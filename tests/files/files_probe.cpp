// Runs one whole-file operation in a process of its own, for the failures a test cannot cause in
// its own process: another user's rights, a file size limit. The text to write comes on standard
// input in UTF-8. On failure it prints the error's kind (as a number), path and message, one a
// line, and exits with 1.
//
//   files_probe read PATH
//   files_probe write PATH < text

#include "runtime/files/error.h"
#include "text_file/text_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"read"_s && args[1] != u"write"_s)) {
        std::fputs("usage: files_probe read PATH | files_probe write PATH < text\n", stderr);
        return 64;
    }
    try {
        if (args[1] == u"read"_s) {
            text_file::read(args[2]);
        } else {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                return 65;
            text_file::write(args[2], QString::fromUtf8(in.readAll()));
        }
    } catch (const runtime::Error &e) {
        QTextStream out(stdout);
        out << int(e.kind()) << '\n' << e.path() << '\n' << e.message() << '\n';
        return 1;
    }
    return 0;
}
