// Typing Japanese through a real input method, as a Japanese user does: IBus with Mozc
// (tests/support/input_method_desktop) on a virtual X screen with fluxbox, the keys pressed
// through the X server's test extension (XTEST). The candidate window opens under the caret,
// and the converter converts at the end of a line of a megabyte as anywhere else.

#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/test_application.h"
#include "tests/support/x11.h"

#include <xcb/xtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QScreen>

#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using test_support::connection;
using test_support::FreeReply;
using test_support::keycodeOf;
using test_support::root;

class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"入力"_s, .clientWidth = 9000, .clientHeight = 6000}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 120, 8760, 5760}}};
};

// The key of the X server's keyboard that gives the symbol unshifted; 0 where none does.

constexpr xcb_keysym_t Space = 0x0020;
constexpr xcb_keysym_t Return = 0xff0d;

// Keys pressed and let go on the keyboard, as the X server has them: each waits for the one
// before to be taken, as a typist's keys come a moment apart.
bool press(xcb_keysym_t symbol)
{
    const xcb_keycode_t key = keycodeOf(symbol);
    if (key == 0)
        return false;
    xcb_test_fake_input(connection(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection(), XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection());
    return true;
}

// The windows on the screen that are mapped: the candidate window is one of them once shown.
std::set<xcb_window_t> mappedWindows()
{
    std::set<xcb_window_t> mapped;
    const std::unique_ptr<xcb_query_tree_reply_t, FreeReply> tree(
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root()), nullptr));
    if (!tree)
        return mapped;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
                xcb_get_window_attributes_reply(
                        connection(), xcb_get_window_attributes(connection(), children[i]),
                        nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            mapped.insert(children[i]);
    }
    return mapped;
}

// The name of a window's program, the first half of its WM_CLASS.
QByteArray wmClass(xcb_window_t window)
{
    const auto cookie = xcb_get_property(connection(), false, window, XCB_ATOM_WM_CLASS,
                                         XCB_ATOM_STRING, 0, 256);
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(
            xcb_get_property_reply(connection(), cookie, nullptr));
    if (!reply || reply->format != 8)
        return {};
    const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return QByteArray(bytes, qstrnlen(bytes, size_t(xcb_get_property_value_length(reply.get()))));
}

// A window's rectangle on the screen.
QRect onScreen(xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
            xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr));
    const std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> at(
            xcb_translate_coordinates_reply(
                    connection(), xcb_translate_coordinates(connection(), window, root(), 0, 0),
                    nullptr));
    if (!geometry || !at)
        return {};
    return {at->dst_x, at->dst_y, geometry->width, geometry->height};
}

// What the box holds as Scintilla has it, preedit and all.
QString buffer(const runtime::MultiLineTextBox &box)
{
    const auto length = box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *bytes = static_cast<const char *>(
            box.SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QString::fromUtf8(bytes, length);
}

} // namespace

class TestInputMethodX11 : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    // The caret's rectangle on the screen, as the box answers an input method.
    QRect caretOnScreen()
    {
        QInputMethodQueryEvent query(Qt::ImCursorRectangle);
        QApplication::sendEvent(&box(), &query);
        const QRect rectangle = query.value(Qt::ImCursorRectangle).toRect();
        return {box().mapToGlobal(rectangle.topLeft()), rectangle.size()};
    }

    bool type(const char *keys)
    {
        for (const char *key = keys; *key; ++key)
            if (!press(xcb_keysym_t(*key)))
                return false;
        return true;
    }

    // Waits until the converter takes the keys: the first ones can come before the input method
    // has given the box its engine, or find Mozc turned off, and go in as typed; Henkan turns it
    // on, as a user turns it on.
    bool converterReady()
    {
        constexpr xcb_keysym_t Escape = 0xff1b;
        constexpr xcb_keysym_t BackSpace = 0xff08;
        constexpr xcb_keysym_t Henkan = 0xff23;
        const QString before = buffer(box());
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (!press('a') || !QTest::qWaitFor([&] { return buffer(box()) != before; }, 5000))
                return false;
            const bool composing = buffer(box()).contains(u'あ');
            press(composing ? Escape : BackSpace);
            if (!QTest::qWaitFor([&] { return buffer(box()) == before; }, 5000))
                return false;
            if (composing)
                return true;
            press(Henkan);
            // Polled, as QTRY_VERIFY polls.
            QTest::qWait(100);
        }
        return false;
    }

    // The place of the screenshots the run leaves, where the runner asks for them.
    static QString screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("INPUT_METHOD_OUTPUT");
        return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
    }

private Q_SLOTS:
    // From `start`, "nihongo" and Space as a user types them, until `converted` holds, and then
    // `then`. On a loaded machine Mozc's converter has been seen to miss a key now and then (its
    // client gives up on a slow answer, and the keys go in as typed): the box starts again and the
    // word is typed again, three times at most. A converter that never converts fails each time.
    bool typedAndConverted(const std::function<void()> &start,
                           const std::function<bool()> &converted,
                           const std::function<bool()> &then)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QGuiApplication::inputMethod()->reset();
            start();
            QCoreApplication::processEvents();
            if (converterReady() && type("nihongo") &&
                QTest::qWaitFor([&] { return buffer(box()).contains(u"にほんご"_s); }, 10000) &&
                press(Space) && QTest::qWaitFor(converted, 10000) && then())
                return true;
            qInfo("the converter missed a key; typing again");
        }
        return false;
    }

    void cleanup()
    {
        // Whatever a failed test left composing goes, so that the next one starts afresh.
        QGuiApplication::inputMethod()->reset();
        box().setText(QString());
    }

    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        const std::unique_ptr<xcb_test_get_version_reply_t, FreeReply> xtest(
                xcb_test_get_version_reply(connection(), xcb_test_get_version(connection(), 2, 2),
                                           nullptr));
        QVERIFY2(xtest, "the X server has no XTEST extension");
        Host &host = runtime::form<Host>();
        runtime::show(host);
        // Away from the screen's corner, where a candidate window placed nowhere would open.
        host.move(300, 200);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        box().setFocus();
        QTRY_VERIFY(box().hasFocus());
    }

    // "nihongo" and Space on the fourth line: the candidates open under the caret, not where
    // the caret was when the box took the focus.
    void candidatesUnderTheCaret()
    {
        const QString text = u"一行目\r\n二行目\r\n三行目\r\n四行目の途中に\r\n五行目"_s;
        const QByteArray head = u"一行目\r\n二行目\r\n三行目\r\n四行目の"_s.toUtf8();
        // The second Space opens the list of candidates, which IBus's panel draws, and moves on
        // to the second of them.
        QVERIFY(typedAndConverted(
                [&] {
                    box().setText(text);
                    box().SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                        static_cast<unsigned long>(head.size()));
                },
                [&] { return buffer(box()).contains(u"の日本語途中"_s); },
                [&] {
                    return press(Space) &&
                            QTest::qWaitFor(
                                    [&] { return buffer(box()).contains(u"のニホンゴ途中"_s); },
                                    10000);
                }));
        QRect candidates;
        QRect caret;
        const auto placed = [&] {
            caret = caretOnScreen();
            candidates = {};
            for (const xcb_window_t window : mappedWindows()) {
                const QRect rectangle = onScreen(window);
                if (wmClass(window) == "ibus-ui-gtk3" && rectangle.width() > 20 &&
                    rectangle.height() > 20)
                    candidates = rectangle;
            }
            // Below the caret's line, within three lines of it, and beside the caret.
            return !candidates.isEmpty() && candidates.top() > caret.bottom() &&
                    candidates.top() <= caret.bottom() + 3 * caret.height() &&
                    std::abs(candidates.left() - caret.left()) <= 3 * caret.height();
        };
        // The panel follows the caret as the input method is told of it, a moment after.
        const bool underTheCaret = QTest::qWaitFor(placed, 10000);
        if (const QString file = screenshot(u"candidates.png"_s); !file.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        const QString where =
                u"candidates at %1,%2 %3×%4; caret at %5,%6 %7×%8"_s.arg(candidates.x())
                        .arg(candidates.y())
                        .arg(candidates.width())
                        .arg(candidates.height())
                        .arg(caret.x())
                        .arg(caret.y())
                        .arg(caret.width())
                        .arg(caret.height());
        qInfo("%s", qPrintable(where));
        QVERIFY2(underTheCaret, qPrintable(where));
        // Back to the first candidate, 日本語: Mozc learns the choice, and would offer the second
        // first from then on.
        constexpr xcb_keysym_t Up = 0xff52;
        QVERIFY(press(Up));
        QTRY_VERIFY_WITH_TIMEOUT(buffer(box()).contains(u"の日本語途中"_s), 10000);
        QVERIFY(press(Return));
        QTRY_COMPARE_WITH_TIMEOUT(box().text().toString(),
                                  u"一行目\r\n二行目\r\n三行目\r\n四行目の日本語途中に\r\n五行目"_s,
                                  10000);
    }

    // At the end of a line of a megabyte the converter converts: it is not sent the whole line
    // on every key.
    void convertsAtTheEndOfAMegabyteLine()
    {
        const QString line = QString(1 << 20, u'a');
        QVERIFY(typedAndConverted(
                [&] {
                    box().setText(line);
                    box().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
                },
                [&] { return buffer(box()).endsWith(u"日本語"_s); }, [] { return true; }));
        QVERIFY(press(Return));
        QTRY_COMPARE_WITH_TIMEOUT(box().text().toString(), line + u"日本語"_s, 10000);
    }
};

SAYARINO_TEST_MAIN(TestInputMethodX11)
#include "tst_input_method_x11.moc"
