// Pasting a large text another program offers, on a real X server (tests/support/virtual_desktop):
// xclip offers 100 MB or 300 MB as the clipboard or the primary selection, and the program, in a
// memory cgroup or under an address-space limit (RLIMIT_AS) that leaves a little more or a little
// less than the paste's need, pastes it whole or refuses it with the message, its own short text
// kept. It is never killed.

#include "runtime/files/memory.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/memory_group.h"
#include "tests/support/process_memory.h"
#include "tests/support/test_application.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 120, 5800, 5700}}};
};

const QByteArray Line = u"漢字とかなの行、ASCII too: 0123456789\n"_s.toUtf8();

// The text another program offers: `megabytes` MB of lines ending in LF, and what the box makes
// of it (CR LF).
struct Offer
{
    qint64 bytes = 0;
    qint64 lines = 0;
    qint64 boxBytes() const { return bytes + lines; }
};
Offer offerOf(int megabytes)
{
    const qint64 lines = qint64(megabytes) * 1'000'000 / Line.size();
    return {lines * Line.size(), lines};
}

const QString OwnText = u"まだ保存していない短いテキスト"_s;

// The child: the box with a short unsaved text, then a limit that leaves `factor` times the
// paste's need (in the memory group `group`, else of address space), then the paste. Prints
// what came of it.
int pasteUnderLimit(const QString &way, int megabytes, double factor, const QString &group)
{
    test_support::MessageBoxes boxes;
    Host &host = runtime::form<Host>();
    runtime::show(host);
    runtime::MultiLineTextBox &box = host.txtBox;
    box.setText(OwnText);
    box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    QCoreApplication::processEvents();
    const Offer offer = offerOf(megabytes);
    const qint64 need = runtime::memoryToPaste(offer.boxBytes(), offer.lines, box.text().size());
    const auto leave = qint64(double(need) * factor);
    if (!group.isEmpty()) {
        const std::optional<qint64> held = test_support::MemoryGroup::heldIn(group);
        if (!held || !test_support::MemoryGroup::setLimit(group, *held + leave))
            return 2;
    } else {
        // What is left is counted without the stacks of the threads a file's decoding starts.
        const qint64 stacks = qint64(std::max(1u, std::thread::hardware_concurrency()) - 1) << 23;
        const auto limit = rlim_t(test_support::addressSpaceInUse() + stacks + leave);
        const rlimit memory {limit, limit};
        if (::setrlimit(RLIMIT_AS, &memory) != 0)
            return 2;
    }
    std::printf("left: %lld of %lld\n", static_cast<long long>(*runtime::memoryLimits().least()),
                static_cast<long long>(need));
    // The peak of the paste itself: VmHWM from the resident set now on.
    test_support::resetPeakResident();
    const qint64 before = test_support::residentMemory();
    const qint64 spaceBefore = test_support::addressSpaceInUse();
    if (way == u"clipboard")
        box.paste();
    else
        QTest::mouseClick(box.viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(2, 2));
    const QByteArray text = box.text().bytes();
    const QByteArray own = OwnText.toUtf8();
    if (text == own)
        std::printf("kept\n");
    else if (text.size() == own.size() + offer.boxBytes() && text.endsWith(own) &&
             text.startsWith(QByteArray(Line).replace("\n", "\r\n")))
        std::printf("pasted\n");
    else
        std::printf("changed: %lld\n", static_cast<long long>(text.size()));
    std::printf("peak growth: %lld, address space growth %lld\n",
                static_cast<long long>(test_support::peakResident() - before),
                static_cast<long long>(test_support::addressSpaceInUse() - spaceBefore));
    for (const runtime::MessageBoxRequest &shown : boxes.shown)
        std::printf("message: %s\n", qPrintable(shown.prompt));
    std::fflush(stdout);
    return 0;
}

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Whether some program owns the selection now.
bool owned(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_atom_t selection = XCB_ATOM_PRIMARY;
    if (qstrcmp(name, "PRIMARY") != 0) {
        const auto cookie = xcb_intern_atom(c, false, uint16_t(qstrlen(name)), name);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, cookie, nullptr);
        selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
    }
    xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool some = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return some;
}

} // namespace

class TestPasteMemoryX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(connection(), "runs on X11 only");
        if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
            QSKIP("xclip is not installed");
    }

    void pasteFromAnotherProgram_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<double>("factor");
        for (const char *way : {"clipboard", "primary"})
            for (const int megabytes : {100, 300})
                for (const char *limit : {"cgroup", "address space"})
                    for (const double factor : {0.9, 1.1})
                        QTest::addRow("%s, %d MB, %s, %.1f × the need", way, megabytes, limit,
                                      factor)
                                << QString::fromLatin1(way) << megabytes
                                << QString::fromLatin1(limit) << factor;
    }
    void pasteFromAnotherProgram()
    {
        QFETCH(QString, way);
        QFETCH(int, megabytes);
        QFETCH(QString, limit);
        QFETCH(double, factor);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's shadow memory and quarantine change what a process takes, which "
              "is what these limits are set from");
#endif
        const QString path = m_dir.filePath(u"offer-%1.txt"_s.arg(megabytes));
        if (!QFile::exists(path)) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray block = Line.repeated(10'000);
            const Offer offer = offerOf(megabytes);
            for (qint64 lines = 0; lines < offer.lines; lines += 10'000)
                file.write(block.constData(),
                           std::min<qint64>(10'000, offer.lines - lines) * Line.size());
        }

        // xclip reads the file, then owns the selection until it is stopped.
        const char *selection = way == u"clipboard" ? "CLIPBOARD" : "PRIMARY";
        QVERIFY(!owned(selection));
        QProcess xclip;
        xclip.setProcessChannelMode(QProcess::ForwardedChannels);
        xclip.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, way, u"-i"_s, path});
        const auto stop = qScopeGuard([&] {
            xclip.kill();
            xclip.waitForFinished();
            QTRY_VERIFY(!owned(selection));
        });
        QTRY_VERIFY_WITH_TIMEOUT(owned(selection), 60000);

        // Room for the group's limit to be set from within, once the child knows what it holds.
        std::optional<test_support::MemoryGroup> group;
        if (limit == u"cgroup") {
            group.emplace(u"paste"_s, qint64(8) << 30);
            QVERIFY2(group->made(), qPrintable(group->why()));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (group)
            child.setChildProcessModifier(group->entry());
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--paste"_s, way, QString::number(megabytes), QString::number(factor),
                     group ? group->folder() : QString()});
        QVERIFY(child.waitForFinished(120000));
        const QString said = QString::fromUtf8(child.readAllStandardOutput());
        if (group)
            QCOMPARE(group->oomKills(), 0);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(said));
        const QStringList lines = said.split(u'\n');
        if (factor < 1) {
            QVERIFY2(lines.contains(u"kept"_s), qPrintable(said));
            QVERIFY2(lines.filter(u"message: クリップボードのテキストを貼り付けられません。"_s)
                                     .size() == 1,
                     qPrintable(said));
        } else {
            QVERIFY2(lines.contains(u"pasted"_s), qPrintable(said));
            QVERIFY2(lines.filter(u"message:"_s).isEmpty(), qPrintable(said));
        }
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    if (argc == 6 && qstrcmp(argv[1], "--paste") == 0)
        return pasteUnderLimit(QString::fromLatin1(argv[2]), std::atoi(argv[3]), std::atof(argv[4]),
                               QString::fromLocal8Bit(argv[5]));
    TestPasteMemoryX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_paste_memory_x11.moc"
