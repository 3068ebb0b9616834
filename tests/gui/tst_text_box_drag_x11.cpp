// A drag of the box's own text within the box, made with the X server's pointer through its test
// extension (XTEST) on a virtual X screen (tests/support/virtual_desktop), so that Qt runs the
// drag as it runs a user's: the drop then knows its drag began in this program, and Scintilla
// takes the text it inserts from the box, not from the plain text offered to other programs.

#include "runtime/files/utf8_text.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/host_form.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"
#include "tests/support/x11.h"

#include <xcb/xtest.h>
#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using test_support::connection;
using test_support::FreeReply;
using test_support::Host;
using test_support::root;

namespace {

QString escape(uchar byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

void pointerTo(QPoint global)
{
    xcb_test_fake_input(connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(),
                        int16_t(global.x()), int16_t(global.y()), 0);
    xcb_flush(connection());
}

void button(uint8_t type)
{
    xcb_test_fake_input(connection(), type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection());
}

} // namespace

class TestTextBoxDragX11 : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    // Where the byte at `at` of the box's text is drawn, on the screen.
    QPoint onScreen(long at)
    {
        const QPoint point(
                int(box().SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, at)),
                int(box().SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, at)));
        return box().viewport()->mapToGlobal(point + QPoint(1, 4));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const std::unique_ptr<xcb_test_get_version_reply_t, FreeReply> xtest(
                xcb_test_get_version_reply(connection(), xcb_test_get_version(connection(), 2, 2),
                                           nullptr));
        QVERIFY2(xtest, "the X server has no XTEST extension");
        Host &host = runtime::form<Host>();
        runtime::show(host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
    }

    // Moved by the pointer within the box, the text keeps every byte: a lone LF, a NUL and a
    // kept byte, which plain text would make CR LF, and U+FFFD that Save refuses.
    void dragKeepsEveryByte()
    {
        const QString dragged = u"x\ny"_s + escape(0x80) + QChar(0) + u"z"_s;
        box().setText(dragged + u" | end"_s);
        box().setFocus();
        QTRY_VERIFY(box().hasFocus());
        const long length = long(runtime::Utf8Text::fromString(dragged).size());
        box().SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, length);
        // From within the selection, on its second line, to just after the bar. Qt runs the
        // drag in an event loop of its own until the button is let go: the whole gesture is
        // sent before any of it is handled.
        const QPoint from = onScreen(2);
        const QPoint to = onScreen(length + 2);
        pointerTo(from);
        QTRY_COMPARE(QCursor::pos(), from);
        button(XCB_BUTTON_PRESS);
        for (int step = 1; step <= 8; ++step)
            pointerTo(from + (to - from) * step / 8);
        button(XCB_BUTTON_RELEASE);
        QTRY_COMPARE(box().text(), QString(u" |"_s + dragged + u" end"_s));
    }
};

SAYARINO_TEST_MAIN(TestTextBoxDragX11)
#include "tst_text_box_drag_x11.moc"
