#pragma once

// A sequential text file as one event handler uses it: opened, read to its end or written,
// closed. The file format is code page 932 (cp932/codepage932.h); lines end at CR or CR LF.
// Every failure throws runtime::Error with the cause, the native path and a Japanese message.

#include "cp932/codepage932.h"
#include "limits.h"
#include "memory.h"
#include "replace_file.h"
#include "utf8_text.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace runtime {

class FileReplacement;

// A file open for input: read whole when it is opened, and refused (TooLarge) if its text would
// not fit in the memory left (memory.h). Closed when it goes.
class InputFile : public Utf8Pieces
{
public:
    explicit InputFile(const QString &path);
    ~InputFile() override;

    // True once nothing is left to read.
    bool eof() const noexcept { return m_atEnd; }

    // Every line, each followed by CR LF, in the text area's UTF-8: the lines read one by one
    // up to CR or CR LF (a lone LF is part of its line, a last line without its end mark is
    // read whole), each appended with CR LF. It comes in pieces, for the text area to take one
    // after the other, each valid until the next call: the file's bytes are decoded over the
    // cores, and those each piece is made of are let go once it is made. The file is at its end
    // after the last.
    qsizetype size() const override { return m_survey.textBytes(); }
    qsizetype lines() const override { return m_survey.lines(); }
    Utf8Text next() override;

    // What the file's bytes are, as the reading found them (cp932/codepage932.h).
    const cp932::Survey &survey() const noexcept { return m_survey; }

private:
    InputFile(const QString &path, const MemoryLimits &before);

    QString m_nativePath;
    QByteArray m_bytes; // the file's bytes, until they are decoded
    cp932::Survey m_survey;
    std::optional<cp932::Decoding> m_decoding;
    qsizetype m_released = 0; // of m_bytes, given back to the system
    bool m_atEnd = false;
};

// A file open for output: the new content is built beside the file, and the file itself is
// replaced only by close(). If it goes without close(), the new content is discarded and the
// old file stays whole.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The text area's text, read where it is, then CR LF. It is encoded a batch at a time and
    // each batch written beside the file as it is made; a text code page 932 cannot hold, or a
    // failed write, discards what was written, and the file stays as it was.
    void print(const Utf8Text &item);
    // The text alone.
    void printWithoutLineEnd(const Utf8Text &item);

    // The file is complete on the disk and takes the old one's place, which stays the same
    // file: owner, group, mode, ACLs, extended attributes and hard links are kept
    // (replace_file.h); a symbolic link is followed, not replaced. The file is closed
    // afterwards, also when closing fails. Returns the copies that stopped saves in place had
    // left beside it, removed now.
    std::vector<LeftCopy> close();

private:
    // The item in code page 932, or the error the user is told of.
    void write(const Utf8Text &item, bool lineEnd);
    template<typename F>
    void guarded(F step);

    QString m_nativePath;
    std::unique_ptr<FileReplacement> m_replacement; // none once closed or failed
    bool m_oldFileKept = false;
};

} // namespace runtime
