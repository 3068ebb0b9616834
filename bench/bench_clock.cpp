// Idle cost of the clock window: the CPU time (user and system, every thread) the program spends
// while Form4 is open and ticking, over a stretch of wall time.
//
//   bench_clock [--seconds 10]
//
// The window is the real Form4 on whatever platform Qt is given (the X display under xvfb-run).

#include "accessory/form4.h"
#include "app/project.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "support/measure.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    int seconds = 10;
    if (arguments.size() == 2 && arguments[0] == u"--seconds")
        seconds = arguments[1].toInt();

    auto &clock = runtime::form<accessory::Form4>();
    runtime::show(clock);
    runtime::refresh(clock);
    int ticks = 0;
    QObject::connect(&clock.tmrTokei, &runtime::Timer::timer, [&ticks] { ++ticks; });
    // Let the first ticks settle the labels' fonts and sizes before the measured stretch.
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    ticks = 0;
    const qint64 cpuStart = bench::cpuMicroseconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = double(bench::cpuMicroseconds() - cpuStart) / 1000;
    const double wallMs = bench::elapsedMs(wall);
    const double percent = 100 * cpuMs / wallMs;
    bench::printTable(
            u"Idle: the clock window open"_s,
            {{u"CPU of the clock window over %1 s (%2 ticks)"_s.arg(wallMs / 1000, 0, 'f', 1)
                      .arg(ticks),
              QString::number(cpuMs, 'f', 1) + u" ms"_s, u"one core"_s,
              QString::number(percent, 'f', 3) + u" %"_s}});
    return 0;
}
