// The text box's copy, cut and paste against the memory left: what would not fit is refused
// with a message that names the cause, and the text and the clipboard stay as they were. The
// limits are those Open reads (runtime/files/memory.h): set through its seam, and for real in a
// child process under an address-space limit (RLIMIT_AS) and in a memory cgroup.

#include "runtime/files/memory.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_clipboard.h"
#include "runtime/gui/text_box_search.h"
#include "tests/support/host_form.h"
#include "tests/support/memory_group.h"
#include "tests/support/process_memory.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using test_support::Host;

namespace {

// `megabytes` MiB of lines of kanji, CR LF after each.
QByteArray text(int megabytes)
{
    const QByteArray line = u"漢字の行です。ｶﾀｶﾅも少し。\r\n"_s.toUtf8();
    QByteArray text;
    text.reserve(qsizetype(megabytes) << 20);
    while (text.size() + line.size() <= (qsizetype(megabytes) << 20))
        text.append(line);
    return text;
}

// The child: 64 MiB in the box, then an address-space limit that leaves 96 MiB. Select All and
// Copy, then Cut, are refused; Copy of one MiB goes through. Prints what happened.
int copyUnderLimit(bool limitAddressSpace)
{
    test_support::MessageBoxes boxes;
    runtime::MultiLineTextBox &box = runtime::form<Host>().txtBox;
    box.setText(runtime::Utf8Text(text(64)));
    const qint64 length = box.text().size();
    QGuiApplication::clipboard()->setText(u"before"_s);
    if (limitAddressSpace) {
        // What is left is counted without the stacks of the threads a file's decoding starts.
        const qint64 stacks = qint64(std::max(1u, std::thread::hardware_concurrency()) - 1) << 23;
        const rlim_t limit =
                rlim_t(test_support::addressSpaceInUse() + stacks + (qint64(96) << 20));
        const rlimit memory {limit, limit};
        if (::setrlimit(RLIMIT_AS, &memory) != 0)
            return 2;
    }
    box.selectAll();
    box.copy();
    std::printf("copy: %zu %s\n", boxes.shown.size(),
                qPrintable(QGuiApplication::clipboard()->text()));
    box.cut();
    std::printf("cut: %zu %lld\n", boxes.shown.size(),
                static_cast<long long>(box.text().size() == length));
    for (const runtime::MessageBoxRequest &shown : boxes.shown)
        std::printf("message: %s\n", qPrintable(shown.prompt));
    // A thousand lines, whole.
    box.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL,
                      box.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1000UL));
    box.copy();
    std::printf("small copy: %lld\n",
                static_cast<long long>(QGuiApplication::clipboard()->text().count(u'\n')));
    std::fflush(stdout);
    return 0;
}

// The child: a million matches in the box, then an address-space limit that leaves `share`
// hundredths of what すべて置換 says it needs. Prints how many it replaced, or that it refused.
int replaceUnderLimit(int share)
{
    constexpr qint64 matches = 1'000'000;
    runtime::MultiLineTextBox &box = runtime::form<Host>().txtBox;
    box.setText(runtime::Utf8Text(QByteArray("ab\r\n").repeated(matches)));
    const qint64 need = runtime::memoryToReplace(matches, 1, 6, 4 * matches);
    const qint64 stacks = qint64(std::max(1u, std::thread::hardware_concurrency()) - 1) << 23;
    const rlim_t limit = rlim_t(test_support::addressSpaceInUse() + stacks + need * share / 100);
    const rlimit memory {limit, limit};
    if (::setrlimit(RLIMIT_AS, &memory) != 0)
        return 2;
    const auto replaced =
            runtime::TextBoxSearch(box).replaceAll({.text = u"a"_s, .replacement = u"東京"_s});
    std::printf("replaced: %lld refused: %d\n", static_cast<long long>(replaced.count),
                int(replaced.refused.has_value()));
    std::fflush(stdout);
    return 0;
}

struct ChildOutcome
{
    int exitCode = -1;
    QStringList lines;
};

ChildOutcome runChild(const QString &mode, const test_support::MemoryGroup *group = nullptr,
                      const QStringList &more = {})
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (group)
        child.setChildProcessModifier(group->entry());
    child.start(QCoreApplication::applicationFilePath(), QStringList {mode} + more);
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    ChildOutcome outcome;
    outcome.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    outcome.lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    return outcome;
}

} // namespace

class TestTextBoxMemory : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    static void leave(qint64 bytes)
    {
        runtime::setMemoryLimitsSource([bytes] { return runtime::MemoryLimits {.cgroup = bytes}; });
    }

private Q_SLOTS:
    void cleanup() { runtime::setMemoryLimitsSource({}); }

    // Copy and Cut take a copy of the selection (a cut another for undo) and room for the forms
    // the clipboard serves it in; Paste takes the text and room for the box's buffer to move
    // whole.
    void refusedWhenNotFitting_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("copies"); // of the text, that the edit takes
        QTest::newRow("copy") << u"copy"_s << u"選択した部分をコピーできません。"_s
                              << 1 + runtime::copiesToServe;
        QTest::newRow("cut") << u"cut"_s << u"選択した部分を切り取れません。"_s
                             << 2 + runtime::copiesToServe;
        QTest::newRow("paste") << u"paste"_s << u"クリップボードのテキストを貼り付けられません。"_s
                               << 1;
    }
    void refusedWhenNotFitting()
    {
        QFETCH(QString, edit);
        QFETCH(QString, says);
        QFETCH(int, copies);
        test_support::MessageBoxes boxes;
        const QByteArray bytes = text(2);
        box().setText(runtime::Utf8Text(bytes));
        QGuiApplication::clipboard()->setText(u"before"_s);
        box().selectAll();
        // Enough for everything but the edit.
        const qint64 need = runtime::memoryToHold(bytes.size() * copies);
        leave(need - 1);
        if (edit == u"copy")
            box().copy();
        else if (edit == u"cut")
            box().cut();
        else
            box().paste();
        QCOMPARE(boxes.shown.size(), size_t(1));
        const QString prompt = boxes.shown[0].prompt;
        QVERIFY2(prompt.startsWith(says), qPrintable(prompt));
        QVERIFY2(prompt.contains(u"メモリー"_s), qPrintable(prompt));
        QVERIFY2(prompt.contains(u"テキストとクリップボードはそのままです。"_s),
                 qPrintable(prompt));
        QCOMPARE(box().text().bytes(), bytes);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);

        // With room for it, the same edit goes through.
        leave(qint64(1) << 40);
        if (edit == u"paste") {
            box().paste();
            QCOMPARE(box().text(), u"before"_s);
        } else {
            edit == u"copy" ? box().copy() : box().cut();
            QCOMPARE(QGuiApplication::clipboard()->text().size(),
                     QString::fromUtf8(bytes).size() -
                             bytes.count('\n')); // lines end in LF alone for other programs
        }
        QCOMPARE(boxes.shown.size(), size_t(1));
    }

    // The box's own text pasted: its copy, the buffer's move and the undo history's copy, for
    // the text already held by the clipboard.
    void ownTextPastedWhenItFits()
    {
        test_support::MessageBoxes boxes;
        const QByteArray bytes = text(2);
        box().setText(runtime::Utf8Text(bytes));
        box().selectAll();
        box().copy();
        box().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        const qint64 need = runtime::memoryToPaste(bytes.size(), bytes.count('\n'), bytes.size());
        leave(need - 1);
        box().paste();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY2(boxes.shown[0].prompt.startsWith(
                         u"クリップボードのテキストを貼り付けられません。"_s),
                 qPrintable(boxes.shown[0].prompt));
        QCOMPARE(box().text().bytes(), bytes);
        leave(need);
        box().paste();
        QCOMPARE(boxes.shown.size(), size_t(1));
        QCOMPARE(box().text().bytes(), bytes + bytes);
    }

    // 64 MiB selected all in a process whose address space leaves 96 MiB: Copy and Cut are
    // refused and the process lives on; a small copy goes through.
    void underAnAddressSpaceLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory does not live under an address-space limit");
#endif
        const ChildOutcome outcome = runChild(u"--under-address-space-limit"_s);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.lines.contains(u"copy: 1 before"_s),
                 qPrintable(outcome.lines.join(u'\n')));
        QVERIFY2(outcome.lines.contains(u"cut: 2 1"_s), qPrintable(outcome.lines.join(u'\n')));
        QVERIFY2(outcome.lines.contains(u"small copy: 1000"_s),
                 qPrintable(outcome.lines.join(u'\n')));
        QVERIFY(outcome.lines.filter(u"message: 選択した部分をコピーできません。"_s).size() == 1);
    }

    // The same under a memory cgroup that holds the child and what it loads, with little to
    // spare.
    void underAMemoryCgroup()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory and quarantine take more than the group leaves");
#endif
        // The child's peak while it loads 64 MiB is about 180 MiB; once loaded, what is left is
        // less than a copy of the whole with room to work.
        const test_support::MemoryGroup group(u"copy"_s, qint64(224) << 20);
        if (!group.made())
            QSKIP(qPrintable(group.why()));
        const ChildOutcome outcome = runChild(u"--in-cgroup"_s, &group);
        QCOMPARE(group.oomKills(), 0);
        QCOMPARE(outcome.exitCode, 0);
        // Refused, or it fills the clipboard: never a copy that leaves it empty.
        QVERIFY2(outcome.lines.contains(u"copy: 1 before"_s),
                 qPrintable(outcome.lines.join(u'\n')));
        QVERIFY2(outcome.lines.contains(u"small copy: 1000"_s),
                 qPrintable(outcome.lines.join(u'\n')));
    }

    // すべて置換 of a million matches, each growing the text, under an address-space limit that
    // leaves a tenth more than it counts on: replaced, and the child lives; a tenth less:
    // refused, nothing changed.
    void replaceAllUnderAnAddressSpaceLimit_data()
    {
        QTest::addColumn<int>("share");
        QTest::addColumn<QString>("says");
        QTest::newRow("1.1 times the need") << 110 << u"replaced: 1000000 refused: 0"_s;
        QTest::newRow("0.9 times the need") << 90 << u"replaced: 0 refused: 1"_s;
    }
    void replaceAllUnderAnAddressSpaceLimit()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory does not live under an address-space limit");
#endif
        QFETCH(int, share);
        QFETCH(QString, says);
        const ChildOutcome outcome = runChild(u"--replace-under-address-space-limit"_s, nullptr,
                                              {QString::number(share)});
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.lines.contains(says), qPrintable(outcome.lines.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    if (argc == 2 && qstrcmp(argv[1], "--under-address-space-limit") == 0)
        return copyUnderLimit(true);
    if (argc == 2 && qstrcmp(argv[1], "--in-cgroup") == 0)
        return copyUnderLimit(false);
    if (argc == 3 && qstrcmp(argv[1], "--replace-under-address-space-limit") == 0)
        return replaceUnderLimit(std::atoi(argv[2]));
    TestTextBoxMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_box_memory.moc"
