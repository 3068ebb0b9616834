#pragma once

// Sequential text files under handle numbers, as one event handler uses them. The file format is
// code page 932 (codepage932.h); lines end at CR or CR LF.

#include "utf8_text.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>

namespace runtime {

enum class FileMode { Input, Output };

// A file larger than this is refused before anything is read: its text would not fit in a text
// area anyway, and decoding it would take several GiB of memory.
inline constexpr qint64 maxInputBytes = qint64(1) << 30;

// The open files of one handler. Whatever is still open is closed when it goes; an output file
// never closed is discarded and the old file stays whole.
// Every failure throws runtime::Error with the kind, the native path and a Japanese message.
class SequentialFiles
{
public:
    static constexpr int firstHandle = 1;
    static constexpr int lastHandle = 511;

    SequentialFiles();
    ~SequentialFiles();
    SequentialFiles(const SequentialFiles &) = delete;
    SequentialFiles &operator=(const SequentialFiles &) = delete;

    // Input: the regular file is read whole, here, and refused (TooLarge) if its text would not
    // fit in the memory left (memory.h); it is decoded as it is read. Output: the new content
    // is built beside the file; the file itself is replaced only by close().
    void open(int handle, const QString &path, FileMode mode);

    // Input: true once nothing is left to read.
    bool eof(int handle) const;

    // Input: the characters up to CR or CR LF, which are consumed, not returned; a lone LF is
    // part of the line; a last line without an end mark is returned whole.
    QString lineInput(int handle);

    // Input: every line not read yet, each followed by CR LF, in the text area's UTF-8: what a
    // loop of lineInput until eof, appending each line and CR LF, gives. Before any lineInput,
    // the file's bytes are decoded straight into it, over the cores, and let go. The handle is
    // at its end afterwards.
    Utf8Text linesToEnd(int handle);

    // Output: the item, then CR LF. The item is encoded first, so a text code page 932 cannot
    // hold writes nothing (and leaves the handle open).
    void print(int handle, const QString &item);
    // Output: the item alone.
    void printWithoutLineEnd(int handle, const QString &item);
    // The same for the text area's text, read where it is.
    void print(int handle, const Utf8Text &item);
    void printWithoutLineEnd(int handle, const Utf8Text &item);

    // Output: the file is complete on the disk and takes the old one's place, which stays the
    // same file: owner, group, mode, ACLs, extended attributes and hard links are kept
    // (replace_file.h); a symbolic link is followed, not replaced. The handle is free
    // afterwards, also when closing fails.
    void close(int handle);

    // Input: how many bytes of the file are not code page 932 and are kept in the text.
    qsizetype keptBytes(int handle) const;

private:
    class OpenFile;
    class InputFile;
    class OutputFile;

    InputFile &input(int handle) const;
    OutputFile &output(int handle) const;
    void write(int handle, const QByteArray &bytes, bool lineEnd);

    std::map<int, std::unique_ptr<OpenFile>> m_files;
};

} // namespace runtime
