// The text area alone with a large text: loading it, and the cost of a keystroke, a caret move,
// Ctrl+A and Ctrl+End at its start, middle and end, first with no accessible interface and then
// with one alive and asked what an assistive tool asks after each key.
// bench_text_box [MiB]      the generated Japanese text of that size
// bench_text_box line [MB]  one line of that many bytes of UTF-8 (10 by default)

#include "runtime/files/codepage932.h"
#include "runtime/gui/application.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/services.h"
#include "runtime/gui/text_box.h"
#include "support/measure.h"
#include "support/sample_text.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 120, 5900, 5800}}};
};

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
    const long length = box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const std::pair<const char *, long> places[] = {
            {"start", 0L}, {"middle", length / 2}, {"end", length}};
    for (const auto &[place, position] : places) {
        box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(position));
        bench::processUntilIdle();
        std::vector<double> keys;
        for (int i = 0; i < 15; ++i)
            keys.push_back(timed([&] {
                QTest::keyClick(&box, Qt::Key_A);
                if (text) {
                    int start = 0;
                    int end = 0;
                    text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start,
                                       &end);
                }
            }));
        std::vector<double> moves;
        for (int i = 0; i < 15; ++i)
            moves.push_back(timed([&] {
                QTest::keyClick(&box, Qt::Key_Left);
                if (text)
                    (void)text->cursorPosition();
            }));
        const QByteArray key = QByteArray(label) + "_type_" + place + "_ms";
        bench::report(key.constData(), bench::median(keys));
        const QByteArray move = QByteArray(label) + "_caret_" + place + "_ms";
        bench::report(move.constData(), bench::median(moves));
    }
    const QByteArray selectAll = QByteArray(label) + "_select_all_ms";
    bench::report(selectAll.constData(),
                  timed([&] { QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier); }));
    const QByteArray end = QByteArray(label) + "_ctrl_end_ms";
    bench::report(end.constData(),
                  timed([&] { QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier); }));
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
        text = runtime::cp932::decode(bench::sampleCp932(mib << 20));
    }
    bench::report("utf8_mib", double(text.size()) / double(1 << 20));

    auto &host = runtime::form<Host>();
    runtime::show(host);
    runtime::MultiLineTextBox &box = host.txtBox;
    box.setFocus();
    bench::processUntilIdle();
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

#include "bench_text_box.moc"
