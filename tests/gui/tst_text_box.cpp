// The multi-line text box: its text contract, its keys, and copy and paste.

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/test_application.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// An escape: the lone surrogate that stands for a byte that was not code page 932.
QString escape(uchar byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

// A text box between two controls of the tab order, as in the main window.
class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::TextBox txtBefore {*this, {.text = {}, .rect = {2520, 240, 2415, 270}}};
    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 3480, 4815, 2535}}};
    runtime::CommandButton cmdAfter {*this,
                                     {.caption = u"開く(＆O)"_s, .rect = {5040, 960, 1095, 615}}};
};

} // namespace

class TestTextBox : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    // Selects document positions [from, to) in the box, as a drag of the mouse would.
    void select(int from, int to)
    {
        QTextCursor cursor = box().textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        box().setTextCursor(cursor);
    }

    void moveCursorTo(int position)
    {
        QTextCursor cursor = box().textCursor();
        cursor.setPosition(position);
        box().setTextCursor(cursor);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Host &host = runtime::form<Host>();
        runtime::show(host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
    }

    void init()
    {
        box().setText(QString());
        box().setFocus();
        QTRY_VERIFY(box().hasFocus());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("Japanese") << u"日本語のテキスト"_s;
        QTest::newRow("only CR LF") << u"\r\n"_s;
        QTest::newRow("CR LF run") << u"\r\n\r\n\r\n"_s;
        QTest::newRow("only lone LF") << u"\n"_s;
        QTest::newRow("lone LF run") << u"\n\n"_s;
        QTest::newRow("mixed") << u"一行目\r\n二行目\n三行目\r\n\n四\r\n"_s;
        QTest::newRow("lone LF before CR LF") << u"a\n\r\nb"_s;
        QTest::newRow("lone LFs only") << u"一\n二\n三\n"_s;
        QTest::newRow("alternating") << u"a\nb\r\nc\nd\r\n\n\r\ne"_s;
        QTest::newRow("leading lone LF") << u"\n先頭"_s;
        QTest::newRow("trailing lone LF") << u"末尾\n"_s;
        QTest::newRow("trailing CR LF") << u"末尾\r\n"_s;
        // Bytes 0x80 and 0xFF of a file, kept as escapes.
        QTest::newRow("escapes") << (u"a"_s + escape(0x80) + escape(0xFF) + u"b"_s);
        QTest::newRow("escapes at line ends")
                << (escape(0x80) + u"\r\n"_s + escape(0xA0) + u"\n"_s + escape(0xFD));
        QTest::newRow("surrogate pair") << u"𠮷野家"_s;
        QTest::newRow("pair beside escape") << (u"𠮷"_s + escape(0x82) + u"𠮷"_s);
        QTest::newRow("tab, no-break space, replacement mark") << u"\t\u00A0 \uFFFD"_s;
        QTest::newRow("line separator") << u"a\u2028b\n"_s;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        box().setText(text);
        QCOMPARE(box().text(), text);
    }

    // What has no form of its own in the box comes back as the line break it is drawn as.
    void lineBreaksOfTheirOwnKind_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lone CR") << u"a\rb"_s << u"a\r\nb"_s;
        QTest::newRow("CR before CR LF") << u"a\r\r\nb"_s << u"a\r\n\r\nb"_s;
        QTest::newRow("trailing lone CR") << u"a\r"_s << u"a\r\n"_s;
        QTest::newRow("lone CR among lone LFs") << u"a\nb\rc\n"_s << u"a\nb\r\nc\n"_s;
        QTest::newRow("paragraph separator") << u"a\u2029b"_s << u"a\r\nb"_s;
        QTest::newRow("frame marks") << u"a\uFDD0b\uFDD1c"_s << u"a\r\nb\r\nc"_s;
    }
    void lineBreaksOfTheirOwnKind()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        box().setText(text);
        QCOMPARE(box().text(), expected);
    }

    void loneLfIsDrawnAsLineBreak()
    {
        box().setText(u"一\n二\r\n三"_s);
        const auto at = [this](int position) {
            QTextCursor cursor = box().textCursor();
            cursor.setPosition(position);
            return box().cursorRect(cursor);
        };
        // 一 at 0, 二 at 2, 三 at 4: each at the start of a line of its own.
        QVERIFY(at(0).bottom() < at(2).top());
        QVERIFY(at(2).bottom() < at(4).top());
        QCOMPARE(at(2).left(), at(0).left());
        QCOMPARE(at(4).left(), at(0).left());
    }

    void escapeIsDrawnAsReplacementMark()
    {
        box().setText(u"a"_s + escape(0x80) + u"b"_s);
        const QImage withEscape = box().grab().toImage();
        box().setText(u"a\uFFFDb"_s);
        const QImage withMark = box().grab().toImage();
        box().setText(u"ab"_s);
        const QImage without = box().grab().toImage();
        QCOMPARE(withEscape, withMark);
        QVERIFY(withEscape != without);
    }

    void design()
    {
        Host &host = runtime::form<Host>();
        runtime::MultiLineTextBox sized(host,
                                        {.text = u"a\nb"_s,
                                         .rect = {120, 240, 3000, 1500},
                                         .font = runtime::Font {.points = 12}});
        QCOMPARE(sized.parentWidget(), host.client());
        QCOMPARE(sized.geometry(), QRect(8, 16, 200, 100));
        QCOMPARE(sized.font().pointSizeF(), 12.0);
        QCOMPARE(sized.text(), u"a\nb"_s);
        QCOMPARE(box().font().pointSizeF(), runtime::defaultFont().pointSizeF());

        // Scroll bars "both": shown when nothing needs scrolling, and lines do not wrap.
        box().setText(QString(2000, u'長'));
        box().grab();
        QVERIFY(box().verticalScrollBar()->isVisible());
        QVERIFY(box().horizontalScrollBar()->isVisible());
        QCOMPARE(box().document()->firstBlock().layout()->lineCount(), 1);
        QVERIFY(box().horizontalScrollBar()->maximum() > 0);
        box().setText(QString());
        QVERIFY(box().verticalScrollBar()->isVisible());
        QVERIFY(box().horizontalScrollBar()->isVisible());
    }

    void setTextLeavesNothingToUndo()
    {
        QTest::keyClicks(&box(), u"typed"_s);
        QVERIFY(box().document()->isUndoAvailable());
        box().setText(u"一\n二"_s);
        QVERIFY(!box().document()->isUndoAvailable());
        box().undo();
        QCOMPARE(box().text(), u"一\n二"_s);
        QCOMPARE(box().textCursor().position(), 0);
    }

    void enterInsertsCrLf_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
        QTest::newRow("Shift+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Shift+keypad Enter")
                << Qt::Key_Enter << (Qt::ShiftModifier | Qt::KeypadModifier);
    }
    void enterInsertsCrLf()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        box().setText(u"あい\nう"_s);
        moveCursorTo(1);
        QTest::keyClick(&box(), key, modifiers);
        QCOMPARE(box().text(), u"あ\r\nい\nう"_s);
        QTest::keyClicks(&box(), u"x"_s);
        QCOMPARE(box().text(), u"あ\r\nxい\nう"_s);
        box().undo();
        box().undo();
        QCOMPARE(box().text(), u"あい\nう"_s);
    }

    // Each line end keeps its kind when the lines around it are edited, and undo restores all.
    void editingKeepsEachLineEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from"); // document positions; every line end takes one
        QTest::addColumn<int>("to");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<QString>("typed"); // typed after the key
        QTest::addColumn<QString>("expected");
        const QString text = u"一\n二二\r\n三"_s; // 一 0, LF 1, 二二 2-3, CR LF 4, 三 5
        QTest::newRow("Backspace joins over the lone LF")
                << text << 2 << 2 << Qt::Key_Backspace << QString() << u"一二二\r\n三"_s;
        QTest::newRow("Delete joins over the CR LF")
                << text << 4 << 4 << Qt::Key_Delete << QString() << u"一\n二二三"_s;
        QTest::newRow("deleting whole lines from a line start")
                << text << 2 << 5 << Qt::Key_Delete << QString() << u"一\n三"_s;
        QTest::newRow("deleting from a line start to the end")
                << text << 2 << 6 << Qt::Key_Delete << QString() << u"一\n"_s;
        QTest::newRow("deleting from mid-line over both")
                << text << 0 << 5 << Qt::Key_Backspace << QString() << u"三"_s;
        QTest::newRow("Enter in a line after a lone LF")
                << text << 3 << 3 << Qt::Key_Return << u"x"_s << u"一\n二\r\nx二\r\n三"_s;
        QTest::newRow("Enter over a selection")
                << text << 1 << 5 << Qt::Key_Return << QString() << u"一\r\n三"_s;
        QTest::newRow("typing then Enter on an empty line after a lone LF")
                << u"a\n"_s << 2 << 2 << Qt::Key_X << u"\ry"_s << u"a\nx\r\ny"_s;
    }
    void editingKeepsEachLineEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(Qt::Key, key);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        box().setText(text);
        select(from, to);
        QTest::keyClick(&box(), key);
        QTest::keyClicks(&box(), typed); // a CR is Enter
        QCOMPARE(box().text(), expected);
        while (box().document()->isUndoAvailable())
            box().undo();
        QCOMPARE(box().text(), text);
        while (box().document()->isRedoAvailable())
            box().redo();
        QCOMPARE(box().text(), expected);
    }

    void tabMovesFocus_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("focused"); // object name of the control that has the focus after
        QTest::newRow("Tab") << Qt::Key_Tab << Qt::KeyboardModifiers() << u"after"_s;
        QTest::newRow("Shift+Tab")
                << Qt::Key_Tab << Qt::KeyboardModifiers(Qt::ShiftModifier) << u"before"_s;
        QTest::newRow("Backtab") << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << u"before"_s;
        QTest::newRow("Ctrl+Tab") << Qt::Key_Tab << Qt::KeyboardModifiers(Qt::ControlModifier)
                                  << u"box"_s;
        QTest::newRow("Ctrl+Shift+Tab")
                << Qt::Key_Backtab << (Qt::ControlModifier | Qt::ShiftModifier) << u"box"_s;
    }
    void tabMovesFocus()
    {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, focused);
        Host &host = runtime::form<Host>();
        host.txtBefore.setObjectName(u"before"_s);
        host.txtBox.setObjectName(u"box"_s);
        host.cmdAfter.setObjectName(u"after"_s);
        box().setText(u"あ"_s);
        QTest::keyClick(&box(), key, modifiers);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
        QCOMPARE(box().text(), u"あ"_s);
    }

    void cutPasteUndoKeepLoneLfAndEscapes()
    {
        const QString text = u"一\n二\r\n三"_s + escape(0x80) + u"四"_s;
        box().setText(text);
        // Document positions: 一 0, lone LF 1, 二 2, line break 3, 三 4, escape 5, 四 6.
        select(1, 6);
        box().cut();
        QCOMPARE(box().text(), u"一四"_s);

        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        QVERIFY(clip->hasFormat(runtime::MultiLineTextBox::rawMimeType()));
        QCOMPARE(clip->text(), u"\n二\n三\uFFFD"_s); // what other programs get

        moveCursorTo(2);
        box().paste();
        const QString pasted = u"一四\n二\r\n三"_s + escape(0x80);
        QCOMPARE(box().text(), pasted);

        box().undo();
        QCOMPARE(box().text(), u"一四"_s);
        box().undo();
        QCOMPARE(box().text(), text);
        box().redo();
        box().redo();
        QCOMPARE(box().text(), pasted);
    }

    void copyFromALaterLinePastesOverSelection()
    {
        const QString line2 = u"b\nc"_s + escape(0xFF) + u"\r\nd"_s;
        box().setText(u"a\r\n"_s + line2);
        // Document positions: a 0, CR LF 1, b 2, lone LF 3, c 4, escape 5, CR LF 6, d 7.
        select(2, 8);
        box().copy();
        select(0, 1);
        box().paste();
        QCOMPARE(box().text(), QString(line2 + u"\r\n"_s + line2));
        box().undo();
        QCOMPARE(box().text(), QString(u"a\r\n"_s + line2));
    }

    void pasteFromOtherProgram_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LF") << u"x\ny"_s << u"x\r\ny"_s;
        QTest::newRow("CR LF") << u"x\r\ny"_s << u"x\r\ny"_s;
        QTest::newRow("CR") << u"x\ry"_s << u"x\r\ny"_s;
        QTest::newRow("mixed, trailing")
                << u"一\n二\r\n三\r四\n"_s << u"一\r\n二\r\n三\r\n四\r\n"_s;
    }
    void pasteFromOtherProgram()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        const QString before = u"一\n二"_s; // pasted at the end of a line after a lone LF
        box().setText(before);
        moveCursorTo(3);
        QGuiApplication::clipboard()->setText(pasted);
        box().paste();
        QCOMPARE(box().text(), QString(before + expected));
        box().undo();
        QCOMPARE(box().text(), before);
    }
};

SAYARINO_TEST_MAIN(TestTextBox)
#include "tst_text_box.moc"
