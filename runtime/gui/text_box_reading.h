#pragma once

// The text box's text as an assistive tool reads it, which is what the screen shows: each kept
// byte as the text of its mark, "x80", three characters where the text holds one. Offsets count
// in UTF-16 units of that reading, as Qt's accessibility does. Scintilla's line character index
// makes each offset cost what its line costs, and the kept bytes' positions what their number
// does; both are kept only from the first reader on (follow), as every load and edit pays for
// them.

#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QsciScintillaBase;

namespace runtime {

class Reading
{
public:
    explicit Reading(const QsciScintillaBase &view);

    // A kept byte's mark, as the box draws it and a reader hears it.
    static QByteArray markOf(unsigned char byte);

    // From now on the offsets are kept.
    void follow();
    bool following() const { return m_following; }
    // A new text, or a change Scintilla is about to make.
    void loaded();
    void inserting(qint64 at, qint64 length);
    void deleting(qint64 at, qint64 length);

    // The offset of byte position `position`, and the byte position of `offset` (an offset
    // within a mark's reading is that kept byte's).
    int offsetOf(qint64 position) const;
    qint64 positionOf(int offset) const;
    // The bytes from `start` to `end` as they read.
    QString text(qint64 start, qint64 end) const;

private:
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const;
    // UTF-16 units of the text itself before a position, and the position after so many.
    int unitsBefore(qint64 position) const;
    qint64 positionAtUnits(int units) const;
    // Looks at an insertion once it is made: Scintilla tells of it before, without its text.
    void freshen() const;
    static void appendKeptBytes(std::vector<qint64> &kept, qint64 at, const char *text,
                                qint64 length);

    const QsciScintillaBase &m_view;
    bool m_following = false;
    // The kept bytes' positions, sorted.
    mutable std::vector<qint64> m_keptBytes;
    mutable std::optional<std::pair<qint64, qint64>> m_unscanned;
};

} // namespace runtime
