#include "sequential_files.h"

#include "error.h"
#include "file_descriptor.h"
#include "memory.h"
#include "messages.h"
#include "patience.h"
#include "replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace runtime {
namespace {

Error tooLarge(const QString &nativePath, qint64 size)
{
    return failure(Failed::Reading, nativePath, Cause::TooLarge, {.size = size});
}

// Refuses what would not fit in the memory the process had left before the file was read.
void requireMemory(const QString &nativePath, const MemoryLimits &before, const MemoryNeed &need)
{
    if (const std::optional<MemoryShortfall> shortBy = shortfall(before, need))
        throw failure(Failed::Reading, nativePath, Cause::TooLittleMemory,
                      {.need = shortBy->need, .available = shortBy->available});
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
QByteArray readWhole(const QString &path, const QString &nativePath, const MemoryLimits &before)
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
    requireMemory(nativePath, before, memoryToOpen(status.st_size, status.st_size, 1));

    // One byte more than the size, so that the end shows without a second allocation; a file
    // that grows meanwhile is read on up to the limit.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    RetryBudget budget;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxInputBytes)
                throw tooLarge(nativePath, got);
            bytes.resize(std::min(got * 2, qsizetype(maxInputBytes) + 1));
        }
        const ssize_t n = budget.patiently(
                [&] { return ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got)); });
        if (n < 0)
            throw transferFailure(Failed::Reading, nativePath, errno);
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

// The survey of a file's bytes; the tables it is made with may be missing on this system.
cp932::Survey surveyed(QByteArrayView bytes)
{
    try {
        return cp932::Survey(bytes, cp932::LineEnds::Opened);
    } catch (const cp932::NoConversion &missing) {
        throw noConversion(missing);
    }
}

} // namespace

InputFile::InputFile(const QString &path) : InputFile(path, memoryLimits()) { }

InputFile::InputFile(const QString &path, const MemoryLimits &before)
    : m_nativePath(QDir::toNativeSeparators(path)),
      m_bytes(readWhole(path, m_nativePath, before)),
      m_survey(surveyed(m_bytes))
{
    // Against what was left before the bytes were read, which the need counts already.
    requireMemory(m_nativePath, before,
                  memoryToOpen(m_bytes.size(), m_survey.textBytes(), m_survey.lines()));
    m_atEnd = m_bytes.isEmpty();
}

InputFile::~InputFile() = default;

Utf8Text InputFile::next()
{
    if (m_atEnd) {
        m_decoding.reset();
        return {};
    }
    if (!m_decoding)
        m_decoding.emplace(m_bytes, m_survey);
    Utf8Text piece = m_decoding->next();
    if (piece.isEmpty() || m_decoding->decoded() == m_bytes.size()) {
        // The decoding holds the last piece's bytes until the next call.
        m_bytes = QByteArray();
        m_atEnd = true;
        return piece;
    }
    // The whole pages of the bytes decoded so far go back to the system now, not when the
    // last piece is made: the bytes, the text taken so far and the text area's copy of it are
    // never all in memory at once. Nothing reads those bytes again.
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<quintptr>(m_bytes.constData());
    const quintptr from = (start + quintptr(m_released) + page - 1) / page * page;
    const quintptr to = (start + quintptr(m_decoding->decoded())) / page * page;
    if (to > from && ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
        m_released = qsizetype(to - start);
    return piece;
}

OutputFile::OutputFile(const QString &path) : m_nativePath(QDir::toNativeSeparators(path))
{
    checkName(Failed::Writing, path, m_nativePath);
    const QByteArray name = QFile::encodeName(path);
    // Tested first, for messages that name the cause: a FIFO or a device is never replaced by
    // a regular file.
    struct stat status;
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            throw failure(Failed::Writing, m_nativePath, Cause::IsFolder);
        if (!S_ISREG(status.st_mode))
            throw failure(Failed::Writing, m_nativePath, Cause::NotRegular);
        if (::access(name.constData(), W_OK) != 0)
            throw systemFailure(Failed::Writing, m_nativePath, errno, {.oldFileKept = true});
        m_oldFileKept = true;
    } else if (const int number = errno; number != ENOENT ||
               !QFileInfo(QFileInfo(path).absolutePath()).isDir() ||
               path.contains(QChar(QChar::ReplacementCharacter))) {
        throw systemFailure(Failed::Writing, m_nativePath, number);
    }
    guarded([&] { m_replacement = std::make_unique<FileReplacement>(name); });
}

OutputFile::~OutputFile() = default;

template<typename F>
void OutputFile::guarded(F step)
{
    try {
        step();
    } catch (const ReplaceFailure &failed) {
        // A half-written file is of no use: it is discarded, the old one stays.
        m_replacement.reset();
        throw saveFailure(m_nativePath, failed, m_oldFileKept);
    }
}

void OutputFile::print(const Utf8Text &item)
{
    write(item, true);
}

void OutputFile::printWithoutLineEnd(const Utf8Text &item)
{
    write(item, false);
}

void OutputFile::write(const Utf8Text &item, bool lineEnd)
{
    Q_ASSERT(m_replacement); // not closed, and no write failed
    if (!m_replacement)
        return;
    // Written beside the file a piece at a time as it is encoded: nothing takes the file's place
    // before close(), and what was written of an item found unwritable part way is cut off
    // again, so that it writes nothing.
    const qint64 before = m_replacement->written();
    try {
        guarded([&] {
            cp932::encode(item.view(), [this](QByteArrayView code) { m_replacement->write(code); });
            if (lineEnd)
                m_replacement->write("\r\n");
        });
    } catch (const cp932::Unwritable &refused) {
        guarded([&] { m_replacement->cutBackTo(before); });
        throw unwritableText(refused, m_nativePath);
    } catch (const cp932::NoConversion &missing) {
        guarded([&] { m_replacement->cutBackTo(before); });
        throw noConversion(missing);
    }
}

std::vector<LeftCopy> OutputFile::close()
{
    Q_ASSERT(m_replacement);
    if (!m_replacement)
        return {};
    guarded([&] { m_replacement->commit(); });
    std::vector<LeftCopy> removed = m_replacement->removedCopies();
    m_replacement.reset();
    return removed;
}

} // namespace runtime
