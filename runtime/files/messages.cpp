/*
 * Turns failures and findings into the Japanese text the user reads, and for failures into an
 * Error that carries the cause and the path as well. An errno number comes in through
 * systemFailure or transferFailure, becomes a Cause there, and goes on to failure, which picks the
 * wording for a file, a folder or a drive. saveFailure sits above these and adds what became of
 * the old file and of copies left by earlier saves. The notices for opening, the clipboard and
 * replacing are built straight from their arguments. Paths pass through shownPath before they are
 * put in a sentence, so a long one cannot swamp the message.
 */
#include "messages.h"

#include "limits.h"
#include "replace_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace runtime {

namespace {

// The lists show a name that is not UTF-8 with U+FFFD in place of each byte they cannot read,
// and such a name cannot be spelt back to its bytes.
const QString unspellableMark =
        u"名前の「\uFFFD」は、UTF-8 の文字として読めないバイト"
        u" (ほかのシステムで付けられた名前など) の代わりに表示している印で、"_s;

// The number wins over systemText where both are set. strerror answers in the locale's encoding,
// hence fromLocal8Bit, which also copies the words out of a buffer that a later strerror call may
// overwrite.
QString systemWords(const Details &details)
{
    if (details.number != 0)
        return QString::fromLocal8Bit(std::strerror(details.number));
    return details.systemText;
}

// Gives the one sentence that says why. Causes with a wording of their own return from the switch;
// the ones that break out of it end in the system's words below. There is no default, so a
// compiler that warns of unhandled enumerators will point here when a Cause is added.
QString fileCause(Failed what, Cause cause, const Details &details)
{
    const bool reading = what == Failed::Reading;
    switch (cause) {
    // A save makes the file itself, so when writing, both causes can only mean that the folder is
    // absent; reading tells the two apart.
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
        // The "1 GiB" is written out in the text while %2 comes from maxInputBytes (1 << 30, or
        // 1,073,741,824), so a change of the limit has to be made in both places.
        return u"ファイルが大きすぎます (%1 バイト)。開けるのは %2 バイト (1 GiB) までです。"_s.arg(
                QLocale::system().toString(details.size),
                QLocale::system().toString(maxInputBytes));
    case Cause::TooLittleMemory:
        // What is left can be negative, since the limits are worked out by subtraction: a cgroup
        // limited to 512 MiB and using 600 MiB leaves -88 MiB. It is shown as 0.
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
    case Cause::NoNewFiles:
        return u"このフォルダーには新しいファイルを作れないので、保存の途中の内容を置く場所がありま"
               u"せ"
               u"ん (システムが中身を作る特別なフォルダーなど)。"_s;
    case Cause::EmptyName:
        return u"名前がありません。"_s;
    case Cause::NulInName:
        return u"名前に使えない文字 (U+0000) があります。"_s;
    case Cause::Unspellable:
        // unspellableMark ends in the middle of a sentence, at a comma, so each use has to add a
        // clause that finishes it.
        return unspellableMark +
                (reading ? u"このままではそのファイルを開けません。ファイルの名前を付け直してから開いてください。"_s
                         : u"この名前ではもとのファイルに保存できません。別の名前を入力してください。"_s);
    case Cause::NotReady:
    case Cause::Gone:
        return u"ドライブの準備ができていないか、ディスクを読み書きできません。"_s;
    // unwritableText and noConversion word the first two of these themselves and build their Error
    // without coming here.
    case Cause::Unwritable:
    case Cause::NoConversion:
    case Cause::Other:
        break;
    }
    // The number is shown beside the words because the words change with the locale and the number
    // does not.
    if (details.number != 0)
        return u"システムのエラーです: %1 (errno %2)。"_s.arg(systemWords(details),
                                                              QString::number(details.number));
    return u"システムのエラーです: %1。"_s.arg(details.systemText);
}

// The order is what failed, why, and then what state the file is in now. Each sentence has its
// places filled before it is joined on, so a "%1" inside a file name is never taken for a place to
// fill by a later arg. Of the flags after the cause, saveFailure sets at most one.
QString fileMessage(Failed what, const QString &shown, Cause cause, const Details &details)
{
    QString message = what == Failed::Reading ? u"ファイル「%1」を開けません。"_s.arg(shown)
                                              : u"ファイル「%1」に保存できません。"_s.arg(shown);
    // Stands before the cause because the cause that follows then explains why the copy could not
    // be made, not why the file itself could not be written.
    if (details.noCopyForInPlace)
        message += u"このファイルは置き換えずにその場で書き直すしかありません (ほかの名前からもリ"
                   u"ンクされている、持ち主やグループや属性を保てない、またはフォルダーに新しいファ"
                   u"イルを作れない) が、書き直す前に元の内容の写しを隣に作れません。"_s;
    message += fileCause(what, cause, details);
    if (!details.copyKept.isEmpty())
        message += u"ファイルは途中まで書き換わっているかもしれません。元の内容は隠しファイル「%1」"
                   u"にそのまま残してあります。"_s.arg(shownPath(details.copyKept));
    if (details.newInPlace)
        message += u"新しい内容はファイルに書き込みましたが、フォルダーの記録をディスクに書き出せな"
                   u"かったので、電源が切れると元の内容に戻るかもしれません。"_s;
    if (details.oldFileUnchecked)
        message += u"元のファイルが残っているかどうかは、ディスクを読み取れないので確かめられませ"
                   u"んでした。"_s;
    if (details.oldFileGone)
        message += u"元のファイルは残っていません (この名前のファイルが消えたか、別のファイルに置き"
                   u"換わっています)。"_s;
    if (details.oldFileKept)
        message += u"元のファイルはそのままです。"_s;
    return message;
}

// The counterpart of fileCause for listing a folder, with coarser groups: a missing folder, a
// missing parent and a non-folder on the way all read the same. Causes without a case, such as
// Busy, reach the system's words at the end.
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
    // Gone is the only cause told apart; whatever else arrives is reported as a drive that is not
    // ready or has lost its connection.
    if (cause == Cause::Gone)
        return drive + u"を使用できません。取り外されたか、マウントが解除されています。"_s;
    return drive + u"を読み取れません。ドライブの準備ができていないか、接続が切れています。"_s;
}

// Cut at `at` without splitting a surrogate pair.
qsizetype safeCut(const QString &text, qsizetype at)
{
    // With "a" followed by one surrogate pair, a cut at 2 would fall between the halves; it moves
    // back to 1 and the whole pair is dropped. The bounds are tested first because a cut at the
    // very end has no character to look at.
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        return at - 1;
    return at;
}

// Keeps `head` units of the start and `tail` of the end around one "…". Text only one unit longer
// than both is returned whole, as swapping one character for the mark saves nothing: with 36 and
// 36, 73 units stay as they are and 74 become 73. `tail` must be above 0, since the character at
// `end` is read.
QString elided(const QString &text, qsizetype head, qsizetype tail)
{
    if (text.size() <= head + tail + 1)
        return text;
    qsizetype end = text.size() - tail;
    // The tail grows by one to take in the first half of a pair, where the head shrinks by one, so
    // neither side shows half a character.
    if (text.at(end).isLowSurrogate())
        --end;
    return text.left(safeCut(text, head)) + u'…' + text.sliced(end);
}

} // namespace

// Where the failures of files, folders and drives meet. The Error keeps the full path; only the
// message has the shortened one, which must not be used to reach the file.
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
    return Error(cause, path, message);
}

// The path goes to causeOnDisk along with the number, so the cause can depend on both. The number
// is also put in the details, because fileCause and folderMessage name it when the cause has no
// wording of its own.
Error systemFailure(Failed what, const QString &path, int number, const Details &details)
{
    Details withNumber = details;
    withNumber.number = number;
    return failure(what, path, causeOnDisk(what, path, number), withNumber);
}

// Differs from systemFailure in taking the cause from the number alone, without the path.
// saveFailure comes here when the failure is marked as a transfer.
Error transferFailure(Failed what, const QString &path, int number, const Details &details)
{
    Details withNumber = details;
    withNumber.number = number;
    return failure(what, path, causeOf(number, true), withNumber);
}

// Translates how a replacement ended into the flags fileMessage reads, chooses the cause, then
// appends a notice of copies from earlier saves. oldFileExisted matters only to the sentence that
// the old file is untouched, which would be untrue of a file that was never there.
Error saveFailure(const QString &path, const ReplaceFailure &failed, bool oldFileExisted)
{
    using Left = ReplaceFailure::Left;
    // `left` holds one value, so these exclude each other but for one pair: NoCopy over an
    // existing file sets both noCopyForInPlace and oldFileKept, as nothing has been rewritten at
    // that point.
    Details details {
            .oldFileKept = oldFileExisted &&
                    (failed.left == Left::Unchanged || failed.left == Left::NoCopy),
            .noCopyForInPlace = failed.left == Left::NoCopy,
            .copyKept = failed.left == Left::OldInCopy
                    ? QDir::toNativeSeparators(QFile::decodeName(failed.copyPath))
                    : QString(),
            .newInPlace = failed.left == Left::NameUnflushed,
            .oldFileGone = failed.left == Left::Gone,
            .oldFileUnchecked = failed.left == Left::Unchecked,
    };
    // Called on the spot, so that the error is made once from whichever branch applies.
    Error error = [&] {
        // A hidden name refused beside a file that is there: the folder takes no new file.
        if (failed.besideName &&
            (failed.number == ENOENT || failed.number == EINVAL || failed.number == EOPNOTSUPP)) {
            // failure does not fill in the number as systemFailure does, so it is set by hand
            // here.
            details.number = failed.number;
            return failure(Failed::Writing, path, Cause::NoNewFiles, details);
        }
        return failed.transfer ? transferFailure(Failed::Writing, path, failed.number, details)
                               : systemFailure(Failed::Writing, path, failed.number, details);
    }();
    // Copies an earlier save left, other than the one this failure names, stay beside it.
    std::vector<LeftCopy> earlier = leftCopies(QFile::encodeName(QDir::fromNativeSeparators(path)));
    // The copy this failure names is already in the message through copyKept; left in the list, it
    // would be announced a second time, with the advice for old copies.
    std::erase_if(earlier, [&](const LeftCopy &copy) { return copy.path == failed.copyPath; });
    if (earlier.empty())
        return error;
    // The same cause and path in a new Error, with only the message made longer.
    return Error(error.cause(), error.path(), error.message() + leftCopiesNotice(path, earlier));
}

QString volumeRemovedNotice(const QString &mountPoint, const QString &movedTo)
{
    // Both paths go into one arg call, which fills the places in a single pass. In two calls, a
    // "%2" in the first path would be replaced by the second.
    return u"「%1」にマウントされていたドライブが取り外されました。フォルダーの一覧を「%2」に移し"
           u"ました。そのドライブのファイルに保存するには、もう一度マウントしてから開き直してく"
           u"ださい。"_s.arg(shownPath(mountPoint), shownPath(movedTo));
}

// For display only. Paths of up to 120 units are returned unchanged; a longer one becomes at most
// 40 units of its start, "…", a separator and its last part, itself cut to about 73. A path of 200
// units with its last separator at index 150 gives 40 + 1 + 1 + 49 = 91.
QString shownPath(const QString &path)
{
    // Enough of the start to tell where it is, the last part to tell what it is: about two
    // lines of a message box.
    constexpr qsizetype longest = 120;
    constexpr qsizetype head = 40;
    if (path.size() <= longest)
        return path;
    // Without any separator this is -1, which makes the whole path the last part and the start
    // empty.
    const qsizetype lastSeparator = path.lastIndexOf(QDir::separator());
    const QString name = elided(path.sliced(lastSeparator + 1), 36, 36);
    // The start stops at the last separator if that comes before 40 units, so no piece of the last
    // part is shown twice.
    const QString start = path.left(safeCut(path, std::min(head, lastSeparator + 1)));
    return start + u'…' + QDir::separator() + name;
}

// Whole and partial copies get separate sentences, because only a whole one can bring the old
// content back. `removed` puts the text in the past tense, leaves out the advice and ends by
// saying that the copies were deleted. The closing sentence is added whatever the list holds, so
// call this with at least one copy, as saveFailure makes sure of.
QString leftCopiesNotice(const QString &path, const std::vector<LeftCopy> &copies, bool removed)
{
    // As many as a box shows in a few lines; the rest are counted.
    constexpr size_t named = 3;
    const auto list = [&](bool whole) {
        QStringList shown;
        size_t count = 0;
        for (const LeftCopy &copy : copies) {
            // The order of the two tests matters: copies of the other kind are skipped before the
            // count goes up, while those past the third are still counted. Five whole copies give
            // three names and a count of 5, and so "ほか 2 個" below.
            if (copy.whole != whole || ++count > named)
                continue;
            const QString time = QLocale::system().toString(
                    QDateTime::fromSecsSinceEpoch(copy.modified), QLocale::ShortFormat);
            const QString name = shownPath(QDir::toNativeSeparators(QFile::decodeName(copy.path)));
            // A partial copy also shows its size, a hint of how far the copying got.
            shown << (whole ? u"「%1」(%2)"_s.arg(name, time)
                            : u"「%1」(%2、%3 バイト)"_s.arg(
                                      name, time, QLocale::system().toString(copy.size)));
        }
        QString text = shown.join(u"、"_s);
        if (count > named)
            text += u" ほか %1 個"_s.arg(count - named);
        return std::pair {text, count};
    };
    const auto [whole, wholeCount] = list(true);
    const auto [partial, partialCount] = list(false);
    // The verb's ending, put at %3 after "ありま" to give "ありました" or "あります".
    const QString were = removed ? u"した"_s : u"す"_s;
    QString notice;
    if (wholeCount > 0)
        notice += u"「%1」の隣に、保存が途中で止まったときの隠しファイル %2 がありま%3。"_s.arg(
                shownPath(path), whole, were);
    // Advice on restoring from the copy makes sense only while the copy is still there.
    if (!removed && wholeCount > 0)
        notice += u"その保存の前のファイルの内容がそのまま入っています。ファイルが途中までしか書"
                  u"き換わっていないときは、これを元のファイルに上書きすると元に戻せます。"_s;
    if (partialCount > 0)
        notice += u"「%1」の隣に、保存の前の内容を写している途中で止まった隠しファイル %2 があり"
                  u"ま%3。"_s.arg(shownPath(path), partial, were);
    if (!removed && partialCount > 0)
        notice += u"元の内容の一部しか入っていないので、これで元に戻すことはできません。"_s;
    if (removed)
        return notice + u"保存が済んだので、それは削除しました。"_s;
    return notice + u"このファイルを次に保存すると、これは削除されます。"_s;
}

namespace {

// Pads to four digits but never cuts: 0x41 gives U+0041 and 0x1F600 gives U+1F600.
QString codeOf(char32_t c)
{
    return u"U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

} // namespace

// Says where the refused character is, why it cannot be written and how many there are in all. An
// empty nativePath means that no file is being saved, and the two sentences about the file are
// then left out.
Error unwritableText(const cp932::Unwritable &refused, const QString &nativePath)
{
    const char32_t c = refused.character;
    const QString code = codeOf(c);
    const QString place = u"%1 行 %2 文字目"_s.arg(QString::number(refused.line),
                                                   QString::number(refused.column));
    QString message;
    if (!nativePath.isEmpty())
        message = u"ファイル「%1」に保存できません。"_s.arg(shownPath(nativePath));
    using Why = cp932::Unwritable::Why;
    switch (refused.why) {
    case Why::MadeUp:
        message +=
                u"%1の %2 は読み込んだファイルから残したバイトの印ですが、バイト 0x%3 はそれだけで"
                u"文字に読めるため、ファイルから残ったものではありません。このままでは書き込めません。"_s
                        .arg(place, code,
                             QString::number(uint(refused.byte), 16)
                                     .toUpper()
                                     .rightJustified(2, u'0'));
        break;
    // For example, a kept byte 0x81 with an "A" (0x41) typed after it would be read back as the
    // single character 8141, "、".
    case Why::Joins:
        message += u"%1にある、読み込んだファイルから残したバイト 0x%2 (%3) は、すぐ後に続く文字と"
                   u"つながって別の文字に読めてしまうため、このままでは書き込めません。"_s.arg(
                           place, QString::number(uint(refused.byte), 16).toUpper(), code);
        break;
    case Why::NotInCodePage: {
        // A character that draws nothing (a control, a format character, half a surrogate
        // pair) is named by its code alone.
        const QString character = QChar::isPrint(c) && !QChar::isSurrogate(c)
                ? u"「%1」(%2) "_s.arg(QString::fromUcs4(&c, 1), code)
                : u" %1 "_s.arg(code);
        // The spaces around the character belong to the string built above, since the quoted form
        // and the bare code need them in different places.
        message += u"%1の文字%2は、シフト JIS (コード ページ 932) で表せません。"_s.arg(place,
                                                                                        character);
        break;
    }
    }
    message += u"書き込めない文字は全部で %1 個あります。"_s.arg(QString::number(refused.count));
    if (!nativePath.isEmpty())
        message += u"ファイルには何も書き込んでいません。"_s;
    return Error(Cause::Unwritable, nativePath, message);
}

// There is no file to blame, so the path stays empty. The two names are turned into text here, and
// the Error does not depend on `missing` afterwards.
Error noConversion(const cp932::NoConversion &missing)
{
    return Error(Cause::NoConversion, {},
                 u"このシステムには文字コードの変換 (%1 から %2) がありません。"_s.arg(
                         QLatin1StringView(missing.from), QLatin1StringView(missing.to)));
}

// The literal's characters are stored in the program itself, so returning this needs no memory
// from the heap, which may be exhausted when it is called.
QString outOfMemoryMessage()
{
    return u"メモリが足りないため、操作を続けられませんでした。"_s;
}

QString unexpectedFailureMessage(const QString &detail)
{
    if (detail.isEmpty())
        return u"操作を続けられませんでした。原因は不明です。"_s;
    return u"操作を続けられませんでした。"_s + detail;
}

namespace {

// "x80、xA0、xFD", at most the first sixteen.
QString byteValues(const QList<unsigned char> &values)
{
    // Twenty values give sixteen marks followed by " など"; exactly sixteen give no such ending.
    constexpr qsizetype shown = 16;
    QStringList marks;
    for (qsizetype i = 0; i < std::min(values.size(), shown); ++i)
        marks.append(u"x"_s + QString::number(values[i], 16).toUpper().rightJustified(2, u'0'));
    return marks.join(u'、') + (values.size() > shown ? u" など"_s : QString());
}

// The count is passed apart from the values, so it stays complete even where byteValues cuts the
// list.
QString keptBytesSentences(qsizetype count, const QList<unsigned char> &values)
{
    return u"Shift_JIS として読めない %1 バイト (値は %2) を「x80」のような値の印で表示しています。"
           u"これらのバイトは保存するときにそのまま書き戻されます。"_s.arg(QString::number(count),
                                                                           byteValues(values));
}

// The overload for two-byte codes, without "U+". The argument's type alone chooses between the
// two, so a code widened to char32_t would come out looking like a Unicode one.
QString codeOf(std::uint16_t code)
{
    return QString::number(code, 16).toUpper().rightJustified(4, u'0');
}

// The codes Save writes otherwise, counted, the first few named ("ED40 → FA5C").
QString twinCodesSentence(const cp932::Findings &findings)
{
    // Empty when nothing would be rewritten, which lets openNotice append the result without
    // testing first.
    if (findings.rewrittenPairs == 0)
        return {};
    QStringList named;
    for (const auto &[read, written] : findings.rewrittenCodes)
        named << codeOf(read) + u" → "_s + codeOf(written);
    QString codes = named.join(u"、"_s);
    if (findings.rewrittenPairs > named.size())
        codes += u" など"_s;
    return u"ここで保存すると、Shift_JIS で同じ文字を表す二つのコードの一方として読んだ %1 か所 "
           u"(%2) が、Windows の書くもう一方のコードに書き換えられ、ファイルの中身が変わります。"_s
                   .arg(QString::number(findings.rewrittenPairs), codes);
}

} // namespace

// Words what was found while decoding. Text that looks like UTF-16 or UTF-8 gets a warning that it
// is shown wrongly; other text is mentioned only if it has codes Save would change or bytes kept
// as marks. The result is empty when there is nothing to tell.
QString openNotice(const QString &path, const cp932::Findings &findings)
{
    using cp932::Appearance;
    const QString shown = shownPath(path);
    switch (findings.appearance) {
    case Appearance::Utf16LittleEndian:
    case Appearance::Utf16BigEndian:
        // A line end in UTF-16 little endian is the bytes 0D 00 0A 00, where CR is not directly
        // followed by LF; that is how saving comes to add bytes. Rewritten codes and kept bytes
        // are not listed in this case.
        return u"「%1」は Shift_JIS ではなく、UTF-16 (%2) のテキストのようです。Shift_JIS として"
               u"読んだため、文字は正しく表示されていません。ここで保存すると、行の区切りの規則で"
               u"バイトが書き加えられ (CR の後ろに LF が補われます)、ファイルの中身が変わります。"_s
                       .arg(shown,
                            findings.appearance == Appearance::Utf16LittleEndian
                                    ? u"リトル エンディアン"_s
                                    : u"ビッグ エンディアン"_s);
    case Appearance::Utf8: {
        QString notice =
                u"「%1」は Shift_JIS ではなく、UTF-8 のテキストのようです。Shift_JIS として"
                u"読んだため、文字は正しく表示されていません。"_s.arg(shown);
        notice += twinCodesSentence(findings);
        // Tested here because keptBytesSentences, unlike twinCodesSentence, would also report a
        // count of 0.
        if (findings.keptBytes > 0)
            notice += keptBytesSentences(findings.keptBytes, findings.keptByteValues);
        return notice;
    }
    case Appearance::CodePage932:
        break;
    }
    // Both findings can hold for one file, so each sentence names the file itself and can stand
    // alone or after the other.
    QString notice;
    if (findings.rewrittenPairs > 0)
        notice =
                u"「%1」には、Shift_JIS で同じ文字を表すコードが二つ以上ある文字があります。"_s.arg(
                        shown) +
                twinCodesSentence(findings);
    if (findings.keptBytes > 0)
        notice += u"「%1」はすべてが Shift_JIS のテキストではありません。"_s.arg(shown) +
                keptBytesSentences(findings.keptBytes, findings.keptByteValues);
    return notice;
}

// The first sentence and the remedy depend on the edit; the figures between them are shared. Paste
// does not suggest a smaller selection, since its text comes from the clipboard.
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

QString notFoundNotice(const QString &text)
{
    constexpr qsizetype Shown = 60;
    QString shown = text.size() > Shown ? text.left(Shown) + u'…' : text;
    // CR LF goes first so that it becomes one space; the single replacements would make two of it.
    // They still catch a CR whose LF was lost in the cut at 60.
    shown.replace(u"\r\n"_s, u" "_s).replace(u'\r', u' ').replace(u'\n', u' ');
    return u"「%1」が見つかりません"_s.arg(shown);
}

QString replacedNotice(qsizetype count)
{
    return u"%1 個の箇所を置換しました。"_s.arg(count);
}

QString replaceMemoryNotice(qint64 need, qint64 available)
{
    // Replacing within a selection helps because memoryToReplace grows with the matches: a million
    // matches of 3 bytes, each replaced by 3 bytes, count 262 bytes apiece, or 262,000,000 beside
    // the fixed headroom. A negative amount left is shown as 0.
    return u"すべて置換できません。それにはメモリーが約 %1 要りますが、いま使えるのは約 %2 です。テキストはそのままです。ほかのプログラムを閉じてメモリーを空けるか、置換する範囲を選択して少しずつ置換してください。"_s
            .arg(QLocale::system().formattedDataSize(need, 1),
                 QLocale::system().formattedDataSize(std::max<qint64>(available, 0), 1));
}

} // namespace runtime
