#pragma once

// Putting new content in a file's place so that it stays the same file, and so that whatever
// happens meanwhile its name holds a whole content.
//
// The new content is written beside the file under a hidden name (or with no name at all where
// the file system can: O_TMPFILE), given the old file's owner, group, mode, ACLs and extended
// attributes, flushed, and renamed over the file; the folder is flushed after it. Where that
// would change the file — it has more than one hard link, or the new one cannot have its owner,
// group, mode or attributes, or the folder takes no new file — the file is written in place
// instead: first a whole copy of the old content beside it under a hidden name, flushed, then
// the new content over the old, flushed, then the copy removed. The copy is the saver's alone
// (mode 0600) unless it can have the file's group, and then the file's mode. Where even the copy
// cannot be made, nothing is written. The copy is written under a name that says it is being
// written, flushed, and only then named as a copy, so that a copy under that name is always
// whole. A copy that a stopped save left beside the file is told of by the next Open and removed
// by the next save that succeeds, if it is the saver's own: a regular file of the saver with one
// name and no rights for others than the file gives them. Anything else of that name (another
// user's file planted in a shared folder, a link, a pipe) is neither offered nor removed.
//
// The old file is not held open when it is renamed over: a FUSE file system of libfuse's
// high-level kind hides a file that is open then, and deletes it on its close, also when the
// rename fails. A failure that says the old file is as it was has looked at the disk first.
//
// The hidden names are dot names with no ".txt" in them, ".~memo_txt.new-AbC123" for the new
// content, ".~memo_txt.wip-AbC123" for the copy while it is written and ".~memo_txt.old-AbC123"
// for the copy once it is whole, within 255 bytes whatever the file's name.

#include "file_descriptor.h"
#include "patience.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

#include <sys/stat.h>

namespace runtime {

// The steps of a save, in their order. A file replaced takes OpenOld (where there is one),
// MakeNew, Write, Flush, Rename, FlushFolder; a file written in place takes OpenOld, MakeCopy,
// WriteBack, Flush, RemoveCopy, FlushFolder.
enum class SaveStep {
    OpenOld,     // the old file opened, for its identity and, in place, to be written
    MakeNew,     // the new content's file made beside it, with the old one's identity
    MakeCopy,    // a whole copy of the old content made beside it, flushed with its name
    Write,       // the new content written into its file
    WriteBack,   // the new content written over the old
    Flush,       // the written file flushed to the disk and closed
    Rename,      // the new content's file named, and renamed over the old one
    RemoveCopy,  // the copy removed
    FlushFolder, // the folder flushed, for the names in it
};

// What stands around each step of every save. Without one, a step is the system's calls alone;
// a test puts its own here to make a step fail or to stop the process at it.
class SaveStepSeam
{
public:
    virtual ~SaveStepSeam() = default;
    // 0, or an error number the step then fails with as if the system had returned it.
    virtual int before(SaveStep step) = 0;
    virtual void after(SaveStep step) = 0;
};

// Puts the seam around the steps of the saves from now on (nullptr: none); returns the one it
// replaces.
SaveStepSeam *setSaveStepSeam(SaveStepSeam *seam);

// Why a replacement failed: the system's error number, and what is left.
struct ReplaceFailure
{
    enum class Left {
        Unchanged,     // the old file as it was, or no file where there was none
        NoCopy,        // unchanged: the file can only be written in place, and no copy of it
                       // could be made first
        OldInCopy,     // the file is part written; its old content is whole in copyPath
        NameUnflushed, // the new content is in place; its name may not have reached the disk
        Gone,          // the name no longer holds the old file (another program removed or
                       // replaced it meanwhile, or the file system lost it)
        Unchecked,     // what the name holds could not be looked at (the disk fails)
    };
    int number;
    Left left;
    QByteArray copyPath;
    bool transfer = false;   // from a write or a flush of a file already open, not from a name
    bool besideName = false; // from a hidden name made beside the file, not from the file's own
};

// A copy that a save in place left beside the file when it was stopped before its end: the
// file may be part written, and a whole copy holds the file's content from before that save. A
// copy stopped while it was being written holds only a part of it.
struct LeftCopy
{
    QByteArray path;
    qint64 modified;   // seconds since the epoch
    qint64 size = 0;   // in bytes
    bool whole = true; // false: stopped while it was written
};

// The saver's own copies left beside the file the path names (a symbolic link followed). A
// copy is known by its name; where another file of the folder has a name that gives the same
// hidden name ("memo.txt" and "memo_txt"), nobody can tell whose it is, and none is given.
std::vector<LeftCopy> leftCopies(const QByteArray &path);

class FileReplacement
{
public:
    // Prepares to replace the file the path names (a symbolic link followed, also one that
    // leads nowhere), or to create it. The file itself is not touched before commit().
    // Throws ReplaceFailure.
    explicit FileReplacement(const QByteArray &path);
    // Without commit() nothing is left of the new content.
    ~FileReplacement();
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    void write(QByteArrayView bytes);
    // How much of the new content is written so far, and the new content cut back to its first
    // `size` bytes: what was written of an item that turned out not to be writable whole.
    qint64 written() const { return m_written; }
    void cutBackTo(qint64 size);
    // The new content in the file's place, on the disk, and the copies earlier saves left
    // beside it removed. Throws ReplaceFailure, whose `left` was checked on the disk.
    void commit();

    bool writesInPlace() const { return m_inPlace; }
    // The copies earlier saves left that commit() removed.
    const std::vector<LeftCopy> &removedCopies() const { return m_removedCopies; }

private:
    bool makeBeside();
    bool keepIdentity();
    void replace();
    void writeInPlace();
    void startWriting();
    void dropHidden();
    void shareCopy(int copy) const;
    void dropLeftCopies();
    int flushFolder() const;
    ReplaceFailure checked(ReplaceFailure failure) const;

    QByteArray m_folder;
    QByteArray m_name;
    FileDescriptor m_dir;
    bool m_dirFlushable = true;
    bool m_exists = false;
    struct stat m_old
    {
    };
    FileDescriptor m_oldFile; // in place, the file written
    // The old file, held by a path descriptor that is no open file to a file system (FUSE sees
    // none), so that its number is not given to another file while the save runs.
    FileDescriptor m_pinned;
    FileDescriptor m_new;   // beside, the new content
    bool m_unnamed = false; // the new content has no name yet (O_TMPFILE)
    QByteArray m_hidden;    // its hidden name, until it is renamed or removed
    bool m_inPlace = false;
    QByteArray m_pending; // in place, the new content until commit()
    bool m_writing = false;
    qint64 m_written = 0;
    std::vector<LeftCopy> m_leftCopies; // the saver's copies earlier saves left beside it
    std::vector<LeftCopy> m_removedCopies;
    struct stat m_newStatus
    {
    };                            // the new content's file, once it is flushed
    mutable RetryBudget m_budget; // the save's time for trying again, in all its steps
};

} // namespace runtime
