#include "pieces.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace runtime::pieces {
namespace {

constexpr qsizetype parallelThreshold = qsizetype(4) << 20;
constexpr qsizetype pieceBytes = qsizetype(256) << 10;

int pieceCount(qsizetype bytes)
{
    if (bytes < parallelThreshold)
        return 1;
    return int(std::max(qsizetype(batchSize()), bytes / pieceBytes));
}

// The pool the pieces are shared out in: Qt's, with small stacks (the work needs little), one
// thread a core.
QThreadPool &pool()
{
    static QThreadPool *const threads = [] {
        auto *p = new QThreadPool; // lives as long as the program: a late task may still run
        p->setStackSize(256 << 10);
        p->setMaxThreadCount(QThread::idealThreadCount());
        return p;
    }();
    return *threads;
}

} // namespace

int batchSize()
{
    return std::max(1, QThread::idealThreadCount());
}

namespace {

// The cuts of both ways: at line ends only where mayCut is null.
std::vector<Range> split(QByteArrayView bytes, const MayCut *mayCut)
{
    const char *data = bytes.data();
    const qsizetype n = bytes.size();
    const int pieces = pieceCount(n);
    const qsizetype share = n / pieces;
    std::vector<Range> out;
    qsizetype begin = 0;
    for (int i = 1; i < pieces; ++i) {
        const qsizetype from = std::max(begin, share * i);
        // Within lines, a line end is looked for no further than a share on: past that the
        // line is cut where it may be.
        const qsizetype limit = mayCut ? std::min(n, from + share) : n;
        qsizetype p = from;
        while (p < limit && data[p] != '\r' && data[p] != '\n')
            ++p;
        qsizetype cut = n;
        if (p < limit) {
            if (p + 1 < n && data[p] == '\r' && data[p + 1] == '\n')
                ++p;
            cut = p + 1;
        } else if (mayCut) {
            cut = std::max(begin + 1, from);
            while (cut < n && ((data[cut - 1] == '\r' && data[cut] == '\n') || !(*mayCut)(cut)))
                ++cut;
        }
        if (cut >= n)
            break;
        out.push_back({.begin = begin, .end = cut});
        begin = cut;
    }
    out.push_back({.begin = begin, .end = n});
    return out;
}

} // namespace

std::vector<Range> splitAtLineEnds(QByteArrayView bytes)
{
    return split(bytes, nullptr);
}

std::vector<Range> splitWithinLines(QByteArrayView bytes, const MayCut &mayCut)
{
    return split(bytes, &mayCut);
}

// Shared with the tasks: one that starts late, after all is done, finds nothing left and
// touches nothing else.
struct PieceRun::WorkList
{
    size_t count = 0;
    std::atomic<size_t> untaken {0}; // the first element no thread has taken yet
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;
    std::function<void(size_t)> work;

    void drain()
    {
        for (size_t i; (i = untaken.fetch_add(1)) < count;) {
            work(i);
            const std::lock_guard lock(mutex);
            if (++done == count)
                finished.notify_all();
        }
    }
};

PieceRun::PieceRun(size_t count, std::function<void(size_t)> work)
    : m_work(std::make_shared<WorkList>())
{
    m_work->count = count;
    m_work->work = std::move(work);
    const size_t threads = std::min(count, size_t(batchSize()));
    for (size_t k = 1; k < threads; ++k)
        pool().start([list = m_work] { list->drain(); });
}

void PieceRun::finish()
{
    if (!m_work)
        return;
    m_work->drain();
    std::unique_lock lock(m_work->mutex);
    m_work->finished.wait(lock, [this] { return m_work->done == m_work->count; });
    lock.unlock();
    m_work.reset();
}

} // namespace runtime::pieces
