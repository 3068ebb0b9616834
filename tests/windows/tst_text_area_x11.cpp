// The text area beside another program on a real X server (tests/support/virtual_desktop, Qt's
// xcb platform): a second process offers the text area's own clipboard format, holding a kept
// byte's code point or bytes that are not UTF-8, in the clipboard and the primary selection.
// Pasted, middle-clicked or dropped, it is plain text, and Save refuses it rather than losing
// the text. Within the program, the primary selection holds no copy of what is selected.

#include "main_window/form1.h"
#include "runtime/gui/text_box_clipboard.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

// The second process: offers `hex` in the text area's format alone, as the clipboard and as
// the primary selection, says so, and holds them until its input closes.
int offer(const QByteArray &hex)
{
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        auto *data = new QMimeData;
        data->setData(runtime::textBoxMimeType(), QByteArray::fromHex(hex));
        QGuiApplication::clipboard()->setMimeData(data, mode);
    }
    std::puts("offered");
    std::fflush(stdout);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    // Serves the requests of the test process until the test closes this one's input.
    QSocketNotifier closed(input.handle(), QSocketNotifier::Read);
    QObject::connect(&closed, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

class OtherProgram
{
public:
    explicit OtherProgram(const QByteArray &hex)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {u"--offer"_s, QString::fromLatin1(hex)});
    }
    ~OtherProgram()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool offered()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000))
                return false;
        return m_process.readLine().trimmed() == "offered";
    }

private:
    QProcess m_process;
};

} // namespace

class TestTextAreaX11 : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    Form1 &window()
    {
        Form1 &form = runtime::form<Form1>();
        form.Dir1.setPath(m_dir.path());
        return form;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Form1 &form = window();
        runtime::show(form);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    }

    void fromAnotherProgram_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QByteArray>("offered"); // hex
        QTest::addColumn<QString>("expected");   // between "a" and "b"
        for (const char *way : {"paste", "middle-click", "drop"}) {
            // A U+10FE80 B: a kept byte's code point, which as the file's byte 80 would be saved
            QTest::addRow("%s, kept byte's code point", way)
                    << QString::fromLatin1(way) << QByteArray("41f48fba8042") << u"aA\uFFFDBb"_s;
            // a FF FE b: bytes that are not UTF-8, which in the buffer made Save write CR LF alone
            QTest::addRow("%s, not UTF-8", way)
                    << QString::fromLatin1(way) << QByteArray("61fffe62") << u"aa\uFFFD\uFFFDbb"_s;
        }
    }
    void fromAnotherProgram()
    {
        QFETCH(QString, way);
        QFETCH(QByteArray, offered);
        QFETCH(QString, expected);
        Form1 &form = window();
        runtime::MultiLineTextBox &box = form.txtDisplayBox;
        box.setText(u"ab"_s);
        box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 1UL);
        box.setFocus();
        OtherProgram other(offered);
        QVERIFY(other.offered());
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Each offer in turn, once this process has seen the other one take both over.
        for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection})
            QTRY_COMPARE(clipboard->mimeData(mode)->data(runtime::textBoxMimeType()),
                         QByteArray::fromHex(offered));
        const QPoint at(int(box.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 1L)),
                        int(box.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 1L)) +
                                2);
        if (way == u"paste") {
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        } else if (way == u"middle-click") {
            QTest::mouseClick(box.viewport(), Qt::MiddleButton, Qt::NoModifier, at);
        } else {
            // What a drop from the other program brings: its data as X11 carries it.
            const QMimeData *dropped = clipboard->mimeData();
            QDragEnterEvent enter(at, Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box.viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box.viewport(), &move);
            QDropEvent drop(at, Qt::CopyAction, dropped, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box.viewport(), &drop);
        }
        QCOMPARE(box.text(), expected);
        QVERIFY(QUtf8StringView(box.text().bytes()).isValidUtf8());

        // Save says what it cannot write and leaves the file as it was.
        const QString file = m_dir.filePath(u"memo.txt"_s);
        test_support::writeBytes(file, "old\r\n");
        form.txtTargetFile.setText(u"memo.txt"_s);
        test_support::MessageBoxes boxes;
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), size_t(1));
        QVERIFY2(boxes.shown[0].prompt.contains(u"U+FFFD"_s), qPrintable(boxes.shown[0].prompt));
        QCOMPARE(test_support::readBytes(file), QByteArray("old\r\n"));
    }

    // Select All offers the primary selection without copying the text: the data is made when
    // another program asks, from the text as it is then.
    void primarySelectionIsMadeWhenAsked()
    {
        runtime::MultiLineTextBox &box = window().txtDisplayBox;
        box.setText(u"一\n"_s + QChar(0) + u"二"_s);
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        QClipboard *clipboard = QGuiApplication::clipboard();
        QVERIFY(clipboard->ownsSelection());
        const QMimeData *primary = clipboard->mimeData(QClipboard::Selection);
        QVERIFY(runtime::TextBoxMimeData::ownText(primary));
        QCOMPARE(*runtime::TextBoxMimeData::ownText(primary), box.text().bytes());
        QCOMPARE(primary->text(), u"一\n"_s + QChar(0) + u"二"_s);
        // A new text takes the offer of the old one with it.
        box.setText(u"別の"_s);
        QVERIFY(!runtime::TextBoxMimeData::ownText(clipboard->mimeData(QClipboard::Selection)));
        QCOMPARE(clipboard->mimeData(QClipboard::Selection)->text(), QString());
        box.setText(u"一\n"_s + QChar(0) + u"二"_s);
        QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
        // Once the text has changed, the old selection is there no more.
        QTest::keyClick(&box, Qt::Key_Right);
        QTest::keyClicks(&box, u"x"_s);
        QVERIFY(!runtime::TextBoxMimeData::ownText(clipboard->mimeData(QClipboard::Selection)));
        // Shift with a key selects as the key moves the caret, and offers the selection too.
        QTest::keyClick(&box, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(box.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND),
                 box.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        QCOMPARE(primaryText(), QByteArray("\x00二x", 5));
    }

    // An assistive tool hears of each change once it is made, in the offsets and the reading
    // of what the screen shows.
    void changesAreToldOnceMade()
    {
        runtime::MultiLineTextBox &box = window().txtDisplayBox;
        box.setFocus();
        box.setText(QString(QChar(char16_t(0xDC80))) + u"b"_s);
        QVERIFY(QAccessible::queryAccessibleInterface(&box)->textInterface());
        // Where an accessibility bus (AT-SPI) runs, as under dbus-run-session with
        // at-spi-bus-launcher started: without one, Qt tells assistive tools nothing.
        if (!QAccessible::isActive())
            QSKIP("no accessibility bus (AT-SPI): Qt tells assistive tools nothing");
        static QList<std::pair<int, QString>> told;
        told.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            if (event->type() == QAccessible::TextInserted) {
                const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
                told.append({inserted->changePosition(), inserted->textInserted()});
            } else if (event->type() == QAccessible::TextRemoved) {
                const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
                told.append({-removed->changePosition(), removed->textRemoved()});
            }
        });
        const auto restore = qScopeGuard([] { QAccessible::installUpdateHandler(nullptr); });
        box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 4UL);
        QTest::keyClicks(&box, u"x"_s);
        QTRY_COMPARE(told, (QList<std::pair<int, QString>> {{3, u"x"_s}}));
        box.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
        QTest::keyClick(&box, Qt::Key_Delete);
        QTRY_COMPARE(told.size(), 2);
        QCOMPARE(told.last(), (std::pair<int, QString> {0, u"x80"_s}));
        box.undo();
        QTRY_COMPARE(told.size(), 3);
        QCOMPARE(told.last(), (std::pair<int, QString> {0, u"x80"_s}));
    }

private:
    static QByteArray primaryText()
    {
        return runtime::TextBoxMimeData::ownText(
                       QGuiApplication::clipboard()->mimeData(QClipboard::Selection))
                .value_or(QByteArray("(none)"));
    }
};

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    if (argc == 3 && qstrcmp(argv[1], "--offer") == 0)
        return offer(argv[2]);
    TestTextAreaX11 test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_area_x11.moc"
