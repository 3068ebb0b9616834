// Find and replace in the largest text, through the real main window and find window: the next
// match when it is the last bytes of a 64 MiB file (of code page 932: 93 MiB of UTF-8 in the
// text area), replacing 100,000 matches in it and undoing that,
// and a key typed into the find field with that text loaded, beside `grep -c` on the same bytes
// in the same run.
//   bench_find [--dir DIR] [--reps N] [--mib M]

#include "accessory/find_replace.h"
#include "main_window/form1.h"
#include "runtime/files/cp932/codepage932.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "support/measure.h"
#include "support/sample_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;
using accessory::FindReplace;
using main_window::Form1;

namespace {

// Events are processed until idle before the clock is read, so work the step leaves queued counts
// towards its time.
double timed(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    bench::processUntilIdle();
    return bench::elapsedMs(timer);
}

QString ms(double value)
{
    // A negative value marks a failed measurement, as grepMs returns it, and prints as a dash.
    // Values under 10 get two decimals, others one: 3.456 becomes "3.46 ms" and 12.34 becomes
    // "12.3 ms".
    return value < 0 ? u"—"_s : QString::number(value, 'f', value < 10 ? 2 : 1) + u" ms"_s;
}

QString ratio(double measured, double reference)
{
    // A reference of zero or less gives a dash, which covers both a failed grep and a division by
    // zero. 30 against 20 gives "1.50×".
    return measured < 0 || reference <= 0 ? u"—"_s
                                          : QString::number(measured / reference, 'f', 2) + u'×';
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// grep's output goes to a pipe: GNU grep stops at the first match when it writes to /dev/null,
// even counting.
double grepMs(const QStringList &arguments, int reps)
{
    std::vector<double> runs;
    for (int i = 0; i < reps; ++i) {
        QProcess grep;
        QElapsedTimer timer;
        timer.start();
        grep.start(u"grep"_s, arguments);
        // grep exits with 1 when no line matches and with 2 on an error, so either one, like a
        // timeout, discards all the runs and gives -1.
        if (!grep.waitForFinished(60'000) || grep.exitCode() != 0)
            return -1;
        runs.push_back(bench::elapsedMs(timer));
        grep.readAllStandardOutput();
    }
    return bench::median(runs);
}

// The sample text with the word at the start of evenly spaced lines, `count` of them.
QByteArray withWordOnLines(const QByteArray &text, const QByteArray &word, int count)
{
    const qsizetype lines = text.count("\r\n");
    const qsizetype every = std::max<qsizetype>(1, lines / count);
    QByteArray out;
    out.reserve(text.size() + word.size() * count);
    qsizetype at = 0;
    int placed = 0;
    for (qsizetype line = 0; at < text.size(); ++line) {
        const qsizetype end = text.indexOf("\r\n", at);
        // The line end is copied with its line; a last line without one runs to the end of the
        // text.
        const qsizetype next = end < 0 ? text.size() : end + 2;
        if (line % every == 0 && placed < count) {
            out += word;
            ++placed;
        }
        out.append(text.constData() + at, next - at);
        at = next;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, {.title = u"サヤリノ"_s, .version = u"1.00.0002"_s});
    std::map<QString, QString> options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Arguments are taken in pairs and the two leading dashes cut off, so "--reps 9" is stored as
    // reps = 9. A last argument without a partner is ignored.
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2)
        options[arguments[i].mid(2)] = arguments[i + 1];
    const int reps = options.contains(u"reps"_s) ? options[u"reps"_s].toInt() : 5;
    const qsizetype size = qsizetype(options.contains(u"mib"_s) ? options[u"mib"_s].toInt() : 64)
            << 20;
    QTemporaryDir scratch;
    const QDir dir(options.contains(u"dir"_s) ? options[u"dir"_s] : scratch.path());
    std::vector<QString> prompts;
    // Message boxes are answered with 1 at once, so none waits for a user during a timed step.
    // Their prompts are kept for checking what replace-all reported.
    runtime::Application::instance().setMessageBoxResponder(
            [&](const runtime::MessageBoxRequest &request) {
                prompts.push_back(request.prompt);
                return 1;
            });

    // The sample text as the text area holds it, with the word looked for at its very end.
    const QByteArray cp932 = bench::sampleCp932(size);
    const QByteArray sample =
            runtime::cp932::decode(
                    cp932, runtime::cp932::Survey(cp932, runtime::cp932::LineEnds::AsTheyAre))
                    .takeBytes();
    const QByteArray last = u"終わりの印 EndOfText\r\n"_s.toUtf8();
    // The marker line takes the place of as many bytes at the end, so the text keeps the sample's
    // size.
    const QByteArray findText = sample.left(sample.size() - last.size()) + last;
    const QString findPath = dir.filePath(u"find.txt"_s);
    const QByteArray word = u"置換語"_s.toUtf8();
    constexpr int Matches = 100'000;
    const QByteArray replaceText = withWordOnLines(sample, word, Matches);
    const QString replacePath = dir.filePath(u"replace.txt"_s);
    if (!write(findPath, findText) || !write(replacePath, replaceText)) {
        std::fprintf(stderr, "bench_find: cannot write into %s\n", qPrintable(dir.path()));
        return 1;
    }

    Form1 &main = runtime::form<Form1>();
    runtime::show(main);
    main.txtDisplayBox.setText(runtime::Utf8Text(findText));
    bench::processUntilIdle();
    // The find window's click handlers return at once until FindReplace::open() has given it a
    // text area, so the find action is triggered before any button is clicked.
    main.keyFind.action()->trigger();
    FindReplace &window = runtime::form<FindReplace>();
    bench::processUntilIdle();

    // Returns the median time of a click on the find button; end is the byte position where the
    // match must stop, which is checked after each run.
    const auto findNext = [&](const QString &text, bool matchCase, qsizetype end) {
        window.txtFind.setText(text);
        window.chkMatchCase.setValue(matchCase);
        std::vector<double> runs;
        for (int i = 0; i < reps; ++i) {
            // Each run starts from the top again; otherwise the next one would begin at the match
            // just found instead of crossing the whole text.
            main.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
            bench::processUntilIdle();
            runs.push_back(timed([&] { window.cmdFindNext.click(); }));
            if (main.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND) != end)
                std::fprintf(stderr, "bench_find: %s was not found at the end\n", qPrintable(text));
        }
        return bench::median(runs);
    };
    // Ends are counted back in UTF-8 bytes. After 終わりの印 come a space, the 9 letters of EndOfText
    // and the 2 bytes of the line end, which makes 12; after EndOfText only those last 2 remain.
    const double findCase = findNext(u"終わりの印"_s, true, findText.size() - 12);
    const double findFolded = findNext(u"endoftext"_s, false, findText.size() - 2);
    const double grepFind = grepMs({u"-c"_s, u"終わりの印"_s, findPath}, reps);
    const double grepFolded = grepMs({u"-ci"_s, u"endoftext"_s, findPath}, reps);

    // A key typed into the find field: the text is not searched.
    window.txtFind.setText(QString());
    window.txtFind.setFocus();
    std::vector<double> keys;
    for (int i = 0; i < 15; ++i)
        keys.push_back(timed([&] { QTest::keyClick(&window.txtFind, Qt::Key_A); }));
    const double key = bench::median(keys);

    // すべて置換, and Ctrl+Z bringing it all back.
    window.txtFind.setText(u"置換語"_s);
    // The replacement is longer than the word, 21 bytes of UTF-8 against 9, so 100,000 matches
    // make the text grow by 1,200,000 bytes.
    window.txtReplace.setText(u"置き換えた言葉"_s);
    std::vector<double> replaces;
    std::vector<double> undos;
    // Held between 1 and 3: the default of 5 repetitions gives 3 rounds, and 0 still gives one.
    const int replaceReps = std::max(1, std::min(reps, 3));
    for (int i = 0; i < replaceReps; ++i) {
        // The text is set afresh each round, so a round does not depend on the undo before it
        // having worked.
        main.txtDisplayBox.setText(runtime::Utf8Text(replaceText));
        bench::processUntilIdle();
        prompts.clear();
        replaces.push_back(timed([&] { window.cmdReplaceAll.click(); }));
        // Prompts were cleared just before the click, so this holds only if exactly one message
        // came and it named the full number of matches.
        if (prompts != std::vector<QString> {u"%1 個の箇所を置換しました。"_s.arg(Matches)})
            std::fprintf(stderr, "bench_find: replace-all said %s\n",
                         qPrintable(prompts.empty() ? u"nothing"_s : prompts.front()));
        undos.push_back(timed([&] { main.txtDisplayBox.undo(); }));
        // One undo call has to restore every byte, so the replacements must form a single undo
        // step.
        if (main.txtDisplayBox.text().bytes() != replaceText)
            std::fprintf(stderr, "bench_find: undo did not bring the text back\n");
    }
    const double replaceAll = bench::median(replaces);
    const double undo = bench::median(undos);
    // The same grep time serves as the reference for both the replacement and its undo.
    const double grepReplace = grepMs({u"-c"_s, u"置換語"_s, replacePath}, reps);

    const QString mib = QString::number(size >> 20);
    bench::printTable(
            u"Find and replace in a %1 MiB file of code page 932, %2 MiB in the text area (median "
            u"of "
            u"%3; すべて置換 of %4)"_s.arg(mib)
                    .arg(findText.size() >> 20)
                    .arg(reps)
                    .arg(replaceReps),
            {
                    {u"次を検索, the match in the last bytes, case kept"_s, ms(findCase),
                     u"grep -c: "_s + ms(grepFind), ratio(findCase, grepFind)},
                    {u"次を検索, the match in the last bytes, case folded"_s, ms(findFolded),
                     u"grep -ci: "_s + ms(grepFolded), ratio(findFolded, grepFolded)},
                    {u"すべて置換, %1 matches"_s.arg(Matches), ms(replaceAll),
                     u"grep -c: "_s + ms(grepReplace), ratio(replaceAll, grepReplace)},
                    {u"Ctrl+Z of that すべて置換"_s, ms(undo), u"grep -c: "_s + ms(grepReplace),
                     ratio(undo, grepReplace)},
                    {u"a key typed into the find field"_s, ms(key), u"—"_s, u"—"_s},
            });
    runtime::forms().end();
    return 0;
}
