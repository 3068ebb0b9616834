/*
 * Translates between byte positions in Scintilla's buffer and UTF-16 offsets in a reading where
 * each kept byte is spelled out as its mark. An offset is the text's own count of units, found
 * through the line character index, plus one for each kept byte before it, found by binary search
 * in the sorted m_keptBytes. loaded() fills that list, and inserting() and deleting() shift it
 * ahead of each change. Inserted text is scanned later by freshen(), which therefore has to run
 * before the list is next used.
 */
#include "text_box_reading.h"

#include "runtime/files/utf8_text.h"
#include "scintilla.h"

#include <algorithm>
#include <climits>

namespace runtime {

namespace {
// Each mark's text is one UTF-16 unit longer than the kept byte's surrogate pair.
constexpr int MarkExtraUnits = 1;
} // namespace

Reading::Reading(const QsciScintillaBase &view) : m_view(view) { }

QByteArray Reading::markOf(unsigned char byte)
{
    // The offsets count on three characters. The number is not padded, so that holds for bytes
    // from 0x10 up.
    return QByteArray("x") + QByteArray::number(byte, 16).toUpper();
}

long Reading::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_view.SendScintilla(message, wParam, lParam);
}

void Reading::follow()
{
    if (m_following)
        return;
    // Set before loaded(), which would otherwise return without scanning the text.
    m_following = true;
    send(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
         QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    loaded();
}

void Reading::loaded()
{
    m_keptBytes.clear();
    // A pending insertion belongs to the old text; scanning its range in the new one would add
    // wrong positions.
    m_unscanned.reset();
    if (!m_following)
        return;
    const qint64 length = send(QsciScintillaBase::SCI_GETLENGTH);
    const auto *text = reinterpret_cast<const char *>(
            send(QsciScintillaBase::SCI_GETRANGEPOINTER, 0UL, long(length)));
    appendKeptBytes(m_keptBytes, 0, text, length);
}

void Reading::appendKeptBytes(std::vector<qint64> &kept, qint64 at, const char *text, qint64 length)
{
    const char *const end = text + length;
    // A kept byte takes four bytes in the buffer, so the search goes on past it. Positions are
    // appended in rising order, which keeps the list sorted if it held only smaller ones.
    for (const char *p = text; (p = findKeptByte(p, end)); p += 4)
        kept.push_back(at + (p - text));
}

void Reading::inserting(qint64 at, qint64 length)
{
    // The last insertion has to be scanned now, while its range still matches the buffer; this
    // change would move it, and m_unscanned holds only one.
    freshen();
    const auto from = std::lower_bound(m_keptBytes.begin(), m_keptBytes.end(), at);
    for (auto it = from; it != m_keptBytes.end(); ++it)
        *it += length;
    // Scintilla tells of an insertion before it is made, without its text: it is looked at
    // once made.
    m_unscanned = {at, length};
}

void Reading::deleting(qint64 at, qint64 length)
{
    freshen();
    const auto from = std::lower_bound(m_keptBytes.begin(), m_keptBytes.end(), at);
    // Kept bytes from `at` up to, but not including, `at + length` go, and later ones move down:
    // with 4, 10 and 20, deleting 6 bytes at 8 leaves 4 and 14.
    const auto to = std::lower_bound(from, m_keptBytes.end(), at + length);
    for (auto it = to; it != m_keptBytes.end(); ++it)
        *it -= length;
    m_keptBytes.erase(from, to);
}

QString Reading::text(qint64 start, qint64 end) const
{
    const qint64 length = send(QsciScintillaBase::SCI_GETLENGTH);
    start = std::clamp<qint64>(start, 0, length);
    end = std::clamp<qint64>(end, 0, length);
    if (end <= start)
        return {};
    // The range alone: the whole text in one piece would move Scintilla's gap to its end.
    const auto *text = reinterpret_cast<const char *>(send(QsciScintillaBase::SCI_GETRANGEPOINTER,
                                                           static_cast<unsigned long>(start),
                                                           long(end - start)));
    QString reading;
    // Enough for the whole result, as no UTF-8 sequence gives more units than it has bytes, and a
    // kept byte's four bytes read as three characters.
    reading.reserve(end - start);
    const char *const stop = text + (end - start);
    const char *run = text;
    for (const char *p; (p = findKeptByte(run, stop)); run = p + 4) {
        reading.append(QString::fromUtf8(run, p - run));
        reading.append(QLatin1StringView(markOf(keptByteValue(p))));
    }
    reading.append(QString::fromUtf8(run, stop - run));
    return reading;
}

int Reading::unitsBefore(qint64 position) const
{
    const long line =
            send(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    const long lineStart =
            send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineOffset =
            send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                 long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
    // Only the part of the line before the position is counted here; the index supplies the units
    // of all earlier lines.
    const long within = send(QsciScintillaBase::SCI_COUNTCODEUNITS,
                             static_cast<unsigned long>(lineStart), long(position));
    return int(std::min<long>(lineOffset + within, INT_MAX));
}

qint64 Reading::positionAtUnits(int units) const
{
    const long line =
            send(QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(units),
                 long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
    const long lineStart =
            send(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineOffset =
            send(QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                 long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
    return send(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS,
                static_cast<unsigned long>(lineStart), long(units) - lineOffset);
}

void Reading::freshen() const
{
    if (!m_unscanned)
        return;
    const auto [at, length] = *std::exchange(m_unscanned, std::nullopt);
    const auto *text = reinterpret_cast<const char *>(send(
            QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(at), long(length)));
    std::vector<qint64> &kept = m_keptBytes;
    // The entries from `at` on were already shifted by inserting(), so the new positions belong
    // just before them: 4 and 15, with a kept byte found at 11 in five bytes inserted at 10,
    // become 4, 11 and 15.
    const qsizetype before = std::lower_bound(kept.begin(), kept.end(), at) - kept.begin();
    std::vector<qint64> after(kept.begin() + before, kept.end());
    kept.resize(size_t(before));
    appendKeptBytes(kept, at, text, length);
    kept.insert(kept.end(), after.begin(), after.end());
}

int Reading::offsetOf(qint64 position) const
{
    freshen();
    // A kept byte at the position itself is not counted. For "a", a kept 0x80 and "b", position 5
    // gives 3 units plus 1, the offset of "b" in "ax80b".
    const qint64 before = std::lower_bound(m_keptBytes.begin(), m_keptBytes.end(), position) -
            m_keptBytes.begin();
    return int(std::min<qint64>(unitsBefore(position) + before * MarkExtraUnits, INT_MAX));
}

qint64 Reading::positionOf(int offset) const
{
    freshen();
    // The offset where the reading of the i-th kept byte starts.
    const auto markAt = [&](qsizetype i) {
        return qint64(unitsBefore(m_keptBytes[size_t(i)])) + i * MarkExtraUnits;
    };
    const int markLength = 2 + MarkExtraUnits;
    // The kept bytes whose readings end at the offset or before it.
    qsizetype low = 0;
    qsizetype high = qsizetype(m_keptBytes.size());
    while (low < high) {
        // The search works because the marks' offsets rise with their index; it measures only the
        // few kept bytes it tries.
        const qsizetype middle = low + (high - low) / 2;
        if (markAt(middle) + markLength <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    // Within a reading: the kept byte it reads.
    if (low < qsizetype(m_keptBytes.size()) && markAt(low) < offset)
        return m_keptBytes[size_t(low)];
    // Takes off the extra unit of each mark passed, leaving units of the text itself: in "ax80b"
    // offset 4 becomes 3 units, which is byte position 5.
    return positionAtUnits(int(offset - low * MarkExtraUnits));
}

} // namespace runtime
