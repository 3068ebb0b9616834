// Pasting a large text another program offers, on a real X server (tests/support/virtual_desktop):
// xclip offers 100 MB or 300 MB as the clipboard or the primary selection, or another process
// drops it (X11's drag and drop, served in increments), and the program, in a memory cgroup or
// under an address-space limit (RLIMIT_AS) that leaves a little more or a little less than the
// paste's need, pastes it whole or refuses it with the message, its own short text kept. It is
// never killed.

#include "runtime/files/memory.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/memory_group.h"
#include "tests/support/process_memory.h"
#include "tests/support/test_application.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>

#include <poll.h>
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
    if (way == u"clipboard") {
        box.paste();
    } else if (way == u"primary") {
        QTest::mouseClick(box.viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(2, 2));
    } else {
        // Where the other program is to drop it, once the window manager has placed the window;
        // then the events, until it has.
        if (!QTest::qWaitForWindowActive(&host))
            return 3;
        const QPoint at = box.viewport()->mapToGlobal(box.viewport()->rect().center());
        std::printf("window: %llu %d %d\n", static_cast<unsigned long long>(host.winId()), at.x(),
                    at.y());
        std::fflush(stdout);
        QElapsedTimer waited;
        waited.start();
        while (box.text().bytes() == OwnText.toUtf8() && boxes.shown.empty() &&
               waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const QByteArray text = box.text().bytes();
    const QByteArray own = OwnText.toUtf8();
    if (text == own)
        std::printf("kept\n");
    else if (text.size() == own.size() + offer.boxBytes() &&
             (text.startsWith(own) || text.endsWith(own)) &&
             text.contains(QByteArray(Line).replace("\n", "\r\n").repeated(2)))
        std::printf("pasted\n");
    else
        std::printf("changed: %lld\n", static_cast<long long>(text.size()));
    std::printf("peak growth: %lld, address space growth %lld\n",
                static_cast<long long>(test_support::peakResidentMemory() - before),
                static_cast<long long>(test_support::addressSpaceInUse() - spaceBefore));
    for (const runtime::MessageBoxRequest &shown : boxes.shown)
        std::printf("message: %s\n", qPrintable(shown.prompt));
    std::fflush(stdout);
    return 0;
}

// The other program of a drop: drags the file's text onto the window from outside, as X11's
// drag and drop (XDND) carries it, and serves it as UTF-8 in increments when asked; ends once
// the window says the drop is done, or after a minute.
int dragOnto(const QString &path, xcb_window_t target, int x, int y)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray text = file.readAll();
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, false, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t selection = atom("XdndSelection"), utf8 = atom("UTF8_STRING"),
                     plain = atom("text/plain;charset=utf-8"), incr = atom("INCR"),
                     copy = atom("XdndActionCopy");
    const xcb_window_t source = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, source,
                      xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, source, selection, XCB_CURRENT_TIME);
    const auto send = [&](const char *type, std::array<uint32_t, 5> data) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = atom(type);
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(c, false, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);
    };
    send("XdndEnter", {source, 5u << 24, utf8, plain, 0});
    send("XdndPosition", {source, 0, uint32_t(x) << 16 | uint32_t(y), XCB_CURRENT_TIME, copy});
    constexpr qsizetype Chunk = qsizetype(1) << 20;
    // Each requestor's transfer in increments: its window and property, and how far it is.
    struct Transfer
    {
        xcb_window_t window;
        xcb_atom_t property;
        qsizetype sent;
    };
    std::vector<Transfer> transfers;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            pollfd readable {xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&readable, 1, 100);
            continue;
        }
        const int type = event->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == atom("XdndStatus")) {
                send("XdndDrop", {source, 0, XCB_CURRENT_TIME, 0, 0});
            } else if (message->type == atom("XdndFinished")) {
                std::free(event);
                break;
            }
        } else if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = XCB_ATOM_NONE;
            if (request->target == utf8 || request->target == plain) {
                notify.property = request->property;
                const uint32_t size = uint32_t(text.size());
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                    incr, 32, 1, &size);
                transfers.push_back({request->requestor, request->property, 0});
            }
            xcb_send_event(c, false, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char *>(&notify));
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *change = reinterpret_cast<xcb_property_notify_event_t *>(event);
            for (Transfer &t : transfers) {
                if (change->state != XCB_PROPERTY_DELETE || change->window != t.window ||
                    change->atom != t.property || t.sent > text.size())
                    continue;
                // The next increment, and an empty one after the last.
                const qsizetype n = std::min(Chunk, text.size() - t.sent);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, t.window, t.property, utf8, 8,
                                    uint32_t(n), text.constData() + t.sent);
                t.sent += n > 0 ? n : 1;
                xcb_flush(c);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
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
        // A drop in the memory group only: while the drag goes on, Qt takes some 50 MiB more of
        // address space before the drop, which a limit set before it cannot leave aside.
        for (const char *way : {"clipboard", "primary", "drop"})
            for (const int megabytes : {100, 300})
                for (const char *limit : {"cgroup", "address space"})
                    for (const double factor : {0.9, 1.1})
                        if (qstrcmp(way, "drop") != 0 || qstrcmp(limit, "cgroup") == 0)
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

        // xclip reads the file, then owns the selection until it is stopped; a drop's other
        // program starts once the child says where to drop.
        const char *selection = way == u"clipboard" ? "CLIPBOARD" : "PRIMARY";
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto stop = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
            if (way != u"drop")
                QTRY_VERIFY(!owned(selection));
        });
        if (way != u"drop") {
            QVERIFY(!owned(selection));
            other.start(u"xclip"_s, {u"-quiet"_s, u"-selection"_s, way, u"-i"_s, path});
            QTRY_VERIFY_WITH_TIMEOUT(owned(selection), 60000);
        }

        // Room for the group's limit to be set from within, once the child knows what it holds.
        std::optional<test_support::MemoryGroup> group;
        if (limit == u"cgroup") {
            group.emplace(u"paste"_s, qint64(8) << 30);
            if (!group->made())
                QSKIP(qPrintable(group->why()));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (group)
            child.setChildProcessModifier(group->entry());
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--paste"_s, way, QString::number(megabytes), QString::number(factor),
                     group ? group->folder() : QString()});
        QString said;
        if (way == u"drop") {
            while (!said.contains(u"window: "_s) && child.waitForReadyRead(60000))
                said += QString::fromUtf8(child.readAll());
            const QStringList where =
                    said.mid(said.indexOf(u"window: "_s) + 8).section(u'\n', 0, 0).split(u' ');
            QCOMPARE(where.size(), 3);
            other.start(QCoreApplication::applicationFilePath(),
                        {u"--drag"_s, path, where[0], where[1], where[2]});
        }
        QVERIFY(child.waitForFinished(120000));
        said += QString::fromUtf8(child.readAllStandardOutput());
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
    if (argc == 6 && qstrcmp(argv[1], "--drag") == 0)
        return dragOnto(QString::fromLocal8Bit(argv[2]),
                        xcb_window_t(QByteArray(argv[3]).toULong()), std::atoi(argv[4]),
                        std::atoi(argv[5]));
    if (argc == 6 && qstrcmp(argv[1], "--paste") == 0)
        return pasteUnderLimit(QString::fromLatin1(argv[2]), std::atoi(argv[3]), std::atof(argv[4]),
                               QString::fromLocal8Bit(argv[5]));
    TestPasteMemoryX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_paste_memory_x11.moc"
