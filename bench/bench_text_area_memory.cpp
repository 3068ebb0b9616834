// What the text area's engine (QScintilla, configured as the text area configures it) keeps in
// memory for a text: the peak and the resident set after loading texts of a known number of
// bytes and lines, one child process each, and from them the cost per byte and per line.
//
//   bench_text_area_memory            the table, and the fitted costs
//   bench_text_area_memory --child HOW KIND COUNT
//       one measurement. HOW: "sized" (the document created with room for the text and 1 MiB
//       more), "allocate" (created empty, then SCI_ALLOCATE of that room), "index" (as "sized",
//       with the UTF-16 line character index an accessibility interface asks for). KIND is
//       "empty-lines" (COUNT lines of CR LF alone), "japanese" (COUNT MiB of code page 932 sample
//       text, as UTF-8) or "long-lines" (COUNT bytes of 'x' in lines of 10,000 bytes)
//
//   bench_text_area_memory --open [MIB…]
//       Open as the main window does it (text_file::open, the text area taking the text a batch
//       at a time) of files of ASCII, kanji, kept bytes and empty lines of MIB MiB each (64, 256
//       and 1024 by default), one child each: the peak of resident memory and of address space
//       beyond what the child held before, beside memoryToOpen's estimate of each
//       (runtime/files/memory.h) and its error.
//
//   bench_text_area_memory --largest LIMIT_MIB
//       the largest file of empty lines (CR LF) that opens under an address space limit
//       (RLIMIT_AS) of LIMIT_MIB: each try in a child under that limit reads the file as Open
//       does (text_file::open, which refuses what would not fit) and loads its text into the
//       engine; a try that is accepted but then fails to allocate is reported as such.
//
//   bench_text_area_memory --replace
//       すべて置換 in the text area of texts with millions of matches, the match as long as its
//       replacement, shorter and longer, one child each: the peak's growth beside what the matches
//       remove and insert, and from it the cost of each replacement beyond those bytes, which
//       memoryToReplace counts (runtime/files/memory.h).
//
// The figures are the growth of the child's VmHWM and VmRSS (/proc/self/status) from just
// before the engine is given the text to after it is loaded and drawn; the text itself, held
// by the child meanwhile, is not counted in the growth.

#include "support/measure.h"
#include "support/sample_text.h"
#include "support/text_area.h"
#include "tests/support/opened_text.h"

#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/error.h"
#include "runtime/files/memory.h"
#include "runtime/files/sequential_files.h"
#include "runtime/files/utf8_text.h"
#include "runtime/gui/application.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/scintilla.h"
#include "runtime/gui/services.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_search.h"
#include "tests/support/file_kinds.h"
#include "tests/support/host_form.h"
#include "text_file/text_file.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray textOf(const QString &kind, qint64 count)
{
    if (kind == u"empty-lines"_s) {
        QByteArray text(count * 2, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i) {
            text[2 * i] = '\r';
            text[2 * i + 1] = '\n';
        }
        return text;
    }
    if (kind == u"japanese"_s)
        return test_support::decoded(bench::sampleCp932(count << 20)).takeBytes();
    // lines of 10,000 bytes: the cost per line is lost in the cost per byte
    QByteArray text(count, 'x');
    for (qint64 i = 9998; i + 1 < count; i += 10'000) {
        text[i] = '\r';
        text[i + 1] = '\n';
    }
    return text;
}

// Resets VmHWM to the resident set now, so that the peak measured is the load's own.
void resetPeak()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

int child(int argc, char **argv, const QString &how, const QString &kind, qint64 count)
{
    QApplication app(argc, argv);
    const QByteArray text = textOf(kind, count);
    qint64 lines = 1;
    for (const char c : text)
        lines += c == '\n' ? 1 : 0;

    QsciScintillaBase box;
    box.resize(640, 480);
    box.show();
    bench::processUntilIdle();
    resetPeak();
    const qint64 rssBefore = bench::residentKiB();
    const qint64 peakBefore = bench::peakResidentKiB();

    using Sci = QsciScintillaBase;
    const auto send = [&box](unsigned int message, unsigned long w = 0, long l = 0) {
        return box.SendScintilla(message, w, l);
    };
    const auto room = static_cast<unsigned long>(text.size() + (1 << 20));
    const long document =
            send(Sci::SCI_CREATEDOCUMENT, how == u"allocate"_s ? 0 : room,
                 Sci::SC_DOCUMENTOPTION_TEXT_LARGE | Sci::SC_DOCUMENTOPTION_STYLES_NONE);
    send(Sci::SCI_SETDOCPOINTER, 0, document);
    send(Sci::SCI_RELEASEDOCUMENT, 0, document);
    if (how == u"index"_s)
        send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
    send(Sci::SCI_SETMODEVENTMASK, 0);
    send(Sci::SCI_SETUNDOCOLLECTION, 0);
    if (how == u"allocate"_s)
        send(Sci::SCI_ALLOCATE, room);
    box.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.constData());
    send(Sci::SCI_SETUNDOCOLLECTION, 1);
    send(Sci::SCI_EMPTYUNDOBUFFER);
    send(Sci::SCI_SETMODEVENTMASK, 0, Sci::SC_MODEVENTMASKALL);
    bench::processUntilIdle();

    bench::report("bytes", double(text.size()));
    bench::report("lines", double(lines));
    bench::report("engine_lines", double(send(Sci::SCI_GETLINECOUNT)));
    bench::report("peak_growth_kib", double(bench::peakResidentKiB() - peakBefore));
    bench::report("rss_growth_kib", double(bench::residentKiB() - rssBefore));
    return 0;
}

// Loads the text into the engine as the text area does; false if the engine ran out of memory.
bool load(QsciScintillaBase &box, const QByteArray &text)
{
    using Sci = QsciScintillaBase;
    const auto send = [&box](unsigned int message, unsigned long w = 0, long l = 0) {
        return box.SendScintilla(message, w, l);
    };
    const long document =
            send(Sci::SCI_CREATEDOCUMENT, static_cast<unsigned long>(text.size()),
                 Sci::SC_DOCUMENTOPTION_TEXT_LARGE | Sci::SC_DOCUMENTOPTION_STYLES_NONE);
    if (document == 0)
        return false;
    send(Sci::SCI_SETDOCPOINTER, 0, document);
    send(Sci::SCI_RELEASEDOCUMENT, 0, document);
    send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
    send(Sci::SCI_SETMODEVENTMASK, 0);
    send(Sci::SCI_SETUNDOCOLLECTION, 0);
    box.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.constData());
    send(Sci::SCI_SETUNDOCOLLECTION, 1);
    send(Sci::SCI_SETMODEVENTMASK, 0, Sci::SC_MODEVENTMASKALL);
    return send(Sci::SCI_GETSTATUS) == 0 && send(Sci::SCI_GETLENGTH) == text.size();
}

// One try of --largest: prints "outcome" 0 (refused), 1 (opened) or -1 (accepted, then out of
// memory).
int openChild(int argc, char **argv, qint64 limitMiB, const QString &path)
{
    const rlimit limit {rlim_t(limitMiB) << 20, rlim_t(limitMiB) << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    QApplication app(argc, argv);
    QsciScintillaBase box;
    box.resize(640, 480);
    box.show();
    bench::processUntilIdle();
    double outcome = -1;
    try {
        test_support::OpenedText file = test_support::openWhole(path);
        outcome = load(box, file.text.bytes()) ? 1 : -1;
        file = {};
        bench::processUntilIdle();
    } catch (const runtime::Error &e) {
        outcome = e.cause() == runtime::Cause::TooLarge ||
                        e.cause() == runtime::Cause::TooLittleMemory
                ? 0
                : -1;
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::bad_alloc &) {
        outcome = -1;
    }
    bench::report("outcome", outcome);
    bench::report("peak_kib", double(bench::peakResidentKiB()));
    return 0;
}

int largest(qint64 limitMiB)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(u"empty-lines.txt"_s);
    const auto tryLines = [&](qint64 lines) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return -2.0;
        const QByteArray block = QByteArray("\r\n").repeated(1 << 20);
        for (qint64 left = lines; left > 0; left -= 1 << 20)
            file.write(block.constData(), 2 * std::min<qint64>(left, 1 << 20));
        file.close();
        const bench::ChildResult r =
                bench::runChild({u"--open-child"_s, QString::number(limitMiB), path});
        const double outcome = r.ok ? r.value(u"outcome"_s) : -1;
        std::printf("| %lld | %lld | %s | %.0f |\n", static_cast<long long>(lines),
                    static_cast<long long>(2 * lines),
                    outcome > 0            ? "opened"
                            : outcome == 0 ? "refused"
                                           : "FAILED (out of memory)",
                    r.value(u"peak_kib"_s) / 1024);
        std::fflush(stdout);
        return outcome;
    };
    std::printf("Under RLIMIT_AS = %lld MiB:\n\n| empty lines | file bytes | outcome | peak RSS "
                "MiB |\n|---|---|---|---|\n",
                static_cast<long long>(limitMiB));
    qint64 low = 0;                           // opens
    qint64 high = runtime::maxInputBytes / 2; // refused (or the size limit)
    bool failed = false;
    while (high - low > std::max<qint64>(low / 100, 1 << 16)) {
        const qint64 middle = low + (high - low) / 2;
        const double outcome = tryLines(middle);
        failed = failed || outcome < 0;
        if (outcome > 0)
            low = middle;
        else
            high = middle;
    }
    std::printf("\nlargest that opens: %lld empty lines, %lld bytes%s\n",
                static_cast<long long>(low), static_cast<long long>(2 * low),
                failed ? "; some file accepted then ran out of memory" : "");
    return failed ? 1 : 0;
}

qint64 statusBytes(const char *key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)))
                           .trimmed()
                           .split(' ')
                           .value(0)
                           .toLongLong() *
                    1024;
    return 0;
}

class Host : public runtime::Form
{
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 9000, .clientHeight = 7000}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {0, 0, 9000, 7000}}};
};

// One Open as the main window does it, of the file at `path`: its peak resident memory and
// address space beyond what the process held before, beside the file's figures.
int measureOpen(int argc, char **argv, const QString &path)
{
    runtime::Application app(argc, argv, {.title = u"bench"_s, .version = u"1"_s});
    Host &host = runtime::form<Host>();
    runtime::show(host);
    bench::processUntilIdle();
    // A limit of address space far beyond the open's, as the runtime keeps the threads to one
    // heap under any such limit (runtime/files/memory.cpp): what the open takes of it so shows.
    const auto far = rlim_t(statusBytes("VmSize:") + (qint64(1) << 40));
    const rlimit limit {far, far};
    ::setrlimit(RLIMIT_AS, &limit);
    runtime::memoryLimits();
    resetPeak();
    const qint64 resident = statusBytes("VmRSS:");
    const qint64 space = statusBytes("VmSize:");
    qint64 fileBytes = 0;
    qint64 textBytes = 0;
    qint64 lines = 0;
    {
        const text_file::Opened file = text_file::open(path);
        fileBytes = QFileInfo(path).size();
        textBytes = file.text->size();
        lines = file.text->survey().lines();
        host.txtBox.setText(*file.text);
    }
    bench::processUntilIdle();
    bench::report("file_bytes", double(fileBytes));
    bench::report("text_bytes", double(textBytes));
    bench::report("lines", double(lines));
    bench::report("peak_growth", double(statusBytes("VmHWM:") - resident));
    bench::report("space_growth", double(statusBytes("VmPeak:") - space));
    const runtime::MemoryNeed need = runtime::memoryToOpen(fileBytes, textBytes, lines);
    bench::report("need_resident", double(need.resident));
    bench::report("need_space", double(need.addressSpace));
    return 0;
}

// The table of Open's peak for each kind of file at a few sizes, and the error of its estimate.
int openTable(const QList<qint64> &sizesMiB)
{
    const QTemporaryDir dir;
    std::printf("| file | MiB | text MiB | lines | peak growth MiB | estimate | error | "
                "address space growth MiB | estimate | error |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n");
    for (const QString &kind : test_support::fileKinds()) {
        for (const qint64 mib : sizesMiB) {
            const QString path = dir.filePath(u"open.txt"_s);
            if (!test_support::writeFileOfKind(path, kind, mib << 20))
                return 1;
            const bench::ChildResult r = bench::runChild({u"--measure-open"_s, path});
            QFile::remove(path);
            if (!r.ok) {
                std::printf("| %s | %lld | failed: %s |\n", qPrintable(kind),
                            static_cast<long long>(mib), qPrintable(r.error));
                continue;
            }
            const double peak = r.value(u"peak_growth"_s);
            const double space = r.value(u"space_growth"_s);
            const double needResident = r.value(u"need_resident"_s);
            const double needSpace = r.value(u"need_space"_s);
            std::printf(
                    "| %s | %lld | %.1f | %.0f | %.1f | %.1f | %+.1f %% | %.1f | %.1f | %+.1f %% "
                    "|\n",
                    qPrintable(kind), static_cast<long long>(mib),
                    r.value(u"text_bytes"_s) / 1048576, r.value(u"lines"_s), peak / 1048576,
                    needResident / 1048576, (needResident / peak - 1) * 100, space / 1048576,
                    needSpace / 1048576, (needSpace / space - 1) * 100);
            std::fflush(stdout);
        }
    }
    return 0;
}

// A text of `matches` lines "ab" with "a" replaced by `replacement`, in the text area as the main
// window has it, undo history on.
int replaceChild(int argc, char **argv, qint64 matches, const QString &looked,
                 const QString &replacement)
{
    runtime::Application app(argc, argv, {});
    auto &host = runtime::form<test_support::Host>();
    runtime::show(host);
    host.txtBox.setText(runtime::Utf8Text(QByteArray("ab\r\n").repeated(matches)));
    bench::processUntilIdle();
    resetPeak();
    const qint64 peakBefore = bench::peakResidentKiB();
    const auto replaced = runtime::TextBoxSearch(host.txtBox)
                                  .replaceAll({.text = looked, .replacement = replacement});
    bench::processUntilIdle();
    bench::report("replaced", double(replaced.count));
    bench::report("peak_growth_bytes", double(bench::peakResidentKiB() - peakBefore) * 1024);
    bench::report("estimate_bytes",
                  double(runtime::memoryToReplace(matches, looked.toUtf8().size(),
                                                  replacement.toUtf8().size(),
                                                  bench::textLength(host.txtBox))));
    runtime::forms().end();
    return 0;
}

int replaceTable()
{
    struct ReplaceCase
    {
        QString looked;
        QString replacement;
    };
    const qint64 matches = 4'000'000;
    std::printf(
            "| すべて置換 of %lld matches | peak growth MiB | its bytes MiB | beyond them, bytes a "
            "match | memoryToReplace MiB |\n|---|---|---|---|---|\n",
            static_cast<long long>(matches));
    for (const ReplaceCase &c : {ReplaceCase {u"a"_s, u"b"_s}, ReplaceCase {u"ab"_s, QString()},
                                 ReplaceCase {u"a"_s, u"置換"_s}}) {
        const bench::ChildResult r = bench::runChild(
                {u"--replace-child"_s, QString::number(matches), c.looked, c.replacement});
        if (!r.ok || r.value(u"replaced"_s) != double(matches)) {
            std::printf("| %s → %s | failed: %s | | | |\n", qPrintable(c.looked),
                        qPrintable(c.replacement), qPrintable(r.error));
            continue;
        }
        const qint64 looked = c.looked.toUtf8().size();
        const qint64 replacement = c.replacement.toUtf8().size();
        const double growth = r.value(u"peak_growth_bytes"_s);
        // The text's growth, and the buffer's move for it, are not the replacements' own.
        const double grown = double(std::max<qint64>(0, matches * (replacement - looked)));
        const double moved = grown > 0 ? double(matches) * 4 + grown : 0;
        const double own = double(matches * (looked + replacement));
        std::printf("| \"%s\" → \"%s\" | %.1f | %.1f | %.0f | %.1f |\n", qPrintable(c.looked),
                    qPrintable(c.replacement), growth / 1048576, own / 1048576,
                    (growth - own - grown - moved) / double(matches),
                    r.value(u"estimate_bytes"_s) / 1048576);
    }
    return 0;
}

struct Case
{
    QString kind;
    qint64 count;
    QString label;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     std::atoll(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--open-child") == 0)
        return openChild(argc, argv, std::atoll(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "--replace-child") == 0)
        return replaceChild(argc, argv, std::atoll(argv[2]), QString::fromUtf8(argv[3]),
                            QString::fromUtf8(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "--measure-open") == 0)
        return measureOpen(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--open") == 0) {
        QList<qint64> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.append(std::atoll(argv[i]));
        return openTable(sizes.isEmpty() ? QList<qint64> {64, 256, 1024} : sizes);
    }
    if (argc == 2 && std::strcmp(argv[1], "--replace") == 0)
        return replaceTable();
    if (argc == 3 && std::strcmp(argv[1], "--largest") == 0)
        return largest(std::atoll(argv[2]));

    const std::vector<Case> cases {
            {u"long-lines"_s, 100'000'000, u"100 MB in lines of 10,000 bytes"_s},
            {u"japanese"_s, 16, u"16 MiB of Japanese lines"_s},
            {u"japanese"_s, 64, u"64 MiB of Japanese lines"_s},
            {u"empty-lines"_s, 1'000'000, u"1 M empty lines"_s},
            {u"empty-lines"_s, 10'000'000, u"10 M empty lines"_s},
            {u"empty-lines"_s, 50'000'000, u"50 M empty lines"_s},
    };
    std::printf("| text | UTF-8 bytes | lines | how | peak growth MiB | resident growth MiB | "
                "peak bytes/byte | peak bytes/line |\n|---|---|---|---|---|---|---|---|\n");
    double perByte = 0;
    for (const Case &c : cases) {
        for (const QString &how : {u"allocate"_s, u"sized"_s, u"index"_s}) {
            const bench::ChildResult r =
                    bench::runChild({u"--child"_s, how, c.kind, QString::number(c.count)});
            if (!r.ok) {
                std::printf("| %s | failed: %s |\n", qPrintable(c.label), qPrintable(r.error));
                continue;
            }
            const double bytes = r.value(u"bytes"_s);
            const double lines = r.value(u"lines"_s);
            const double peak = r.value(u"peak_growth_kib"_s) * 1024;
            const double rss = r.value(u"rss_growth_kib"_s) * 1024;
            if (c.kind == u"long-lines"_s && how == u"sized"_s)
                perByte = peak / bytes;
            const QString perLine = c.kind == u"long-lines"_s
                    ? QString()
                    : QString::number((peak - perByte * bytes) / lines, 'f', 1);
            std::printf("| %s | %.0f | %.0f | %s | %.1f | %.1f | %.2f | %s |\n",
                        qPrintable(c.label), bytes, lines, qPrintable(how), peak / 1048576,
                        rss / 1048576, peak / bytes, qPrintable(perLine));
        }
    }
    return 0;
}
