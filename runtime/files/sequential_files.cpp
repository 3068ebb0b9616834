#include "sequential_files.h"

#include "codepage932.h"
#include "error.h"
#include "file_descriptor.h"
#include "memory.h"
#include "messages.h"
#include "replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace runtime {
namespace {

Error tooLarge(const QString &nativePath, qint64 size)
{
    return failure(Failed::Reading, nativePath, Cause::TooLarge, {.size = size});
}

// Refuses what would not fit in the memory the process has left.
void requireMemory(const QString &nativePath, qint64 need)
{
    const std::optional<qint64> available = memoryLimits().least();
    if (available && need > *available)
        throw failure(Failed::Reading, nativePath, Cause::TooLittleMemory,
                      {.need = need, .available = *available});
}

// A name the system would misread: empty, or cut short by a NUL character.
void checkName(Failed what, const QString &path, const QString &nativePath)
{
    if (path.isEmpty())
        throw failure(what, nativePath, Cause::EmptyName);
    if (path.contains(QChar(u'\0')))
        throw failure(what, nativePath, Cause::NulInName);
}

// The whole content of a regular file, refusing anything else before it could block on it.
QByteArray readWhole(const QString &path, const QString &nativePath)
{
    checkName(Failed::Reading, path, nativePath);
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        throw systemFailure(Failed::Reading, nativePath, errno);
    if (S_ISDIR(status.st_mode))
        throw failure(Failed::Reading, nativePath, Cause::IsFolder);
    if (!S_ISREG(status.st_mode))
        throw failure(Failed::Reading, nativePath, Cause::NotRegular);
    if (status.st_size > maxInputBytes)
        throw tooLarge(nativePath, status.st_size);

    // Non-blocking, in case the name was swapped for a FIFO since the test above.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        throw systemFailure(Failed::Reading, nativePath, errno);
    if (::fstat(fd.get(), &status) != 0)
        throw transferFailure(Failed::Reading, nativePath, errno);
    if (!S_ISREG(status.st_mode))
        throw failure(Failed::Reading, nativePath, Cause::NotRegular);
    if (status.st_size > maxInputBytes)
        throw tooLarge(nativePath, status.st_size);
    // At the least, the text is as large as the file; the true need is known once it is read.
    requireMemory(nativePath, memoryToOpen(status.st_size, status.st_size, 1));

    // One byte more than the size, so that the end shows without a second allocation; a file
    // that grows meanwhile is read on up to the limit.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxInputBytes)
                throw tooLarge(nativePath, got);
            bytes.resize(std::min(got * 2, qsizetype(maxInputBytes) + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw transferFailure(Failed::Reading, nativePath, errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

class SequentialFiles::OpenFile
{
public:
    OpenFile(const QString &path, FileMode openedFor)
        : nativePath(QDir::toNativeSeparators(path)), mode(openedFor)
    { }
    virtual ~OpenFile() = default;

    const QString nativePath;
    const FileMode mode;
};

class SequentialFiles::InputFile : public OpenFile
{
public:
    // The file is read and surveyed here, and refused if its text would not fit in memory;
    // it is decoded only when it is read, straight into the form the reading asks for.
    explicit InputFile(const QString &path)
        : OpenFile(path, FileMode::Input),
          bytes(readWhole(path, nativePath)),
          survey(bytes, cp932::LineEnds::Opened)
    {
        requireMemory(nativePath, memoryToOpen(bytes.size(), survey.textBytes(), survey.lines()));
    }

    // The text lineInput reads, decoded whole on first use.
    QString &text()
    {
        if (!decoded) {
            m_text = cp932::decode(bytes).text;
            bytes = QByteArray();
            decoded = true;
        }
        return m_text;
    }

    bool atEnd() const { return decoded ? position >= m_text.size() : bytes.isEmpty(); }

    QByteArray bytes; // the file's bytes, until they are decoded
    const cp932::Survey survey;
    bool decoded = false;
    qsizetype position = 0;

private:
    QString m_text;
};

class SequentialFiles::OutputFile : public OpenFile
{
public:
    explicit OutputFile(const QString &path) : OpenFile(path, FileMode::Output)
    {
        checkName(Failed::Writing, path, nativePath);
        const QByteArray name = QFile::encodeName(path);
        // Tested first, for messages that name the cause: a FIFO or a device is never
        // replaced by a regular file.
        struct stat status;
        if (::stat(name.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                throw failure(Failed::Writing, nativePath, Cause::IsFolder);
            if (!S_ISREG(status.st_mode))
                throw failure(Failed::Writing, nativePath, Cause::NotRegular);
            if (::access(name.constData(), W_OK) != 0)
                throw systemFailure(Failed::Writing, nativePath, errno, {.oldFileKept = true});
            oldFileKept = true;
        } else if (const int number = errno; number != ENOENT ||
                   !QFileInfo(QFileInfo(path).absolutePath()).isDir() ||
                   path.contains(QChar(QChar::ReplacementCharacter))) {
            throw systemFailure(Failed::Writing, nativePath, number);
        }
        guarded([&] { replacement.emplace(name); });
    }

    void writeAll(QByteArrayView bytes)
    {
        guarded([&] { replacement->write(bytes); });
    }

    void commit()
    {
        guarded([&] { replacement->commit(); });
    }

    std::optional<FileReplacement> replacement; // discards the new content unless committed
    bool oldFileKept = false;

private:
    template<typename F>
    void guarded(F step)
    {
        try {
            step();
        } catch (const ReplaceFailure &failed) {
            throw saveFailure(nativePath, failed, oldFileKept);
        }
    }
};

namespace {

void checkRange(int handle)
{
    if (handle < SequentialFiles::firstHandle || handle > SequentialFiles::lastHandle)
        throw Error(ErrorKind::BadHandle, {},
                    u"ファイル番号 %1 は使えません。使えるのは %2 から %3 までです。"_s.arg(
                            QString::number(handle), QString::number(SequentialFiles::firstHandle),
                            QString::number(SequentialFiles::lastHandle)));
}

} // namespace

SequentialFiles::SequentialFiles() = default;
SequentialFiles::~SequentialFiles() = default;

void SequentialFiles::open(int handle, const QString &path, FileMode mode)
{
    checkRange(handle);
    if (const auto it = m_files.find(handle); it != m_files.end())
        throw Error(ErrorKind::BadHandle, it->second->nativePath,
                    u"ファイル番号 %1 はすでに開いています (ファイル「%2」)。"_s.arg(
                            QString::number(handle), shownPath(it->second->nativePath)));
    std::unique_ptr<OpenFile> file;
    if (mode == FileMode::Input)
        file = std::make_unique<InputFile>(path);
    else
        file = std::make_unique<OutputFile>(path);
    m_files.emplace(handle, std::move(file));
}

SequentialFiles::InputFile &SequentialFiles::input(int handle) const
{
    checkRange(handle);
    const auto it = m_files.find(handle);
    if (it == m_files.end())
        throw Error(ErrorKind::BadHandle, {},
                    u"ファイル番号 %1 は開いていません。"_s.arg(QString::number(handle)));
    if (it->second->mode != FileMode::Input)
        throw Error(ErrorKind::BadHandle, it->second->nativePath,
                    u"ファイル番号 %1 (ファイル「%2」) は読み込み用に開いていません。"_s.arg(
                            QString::number(handle), shownPath(it->second->nativePath)));
    return static_cast<InputFile &>(*it->second);
}

SequentialFiles::OutputFile &SequentialFiles::output(int handle) const
{
    checkRange(handle);
    const auto it = m_files.find(handle);
    if (it == m_files.end())
        throw Error(ErrorKind::BadHandle, {},
                    u"ファイル番号 %1 は開いていません。"_s.arg(QString::number(handle)));
    if (it->second->mode != FileMode::Output)
        throw Error(ErrorKind::BadHandle, it->second->nativePath,
                    u"ファイル番号 %1 (ファイル「%2」) は書き込み用に開いていません。"_s.arg(
                            QString::number(handle), shownPath(it->second->nativePath)));
    return static_cast<OutputFile &>(*it->second);
}

bool SequentialFiles::eof(int handle) const
{
    return input(handle).atEnd();
}

QString SequentialFiles::lineInput(int handle)
{
    InputFile &file = input(handle);
    if (file.atEnd())
        throw Error(ErrorKind::PastEnd, file.nativePath,
                    u"ファイル「%1」の終わりを越えて読もうとしました。"_s.arg(
                            shownPath(file.nativePath)));
    const QString &text = file.text();
    const qsizetype size = text.size();
    const qsizetype begin = file.position;
    qsizetype end = text.indexOf(u'\r', begin);
    if (end < 0) {
        end = size;
        file.position = size;
    } else {
        file.position = end + 1;
        if (file.position < size && text.at(file.position) == u'\n')
            ++file.position;
    }
    return text.sliced(begin, end - begin);
}

namespace {

// The rest of a text lineInput has begun to read, each line followed by CR LF.
QString linesOf(QString rest)
{
    const qsizetype size = rest.size();
    if (size == 0)
        return rest;
    // A CR not followed by LF ends a line as CR LF does; the last line gets its CR LF if the
    // text does not end with a line end.
    qsizetype loneCrs = 0;
    for (qsizetype i = rest.indexOf(u'\r'); i >= 0; i = rest.indexOf(u'\r', i + 1)) {
        if (i + 1 == size || rest.at(i + 1) != u'\n')
            ++loneCrs;
    }
    const QChar last = rest.at(size - 1);
    const bool endsWithLineEnd =
            last == u'\r' || (last == u'\n' && size > 1 && rest.at(size - 2) == u'\r');
    if (loneCrs == 0) {
        if (!endsWithLineEnd)
            rest.append(u"\r\n");
        return rest;
    }
    QString lines(size + loneCrs + (endsWithLineEnd ? 0 : 2), Qt::Uninitialized);
    const auto *in = reinterpret_cast<const char16_t *>(rest.constData());
    char16_t *out = reinterpret_cast<char16_t *>(lines.data());
    for (qsizetype i = 0; i < size; ++i) {
        *out++ = in[i];
        if (in[i] == u'\r' && (i + 1 == size || in[i + 1] != u'\n'))
            *out++ = u'\n';
    }
    if (!endsWithLineEnd) {
        *out++ = u'\r';
        *out++ = u'\n';
    }
    return lines;
}

} // namespace

Utf8Text SequentialFiles::linesToEnd(int handle)
{
    InputFile &file = input(handle);
    if (!file.decoded) {
        Utf8Text text = cp932::decodeUtf8(file.bytes, file.survey);
        // The file's bytes go as soon as they are decoded.
        file.bytes = QByteArray();
        file.decoded = true;
        return text;
    }
    QString &text = file.text();
    QString rest = file.position == 0 ? std::move(text)
                                      : text.sliced(std::min(file.position, text.size()));
    text = QString();
    file.position = 0;
    return Utf8Text::fromString(linesOf(std::move(rest)));
}

void SequentialFiles::print(int handle, const QString &item)
{
    write(handle, cp932::encode(item, output(handle).nativePath), true);
}

void SequentialFiles::printWithoutLineEnd(int handle, const QString &item)
{
    write(handle, cp932::encode(item, output(handle).nativePath), false);
}

void SequentialFiles::print(int handle, const Utf8Text &item)
{
    write(handle, cp932::encodeUtf8(item.view(), output(handle).nativePath), true);
}

void SequentialFiles::printWithoutLineEnd(int handle, const Utf8Text &item)
{
    write(handle, cp932::encodeUtf8(item.view(), output(handle).nativePath), false);
}

void SequentialFiles::write(int handle, const QByteArray &bytes, bool lineEnd)
{
    OutputFile &file = output(handle);
    try {
        file.writeAll(bytes);
        if (lineEnd)
            file.writeAll("\r\n");
    } catch (const Error &) {
        // A half-written file is of no use: it is discarded, the old one stays.
        m_files.erase(handle);
        throw;
    }
}

void SequentialFiles::close(int handle)
{
    checkRange(handle);
    auto node = m_files.extract(handle);
    if (node.empty())
        throw Error(ErrorKind::BadHandle, {},
                    u"ファイル番号 %1 は開いていません。"_s.arg(QString::number(handle)));
    if (node.mapped()->mode == FileMode::Output)
        static_cast<OutputFile &>(*node.mapped()).commit();
}

qsizetype SequentialFiles::keptBytes(int handle) const
{
    return input(handle).survey.keptBytes();
}

} // namespace runtime
