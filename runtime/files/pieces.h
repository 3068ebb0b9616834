#pragma once

// Work on a large input shared out over the cores: the input cut into pieces at line ends, and
// the pieces worked on a batch at a time, a piece a core, on a pool of threads of its own.

#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace runtime::pieces {

// Where a piece lies in the input.
struct Range
{
    qsizetype begin = 0;
    qsizetype end = 0;
};

// How many pieces are worked on at once: a piece a core.
int batchSize();

// The input cut into pieces: one below a few megabytes, where the calling thread does all the
// work; above, at least a piece a core, and pieces of about a quarter of a megabyte, small
// enough that the text of a batch of them stays in the cache and its room is used again for the
// next batch, large enough that sharing them out costs next to nothing. Each boundary but the
// last lies just after a line end (CR LF, LF or CR) found at or beyond an even share of the
// input; fewer pieces if line ends run out. A CR LF is never split, so that each piece knows
// which of its CRs stand alone; and as neither byte is ever part of a character of two bytes, in
// code page 932 or in UTF-8, every piece converts as it would within the whole.
std::vector<Range> splitAtLineEnds(QByteArrayView bytes);

// Whether an input may be cut just before its byte `at` (0 < at < its size) so that each side
// converts as it would within the whole.
using MayCut = std::function<bool(qsizetype at)>;

// The same, for an input whose lines may be longer than a piece: where no line end comes within
// a piece's length of an even share, the boundary is the first place from the share on where
// `mayCut` allows it, though never between a CR and its LF; so one line of any length is shared
// out as many short ones are.
std::vector<Range> splitWithinLines(QByteArrayView bytes, const MayCut &mayCut);

// Work on each element of a list, shared out over the cores: started by the constructor on the
// pool's threads, and ended by finish(), in which the calling thread takes the elements left and
// then waits only for those another thread has taken. Where the system gives no thread (a tight
// address space limit), the pool cannot start its tasks, and finish() does all the work. The list
// and whatever work refers to must outlive finish(); work must not throw.
class PieceRun
{
public:
    template<typename Container, typename Work>
    PieceRun(Container &pieces, Work work)
        : PieceRun(pieces.size(), [&pieces, work](size_t i) { work(pieces[i]); })
    { }
    ~PieceRun() { finish(); }
    PieceRun(const PieceRun &) = delete;
    PieceRun &operator=(const PieceRun &) = delete;

    void finish();

private:
    struct WorkList;

    PieceRun(size_t count, std::function<void(size_t)> work);

    std::shared_ptr<WorkList> m_work;
};

} // namespace runtime::pieces
