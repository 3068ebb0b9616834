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
// The figures are the growth of the child's VmHWM and VmRSS (/proc/self/status) from just
// before the engine is given the text to after it is loaded and drawn; the text itself, held
// by the child meanwhile, is not counted in the growth.

#include "support/measure.h"
#include "support/sample_text.h"

#include "runtime/files/codepage932.h"
#include "runtime/files/utf8_text.h"

#include <QApplication>
#include <QFile>

// QScintilla's header uses Qt's keywords, which the build turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef signals
#undef slots

#include <cstdio>
#include <cstring>
#include <vector>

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
        return runtime::Utf8Text::fromString(
                       runtime::cp932::decode(bench::sampleCp932(count << 20)).text)
                .takeBytes();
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
    QCoreApplication app(argc, argv);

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
