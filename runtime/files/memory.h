#pragma once

// How much memory this process can still take, and how much opening a file into the text area
// takes, so that a file too large for what is left is refused before it is decoded instead of
// the process being killed by the kernel half-way.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace runtime {

// What is left to this process under each limit that applies, in bytes; a limit that does not
// apply, or cannot be read, is absent.
struct MemoryLimits
{
    // MemAvailable of /proc/meminfo: what the system can give without swapping.
    std::optional<qint64> available {};
    // The tightest limit (memory.max or memory.high; memory.limit_in_bytes in version 1) of the
    // cgroups from the process's own up to the root, less what each uses, with its inactive page
    // cache counted as free (the kernel drops that first).
    std::optional<qint64> cgroup {};
    // RLIMIT_AS less the address space in use and the stacks of the threads decoding starts.
    std::optional<qint64> addressSpace {};

    // The least of the three; absent if none applies.
    std::optional<qint64> least() const;
};

// What is left under the cgroup limits (MemoryLimits::cgroup), read from the files under `root`:
// the system's own where it is empty, else a copy of /proc/self and the cgroup mounts beneath it.
std::optional<qint64> cgroupMemoryLeft(const QString &root = {});

// The system's figures, read now.
MemoryLimits systemMemoryLimits();

// Where the runtime takes its limits from: systemMemoryLimits, unless another source is set
// (an empty function sets the system's again).
using MemoryLimitsSource = std::function<MemoryLimits()>;
void setMemoryLimitsSource(MemoryLimitsSource source);
MemoryLimits memoryLimits();

// What an action takes, in bytes: of memory in use, which the system and a cgroup count, and of
// address space, which RLIMIT_AS counts and which also holds room reserved and not yet written.
struct MemoryNeed
{
    qint64 resident = 0;
    qint64 addressSpace = 0;
};

// Where a need does not fit under the limits: the need, and what is left under the limit it
// fails; nothing if it fits.
struct MemoryShortfall
{
    qint64 need = 0;
    qint64 available = 0;
};
std::optional<MemoryShortfall> shortfall(const MemoryLimits &limits, const MemoryNeed &need);

// The most memory opening a file takes beyond what the process held before it read the file: its
// bytes, held while they are decoded, and the text area's text and lines, which it takes in a
// batch at a time.
MemoryNeed memoryToOpen(qint64 fileBytes, qint64 textBytes, qint64 lines);

// The most memory pasting text from another program takes: the text converted, held until the
// box takes it; the box's buffer moved whole to make room for it beside the old one; the undo
// history's copy of it; the text area's cost of its lines; and room to go on working.
qint64 memoryToPaste(qint64 textBytes, qint64 lines, qint64 documentBytes);

// The most memory replacing `matches` matches of `patternBytes` each with `replacementBytes` in a
// text of `documentBytes` takes: where each match is, each replacement's two steps of undo with
// what they remove and insert, the text's growth and its buffer moved whole to make room for it,
// and room to go on working.
qint64 memoryToReplace(qint64 matches, qint64 patternBytes, qint64 replacementBytes,
                       qint64 documentBytes);

// The most memory holding `bytes` more takes, with room to go on working: a copy of text for the
// clipboard, or text pasted into the text area.
qint64 memoryToHold(qint64 bytes);

} // namespace runtime
