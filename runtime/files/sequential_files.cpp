#include "sequential_files.h"

#include "codepage932.h"
#include "error.h"
#include "file_descriptor.h"
#include "replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace runtime {
namespace {

enum class Action { Read, Write };

QString leadFor(Action action, const QString &nativePath)
{
    return action == Action::Read ? u"ファイル「%1」を開けません。"_s.arg(nativePath)
                                  : u"ファイル「%1」に保存できません。"_s.arg(nativePath);
}

Error fileError(ErrorKind kind, Action action, const QString &nativePath, const QString &cause,
                bool oldFileKept = false)
{
    QString message = leadFor(action, nativePath) + cause;
    if (oldFileKept)
        message += u"元のファイルはそのままです。"_s;
    return Error(kind, nativePath, message);
}

struct Cause
{
    ErrorKind kind;
    QString text;
};

// What the system's error number means to the user. Qt's QFileDevice::error() would say only
// "open error" or "write error", so the number itself is kept and mapped here.
Cause causeOf(Action action, int number, const QString &otherwise = {})
{
    ErrorKind kind = ErrorKind::Io;
    QString cause;
    switch (number) {
    case ENOENT:
        // Writing creates a missing file, so on that side only a folder can be missing.
        if (action == Action::Read) {
            kind = ErrorKind::NotFound;
            cause = u"そのファイルはありません。"_s;
        } else {
            kind = ErrorKind::PathNotFound;
            cause = u"そのファイルを置くフォルダーがありません。"_s;
        }
        break;
    case ENOTDIR:
        kind = ErrorKind::PathNotFound;
        cause = u"途中のフォルダーがありません (フォルダーではないものが途中にあります)。"_s;
        break;
    case EISDIR:
        kind = ErrorKind::IsFolder;
        cause = u"これはフォルダーの名前です。ファイル名を入力してください。"_s;
        break;
    case EACCES:
    case EPERM:
        kind = ErrorKind::PermissionDenied;
        cause = u"このファイルかフォルダーを使う権限がありません。"_s;
        break;
    case EROFS:
        kind = ErrorKind::PermissionDenied;
        cause = u"ディスクが書き込み禁止になっています。"_s;
        break;
    case ETXTBSY:
        kind = ErrorKind::PermissionDenied;
        cause = u"ほかのプログラムが使っています。"_s;
        break;
    case ENOSPC:
    case EDQUOT:
        kind = ErrorKind::DiskFull;
        cause = u"ディスクの空きが足りません。"_s;
        break;
    case EFBIG:
        kind = ErrorKind::DiskFull;
        cause = u"ファイルの大きさが上限を超えます。"_s;
        break;
    case ENAMETOOLONG:
        kind = ErrorKind::BadName;
        cause = u"ファイル名かパスが長すぎます。"_s;
        break;
    case ELOOP:
        kind = ErrorKind::BadName;
        cause = u"シンボリック リンクが多すぎるか、循環しています。"_s;
        break;
    case EINVAL:
        kind = ErrorKind::BadName;
        cause = u"この名前はファイル名に使えません。"_s;
        break;
    default:
        if (isNotReadyError(number)) {
            kind = ErrorKind::NotReady;
            cause = u"ドライブの準備ができていないか、ディスクを読み書きできません。"_s;
            break;
        }
        cause = number != 0
                ? u"システムのエラーです: %1 (errno %2)。"_s.arg(
                          QString::fromLocal8Bit(std::strerror(number)), QString::number(number))
                : u"システムのエラーです: %1。"_s.arg(otherwise);
        break;
    }
    return {kind, cause};
}

Error systemError(Action action, const QString &nativePath, int number, bool oldFileKept = false,
                  const QString &otherwise = {})
{
    const Cause cause = causeOf(action, number, otherwise);
    return fileError(cause.kind, action, nativePath, cause.text, oldFileKept);
}

// A save that could not be made, with what is left of the old file.
Error saveError(const QString &nativePath, const ReplaceFailure &failure, bool oldFileKept)
{
    const Cause cause = causeOf(Action::Write, failure.number);
    switch (failure.left) {
    case ReplaceFailure::Left::Unchanged:
    case ReplaceFailure::Left::NameUnflushed:
        break;
    case ReplaceFailure::Left::NoCopy:
        return fileError(cause.kind, Action::Write, nativePath,
                         u"このファイルは置き換えずにその場で書き直すしかありません (ほかの名前"
                         u"からもリンクされている、持ち主やグループや属性を保てない、またはフォ"
                         u"ルダーに新しいファイルを作れない) が、書き直す前に元の内容の写しを隣"
                         u"に作れません。"_s +
                                 cause.text,
                         true);
    case ReplaceFailure::Left::OldInCopy:
        return fileError(
                cause.kind, Action::Write, nativePath,
                cause.text +
                        u"ファイルは途中まで書き換わっているかもしれません。元の内容は隠しファイル"
                        u"「%1」にそのまま残してあります。"_s.arg(
                                QDir::toNativeSeparators(QFile::decodeName(failure.copyPath))));
    }
    return systemError(Action::Write, nativePath, failure.number,
                       oldFileKept && failure.left == ReplaceFailure::Left::Unchanged);
}

Error isFolder(Action action, const QString &nativePath)
{
    return fileError(ErrorKind::IsFolder, action, nativePath,
                     u"これはフォルダーの名前です。ファイル名を入力してください。"_s);
}

Error notRegular(Action action, const QString &nativePath)
{
    return fileError(ErrorKind::NotRegularFile, action, nativePath,
                     u"普通のファイルではありません (デバイスや名前付きパイプなど)。"_s);
}

Error tooLarge(const QString &nativePath, qint64 size)
{
    return fileError(
            ErrorKind::TooLarge, Action::Read, nativePath,
            u"ファイルが大きすぎます (%1 バイト)。開けるのは %2 バイト (1 GiB) までです。"_s.arg(
                    QLocale::system().toString(size), QLocale::system().toString(maxInputBytes)));
}

// The lists show a name that is not UTF-8 with U+FFFD in place of each byte they cannot read
// (QFile::decodeName), and such a name cannot be spelt back to its bytes: the file it came
// from is not found by it. The user is told why, not that the file is missing.
bool hasUnspellableBytes(const QString &path)
{
    return path.contains(QChar(QChar::ReplacementCharacter));
}

Error unspellableName(Action action, const QString &nativePath)
{
    const QString mark = u"名前の「\uFFFD」は、UTF-8 の文字として読めないバイト"
                         u" (ほかのシステムで付けられた名前など) の代わりに表示している印で、"_s;
    const QString then = action == Action::Read
            ? u"このままではそのファイルを開けません。ファイルの名前を付け直してから開いてください。"_s
            : u"この名前ではもとのファイルに保存できません。別の名前を入力してください。"_s;
    return fileError(ErrorKind::BadName, action, nativePath, mark + then);
}

// A name the system would misread: empty, or cut short by a NUL character.
void checkName(Action action, const QString &path, const QString &nativePath)
{
    if (path.isEmpty())
        throw fileError(ErrorKind::BadName, action, nativePath, u"名前がありません。"_s);
    if (path.contains(QChar(u'\0')))
        throw fileError(ErrorKind::BadName, action, nativePath,
                        u"名前に使えない文字 (U+0000) があります。"_s);
}

// Whether the folder the last part of the path would be in exists; tells "no such file" from
// "no such folder".
bool folderOfExists(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status) == 0 &&
            S_ISDIR(status.st_mode);
}

// The whole content of a regular file, refusing anything else before it could block on it.
QByteArray readWhole(const QString &path, const QString &nativePath)
{
    checkName(Action::Read, path, nativePath);
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        const int number = errno;
        if (number == ENOENT && hasUnspellableBytes(path))
            throw unspellableName(Action::Read, nativePath);
        if (number == ENOENT && !folderOfExists(path))
            throw fileError(ErrorKind::PathNotFound, Action::Read, nativePath,
                            u"そのファイルのあるはずのフォルダーがありません。"_s);
        throw systemError(Action::Read, nativePath, number);
    }
    if (S_ISDIR(status.st_mode))
        throw isFolder(Action::Read, nativePath);
    if (!S_ISREG(status.st_mode))
        throw notRegular(Action::Read, nativePath);
    if (status.st_size > maxInputBytes)
        throw tooLarge(nativePath, status.st_size);

    // Non-blocking, in case the name was swapped for a FIFO since the test above.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        throw systemError(Action::Read, nativePath, errno);
    if (::fstat(fd.get(), &status) != 0)
        throw systemError(Action::Read, nativePath, errno);
    if (!S_ISREG(status.st_mode))
        throw notRegular(Action::Read, nativePath);
    if (status.st_size > maxInputBytes)
        throw tooLarge(nativePath, status.st_size);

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
            throw systemError(Action::Read, nativePath, errno);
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
    explicit InputFile(const QString &path) : OpenFile(path, FileMode::Input)
    {
        cp932::Decoded decoded = cp932::decode(readWhole(path, nativePath));
        text = std::move(decoded.text);
        keptBytes = decoded.keptBytes;
    }

    QString text;
    qsizetype position = 0;
    qsizetype keptBytes = 0;
};

class SequentialFiles::OutputFile : public OpenFile
{
public:
    explicit OutputFile(const QString &path) : OpenFile(path, FileMode::Output)
    {
        checkName(Action::Write, path, nativePath);
        const QByteArray name = QFile::encodeName(path);
        // Tested first, for messages that name the cause: a FIFO or a device is never
        // replaced by a regular file.
        struct stat status;
        if (::stat(name.constData(), &status) == 0) {
            if (S_ISDIR(status.st_mode))
                throw isFolder(Action::Write, nativePath);
            if (!S_ISREG(status.st_mode))
                throw notRegular(Action::Write, nativePath);
            if (::access(name.constData(), W_OK) != 0)
                throw systemError(Action::Write, nativePath, errno, true);
            oldFileKept = true;
        } else if (const int number = errno; number == ENOENT && hasUnspellableBytes(path)) {
            throw unspellableName(Action::Write, nativePath);
        } else if (number != ENOENT || !folderOfExists(path)) {
            throw systemError(Action::Write, nativePath, number);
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
        } catch (const ReplaceFailure &failure) {
            throw saveError(nativePath, failure, oldFileKept);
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
                            QString::number(handle), it->second->nativePath));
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
                            QString::number(handle), it->second->nativePath));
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
                            QString::number(handle), it->second->nativePath));
    return static_cast<OutputFile &>(*it->second);
}

bool SequentialFiles::eof(int handle) const
{
    const InputFile &file = input(handle);
    return file.position >= file.text.size();
}

QString SequentialFiles::lineInput(int handle)
{
    InputFile &file = input(handle);
    const qsizetype size = file.text.size();
    if (file.position >= size)
        throw Error(ErrorKind::PastEnd, file.nativePath,
                    u"ファイル「%1」の終わりを越えて読もうとしました。"_s.arg(file.nativePath));
    const qsizetype begin = file.position;
    qsizetype end = file.text.indexOf(u'\r', begin);
    if (end < 0) {
        end = size;
        file.position = size;
    } else {
        file.position = end + 1;
        if (file.position < size && file.text.at(file.position) == u'\n')
            ++file.position;
    }
    return file.text.sliced(begin, end - begin);
}

QString SequentialFiles::linesToEnd(int handle)
{
    InputFile &file = input(handle);
    QString rest = file.position == 0 ? std::move(file.text)
                                      : file.text.sliced(std::min(file.position, file.text.size()));
    file.text = QString();
    file.position = 0;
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

void SequentialFiles::print(int handle, const QString &item)
{
    write(handle, item, true);
}

void SequentialFiles::printWithoutLineEnd(int handle, const QString &item)
{
    write(handle, item, false);
}

void SequentialFiles::write(int handle, const QString &item, bool lineEnd)
{
    OutputFile &file = output(handle);
    const QByteArray bytes = cp932::encode(item, file.nativePath);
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
    return input(handle).keptBytes;
}

qsizetype SequentialFiles::charactersLeft(int handle) const
{
    const InputFile &file = input(handle);
    return file.text.size() - file.position;
}

} // namespace runtime
