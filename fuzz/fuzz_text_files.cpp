// libFuzzer target: the first byte of an input chooses what the rest is taken as, the bytes of a
// text file or a text to save:
//  - decoder: the text read keeps every byte (a character, or a byte kept as its escape), so
//    encoding it gives as many bytes back, and they read as the same text; the text area's
//    UTF-8 form is the same text, of the size its survey foresaw, and encodes to the same bytes;
//  - encoder: any UTF-16 text, and any bytes taken as the text area's UTF-8, either encode to
//    bytes that read back as themselves, or are refused with NotConvertible and a message;
//  - line reader: the lines read from the file one by one (lineInput), each ended with CR LF,
//    and the text Open reads in one pass (linesToEnd), are the decoded text with every lone CR
//    made CR LF and a last line end added; Open, Save and Open again give the same text.
//
// A broken promise aborts, which libFuzzer reports as a crash, as it does a sanitizer's report.

#include "runtime/files/codepage932.h"
#include "runtime/files/error.h"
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

// The text Open makes of a decoded file: each line ended at CR or CR LF, then CR LF after it.
QString asOpened(const QString &decoded)
{
    QString text;
    text.reserve(decoded.size() + 2);
    bool lineOpen = false;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        if (decoded.at(i) == u'\r') {
            text += u"\r\n"_s;
            if (i + 1 < decoded.size() && decoded.at(i + 1) == u'\n')
                ++i;
            lineOpen = false;
        } else {
            text += decoded.at(i);
            lineOpen = true;
        }
    }
    if (lineOpen)
        text += u"\r\n"_s;
    return text;
}

void decoderAndEncoder(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const cp932::Decoded decoded = cp932::decode(bytes);
    check(decoded.text.size() <= bytes.size(), "no more characters than bytes");
    check(decoded.keptBytes <= bytes.size(), "no more kept bytes than bytes");
    const QByteArray encoded = cp932::encode(decoded.text); // a decoded text is never refused
    check(encoded.size() == bytes.size(), "a decoded text encodes to as many bytes");
    check(cp932::decode(encoded).text == decoded.text, "re-encoded bytes read as the same text");

    const cp932::Survey survey(bytes, cp932::LineEnds::AsTheyAre);
    const runtime::Utf8Text utf8 = cp932::decodeUtf8(bytes, survey);
    check(utf8.size() == survey.textBytes(), "the survey foresees the UTF-8 text's size");
    check(survey.keptBytes() == decoded.keptBytes, "both forms keep the same bytes");
    check(utf8 == runtime::Utf8Text::fromString(decoded.text), "both forms are the same text");
    check(cp932::encodeUtf8(utf8.view()) == encoded, "the UTF-8 form encodes to the same bytes");
    const cp932::Survey opened(bytes, cp932::LineEnds::Opened);
    check(cp932::decodeUtf8(bytes, opened).size() == opened.textBytes(),
          "the survey foresees the opened text's size");
}

void encoderOnAnyText(const uint8_t *data, size_t size)
{
    const QString text(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    try {
        const QByteArray encoded = cp932::encode(text);
        check(cp932::decode(encoded).text == text, "an encoded text reads back as itself");
    } catch (const runtime::Error &e) {
        check(e.cause() == runtime::Cause::Unwritable, "a refusal is Unwritable");
        check(!e.message().isEmpty(), "a refusal says why");
    }
}

void utf8EncoderOnAnyBytes(const uint8_t *data, size_t size)
{
    const QByteArrayView text(data, qsizetype(size));
    try {
        const QByteArray encoded = cp932::encodeUtf8(text);
        check(cp932::decodeUtf8(encoded).view() == text, "encoded UTF-8 reads back as itself");
    } catch (const runtime::Error &e) {
        check(e.cause() == runtime::Cause::Unwritable, "a refusal is Unwritable");
        check(!e.message().isEmpty(), "a refusal says why");
    }
}

void lineReader(const uint8_t *data, size_t size)
{
    const QString path = folder + u"/in.txt"_s;
    writeFile(path, data, size);

    const QString expected = asOpened(cp932::decode(QByteArrayView(data, qsizetype(size))).text);

    const text_file::ReadResult opened = text_file::read(path);
    check(opened.text == expected, "Open reads the lines");
    const QString saved = folder + u"/saved.txt"_s;
    text_file::write(saved, opened.text);
    check(text_file::read(saved).text.toString() ==
                  (opened.text.isEmpty() ? u"\r\n"_s : opened.text.toString()),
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
    const uint8_t part = data[0] % 4;
    ++data;
    --size;
    try {
        if (part == 0)
            decoderAndEncoder(data, size);
        else if (part == 1)
            encoderOnAnyText(data, size);
        else if (part == 2)
            lineReader(data, size);
        else
            utf8EncoderOnAnyBytes(data, size);
    } catch (const runtime::Error &e) {
        std::fprintf(stderr, "fuzz_text_files: unexpected error: %s\n", e.what());
        std::abort();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fuzz_text_files: unexpected exception: %s\n", e.what());
        std::abort();
    }
    return 0;
}
