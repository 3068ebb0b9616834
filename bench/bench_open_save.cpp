// Open, editing and Save of large code page 932 files through the real main window, beside
// iconv on the same files and KWrite (where installed) in the same run.
//
//   bench_open_save [--dir DIR] [--sizes 1,8,32,64] [--reps N] [--large DIR] [--svg FILE]
//                   [--only NAME,…]
//   bench_open_save stages FILE
//
// The files: generated Japanese text of each size in --sizes (MiB, lines ended by CR LF), 64 MiB
// of the same with LF alone, 16 MiB of lines of 2 to 5 bytes, one line of 10 MB and 1 MiB of NUL
// bytes; and 16 MiB of each kind of byte alone (bench/support/sample_text.h: ASCII, bytes that are
// not code page 932, UTF-8 Japanese, half-width katakana, kanji), opened and saved against the
// ASCII one in the same run. With --large, a file of the largest size Open accepts as well,
// generated once into DIR and kept there for the next run, measured once.
//
// Every measurement runs in a child process of its own (this program again, "child" mode), so
// each starts from a fresh heap and its peak resident set is its own. A child shows Form1,
// points Dir1 and txtTargetFile at the file, clicks cmdOpen and runs the event loop until
// nothing is left to do (the text shown, the process idle); then presses Ctrl+End and types in
// the text area, each key timed to idle, clicks cmdSave with another name, and presses Ctrl+A. The
// disk flush of the save (fdatasync and fsync, caught below) is timed apart and taken out of the
// save time; the saved file is then compared with the one opened.
//
// Exec to shown: サヤリノ opens files from its own lists only, so its figure is its start-up
// (exec until Form1 is mapped and the process idle, watched from outside) plus the click on
// cmdOpen until idle. KWrite is started with the file as its argument and watched the same way:
// until its window is mapped and the process has used no CPU for a while.

#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/files/sequential_files.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "support/measure.h"
#include "support/sample_text.h"
#include "support/text_area.h"
#include "support/x11_watch.h"
#include "text_file/text_file.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

// The time spent flushing files to the disk, whoever asks for it (QSaveFile::commit does).
namespace {
std::atomic<qint64> flushNanoseconds {0};

template<typename Call>
int timedFlush(Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    flushNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
    return result;
}
} // namespace

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return timedFlush([fd] { return real(fd); });
}

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return timedFlush([fd] { return real(fd); });
}

namespace {

// "--name value" pairs.
std::map<QString, QString> options(const QStringList &arguments)
{
    std::map<QString, QString> out;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2)
        out[arguments[i].mid(2)] = arguments[i + 1];
    return out;
}

// Presses the key and runs the event loop to idle; returns the time from the press on.
double timedKey(QWidget &widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(&widget, key, modifiers);
    bench::processUntilIdle();
    return bench::elapsedMs(timer);
}

// Types `count` characters where the caret is, each timed to idle, and reports their median and
// slowest as name_median_ms and name_max_ms; then takes them out again. False if they did not
// reach the text.
template<typename Box>
bool typeHere(Box &box, int count, const char *name)
{
    bench::processUntilIdle();
    const qint64 before = bench::textLength(box);
    std::vector<double> typing;
    for (int i = 0; i < count; ++i)
        typing.push_back(timedKey(box, Qt::Key_A));
    if (bench::textLength(box) != before + count) {
        std::fprintf(stderr, "bench_open_save: the keys typed did not reach the text\n");
        return false;
    }
    bench::report((std::string(name) + "_median_ms").c_str(), bench::median(typing));
    bench::report((std::string(name) + "_max_ms").c_str(),
                  *std::max_element(typing.begin(), typing.end()));
    for (int i = 0; i < count; ++i)
        QTest::keyClick(&box, Qt::Key_Backspace);
    bench::processUntilIdle();
    return bench::textLength(box) == before;
}

// One child: open, keys, save; prints its figures as "key value" lines.
//   child --file PATH --save NAME [--saves N] [--keys N] [--places end,start,middle]
//         [--select-all 1] [--accessible N]
int child(const QStringList &arguments)
{
    std::map<QString, QString> o = options(arguments);
    const int keys = o[u"keys"_s].toInt();
    const QStringList places = o[u"places"_s].split(u',', Qt::SkipEmptyParts);
    runtime::Application &app = runtime::Application::instance();
    int boxes = 0;
    app.setMessageBoxResponder([&boxes](const runtime::MessageBoxRequest &) {
        ++boxes;
        return 1;
    });
    auto &form = runtime::form<main_window::Form1>();
    auto &box = form.txtDisplayBox;
    runtime::show(form);
    runtime::refresh(form);
    const QFileInfo file(o[u"file"_s]);
    form.Dir1.setPath(file.absolutePath());
    form.txtTargetFile.setText(file.fileName());
    bench::processUntilIdle();
    bench::report("rss_before_kib", double(bench::residentKiB()));

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
    bench::processUntilIdle();
    bench::report("open_ms", bench::elapsedMs(timer));
    bench::report("lines", double(bench::lineCount(box)));
    bench::report("peak_open_kib", double(bench::peakResidentKiB()));
    bench::report("rss_open_kib", double(bench::residentKiB()));
    bench::report("caption_ok", form.caption() == u"サヤリノ"_s ? 1 : 0);
    bench::report("open_message_boxes", boxes);

    // From the start of the text, where the open leaves the caret, to its end.
    box.setFocus();
    bench::processUntilIdle();
    bench::report("ctrl_end_ms", timedKey(box, Qt::Key_End, Qt::ControlModifier));
    for (const QString &place : places) {
        if (place == u"start")
            QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
        else if (place == u"middle")
            bench::caretToLine(box, bench::lineCount(box) / 2);
        else
            QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
        if (!typeHere(box, keys, qPrintable(u"type_"_s + place)))
            return 1;
    }

    // With --saves N, the median of N saves, the file each one made removed before the next: a
    // single save's time varies with what the system's page cache is doing.
    const int saves = std::max(1, o[u"saves"_s].toInt());
    const QString saved = file.dir().filePath(o[u"save"_s]);
    std::vector<double> saveTimes;
    std::vector<double> flushTimes;
    for (int i = 0; i < saves; ++i) {
        if (i > 0) {
            QFile::remove(saved);
            bench::processUntilIdle();
        }
        form.txtTargetFile.setText(o[u"save"_s]);
        flushNanoseconds = 0;
        timer.restart();
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        bench::processUntilIdle();
        const double flushMs = double(flushNanoseconds.load()) / 1e6;
        saveTimes.push_back(bench::elapsedMs(timer) - flushMs);
        flushTimes.push_back(flushMs);
    }
    bench::report("save_ms", bench::median(saveTimes));
    bench::report("flush_ms", bench::median(flushTimes));
    bench::report("peak_kib", double(bench::peakResidentKiB()));
    bench::report("message_boxes", boxes);

    // After the save, so that the peak above is Open's and Save's: on X11 a selection is copied
    // whole into the primary selection.
    if (o[u"select-all"_s] == u"1") {
        bench::report("select_all_ms", timedKey(box, Qt::Key_A, Qt::ControlModifier));
        QTest::keyClick(&box, Qt::Key_Home, Qt::ControlModifier);
        bench::processUntilIdle();
    }

    // As with an assistive tool running: the box's accessible interface alive and in use.
    if (const int accessibleKeys = o[u"accessible"_s].toInt(); accessibleKeys > 0) {
        QAccessible::setActive(true);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box);
        if (!accessible || !accessible->textInterface()) {
            std::fprintf(stderr, "bench_open_save: the text area has no accessible text\n");
            return 1;
        }
        QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
        bench::report("accessible_caret", accessible->textInterface()->cursorPosition());
        if (!typeHere(box, accessibleKeys, "type_accessible"))
            return 1;
    }
    return 0;
}

// The open's steps one by one, as cmdOpen_Click and cmdSave_Click run them, each timed: where
// the time goes.
int stages(const QString &path)
{
    auto &form = runtime::form<main_window::Form1>();
    runtime::show(form);
    runtime::refresh(form);
    bench::processUntilIdle();
    QElapsedTimer timer;
    timer.start();
    text_file::Opened file = text_file::open(path);
    bench::report("stage_read_ms", bench::elapsedMs(timer));
    bench::report("stage_read_peak_kib", double(bench::peakResidentKiB()));
    timer.restart();
    form.txtDisplayBox.setText(*file.text);
    bench::report("stage_set_text_ms", bench::elapsedMs(timer));
    timer.restart();
    file = {};
    bench::report("stage_free_ms", bench::elapsedMs(timer));
    timer.restart();
    bench::processUntilIdle();
    bench::report("stage_paint_ms", bench::elapsedMs(timer));
    bench::report("stage_open_peak_kib", double(bench::peakResidentKiB()));
    timer.restart();
    const auto text = form.txtDisplayBox.text();
    bench::report("stage_text_ms", bench::elapsedMs(timer));
    bench::report("stage_text_peak_kib", double(bench::peakResidentKiB()));
    const QTemporaryDir dir;
    // Save's own peak, beyond what is resident before it (the text area's text and all): the
    // peak of the whole run is Open's.
    bench::resetPeakResident();
    const double residentBeforeSave = double(bench::residentKiB());
    flushNanoseconds = 0;
    timer.restart();
    text_file::write(dir.filePath(u"saved.txt"_s), text);
    bench::report("stage_write_ms", bench::elapsedMs(timer) - double(flushNanoseconds) / 1e6);
    bench::report("stage_flush_ms", double(flushNanoseconds) / 1e6);
    bench::report("stage_save_peak_kib", double(bench::peakResidentKiB()));
    bench::report("stage_save_growth_kib", double(bench::peakResidentKiB()) - residentBeforeSave);
    return 0;
}

QString mib(double kib)
{
    return kib < 0 ? u"—"_s : QString::number(kib / 1024, 'f', 0) + u" MiB"_s;
}

QString ms(double value)
{
    if (value < 0)
        return u"—"_s;
    return value >= 1000 ? QString::number(value / 1000, 'f', 2) + u" s"_s
                         : QString::number(value, 'f', value < 10 ? 1 : 0) + u" ms"_s;
}

QString times(double ratio)
{
    return ratio < 0 || !std::isfinite(ratio) ? u"—"_s : QString::number(ratio, 'f', 2) + u"×"_s;
}

QString roundTrip(bool same, qint64 sizeChange, const QString &failure)
{
    if (!failure.isEmpty())
        return u"failed: "_s + failure;
    if (same)
        return u"yes"_s;
    return sizeChange == 0 ? u"no"_s
                           : u"no: %1%2 bytes"_s.arg(sizeChange > 0 ? u"+" : u"").arg(sizeChange);
}

QString ratio(double value, double reference)
{
    return value < 0 || reference <= 0 ? u"—"_s : times(value / reference);
}

// One file of the run and its figures.
struct Sample
{
    QString name;  // file name
    QString label; // in the tables
    qsizetype bytes = 0;
    std::function<QByteArray()> make {};
    QStringList childOptions {};
    int reps = 1;
    int plotMib = 0; // on the plot of the CR LF sizes, if not 0
    bool kwrite = true;

    double iconvDecodeMs = -1;
    double iconvEncodeMs = -1;
    double kwriteMs = -1;
    bool roundTrip = true; // every save gave back the file's bytes
    qint64 sizeChange = 0; // saved minus opened, in bytes, where they differ
    QString failure {};    // why a child did not finish
    std::map<QString, std::vector<double>> values {}; // one entry per child
    double med(const QString &key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? -1 : bench::median(it->second);
    }
};

bool sameFile(const QString &a, const QString &b)
{
    QFile one(a), two(b);
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly) ||
        one.size() != two.size())
        return false;
    while (!one.atEnd()) {
        if (one.read(1 << 24) != two.read(1 << 24))
            return false;
    }
    return true;
}

// Exec to shown and idle, watched from outside on the X display: until a window whose title
// satisfies `wanted` is mapped, then until the process has used no CPU for 300 ms (the time
// reported is its last CPU use). -1 if it failed.
double execToShown(bench::Display &display, const std::vector<std::string> &argv,
                   const std::vector<std::string> &environment,
                   const std::function<bool(const std::string &)> &wanted)
{
    display.drain();
    const auto start = bench::Clock::now();
    const pid_t pid = bench::spawn(argv, environment);
    if (pid < 0)
        return -1;
    double shown = -1;
    if (display.waitForMapped(wanted, 120'000))
        shown = bench::waitForIdle(pid, start, bench::msSince(start), 300, 600'000);
    bench::stop(pid);
    return shown;
}

// Median of reps starts, after one not counted (it fills the caches).
double medianExecToShown(bench::Display &display, int reps, const std::vector<std::string> &argv,
                         const std::vector<std::string> &environment,
                         const std::function<bool(const std::string &)> &wanted)
{
    std::vector<double> times;
    for (int i = -1; i < reps; ++i) {
        const double t = execToShown(display, argv, environment, wanted);
        if (t < 0)
            return -1;
        if (i >= 0)
            times.push_back(t);
    }
    return bench::median(times);
}

// A small line plot of the times against the size of the CR LF files, as SVG.
void writePlot(const QString &path, const std::vector<const Sample *> &samples, double startupMs)
{
    const double width = 660, height = 360, left = 64, right = 240, top = 24, bottom = 48;
    struct Curve
    {
        QString label;
        QString colour;
        std::function<double(const Sample &)> value;
    };
    const std::vector<Curve> curves {
            {u"サヤリノ exec to shown"_s, u"#8e44ad"_s,
             [startupMs](const Sample &s) {
                 return s.med(u"open_ms"_s) < 0 ? -1 : startupMs + s.med(u"open_ms"_s);
             }},
            {u"サヤリノ Open, click to idle"_s, u"#c0392b"_s,
             [](const Sample &s) { return s.med(u"open_ms"_s); }},
            {u"KWrite exec to shown"_s, u"#27ae60"_s, [](const Sample &s) { return s.kwriteMs; }},
            {u"iconv CP932 to UTF-8"_s, u"#2980b9"_s,
             [](const Sample &s) { return s.iconvDecodeMs; }},
    };
    double maxMs = 1, maxMib = 1;
    for (const Sample *s : samples) {
        for (const Curve &curve : curves)
            maxMs = std::max(maxMs, curve.value(*s));
        maxMib = std::max(maxMib, double(s->plotMib));
    }
    const double step = maxMs > 4000 ? 1000 : maxMs > 2000 ? 500 : maxMs > 800 ? 200 : 100;
    maxMs = std::ceil(maxMs / step) * step;
    auto x = [&](double m) { return left + m / maxMib * (width - left - right); };
    auto y = [&](double t) { return height - bottom - t / maxMs * (height - top - bottom); };
    QString svg;
    svg += u"<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2' font-family='sans-serif' font-size='12'>\n"_s
                   .arg(width)
                   .arg(height);
    svg += u"<rect width='100%' height='100%' fill='white'/>\n"_s;
    for (double t = 0; t <= maxMs + 1; t += step) {
        svg += u"<line x1='%1' y1='%2' x2='%3' y2='%2' stroke='#ddd'/><text x='%4' y='%5' text-anchor='end'>%6</text>\n"_s
                       .arg(left)
                       .arg(y(t))
                       .arg(width - right)
                       .arg(left - 6)
                       .arg(y(t) + 4)
                       .arg(QString::number(t / 1000, 'f', step < 1000 ? 1 : 0) + u" s"_s);
    }
    for (const Sample *s : samples) {
        svg += u"<text x='%1' y='%2' text-anchor='middle'>%3 MiB</text>\n"_s.arg(x(s->plotMib))
                       .arg(height - bottom + 18)
                       .arg(s->plotMib);
    }
    svg += u"<text x='%1' y='%2' text-anchor='middle'>file size (code page 932 text, CR LF)</text>\n"_s
                   .arg((left + width - right) / 2)
                   .arg(height - 8);
    int legend = 0;
    for (const Curve &curve : curves) {
        QString points;
        for (const Sample *s : samples) {
            if (curve.value(*s) >= 0)
                points += u"%1,%2 "_s.arg(x(s->plotMib)).arg(y(curve.value(*s)));
        }
        if (points.isEmpty())
            continue;
        svg += u"<polyline fill='none' stroke='%1' stroke-width='2' points='%2'/>\n"_s.arg(
                curve.colour, points);
        for (const Sample *s : samples) {
            if (curve.value(*s) >= 0)
                svg += u"<circle cx='%1' cy='%2' r='3' fill='%3'/>\n"_s.arg(x(s->plotMib))
                               .arg(y(curve.value(*s)))
                               .arg(curve.colour);
        }
        const double ly = top + 16 + 20 * legend++;
        svg += u"<line x1='%1' y1='%2' x2='%3' y2='%2' stroke='%4' stroke-width='2'/><text x='%5' y='%6'>%7</text>\n"_s
                       .arg(width - right + 10)
                       .arg(ly)
                       .arg(width - right + 30)
                       .arg(curve.colour)
                       .arg(width - right + 34)
                       .arg(ly + 4)
                       .arg(curve.label.toHtmlEscaped());
    }
    svg += u"</svg>\n"_s;
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(svg.toUtf8());
}

// iconv both ways on the file, medians of reps; the UTF-8 text made for the second is removed.
void measureIconv(Sample &s, const QString &path, const QString &iconv)
{
    const QString utf8 = path + u".utf8"_s;
    {
        QProcess process;
        process.setStandardOutputFile(utf8);
        process.start(iconv, {u"-f"_s, u"CP932"_s, u"-t"_s, u"UTF-8"_s, path});
        process.waitForFinished(600'000);
    }
    std::vector<double> decode, encode;
    for (int i = 0; i < s.reps; ++i) {
        decode.push_back(
                bench::runProgramMs(iconv, {u"-f"_s, u"CP932"_s, u"-t"_s, u"UTF-8"_s, path}));
        encode.push_back(
                bench::runProgramMs(iconv, {u"-f"_s, u"UTF-8"_s, u"-t"_s, u"CP932"_s, utf8}));
    }
    s.iconvDecodeMs = bench::median(decode);
    s.iconvEncodeMs = bench::median(encode);
    QFile::remove(utf8);
}

bool measureChildren(Sample &s, const QString &path)
{
    const QString saved = QFileInfo(path).dir().filePath(u"saved-"_s + s.name);
    for (int i = 0; i < s.reps; ++i) {
        const bench::ChildResult c =
                bench::runChild(QStringList {u"child"_s, u"--file"_s, path, u"--save"_s,
                                             QFileInfo(saved).fileName()} +
                                        s.childOptions,
                                600'000);
        if (!c.ok) {
            std::fprintf(stderr, "bench_open_save: the child for %s failed: %s\n",
                         qPrintable(s.name), qPrintable(c.error));
            s.failure = c.error;
            QFile::remove(saved);
            return false;
        }
        for (const auto &[key, value] : c.values)
            s.values[key].push_back(value);
        if (!sameFile(path, saved)) {
            s.roundTrip = false;
            s.sizeChange = QFileInfo(saved).size() - QFileInfo(path).size();
        }
        QFile::remove(saved);
    }
    return true;
}

void printOpenTable(const std::vector<Sample> &samples, double startupMs, bool haveKwrite)
{
    std::printf("\n### Open: click to shown and idle; exec to shown\n\n");
    std::printf(
            "| File | Lines | Open | `iconv -f CP932 -t UTF-8` | Ratio | Exec to shown | KWrite "
            "exec to shown | Ratio | Peak RSS after open and save | × file | Saved back "
            "byte-exact |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Sample &s : samples) {
        const double open = s.med(u"open_ms"_s);
        const double shown = open < 0 || startupMs < 0 ? -1 : startupMs + open;
        const double peak = s.med(u"peak_kib"_s);
        std::printf("| %s | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    qPrintable(s.label), s.med(u"lines"_s), qPrintable(ms(open)),
                    qPrintable(ms(s.iconvDecodeMs)), qPrintable(ratio(open, s.iconvDecodeMs)),
                    qPrintable(ms(shown)),
                    qPrintable(!haveKwrite        ? u"not installed"_s
                                       : s.kwrite ? ms(s.kwriteMs)
                                                  : u"not run"_s),
                    qPrintable(ratio(shown, s.kwriteMs)), qPrintable(mib(peak)),
                    qPrintable(ratio(peak, double(s.bytes) / 1024)),
                    qPrintable(roundTrip(s.roundTrip, s.sizeChange, s.failure)));
    }
    std::fflush(stdout);
}

// Open and save of each kind of byte against ASCII of the same size, in this run.
void printKindTable(const std::vector<Sample> &samples)
{
    const Sample *ascii = nullptr;
    for (const Sample &s : samples) {
        if (s.name == u"kind-ASCII-16MiB.txt")
            ascii = &s;
    }
    if (!ascii)
        return;
    std::printf("\n### Every kind of byte: 16 MiB of each, against ASCII of the same size\n\n"
                "Open: medians of the children; Save: of each child's median of 5 saves.\n\n"
                "| File | Open | × ASCII | Save | × ASCII | Peak RSS after open | × file | Saved "
                "back byte-exact |\n|---|---|---|---|---|---|---|---|\n");
    for (const Sample &s : samples) {
        if (!s.name.startsWith(u"kind-"))
            continue;
        const double peak = s.med(u"peak_open_kib"_s);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(s.label),
                    qPrintable(ms(s.med(u"open_ms"_s))),
                    qPrintable(ratio(s.med(u"open_ms"_s), ascii->med(u"open_ms"_s))),
                    qPrintable(ms(s.med(u"save_ms"_s))),
                    qPrintable(ratio(s.med(u"save_ms"_s), ascii->med(u"save_ms"_s))),
                    qPrintable(mib(peak)), qPrintable(ratio(peak, double(s.bytes) / 1024)),
                    qPrintable(roundTrip(s.roundTrip, s.sizeChange, s.failure)));
    }
    std::fflush(stdout);
}

// The steps of Open and Save one by one (stages mode), medians of the sample's reps.
void printStages(const std::vector<Sample> &samples, const QDir &dir)
{
    struct Step
    {
        const char *key;
        QString what;
        bool memory = false; // KiB, not ms
    };
    const std::vector<Step> steps {
            {"stage_read_ms",
             u"`text_file::open`: read the file, survey its bytes (over the cores)"_s},
            {"stage_set_text_ms",
             u"`txtDisplayBox.setText`: decode to the text area's UTF-8 form a batch at a time "
             u"(by table, over the cores), each batch taken by the text area"_s},
            {"stage_free_ms", u"the file closed"_s},
            {"stage_paint_ms", u"the window painted, to idle"_s},
            {"stage_text_ms", u"`txtDisplayBox.text()`: the text area's text read back"_s},
            {"stage_write_ms", u"`text_file::write`: encode, write beside, rename (flush apart)"_s},
            {"stage_save_growth_kib",
             u"`text_file::write`: its peak beyond the memory resident before it"_s, true},
    };
    std::vector<const Sample *> staged;
    std::vector<std::map<QString, std::vector<double>>> values;
    for (const Sample &s : samples) {
        if (s.name != u"sample-64MiB.txt" && s.name != u"short-lines-16MiB.txt" &&
            s.name != u"one-line-10MB.txt" && s.name != u"nul-1MiB.txt")
            continue;
        std::map<QString, std::vector<double>> v;
        for (int i = 0; i < s.reps; ++i) {
            const bench::ChildResult c = bench::runChild({u"stages"_s, dir.filePath(s.name)});
            for (const auto &[key, value] : c.values)
                v[key].push_back(value);
        }
        staged.push_back(&s);
        values.push_back(std::move(v));
    }
    if (staged.empty())
        return;
    std::printf("\n### Where the time goes: `bench_open_save stages`, medians\n\n| Step |");
    for (const Sample *s : staged)
        std::printf(" %s |", qPrintable(s->label));
    std::printf("\n|---|");
    for (size_t i = 0; i < staged.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Step &step : steps) {
        std::printf("| %s |", qPrintable(step.what));
        for (const auto &v : values) {
            const auto it = v.find(QString::fromLatin1(step.key));
            const double value = it == v.end() ? -1 : bench::median(it->second);
            std::printf(" %s |", qPrintable(step.memory ? mib(value) : ms(value)));
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

int driver(const QStringList &arguments)
{
    std::map<QString, QString> o = options(arguments);
    std::vector<int> sizes {1, 8, 32, 64};
    if (o.count(u"sizes"_s)) {
        sizes.clear();
        for (const QString &size : o[u"sizes"_s].split(u','))
            sizes.push_back(size.toInt());
    }
    const int reps = o.count(u"reps"_s) ? o[u"reps"_s].toInt() : 3;
    QTemporaryDir temporary;
    QDir dir(o.count(u"dir"_s) ? o[u"dir"_s] : temporary.path());
    dir.mkpath(u"."_s);
    const QString iconv = QStandardPaths::findExecutable(u"iconv"_s);
    const QString kwrite = QStandardPaths::findExecutable(u"kwrite"_s);

    // The files, each with the keys pressed in it.
    const QStringList typing {u"--keys"_s, u"20"_s, u"--places"_s, u"end"_s};
    std::vector<Sample> samples;
    for (int size : sizes) {
        Sample s {u"sample-%1MiB.txt"_s.arg(size),
                  u"%1 MiB CR LF"_s.arg(size),
                  qsizetype(size) << 20,
                  nullptr,
                  typing,
                  reps,
                  size};
        if (size == 64)
            s.childOptions = {u"--keys"_s,       u"20"_s, u"--places"_s,     u"end,start,middle"_s,
                              u"--select-all"_s, u"1"_s,  u"--accessible"_s, u"5"_s};
        samples.push_back(s);
    }
    const qsizetype mebibyte = 1 << 20;
    // LF alone, at the largest of the CR LF sizes.
    const qsizetype lfMib = *std::max_element(sizes.begin(), sizes.end());
    const QString lfName = u"lf-%1MiB.txt"_s.arg(lfMib);
    samples.push_back({lfName, u"%1 MiB LF only"_s.arg(lfMib), lfMib * mebibyte,
                       [=] { return bench::linesCp932(lfMib * mebibyte, "\n", 18, 210); }, typing,
                       reps});
    samples.push_back({u"short-lines-16MiB.txt"_s,
                       u"16 MiB of 2–5-byte lines"_s,
                       16 * mebibyte,
                       [=] { return bench::linesCp932(16 * mebibyte, "\r\n", 2, 5); },
                       {u"--keys"_s, u"20"_s, u"--places"_s, u"end,start,middle"_s,
                        u"--select-all"_s, u"1"_s},
                       reps});
    samples.push_back({u"one-line-10MB.txt"_s,
                       u"one 10 MB line"_s,
                       10'000'000,
                       [] { return bench::linesCp932(10'000'000, "\r\n", 1 << 30, 1 << 30); },
                       {u"--keys"_s, u"2"_s, u"--places"_s, u"start"_s},
                       reps});
    // NUL ends no line: this is one line too.
    samples.push_back({u"nul-1MiB.txt"_s,
                       u"1 MiB of NUL bytes"_s,
                       mebibyte,
                       [=] { return QByteArray(mebibyte, '\0'); },
                       {u"--keys"_s, u"3"_s, u"--places"_s, u"end"_s},
                       reps});
    const qsizetype kindBytes = 16 * mebibyte;
    for (const bench::ByteKind kind : bench::byteKinds) {
        const QString label = QString::fromLatin1(bench::nameOf(kind));
        samples.push_back({u"kind-%1-16MiB.txt"_s.arg(QString(label).replace(u' ', u'-')),
                           u"16 MiB of %1"_s.arg(label),
                           kindBytes,
                           [=] { return bench::bytesOfKind(kind, kindBytes); },
                           {u"--keys"_s, u"1"_s, u"--places"_s, u"end"_s, u"--saves"_s, u"5"_s},
                           reps,
                           0,
                           false});
    }
    // --only a,b: just the files of those names, for trying one out.
    if (o.count(u"only"_s)) {
        const QStringList only = o[u"only"_s].split(u',');
        std::erase_if(samples, [&only](const Sample &s) { return !only.contains(s.name); });
    }
    std::optional<Sample> large;
    if (o.count(u"large"_s)) {
        const qsizetype bytes = runtime::maxInputBytes;
        large = Sample {u"sample-%1MiB.txt"_s.arg(bytes >> 20),
                        u"%1 MiB CR LF (the largest file Open accepts)"_s.arg(bytes >> 20),
                        bytes,
                        [bytes] { return bench::sampleCp932(bytes); },
                        {u"--keys"_s, u"1"_s, u"--places"_s, u"end"_s},
                        1,
                        0,
                        false};
    }

    bench::Display display;
    const auto environment = bench::xcbEnvironment();
    const QTemporaryDir kwriteHome;
    const std::vector<std::string> kwriteEnvironment = bench::xcbEnvironment(
            {"XDG_CONFIG_HOME=" + kwriteHome.filePath(u"config"_s).toStdString(),
             "XDG_DATA_HOME=" + kwriteHome.filePath(u"data"_s).toStdString(),
             "XDG_CACHE_HOME=" + kwriteHome.filePath(u"cache"_s).toStdString()});
    if (!display.ok())
        std::fprintf(stderr, "bench_open_save: no X display: no exec to shown figures\n");
    if (kwrite.isEmpty())
        std::printf("KWrite is not installed here: this run has no KWrite figures.\n");
    const double startupMs = display.ok()
            ? medianExecToShown(display, std::max(reps, 3), {SAYARINO_PROGRAM}, environment,
                                [](const std::string &t) { return t == "Form1"; })
            : -1;
    std::printf("サヤリノ start-up, exec to Form1 shown and idle: %s\n", qPrintable(ms(startupMs)));
    std::fflush(stdout);

    for (Sample &s : samples) {
        const QString path = dir.filePath(s.name);
        bench::writeSampleFile(
                path, s.bytes, s.make ? s.make : [&s] { return bench::sampleCp932(s.bytes); });
        measureIconv(s, path, iconv);
        measureChildren(s, path);
        if (display.ok() && !kwrite.isEmpty() && s.kwrite) {
            const std::string name = s.name.toStdString();
            s.kwriteMs = medianExecToShown(
                    display, s.reps,
                    {kwrite.toStdString(), "--encoding", "Shift_JIS", path.toStdString()},
                    kwriteEnvironment,
                    [name](const std::string &t) { return t.find(name) != std::string::npos; });
        }
        std::printf("%s: open %s (iconv %s), KWrite %s, save %s + flush %s (iconv %s), peak %s, "
                    "%.0f lines, saved back byte-exact: %s\n",
                    qPrintable(s.label), qPrintable(ms(s.med(u"open_ms"_s))),
                    qPrintable(ms(s.iconvDecodeMs)), qPrintable(ms(s.kwriteMs)),
                    qPrintable(ms(s.med(u"save_ms"_s))), qPrintable(ms(s.med(u"flush_ms"_s))),
                    qPrintable(ms(s.iconvEncodeMs)), qPrintable(mib(s.med(u"peak_kib"_s))),
                    s.med(u"lines"_s), qPrintable(roundTrip(s.roundTrip, s.sizeChange, s.failure)));
        std::fflush(stdout);
    }
    printOpenTable(samples, startupMs, !kwrite.isEmpty());
    printKindTable(samples);

    const auto find = [&samples](const QString &name) -> const Sample * {
        for (const Sample &s : samples) {
            if (s.name == name)
                return &s;
        }
        return nullptr;
    };
    std::vector<bench::Row> rows;
    const auto typingRow = [&rows](const Sample &s, const QString &what, const QString &key) {
        if (s.med(key + u"_median_ms"_s) >= 0)
            rows.push_back(
                    {what,
                     ms(s.med(key + u"_median_ms"_s)) + u"; "_s + ms(s.med(key + u"_max_ms"_s)),
                     QString(), QString()});
    };
    for (const QString &name : {u"sample-64MiB.txt"_s, lfName, u"short-lines-16MiB.txt"_s}) {
        if (const Sample *s = find(name)) {
            rows.push_back({u"Save %1 (flush apart: %2)"_s.arg(s->label, ms(s->med(u"flush_ms"_s))),
                            ms(s->med(u"save_ms"_s)),
                            u"`iconv -f UTF-8 -t CP932`: "_s + ms(s->iconvEncodeMs),
                            ratio(s->med(u"save_ms"_s), s->iconvEncodeMs)});
        }
    }
    for (const QString &name : {u"sample-64MiB.txt"_s, u"short-lines-16MiB.txt"_s}) {
        if (const Sample *s = find(name)) {
            rows.push_back({u"Peak RSS after open, %1"_s.arg(s->label),
                            mib(s->med(u"peak_open_kib"_s)),
                            u"file: "_s + mib(double(s->bytes) / 1024),
                            ratio(s->med(u"peak_open_kib"_s), double(s->bytes) / 1024)});
            rows.push_back({u"Peak RSS after open and save, %1"_s.arg(s->label),
                            mib(s->med(u"peak_kib"_s)), u"file: "_s + mib(double(s->bytes) / 1024),
                            ratio(s->med(u"peak_kib"_s), double(s->bytes) / 1024)});
        }
    }
    if (const Sample *small = find(u"sample-8MiB.txt"_s), *big = find(u"sample-64MiB.txt"_s);
        small && big) {
        rows.push_back({u"Growth: open 64 MiB against open 8 MiB"_s, ms(big->med(u"open_ms"_s)),
                        ms(small->med(u"open_ms"_s)),
                        ratio(big->med(u"open_ms"_s), small->med(u"open_ms"_s))});
    }
    for (const QString &name : {u"sample-64MiB.txt"_s, u"short-lines-16MiB.txt"_s}) {
        if (const Sample *s = find(name)) {
            rows.push_back({u"Ctrl+End on %1, from its start, key to idle"_s.arg(s->label),
                            ms(s->med(u"ctrl_end_ms"_s)), QString(), QString()});
            rows.push_back({u"Ctrl+A on %1, key to idle"_s.arg(s->label),
                            ms(s->med(u"select_all_ms"_s)), QString(), QString()});
            for (const QString &place : {u"start"_s, u"middle"_s, u"end"_s}) {
                typingRow(*s,
                          u"Typing at the %1 of %2, each key to idle (median; slowest of 20)"_s.arg(
                                  place, s->label),
                          u"type_"_s + place);
            }
        }
    }
    if (const Sample *s = find(u"sample-64MiB.txt"_s)) {
        typingRow(*s,
                  u"Typing at the end of 64 MiB CR LF with an accessible interface alive (median; "
                  "slowest of 5)"_s,
                  u"type_accessible"_s);
    }
    if (const Sample *s = find(u"one-line-10MB.txt"_s))
        typingRow(*s, u"Typing at the start of the one 10 MB line (median; slowest of 2)"_s,
                  u"type_start"_s);
    rows.push_back({u"Start-up: exec to Form1 shown and idle (part of every exec to shown)"_s,
                    ms(startupMs), QString(), QString()});
    bench::printTable(u"Editing and Save (medians of %1 runs)"_s.arg(reps), rows);

    printStages(samples, dir);

    if (large) {
        Sample &s = *large;
        const QString path = QDir(o[u"large"_s]).filePath(s.name);
        QDir().mkpath(o[u"large"_s]);
        bench::writeSampleFile(path, s.bytes, s.make);
        measureIconv(s, path, iconv);
        measureChildren(s, path);
        const double fileKib = double(s.bytes) / 1024;
        bench::printTable(
                u"The largest file: %1 (one run)"_s.arg(s.label),
                {{u"Open, click to shown and idle (%1 lines)"_s.arg(s.med(u"lines"_s), 0, 'f', 0),
                  ms(s.med(u"open_ms"_s)), u"`iconv -f CP932 -t UTF-8`: "_s + ms(s.iconvDecodeMs),
                  ratio(s.med(u"open_ms"_s), s.iconvDecodeMs)},
                 {u"Peak RSS after open"_s, mib(s.med(u"peak_open_kib"_s)),
                  u"file: "_s + mib(fileKib), ratio(s.med(u"peak_open_kib"_s), fileKib)},
                 {u"Ctrl+End: to the end of the text, key to idle"_s, ms(s.med(u"ctrl_end_ms"_s)),
                  QString(), QString()},
                 {u"A character typed at the end, key to idle"_s,
                  ms(s.med(u"type_end_median_ms"_s)), QString(), QString()},
                 {u"Save (flush apart: %1)"_s.arg(ms(s.med(u"flush_ms"_s))),
                  ms(s.med(u"save_ms"_s)), u"`iconv -f UTF-8 -t CP932`: "_s + ms(s.iconvEncodeMs),
                  ratio(s.med(u"save_ms"_s), s.iconvEncodeMs)},
                 {u"Peak RSS after open and save"_s, mib(s.med(u"peak_kib"_s)),
                  u"file: "_s + mib(fileKib), ratio(s.med(u"peak_kib"_s), fileKib)},
                 {u"Saved back byte-exact (the character typed taken out again)"_s,
                  roundTrip(s.roundTrip, s.sizeChange, s.failure), QString(), QString()}});
    }

    if (o.count(u"svg"_s)) {
        std::vector<const Sample *> plotted;
        for (const Sample &s : samples) {
            if (s.plotMib > 0)
                plotted.push_back(&s);
        }
        writePlot(o[u"svg"_s], plotted, startupMs);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == u"child")
        return child(arguments.mid(1));
    if (arguments.value(0) == u"stages" && arguments.size() == 2)
        return stages(arguments[1]);
    return driver(arguments);
}
