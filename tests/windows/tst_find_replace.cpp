// Find and replace from the main window: its keys and the text area's menu, the window's
// access keys and focus, its messages, what it keeps for the run, and where it stands.

#include "accessory/find_replace.h"
#include "main_window/form1.h"
#include "runtime/files/memory.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;
using accessory::FindReplace;
using main_window::Form1;

class TestFindReplace : public QObject
{
    Q_OBJECT

    static Form1 &main() { return runtime::form<Form1>(); }
    static FindReplace &find() { return runtime::form<FindReplace>(); }
    static bool findLoaded() { return runtime::forms().isLoaded<FindReplace>(); }
    static long send(unsigned int message, unsigned long w = 0, long l = 0)
    {
        return main().txtDisplayBox.SendScintilla(message, w, l);
    }
    static QString selected()
    {
        const long start = send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const long end = send(QsciScintillaBase::SCI_GETSELECTIONEND);
        return QString::fromUtf8(main().txtDisplayBox.text().bytes().mid(start, end - start));
    }
    // The main window with the text, the caret at the start, the text area focused.
    static void start(const QString &text)
    {
        runtime::show<Form1>();
        QVERIFY(QTest::qWaitForWindowActive(&main()));
        main().txtDisplayBox.setText(text);
        main().txtDisplayBox.setFocus();
    }
    static void key(QWidget *to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(to, key, modifiers);
    }
    // Ctrl+F or Ctrl+H in the text area, and the window that opens, active.
    static FindReplace &open(Qt::Key key)
    {
        TestFindReplace::key(&main().txtDisplayBox, key, Qt::ControlModifier);
        if (!findLoaded())
            QTest::qFail("the find window did not open", __FILE__, __LINE__);
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(&find());
        return find();
    }

private Q_SLOTS:
    void init() { runtime::lastSearch() = {}; }
    // The main window stays loaded from one test to the next: the program would end with it, and
    // with it every event loop to come (a context menu's).
    void cleanup()
    {
        test_support::unloadWindows({FindReplace::Name});
        main().txtTargetFile.setText(QString());
    }

    void ctrlFAndCtrlHOpenItWithTheSelectionInTheFindField()
    {
        start(u"abc 東京 def\r\nghi"_s);
        send(QsciScintillaBase::SCI_SETSEL, 4UL, 10L);
        FindReplace &window = open(Qt::Key_F);
        QVERIFY(window.isVisible());
        QVERIFY(window.caption().contains(u"検索"_s));
        QCOMPARE(QApplication::focusWidget(), &window.txtFind);
        QCOMPARE(window.txtFind.text(), u"東京"_s);
        QCOMPARE(window.txtFind.selectedText(), u"東京"_s);

        // A selection over a line end is no text to look for: the field keeps what it had. The
        // focus goes back to it from wherever it was in the window.
        window.chkWrap.setFocus();
        main().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main()));
        send(QsciScintillaBase::SCI_SETSEL, 0UL, 15L);
        main().txtDisplayBox.setFocus();
        open(Qt::Key_H);
        QVERIFY(window.caption().contains(u"置換"_s));
        QCOMPARE(window.txtFind.text(), u"東京"_s);
        QCOMPARE(QApplication::focusWidget(), &window.txtFind);
    }

    void theTextAreaMenuHasTheSearchEntries()
    {
        start(u"abc abc"_s);
        runtime::lastSearch().text = u"abc"_s;
        const auto menuChoice = [&](const QString &choose) {
            QStringList shown;
            QTimer::singleShot(0, this, [&] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                QVERIFY(menu);
                for (QAction *action : menu->actions())
                    shown << action->text() + u'\t' + action->shortcut().toString();
                for (QAction *action : menu->actions())
                    if (action->text() == choose)
                        action->trigger();
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    main().txtDisplayBox.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(main().txtDisplayBox.viewport(), &event);
            return shown.mid(shown.size() - 3);
        };
        QCOMPARE(menuChoice(u"次を検索"_s),
                 QStringList({u"検索…\tCtrl+F"_s, u"次を検索\tF3"_s, u"置換…\tCtrl+H"_s}));
        QTRY_COMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 0L);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND), 3L);
        QVERIFY(!findLoaded());
        menuChoice(u"置換…"_s);
        QTRY_VERIFY(findLoaded());
        QVERIFY(find().caption().contains(u"置換"_s));
        test_support::unloadWindows({FindReplace::Name});
        menuChoice(u"検索…"_s);
        QTRY_VERIFY(findLoaded());
        QVERIFY(find().caption().contains(u"検索"_s));
    }

    // Every control has its access key; Enter finds, Esc closes.
    void theWindowsKeys()
    {
        start(u"abc ABC abc"_s);
        FindReplace &window = open(Qt::Key_H);
        QTest::keyClicks(&window.txtFind, u"abc"_s);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND), 0L); // typing never searches
        key(&window.txtFind, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), &window.txtReplace);
        QTest::keyClicks(&window.txtReplace, u"x"_s);
        key(&window.txtReplace, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), &window.txtFind);
        key(&window.txtFind, Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(window.chkMatchCase.value());
        key(&window.txtFind, Qt::Key_W, Qt::AltModifier);
        QTRY_VERIFY(!window.chkWrap.value());
        key(&window.txtFind, Qt::Key_U, Qt::AltModifier);
        QTRY_VERIFY(window.optUp.value());
        key(&window.txtFind, Qt::Key_D, Qt::AltModifier);
        QTRY_VERIFY(window.optDown.value());
        QCOMPARE(window.txtFind.text(), u"abc"_s); // no letter typed by the chords

        test_support::MessageBoxes boxes;
        key(&window.txtFind, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND), 3L);
        key(&window.txtFind, Qt::Key_Return);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 8L); // case kept: not ABC
        key(&window.txtFind, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(main().txtDisplayBox.text(), u"abc ABC x"_s);
        // The last one replaced, wrap off: none left to select.
        QTRY_COMPARE(boxes.shown.size(), 1U);
        QCOMPARE(boxes.shown[0].prompt, u"「abc」が見つかりません"_s);
        key(&window.txtFind, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(main().txtDisplayBox.text(), u"x ABC x"_s);
        QCOMPARE(boxes.shown.size(), 2U);
        QCOMPARE(boxes.shown[1].prompt, u"1 個の箇所を置換しました。"_s);
        key(&window.txtFind, Qt::Key_Escape);
        QVERIFY(!findLoaded());
    }

    void whatIsNotFoundIsSaid()
    {
        start(u"abc abc"_s);
        send(QsciScintillaBase::SCI_SETSEL, 1UL, 2L);
        FindReplace &window = open(Qt::Key_F);
        window.txtFind.setText(u"東京"_s);
        test_support::MessageBoxes boxes;
        QTest::mouseClick(&window.cmdFindNext, Qt::LeftButton);
        QTest::mouseClick(&window.cmdReplace, Qt::LeftButton);
        QTest::mouseClick(&window.cmdReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 3U);
        for (const auto &box : boxes.shown)
            QCOMPARE(box.prompt, u"「東京」が見つかりません"_s);
        // Line ends shown as spaces, a long text shortened.
        window.txtFind.setText(u"東\r\n京\n"_s + QString(70, u'x'));
        QTest::mouseClick(&window.cmdFindNext, Qt::LeftButton);
        QCOMPARE(boxes.shown.back().prompt,
                 u"「東 京 "_s + QString(55, u'x') + u"…」が見つかりません"_s);
        boxes.shown.pop_back();
        // Nothing changed.
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 1L);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONEND), 2L);
        QVERIFY(!main().txtDisplayBox.isModified());
        // Wrap off, at the end: said too; wrap on: found from the start, nothing said.
        window.txtFind.setText(u"abc"_s);
        window.chkWrap.setValue(false);
        send(QsciScintillaBase::SCI_GOTOPOS, 7UL);
        QTest::mouseClick(&window.cmdFindNext, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 4U);
        QCOMPARE(boxes.shown.back().prompt, u"「abc」が見つかりません"_s);
        window.chkWrap.setValue(true);
        QTest::mouseClick(&window.cmdFindNext, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 4U);
        QCOMPARE(selected(), u"abc"_s);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 0L);
    }

    // すべて置換 is one step of undo for the keys of the text area; the caption stays.
    void replaceAllUndoneAndRedoneByTheKeys()
    {
        start(u"a-a-a\r\n"_s);
        FindReplace &window = open(Qt::Key_H);
        window.txtFind.setText(u"a"_s);
        window.txtReplace.setText(u"東京"_s);
        test_support::MessageBoxes boxes;
        QTest::mouseClick(&window.cmdReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes.shown.at(0).prompt, u"3 個の箇所を置換しました。"_s);
        QCOMPARE(main().txtDisplayBox.text(), u"東京-東京-東京\r\n"_s);
        QCOMPARE(main().caption(), u"Form1"_s);
        key(&window.txtFind, Qt::Key_Escape);
        QTRY_VERIFY(main().isActiveWindow());
        key(&main().txtDisplayBox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(main().txtDisplayBox.text(), u"a-a-a\r\n"_s);
        key(&main().txtDisplayBox, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(main().txtDisplayBox.text(), u"東京-東京-東京\r\n"_s);
    }

    // すべて置換 counts what its replacements and their undo take before it makes any: where that
    // would not fit in the memory left, it says so with the figures, and nothing changes.
    void replaceAllRefusedWhereItWouldNotFit()
    {
        start(u"a-a-a\r\n"_s);
        FindReplace &window = open(Qt::Key_H);
        window.txtFind.setText(u"a"_s);
        window.txtReplace.setText(u"東京"_s);
        const auto leave = [](qint64 bytes) {
            runtime::setMemoryLimitsSource(
                    [bytes] { return runtime::MemoryLimits {.cgroup = bytes}; });
        };
        const auto systemAgain = qScopeGuard([] { runtime::setMemoryLimitsSource({}); });
        const qint64 need = runtime::memoryToReplace(3, 1, 6, 7);
        test_support::MessageBoxes boxes;
        leave(need - 1);
        QTest::mouseClick(&window.cmdReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 1U);
        const QString prompt = boxes.shown[0].prompt;
        QVERIFY2(prompt.startsWith(u"すべて置換できません。それにはメモリーが約 "_s),
                 qPrintable(prompt));
        QVERIFY2(prompt.contains(u"テキストはそのままです。"_s), qPrintable(prompt));
        QCOMPARE(main().txtDisplayBox.text(), u"a-a-a\r\n"_s);
        QVERIFY(!main().txtDisplayBox.isModified());
        QVERIFY(!main().txtDisplayBox.isUndoAvailable());
        leave(need);
        QTest::mouseClick(&window.cmdReplaceAll, Qt::LeftButton);
        QCOMPARE(boxes.shown.at(1).prompt, u"3 個の箇所を置換しました。"_s);
        QCOMPARE(main().txtDisplayBox.text(), u"東京-東京-東京\r\n"_s);
    }

    // F3 and Shift+F3 look for the last text again, also with the window closed, which opens
    // again with its texts and options.
    void theLastSearchStaysForTheRun()
    {
        start(u"ab AB ab AB"_s);
        test_support::MessageBoxes boxes;
        // Nothing looked for yet: F3 opens the window.
        key(&main().txtDisplayBox, Qt::Key_F3);
        QVERIFY(findLoaded());
        FindReplace &window = find();
        window.txtFind.setText(u"AB"_s);
        window.txtReplace.setText(u"cd"_s);
        window.chkMatchCase.setValue(true);
        window.chkWrap.setValue(false);
        QVERIFY(window.close());
        QVERIFY(!findLoaded());
        QTRY_VERIFY(main().isActiveWindow());

        key(&main().txtDisplayBox, Qt::Key_F3);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 3L);
        key(&main().File1, Qt::Key_F3); // anywhere in the window
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 9L);
        key(&main().txtTargetFile, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 3L);
        key(&main().txtDisplayBox, Qt::Key_F3, Qt::ShiftModifier); // wrap is off
        QCOMPARE(boxes.shown.size(), 1U);
        QCOMPARE(boxes.shown[0].prompt, u"「AB」が見つかりません"_s);
        QCOMPARE(send(QsciScintillaBase::SCI_GETSELECTIONSTART), 3L);

        send(QsciScintillaBase::SCI_GOTOPOS, 0UL); // no selection to take the place of the text
        open(Qt::Key_F);
        QCOMPARE(find().txtFind.text(), u"AB"_s);
        QCOMPARE(find().txtReplace.text(), u"cd"_s);
        QVERIFY(find().chkMatchCase.value());
        QVERIFY(!find().chkWrap.value());
        QVERIFY(find().optDown.value());
    }

    // Ctrl+H works in the file-name box too, which a line edit would take as a backspace.
    void theKeysWorkFromTheFileNameBox()
    {
        start(u"x"_s);
        main().txtTargetFile.setText(u"memo.txt"_s);
        main().txtTargetFile.setFocus();
        key(&main().txtTargetFile, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(findLoaded());
        QCOMPARE(main().txtTargetFile.text(), u"memo.txt"_s);
    }

    // Beside the main window, to its left where the screen has no room on its right; moved off
    // the text it found.
    void theWindowStandsClearOfTheText()
    {
        QString text;
        for (int line = 0; line < 60; ++line)
            text += u"line %1\r\n"_s.arg(line);
        start(text + u"target\r\n"_s);
        const QRect room = main().screen()->availableGeometry();
        main().move(room.right() + 1 - main().frameGeometry().width(), room.top());
        FindReplace &window = open(Qt::Key_F);
        QCOMPARE(window.frameGeometry().right() + 1, main().frameGeometry().left());
        QCOMPARE(window.frameGeometry().top(), main().frameGeometry().top());

        // Put over the text area, it moves off the match it finds.
        window.move(main().txtDisplayBox.mapToGlobal(QPoint(0, 0)));
        window.txtFind.setText(u"target"_s);
        QTest::mouseClick(&window.cmdFindNext, Qt::LeftButton);
        QCOMPARE(selected(), u"target"_s);
        const long start = send(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const QPoint at(int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, start)),
                        int(send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, start)));
        const QRect found(main().txtDisplayBox.viewport()->mapToGlobal(at),
                          QSize(20, int(send(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL))));
        QVERIFY(main().txtDisplayBox.viewport()->rect().contains(at));
        QVERIFY2(!window.frameGeometry().intersects(found),
                 qPrintable(u"%1,%2 against %3,%4"_s.arg(window.frameGeometry().y())
                                    .arg(window.frameGeometry().height())
                                    .arg(found.y())
                                    .arg(found.height())));
    }
};

SAYARINO_TEST_MAIN(TestFindReplace)
#include "tst_find_replace.moc"
