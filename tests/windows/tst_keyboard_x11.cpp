// The whole way from start to an opened file with the keyboard alone, as a user without a
// mouse takes it: on a virtual X screen with fluxbox (tests/support/virtual_desktop), the keys
// pressed through the X server's own test extension (XTEST), so that they reach the program as
// a keyboard's do, to the window the window manager gave the focus.

#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/services.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/x11.h"

#include <xcb/xtest.h>
#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::connection;
using test_support::FreeReply;
using test_support::keycodeOf;
using test_support::root;
using test_support::x11Property;

// The keys, by their X names (keysymdef.h).
enum Keysym : xcb_keysym_t {
    Tab = 0xff09,
    Return = 0xff0d,
    End = 0xff57,
    Space = 0x0020,
};

// The key of the X server's keyboard that gives the symbol unshifted; 0 where none does.

// A key pressed and let go on the keyboard, as the X server has it.
void press(xcb_keysym_t symbol)
{
    const xcb_keycode_t key = keycodeOf(symbol);
    QVERIFY2(key != 0, qPrintable(u"no key gives %1"_s.arg(symbol, 0, 16)));
    xcb_test_fake_input(connection(), XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection(), XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection());
}

// The window the X server sends the keys to, and the one the window manager calls active.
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

QString focused()
{
    const QWidget *widget = QApplication::focusWidget();
    return widget ? widget->accessibleName() + u'/' +
                    QString::fromLatin1(widget->metaObject()->className())
                  : u"-"_s;
}

} // namespace

class TestKeyboardX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromStartToAnOpenedFileByKeys()
    {
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY(connection());
        const std::unique_ptr<xcb_test_get_version_reply_t, FreeReply> xtest(
                xcb_test_get_version_reply(connection(), xcb_test_get_version(connection(), 2, 2),
                                           nullptr));
        QVERIFY2(xtest, "the X server has no XTEST extension");

        // The program starts in docs: two subfolders, the last of them holding two files.
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QVERIFY(QDir(tree.path()).mkpath(u"docs/alpha"_s));
        QVERIFY(QDir(tree.path()).mkpath(u"docs/zeta"_s));
        test_support::writeBytes(tree.filePath(u"docs/zeta/a.txt"_s), "first\r\n");
        // 手紙 CR LF in code page 932
        test_support::writeBytes(tree.filePath(u"docs/zeta/z-last.txt"_s),
                                 QByteArray::fromHex("8ee88e860d0a"));
        const QString started = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tree.filePath(u"docs"_s)));
        const auto back = qScopeGuard([&] { QDir::setCurrent(started); });

        const runtime::ProjectRecord record = app::projectRecord();
        const runtime::ProjectRecord::Entry &startup = record.startupForm;
        runtime::Application::instance().runEvent(
                [&] { runtime::forms().load(startup.name, startup.factory); });
        Form1 &form = runtime::form<Form1>();
        // The window manager gives the new window the focus, once the splash has gone: the
        // keys go to it from the X server, and within it to the name box.
        QVERIFY(!runtime::forms().find(u"Form3"_s));
        const auto window = xcb_window_t(form.winId());
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() == window && inputFocus() == window, 10000);
        QTRY_VERIFY(form.isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), &form.txtTargetFile);

        press(Tab); // the drive list
        press(Tab); // the folder list
        QTRY_VERIFY2(QApplication::focusWidget() == &form.Dir1, qPrintable(focused()));
        press(End);
        QTRY_COMPARE(form.Dir1.currentItem()->text(), u"zeta"_s);
        QCOMPARE(form.Dir1.path(), tree.filePath(u"docs"_s)); // highlighted, not opened
        press(Return);
        QTRY_COMPARE(form.Dir1.path(), tree.filePath(u"docs/zeta"_s));
        QCOMPARE(form.File1.path(), tree.filePath(u"docs/zeta"_s));

        press(Tab); // the file list
        QTRY_VERIFY2(QApplication::focusWidget() == &form.File1, qPrintable(focused()));
        press(End);
        QTRY_COMPARE(form.txtTargetFile.text(), u"z-last.txt"_s);

        press(Tab); // the text area
        press(Tab); // 消去
        press(Tab); // 開く
        QTRY_VERIFY2(QApplication::focusWidget() == &form.cmdOpen, qPrintable(focused()));
        press(Space);
        QTRY_COMPARE(form.txtDisplayBox.text(), u"手紙\r\n"_s);
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QCOMPARE(form.txtTargetFile.text(), u"z-last.txt"_s);
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    TestKeyboardX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyboard_x11.moc"
