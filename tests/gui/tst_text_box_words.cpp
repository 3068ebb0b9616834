// Words in the text box as a Japanese reader sees them: word moves, word deletes and
// double-click stop where the kind of character changes.

#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "tests/support/test_application.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 7200, .clientHeight = 3000}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 120, 6900, 2535}}};
};

// The words of a text written with a bar between them.
QStringList wordsOf(const QString &barred)
{
    return barred.split(u'|');
}

// Where a word move to the right stops: the end of each word, past the spaces after it.
QList<int> rightStops(const QStringList &words)
{
    QList<int> stops;
    int at = 0;
    for (const QString &word : words) {
        at += int(word.size());
        if (word.trimmed().isEmpty() && !stops.isEmpty())
            stops.back() = at;
        else
            stops.push_back(at);
    }
    return stops;
}

// Where a word move to the left stops: the start of each word that is not spaces.
QList<int> leftStops(const QStringList &words)
{
    QList<int> stops;
    int at = 0;
    for (const QString &word : words) {
        if (!word.trimmed().isEmpty())
            stops.push_front(at);
        at += int(word.size());
    }
    return stops;
}

} // namespace

class TestTextBoxWords : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }

    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0)
    {
        return box().SendScintilla(message, wParam, lParam);
    }

    // Positions in characters of the box's text, which these sentences keep in the BMP.
    long bytePosition(int position)
    {
        return long(box().text().toString().left(position).toUtf8().size());
    }
    int characterPosition(long bytes)
    {
        return int(QString::fromUtf8(box().text().bytes().left(bytes)).size());
    }
    int caret() { return characterPosition(send(QsciScintillaBase::SCI_GETCURRENTPOS)); }
    int anchor() { return characterPosition(send(QsciScintillaBase::SCI_GETANCHOR)); }
    void moveCursorTo(int position)
    {
        send(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(bytePosition(position)));
    }

    // The middle of the character at `position`, in the viewport.
    QPoint middleOf(int position)
    {
        const long from = bytePosition(position);
        const long to = bytePosition(position + 1);
        const int x = int(send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, from) +
                          send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, to)) /
                2;
        const int y = int(send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, from) +
                          send(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL) / 2);
        return {x, y};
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

    void words_data()
    {
        // The text with a bar between its words, as a reader splits it.
        QTest::addColumn<QString>("barred");
        QTest::newRow("kanji, kana, punctuation")
                << u"日本語|の|テキスト|です|。|漢字|かな|カナ|混|じり|。"_s;
        QTest::newRow("iteration mark and long vowel") << u"人々|は|コーヒー|を|飲|む"_s;
        QTest::newRow("〆 and full-width digits") << u"〆切|は|３|日|、|いすゞ|車|、|コヽロ"_s;
        QTest::newRow("half-width katakana and its sound marks") << u"ｶﾞｯｺｳ|へ|行|く|｡"_s;
        QTest::newRow("full-width letters, ASCII words, spaces")
                << u"ＡＢＣ１２３|と|abc| |123|です"_s;
        QTest::newRow("brackets and ideographic space") << u"「|はい|」、|　|そうです|。"_s;
        QTest::newRow("Latin with accents is one word") << u"café|の|Qt6|で"_s;
    }

    // Ctrl+Right and Ctrl+Left stop at each change of kind, Ctrl+Shift with them extends the
    // selection to the same places.
    void words()
    {
        QFETCH(QString, barred);
        const QStringList words = wordsOf(barred);
        const QString text = words.join(QString());
        box().setText(text);

        QList<int> right;
        while (right.isEmpty() || right.back() < text.size()) {
            QTest::keyClick(&box(), Qt::Key_Right, Qt::ControlModifier);
            right.push_back(caret());
            QVERIFY(right.size() <= text.size());
        }
        QCOMPARE(right, rightStops(words));

        QList<int> left;
        while (left.isEmpty() || left.back() > 0) {
            QTest::keyClick(&box(), Qt::Key_Left, Qt::ControlModifier);
            left.push_back(caret());
            QVERIFY(left.size() <= text.size());
        }
        QCOMPARE(left, leftStops(words));

        for (const int stop : rightStops(words)) {
            QTest::keyClick(&box(), Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(caret(), stop);
            QCOMPARE(anchor(), 0);
        }
        moveCursorTo(int(text.size()));
        for (const int stop : leftStops(words)) {
            QTest::keyClick(&box(), Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(caret(), stop);
            QCOMPARE(anchor(), text.size());
        }
    }

    void deletes_data() { words_data(); }

    // Ctrl+Delete deletes up to the next stop, Ctrl+Backspace back to the one before.
    void deletes()
    {
        QFETCH(QString, barred);
        const QStringList words = wordsOf(barred);
        const QString text = words.join(QString());
        box().setText(text);
        for (const int stop : rightStops(words)) {
            QTest::keyClick(&box(), Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(box().text().toString(), text.mid(stop));
        }
        box().setText(text);
        moveCursorTo(int(text.size()));
        for (const int stop : leftStops(words)) {
            QTest::keyClick(&box(), Qt::Key_Backspace, Qt::ControlModifier);
            QCOMPARE(box().text().toString(), text.left(stop));
        }
    }

    void doubleClick_data() { words_data(); }

    // A double-click on any character of a word selects that word, spaces a run of spaces.
    void doubleClick()
    {
        QFETCH(QString, barred);
        const QStringList words = wordsOf(barred);
        box().setText(words.join(QString()));
        QWidget *viewport = box().viewport();
        int start = 0;
        for (const QString &word : words) {
            for (int at = start; at < start + word.size(); ++at) {
                // A click away from the word first, so that the double-click is no triple one.
                QTest::mouseClick(viewport, Qt::LeftButton, {},
                                  QPoint(viewport->width() - 4, viewport->height() - 4));
                // A double-click as the window system gives it: a click, then its second press.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, middleOf(at));
                QTest::mouseDClick(viewport, Qt::LeftButton, {}, middleOf(at));
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, middleOf(at));
                QCOMPARE(std::pair(anchor(), caret()), std::pair(start, start + int(word.size())));
            }
            start += int(word.size());
        }
    }

    // The sentence a reader expects word moves to stop in, written out.
    void sentenceStops()
    {
        box().setText(u"日本語のテキストです。漢字かなカナ混じり。"_s);
        QList<int> stops;
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(&box(), Qt::Key_Right, Qt::ControlModifier);
            stops.push_back(caret());
        }
        QCOMPARE(stops, QList<int>({3, 4, 8, 10, 11, 13, 15, 17, 18, 20, 21}));
    }
};

SAYARINO_TEST_MAIN(TestTextBoxWords)
#include "tst_text_box_words.moc"
