// Finding and replacing in the text box's own buffer: where each search lands, what it never
// finds, and what replacing leaves behind, through undo and redo.

#include "runtime/gui/forms.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_search.h"
#include "tests/support/test_application.h"
#include "tests/support/utf8_text_printing.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// The form that holds the box under test. The box is a member built on *this, so it lives exactly
// as long as the form that init() shows and cleanup() unloads by Name.
class Host : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Host";
    Host() : Form({.caption = u"Host"_s, .clientWidth = 6225, .clientHeight = 6075}) { }

    runtime::MultiLineTextBox txtBox {*this, {.text = {}, .rect = {120, 120, 5900, 5800}}};
};

// A kept byte in a QString: the lone surrogate U+DC00 + byte.
QString kept(uchar byte)
{
    // Byte 0x80 becomes U+DC80. A low surrogate with no high one before it is no character, so it
    // cannot be mistaken for typed text.
    return QString(QChar(char16_t(0xDC00 + byte)));
}

// Scintilla counts positions in bytes of UTF-8, so expected positions are measured in bytes too:
// "東 x " is 4 characters but 6 bytes. The conversion is Utf8Text's own, because a kept byte's lone
// surrogate would not survive QString::toUtf8().
qint64 bytesOf(QStringView text)
{
    return runtime::Utf8Text::fromString(text).size();
}

// A text marked up for a case: ¦ the caret, or «…» the selection, before the search; ‹…› the
// match it must select, none when it finds nothing. The marks are not part of the text.
struct Marked
{
    QString text;
    // All four positions are byte offsets into the text without its marks. With no caret or
    // selection marked, anchor and caret stay 0, the start of the text.
    qint64 anchor = 0;
    qint64 caret = 0;
    // Stays -1 when no match is marked, which findNext() takes as nothing to be found. 0 would not
    // do, as a match may begin there.
    qint64 start = -1;
    qint64 end = -1;
};

// Takes the marks out from left to right and notes the byte offset where each stood. "«abc»‹abc›"
// gives the text "abcabc" with anchor 0, caret 3, start 3 and end 6. The text is taken by value
// because it is cut up on the way.
Marked parse(QString marked)
{
    Marked out;
    // In the order of the characters in marks below, whose index picks the slot; the two must
    // change together.
    qint64 *const slots[] = {&out.anchor, &out.anchor, &out.caret, &out.start, &out.end};
    const QString marks = u"¦«»‹›"_s;
    // No step in the loop's head: once a mark is removed, the next character has moved to i and
    // must be looked at there.
    for (qsizetype i = 0; i < marked.size();) {
        const qsizetype mark = marks.indexOf(marked[i]);
        if (mark < 0) {
            ++i;
            continue;
        }
        // What lies left of i has lost its marks already, so its size is the offset in the
        // finished text.
        const qint64 at = bytesOf(QStringView(marked).left(i));
        *slots[mark] = at;
        // ¦ stands for an empty selection: its slot has set the anchor, and the caret goes to the
        // same place.
        if (mark == 0)
            out.caret = at;
        marked.remove(i, 1);
    }
    out.text = marked;
    return out;
}

} // namespace

// The slots load a text, run a TextBoxSearch on the box and read the outcome back through
// Scintilla messages. Positions are bytes, so plain numbers stand only where the text before them
// is ASCII or has been counted in bytes.
class TestTextBoxSearch : public QObject
{
    Q_OBJECT

    runtime::MultiLineTextBox &box() { return runtime::form<Host>().txtBox; }
    long send(unsigned int message, unsigned long w = 0, long l = 0)
    {
        return box().SendScintilla(message, w, l);
    }
    // Scintilla gives the smaller end here, whichever way the selection was made; where the
    // direction matters, the anchor and the caret are read instead.
    qint64 selectionStart() { return send(QsciScintillaBase::SCI_GETSELECTIONSTART); }
    qint64 selectionEnd() { return send(QsciScintillaBase::SCI_GETSELECTIONEND); }
    // The text goes in first, since the offsets belong to it. SCI_SETSEL takes the anchor, then
    // the caret, so the selection has its caret at the end marked ».
    void load(const Marked &marked)
    {
        box().setText(marked.text);
        send(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(marked.anchor),
             static_cast<long>(marked.caret));
    }

private Q_SLOTS:
    // QtTest runs init() and cleanup() around every data row, not just around every test function.
    void init() { runtime::show<Host>(); }
    void cleanup() { test_support::unloadWindows({Host::Name}); }

    void findNext_data()
    {
        // The names must match those in QFETCH, and the order that of the values streamed into
        // each row.
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("looked");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("up");
        // The mark ﾞ is a character of its own, so this is 5 characters and 15 bytes. Its row puts
        // ｶﾞｷ and ｶﾞｯｺ first, which begin alike and must be passed over.
        const QString dakuon = u"ｶﾞｯｺｳ"_s; // half-width katakana with a voiced mark
        // The three flags are matchCase, wrap and up, in that order. In the first row the caret is
        // at 4 and the match at 6 to 9: the abc before the caret and the one after the match must
        // both be left alone.
        const std::tuple<const char *, QString, QString, bool, bool, bool> cases[] = {
                {"down from the caret", u"abc ¦x ‹abc› abc"_s, u"abc"_s, false, false, false},
                {"down past a selected match", u"«abc»‹abc›"_s, u"abc"_s, false, false, false},
                {"up from the caret", u"abc ‹abc› ¦abc"_s, u"abc"_s, false, false, true},
                {"up past a selected match", u"‹abc›«abc»"_s, u"abc"_s, false, false, true},
                {"the match at the very end", u"¦xx ‹abc›"_s, u"abc"_s, false, false, false},
                {"the match at the very start, up", u"‹abc› ¦"_s, u"abc"_s, false, false, true},
                {"at the end, no wrap", u"abc ¦"_s, u"abc"_s, false, false, false},
                {"at the start up, no wrap", u"¦ abc"_s, u"abc"_s, false, false, true},
                {"wrap down from the end", u"‹abc› abc ¦"_s, u"abc"_s, false, true, false},
                {"wrap up from the start", u"¦ abc ‹abc›"_s, u"abc"_s, false, true, true},
                {"wrap finds the selected match again", u"‹«abc»›"_s, u"abc"_s, false, true, false},
                {"nothing anywhere, wrap", u"abd ¦abd"_s, u"abc"_s, false, true, false},
                {"case off: ASCII folds", u"¦ ‹AbC›"_s, u"aBc"_s, false, false, false},
                {"case on: ASCII does not", u"¦ ABC ‹abc›"_s, u"abc"_s, true, false, false},
                {"case off: full-width Latin folds", u"¦ ‹ＡｂＣ›"_s, u"ａＢｃ"_s, false, false,
                 false},
                {"case on: full-width Latin does not", u"¦ ＡＢＣ ‹ａｂｃ›"_s, u"ａｂｃ"_s, true,
                 false, false},
                {"full-width is not ASCII", u"¦ abc ABC"_s, u"ａｂｃ"_s, false, true, false},
                {"ASCII is not full-width", u"¦ ａｂｃ"_s, u"abc"_s, false, true, false},
                // ！ (EF BC 81) and ｡ (EF BD A1) share bytes with Ａ (EF BC A1) and ａ (EF BD 81).
                {"full-width punctuation is no letter", u"¦！｡"_s, u"ａ"_s, false, true, false},
                {"no folding beyond Latin", u"¦ Σ É ‹σ é›"_s, u"σ é"_s, false, false, false},
                {"Japanese", u"¦東京と‹京都›"_s, u"京都"_s, false, false, false},
                {"half-width katakana", u"¦ｶﾞｷ ｶﾞｯｺ ‹ｶﾞｯｺｳ›"_s, dakuon, false, false, false},
                {"across CR LF, pasted with LF", u"a\r\n¦b\r\n‹c\r\nd›"_s, u"c\nd"_s, false, false,
                 false},
                {"across CR LF, pasted with CR LF", u"¦‹c\r\nd›"_s, u"c\r\nd"_s, false, false,
                 false},
                {"a lone LF is no CR LF", u"¦c\nd"_s, u"c\nd"_s, false, true, false},
                {"beside kept bytes", u"¦"_s + kept(0x81) + u"‹abc›"_s + kept(0x82), u"abc"_s,
                 false, false, false},
                {"never across a kept byte", u"¦a"_s + kept(0x80) + u"b"_s, u"ab"_s, false, true,
                 false},
                {"never in a kept byte's mark", u"¦a"_s + kept(0x80) + u"b ‹x80›"_s, u"x80"_s,
                 false, false, false},
                {"a kept byte typed is U+FFFD", u"¦a"_s + kept(0x80) + u"b ‹a\uFFFDb›"_s,
                 u"a"_s + kept(0x80) + u"b"_s, false, false, false},
                {"a kept byte's code point typed is U+FFFD", u"¦"_s + kept(0x85), u"\U0010FE85"_s,
                 false, true, false},
                {"long text, match in the last block", u"¦"_s + QString(100, u'x') + u"‹xy›"_s,
                 u"xy"_s, false, false, false},
                {"long text, up to the first block", u"‹xy›"_s + QString(100, u'x') + u"¦"_s,
                 u"xy"_s, false, false, true},
        };
        for (const auto &[name, marked, looked, matchCase, wrap, up] : cases)
            QTest::newRow(name) << marked << looked << matchCase << wrap << up;
    }
    void findNext()
    {
        QFETCH(QString, marked);
        QFETCH(QString, looked);
        QFETCH(bool, matchCase);
        QFETCH(bool, wrap);
        QFETCH(bool, up);
        const Marked text = parse(marked);
        load(text);
        const bool found = runtime::TextBoxSearch(box()).findNext(
                {.text = looked, .matchCase = matchCase, .wrap = wrap, .up = up});
        if (text.start < 0) {
            // Nothing changes.
            QVERIFY(!found);
            // Anchor and caret are compared one by one, so that a selection turned round would
            // show as well.
            QCOMPARE(send(QsciScintillaBase::SCI_GETANCHOR), text.anchor);
            QCOMPARE(send(QsciScintillaBase::SCI_GETCURRENTPOS), text.caret);
        } else {
            QVERIFY(found);
            QCOMPARE(selectionStart(), text.start);
            QCOMPARE(selectionEnd(), text.end);
        }
        // Found or not, a search leaves the text as it was, line ends and kept bytes included.
        QCOMPARE(box().text(), text.text);
        QVERIFY(!box().isModified());
    }

    // The match found wherever it lies in a text longer than the blocks the search takes at a
    // time, going down and going up, its case folded or not.
    void everyPlaceOfALongerText()
    {
        // The match is two bytes long and starts at 0 to 78 in turn, so it also falls across any
        // block border inside the text.
        constexpr int Length = 80;
        for (const bool matchCase : {true, false}) {
            // With case off, "Ab" differs from the "aB" in the text in both letters, so it is
            // found by folding alone.
            const QString looked = matchCase ? u"aB"_s : u"Ab"_s;
            for (int at = 0; at + 2 <= Length; ++at) {
                QString text(Length, u'x');
                // Two characters are put in place of two, so the length stays 80.
                text.replace(at, 2, u"aB"_s);
                box().setText(text);
                runtime::TextBoxSearch search(box());
                // With wrap off, the match at 0 can be found only if setText() leaves the caret at
                // the start.
                QVERIFY(search.findNext({.text = looked, .matchCase = matchCase, .wrap = false}));
                QCOMPARE(selectionStart(), at);
                // The search down has left the match selected, and a search up from there would
                // look before it. From the end of the text, it has the whole text to go through.
                send(QsciScintillaBase::SCI_GOTOPOS, Length);
                QVERIFY(search.findNext(
                        {.text = looked, .matchCase = matchCase, .wrap = false, .up = true}));
                QCOMPARE(selectionStart(), at);
            }
        }
    }

    // A match in the last bytes of a text of many pages is selected and in view.
    void theMatchIsScrolledIntoView()
    {
        QString text;
        for (int line = 0; line < 5000; ++line)
            text += u"行 %1 of text\r\n"_s.arg(line);
        // The long run of x puts the match far to the right on the last line, so the box has to
        // scroll sideways as well as down.
        text += QString(400, u'x') + u"見つけた"_s;
        box().setText(text);
        QVERIFY(runtime::TextBoxSearch(box()).findNext({.text = u"見つけた"_s}));
        const long line = send(QsciScintillaBase::SCI_LINEFROMPOSITION,
                               static_cast<unsigned long>(selectionStart()));
        const long first = send(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
        // The first visible line is counted in display lines, which are the text's lines as long
        // as none is wrapped or folded.
        QVERIFY(line >= first && line < first + send(QsciScintillaBase::SCI_LINESONSCREEN));
        const long x = send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL,
                            static_cast<long>(selectionStart()));
        // The x is relative to the viewport: negative when scrolled off to the left, at least its
        // width when off to the right. The message shows the value on failure.
        QVERIFY2(x >= 0 && x < box().viewport()->width(), qPrintable(QString::number(x)));
    }

    // A selection over a line end gives an empty string, as no selection does; replaceAll() takes
    // such a selection as the range to work in.
    void theSelectionOnOneLineFillsTheFindField_data()
    {
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("taken");
        QTest::newRow("a word") << u"ab «東京» cd"_s << u"東京"_s;
        QTest::newRow("with a kept byte") << u"«a"_s + kept(0x90) + u"»"_s << u"a"_s + kept(0x90);
        QTest::newRow("over a line end") << u"a«b\r\nc»d"_s << QString();
        QTest::newRow("nothing selected") << u"ab¦cd"_s << QString();
    }
    void theSelectionOnOneLineFillsTheFindField()
    {
        QFETCH(QString, marked);
        QFETCH(QString, taken);
        load(parse(marked));
        QCOMPARE(runtime::TextBoxSearch(box()).selectedLine(), taken);
    }

    // 置換 replaces the selection when it is a match, and selects the next one.
    void replaceReplacesTheSelectedMatchAndFindsTheNext()
    {
        load(parse(u"«abc» x ABC abc"_s));
        runtime::TextBoxSearch search(box());
        // Wrap is off so that the search can run out: ABC stays in the text and, with case folded,
        // would otherwise be found again after the last replacement.
        const runtime::Search asked {.text = u"abc"_s, .replacement = u"東"_s, .wrap = false};
        QVERIFY(search.replace(asked));
        QCOMPARE(box().text(), u"東 x ABC abc"_s);
        QCOMPARE(selectionStart(), bytesOf(u"東 x "));
        QCOMPARE(selectionEnd(), bytesOf(u"東 x ABC"));
        QVERIFY(box().isModified());
        // A selection of the match's length that is no match is only found past: ABC, which the
        // selection begins in, too.
        send(QsciScintillaBase::SCI_SETSEL, 4UL, 7L);
        // Bytes 4 to 7 are x, a space and A. ABC begins at 6, but the search goes on from 7, so
        // the next match is abc at 10.
        QVERIFY(search.replace(asked));
        QCOMPARE(box().text(), u"東 x ABC abc"_s);
        QCOMPARE(selectionStart(), bytesOf(u"東 x ABC "));
        // The last one replaced, nothing left to select.
        QVERIFY(!search.replace(asked));
        QCOMPARE(box().text(), u"東 x ABC 東"_s);
        // Each replacement is one step of undo.
        box().undo();
        // The first replacement is still in place: the undo took back the last one alone.
        QCOMPARE(box().text(), u"東 x ABC abc"_s);
        // Going up, the next match is the one before.
        load(parse(u"abc abc «abc»"_s));
        // The selected match is at 8 to 11, so the next one going up is at 4 to 7, which the
        // replacement after it does not move.
        QVERIFY(search.replace({.text = u"abc"_s, .replacement = u"x"_s, .up = true}));
        QCOMPARE(box().text(), u"abc abc x"_s);
        QCOMPARE(selectionStart(), 4);
        QCOMPARE(selectionEnd(), 7);
    }

    // The column count is the number of matches replaced; 0 also stands for a text left untouched
    // and nothing to undo.
    void replaceAllIsOneStepOfUndo_data()
    {
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QString>("looked");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("after");
        // The caret inside the last abc does not limit the range, and ＡＢＣ stays because full-width
        // letters do not fold to ASCII.
        QTest::newRow("the whole text, case folded")
                << u"abc ABC ＡＢＣ a¦bc"_s << u"abc"_s << u"ｘ"_s << false << 3
                << u"ｘ ｘ ＡＢＣ ｘ"_s;
        QTest::newRow("case kept")
                << u"abc ABC abc"_s << u"abc"_s << u"d"_s << true << 2 << u"d ABC d"_s;
        QTest::newRow("selection on one line: the whole text")
                << u"ab «ab» ab"_s << u"ab"_s << u"c"_s << false << 3 << u"c c c"_s;
        // The selection covers bytes 4 to 10, so the ab on the first line and the one after the
        // selection stay.
        QTest::newRow("selection over lines: only in it")
                << u"ab\r\n«ab\r\nab» ab"_s << u"ab"_s << u"c"_s << false << 2
                << u"ab\r\nc\r\nc ab"_s;
        // The search goes on after each match: 0 to 2, then 2 to 4, and the last a is left over.
        QTest::newRow("matches side by side, none overlapping")
                << u"aaaaa"_s << u"aa"_s << u"b"_s << false << 2 << u"bba"_s;
        QTest::newRow("longer") << u"a-a-a"_s << u"a"_s << u"東京"_s << false << 3
                                << u"東京-東京-東京"_s;
        QTest::newRow("by nothing") << u"xax"_s << u"x"_s << QString() << false << 2 << u"a"_s;
        // The replacement is the code point of a kept byte. It goes in as U+FFFD, so typed text
        // cannot turn into a kept byte, while the two already there stay.
        QTest::newRow("kept bytes stay as they are")
                << kept(0x80) + u"ab"_s + kept(0x81) + u"ab"_s << u"ab"_s << u"\U0010FE82"_s
                << false << 2 << kept(0x80) + u"\uFFFD"_s + kept(0x81) + u"\uFFFD"_s;
        QTest::newRow("line breaks in, as CR LF")
                << u"a;b"_s << u";"_s << u"\n"_s << false << 1 << u"a\r\nb"_s;
        QTest::newRow("text code page 932 has not")
                << u"a;b"_s << u";"_s << u"😀"_s << false << 1 << u"a😀b"_s;
        QTest::newRow("nothing to replace")
                << u"abc"_s << u"x"_s << u"y"_s << false << 0 << u"abc"_s;
    }
    void replaceAllIsOneStepOfUndo()
    {
        QFETCH(QString, marked);
        QFETCH(QString, looked);
        QFETCH(QString, replacement);
        QFETCH(bool, matchCase);
        QFETCH(int, count);
        QFETCH(QString, after);
        const Marked text = parse(marked);
        load(text);
        // Made after load(), so that the change of setting the text is not counted.
        QSignalSpy changed(&box(), &runtime::MultiLineTextBox::textChanged);
        QCOMPARE(runtime::TextBoxSearch(box())
                         .replaceAll({.text = looked,
                                      .replacement = replacement,
                                      .matchCase = matchCase})
                         .count,
                 count);
        QCOMPARE(box().text(), after);
        // However many matches are replaced, the box reports a single change.
        QCOMPARE(changed.count(), count > 0 ? 1 : 0);
        QCOMPARE(box().isModified(), count > 0);
        if (count == 0)
            return;
        QVERIFY(box().isUndoAvailable());
        box().undo();
        QCOMPARE(box().text(), text.text);
        QVERIFY(!box().isModified());
        // Nothing is left to undo, so all the replacements were one step and load() had left none
        // before it.
        QVERIFY(!box().isUndoAvailable());
        box().redo();
        QCOMPARE(box().text(), after);
    }

    // Replacing in a selection over lines leaves the replaced part selected.
    void replaceAllInTheSelectionKeepsItSelected()
    {
        load(parse(u"x «ab\r\nab» y"_s));
        QCOMPARE(runtime::TextBoxSearch(box())
                         .replaceAll({.text = u"ab"_s, .replacement = u"東"_s})
                         .count,
                 2);
        QCOMPARE(selectionStart(), 2);
        // The end moves with the replaced text: the selection was 2 to 8, and with 東 taking 3
        // bytes for the 2 of ab it is 2 to 10.
        QCOMPARE(selectionEnd(), bytesOf(u"x 東\r\n東"));
    }
};

SAYARINO_TEST_MAIN(TestTextBoxSearch)
#include "tst_text_box_search.moc"
