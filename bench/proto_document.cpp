// Where the time of an open goes: decoding, QTextDocument, QPlainTextEdit, the first paint.
// proto_document VARIANT [MiB]: one variant per process, so each starts from a clean heap.

#include "support/sample_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <iconv.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

// One UTF-16 unit per input byte is room enough, as a character of one or two bytes becomes one
// unit. Three bytes holding one ASCII letter and one kana reserve 3 units, and the text is cut to
// the 2 written. Naming the byte order keeps iconv from writing a byte order mark.
QString decode(const QByteArray &bytes)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    QString text(bytes.size(), Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *out = reinterpret_cast<char *>(text.data());
    size_t outLeft = size_t(text.size()) * 2;
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    text.truncate((out - reinterpret_cast<char *>(text.data())) / 2);
    return text;
}

// Linux gives ru_maxrss in KiB, as the highest value since the process started.
long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The second field of statm is the resident set in pages, counted here as 4 KiB each: 25,600 pages
// give 100 MiB.
long rssMiB()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) == 2)
        std::fclose(f);
    return resident * 4 / 1024;
}

} // namespace

// A variant name other than the four tested leaves the edit empty, so its figures are those of the
// bare widget.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString variant = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("edit");
    const int mib = argc > 2 ? atoi(argv[2]) : 64;
    const QByteArray bytes = bench::sampleCp932(qsizetype(mib) << 20);
    QElapsedTimer clock;
    clock.start();
    QString text = decode(bytes);
    // restart returns the time so far and begins the next stage; the restart before each build
    // drops the time spent on printing and setup.
    const qint64 decodeMs = clock.restart();
    std::printf("text %lld units; after decode: rss %ld MiB peak %ld MiB\n",
                static_cast<long long>(text.size()), rssMiB(), peakKiB() / 1024);
    qint64 buildMs = 0, paintMs = 0;
    int blocks = 0;
    if (variant == u"doc" || variant == u"doc-layout") {
        QTextDocument doc;
        doc.setUndoRedoEnabled(false);
        // QPlainTextEdit requires this layout class, so the variant shows the document as the
        // widget would hold it. It is set before the text, so that the build runs with it.
        if (variant == u"doc-layout")
            doc.setDocumentLayout(new QPlainTextDocumentLayout(&doc));
        clock.restart();
        doc.setPlainText(text);
        buildMs = clock.restart();
        blocks = doc.blockCount();
    } else {
        QPlainTextEdit edit;
        edit.resize(320, 170);
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.show();
        // The empty window is shown and painted now, to keep that out of the build time.
        app.processEvents();
        clock.restart();
        if (variant == u"edit")
            edit.setPlainText(text);
        else if (variant == u"edit-doc")
            edit.document()->setPlainText(text);
        buildMs = clock.restart();
        std::printf("after build: rss %ld MiB peak %ld MiB\n", rssMiB(), peakKiB() / 1024);
        // repaint draws at once, and processEvents then handles what is still queued. The document
        // variants have no widget and leave the paint time at 0.
        edit.repaint();
        app.processEvents();
        paintMs = clock.restart();
        blocks = edit.blockCount();
    }
    std::printf(
            "%s %d MiB: decode %lld ms, build %lld ms, paint %lld ms, %d blocks, peak %ld MiB\n",
            qPrintable(variant), mib, decodeMs, buildMs, paintMs, blocks, peakKiB() / 1024);
    return 0;
}
