#include "memory.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <thread>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace runtime {
namespace {

// What Open takes, as bench/bench_text_area_memory --open measures it for files of ASCII, kanji,
// kept bytes and empty lines of 64 MiB to 1 GiB. The file's bytes are held whole (their pages go
// back to the system as they are decoded, but not their address space); the text area's buffer
// is made once for the whole text (its pages are taken as the text fills it), and its line starts
// once for all the lines, 8 bytes each (patches/qscintilla); the text comes in batches of a few
// MiB decoded in rooms used again. Resident, the peak is the text area's text and lines, or the
// file's bytes where they are more; in address space, the file's bytes beside them.
constexpr qint64 textAreaBytesPerByteTimes100 = 102;
constexpr qint64 textAreaBytesPerLine = 8;
// The batches, the text area's room beyond the text and what else loading takes.
constexpr qint64 openSlack = qint64(16) << 20;
// The text area's cost of a line once it is edited, beside the line starts: what paste counts.
constexpr qint64 pastedBytesPerLine = 24;
// What each replacement of すべて置換 takes beside the bytes it removes and inserts: its place in
// the list of matches, and its two steps in the undo history (bench_text_area_memory --replace).
constexpr qint64 replacedBytesPerMatch = 256;
// Room to go on drawing, typing and saving once text is pasted or copied.
constexpr qint64 headroom = qint64(64) << 20;

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The number in a file such as memory.max; "max" and absurdly large values (version 1 writes
// its "no limit" as nearly 2^63) are no limit.
std::optional<qint64> limitIn(const QString &path)
{
    const QByteArray text = readSmallFile(path).trimmed();
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value >= (qint64(1) << 60))
        return std::nullopt;
    return value;
}

// The value of "key value" in a file such as memory.stat or /proc/meminfo.
std::optional<qint64> fieldIn(const QByteArray &text, QByteArrayView key)
{
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && (parts[0] == key || parts[0] == key.toByteArray() + ':')) {
            bool ok = false;
            const qint64 value = parts[1].toLongLong(&ok);
            if (ok)
                return parts.size() >= 3 && parts[2] == "kB" ? value * 1024 : value;
        }
    }
    return std::nullopt;
}

std::optional<qint64> least(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// A cgroup hierarchy the process is in: where it is mounted, and the process's folder there.
struct CgroupPlace
{
    QString mountPoint;
    QString folder;
    bool version2 = false;
};

// From /proc/self/cgroup and /proc/self/mountinfo: the unified hierarchy (version 2) and a
// version 1 memory hierarchy, whichever the system has; all of it read beneath the folder `top`.
std::vector<CgroupPlace> cgroupPlaces(const QString &top)
{
    std::vector<CgroupPlace> places;
    const QList<QByteArray> mounts = readSmallFile(top + u"/proc/self/mountinfo"_s).split('\n');
    for (const QByteArray &line : readSmallFile(top + u"/proc/self/cgroup"_s).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const bool version2 = fields[0] == "0" && fields[1].isEmpty();
        if (!version2 && !fields[1].split(',').contains("memory"))
            continue;
        const QByteArray path = fields.mid(2).join(':');
        for (const QByteArray &mount : mounts) {
            // id parent major:minor root mount-point options … - type source super-options
            const qsizetype dash = mount.indexOf(" - ");
            if (dash < 0)
                continue;
            const QList<QByteArray> before = mount.left(dash).split(' ');
            const QList<QByteArray> after = mount.mid(dash + 3).split(' ');
            if (before.size() < 5 || after.size() < 3)
                continue;
            const bool matches = version2
                    ? after[0] == "cgroup2"
                    : after[0] == "cgroup" && after[2].split(',').contains("memory");
            if (!matches)
                continue;
            const QByteArray &root = before[3];
            QByteArray relative = path;
            if (root != "/" && relative.startsWith(root))
                relative = relative.mid(root.size());
            places.push_back({top + QFile::decodeName(before[4]),
                              top + QDir::cleanPath(QFile::decodeName(before[4] + '/' + relative)),
                              version2});
            break;
        }
    }
    return places;
}

// What is left under the limits of one cgroup folder, if it has any.
std::optional<qint64> leftIn(const QString &folder, bool version2)
{
    std::optional<qint64> limit;
    std::optional<qint64> used;
    std::optional<qint64> droppable;
    const QByteArray stat = readSmallFile(folder + u"/memory.stat"_s);
    if (version2) {
        limit = least(limitIn(folder + u"/memory.max"_s), limitIn(folder + u"/memory.high"_s));
        used = limitIn(folder + u"/memory.current"_s);
        droppable = fieldIn(stat, "inactive_file");
    } else {
        limit = limitIn(folder + u"/memory.limit_in_bytes"_s);
        used = limitIn(folder + u"/memory.usage_in_bytes"_s);
        droppable = fieldIn(stat, "total_inactive_file");
    }
    if (!limit)
        return std::nullopt;
    return *limit - used.value_or(0) + droppable.value_or(0);
}

} // namespace

std::optional<qint64> cgroupMemoryLeft(const QString &root)
{
    std::optional<qint64> left;
    for (const CgroupPlace &place : cgroupPlaces(root)) {
        for (QString folder = place.folder;; folder = QDir::cleanPath(folder + u"/.."_s)) {
            left = least(left, leftIn(folder, place.version2));
            if (folder.size() <= place.mountPoint.size() || !folder.startsWith(place.mountPoint))
                break;
        }
    }
    return left;
}

namespace {

// glibc gives each thread that allocates an arena of its own, 64 MiB of address space reserved
// at once: under a limit of address space the threads share one instead, so that what is left
// is the text's. glibc fixes the most arenas for good once a ninth is made, and then ignores a
// later M_ARENA_MAX, so this is done at start, before any thread, as well as on each measure (for
// a limit set later, which holds only while few arenas were made).
std::optional<rlimit> shareArenasUnderAddressLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    ::mallopt(M_ARENA_MAX, 1);
    return limit;
}

[[maybe_unused]] const bool arenasSharedAtStart = shareArenasUnderAddressLimit().has_value();

std::optional<qint64> addressSpaceLeft()
{
    const std::optional<rlimit> limit = shareArenasUnderAddressLimit();
    if (!limit)
        return std::nullopt;
    const QList<QByteArray> statm = readSmallFile(u"/proc/self/statm"_s).split(' ');
    const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    const qint64 inUse = statm.isEmpty() ? 0 : statm[0].toLongLong() * pageSize;
    // Each thread that decoding starts takes the default stack's room.
    size_t stack = 8 << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    }
    const qint64 threads = std::max(1u, std::thread::hardware_concurrency()) - 1;
    return qint64(limit->rlim_cur) - inUse - threads * qint64(stack);
}

MemoryLimitsSource &source()
{
    static MemoryLimitsSource theSource;
    return theSource;
}

} // namespace

std::optional<qint64> MemoryLimits::least() const
{
    return runtime::least(runtime::least(available, cgroup), addressSpace);
}

MemoryLimits systemMemoryLimits()
{
    return {
            .available = fieldIn(readSmallFile(u"/proc/meminfo"_s), "MemAvailable"),
            .cgroup = cgroupMemoryLeft(),
            .addressSpace = addressSpaceLeft(),
    };
}

void setMemoryLimitsSource(MemoryLimitsSource newSource)
{
    source() = std::move(newSource);
}

MemoryLimits memoryLimits()
{
    return source() ? source()() : systemMemoryLimits();
}

std::optional<MemoryShortfall> shortfall(const MemoryLimits &limits, const MemoryNeed &need)
{
    const std::optional<qint64> resident = runtime::least(limits.available, limits.cgroup);
    if (resident && need.resident > *resident)
        return MemoryShortfall {need.resident, *resident};
    if (limits.addressSpace && need.addressSpace > *limits.addressSpace)
        return MemoryShortfall {need.addressSpace, *limits.addressSpace};
    return std::nullopt;
}

MemoryNeed memoryToOpen(qint64 fileBytes, qint64 textBytes, qint64 lines)
{
    const qint64 textArea =
            textBytes * textAreaBytesPerByteTimes100 / 100 + lines * textAreaBytesPerLine;
    return {.resident = std::max(fileBytes, textArea) + openSlack,
            .addressSpace = fileBytes + textArea + openSlack};
}

qint64 memoryToPaste(qint64 textBytes, qint64 lines, qint64 documentBytes)
{
    return 2 * textBytes + documentBytes + lines * pastedBytesPerLine + headroom;
}

qint64 memoryToReplace(qint64 matches, qint64 patternBytes, qint64 replacementBytes,
                       qint64 documentBytes)
{
    const qint64 grown = std::max<qint64>(0, matches * (replacementBytes - patternBytes));
    return matches * (replacedBytesPerMatch + patternBytes + replacementBytes) +
            (grown > 0 ? documentBytes + grown : 0) + headroom;
}

qint64 memoryToHold(qint64 bytes)
{
    return bytes + headroom;
}

} // namespace runtime
