// Replacing with the keyboard alone in the program as it starts: on a virtual X screen with
// fluxbox (tests/support/virtual_desktop), the keys pressed through the X server's test
// extension (XTEST), so that they reach the window the window manager gave the focus.

#include "accessory/find_replace.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/services.h"
#include "tests/support/x11.h"

#include <xcb/xtest.h>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <initializer_list>

using namespace Qt::StringLiterals;
using accessory::FindReplace;
using main_window::Form1;

namespace {

using test_support::connection;
using test_support::FreeReply;
using test_support::keycodeOf;
using test_support::root;
using test_support::x11Property;

// The keys, by their X names (keysymdef.h); letters are their own small letters.
enum Keysym : xcb_keysym_t {
    Tab = 0xff09,
    Return = 0xff0d,
    Escape = 0xff1b,
    ControlL = 0xffe3,
    AltL = 0xffe9,
};

void fake(uint8_t type, xcb_keysym_t symbol)
{
    const xcb_keycode_t key = keycodeOf(symbol);
    QVERIFY2(key != 0, qPrintable(u"no key gives %1"_s.arg(symbol, 0, 16)));
    xcb_test_fake_input(connection(), type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// A key pressed and let go with the modifiers held down, as on the keyboard.
void press(xcb_keysym_t symbol, std::initializer_list<xcb_keysym_t> held = {})
{
    for (const xcb_keysym_t modifier : held)
        fake(XCB_KEY_PRESS, modifier);
    fake(XCB_KEY_PRESS, symbol);
    fake(XCB_KEY_RELEASE, symbol);
    for (const xcb_keysym_t modifier : held)
        fake(XCB_KEY_RELEASE, modifier);
    xcb_flush(connection());
}

void type(const char *letters)
{
    for (const char *letter = letters; *letter; ++letter)
        press(xcb_keysym_t(*letter));
}

xcb_window_t inputFocus()
{
    const std::unique_ptr<xcb_get_input_focus_reply_t, FreeReply> reply(
            xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

xcb_window_t activeWindow()
{
    const std::vector<uint32_t> active = x11Property(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.empty() ? xcb_window_t(XCB_NONE) : active.front();
}

// Whether the window manager has given the window the keyboard.
bool hasTheKeys(QWidget &window)
{
    const auto id = xcb_window_t(window.winId());
    return activeWindow() == id && inputFocus() == id && window.isActiveWindow();
}

QString focused()
{
    const QWidget *widget = QApplication::focusWidget();
    return widget ? QString::fromLatin1(widget->metaObject()->className()) + u' ' +
                    widget->objectName() + u' ' + widget->accessibleName()
                  : u"-"_s;
}

} // namespace

class TestFindReplaceX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replaceAllAndUndoByKeys()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(connection());
        const std::unique_ptr<xcb_test_get_version_reply_t, FreeReply> xtest(
                xcb_test_get_version_reply(connection(), xcb_test_get_version(connection(), 2, 2),
                                           nullptr));
        QVERIFY2(xtest, "the X server has no XTEST extension");

        const runtime::ProjectRecord record = app::projectRecord();
        const runtime::ProjectRecord::Entry &startup = record.startupForm;
        runtime::Application::instance().runEvent(
                [&] { runtime::forms().load(startup.name, startup.factory); });
        Form1 &form = runtime::form<Form1>();
        QTRY_VERIFY_WITH_TIMEOUT(hasTheKeys(form), 10000);
        // Away from the top, where the window manager would put a new window by itself.
        const QPoint away(40, 90);
        form.move(away);
        QTRY_COMPARE(form.frameGeometry().topLeft(), away);
        form.txtDisplayBox.setText(u"abc ABC 東京 abc\r\n"_s);
        // The text area is the fifth stop of the tab order.
        for (int stop = 0; stop < 4; ++stop)
            press(Tab);
        QTRY_VERIFY2(QApplication::focusWidget() == &form.txtDisplayBox, qPrintable(focused()));

        press('h', {ControlL});
        QTRY_VERIFY(runtime::forms().isLoaded<FindReplace>());
        FindReplace &window = runtime::form<FindReplace>();
        QTRY_VERIFY_WITH_TIMEOUT(hasTheKeys(window), 10000);
        QVERIFY(window.caption().contains(u"置換"_s));
        QCOMPARE(QApplication::focusWidget(), &window.txtFind);
        // Beside the main window, to its right where the screen has room, level with it.
        QTRY_VERIFY(window.frameGeometry() != window.geometry());
        const QRect beside = window.frameGeometry();
        const QRect main = form.frameGeometry();
        QVERIFY2(beside.left() == main.right() + 1 && beside.top() == main.top(),
                 qPrintable(u"%1,%2 beside %3,%4 %5x%6"_s.arg(beside.x())
                                    .arg(beside.y())
                                    .arg(main.x())
                                    .arg(main.y())
                                    .arg(main.width())
                                    .arg(main.height())));

        type("abc");
        QTRY_COMPARE(window.txtFind.text(), u"abc"_s);
        QCOMPARE(form.txtDisplayBox.text(), u"abc ABC 東京 abc\r\n"_s); // typing never searches
        QCOMPARE(form.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND), 0L);
        // Enter finds the first; the match is the primary selection, as any selection is.
        press(Return);
        QTRY_COMPARE(form.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND), 3L);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), u"abc"_s);
        press(Tab);
        type("xy");
        QTRY_COMPARE(window.txtReplace.text(), u"xy"_s);
        // The message box holds the program in its own loop until it is closed: it is read and
        // closed from there, once the window manager has given it the keyboard.
        QString told;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !told.isEmpty() || !hasTheKeys(*box))
                return;
            told = box->text();
            press(Return);
        });
        closer.start(50);
        press('a', {AltL});
        QTRY_COMPARE(form.txtDisplayBox.text(), u"xy xy 東京 xy\r\n"_s);
        QTRY_COMPARE_WITH_TIMEOUT(told, u"3 個の箇所を置換しました。"_s, 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        closer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(hasTheKeys(window), 10000);

        press(Escape);
        QTRY_VERIFY(!runtime::forms().isLoaded<FindReplace>());
        QTRY_VERIFY_WITH_TIMEOUT(hasTheKeys(form), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), &form.txtDisplayBox);
        press('z', {ControlL});
        QTRY_COMPARE(form.txtDisplayBox.text(), u"abc ABC 東京 abc\r\n"_s);
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    TestFindReplaceX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_find_replace_x11.moc"
