// Open against the memory left, for real: the main window opens a file of ASCII, kanji, kept
// bytes or empty lines (200 MB, and 1 GiB in a test of its own) in a child process, first with
// no limit, to measure what the open takes beyond what the child held, then in a memory cgroup
// and under an address-space limit (RLIMIT_AS) that leave 10 % more than that, where it opens,
// and 10 % less, where it is refused with the message. It is never killed.

#include "main_window/form1.h"
#include "runtime/files/memory.h"
#include "tests/support/file_kinds.h"
#include "tests/support/memory_group.h"
#include "tests/support/process_memory.h"
#include "tests/support/test_application.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

// What each thread a file's decoding starts takes of the address space, which the runtime counts
// as taken before it compares a need with what is left.
qint64 threadStacks()
{
    return qint64(std::max(1u, std::thread::hardware_concurrency()) - 1) << 23;
}

// The child: the main window, and a limit (none, "cgroup" in the group `group`, or "address
// space") that leaves `leave` bytes beyond what it holds; then Open of `path`. Prints the peaks
// of the open beyond what it held before, and what came of it.
int openUnderLimit(const QString &path, const QString &limit, qint64 leave, const QString &group)
{
    test_support::MessageBoxes boxes;
    Form1 &form = runtime::form<Form1>();
    runtime::show(form);
    QCoreApplication::processEvents();
    form.Dir1.setPath(QFileInfo(path).absolutePath());
    form.txtTargetFile.setText(QFileInfo(path).fileName());
    QCoreApplication::processEvents();
    if (limit == u"cgroup") {
        const std::optional<qint64> held = test_support::MemoryGroup::heldIn(group);
        if (!held || !test_support::MemoryGroup::setLimit(group, *held + leave))
            return 2;
    } else if (limit == u"address space") {
        const auto bytes = rlim_t(test_support::addressSpaceInUse() + threadStacks() + leave);
        const rlimit memory {bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &memory) != 0)
            return 2;
    }
    test_support::resetPeakResident();
    const qint64 resident = test_support::residentMemory();
    const qint64 space = test_support::addressSpaceInUse();
    QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
    std::printf("resident: %lld\nspace: %lld\ntext: %lld\n",
                static_cast<long long>(test_support::peakResidentMemory() - resident),
                static_cast<long long>(test_support::statusBytes("VmPeak") - space),
                static_cast<long long>(form.txtDisplayBox.text().size()));
    for (const runtime::MessageBoxRequest &shown : boxes.shown)
        std::printf("message: %s\n", qPrintable(shown.prompt));
    std::fflush(stdout);
    return 0;
}

struct Outcome
{
    bool normal = false;
    qint64 resident = -1;
    qint64 space = -1;
    qint64 text = -1;
    QStringList messages;
    QString said;
};

Outcome runChild(const QString &path, const QString &limit, qint64 leave,
                 const test_support::MemoryGroup *group = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (group)
        child.setChildProcessModifier(group->entry());
    child.start(QCoreApplication::applicationFilePath(),
                {u"--open"_s, path, limit, QString::number(leave),
                 group ? group->folder() : QString()});
    Outcome outcome;
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        return outcome;
    }
    outcome.said = QString::fromUtf8(child.readAllStandardOutput());
    outcome.normal = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    for (const QString &line : outcome.said.split(u'\n')) {
        if (line.startsWith(u"resident: "))
            outcome.resident = line.mid(10).toLongLong();
        else if (line.startsWith(u"space: "))
            outcome.space = line.mid(7).toLongLong();
        else if (line.startsWith(u"text: "))
            outcome.text = line.mid(6).toLongLong();
        else if (line.startsWith(u"message: "))
            outcome.messages << line.mid(9);
    }
    return outcome;
}

} // namespace

class TestOpenMemory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static void cases(qint64 megabytes)
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("bytes");
        for (const QString &kind : test_support::fileKinds())
            QTest::addRow("%s", qPrintable(kind)) << kind << megabytes;
    }

    void opensWhatFitsOnly()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory and quarantine change what a process takes, which "
              "is what these limits are set from");
#endif
        QFETCH(QString, kind);
        QFETCH(qint64, bytes);
        const QString path = m_dir.filePath(u"file.txt"_s);
        QVERIFY(test_support::writeFileOfKind(path, kind, bytes));
        const auto removeFile = qScopeGuard([&] { QFile::remove(path); });
        const QByteArray line = test_support::lineOfKind(kind);
        const qint64 fileBytes = QFileInfo(path).size();
        const qint64 lines = fileBytes / line.size() + 1;

        // What Open takes, beside the runtime's estimate of it: under an address-space limit
        // far beyond it, as the runtime holds the threads' memory to less under one.
        const Outcome free = runChild(path, u"address space"_s, qint64(1) << 40);
        QVERIFY2(free.normal && free.text > 0 && free.messages.filter(u"メモリ"_s).isEmpty(),
                 qPrintable(free.said));
        const runtime::MemoryNeed need = runtime::memoryToOpen(fileBytes, free.text, lines);
        const qint64 space = free.space;
        qInfo("%s, %lld bytes: peak %.1f MiB, estimate %.1f MiB (%+.1f %%); address space %.1f "
              "MiB, estimate %.1f MiB (%+.1f %%)",
              qPrintable(kind), static_cast<long long>(fileBytes), double(free.resident) / 1048576,
              double(need.resident) / 1048576,
              (double(need.resident) / double(free.resident) - 1) * 100, double(space) / 1048576,
              double(need.addressSpace) / 1048576,
              (double(need.addressSpace) / double(space) - 1) * 100);

        for (const QString &limit : {u"cgroup"_s, u"address space"_s}) {
            const qint64 measured = limit == u"cgroup" ? free.resident : space;
            for (const double factor : {1.1, 0.9}) {
                std::optional<test_support::MemoryGroup> group;
                if (limit == u"cgroup") {
                    // Made with room, and narrowed from within once the child knows what it
                    // holds.
                    group.emplace(u"open"_s, qint64(32) << 30);
                    if (!group->made())
                        QSKIP(qPrintable(group->why()));
                }
                const Outcome outcome = runChild(path, limit, qint64(double(measured) * factor),
                                                 group ? &*group : nullptr);
                const QString what =
                        u"%1 at %2 × its peak: %3"_s.arg(limit).arg(factor).arg(outcome.said);
                if (group)
                    QVERIFY2(group->oomKills() == 0, qPrintable(what));
                QVERIFY2(outcome.normal, qPrintable(what));
                // Beside the notice of kept bytes that an opened file of them brings.
                const QStringList memory = outcome.messages.filter(u"メモリ"_s);
                if (factor > 1) {
                    QVERIFY2(memory.isEmpty(), qPrintable(what));
                    QCOMPARE(outcome.text, free.text);
                } else {
                    QVERIFY2(memory.size() == 1 && memory[0].contains(u"開くにはメモリーが約"_s),
                             qPrintable(what));
                    QCOMPARE(outcome.text, 0);
                }
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void opens200MB_data()
    {
        cases(200'000'000);
    }
    void opens200MB()
    {
        opensWhatFitsOnly();
    }

    // Some 4 GiB of text from the kept bytes, and 10 GiB for the text area's lines of the empty
    // ones: run alone (tests/windows/CMakeLists.txt).
    void opens1GiB_data()
    {
        cases(qint64(1) << 30);
    }
    void opens1GiB()
    {
        opensWhatFitsOnly();
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    if (argc == 6 && qstrcmp(argv[1], "--open") == 0)
        return openUnderLimit(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]),
                              QByteArray(argv[4]).toLongLong(), QString::fromLocal8Bit(argv[5]));
    TestOpenMemory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_open_memory.moc"
