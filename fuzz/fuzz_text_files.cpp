// libFuzzer target: the first byte of an input chooses what the rest is taken as, the bytes of a
// text file or a text to save:
//  - decoder: the text read keeps every byte (a character, or a kept byte), of the size its
//    survey foresaw, so encoding it gives as many bytes back, and they read as the same text;
//    read as Open reads it and written back, it gives the bytes the independent oracle of
//    tests/support/cp932_oracle.h says Open and Save must write;
//  - encoder: any bytes taken as the text area's UTF-8 either encode to bytes that read back as
//    themselves, or are refused with Unwritable, naming what;
//  - files: the text Open reads is the decoded text with every lone CR made CR LF and a last
//    line end added; Open, Save and Open again give the same text.
//
// A broken promise aborts, which libFuzzer reports as a crash, as it does a sanitizer's report.

#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/error.h"
#include "tests/support/cp932_oracle.h"
#include "tests/support/opened_text.h"
#include "text_file/text_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
namespace cp932 = runtime::cp932;

namespace {

QString folder;

[[noreturn]] void broken(const char *promise)
{
    std::fprintf(stderr, "fuzz_text_files: broken: %s\n", promise);
    std::abort();
}

void check(bool kept, const char *promise)
{
    if (!kept)
        broken(promise);
}

void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0, "the input file can be made");
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        check(n > 0, "the input file can be written");
        done += size_t(n);
    }
    ::close(fd);
}

void decoder(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const cp932::Survey survey(bytes, cp932::LineEnds::AsTheyAre);
    const runtime::Utf8Text text = cp932::decode(bytes, survey);
    check(text.size() == survey.textBytes(), "the survey foresees the text's size");
    check(survey.keptBytes() <= bytes.size(), "no more kept bytes than bytes");
    const QByteArray encoded = cp932::encode(text.view()); // a decoded text is never refused
    check(encoded.size() == bytes.size(), "a decoded text encodes to as many bytes");
    check(test_support::decoded(encoded) == text, "re-encoded bytes read as the same text");

    const cp932::Survey opened(bytes, cp932::LineEnds::Opened);
    const runtime::Utf8Text lines = cp932::decode(bytes, opened);
    check(lines.size() == opened.textBytes(), "the survey foresees the opened text's size");
    static test_support::Cp932Oracle oracle;
    const QByteArray saved = lines.isEmpty() ? QByteArray("\r\n") : cp932::encode(lines.view());
    check(saved == oracle.openedAndSaved(bytes.toByteArray()).saved,
          "Open and Save write what the oracle says");
}

void encoderOnAnyBytes(const uint8_t *data, size_t size)
{
    const QByteArrayView text(data, qsizetype(size));
    try {
        const QByteArray encoded = cp932::encode(text);
        check(test_support::decoded(encoded).view() == text, "encoded UTF-8 reads back as itself");
    } catch (const cp932::Unwritable &refused) {
        check(refused.count > 0 && refused.line > 0 && refused.column > 0,
              "a refusal names what it refused");
    }
}

void files(const uint8_t *data, size_t size)
{
    const QString path = folder + u"/in.txt"_s;
    writeFile(path, data, size);
    const test_support::OpenedText opened = test_support::openWhole(path);
    check(opened.text ==
                  test_support::decoded(QByteArrayView(data, qsizetype(size)),
                                        cp932::LineEnds::Opened),
          "Open reads the lines, each ended with CR LF");
    const QString saved = folder + u"/saved.txt"_s;
    text_file::write(saved, opened.text);
    check(test_support::openWhole(saved).text ==
                  (opened.text.isEmpty() ? runtime::Utf8Text("\r\n") : opened.text),
          "Open, Save and Open again give the same text");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Files on a memory file system where there is one: the sync of every save costs nothing.
    const QString base = QDir(u"/dev/shm"_s).exists() ? u"/dev/shm"_s : QDir::tempPath();
    QByteArray name = QFile::encodeName(base) + "/sayarino-fuzz-XXXXXX";
    check(::mkdtemp(name.data()) != nullptr, "a folder for the files");
    folder = QFile::decodeName(name);
    std::atexit([] { QDir(folder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte chooses the part, so that each run costs one part only; the rest of the
    // input is the file or the text.
    if (size == 0)
        return 0;
    const uint8_t part = data[0] % 3;
    ++data;
    --size;
    try {
        if (part == 0)
            decoder(data, size);
        else if (part == 1)
            encoderOnAnyBytes(data, size);
        else
            files(data, size);
    } catch (const runtime::Error &e) {
        std::fprintf(stderr, "fuzz_text_files: unexpected error: %s\n", e.what());
        std::abort();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz_text_files: unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}
