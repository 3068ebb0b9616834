#pragma once

// Every sentence the runtime tells the user: when a file, a folder or a drive fails (for each
// cause of error.h), when a text cannot be saved as code page 932, when a handler fails in a way
// nobody foresaw, and what Open has to say about the file it opened. "What does the user see when X
// fails" is answered here.

#include "cp932/codepage932.h"
#include "error.h"

#include <QString>

#include <vector>

namespace runtime {

// What a failure adds to its sentence.
struct Details
{
    int number = 0;                // the system's error number, for Cause::Other
    QString systemText {};         // Qt's words, for Cause::Other without a number
    qint64 size = 0;               // for Cause::TooLarge
    qint64 need = 0;               // for Cause::TooLittleMemory: the memory it takes, in bytes
    qint64 available = 0;          // and the memory there is
    bool oldFileKept = false;      // Writing: the file that was there stays as it was
    bool noCopyForInPlace = false; // Writing: only a write in place would keep the file, and
                                   // no copy of it could be made first
    QString copyKept {};           // Writing: the hidden copy that holds the old content whole
    bool newInPlace = false;       // Writing: the new content is in the file, its name may not
                                   // be on the disk yet
    bool oldFileGone = false;      // Writing: the name no longer holds the file that was there
    bool oldFileUnchecked = false; // Writing: what the name holds could not be looked at
};

// The error the user is told of. `path` is the native path of the file, the folder or the
// drive's mount point.
Error failure(Failed what, const QString &path, Cause cause, const Details &details = {});

// The error for a system error number on a path, its cause as the disk tells it (error.h).
Error systemFailure(Failed what, const QString &path, int number, const Details &details = {});

// The error for read() or write() failing on a file already open.
Error transferFailure(Failed what, const QString &path, int number, const Details &details = {});

struct ReplaceFailure;
struct LeftCopy;

// The error for a save that could not replace the file (replace_file.h), with what is left.
Error saveFailure(const QString &path, const ReplaceFailure &failed, bool oldFileExisted);

// What Open tells once the text is shown when copies that saves in place left beside the file
// are there (replace_file.h): each by its name and time, and what it holds, a copy stopped while
// it was written by its size too, as only a part of the file. Of many, the first few are named
// and the others counted, so that the box fits on the screen. `removed`: what Save tells once
// the file is saved and the copies removed.
QString leftCopiesNotice(const QString &path, const std::vector<LeftCopy> &copies,
                         bool removed = false);

// The error for a text code page 932 cannot hold (cp932/codepage932.h); nativePath, if given, is
// named as the file it was meant for, of which nothing has been written.
Error unwritableText(const cp932::Unwritable &refused, const QString &nativePath);

// The error for a system without the conversion the codec's tables are made from.
Error noConversion(const cp932::NoConversion &missing);

// What the user is told when a handler ends in a failure nobody foresaw: the memory ran out,
// or something else failed (`detail`, the failure's own words, if it has any).
QString outOfMemoryMessage();
QString unexpectedFailureMessage(const QString &detail = {});

// What Open tells once the text is shown, or nothing if all was code page 932: a file that is
// plainly not Shift_JIS (UTF-16, UTF-8) is named as what it appears to be, with how saving it here
// changes it; of any other, which bytes were not code page 932: they show as marks with their
// values ("x80") and are written back unchanged on save.
QString openNotice(const QString &path, const cp932::Findings &findings);

// What the lists tell when the volume of the open folder went from the machine (unmounted, or
// its medium taken out), and they moved out of its mount point to the folder `movedTo`.
QString volumeRemovedNotice(const QString &mountPoint, const QString &movedTo);

// An edit of the text area through the clipboard.
enum class ClipboardEdit { Copy, Cut, Paste };

// What the text area tells when it refuses a copy, a cut or a paste because the text would not
// fit in the memory left: `need` bytes against `available`. The text and the clipboard stay as
// they were.
QString clipboardMemoryNotice(ClipboardEdit edit, qint64 need, qint64 available);

// What a search tells when the text looked for is not there (a long text shortened, its line
// ends shown as spaces), and what replacing every match tells of how many there were.
QString notFoundNotice(const QString &text);
QString replacedNotice(qsizetype count);
// What すべて置換 tells when it refuses because the replacements and their undo would not fit in
// the memory left: `need` bytes against `available`. The text stays as it was.
QString replaceMemoryNotice(qint64 need, qint64 available);

// A path as a message shows it: whole when short, else its start and its last part with the
// middle left out, so that a message box with it fits on the screen.
QString shownPath(const QString &path);

} // namespace runtime
