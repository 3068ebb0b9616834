// The main window: its design table, its captions, Clear, Exit, Open and Save.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "main_window/form1.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/placed_controls.h"
#include "tests/support/test_application.h"

#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

using test_support::readBytes;
using test_support::writeBytes;

// A byte file of tests/fixtures/.
QString fixturePath(const QString &name)
{
    // SAYARINO_FIXTURES has to be a string literal defined by the build: it is joined to the slash
    // at compile time, inside QStringLiteral.
    return QStringLiteral(SAYARINO_FIXTURES "/") + name;
}

// Records every caption the window shows, in order.
class CaptionLog : public QObject
{
public:
    // The log must be made after the window and while it is loaded. As a local of the test it goes
    // before cleanup() unloads the window, and QObject's destructor takes it off the window's
    // filters.
    explicit CaptionLog(QWidget &window) : m_window(window) { window.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends this event from within setWindowTitle(), after the title has changed, so
        // windowTitle() already gives the new caption and even one that stands for a moment is
        // caught without the event loop running.
        if (event->type() == QEvent::WindowTitleChange)
            captions.push_back(m_window.windowTitle());
        // False passes the event on, so the window still handles its own title change; true would
        // swallow it.
        return false;
    }
    QStringList captions;

private:
    QWidget &m_window;
};

} // namespace

// Tests the main window through its own controls, with real files in a temporary folder. QTest
// runs init() and cleanup() around each test function and each data row, so every run has an empty
// folder and a newly loaded window, and rows can reuse a name such as MEMO.TXT. A typical test
// gets the window from window(), writes a file, fills the name box, clicks a button, then compares
// the text area, the caption, the recorded message boxes and the bytes on disk. The functions
// ending in _data supply the rows for the test of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_temporary;
    // The folder of the current test. It only holds the path; m_temporary owns the folder and
    // deletes it.
    QDir m_dir;

    // Gives the main window with its folder list on the test's folder, so that a bare name in the
    // name box means a file there. It does not show the window: a test that needs it on screen
    // calls runtime::show() itself.
    Form1 &window()
    {
        Form1 &form = runtime::form<Form1>();
        form.Dir1.setPath(m_dir.path());
        return form;
    }
    QString pathOf(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void init()
    {
        // The new folder is made before the old one is deleted by the assignment. By then
        // cleanup() has unloaded the window that was using the old one.
        m_temporary = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temporary->isValid());
        m_dir.setPath(m_temporary->path());
    }

    void cleanup()
    {
        // A failed QCOMPARE or QVERIFY leaves the test function at once, so unloading is done
        // here, where QTest comes even after a failure. The accessory windows are named for every
        // test, though only the Exit test opens them.
        test_support::unloadWindows({Form1::Name, accessory::Form2::Name, accessory::Form4::Name});
    }

    void designTable()
    {
        Form1 &form = runtime::form<Form1>();
        const QStringList faults = test_support::misplacedControls(form);
        // The whole list goes into the failure message, so one run names each fault found and not
        // just the first.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        // The file-name label stands against its box.
        QVERIFY(form.Label1.alignment() & Qt::AlignRight);
    }

    void windowAndMenu()
    {
        Form1 &form = runtime::form<Form1>();
        // The caption a newly loaded window has until a command changes it. altKeysDoNothing()
        // relies on it to tell that neither Open nor Save ran.
        QCOMPARE(form.caption(), u"Form1"_s);
        runtime::show(form);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // At 96 dots an inch a pixel is 1440 / 96 = 15 twips: 6225 / 15 = 415 and 6075 / 15 = 405.
        QCOMPARE(form.client()->size(), QSize(415, 405)); // 6225 × 6075 twips below the menu bar
        // The client area starts right under the menu bar. Its height comes from the size hint,
        // not from a fixed number, because it depends on the font and style.
        QCOMPARE(form.client()->y(), form.menuBar()->sizeHint().height());
        // The ampersand is the full-width one, U+FF06. Qt takes only the ASCII ampersand as a
        // mnemonic mark, so this caption gives the menu no Alt key.
        QCOMPARE(form.Men_H.caption(), u"ヘルプ(＆H)"_s);
        QCOMPARE(form.Men_HVer.caption(), u"バージョン情報"_s);
        QCOMPARE(form.menuBar()->actions().size(), 1);
        QVERIFY(form.txtTargetFile.text().isEmpty());
        QVERIFY(form.txtDisplayBox.text().isEmpty());
    }

    void tabOrderStartsInTheFileName()
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        // Focus follows the active window: until this one is active, QApplication::focusWidget()
        // may be null and the key clicks below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), &form.txtTargetFile);
        // Nine controls after the name box, then the name box again, which shows that the chain
        // closes. It also shows that Tab leaves the text area instead of being typed into it.
        const QList<QWidget *> order {&form.Drive1,        &form.Dir1,     &form.File1,
                                      &form.txtDisplayBox, &form.cmdErase, &form.cmdOpen,
                                      &form.cmdSave,       &form.cmdExit,  &form.cmdjikankakuninin,
                                      &form.txtTargetFile};
        for (QWidget *next : order) {
            // Each Tab goes to the widget the last one reached, and the comparison after it stops
            // the test at the first wrong step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void altKeysDoNothing()
    {
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        runtime::show(form);
        // The file exists and is named in the box, so a stray Open or Save would succeed and leave
        // its mark in the caption. After a failure the old caption comes back.
        writeBytes(pathOf(u"a.txt"_s), "x\r\n");
        form.txtTargetFile.setText(u"a.txt"_s);
        for (const Qt::Key key : {Qt::Key_E, Qt::Key_O, Qt::Key_S, Qt::Key_X, Qt::Key_N, Qt::Key_H})
            QTest::keyClick(&form.txtTargetFile, key, Qt::AltModifier);
        QVERIFY(boxes.shown.empty());                    // Exit would have asked
        QCOMPARE(form.caption(), u"Form1"_s);            // Open or Save would have changed it
        QCOMPARE(form.txtTargetFile.text(), u"a.txt"_s); // Clear would have emptied it
        QVERIFY(runtime::forms().isLoaded<Form1>());
        QVERIFY(!runtime::forms().isLoaded<accessory::Form2>());
    }

    // Each row gives a file's bytes, the text Open shows for them, and the bytes Save writes when
    // that text is left alone. CR LF and a lone CR both end a line and become CR LF; a last line
    // without an end gets one.
    void openAndSaveBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("saved");
        // No lines give an empty text, but Save still ends it with a line end, so 0 bytes become
        // 2.
        QTest::newRow("empty file") << QByteArray() << QString() << QByteArray("\r\n");
        QTest::newRow("no end mark") << QByteArray("abc") << u"abc\r\n"_s << QByteArray("abc\r\n");
        QTest::newRow("CR LF lines")
                << QByteArray("a\r\nb\r\n") << u"a\r\nb\r\n"_s << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone CR ends lines")
                << QByteArray("a\rb\r") << u"a\r\nb\r\n"_s << QByteArray("a\r\nb\r\n");
        // A lone LF does not end a line: it stays in the text as a character and is saved as the
        // same single byte.
        QTest::newRow("lone LF stays")
                << QByteArray("a\nb\r\n") << u"a\nb\r\n"_s << QByteArray("a\nb\r\n");
        // 日本語テキスト
        QTest::newRow("Shift_JIS")
                << QByteArray::fromHex("93fa967b8cea8365834c8358836778") << u"日本語テキストx\r\n"_s
                << QByteArray::fromHex("93fa967b8cea8365834c83588367780d0a");
    }

    void openAndSaveBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QByteArray, saved);
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        writeBytes(pathOf(u"MEMO.TXT"_s), file);
        form.txtTargetFile.setText(u"MEMO.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), text);
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QCOMPARE(readBytes(pathOf(u"MEMO.TXT"_s)), saved);
        QVERIFY(boxes.shown.empty());
    }

    // Save adds CR LF only where the text does not already end with it: "abc" grows from 3 to 5
    // bytes, while "abc" CR LF stays at 5.
    void saveTypedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("empty area") << QString() << QByteArray("\r\n");
        QTest::newRow("no line end") << u"abc"_s << QByteArray("abc\r\n");
        QTest::newRow("ends with line end") << u"abc\r\n"_s << QByteArray("abc\r\n");
        // A closing empty line is the user's own: all 7 bytes are kept, not cut back to one line
        // end.
        QTest::newRow("ends with an empty line") << u"abc\r\n\r\n"_s << QByteArray("abc\r\n\r\n");
    }

    void saveTypedText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, saved);
        Form1 &form = window();
        writeBytes(pathOf(u"old.txt"_s), QByteArray(4096, 'x')); // a longer old file leaves nothing
        form.txtTargetFile.setText(u"old.txt"_s);
        form.txtDisplayBox.setText(text);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QCOMPARE(readBytes(pathOf(u"old.txt"_s)), saved);
    }

    void subFolderNameIsUsedUnchanged()
    {
        Form1 &form = window();
        QVERIFY(m_dir.mkdir(u"SUB"_s));
        writeBytes(pathOf(u"SUB/MEMO.TXT"_s), "sub\r\n");
        // The name is joined to the folder list's folder as it stands, slash included; the folder
        // list itself need not be moved to SUB.
        form.txtTargetFile.setText(u"SUB/MEMO.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text(), u"sub\r\n"_s);
    }

    void captionsWhileOpeningAndSaving()
    {
        Form1 &form = window();
        writeBytes(pathOf(u"a.txt"_s), "a\r\n");
        form.txtTargetFile.setText(u"a.txt"_s);
        // Made after the window is set up, so that it holds the captions of the two commands and
        // nothing earlier.
        CaptionLog log(form);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        // The whole list is compared because the end state cannot show the captions that stand
        // only while a command runs.
        QCOMPARE(log.captions,
                 QStringList({u"読み込み中・・・"_s, u"サヤリノ"_s, u"書き込み中・・・"_s,
                              u"サヤリノ"_s}));
    }

    // Each row is a command that must fail: save picks the button, name goes into the name box,
    // text into the text area for Save, and saysAlso is what the message has to mention besides
    // the folder.
    void failuresAreReportedAndLoseNothing_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("saysAlso");
        QTest::newRow("open a missing file")
                << false << u"missing.txt"_s << QString() << u"missing.txt"_s;
        QTest::newRow("open with an empty name") << false << QString() << QString() << QString();
        QTest::newRow("open a folder") << false << u"folder"_s << QString() << u"folder"_s;
        QTest::newRow("open in a missing folder")
                << false << u"no/such.txt"_s << QString() << u"no"_s;
        QTest::newRow("save with an empty name") << true << QString() << u"x"_s << QString();
        QTest::newRow("save over a folder") << true << u"folder"_s << u"x"_s << u"folder"_s;
        QTest::newRow("save into a missing folder")
                << true << u"no/such.txt"_s << u"x"_s << u"no"_s;
        // U+20AC EURO SIGN has no code in code page 932
        QTest::newRow("save what code page 932 cannot hold")
                << true << u"kept.txt"_s << u"価格は10€です"_s << u"U+20AC"_s;
    }

    void failuresAreReportedAndLoseNothing()
    {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, saysAlso);
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        // Both are made for every row: the folder is the target of two rows, and kept.txt is the
        // target of the last one and, for the others, a file that must come through untouched.
        QVERIFY(m_dir.mkpath(u"folder"_s));
        writeBytes(pathOf(u"kept.txt"_s), "old\r\n");
        form.setCaption(u"サヤリノ"_s);
        form.txtTargetFile.setText(name);
        // For Open the text column is not used; a fixed text stands in the area, so that a failed
        // Open that emptied or replaced it would show.
        form.txtDisplayBox.setText(save ? text : u"typed, not saved"_s);

        QTest::mouseClick(save ? &form.cmdSave : &form.cmdOpen, Qt::LeftButton);

        // This also guards the lines below: with no box recorded the test ends here, before
        // shown[0] is read.
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QVERIFY2(boxes.shown[0].prompt.contains(saysAlso), qPrintable(boxes.shown[0].prompt));
        // The message must give the folder, so that the user knows where the file was looked for.
        // The row about a character is exempt, since its message has to name the character.
        QVERIFY2(boxes.shown[0].prompt.contains(QDir::toNativeSeparators(m_dir.path())) ||
                         saysAlso.startsWith(u"U+"_s),
                 qPrintable(boxes.shown[0].prompt));
        QCOMPARE(form.caption(), u"サヤリノ"_s); // back to what it was before the command
        QCOMPARE(form.txtDisplayBox.text(), save ? text : u"typed, not saved"_s);
        QCOMPARE(readBytes(pathOf(u"kept.txt"_s)), QByteArray("old\r\n"));
        QVERIFY(QFileInfo(pathOf(u"folder"_s)).isDir());
        // Hidden files are listed too, so a half-written or temporary file left beside the target
        // would be found.
        QCOMPARE(m_dir.entryList(QDir::Files | QDir::Hidden), QStringList({u"kept.txt"_s}));
    }

    void openTellsAboutKeptBytes()
    {
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        // "あ", then 0x80 and 0xFF, which code page 932 does not define, then "い"
        const QByteArray bytes = QByteArray::fromHex("82a080ff82a20d0a");
        writeBytes(pathOf(u"odd.txt"_s), bytes);
        form.txtTargetFile.setText(u"odd.txt"_s);
        // Filled while the box is being asked for, inside the click below. Read after the click,
        // the text would be there whichever came first.
        QString shownWhenAsked;
        boxes.onShown = [&](const runtime::MessageBoxRequest &) {
            shownWhenAsked = form.txtDisplayBox.text().toString();
        };
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), std::size_t(1));
        QVERIFY(boxes.shown[0].prompt.contains(u"2 バイト"_s));
        // The marks as the text area draws them, not the replacement character.
        QVERIFY(boxes.shown[0].prompt.contains(u"「x80」"_s));
        QVERIFY(boxes.shown[0].prompt.contains(u"odd.txt"_s));
        QVERIFY(!shownWhenAsked.isEmpty()); // told after the text is shown
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QCOMPARE(readBytes(pathOf(u"odd.txt"_s)), bytes); // written back exactly
    }

    // Real files, as other programs leave them (tests/fixtures): what Open shows and says, and
    // the bytes Save writes back with the text unchanged.
    void openAndSaveFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<QString>("saved"); // the fixture the saved file is byte for byte
        QTest::addColumn<int>("rewritten"); // the pairs Save writes with another code
        QTest::addColumn<QString>("named"); // the first of them, as the notice names them
        const QString memo = u"買い物メモ\r\n牛乳　２本、ﾊﾟﾝ 1斤\r\n「至急」と伝えること。\r\n"_s;
        // Each byte that is not code page 932 stands in the text as its escape, U+DC00 + byte.
        const auto kept = [](QByteArrayView bytes) {
            // For example, byte 0x80 becomes U+DC80. The cast matters where char is signed:
            // without it 0x80 would count as -128 and give U+DB80.
            QString escapes;
            for (const char b : bytes)
                escapes += QChar(char16_t(0xDC00 + static_cast<unsigned char>(b)));
            return escapes;
        };
        QTest::newRow("memo, CR LF")
                << u"memo-crlf.txt"_s << memo << 0 << u"memo-crlf.txt"_s << 0 << QString();
        QTest::newRow("memo, lone CR, no last line end")
                << u"memo-cr.txt"_s << memo << 0 << u"memo-crlf.txt"_s << 0 << QString();
        // bytes that are no character, a lead byte before one that cannot follow it, one before
        // the line end, and a line of nothing else
        const QString odd = u"あ"_s + kept("\x80") + u"い"_s + kept("\xA0") + u"う"_s +
                kept("\xFD\xFE\xFF") + u"\r\nか"_s + kept("\x81") + u"\x7Fき\r\nく"_s +
                kept("\x82") + u"\r\n"_s + kept(QByteArray("\xFD\xFE\xFF").repeated(8)) + u"\r\n"_s;
        // The 31 kept bytes are 1 + 1 + 3 in the first line, 1 in the second, and 1 + 8 × 3 = 25
        // in the last two. The 0x7F after 0x81 is a character of its own and is not counted.
        QTest::newRow("bytes that are not code page 932")
                << u"kept-bytes.txt"_s << odd << 31 << u"kept-bytes.txt"_s << 0 << QString();
        // NEC row 13 and the two IBM extension sets hold these characters twice or three times
        QTest::newRow("characters with two codes")
                << u"twin-codes.txt"_s << u"纊ⅰ≒Ⅰ￢∵\r\n"_s << 0 << u"twin-codes-saved.txt"_s << 6
                << u"ED40 → FA5C、EEEF → FA40、8790 → 81E0 など"_s;
        // What Save wrote for the row before, opened in turn: the same text, but no notice, and
        // saving it again changes no byte.
        QTest::newRow("the codes Windows writes")
                << u"twin-codes-saved.txt"_s << u"纊ⅰ≒Ⅰ￢∵\r\n"_s << 0 << u"twin-codes-saved.txt"_s
                << 0 << QString();
        // After a byte that is kept, a character's code that would join it is not written:
        // another of its codes is, the file's own or not.
        QTest::newRow("characters with two codes after a kept byte")
                << u"twin-after-kept-byte.txt"_s
                << kept("\x81") + u"髜\r\n"_s + kept("\x81") + u"纊\r\n"_s << 2
                << u"twin-after-kept-byte-saved.txt"_s << 1 << u"ED40 → FA5C"_s;
    }

    void openAndSaveFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, text);
        QFETCH(int, keptBytes);
        QFETCH(QString, saved);
        QFETCH(int, rewritten);
        QFETCH(QString, named);
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        // Works on a copy, because Save writes over the file it is given and the fixtures must
        // stay as they are.
        writeBytes(pathOf(u"MEMO.TXT"_s), readBytes(fixturePath(fixture)));
        form.txtTargetFile.setText(u"MEMO.TXT"_s);
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QCOMPARE(form.txtDisplayBox.text().toString(), text);
        // Kept bytes and rewritten pairs are told in one box: twin-after-kept-byte.txt has 2 of
        // the first and 1 of the second and still gives a single notice.
        const std::size_t notices = keptBytes > 0 || rewritten > 0 ? 1 : 0;
        QCOMPARE(boxes.shown.size(), notices);
        // Empty where no box came, so the checks below also hold for the silent rows without
        // reading shown[0].
        const QString notice = notices ? boxes.shown[0].prompt : QString();
        // The space before the number keeps a count of 2 from being found inside 12.
        if (keptBytes > 0)
            QVERIFY2(notice.contains(u" %1 バイト"_s.arg(keptBytes)), qPrintable(notice));
        // The pairs Save rewrites, counted and the first named; none where it rewrites none.
        QCOMPARE(notice.contains(u"書き換えられ"_s), rewritten > 0);
        if (rewritten > 0)
            QVERIFY2(notice.contains(u" %1 か所 (%2)"_s.arg(rewritten).arg(named)),
                     qPrintable(notice));
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QCOMPARE(readBytes(pathOf(u"MEMO.TXT"_s)), readBytes(fixturePath(saved)));
        // Save adds no box of its own: what it would rewrite was already told when the file was
        // opened.
        QCOMPARE(boxes.shown.size(), notices);
    }

    void clearEmptiesBothBoxesOnly()
    {
        Form1 &form = window();
        writeBytes(pathOf(u"a.txt"_s), "a\r\n");
        form.txtTargetFile.setText(u"a.txt"_s);
        // Open comes first, so that both boxes are full and the caption is サヤリノ before Clear; the
        // checks then show what Clear leaves alone: the caption, the file on disk and the open
        // folder.
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        QTest::mouseClick(&form.cmdErase, Qt::LeftButton);
        QVERIFY(form.txtTargetFile.text().isEmpty());
        QVERIFY(form.txtDisplayBox.text().isEmpty());
        QCOMPARE(form.caption(), u"サヤリノ"_s);
        QCOMPARE(readBytes(pathOf(u"a.txt"_s)), QByteArray("a\r\n"));
        QCOMPARE(form.Dir1.path(), m_dir.path());
        QTest::mouseClick(&form.cmdErase, Qt::LeftButton); // again, with both empty: no change
        QVERIFY(form.txtTargetFile.text().isEmpty());
    }

    void exitSaysGoodbyeThenClosesEverything()
    {
        test_support::MessageBoxes boxes;
        Form1 &form = window();
        runtime::show(form);
        form.txtDisplayBox.setText(u"unsaved"_s);
        // This button and the menu entry below open the two accessory windows, which with the main
        // window makes the 3 that are counted while the farewell is up.
        QTest::mouseClick(&form.cmdjikankakuninin, Qt::LeftButton);
        form.Men_HVer.action()->trigger();
        QVERIFY(runtime::forms().isLoaded<accessory::Form4>());
        QVERIFY(runtime::forms().isLoaded<accessory::Form2>());
        // The spy must be in place before the click, since it records only signals sent after it
        // is made.
        QSignalSpy ended(&runtime::Application::instance(), &runtime::Application::programEnded);
        std::size_t loadedWhileAsking = 0;
        boxes.onShown = [&](const runtime::MessageBoxRequest &) {
            loadedWhileAsking = runtime::forms().count();
        };

        // Exit unloads the main window too, so form must not be used after this line.
        QTest::mouseClick(&form.cmdExit, Qt::LeftButton);

        QCOMPARE(boxes.shown.size(),
                 std::size_t(1)); // the farewell only: no question about the text
        QCOMPARE(boxes.shown[0].prompt, u"プログラムを終了します"_s);
        QCOMPARE(boxes.shown[0].buttons, 0);
        QCOMPARE(boxes.shown[0].title, u"サヤリノ"_s);
        QCOMPARE(loadedWhileAsking, std::size_t(3)); // the windows close after the box
        QCOMPARE(ended.count(), 1);
        QVERIFY(runtime::forms().empty());
    }
};

SAYARINO_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
