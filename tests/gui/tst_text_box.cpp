// The multi-line text box: its text contract, its keys, and copy and paste.

#include "runtime/gui/controls.h"
#include "runtime/gui/foreign_text.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_clipboard.h"
#include "tests/support/host_form.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using test_support::Host;

namespace {

// An escape: the lone surrogate that stands for a byte that was not code page 932.
QString escape(uchar byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

// A box whose drag data the test can take, as Scintilla takes it when a drag starts.
class DraggingBox : public runtime::MultiLineTextBox
{
public:
    using MultiLineTextBox::MultiLineTextBox;
    QMimeData *dragData() const
    {
        return toMimeData(QByteArray("what Scintilla copied, with NUL made a space"), false);
    }
};

} // namespace

class TestTextBox : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0)
    {
        return box().SendScintilla(message, wParam, lParam);
    }

    // The byte position in the box's text of `position`, counted in characters where every line
    // end (CR LF too) and every kept byte takes one.
    long bytePosition(int position)
    {
        const QByteArray bytes = box().text().bytes();
        long at = 0;
        for (int i = 0; i < position && at < bytes.size(); ++i) {
            const auto lead = static_cast<unsigned char>(bytes[at]);
            if (lead == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n')
                at += 2;
            else
                at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        return at;
    }

    // Selects positions [from, to) in the box, as a drag of the mouse would.
    void select(int from, int to)
    {
        send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(bytePosition(from)),
             bytePosition(to));
    }

    void moveCursorTo(int position)
    {
        send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(bytePosition(position)));
    }

    // Drags `mime` over the box and drops it at `point`, as a drag from elsewhere would.
    void drop(const QMimeData &mime, QPoint point)
    {
        QWidget *viewport = box().viewport();
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent dropped(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
    }

    QPoint pointAt(int position)
    {
        const long at = bytePosition(position);
        return {int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, at)),
                int(send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, at))};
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
        Host &host = runtime::form<Host>();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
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
        QTest::newRow("lone CR") << u"a\rb"_s;
        QTest::newRow("CR before CR LF") << u"a\r\r\nb"_s;
        QTest::newRow("trailing lone CR") << u"a\r"_s;
        QTest::newRow("lone CR among lone LFs") << u"a\nb\rc\n"_s;
        QTest::newRow("LF CR") << u"a\n\rb"_s;
        QTest::newRow("paragraph separator") << u"a\u2029b"_s;
        QTest::newRow("frame marks") << u"a\uFDD0b\uFDD1c"_s;
        QTest::newRow("NUL") << QString(3, QChar(0));
        // Three kept bytes that as bytes would be U+B800.
        QTest::newRow("kept bytes that would fuse") << (escape(0xEB) + escape(0xA0) + escape(0x80));
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        box().setText(text);
        QCOMPARE(box().text(), text);
    }

    // Save reads the box's buffer where it is, and a load frees the bytes it was handed.
    void textIsTheBufferInPlace()
    {
        runtime::Utf8Text given = runtime::Utf8Text::fromString(u"一\r\n二\n"_s);
        box().setText(std::move(given));
        QVERIFY(given.isEmpty()); // NOLINT(bugprone-use-after-move): the bytes were taken
        const runtime::Utf8Text text = box().text();
        QCOMPARE(text, u"一\r\n二\n"_s);
        QCOMPARE(static_cast<const void *>(text.bytes().constData()),
                 box().SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    }

    void loneLfAndCrAreDrawnAsLineBreaks()
    {
        box().setText(u"一\n二\r\n三\r四"_s);
        // 一 at 0, 二 at 2, 三 at 4, 四 at 6: each at the start of a line of its own.
        for (const int position : {2, 4, 6}) {
            QVERIFY(pointAt(position - 2).y() < pointAt(position).y());
            QCOMPARE(pointAt(position).x(), pointAt(0).x());
        }
        QCOMPARE(send(QsciScintillaBase::SCI_GETLINECOUNT), 4);
    }

    // A kept byte draws as a mark of its own, one for each value.
    void keptByteIsDrawnAsMark()
    {
        box().setText(u"a"_s + escape(0x80) + u"b"_s);
        const QImage with80 = box().grab().toImage();
        box().setText(u"a"_s + escape(0x81) + u"b"_s);
        const QImage with81 = box().grab().toImage();
        box().setText(u"ab"_s);
        const QImage without = box().grab().toImage();
        QVERIFY(with80 != without);
        QVERIFY(with80 != with81);
        box().setText(u"a"_s + escape(0xFF) + u"b"_s);
        const QImage withFF = box().grab().toImage();
        QVERIFY(withFF != with80);
        // One mark as wide as another's, not four for the four bytes of U+10FEFF.
        QCOMPARE(pointAt(2).x() - pointAt(1).x(), [&] {
            box().setText(u"a"_s + escape(0x80) + u"b"_s);
            return pointAt(2).x() - pointAt(1).x();
        }());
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
        QCOMPARE(send(QsciScintillaBase::SCI_WRAPCOUNT, 0UL), 1);
        // The scroll width follows the widest line drawn, a moment after it is drawn.
        QTRY_VERIFY(box().horizontalScrollBar()->maximum() > 0);
        box().setText(QString());
        QVERIFY(box().verticalScrollBar()->isVisible());
        QVERIFY(box().horizontalScrollBar()->isVisible());
    }

    void setTextLeavesNothingToUndo()
    {
        QTest::keyClicks(&box(), u"typed"_s);
        QVERIFY(box().isUndoAvailable());
        QVERIFY(box().isModified());
        box().setText(u"一\n二"_s);
        QVERIFY(!box().isUndoAvailable());
        QVERIFY(!box().isModified());
        box().undo();
        QCOMPARE(box().text(), u"一\n二"_s);
        QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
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
        while (box().isUndoAvailable())
            box().undo();
        QCOMPARE(box().text(), text);
        while (box().isRedoAvailable())
            box().redo();
        QCOMPARE(box().text(), expected);
    }

    // The keys of a platform text box that an editor for programs binds otherwise.
    void homeGoesToLineStart()
    {
        box().setText(u"x\r\n\t  あい"_s);
        moveCursorTo(5);
        QTest::keyClick(&box(), Qt::Key_Home);
        QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), bytePosition(2));
        moveCursorTo(5);
        QTest::keyClick(&box(), Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), bytePosition(2));
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND), bytePosition(5));
        for (const char key : {'D', 'L', 'T', 'U'})
            QTest::keyClick(&box(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(box().text(), u"x\r\n\t  あい"_s);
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
        QVERIFY(runtime::TextBoxMimeData::ownText(clip));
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
    // Another program's text converted as it comes, in pieces of every size: the same text as
    // converted whole, whichever character or line end a piece ends in the middle of.
    void foreignTextInPieces()
    {
        // CR LF, lone CR and LF, characters of 2, 3 and 4 bytes, a kept byte's code point, and
        // bytes that are not UTF-8, one of them a character cut short (a U+FFFD for each byte).
        const QByteArray offered =
                QByteArray("a\r\nb\rc\n\r\r\n\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80"
                           "\xF4\x8F\xBA\x80\xFF\xE6\xBCz\r");
        const QByteArray expected =
                u"a\r\nb\r\nc\r\n\r\n\r\né漢😀\uFFFD\uFFFD\uFFFD\uFFFDz\r\n"_s.toUtf8();
        for (qsizetype size = 1; size <= offered.size(); ++size) {
            qint64 fitted = 0;
            runtime::ForeignText text([&](qint64 bytes, qint64) {
                fitted = bytes;
                return true;
            });
            for (qsizetype at = 0; at < offered.size(); at += size)
                QVERIFY(text.take(
                        QByteArrayView(offered).sliced(at, std::min(size, offered.size() - at))));
            QVERIFY(text.finish());
            QByteArray whole;
            for (const QByteArray &piece : text.pieces())
                whole.append(piece);
            QCOMPARE(whole, expected);
            QCOMPARE(text.size(), expected.size());
            QCOMPARE(text.lines(), qint64(6));
            QCOMPARE(fitted, expected.size());
        }
        // What does not fit is refused from then on, and nothing of it is held.
        runtime::ForeignText refused([](qint64 bytes, qint64) { return bytes <= 4; });
        QVERIFY(refused.take("abc"));
        QVERIFY(!refused.take("de"));
        QVERIFY(!refused.take("f"));
        QVERIFY(!refused.finish());
        QVERIFY(refused.refused());
        QVERIFY(refused.pieces().empty());
    }

    // A kept byte beside each kind of character: one caret step, deleted whole by Delete and by
    // Backspace, and undo and redo bring back exactly what was there.
    void keptByteBesideEveryKind_data()
    {
        QTest::addColumn<QString>("neighbour");
        QTest::newRow("ASCII") << u"a"_s;
        QTest::newRow("kana") << u"あ"_s;
        QTest::newRow("kanji") << u"漢"_s;
        QTest::newRow("half-width katakana") << u"ｱ"_s;
        QTest::newRow("surrogate pair") << u"𠮷"_s;
        QTest::newRow("CR LF") << u"\r\n"_s;
        QTest::newRow("lone LF") << u"\n"_s;
        QTest::newRow("lone CR") << u"\r"_s;
        QTest::newRow("replacement mark") << u"\uFFFD"_s;
        QTest::newRow("tab") << u"\t"_s;
        QTest::newRow("NUL") << QString(QChar(0));
        QTest::newRow("kept byte") << escape(0xA0);
    }
    void keptByteBesideEveryKind()
    {
        QFETCH(QString, neighbour);
        const QString without = neighbour + neighbour;
        // FE and FF are the last code points of the form, next to the noncharacters.
        for (const auto &[byte, key] :
             {std::pair(0x82, Qt::Key_Delete), std::pair(0x82, Qt::Key_Backspace),
              std::pair(0xFE, Qt::Key_Delete), std::pair(0xFF, Qt::Key_Backspace)}) {
            const QString text = neighbour + escape(uchar(byte)) + neighbour;
            box().setText(text);
            moveCursorTo(1);
            QTest::keyClick(&box(), Qt::Key_Right);
            QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), bytePosition(2));
            moveCursorTo(key == Qt::Key_Delete ? 1 : 2);
            QTest::keyClick(&box(), key);
            QCOMPARE(box().text(), without);
            box().undo();
            QCOMPARE(box().text(), text);
            box().redo();
            QCOMPARE(box().text(), without);
            box().undo();
            QCOMPARE(box().text(), text);
        }
    }

    // Code page 932 bytes EB A0 80 are three kept bytes, and as UTF-8 would be U+B800: they stay
    // three bytes when the character between them goes, and after undo and redo.
    void keptBytesDoNotFuse()
    {
        const QString text = escape(0xEB) + u"x"_s + escape(0xA0) + escape(0x80);
        const QString joined = escape(0xEB) + escape(0xA0) + escape(0x80);
        box().setText(text);
        moveCursorTo(1);
        QTest::keyClick(&box(), Qt::Key_Delete);
        QCOMPARE(box().text(), joined);
        QCOMPARE(box().text().bytes(), QByteArray::fromHex("f48fbbab f48fbaa0 f48fba80"));
        QTest::keyClick(&box(), Qt::Key_Delete);
        QCOMPARE(box().text(), QString(escape(0xEB) + escape(0x80)));
        box().undo();
        box().undo();
        QCOMPARE(box().text(), text);
        box().redo();
        QCOMPARE(box().text(), joined);
    }

    // The code point of a kept byte cannot come in from outside: every way in turns it into U+FFFD.
    void keptByteCodePointFromOutside_data()
    {
        QTest::addColumn<QString>("way");
        for (const char *way : {"typed", "pasted", "dropped", "composed", "preedit", "accessible"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }
    void keptByteCodePointFromOutside()
    {
        QFETCH(QString, way);
        // The first and the last kept byte's code points.
        const QString outside = QString::fromUcs4(U"\U0010FE80\U0010FEFF");
        box().setText(u"ab"_s);
        moveCursorTo(1);
        if (way == u"typed") {
            for (const char32_t c : {U'\U0010FE80', U'\U0010FEFF'}) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUcs4(&c, 1));
                QApplication::sendEvent(&box(), &press);
            }
        } else if (way == u"pasted") {
            QGuiApplication::clipboard()->setText(outside);
            box().paste();
        } else if (way == u"dropped") {
            QMimeData mime;
            mime.setText(outside);
            drop(mime, pointAt(1));
        } else if (way == u"composed") {
            QInputMethodEvent commit;
            commit.setCommitString(outside);
            QApplication::sendEvent(&box(), &commit);
        } else if (way == u"preedit") {
            QInputMethodEvent preedit(outside, {});
            QApplication::sendEvent(&box(), &preedit);
            QCOMPARE(box().text(), u"ab"_s);
            QVERIFY(!box().text().isEmpty());
            QVERIFY(QByteArrayView(static_cast<const char *>(box().SendScintillaPtrResult(
                                           QsciScintillaBase::SCI_GETCHARACTERPOINTER)))
                            .contains("\xEF\xBF\xBD"));
            QInputMethodEvent commit;
            commit.setCommitString(outside);
            QApplication::sendEvent(&box(), &commit);
        } else {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box());
            accessible->editableTextInterface()->insertText(1, outside);
        }
        QCOMPARE(box().text(), u"a\uFFFD\uFFFDb"_s);
    }

    // The box's own format from anyone but this process's own data is plain text: kept bytes'
    // code points and bytes that are not UTF-8 become U+FFFD, line ends CR LF. The program's
    // own data is known by what it is, not by the name of its format.
    void ownFormatFromElsewhereIsPlainText_data()
    {
        QTest::addColumn<QByteArray>("offered"); // in the box's old format
        QTest::addColumn<QString>("plain");      // offered beside it as text/plain, if not null
        QTest::addColumn<QString>("expected");   // pasted between "a" and "b"
        QTest::newRow("not UTF-8, with plain text")
                << QByteArray::fromHex("eba0") << u"t"_s << u"atb"_s;
        // A U+10FE80 B
        QTest::newRow("a kept byte's code point")
                << QByteArray::fromHex("41f48fba8042") << QString() << u"aA\uFFFDBb"_s;
        // a FF FE b
        QTest::newRow("bytes that are not UTF-8")
                << QByteArray::fromHex("61fffe62") << QString() << u"aa\uFFFD\uFFFDbb"_s;
        QTest::newRow("a lone LF, a NUL") << QByteArray::fromHex("410a0042") << QString()
                                          << (u"aA\r\n"_s + QChar(0) + u"Bb"_s);
    }
    void ownFormatFromElsewhereIsPlainText()
    {
        QFETCH(QByteArray, offered);
        QFETCH(QString, plain);
        QFETCH(QString, expected);
        const auto mime = [&] {
            auto *data = new QMimeData;
            data->setData(runtime::textBoxMimeType(), offered);
            if (!plain.isNull())
                data->setText(plain);
            return data;
        };
        for (const char *way : {"pasted", "dropped"}) {
            box().setText(u"ab"_s);
            moveCursorTo(1);
            if (qstrcmp(way, "pasted") == 0) {
                QGuiApplication::clipboard()->setMimeData(mime());
                box().paste();
            } else {
                const std::unique_ptr<QMimeData> dropped(mime());
                drop(*dropped, pointAt(1));
            }
            QCOMPARE(box().text(), expected);
            QVERIFY(QUtf8StringView(box().text().bytes()).isValidUtf8());
        }
    }

    // A drag within the program drops the box's own text exactly, lone LF, NUL and kept byte too.
    void dropWithinTheProgram()
    {
        const QString dragged = u"一\n"_s + escape(0x80) + QChar(0) + u"\r"_s;
        DraggingBox source(runtime::form<Host>(), {.text = dragged + u"|"_s});
        source.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL,
                             long(runtime::Utf8Text::fromString(dragged).size()));
        // What Scintilla gives a drag of the selection, with the text Scintilla made of it.
        const std::unique_ptr<QMimeData> mime(source.dragData());
        box().setText(u"|"_s);
        drop(*mime, pointAt(1) + QPoint(2, 2));
        QCOMPARE(box().text(), QString(u"|"_s + dragged));
        box().undo();
        QCOMPARE(box().text(), u"|"_s);
        // Data that is not the program's own, although it holds the same, is plain text.
        QMimeData copied;
        copied.setText(mime->text());
        drop(copied, pointAt(1) + QPoint(2, 2));
        QCOMPARE(box().text(), u"|一\r\n\uFFFD"_s + QChar(0) + u"\r\n"_s);
    }

    // Copy, cut and paste within the program keep every byte: NUL, lone LF and CR, kept bytes.
    void clipboardKeepsEveryByte_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("copy") << false;
        QTest::newRow("cut") << true;
    }
    void clipboardKeepsEveryByte()
    {
        QFETCH(bool, cut);
        const QString text = u"A"_s + QChar(0) + u"B\n\r"_s + escape(0xFF) + QChar(0);
        box().setText(text + u"|"_s);
        select(0, 7);
        if (cut)
            box().cut();
        else
            box().copy();
        moveCursorTo(cut ? 1 : 8);
        box().paste();
        QCOMPARE(box().text(), cut ? QString(u"|"_s + text) : QString(text + u"|"_s + text));
        box().undo();
        QCOMPARE(box().text(), cut ? u"|"_s : QString(text + u"|"_s));
    }

    // A preedit shows in place but is no change of the text; the commit is one edit and one undo
    // step.
    void inputMethodComposes()
    {
        box().setText(u"前後"_s);
        moveCursorTo(1);
        QSignalSpy changed(&box(), &runtime::MultiLineTextBox::textChanged);
        const QImage before = box().grab().toImage();
        for (const QString &preedit : {u"に"_s, u"にほ"_s, u"にほん"_s, u"日本"_s}) {
            QInputMethodEvent event(
                    preedit, {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
            QApplication::sendEvent(&box(), &event);
            QCOMPARE(box().text(), u"前後"_s);
        }
        QVERIFY(box().grab().toImage() != before);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!box().isModified());
        QVERIFY(!box().isUndoAvailable());

        QInputMethodEvent commit;
        commit.setCommitString(u"日本"_s);
        QApplication::sendEvent(&box(), &commit);
        QCOMPARE(box().text(), u"前日本後"_s);
        QCOMPARE(changed.count(), 1);
        QVERIFY(box().isModified());
        QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), bytePosition(3));
        box().undo();
        QCOMPARE(box().text(), u"前後"_s);
        QVERIFY(!box().isUndoAvailable());
        box().redo();
        QCOMPARE(box().text(), u"前日本後"_s);
    }

    // A preedit left when the focus goes does not stay behind in the text.
    void inputMethodInterrupted()
    {
        box().setText(u"ab"_s);
        moveCursorTo(1);
        QInputMethodEvent event(u"か"_s, {});
        QApplication::sendEvent(&box(), &event);
        runtime::form<Host>().txtBefore.setFocus();
        QTRY_VERIFY(!box().hasFocus());
        QCOMPARE(box().text(), u"ab"_s);
        QCOMPARE(QByteArray(static_cast<const char *>(
                         box().SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER))),
                 QByteArray("ab"));
        QVERIFY(!box().isUndoAvailable());
    }

    // Naming a box makes Qt build its accessible interface whether an assistive tool is there or
    // not; the index of UTF-16 offsets, which every load and edit then keeps up (it made a 64 MiB
    // load several times slower), waits for the first reader of the text.
    void offsetIndexWaitsForAReader()
    {
        runtime::MultiLineTextBox fresh(runtime::form<Host>(), {.text = u"一\r\n二"_s});
        const auto index = [&] {
            return fresh.SendScintilla(QsciScintillaBase::SCI_GETLINECHARACTERINDEX);
        };
        fresh.setAccessibleName(u"本文"_s);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&fresh);
        QVERIFY(accessible);
        QCOMPARE(index(), long(QsciScintillaBase::SC_LINECHARACTERINDEX_NONE));
        QVERIFY(accessible->textInterface());
        QCOMPARE(index(), long(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16));
        QCOMPARE(accessible->textInterface()->characterCount(), 4);
    }

    void accessibleText()
    {
        box().setAccessibleName(u"本文"_s);
        box().setText(u"一\r\n二三\n"_s + escape(0x80) + u"四"_s);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&box());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Name), u"本文"_s);
        QVERIFY(accessible->state().multiLine);
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        // UTF-16 offsets of what the screen shows: the kept byte reads as its mark, "x80".
        const QString all = u"一\r\n二三\nx80四"_s;
        QCOMPARE(text->characterCount(), int(all.size()));
        QCOMPARE(text->text(0, text->characterCount()), all);
        QCOMPARE(accessible->text(QAccessible::Value), all);
        QCOMPARE(text->text(3, 5), u"二三"_s);
        QCOMPARE(text->text(7, 10), u"80四"_s);

        moveCursorTo(2); // 二
        QCOMPARE(text->cursorPosition(), 3);
        select(3, 6); // 三, LF, kept byte
        QCOMPARE(text->selectionCount(), 1);
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(start, 4);
        QCOMPARE(end, 9);
        QCOMPARE(text->textAtOffset(4, QAccessible::LineBoundary, &start, &end), u"二三\n"_s);
        QCOMPARE(start, 3);
        QCOMPARE(end, 6);
        QCOMPARE(text->textAtOffset(9, QAccessible::CharBoundary, &start, &end), u"四"_s);
        QCOMPARE(text->textAfterOffset(0, QAccessible::LineBoundary, &start, &end), u"二三\n"_s);

        text->setCursorPosition(9);
        QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), bytePosition(6));
        // Within the mark's reading: the kept byte it reads.
        text->setCursorPosition(7);
        QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), bytePosition(5));
        text->setSelection(0, 0, 1);
        QCOMPARE(box().SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND), 3L);
    }

    // Each kept byte reads as its mark through every edit: the caret's offsets step over the
    // mark's three characters, and the positions of the marks follow insertions, deletions,
    // undo and paste.
    void keptBytesReadAsMarks()
    {
        box().setAccessibleName(u"本文"_s);
        box().setText(u"a"_s + escape(0x80) + u"b"_s + escape(0xFF));
        QAccessibleTextInterface *text =
                QAccessible::queryAccessibleInterface(&box())->textInterface();
        QCOMPARE(text->text(0, text->characterCount()), u"ax80bxFF"_s);
        QList<int> offsets;
        moveCursorTo(0);
        for (int step = 0; step < 4; ++step) {
            offsets << text->cursorPosition();
            QTest::keyClick(&box(), Qt::Key_Right);
        }
        offsets << text->cursorPosition();
        QCOMPARE(offsets, QList<int>({0, 1, 4, 5, 8}));
        for (const int offset : {0, 1, 4, 5, 8})
            QCOMPARE(box().offsetOf(box().positionOf(offset)), offset);

        moveCursorTo(0);
        QTest::keyClick(&box(), Qt::Key_Delete);
        QCOMPARE(text->text(0, text->characterCount()), u"x80bxFF"_s);
        QCOMPARE(text->characterCount(), 7);
        select(0, 2); // the mark and b
        box().cut();
        QCOMPARE(text->text(0, text->characterCount()), u"xFF"_s);
        box().paste();
        box().paste();
        QCOMPARE(text->text(0, text->characterCount()), u"x80bx80bxFF"_s);
        moveCursorTo(4);
        QCOMPARE(text->cursorPosition(), 8);
        box().undo();
        box().undo();
        box().undo();
        QCOMPARE(text->text(0, text->characterCount()), u"x80bxFF"_s);
        QCOMPARE(box().positionOf(4), bytePosition(2));
    }

    // The context menu has the words of the platform's own text boxes, in Japanese here.
    void contextMenu()
    {
        QPlainTextEdit platform;
        platform.setPlainText(u"x"_s);
        platform.selectAll();
        std::unique_ptr<QMenu> platformMenu(platform.createStandardContextMenu());
        QStringList expected;
        for (const QAction *action : platformMenu->actions())
            expected << action->text();
        QVERIFY(expected.value(0).startsWith(u"元に戻す(&U)"_s));

        box().setText(u"本文"_s);
        select(0, 1);
        QStringList shown;
        QStringList enabled;
        QGuiApplication::clipboard()->setText(u"x"_s);
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (const QAction *action : menu->actions()) {
                shown << action->text();
                if (action->isEnabled() && !action->isSeparator())
                    enabled << action->text();
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                box().mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box().viewport(), &event);
        QCOMPARE(shown, expected);
        // A selection and text on the clipboard, nothing to undo or redo.
        QCOMPARE(enabled, shown.mid(3, 4) << shown[8]);
    }

    // An emoji from a keyboard layout comes as one key event with a surrogate pair as its text.
    void charactersBeyondTheBmpAreTyped()
    {
        box().setText(u"ab"_s);
        moveCursorTo(1);
        for (const QString &typed : {u"😀"_s, u"𠮷"_s}) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QApplication::sendEvent(&box(), &press);
            QVERIFY(press.isAccepted());
        }
        QCOMPARE(box().text(), u"a😀𠮷b"_s);
        box().undo();
        box().undo();
        QCOMPARE(box().text(), u"ab"_s);
    }

    // The shortcuts as the context menu shows them, read off the menu, each doing its edit.
    void everyShortcutOfTheMenuWorks()
    {
        box().setText(u"本文"_s);
        select(0, 1);
        QGuiApplication::clipboard()->setText(u"x"_s);
        QMap<QString, QKeySequence> shortcuts;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (const QAction *action : menu->actions()) {
                const QStringList parts = action->text().split(u'\t');
                if (parts.size() == 2)
                    shortcuts.insert(parts[0],
                                     QKeySequence::fromString(parts[1], QKeySequence::NativeText));
            }
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                box().mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box().viewport(), &event);
        QCOMPARE(shortcuts.size(), 6);

        const auto press = [&](const QKeySequence &keys) {
            QVERIFY(!keys.isEmpty());
            QTest::keySequence(&box(), keys);
        };
        const auto shortcut = [&](QStringView words) {
            for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it)
                if (it.key().startsWith(words))
                    return it.value();
            return QKeySequence();
        };
        box().setText(u"本文"_s);
        moveCursorTo(2);
        QTest::keyClicks(&box(), u"x"_s);
        press(shortcut(u"元に戻す"));
        QCOMPARE(box().text(), u"本文"_s);
        press(shortcut(u"やり直す"));
        QCOMPARE(box().text(), u"本文x"_s);
        // Both redo keys of Qt's own text boxes.
        for (const QKeySequence &redo :
             {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
            box().undo();
            QCOMPARE(box().text(), u"本文"_s);
            press(redo);
            QCOMPARE(box().text(), u"本文x"_s);
        }
        press(shortcut(u"すべてを選択"));
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 0);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND),
                 send(QsciScintillaBase::SCI_GETLENGTH));
        select(0, 1);
        press(shortcut(u"コピー"));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"本"_s);
        select(1, 2);
        press(shortcut(u"切り取り"));
        QCOMPARE(box().text(), u"本x"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"文"_s);
        moveCursorTo(0);
        press(shortcut(u"貼り付け"));
        QCOMPARE(box().text(), u"文本x"_s);
    }

    // The other keys of the clipboard on X11 are the box's own edits too: every byte kept.
    void otherClipboardKeys()
    {
        const QString text = u"A"_s + QChar(0) + u"B"_s;
        box().setText(text);
        QTest::keyClick(&box(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&box(), Qt::Key_Insert, Qt::ControlModifier);
        moveCursorTo(3);
        QTest::keyClick(&box(), Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(box().text(), QString(text + text));
        select(0, 3);
        QTest::keyClick(&box(), Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(box().text(), text);
        QCOMPARE(runtime::TextBoxMimeData::ownText(QGuiApplication::clipboard()->mimeData()),
                 std::optional<QByteArray>(QByteArray("A\0B", 3)));
    }

    // The window's font, by the face fontconfig matches for it, and the system palette.
    void look()
    {
        char face[128] = {};
        box().SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, 0UL, face);
        QCOMPARE(QString::fromUtf8(face), QFontInfo(runtime::defaultFont()).family());
        QCOMPARE(send(QsciScintillaBase::SCI_STYLEGETSIZE, 0UL), 9);
        const QPalette palette = box().palette();
        const auto colour = [](long bgr) {
            return QColor(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
        };
        QCOMPARE(colour(send(QsciScintillaBase::SCI_STYLEGETBACK, 0UL)),
                 palette.color(QPalette::Base));
        QCOMPARE(colour(send(QsciScintillaBase::SCI_STYLEGETFORE, 0UL)),
                 palette.color(QPalette::Text));
        for (unsigned long margin = 0; margin < 5; ++margin)
            QCOMPARE(send(QsciScintillaBase::SCI_GETMARGINWIDTHN, margin), 0);
    }
};

SAYARINO_TEST_MAIN(TestTextBox)
#include "tst_text_box.moc"
