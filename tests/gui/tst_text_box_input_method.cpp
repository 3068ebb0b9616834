// The text box as an input method asks it: where the caret is, in the box's coordinates and as
// drawn, what text is around it, and being told whenever either moves.

#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_input_method.h"
#include "tests/support/test_application.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QSignalSpy>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// An escape: the lone surrogate that stands for a byte that was not code page 932.
QString escape(uchar byte)
{
    return QString(QChar(char16_t(0xDC00 + byte)));
}

class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 480, 4815, 2535}}};
};

constexpr long Reach = runtime::InputMethodAnswers::Reach;

} // namespace

class TestTextBoxInputMethod;
// What a row does to the box before it asks.
using Step = std::function<void(TestTextBoxInputMethod &)>;
Q_DECLARE_METATYPE(Step)

class TestTextBoxInputMethod : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0)
    {
        return box().SendScintilla(message, wParam, lParam);
    }

    // The byte position after `before`, the text before it.
    static long after(const QString &before) { return long(before.toUtf8().size()); }

    QVariant query(Qt::InputMethodQuery query)
    {
        QInputMethodQueryEvent event(query);
        QApplication::sendEvent(&box(), &event);
        return event.value(query);
    }

    // The caret as the box draws it, in the box's coordinates: the pixels that change when it
    // is hidden.
    QRect drawnCaret()
    {
        // The scroll width follows the lines drawn, and the view can move with it: the caret is
        // looked for once the view has settled.
        const auto view = [&] {
            return std::pair(send(QsciScintillaBase::SCI_GETXOFFSET),
                             send(QsciScintillaBase::SCI_GETSCROLLWIDTH));
        };
        for (auto last = std::pair(-1L, -1L); last != view();) {
            last = view();
            box().grab();
            QCoreApplication::processEvents();
        }
        const QImage shown = box().grab().toImage();
        send(QsciScintillaBase::SCI_SETCARETSTYLE, QsciScintillaBase::CARETSTYLE_INVISIBLE);
        const QImage hidden = box().grab().toImage();
        send(QsciScintillaBase::SCI_SETCARETSTYLE, QsciScintillaBase::CARETSTYLE_LINE);
        QRect changed;
        const QRect text = box().viewport()->geometry();
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                if (shown.pixel(x, y) != hidden.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        return changed;
    }

    void compose(const QString &preedit, int cursor)
    {
        QInputMethodEvent event(preedit, {{QInputMethodEvent::Cursor, cursor, 1, QVariant()}});
        QApplication::sendEvent(&box(), &event);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Host &host = runtime::form<Host>();
        runtime::show(host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // A caret that does not blink, so that it is there in every picture.
        send(QsciScintillaBase::SCI_SETCARETPERIOD, 0UL);
    }

    void init()
    {
        box().setText(QString());
        box().setFocus();
        QTRY_VERIFY(box().hasFocus());
    }

    void cursorRectangleIsTheDrawnCaret_data()
    {
        QTest::addColumn<QString>("text");
        // Where the caret goes, then what is done there.
        QTest::addColumn<QString>("before");
        QTest::addColumn<Step>("then");
        const auto nothing = [](TestTextBoxInputMethod &) {};
        const QString lines = u"日本語のテキスト\r\n二行目\r\n三行目"_s;
        QTest::newRow("start") << lines << QString() << std::function(nothing);
        QTest::newRow("middle") << lines << u"日本語の"_s << std::function(nothing);
        QTest::newRow("end of a line") << lines << u"日本語のテキスト"_s << std::function(nothing);
        QTest::newRow("end of the text") << lines << lines << std::function(nothing);
        QString many;
        for (int line = 0; line < 200; ++line)
            many += u"行%1\r\n"_s.arg(line);
        QTest::newRow("scrolled down")
                << many << many.left(many.indexOf(u"行150"_s)) << std::function(nothing);
        QTest::newRow("scrolled up") << many << many.left(many.indexOf(u"行150"_s))
                                     << Step([](TestTextBoxInputMethod &test) {
                                            test.box().grab();
                                            test.send(QsciScintillaBase::SCI_GOTOLINE, 20UL);
                                        });
        const QString wide = u"幅0123456789"_s.repeated(40) + u"終"_s;
        QTest::newRow("scrolled right") << wide << wide.left(350) << Step(nothing);
        QTest::newRow("scrolled back left")
                << wide << wide.left(350) << Step([](TestTextBoxInputMethod &test) {
                       test.box().grab();
                       test.send(QsciScintillaBase::SCI_GOTOPOS, 6UL);
                   });
        const QString kept = u"ab"_s + escape(0x81) + u"cd"_s;
        QTest::newRow("before a kept byte") << kept << u"ab"_s << std::function(nothing);
        QTest::newRow("after a kept byte")
                << kept << u"ab"_s + escape(0x81) << std::function(nothing);
        const QString megabyte = QString(1 << 20, u'a') + u"終"_s;
        QTest::newRow("end of a 1 MB line") << megabyte << megabyte << std::function(nothing);
        QTest::newRow("inside a preedit")
                << lines << u"日本語の"_s << std::function([](TestTextBoxInputMethod &test) {
                       test.compose(u"にほんご"_s, 2);
                   });
    }

    // The rectangle an input method places its candidates by is the caret the box draws, in
    // the box's own coordinates (frame and all), wherever the view has scrolled to.
    void cursorRectangleIsTheDrawnCaret()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(Step, then);
        box().setText(text);
        const QByteArray bytes = box().text().bytes();
        const QByteArray head = runtime::Utf8Text::fromString(before).bytes();
        QVERIFY(bytes.startsWith(head));
        send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(head.size()));
        then(*this);
        const QRect caret = drawnCaret();
        QVERIFY(!caret.isEmpty());
        const QRect answer = query(Qt::ImCursorRectangle).toRect();
        // Scintilla rounds the caret's place to the pixel it draws it on.
        QVERIFY2(std::abs(answer.left() - caret.left()) <= 1 && answer.top() <= caret.top() &&
                         answer.bottom() >= caret.bottom() && answer.height() <= caret.height() + 2,
                 qPrintable(u"answer %1,%2 %3×%4, drawn %5,%6 %7×%8"_s.arg(answer.x())
                                    .arg(answer.y())
                                    .arg(answer.width())
                                    .arg(answer.height())
                                    .arg(caret.x())
                                    .arg(caret.y())
                                    .arg(caret.width())
                                    .arg(caret.height())));
        // No selection: the anchor is where the caret is.
        QCOMPARE(query(Qt::ImAnchorRectangle).toRect(), answer);
        // Qt places it in the window by the box's place in it.
        QCOMPARE(QGuiApplication::inputMethod()->cursorRectangle().toRect(),
                 QRect(box().mapTo(box().window(), answer.topLeft()), answer.size()));
    }

    void surroundingTextIsAWindowOfTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("selectedBefore");
        // The surrounding text expected, and the caret and anchor in it.
        QTest::addColumn<QString>("surrounding");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("anchor");
        const QString lines = u"一行目\r\n日本語の😀テキスト\r\n三行目"_s;
        const int second = int(u"一行目\r\n"_s.size());
        QTest::newRow("short line")
                << lines << lines.left(second + 4) << QString() << u"日本語の😀テキスト"_s << 4 << 4;
        QTest::newRow("selection in the line")
                << lines << lines.left(second + 7) << lines.left(second + 2)
                << u"日本語の😀テキスト"_s << 7 << 2;
        QTest::newRow("selection from the line before")
                << lines << lines.left(second + 3) << u"一"_s << u"日本語の😀テキスト"_s << 3 << 0;
        QTest::newRow("selection into the line after")
                << lines << lines.left(second + 3) << lines << u"日本語の😀テキスト"_s << 3
                << int(u"日本語の😀テキスト"_s.size());
        const QString line = QString(1 << 20, u'a') + u"あいう"_s;
        QTest::newRow("end of a 1 MB line")
                << line << line << QString() << line.right(Reach) << int(Reach) << int(Reach);
        QTest::newRow("start of a 1 MB line")
                << line << QString() << QString() << line.left(Reach) << 0 << 0;
        QTest::newRow("middle of a 1 MB line")
                << line << line.left(1 << 19) << QString() << line.mid((1 << 19) - Reach, 2 * Reach)
                << int(Reach) << int(Reach);
        QTest::newRow("characters, not units")
                << QString(600, u'a') + u"😀"_s.repeated(600) << QString(600, u'a') << QString()
                << QString(Reach, u'a') + u"😀"_s.repeated(Reach) << int(Reach) << int(Reach);
    }

    // Qt's own text boxes answer for the caret's line; a line of a megabyte is a window around
    // the caret, in positions of that window.
    void surroundingTextIsAWindowOfTheLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(QString, selectedBefore);
        QFETCH(QString, surrounding);
        QFETCH(int, cursor);
        QFETCH(int, anchor);
        box().setText(text);
        const long caret = after(before);
        send(QsciScintillaBase::SCI_SETSEL,
             static_cast<unsigned long>(selectedBefore.isNull() ? caret : after(selectedBefore)),
             caret);
        QCOMPARE(query(Qt::ImSurroundingText).toString(), surrounding);
        QCOMPARE(query(Qt::ImCursorPosition).toInt(), cursor);
        QCOMPARE(query(Qt::ImAnchorPosition).toInt(), anchor);
        QCOMPARE(query(Qt::ImCurrentSelection).toString(),
                 surrounding.mid(std::min(cursor, anchor), std::abs(cursor - anchor)));
        QCOMPARE(query(Qt::ImTextBeforeCursor).toString(), surrounding.left(cursor));
        QCOMPARE(query(Qt::ImTextAfterCursor).toString(), surrounding.mid(cursor));
    }

    // The preedit is no text of the box's yet: the text around it is what was there, the caret
    // where the preedit began, the rectangle at the preedit's own caret.
    void surroundingTextLeavesThePreeditOut()
    {
        box().setText(u"前後\r\n次"_s);
        send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(after(u"前"_s)));
        const QRect before = query(Qt::ImCursorRectangle).toRect();
        compose(u"にほん"_s, 3);
        QCOMPARE(query(Qt::ImSurroundingText).toString(), u"前後"_s);
        QCOMPARE(query(Qt::ImCursorPosition).toInt(), 1);
        QCOMPARE(query(Qt::ImAnchorPosition).toInt(), 1);
        QCOMPARE(query(Qt::ImCurrentSelection).toString(), QString());
        QVERIFY(query(Qt::ImCursorRectangle).toRect().left() > before.left());
        QCOMPARE(query(Qt::ImAnchorRectangle), query(Qt::ImCursorRectangle));
        QInputMethodEvent commit;
        commit.setCommitString(u"日本"_s);
        QApplication::sendEvent(&box(), &commit);
        QCOMPARE(query(Qt::ImSurroundingText).toString(), u"前日本後"_s);
        QCOMPARE(query(Qt::ImCursorPosition).toInt(), 3);
    }

    void otherQuestions()
    {
        QCOMPARE(query(Qt::ImEnabled).toBool(), true);
        QCOMPARE(query(Qt::ImReadOnly).toBool(), false);
        QCOMPARE(query(Qt::ImFont).value<QFont>(), box().font());
        // As Qt's own multi-line text boxes: no hint that turns a converter's suggestions off.
        QCOMPARE(query(Qt::ImHints).toInt(), int(Qt::ImhMultiLine));
        QCOMPARE(query(Qt::ImInputItemClipRectangle).toRect(), box().viewport()->geometry());
        box().setEnabled(false);
        QCOMPARE(query(Qt::ImEnabled).toBool(), false);
        box().setEnabled(true);
    }

    void inputMethodIsToldOfEveryMove_data()
    {
        QTest::addColumn<Step>("move");
        const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
            return std::function([=](TestTextBoxInputMethod &test) {
                QTest::keyClick(&test.box(), pressed, modifiers);
            });
        };
        QTest::newRow("caret") << key(Qt::Key_Right);
        QTest::newRow("selection") << key(Qt::Key_Right, Qt::ShiftModifier);
        QTest::newRow("typed") << key(Qt::Key_A);
        QTest::newRow("deleted after the caret") << key(Qt::Key_Delete);
        QTest::newRow("view down") << std::function([](TestTextBoxInputMethod &test) {
            test.send(QsciScintillaBase::SCI_LINESCROLL, 0UL, 5L);
        });
        QTest::newRow("view right") << std::function([](TestTextBoxInputMethod &test) {
            test.send(QsciScintillaBase::SCI_SETXOFFSET, 40UL);
        });
        QTest::newRow("preedit") << std::function(
                [](TestTextBoxInputMethod &test) { test.compose(u"に"_s, 1); });
    }

    // Whatever moves the caret, the selection or the view tells the input method, which then
    // asks again where to put its window.
    void inputMethodIsToldOfEveryMove()
    {
        QFETCH(Step, move);
        QString text;
        for (int line = 0; line < 100; ++line)
            text += u"日本語のテキストです。漢字かなカナ混じり。\r\n"_s;
        box().setText(text);
        send(QsciScintillaBase::SCI_GOTOPOS, 3UL);
        box().grab();
        QCoreApplication::processEvents();
        QSignalSpy told(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
        move(*this);
        QTRY_VERIFY(told.count() > 0);
        QCOMPARE(QGuiApplication::inputMethod()->cursorRectangle().toRect().topLeft(),
                 box().mapTo(box().window(), query(Qt::ImCursorRectangle).toRect().topLeft()));
    }
};

SAYARINO_TEST_MAIN(TestTextBoxInputMethod)
#include "tst_text_box_input_method.moc"
