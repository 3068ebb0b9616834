/*
 * Takes readings of the current process, drains its event loop so that a timed step includes the
 * work it set off, and runs other programs to time them or collect their figures. report and
 * runChild are two ends of one text protocol: a child prints a key, a space and a number per line,
 * and the caller parses them back into ChildResult. Nothing is kept here between calls.
 */
#include "measure.h"

#include "tests/support/process_memory.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

namespace bench {

qint64 residentKiB()
{
    return test_support::residentMemory() / 1024;
}

qint64 peakResidentKiB()
{
    return test_support::peakResidentMemory() / 1024;
}

void resetPeakResident()
{
    test_support::resetPeakResident();
}

qint64 cpuMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds are widened to 64 bits before the multiplication; 2 s and 500000 µs give 2500000.
    auto us = [](const timeval &t) { return qint64(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

void processUntilIdle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Two empty passes in a row: a paint may post a further update request on its way out.
    int quiet = 0;
    // A pass that handled something sets the count back to 0, so work that keeps posting more
    // keeps this loop running. AllEvents does not wait, so an empty pass returns at once.
    while (quiet < 2) {
        QCoreApplication::sendPostedEvents();
        quiet = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
    }
}

double runProgramMs(const QString &program, const QStringList &arguments,
                    const QString &standardInput)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!standardInput.isEmpty())
        process.setStandardInputFile(standardInput);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // False also when the program could not be started, not just after ten minutes.
    if (!process.waitForFinished(600'000))
        return -1;
    const double ms = elapsedMs(timer);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return ms;
}

double ChildResult::value(const QString &key, double missing) const
{
    // The first match wins if a key was printed twice.
    for (const auto &[k, v] : values) {
        if (k == key)
            return v;
    }
    return missing;
}

ChildResult runChild(const QStringList &arguments, int timeoutMs)
{
    ChildResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.error = QStringLiteral("timed out");
        return result;
    }
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ');
        bool ok = false;
        // Other output is skipped: "rss_kib 2048.000000" becomes a pair, while a line of three
        // words leaves ok false.
        const double v = parts.size() == 2 ? parts[1].toDouble(&ok) : 0;
        if (ok)
            result.values.emplace_back(parts[0], v);
    }
    // Values read before a failure stay in the result, so check ok before using them.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.error = QStringLiteral("exit code %1").arg(process.exitCode());
    return result;
}

void report(const char *key, double value)
{
    std::printf("%s %.6f\n", key, value);
    // Output to a pipe is buffered; flushing hands over each figure even if the process crashes
    // later.
    std::fflush(stdout);
}

void printTable(const QString &title, const std::vector<Row> &rows)
{
    std::printf("\n### %s\n\n", qPrintable(title));
    std::printf("| Figure | Measured | Reference (same run) | Ratio |\n|---|---|---|---|\n");
    for (const Row &row : rows) {
        std::printf("| %s | %s | %s | %s |\n", qPrintable(row.figure), qPrintable(row.measured),
                    qPrintable(row.reference), qPrintable(row.ratio));
    }
    std::fflush(stdout);
}

} // namespace bench
