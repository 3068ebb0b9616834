#include "messages.h"

#include "replace_file.h"
#include "sequential_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// A volume that is gone or cannot be read or reached: a floppy without a disk, a card pulled
// out, a network share that went away.
bool isNotReadyError(int number)
{
    switch (number) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case ESTALE:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNABORTED:
    case EREMOTEIO:
    case ENOLINK:
        return true;
    default:
        return false;
    }
}

ErrorKind kindOf(Failed what, Cause cause)
{
    switch (cause) {
    case Cause::Missing:
        return what == Failed::Reading ? ErrorKind::NotFound : ErrorKind::PathNotFound;
    case Cause::MissingFolder:
    case Cause::NotAFolder:
        return ErrorKind::PathNotFound;
    case Cause::IsFolder:
        return ErrorKind::IsFolder;
    case Cause::NotRegular:
        return ErrorKind::NotRegularFile;
    case Cause::NoPermission:
    case Cause::ReadOnlyDisk:
    case Cause::Busy:
        return ErrorKind::PermissionDenied;
    case Cause::DiskFull:
    case Cause::FileTooBig:
        return ErrorKind::DiskFull;
    case Cause::TooLarge:
    case Cause::TooLittleMemory:
        return ErrorKind::TooLarge;
    case Cause::NameTooLong:
    case Cause::LinkLoop:
    case Cause::BadName:
    case Cause::NameNotOnDrive:
    case Cause::EmptyName:
    case Cause::NulInName:
    case Cause::Unspellable:
        return ErrorKind::BadName;
    case Cause::NotReady:
    case Cause::Gone:
        return ErrorKind::NotReady;
    case Cause::Other:
        break;
    }
    return ErrorKind::Io;
}

// The lists show a name that is not UTF-8 with U+FFFD in place of each byte they cannot read,
// and such a name cannot be spelt back to its bytes.
const QString unspellableMark =
        u"名前の「\uFFFD」は、UTF-8 の文字として読めないバイト"
        u" (ほかのシステムで付けられた名前など) の代わりに表示している印で、"_s;

QString systemWords(const Details &details)
{
    if (details.number != 0)
        return QString::fromLocal8Bit(std::strerror(details.number));
    return details.systemText;
}

QString fileCause(Failed what, Cause cause, const Details &details)
{
    const bool reading = what == Failed::Reading;
    switch (cause) {
    case Cause::Missing:
    case Cause::MissingFolder:
        if (reading)
            return cause == Cause::Missing ? u"そのファイルはありません。"_s
                                           : u"そのファイルのあるはずのフォルダーがありません。"_s;
        return u"そのファイルを置くフォルダーがありません。"_s;
    case Cause::NotAFolder:
        return u"途中のフォルダーがありません (フォルダーではないものが途中にあります)。"_s;
    case Cause::IsFolder:
        return u"これはフォルダーの名前です。ファイル名を入力してください。"_s;
    case Cause::NotRegular:
        return u"普通のファイルではありません (デバイスや名前付きパイプなど)。"_s;
    case Cause::NoPermission:
        return u"このファイルかフォルダーを使う権限がありません。"_s;
    case Cause::ReadOnlyDisk:
        return u"ディスクが書き込み禁止になっています。"_s;
    case Cause::Busy:
        return u"ほかのプログラムが使っています。"_s;
    case Cause::DiskFull:
        return u"ディスクの空きが足りません。"_s;
    case Cause::FileTooBig:
        return u"ファイルの大きさが上限を超えます。"_s;
    case Cause::TooLarge:
        return u"ファイルが大きすぎます (%1 バイト)。開けるのは %2 バイト (1 GiB) までです。"_s.arg(
                QLocale::system().toString(details.size),
                QLocale::system().toString(maxInputBytes));
    case Cause::TooLittleMemory:
        return u"開くにはメモリーが約 %1 要りますが、いま使えるのは約 %2 です。ほかのプログラムを"
               u"閉じてメモリーを空けてから開き直すか、ファイルをいくつかに分けてから開いてください。"_s
                       .arg(QLocale::system().formattedDataSize(details.need, 1),
                            QLocale::system().formattedDataSize(
                                    std::max<qint64>(details.available, 0), 1));
    case Cause::NameTooLong:
        return u"ファイル名かパスが長すぎます。"_s;
    case Cause::LinkLoop:
        return u"シンボリック リンクが多すぎるか、循環しています。"_s;
    case Cause::BadName:
        return u"この名前はファイル名に使えません。"_s;
    case Cause::NameNotOnDrive:
        return u"この名前はこのドライブでは使えません (このドライブのファイル システムが扱えない文字があります)。別の名前を入力してください。"_s;
    case Cause::EmptyName:
        return u"名前がありません。"_s;
    case Cause::NulInName:
        return u"名前に使えない文字 (U+0000) があります。"_s;
    case Cause::Unspellable:
        return unspellableMark +
                (reading ? u"このままではそのファイルを開けません。ファイルの名前を付け直してから開いてください。"_s
                         : u"この名前ではもとのファイルに保存できません。別の名前を入力してください。"_s);
    case Cause::NotReady:
    case Cause::Gone:
        return u"ドライブの準備ができていないか、ディスクを読み書きできません。"_s;
    case Cause::Other:
        break;
    }
    if (details.number != 0)
        return u"システムのエラーです: %1 (errno %2)。"_s.arg(systemWords(details),
                                                              QString::number(details.number));
    return u"システムのエラーです: %1。"_s.arg(details.systemText);
}

QString fileMessage(Failed what, const QString &shown, Cause cause, const Details &details)
{
    QString message = what == Failed::Reading ? u"ファイル「%1」を開けません。"_s.arg(shown)
                                              : u"ファイル「%1」に保存できません。"_s.arg(shown);
    if (details.noCopyForInPlace)
        message += u"このファイルは置き換えずにその場で書き直すしかありません (ほかの名前からもリ"
                   u"ンクされている、持ち主やグループや属性を保てない、またはフォルダーに新しいファ"
                   u"イルを作れない) が、書き直す前に元の内容の写しを隣に作れません。"_s;
    message += fileCause(what, cause, details);
    if (!details.copyKept.isEmpty())
        message += u"ファイルは途中まで書き換わっているかもしれません。元の内容は隠しファイル「%1」"
                   u"にそのまま残してあります。"_s.arg(shownPath(details.copyKept));
    if (details.oldFileKept)
        message += u"元のファイルはそのままです。"_s;
    return message;
}

QString folderMessage(const QString &shown, Cause cause, const Details &details)
{
    const QString folder = u"フォルダー「"_s + shown + u"」"_s;
    switch (cause) {
    case Cause::Missing:
    case Cause::MissingFolder:
    case Cause::NotAFolder:
        return folder +
                u"が見つかりません。削除されたか、名前が変わったか、取り外された可能性があります。"_s;
    case Cause::NoPermission:
        return folder + u"を開けません。このフォルダーを読む権限がありません。"_s;
    case Cause::NameTooLong:
    case Cause::LinkLoop:
        return folder + u"を開けません。パスが長すぎるか、リンクが循環しています。"_s;
    case Cause::Unspellable:
        return folder + u"を開けません。"_s + unspellableMark +
                u"このままではそのフォルダーを開けません。フォルダーの名前を付け直してから開いてください。"_s;
    case Cause::NotReady:
    case Cause::Gone:
        return folder + u"を読み取れません。ドライブの準備ができていないか、接続が切れています。"_s;
    default:
        break;
    }
    return folder + u"を読み取れません（システムのエラー: "_s + systemWords(details) + u"）。"_s;
}

QString driveMessage(const QString &shown, Cause cause)
{
    const QString drive = u"ドライブ「"_s + shown + u"」"_s;
    if (cause == Cause::Gone)
        return drive + u"を使用できません。取り外されたか、マウントが解除されています。"_s;
    return drive + u"を読み取れません。ドライブの準備ができていないか、接続が切れています。"_s;
}

bool isFolder(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isLink(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Cut at `at` without splitting a surrogate pair.
qsizetype safeCut(const QString &text, qsizetype at)
{
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        return at - 1;
    return at;
}

QString elided(const QString &text, qsizetype head, qsizetype tail)
{
    if (text.size() <= head + tail + 1)
        return text;
    qsizetype end = text.size() - tail;
    if (text.at(end).isLowSurrogate())
        --end;
    return text.left(safeCut(text, head)) + u'…' + text.sliced(end);
}

} // namespace

Cause causeOf(int number, bool transfer)
{
    switch (number) {
    case ENOENT:
        return Cause::Missing;
    case ENOTDIR:
        return Cause::NotAFolder;
    case EISDIR:
        return Cause::IsFolder;
    case EACCES:
    case EPERM:
        return Cause::NoPermission;
    case EROFS:
        return Cause::ReadOnlyDisk;
    case ETXTBSY:
        return Cause::Busy;
    case ENOSPC:
    case EDQUOT:
        return Cause::DiskFull;
    case EFBIG:
        return Cause::FileTooBig;
    case ENAMETOOLONG:
        return Cause::NameTooLong;
    case ELOOP:
        return Cause::LinkLoop;
    case EINVAL:
        // From open() a name the system refuses; from read() or write() a fault of the volume
        // or of its driver, not of the name.
        return transfer ? Cause::Other : Cause::BadName;
    default:
        return isNotReadyError(number) ? Cause::NotReady : Cause::Other;
    }
}

Error failure(Failed what, const QString &path, Cause cause, const Details &details)
{
    const QString shown = shownPath(path);
    QString message;
    switch (what) {
    case Failed::Reading:
    case Failed::Writing:
        message = fileMessage(what, shown, cause, details);
        break;
    case Failed::Listing:
        message = folderMessage(shown, cause, details);
        break;
    case Failed::Drive:
        message = driveMessage(shown, cause);
        break;
    }
    return Error(kindOf(what, cause), path, message);
}

Error systemFailure(Failed what, const QString &path, int number, const Details &details)
{
    Details withNumber = details;
    withNumber.number = number;
    Cause cause = causeOf(number);
    if (cause == Cause::Missing) {
        const QString local = QDir::fromNativeSeparators(path);
        if (local.contains(QChar(QChar::ReplacementCharacter)))
            cause = Cause::Unspellable;
        else if (what == Failed::Reading && !isFolder(QFileInfo(local).absolutePath()))
            cause = Cause::MissingFolder;
        else if (what == Failed::Writing)
            // Writing creates a missing file: only its folder can be missing (also the one a
            // link points into), or, with the folder there, the drive refused the name (exFAT
            // says ENOENT for "a:b").
            cause = isFolder(QFileInfo(local).absolutePath()) && !isLink(local)
                    ? Cause::NameNotOnDrive
                    : Cause::MissingFolder;
    }
    return failure(what, path, cause, withNumber);
}

Error transferFailure(Failed what, const QString &path, int number, const Details &details)
{
    Details withNumber = details;
    withNumber.number = number;
    return failure(what, path, causeOf(number, true), withNumber);
}

Error saveFailure(const QString &path, const ReplaceFailure &failed, bool oldFileExisted)
{
    using Left = ReplaceFailure::Left;
    const Details details {
            .oldFileKept = oldFileExisted &&
                    (failed.left == Left::Unchanged || failed.left == Left::NoCopy),
            .noCopyForInPlace = failed.left == Left::NoCopy,
            .copyKept = failed.left == Left::OldInCopy
                    ? QDir::toNativeSeparators(QFile::decodeName(failed.copyPath))
                    : QString(),
    };
    return failed.transfer ? transferFailure(Failed::Writing, path, failed.number, details)
                           : systemFailure(Failed::Writing, path, failed.number, details);
}

QString shownPath(const QString &path)
{
    // Enough of the start to tell where it is, the last part to tell what it is: about two
    // lines of a message box.
    constexpr qsizetype longest = 120;
    constexpr qsizetype head = 40;
    if (path.size() <= longest)
        return path;
    const qsizetype lastSeparator = path.lastIndexOf(QDir::separator());
    const QString name = elided(path.sliced(lastSeparator + 1), 36, 36);
    const QString start = path.left(safeCut(path, std::min(head, lastSeparator + 1)));
    return start + u'…' + QDir::separator() + name;
}

QString keptBytesNotice(const QString &path, qsizetype count)
{
    return QStringLiteral(
                   "「%1」はすべてが Shift_JIS のテキストではありません。"
                   "Shift_JIS として読めない %2 バイトを「x80」のような値の印で表示しています。"
                   "これらのバイトは保存するときにそのまま書き戻されます。")
            .arg(shownPath(path))
            .arg(count);
}

QString clipboardMemoryNotice(ClipboardEdit edit, qint64 need, qint64 available)
{
    QString what;
    QString remedy;
    switch (edit) {
    case ClipboardEdit::Copy:
        what = u"選択した部分をコピーできません。"_s;
        remedy =
                u"選択する部分を小さくするか、ほかのプログラムを閉じてメモリーを空けてから、もう一度コピーしてください。"_s;
        break;
    case ClipboardEdit::Cut:
        what = u"選択した部分を切り取れません。"_s;
        remedy =
                u"選択する部分を小さくするか、ほかのプログラムを閉じてメモリーを空けてから、もう一度切り取ってください。"_s;
        break;
    case ClipboardEdit::Paste:
        what = u"クリップボードのテキストを貼り付けられません。"_s;
        remedy = u"ほかのプログラムを閉じてメモリーを空けてから、もう一度貼り付けてください。"_s;
        break;
    }
    return what +
            u"それにはメモリーが約 %1 要りますが、いま使えるのは約 %2 です。テキストとクリップボードはそのままです。"_s
                    .arg(QLocale::system().formattedDataSize(need, 1),
                         QLocale::system().formattedDataSize(std::max<qint64>(available, 0), 1)) +
            remedy;
}

} // namespace runtime
