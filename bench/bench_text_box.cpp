// The text area alone with a large text: loading it, and the cost of a keystroke, a caret move,
// Ctrl+A and Ctrl+End at its start, middle and end, first with no accessible interface and then
// with one alive and asked what an assistive tool asks after each key.
// bench_text_box [MiB]      the generated Japanese text of that size
// bench_text_box line [MB]  one line of that many bytes of UTF-8 (10 by default), as a Markdown
//                           table: its open, Ctrl+End, keys at its start, middle and end beside a
//                           key in a line of 100 bytes, and the peak memory beside the line's size

#include "runtime/files/cp932/codepage932.h"
#include "runtime/gui/application.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/services.h"
#include "runtime/gui/text_box.h"
#include "support/measure.h"
#include "support/sample_text.h"
#include "tests/support/host_form.h"
#include "tests/support/opened_text.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using test_support::Host;

namespace {

// Milliseconds from the start of step until the event loop is idle again, so the repaints and
// posted work that step sets off count as well as the call itself. The closing empty passes of
// processUntilIdle are part of the figure.
double timed(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    bench::processUntilIdle();
    return bench::elapsedMs(timer);
}

// Median milliseconds of a keystroke at each place, from the key to the process idle.
void typing(runtime::MultiLineTextBox &box, const char *label, QAccessibleTextInterface *text)
{
    // Scintilla counts positions in bytes, so the middle is half of the bytes, not half of the
    // characters.
    const long length = box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const std::pair<const char *, long> places[] = {
            {"start", 0L}, {"middle", length / 2}, {"end", length}};
    for (const auto &[place, position] : places) {
        // The jump is painted to the end before the first key, or its scrolling would be charged
        // to that key.
        box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(position));
        bench::processUntilIdle();
        std::vector<double> keys;
        // With 15 samples the median is the eighth smallest, a time really measured, and a few
        // slow outliers do not move it.
        for (int i = 0; i < 15; ++i)
            keys.push_back(timed([&] {
                QTest::keyClick(&box, Qt::Key_A);
                // The question is asked inside the timed step, straight after the key, so its cost
                // is part of the keystroke. In the plain pass text is null and only the key
                // counts.
                if (text) {
                    int start = 0;
                    int end = 0;
                    text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start,
                                       &end);
                }
            }));
        std::vector<double> moves;
        // The 15 letters just typed give the caret room to move, even at the start of the text:
        // from position 15 it steps back to 0.
        for (int i = 0; i < 15; ++i)
            moves.push_back(timed([&] {
                QTest::keyClick(&box, Qt::Key_Left);
                if (text)
                    (void)text->cursorPosition();
            }));
        // The name must hold no space, as in plain_type_start_ms, because runChild accepts only
        // lines of two parts.
        const QByteArray key = QByteArray(label) + "_type_" + place + "_ms";
        bench::report(key.constData(), bench::median(keys));
        const QByteArray move = QByteArray(label) + "_caret_" + place + "_ms";
        bench::report(move.constData(), bench::median(moves));
    }
    const QByteArray selectAll = QByteArray(label) + "_select_all_ms";
    bench::report(selectAll.constData(),
                  timed([&] { QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier); }));
    // This key comes after Ctrl+A, so it starts from a selection of the whole text and its time
    // includes dropping that.
    const QByteArray end = QByteArray(label) + "_ctrl_end_ms";
    bench::report(end.constData(),
                  timed([&] { QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier); }));
}

// One decimal below 10 and none from there on: 9.87 gives 9.9 ms and 12.3 gives 12 ms.
QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 1 : 0) + u" ms"_s;
}

QString times(double ratio)
{
    return QString::number(ratio, 'f', 2) + u"×"_s;
}

// Milliseconds of each of 7 keys typed at position, from the key to the process idle.
std::vector<double> keysAt(runtime::MultiLineTextBox &box, long position)
{
    box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(position));
    bench::processUntilIdle();
    std::vector<double> keys;
    for (int i = 0; i < 7; ++i)
        keys.push_back(timed([&] { QTest::keyClick(&box, Qt::Key_A); }));
    return keys;
}

// The order of the steps matters: the load, Ctrl+End before anything else moves the caret, the
// keys, the peak memory, and only then the short line that serves as reference.
void longLine(runtime::MultiLineTextBox &box, runtime::Utf8Text text)
{
    // The size is read before text is moved into the box, and the last row needs it again.
    const double bytes = double(text.size());
    const QString line = QString::number(bytes / 1e6, 'g', 3) + u" MB line"_s;
    std::vector<bench::Row> rows;
    const double open = timed([&] { box.setText(std::move(text)); });
    rows.push_back({u"Open: the "_s + line + u" set and painted, to idle"_s, ms(open), {}, {}});
    const double end = timed([&] { QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier); });
    rows.push_back({u"Ctrl+End from its start, key to idle"_s, ms(end), {}, {}});

    const long length = box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const std::pair<QString, long> places[] = {
            {u"start"_s, 0L}, {u"middle"_s, length / 2}, {u"end"_s, length}};
    std::vector<std::pair<QString, std::vector<double>>> typed;
    for (const auto &[place, position] : places)
        typed.emplace_back(place, keysAt(box, position));
    // The peak of a process never falls, so it is read here, before the reference line is loaded,
    // and leaves that work out. It is turned into bytes to be divided by the size of the line.
    const double peak = double(bench::peakResidentKiB()) * 1024;

    // Three copies of 34 bytes make 102, the line of about 100 bytes in the table. The same box is
    // used, so the two medians differ by the length of the line and not by the widget.
    box.setText(runtime::Utf8Text(u"短い一行のテキスト、abc "_s.toUtf8().repeated(3)));
    bench::processUntilIdle();
    const double shortKey = bench::median(keysAt(box, 50));
    for (const auto &[place, keys] : typed) {
        const double median = bench::median(keys);
        // keysAt returns 7 values, so max_element has an element to point at. A median of 30 ms
        // against 10 ms in the short line gives 3.00×.
        rows.push_back({u"A key at its "_s + place + u", key to idle (median; slowest of 7)"_s,
                        ms(median) + u"; "_s + ms(*std::max_element(keys.begin(), keys.end())),
                        u"a key in a line of 100 bytes: "_s + ms(shortKey),
                        times(median / shortKey)});
    }
    // The ratio is taken in bytes while the cells show MiB: the default line reads 9.5 MiB, and a
    // peak of 95 MiB beside it gives 9.96×.
    rows.push_back({u"Peak RSS"_s, QString::number(peak / double(1 << 20), 'f', 0) + u" MiB"_s,
                    u"the line: "_s + QString::number(bytes / double(1 << 20), 'f', 1) + u" MiB"_s,
                    times(peak / bytes)});
    bench::printTable(u"One "_s + line + u" in the text area alone"_s, rows);
}

} // namespace

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, {});
    const bool oneLine = argc > 1 && QByteArrayView(argv[1]) == "line";
    runtime::Utf8Text text;
    if (oneLine) {
        const qsizetype bytes = (argc > 2 ? QByteArray(argv[2]).toLongLong() : 10) * 1'000'000;
        const QByteArray piece = u"長い一行のテキスト、abc "_s.toUtf8();
        text = runtime::Utf8Text(piece.repeated(bytes / piece.size()));
    } else {
        const qsizetype mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 64;
        text = test_support::decoded(bench::sampleCp932(mib << 20));
    }
    if (!oneLine)
        bench::report("utf8_mib", double(text.size()) / double(1 << 20));

    auto &host = runtime::form<Host>();
    runtime::show(host);
    runtime::MultiLineTextBox &box = host.txtBox;
    box.setFocus();
    bench::processUntilIdle();
    if (oneLine) {
        longLine(box, std::move(text));
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    box.setText(std::move(text));
    bench::report("set_text_ms", bench::elapsedMs(timer));
    timer.restart();
    bench::processUntilIdle();
    bench::report("first_paint_ms", bench::elapsedMs(timer));
    bench::report("rss_kib", double(bench::residentKiB()));

    typing(box, "plain", nullptr);

    QAccessibleInterface *accessible = nullptr;
    bench::report("accessible_ms",
                  timed([&] { accessible = QAccessible::queryAccessibleInterface(&box); }));
    typing(box, "accessible", accessible->textInterface());
    bench::report("peak_kib", double(bench::peakResidentKiB()));
    return 0;
}
