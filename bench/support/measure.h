#pragma once

// Small measuring helpers shared by the benchmark programs.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace bench {

// Memory of this process, in KiB: the resident set now and its peak (0 where it cannot be read).
qint64 residentKiB();
qint64 peakResidentKiB();
// From now on, peakResidentKiB() counts from the resident set now.
void resetPeakResident();

// CPU time (user + system, all threads) this process has used so far, in microseconds.
qint64 cpuMicroseconds();

// Runs the event loop until a pass over it finds nothing left to do: posted events, paints,
// window-system events and due timers have all been handled.
void processUntilIdle();

// Runs a program to its end with its output thrown away; returns the wall time in ms, or a
// negative number if it could not be run or failed.
double runProgramMs(const QString &program, const QStringList &arguments,
                    const QString &standardInput = {});

// Runs this executable again with the arguments, and returns the "key value" lines it prints.
struct ChildResult
{
    bool ok = false;
    QString error;
    std::vector<std::pair<QString, double>> values;
    double value(const QString &key, double missing = -1) const;
};
ChildResult runChild(const QStringList &arguments, int timeoutMs = 600'000);

inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Prints "key value" on standard output for the driver (runChild) to read.
void report(const char *key, double value);

// Rows of the results table in Markdown, one per figure beside its reference.
struct Row
{
    QString figure;
    QString measured;
    QString reference;
    QString ratio;
};
void printTable(const QString &title, const std::vector<Row> &rows);

} // namespace bench
