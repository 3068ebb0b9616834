// Start-up: from the exec of the program to its main window shown on the X display, splash and
// its count included, beside the exec of `true` measured the same way in the same run.
//
//   bench_startup [--program PATH] [--reps N]      (needs an X display: xvfb-run)
//
// PATH is the program built beside this benchmark unless given.
//
// The program is started with posix_spawn and watched from outside, as a user sees it: this
// process listens on the root window for top-level windows being mapped and reads their titles,
// so the program runs exactly as it always does.

#include "support/measure.h"
#include "support/x11_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString program = QStringLiteral(SAYARINO_PROGRAM);
    int reps = 10;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--program")
            program = arguments[i + 1];
        else if (arguments[i] == u"--reps")
            reps = arguments[i + 1].toInt();
    }
    program = QDir::cleanPath(QDir(program).absolutePath());

    bench::Display display;
    if (!display.ok()) {
        std::fprintf(stderr, "bench_startup: no X display (run it under xvfb-run)\n");
        return 1;
    }
    const std::vector<std::string> environment = bench::xcbEnvironment();

    std::vector<double> splash, shown, trueMs;
    // One start not counted: the first one fills the file system cache and fontconfig's.
    for (int i = -1; i < reps; ++i) {
        display.drain();
        const auto start = bench::Clock::now();
        const pid_t pid = bench::spawn({program.toStdString()}, environment);
        if (pid < 0) {
            std::fprintf(stderr, "bench_startup: cannot start %s\n", qPrintable(program));
            return 1;
        }
        const bool splashSeen = display.waitForMapped("Form3", 10'000);
        const double splashMs = bench::msSince(start);
        const bool mainSeen = splashSeen && display.waitForMapped("Form1", 10'000);
        const double shownMs = bench::msSince(start);
        bench::stop(pid);
        if (!mainSeen) {
            std::fprintf(stderr, "bench_startup: the main window did not appear\n");
            return 1;
        }
        const auto trueStart = bench::Clock::now();
        const pid_t truePid = bench::spawn({"/bin/true"}, environment);
        waitpid(truePid, nullptr, 0);
        const double trueTime = bench::msSince(trueStart);
        if (i >= 0) {
            splash.push_back(splashMs);
            shown.push_back(shownMs);
            trueMs.push_back(trueTime);
        }
    }
    const double shownMedian = bench::median(shown);
    const double trueMedian = bench::median(trueMs);
    bench::printTable(
            u"Start-up (median of %1 starts)"_s.arg(reps),
            {{u"Exec to splash Form3 shown"_s,
              QString::number(bench::median(splash), 'f', 0) + u" ms"_s, QString(), QString()},
             {u"Exec to main window Form1 shown"_s, QString::number(shownMedian, 'f', 0) + u" ms"_s,
              u"exec of true: "_s + QString::number(trueMedian, 'f', 2) + u" ms"_s,
              QString::number(shownMedian / trueMedian, 'f', 0) + u"×"_s}});
    return 0;
}
