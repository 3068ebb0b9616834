// What the text area's engine, QScintilla as built and patched here, promises about the layout of
// a line: every script is laid out and drawn as Debian's own QScintilla, unpatched, draws it; a
// line laid out again after edits, only where they changed it, equals a fresh layout; the UTF-16
// line index and the representations follow the edits; and the end of a line of 10 MB is where
// the caret, the selection and the mouse find it.
#include "rig.h"
#include "tests/support/process_memory.h"

#include <QFile>
#include <QFontMetricsF>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using SB = QsciScintillaBase;

namespace {

QByteArray repeatedTo(const QByteArray &piece, qsizetype bytes)
{
    return piece.repeated(bytes / piece.size());
}

// A character start at or before position.
long characterStart(SB &editor, long position)
{
    if (position <= 0)
        return 0;
    return editor.SendScintilla(SB::SCI_POSITIONBEFORE, static_cast<unsigned long>(position + 1));
}

// The x of each position listed, the view's scroll added back.
std::vector<long> xsAt(SB &editor, const std::vector<long> &positions)
{
    const long xOffset = editor.SendScintilla(SB::SCI_GETXOFFSET);
    std::vector<long> xs;
    xs.reserve(positions.size());
    for (const long position : positions)
        xs.push_back(editor.SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, position) + xOffset);
    return xs;
}

// Random edit sessions over a text of several lines: insertions of Japanese, emoji,
// punctuation, tabs, line ends at any character start (between a CR and its LF too), and some
// shaped text (Devanagari, a combining mark, Hebrew); deletions, undo and redo.
class EditSession
{
public:
    explicit EditSession(quint32 seed) : m_random(seed) { }

    // One edit of the editor's text; what it did, for a message.
    QString step(SB &editor)
    {
        const QByteArray text = rig::text(editor);
        const int kind = m_random.bounded(10);
        if (kind == 0) {
            editor.SendScintilla(SB::SCI_UNDO);
            return u"undo"_s;
        }
        if (kind == 1) {
            editor.SendScintilla(SB::SCI_REDO);
            return u"redo"_s;
        }
        const long at = characterStartIn(text, long(m_random.bounded(qint64(text.size()) + 1)));
        if (kind < 6 || text.isEmpty()) {
            static const char16_t *const pieces[] = {
                    u"a",    u"あ",           u"😀",    u",",  u"、",
                    u"。",   u"\t",           u" ",    u"\r", u"\n",
                    u"\r\n", u"漢字テキスト", u"aあ😀", u"ｶﾞ", u"xyz\r\n全角\t",
                    u"क्षि",  u"e\u0301",      u"שלום"};
            QByteArray piece;
            for (int n = 1 + m_random.bounded(12); n > 0; --n)
                piece += QString::fromUtf16(pieces[m_random.bounded(int(std::size(pieces)))])
                                 .toUtf8();
            editor.SendScintilla(SB::SCI_INSERTTEXT, static_cast<unsigned long>(at),
                                 piece.constData());
            return u"%1 bytes inserted at %2"_s.arg(piece.size()).arg(at);
        }
        const long end = characterStartIn(
                text, std::min(long(text.size()), at + 1 + long(m_random.bounded(12))));
        editor.SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(at),
                             std::max(0L, end - at));
        return u"%1 bytes deleted at %2"_s.arg(end - at).arg(at);
    }

    // The start of the character holding byte position of text, every byte of a CR LF one.
    static long characterStartIn(const QByteArray &text, long position)
    {
        while (position > 0 && position < text.size() &&
               (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
            --position;
        return position;
    }

private:
    QRandomGenerator m_random;
};

// The x of every character start and line end of the text, in order.
std::vector<long> everyX(SB &editor)
{
    const QByteArray text = rig::text(editor);
    // Scrolled to the start, so that no x is left of the view and rounded the other way.
    editor.SendScintilla(SB::SCI_SETXOFFSET, 0);
    std::vector<long> xs;
    for (long position = 0; position <= text.size(); ++position) {
        if (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80)
            continue;
        xs.push_back(editor.SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, position));
    }
    return xs;
}

} // namespace

class TestQScintilla : public QObject
{
    Q_OBJECT

    QTemporaryDir m_reference;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_reference.isValid());
        QProcess render;
        render.start(QStringLiteral(QSCINTILLA_REFERENCE_RENDER), {m_reference.path()});
        QVERIFY(render.waitForFinished(120'000));
        QCOMPARE(render.exitStatus(), QProcess::NormalExit);
        QCOMPARE(render.exitCode(), 0);
    }

    void drawingMatchesTextLayout_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("utf8");
        const std::vector<rig::Sample> table = rig::drawingTable();
        for (size_t i = 0; i < table.size(); ++i)
            QTest::newRow(table[i].name) << int(i) << table[i].utf8;
    }

    // Each character stands where Debian's own QScintilla puts it, and every pixel is as it draws
    // it: the summed advances of the text that needs no shaping, and the shaped text in its
    // visual order.
    void drawingMatchesTextLayout()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, utf8);
        const auto editor = rig::makeEditor();
        rig::setText(*editor, utf8);
        const QString base = m_reference.filePath(QString::number(index));

        QFile file(base + u".txt");
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::vector<long> expected;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                expected.push_back(line.toLong());
        QCOMPARE(rig::characterXs(*editor), expected);

        const QImage reference(base + u".png");
        QVERIFY(!reference.isNull());
        const QImage drawn = rig::picture(*editor).convertToFormat(reference.format());
        if (drawn != reference) {
            drawn.save(base + u".drawn.png");
            QFAIL(qPrintable(u"the drawing differs from Debian's QScintilla's: compare %1.png and "
                             "%1.drawn.png"_s.arg(base)));
        }
    }

    void caretAfterEditsEqualsFreshLayout_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("edits");
        QTest::newRow("ASCII, 100 KB") << repeatedTo("The quick brown fox, 12345. ", 100'000) << 60;
        QTest::newRow("Japanese, 1 MB")
                << repeatedTo(u"長い一行のテキスト、かなカナ。"_s.toUtf8(), 1'000'000) << 60;
        QTest::newRow("tabs, kept bytes and control characters, 300 KB")
                << repeatedTo(u"表\tab "_s.toUtf8() + rig::keptByte(0x81) + "\x01x\x7f" +
                                      u"ｶﾞ😀e\u0301;"_s.toUtf8(),
                              300'000)
                << 60;
    }

    // Random insertions and deletions in a long line above a short one, some drawn and some not
    // in between, the caret now and then on the short line: every caret position sampled, and
    // all those around each edit, have the x a layout made afresh gives them.
    void caretAfterEditsEqualsFreshLayout()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, edits);
        const auto editor = rig::makeEditor();
        editor->show();
        rig::setText(*editor, line + "\r\na short line");
        (void)rig::picture(*editor);

        QRandomGenerator random(20);
        const QByteArray insertions[] = {"a",
                                         "xyz ",
                                         "\t",
                                         u"か"_s.toUtf8(),
                                         u"漢字テキスト"_s.toUtf8(),
                                         rig::keptByte(0xA5)};
        std::vector<long> edited;
        for (int i = 0; i < edits; ++i) {
            const long length = editor->SendScintilla(SB::SCI_GETLINEENDPOSITION, 0UL);
            const long at = characterStart(*editor, long(random.bounded(qint64(length) + 1)));
            if (random.bounded(2) == 0) {
                const QByteArray &insertion =
                        insertions[random.bounded(int(std::size(insertions)))];
                editor->SendScintilla(SB::SCI_INSERTTEXT, static_cast<unsigned long>(at),
                                      insertion.constData());
            } else {
                const long end = editor->SendScintilla(SB::SCI_POSITIONRELATIVE,
                                                       static_cast<unsigned long>(at),
                                                       long(1 + random.bounded(8)));
                editor->SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(at),
                                      std::max(0L, end - at));
            }
            editor->SendScintilla(SB::SCI_GOTOPOS, static_cast<unsigned long>(at));
            edited.push_back(at);
            if (random.bounded(4) == 0) {
                (void)rig::picture(*editor);
                editor->SendScintilla(SB::SCI_DOCUMENTEND);
            }
            if (random.bounded(3) == 0)
                (void)rig::picture(*editor);
        }

        const long length = editor->SendScintilla(SB::SCI_GETLINEENDPOSITION, 0UL);
        std::vector<long> positions;
        for (int i = 0; i < 2000; ++i)
            positions.push_back(characterStart(*editor, long(random.bounded(qint64(length) + 1))));
        for (const long at : edited) {
            long position = characterStart(*editor, std::max(0L, at - 40));
            for (int k = 0; k < 20 && position < length; ++k) {
                positions.push_back(position);
                position = editor->SendScintilla(SB::SCI_POSITIONAFTER,
                                                 static_cast<unsigned long>(position));
            }
        }
        positions.push_back(length);
        // Scrolled back to the start, so that no x is left of the view and rounded the other way.
        editor->SendScintilla(SB::SCI_SETXOFFSET, 0);
        const std::vector<long> afterEdits = xsAt(*editor, positions);

        const auto fresh = rig::makeEditor();
        rig::setText(*fresh, rig::text(*editor));
        const std::vector<long> afresh = xsAt(*fresh, positions);
        for (size_t i = 0; i < positions.size(); ++i)
            QVERIFY2(afterEdits[i] == afresh[i],
                     qPrintable(u"at %1 x is %2 after the edits, %3 laid out afresh"_s
                                        .arg(positions[i])
                                        .arg(afterEdits[i])
                                        .arg(afresh[i])));
    }

    // After Ctrl+End on a line of 10 MB the caret is in view; each of the last characters is as
    // wide as its font says, not rounded to the few pixels a float holds that far out; Shift+Left
    // selects the last character, and a click on a character puts the caret before it.
    void endOfTenMegabyteLine()
    {
        const QString piece = u"長い一行のテキスト、abc "_s;
        const auto editor = rig::makeEditor(640, 120);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        rig::setText(*editor, repeatedTo(piece.toUtf8(), 10'000'000));
        editor->setFocus();
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        const long end = editor->SendScintilla(SB::SCI_GETLENGTH);
        QCOMPARE(editor->SendScintilla(SB::SCI_GETCURRENTPOS), end);
        const long caretX = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, end);
        QVERIFY2(caretX >= 0 && caretX < editor->viewport()->width(),
                 qPrintable(u"caret at x %1"_s.arg(caretX)));

        QFont font(u"IPAPGothic"_s);
        font.setPointSizeF(9);
        font.setStyleStrategy(QFont::PreferNoShaping);
        font.setKerning(false);
        const QFontMetricsF metrics(font, editor->viewport());
        long position = end;
        const long y = editor->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, end) + 2;
        for (int k = piece.size() - 1; k >= 0; --k) {
            const long before = editor->SendScintilla(SB::SCI_POSITIONBEFORE,
                                                      static_cast<unsigned long>(position));
            const long x0 = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, before);
            const long x1 = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, position);
            const qreal advance = piece.at(k) == u' ' ? metrics.horizontalAdvance(u' ')
                                                      : metrics.horizontalAdvance(piece.at(k));
            QVERIFY2(std::abs(double(x1 - x0) - advance) <= 1.0,
                     qPrintable(u"%1 is %2 px wide, its font says %3"_s.arg(piece.at(k))
                                        .arg(x1 - x0)
                                        .arg(advance)));
            QCOMPARE(editor->SendScintilla(SB::SCI_POSITIONFROMPOINT,
                                           static_cast<unsigned long>(x0 + 1), y),
                     before);
            position = before;
        }

        QTest::keyClick(editor.get(), Qt::Key_Left, Qt::ShiftModifier);
        const long last =
                editor->SendScintilla(SB::SCI_POSITIONBEFORE, static_cast<unsigned long>(end));
        QCOMPARE(editor->SendScintilla(SB::SCI_GETSELECTIONSTART), last);
        QCOMPARE(editor->SendScintilla(SB::SCI_GETSELECTIONEND), end);

        const long target = editor->SendScintilla(SB::SCI_POSITIONRELATIVE,
                                                  static_cast<unsigned long>(end), -5L);
        const long targetX = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, target);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(int(targetX) + 1, int(y)));
        QCOMPARE(editor->SendScintilla(SB::SCI_GETCURRENTPOS), target);
    }

    // Far along a line of 10 MB, past 30 million pixels, every character stands at the exact sum
    // of the advances before it, to the pixel the engine rounds down to, and a point a pixel past
    // a character's start is in that character: no position has lost a fraction of a pixel.
    void xFarAlongALineIsTheExactSum()
    {
        const QString piece = u"長い一行のテキスト、abc "_s;
        const QByteArray utf8 = piece.toUtf8();
        const auto editor = rig::makeEditor(640, 120);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        rig::setText(*editor, repeatedTo(utf8, 10'000'000));
        editor->SendScintilla(SB::SCI_SETXOFFSET, 0);

        QFont font(u"IPAPGothic"_s);
        font.setPointSizeF(9);
        font.setStyleStrategy(QFont::PreferNoShaping);
        font.setKerning(false);
        const QFontMetricsF metrics(font, editor->viewport());
        // Where each character of the piece starts, in bytes and in pixels, and the piece's width.
        std::vector<std::pair<long, double>> starts;
        long byte = 0;
        double x = 0;
        for (const QChar c : piece) {
            starts.emplace_back(byte, x);
            byte += long(QString(c).toUtf8().size());
            x += metrics.horizontalAdvance(c);
        }
        const double width = x;
        const long pieces = long(10'000'000 / utf8.size());
        // Past 2^25 pixels, where a float holds no more than every fourth pixel.
        QVERIFY(double(pieces) * width > double(1 << 25));

        const long x0 = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, 0L);
        const long y = editor->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, 0L) + 2;
        QRandomGenerator random(40);
        std::vector<long> sampled;
        for (long k = pieces - 200; k < pieces; ++k)
            sampled.push_back(k);
        for (int i = 0; i < 300; ++i)
            sampled.push_back(long(random.bounded(qint64(pieces))));
        int checked = 0;
        for (const long k : sampled) {
            for (const auto &[offset, within] : starts) {
                const long position = k * long(utf8.size()) + offset;
                const double exact = double(k) * width + within;
                const long expected = x0 + long(std::floor(exact));
                const long got = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, position);
                QVERIFY2(got == expected,
                         qPrintable(u"character at %1 is at x %2, the sum of the advances %3"_s
                                            .arg(position)
                                            .arg(got)
                                            .arg(exact, 0, 'f', 6)));
                QCOMPARE(editor->SendScintilla(SB::SCI_CHARPOSITIONFROMPOINT,
                                               static_cast<unsigned long>(expected + 1), y),
                         position);
                ++checked;
            }
        }
        QCOMPARE(checked, int(sampled.size() * starts.size()));
    }

    // A line of 10 MB laid out whole takes under 8 bytes a byte: the text with its room, the
    // layout's copy of it, four bytes for each byte's position; its styles, all zero, take none
    // (with them written it took 8.4).
    void longLineLaidOutInUnderEightBytesAByte()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator keeps redzones and a quarantine beside what it hands "
              "out: the resident memory is not the engine's");
#endif
        const auto editor = rig::makeEditor();
        const QByteArray line = repeatedTo(u"長い一行のテキスト、abc "_s.toUtf8(), 10'000'000);
        const qint64 before = test_support::residentMemory();
        QVERIFY(before > 0);
        rig::setText(*editor, line);
        const long end = editor->SendScintilla(SB::SCI_GETLENGTH);
        QVERIFY(editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, end) > 0);
        const double perByte = double(test_support::residentMemory() - before) / double(end);
        QVERIFY2(perByte < 8.0, qPrintable(u"%1 bytes in use a byte"_s.arg(perByte, 0, 'f', 2)));
    }

    // Text appended and inserted in pieces, its CRs, LFs and CR LFs anywhere in them and across
    // their borders (a CR LF split by an insertion, an LF put after a CR), makes the lines that a
    // fresh count of the final text gives. NEL and U+2028 end no line here.
    void linesOfTextInsertedInPieces()
    {
        QRandomGenerator random(2028);
        static const QByteArray alphabet[] = {"a",        "\r",           "\n", "\r\n",
                                              "\xC2\x85", "\xE2\x80\xA8", "あ", "xyz"};
        const auto randomText = [&](int items) {
            QByteArray text;
            for (int i = 0; i < items; ++i)
                text += alphabet[random.bounded(int(std::size(alphabet)))];
            return text;
        };
        const auto editor = rig::makeEditor();
        for (int round = 0; round < 300; ++round) {
            const QByteArray piece = randomText(random.bounded(1, 400));
            const long length = editor->SendScintilla(SB::SCI_GETLENGTH);
            if (round % 3 == 0 || length == 0) {
                editor->SendScintilla(SB::SCI_APPENDTEXT, static_cast<unsigned long>(piece.size()),
                                      piece.constData());
            } else {
                // Anywhere, between the bytes of a character too: the engine is given bytes.
                const long at = long(random.bounded(quint32(length + 1)));
                editor->SendScintilla(SB::SCI_INSERTTEXT, static_cast<unsigned long>(at),
                                      piece.constData());
            }
        }
        const QByteArray text = rig::text(*editor);
        std::vector<long> starts {0};
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' ||
                (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
                starts.push_back(long(i + 1));
        }
        QCOMPARE(editor->SendScintilla(SB::SCI_GETLINECOUNT), long(starts.size()));
        for (size_t line = 0; line < starts.size(); ++line)
            QCOMPARE(editor->SendScintilla(SB::SCI_POSITIONFROMLINE,
                                           static_cast<unsigned long>(line)),
                     starts[line]);
    }

    void editSessionsLayOutAsAfresh_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("edits");
        // 300 bytes of a, あ and 😀 with one comma: one run, cut in three for measuring, and
        // measured whole once shorter than 300 bytes.
        const QByteArray piece = u"aあ😀"_s.toUtf8().repeated(18);
        const QByteArray mixed = piece + ',' + piece + QByteArray(11, 'a');
        QTest::newRow("300 bytes, the character at 150 deleted") << mixed << 0 << 0;
        const QByteArray lines = mixed + "\r\n" + mixed + "\n\t" + u"全角、タブ\tと。"_s.toUtf8() +
                "\r" + mixed.left(200) + "\r\nend";
        for (int seed = 1; seed <= 4; ++seed)
            QTest::addRow("lines, seed %d", seed) << lines << seed << 150;
        QTest::newRow("a long line") << mixed.repeated(8) + "\r\n" + mixed << 5 << 150;
        // 300 bytes of ASCII and Devanagari: cut in pieces, then measured whole once an edit
        // makes it shorter, where the cut Devanagari measures differently.
        QTest::newRow("Devanagari after ASCII") << QByteArray(198, 'a') +
                        u"क्षत्रियहिन्दीनमस्ते"_s.toUtf8().repeated(2).left(102) +
                        "\r\nend" << 6 << 40;
    }

    // After each edit of a random session every character stands where a layout of the text
    // made afresh puts it, whatever the edits before, drawn or not, left in the layout.
    void editSessionsLayOutAsAfresh()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, seed);
        QFETCH(int, edits);
        const auto editor = rig::makeEditor();
        editor->show();
        rig::setText(*editor, text);
        editor->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
        (void)everyX(*editor);
        EditSession session {quint32(seed)};
        QRandomGenerator drawing {quint32(seed)};
        for (int i = 0; i <= edits; ++i) {
            const long at150 = EditSession::characterStartIn(text, 150);
            const QString edit = i == 0 ? u"the character at 150 deleted"_s : session.step(*editor);
            if (i == 0)
                editor->SendScintilla(SB::SCI_DELETERANGE, static_cast<unsigned long>(at150),
                                      editor->SendScintilla(SB::SCI_POSITIONAFTER,
                                                            static_cast<unsigned long>(at150)) -
                                              at150);
            if (drawing.bounded(3) == 0)
                (void)rig::picture(*editor);
            const std::vector<long> xs = everyX(*editor);
            const auto fresh = rig::makeEditor();
            rig::setText(*fresh, rig::text(*editor));
            const std::vector<long> expected = everyX(*fresh);
            QCOMPARE(xs.size(), expected.size());
            const auto differs = std::mismatch(xs.begin(), xs.end(), expected.begin());
            if (differs.first != xs.end())
                QFAIL(qPrintable(u"edit %1 (%2): character %3 at x %4, %5 laid out afresh"_s.arg(i)
                                         .arg(edit)
                                         .arg(differs.first - xs.begin())
                                         .arg(*differs.first)
                                         .arg(*differs.second)));
        }
    }

    // After each edit of a random session, undo and redo among them, the UTF-16 index of every
    // line's start, and the line of every such index, are those of a count of the text.
    void utf16LineIndexFollowsEdits()
    {
        const auto editor = rig::makeEditor();
        editor->SendScintilla(SB::SCI_ALLOCATELINECHARACTERINDEX,
                              long(SB::SC_LINECHARACTERINDEX_UTF16));
        rig::setText(*editor, u"a\r\nかな😀\r\n\r"_s.toUtf8());
        // The CR LF joined and split at the edges of an edit, before the random ones.
        editor->SendScintilla(SB::SCI_INSERTTEXT, 14UL, "x");
        editor->SendScintilla(SB::SCI_INSERTTEXT, 17UL, "\nb");
        EditSession session(2028);
        for (int i = 0; i < 1500; ++i) {
            const QString edit = i < 2 ? u"CR LF split and joined"_s : session.step(*editor);
            const QString text = QString::fromUtf8(rig::text(*editor));
            long line = 0;
            for (qsizetype unit = 0; unit <= text.size(); ++unit) {
                const bool lineStart = unit == 0 || text[unit - 1] == u'\n' ||
                        (text[unit - 1] == u'\r' && (unit == text.size() || text[unit] != u'\n'));
                if (!lineStart)
                    continue;
                const long index = editor->SendScintilla(SB::SCI_INDEXPOSITIONFROMLINE,
                                                         static_cast<unsigned long>(line),
                                                         long(SB::SC_LINECHARACTERINDEX_UTF16));
                QVERIFY2(index == unit,
                         qPrintable(u"after edit %1 (%2): line %3 at %4, not %5"_s.arg(i)
                                            .arg(edit)
                                            .arg(line)
                                            .arg(index)
                                            .arg(unit)));
                QCOMPARE(editor->SendScintilla(SB::SCI_LINEFROMINDEXPOSITION,
                                               static_cast<unsigned long>(unit),
                                               long(SB::SC_LINECHARACTERINDEX_UTF16)),
                         line);
                ++line;
            }
            QCOMPARE(editor->SendScintilla(SB::SCI_GETLINECOUNT), line);
        }
    }

    void caretStepsOverGraphemeClusters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("combining marks") << u"e\u0301a\u0308\u0323x"_s;
        QTest::newRow("ZWJ emoji and a skin tone") << u"👨‍👩‍👧‍👦x👍🏽"_s;
        QTest::newRow("flags") << u"🇯🇵🇺🇸x"_s;
        QTest::newRow("variation selectors") << u"葛\U000E0100辻\uFE00x"_s;
        QTest::newRow("Devanagari") << u"क्षि नि"_s;
        QTest::newRow("Thai") << u"น้ำไทย"_s;
        QTest::newRow("conjoining jamo") << u"\u1100\u1161\u11A8한"_s;
        QTest::newRow("half-width kana with sound marks") << u"ｶﾞｷﾞﾊﾟx"_s;
        QTest::newRow("CR LF") << u"a\r\nb"_s;
    }

    // Right and Left, a click anywhere on the line (the position of a point), Delete and Backspace
    // stop only where QTextBoundaryFinder puts a grapheme cluster's boundary.
    void caretStepsOverGraphemeClusters()
    {
        QFETCH(QString, text);
        std::vector<long> boundaries;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
            boundaries.push_back(long(QStringView(text).left(at).toUtf8().size()));
        const QByteArray utf8 = text.toUtf8();
        const auto editor = rig::makeEditor();
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        rig::setText(*editor, utf8);

        std::vector<long> rightward {0};
        editor->SendScintilla(SB::SCI_GOTOPOS, 0L);
        while (rightward.back() < long(utf8.size())) {
            editor->SendScintilla(SB::SCI_CHARRIGHT);
            rightward.push_back(editor->SendScintilla(SB::SCI_GETCURRENTPOS));
        }
        QCOMPARE(rightward, boundaries);
        std::vector<long> leftward {long(utf8.size())};
        while (leftward.back() > 0) {
            editor->SendScintilla(SB::SCI_CHARLEFT);
            leftward.push_back(editor->SendScintilla(SB::SCI_GETCURRENTPOS));
        }
        std::reverse(leftward.begin(), leftward.end());
        QCOMPARE(leftward, boundaries);

        const long end = editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, long(utf8.size()));
        const int y = int(editor->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, 0L)) + 2;
        for (int x = 0; x <= end + 2; ++x) {
            const long hit = editor->SendScintilla(SB::SCI_POSITIONFROMPOINT,
                                                   static_cast<unsigned long>(x), long(y));
            QVERIFY2(std::find(boundaries.begin(), boundaries.end(), hit) != boundaries.end(),
                     qPrintable(u"a click at x %1 is at %2"_s.arg(x).arg(hit)));
        }

        editor->SendScintilla(SB::SCI_GOTOPOS, 0L);
        editor->SendScintilla(SB::SCI_CLEAR);
        QCOMPARE(rig::text(*editor), utf8.mid(boundaries[1]));
        rig::setText(*editor, utf8);
        editor->SendScintilla(SB::SCI_DOCUMENTEND);
        editor->SendScintilla(SB::SCI_DELETEBACK);
        QCOMPARE(rig::text(*editor), utf8.left(boundaries[boundaries.size() - 2]));
    }

    void representationsOfEveryLength_data()
    {
        QTest::addColumn<QByteArray>("character");
        QTest::newRow("1 byte") << QByteArray("Z");
        QTest::newRow("2 bytes") << u"é"_s.toUtf8();
        QTest::newRow("3 bytes") << u"あ"_s.toUtf8();
        QTest::newRow("4 bytes") << u"😀"_s.toUtf8();
        QTest::newRow("a kept byte") << rig::keptByte(0x9C);
    }

    // A representation set for a character of any length is given back by SCI_GETREPRESENTATION,
    // is drawn in its place, and is gone once cleared.
    void representationsOfEveryLength()
    {
        QFETCH(QByteArray, character);
        const auto editor = rig::makeEditor();
        rig::setText(*editor, "a" + character + "b");
        const auto representation = [&] {
            char value[32] = {};
            const long length = editor->SendScintilla(
                    SB::SCI_GETREPRESENTATION,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(character.constData())),
                    static_cast<void *>(value));
            return QByteArray(value, int(std::max(0L, length)));
        };
        // Setting a representation lays nothing out again: the text is put back for that.
        const auto widthOfCharacter = [&] {
            rig::setText(*editor, "a" + character + "b");
            const long after = 1 + long(character.size());
            return editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, after) -
                    editor->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, 1L);
        };
        const QByteArray before = representation();
        const long plainWidth = widthOfCharacter();

        editor->SendScintilla(SB::SCI_SETREPRESENTATION, character.constData(), "[long mark]");
        QCOMPARE(representation(), QByteArray("[long mark]"));
        QVERIFY2(widthOfCharacter() > plainWidth + 20,
                 qPrintable(u"%1 px wide with its mark, %2 without"_s.arg(widthOfCharacter())
                                    .arg(plainWidth)));

        editor->SendScintilla(SB::SCI_CLEARREPRESENTATION,
                              reinterpret_cast<uintptr_t>(character.constData()),
                              static_cast<const char *>(nullptr));
        QCOMPARE(representation(), QByteArray());
        if (before.isEmpty())
            QCOMPARE(widthOfCharacter(), plainWidth);
    }

    // Room taken for a text before it is loaded is not memory in use until the text fills it.
    void roomTakenIsNotYetMemoryInUse()
    {
        const auto editor = rig::makeEditor();
        const qint64 before = test_support::residentMemory();
        QVERIFY(before > 0);
        const qint64 room = qint64(512) << 20;
        editor->SendScintilla(SB::SCI_ALLOCATE, static_cast<unsigned long>(room));
        const qint64 grown = test_support::residentMemory() - before;
        QVERIFY2(grown < room / 8, qPrintable(u"%1 MiB more in use"_s.arg(grown >> 20)));
        const QByteArray piece = repeatedTo("吾輩は猫である。\r\n", 1 << 20);
        rig::setText(*editor, piece);
        QVERIFY(rig::text(*editor) == piece);
    }
};

QTEST_MAIN(TestQScintilla)
#include "tst_qscintilla.moc"
