// Open and Save of large code page 932 files through the real main window, beside the iconv
// command on the same files in the same run.
//
//   bench_open_save [--dir DIR] [--sizes 1,8,32,64] [--reps N] [--svg FILE]
//
// Every measurement runs in a child process of its own (this program again, "child" mode), so
// each starts from a fresh heap and its peak resident set is its own. A child shows Form1,
// points Dir1 and txtTargetFile at the file, clicks cmdOpen and runs the event loop until
// nothing is left to do (the text shown, the process idle); then it types characters at the end
// of the text, and clicks cmdSave with another name. The disk flush of the save (fdatasync and
// fsync, caught below) is timed apart and taken out of the save time.

#include "accessory/form4.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/files/codepage932.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "support/measure.h"
#include "support/sample_text.h"
#include "text_file/text_file.h"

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

// One child: open, type, save; prints its figures as "key value" lines.
int child(const QString &path, const QString &saveName, int keystrokes)
{
    runtime::Application &app = runtime::Application::instance();
    int boxes = 0;
    app.setMessageBoxResponder([&boxes](const runtime::MessageBoxRequest &) {
        ++boxes;
        return 1;
    });
    auto &form = runtime::form<main_window::Form1>();
    runtime::show(form);
    runtime::refresh(form);
    const QFileInfo file(path);
    form.Dir1.setPath(file.absolutePath());
    form.txtTargetFile.setText(file.fileName());
    bench::processUntilIdle();
    bench::report("rss_before_kib", double(bench::residentKiB()));

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
    bench::processUntilIdle();
    bench::report("open_ms", bench::elapsedMs(timer));
    bench::report("blocks",
                  double(form.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT)));
    bench::report("peak_open_kib", double(bench::peakResidentKiB()));
    bench::report("rss_open_kib", double(bench::residentKiB()));
    bench::report("caption_ok", form.caption() == u"サヤリノ"_s ? 1 : 0);

    // Typing one character at the end of the text: from the key press to the process idle.
    form.txtDisplayBox.setFocus();
    form.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    bench::processUntilIdle();
    std::vector<double> typing;
    const qsizetype charactersBefore = form.txtDisplayBox.text().size();
    for (int i = 0; i < keystrokes; ++i) {
        timer.restart();
        QTest::keyClick(&form.txtDisplayBox, Qt::Key_A);
        bench::processUntilIdle();
        typing.push_back(bench::elapsedMs(timer));
    }
    if (form.txtDisplayBox.text().size() != charactersBefore + keystrokes) {
        std::fprintf(stderr, "bench_open_save: the keys typed did not reach the text\n");
        return 1;
    }
    if (!typing.empty()) {
        bench::report("type_median_ms", bench::median(typing));
        bench::report("type_max_ms", *std::max_element(typing.begin(), typing.end()));
    }
    for (int i = 0; i < keystrokes; ++i)
        QTest::keyClick(&form.txtDisplayBox, Qt::Key_Backspace);
    bench::processUntilIdle();

    form.txtTargetFile.setText(saveName);
    flushNanoseconds = 0;
    timer.restart();
    QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
    bench::processUntilIdle();
    const double saveMs = bench::elapsedMs(timer);
    const double flushMs = double(flushNanoseconds.load()) / 1e6;
    bench::report("save_ms", saveMs - flushMs);
    bench::report("flush_ms", flushMs);
    bench::report("peak_kib", double(bench::peakResidentKiB()));
    bench::report("saved_bytes", double(QFileInfo(file.dir().filePath(saveName)).size()));
    bench::report("message_boxes", boxes);
    QFile::remove(file.dir().filePath(saveName));
    return 0;
}

// The open's steps one by one, as cmdOpen_Click runs them, each timed: where the time goes.
int stages(const QString &path)
{
    auto &form = runtime::form<main_window::Form1>();
    runtime::show(form);
    runtime::refresh(form);
    bench::processUntilIdle();
    QElapsedTimer timer;
    timer.start();
    text_file::ReadResult file = text_file::read(path);
    bench::report("stage_read_ms", bench::elapsedMs(timer));
    bench::report("stage_read_peak_kib", double(bench::peakResidentKiB()));
    timer.restart();
    form.txtDisplayBox.setText(file.text);
    bench::report("stage_set_text_ms", bench::elapsedMs(timer));
    timer.restart();
    file = {};
    bench::report("stage_free_ms", bench::elapsedMs(timer));
    timer.restart();
    bench::processUntilIdle();
    bench::report("stage_paint_ms", bench::elapsedMs(timer));
    bench::report("stage_open_peak_kib", double(bench::peakResidentKiB()));
    timer.restart();
    const QString text = form.txtDisplayBox.text().toString();
    bench::report("stage_text_ms", bench::elapsedMs(timer));
    bench::report("stage_text_peak_kib", double(bench::peakResidentKiB()));
    timer.restart();
    const QByteArray bytes = runtime::cp932::encode(text);
    bench::report("stage_encode_ms", bench::elapsedMs(timer));
    bench::report("stage_save_peak_kib", double(bench::peakResidentKiB()));
    return bytes.isEmpty() ? 1 : 0;
}

QString mib(double kib)
{
    return QString::number(kib / 1024, 'f', 0) + u" MiB"_s;
}

QString ms(double value)
{
    return value >= 1000 ? QString::number(value / 1000, 'f', 2) + u" s"_s
                         : QString::number(value, 'f', value < 10 ? 1 : 0) + u" ms"_s;
}

QString times(double ratio)
{
    return QString::number(ratio, 'f', 2) + u"×"_s;
}

struct SizeResult
{
    int mib = 0;
    double iconvDecodeMs = -1;
    double iconvEncodeMs = -1;
    std::map<QString, std::vector<double>> values; // one entry per child
    double med(const QString &key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? -1 : bench::median(it->second);
    }
};

// A small line plot of open time against file size, beside the iconv command, as SVG.
void writePlot(const QString &path, const std::vector<SizeResult> &results)
{
    const double width = 560, height = 360, left = 64, right = 150, top = 24, bottom = 48;
    double maxMs = 1, maxMib = 1;
    for (const SizeResult &r : results) {
        maxMs = std::max({maxMs, r.med(u"open_ms"_s), r.iconvDecodeMs * 4.5});
        maxMib = std::max(maxMib, double(r.mib));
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
    for (const SizeResult &r : results) {
        svg += u"<text x='%1' y='%2' text-anchor='middle'>%3 MiB</text>\n"_s.arg(x(r.mib))
                       .arg(height - bottom + 18)
                       .arg(r.mib);
    }
    svg += u"<text x='%1' y='%2' text-anchor='middle'>file size (code page 932 text)</text>\n"_s
                   .arg((left + width - right) / 2)
                   .arg(height - 8);
    struct Curve
    {
        QString label;
        QString colour;
        std::function<double(const SizeResult &)> value;
        bool dashed;
    };
    const std::vector<Curve> curves {
            {u"Open (click to idle)"_s, u"#c0392b"_s,
             [](const SizeResult &r) { return r.med(u"open_ms"_s); }, false},
            {u"goal: 4.5 × iconv"_s, u"#7f8c8d"_s,
             [](const SizeResult &r) { return r.iconvDecodeMs * 4.5; }, true},
            {u"iconv CP932→UTF-8"_s, u"#2980b9"_s,
             [](const SizeResult &r) { return r.iconvDecodeMs; }, false},
    };
    int legend = 0;
    for (const Curve &curve : curves) {
        QString points;
        for (const SizeResult &r : results)
            points += u"%1,%2 "_s.arg(x(r.mib)).arg(y(curve.value(r)));
        svg += u"<polyline fill='none' stroke='%1' stroke-width='2' %2 points='%3'/>\n"_s.arg(
                curve.colour, curve.dashed ? u"stroke-dasharray='6,4'"_s : QString(), points);
        for (const SizeResult &r : results) {
            if (!curve.dashed)
                svg += u"<circle cx='%1' cy='%2' r='3' fill='%3'/>\n"_s.arg(x(r.mib))
                               .arg(y(curve.value(r)))
                               .arg(curve.colour);
        }
        const double ly = top + 16 + 20 * legend++;
        svg += u"<line x1='%1' y1='%2' x2='%3' y2='%2' stroke='%4' stroke-width='2' %5/><text x='%6' y='%7'>%8</text>\n"_s
                       .arg(width - right + 10)
                       .arg(ly)
                       .arg(width - right + 30)
                       .arg(curve.colour, curve.dashed ? u"stroke-dasharray='6,4'"_s : QString())
                       .arg(width - right + 34)
                       .arg(ly + 4)
                       .arg(curve.label.toHtmlEscaped());
    }
    svg += u"</svg>\n"_s;
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(svg.toUtf8());
}

int driver(const QStringList &arguments)
{
    QString dirPath;
    QString svgPath;
    std::vector<int> sizes {1, 8, 32, 64};
    int reps = 3;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--dir")
            dirPath = arguments[i + 1];
        else if (arguments[i] == u"--svg")
            svgPath = arguments[i + 1];
        else if (arguments[i] == u"--reps")
            reps = arguments[i + 1].toInt();
        else if (arguments[i] == u"--sizes") {
            sizes.clear();
            for (const QString &s : arguments[i + 1].split(u','))
                sizes.push_back(s.toInt());
        }
    }
    QTemporaryDir temporary;
    if (dirPath.isEmpty())
        dirPath = temporary.path();
    QDir dir(dirPath);
    dir.mkpath(u"."_s);
    const QString iconv = QStandardPaths::findExecutable(u"iconv"_s);

    std::vector<SizeResult> results;
    for (int size : sizes) {
        SizeResult r;
        r.mib = size;
        const QString name = u"sample-%1MiB.txt"_s.arg(size);
        const QString path = dir.filePath(name);
        bench::writeSampleFile(path, qsizetype(size) << 20);
        // The same text as UTF-8, the input of the encoding reference.
        const QString utf8 = dir.filePath(u"sample-%1MiB.utf8"_s.arg(size));
        {
            QProcess process;
            process.setStandardOutputFile(utf8);
            process.start(iconv, {u"-f"_s, u"CP932"_s, u"-t"_s, u"UTF-8"_s, path});
            process.waitForFinished(600'000);
        }
        std::vector<double> decode, encode;
        for (int i = 0; i < reps; ++i) {
            decode.push_back(
                    bench::runProgramMs(iconv, {u"-f"_s, u"CP932"_s, u"-t"_s, u"UTF-8"_s, path}));
            encode.push_back(
                    bench::runProgramMs(iconv, {u"-f"_s, u"UTF-8"_s, u"-t"_s, u"CP932"_s, utf8}));
            const bench::ChildResult c =
                    bench::runChild({u"child"_s, path, u"saved-%1.txt"_s.arg(size), u"20"_s});
            if (!c.ok) {
                std::fprintf(stderr, "bench_open_save: the %d MiB child failed: %s\n", size,
                             qPrintable(c.error));
                return 1;
            }
            for (const auto &[key, value] : c.values)
                r.values[key].push_back(value);
        }
        r.iconvDecodeMs = bench::median(decode);
        r.iconvEncodeMs = bench::median(encode);
        QFile::remove(utf8);
        std::printf("%d MiB: open %.0f ms (iconv %.0f ms), save %.0f ms + flush %.0f ms (iconv "
                    "%.0f ms), "
                    "peak %.0f MiB, typing %.1f ms median, %.1f ms max, %.0f blocks\n",
                    size, r.med(u"open_ms"_s), r.iconvDecodeMs, r.med(u"save_ms"_s),
                    r.med(u"flush_ms"_s), r.iconvEncodeMs, r.med(u"peak_kib"_s) / 1024,
                    r.med(u"type_median_ms"_s), r.med(u"type_max_ms"_s), r.med(u"blocks"_s));
        std::fflush(stdout);
        results.push_back(std::move(r));
    }

    std::vector<bench::Row> rows;
    for (const SizeResult &r : results) {
        const double open = r.med(u"open_ms"_s);
        rows.push_back({u"Open %1 MiB (click to shown and idle)"_s.arg(r.mib), ms(open),
                        u"iconv -f CP932 -t UTF-8: "_s + ms(r.iconvDecodeMs),
                        times(open / r.iconvDecodeMs), r.mib == 64 ? u"≤ 4.5×"_s : QString(),
                        r.mib == 64 ? bench::verdict(open <= 4.5 * r.iconvDecodeMs) : QString()});
    }
    for (const SizeResult &r : results) {
        const double save = r.med(u"save_ms"_s);
        rows.push_back({u"Save %1 MiB (flush apart: %2)"_s.arg(r.mib).arg(ms(r.med(u"flush_ms"_s))),
                        ms(save), u"iconv -f UTF-8 -t CP932: "_s + ms(r.iconvEncodeMs),
                        times(save / r.iconvEncodeMs), r.mib == 64 ? u"≤ 1.5×"_s : QString(),
                        r.mib == 64 ? bench::verdict(save <= 1.5 * r.iconvEncodeMs) : QString()});
    }
    for (const SizeResult &r : results) {
        const double peak = r.med(u"peak_kib"_s);
        const double fileKib = double(r.mib) * 1024;
        rows.push_back({u"Peak RSS, open then save %1 MiB"_s.arg(r.mib), mib(peak),
                        u"file: %1 MiB"_s.arg(r.mib), times(peak / fileKib),
                        r.mib == 64 ? u"≤ 6×"_s : QString(),
                        r.mib == 64 ? bench::verdict(peak <= 6 * fileKib) : QString()});
    }
    const auto find = [&results](int size) -> const SizeResult * {
        for (const SizeResult &r : results) {
            if (r.mib == size)
                return &r;
        }
        return nullptr;
    };
    if (const SizeResult *small = find(8), *large = find(64); small && large) {
        const double ratio = large->med(u"open_ms"_s) / small->med(u"open_ms"_s);
        rows.push_back({u"Growth: open 64 MiB against open 8 MiB"_s, ms(large->med(u"open_ms"_s)),
                        ms(small->med(u"open_ms"_s)), times(ratio), u"≤ 9×"_s,
                        bench::verdict(ratio <= 9)});
    }
    if (const SizeResult *large = find(64)) {
        const double worst = large->med(u"type_max_ms"_s);
        rows.push_back({u"Typing a character at the end of 64 MiB (median; slowest of 20)"_s,
                        ms(large->med(u"type_median_ms"_s)) + u"; "_s + ms(worst), QString(),
                        QString(), u"< 50 ms"_s, bench::verdict(worst < 50)});
    }
    bench::printTable(u"Open and Save"_s, rows);
    if (!svgPath.isEmpty())
        writePlot(svgPath, results);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == u"child" && arguments.size() == 4)
        return child(arguments[1], arguments[2], arguments[3].toInt());
    if (arguments.value(0) == u"stages" && arguments.size() == 2)
        return stages(arguments[1]);
    return driver(arguments);
}
