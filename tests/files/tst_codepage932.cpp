#include "runtime/files/cp932/codepage932.h"
#include "runtime/files/error.h"
#include "runtime/files/messages.h"
#include "runtime/files/pieces.h"
#include "tests/support/cp932_oracle.h"
#include "tests/support/opened_text.h"
#include "tests/support/random_bytes.h"

#include <QTest>

#include <optional>
#include <random>

using namespace Qt::StringLiterals;
using runtime::Cause;
using runtime::Error;
using runtime::Utf8Text;
namespace cp932 = runtime::cp932;

namespace {

QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (char16_t u : list)
        s.append(QChar(u));
    return s;
}

// Random bytes without the lead bytes of the characters that have two codes (87, ED, EE, FA),
// which are written back with the code Windows writes: all else must come back byte for byte.
QByteArray randomBytesWithOneCodeEach(qsizetype size, unsigned seed)
{
    std::mt19937_64 random(seed);
    QByteArray bytes = test_support::randomBytes(random, size);
    for (char &b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u == 0x87 || u == 0xED || u == 0xEE || u == 0xFA)
            b = char(u ^ 0x10);
    }
    return bytes;
}

// A text given as a QString, with U+DC80..U+DCFF for kept bytes (utf8_text.h).
QByteArray utf8(const QString &text)
{
    return Utf8Text::fromString(text).takeBytes();
}

// What the encoder refused of the text, if anything.
std::optional<cp932::Unwritable> refusal(const QByteArray &text)
{
    try {
        cp932::encode(text);
    } catch (const cp932::Unwritable &refused) {
        return refused;
    }
    return std::nullopt;
}

// What a table of refused texts gives for each: the character refused first, its line and
// column, and the count.
void addRefusalColumns()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<qsizetype>("line");
    QTest::addColumn<qsizetype>("column");
    QTest::addColumn<qsizetype>("count");
}

// The refusal of the text against the current row's character, line, column and count.
void compareRefusal(const QByteArray &text)
{
    QFETCH(uint, character);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(qsizetype, count);

    const std::optional<cp932::Unwritable> refused = refusal(text);
    QVERIFY(refused);
    QCOMPARE(uint(refused->character), character);
    QCOMPARE(refused->line, line);
    QCOMPARE(refused->column, column);
    QCOMPARE(refused->count, count);
}

// The refusal as Save tells it.
Error encodeError(const QByteArray &text, const QString &nativePath = {})
{
    const std::optional<cp932::Unwritable> refused = refusal(text);
    return refused ? runtime::unwritableText(*refused, nativePath)
                   : Error(Cause::Other, {}, u"no error"_s);
}

Error encodeError(const QString &text, const QString &nativePath = {})
{
    return encodeError(utf8(text), nativePath);
}

// The same bytes decoded in pieces of about a MiB split at line ends, each small enough to be
// decoded on this thread, to hold the decoding shared out over the cores against.
QByteArray decodedInPieces(const QByteArray &bytes, cp932::LineEnds lineEnds)
{
    QByteArray text;
    for (qsizetype begin = 0; begin < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', std::min(begin + (qsizetype(1) << 20), bytes.size()));
        end = end < 0 ? bytes.size() : end + 1;
        text += test_support::decoded(bytes.sliced(begin, end - begin)).bytes();
        begin = end;
    }
    if (lineEnds == cp932::LineEnds::AsTheyAre)
        return text;
    // Opened: each lone CR gets its LF, and the last line its CR LF
    QByteArray opened;
    opened.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        opened += text[i];
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            opened += '\n';
    }
    if (!opened.isEmpty() && !opened.endsWith("\r\n") && !opened.endsWith('\r'))
        opened += "\r\n";
    return opened;
}

// One line of `unit` repeated to `size` bytes (the last one cut short where it must).
QByteArray oneLine(const QByteArray &unit, qsizetype size)
{
    return unit.repeated(size / unit.size() + 1).first(size);
}

// A line of ASCII big enough to be shared out over the cores, an odd size so that the cuts fall
// at every offset within a character of a few bytes.
constexpr qsizetype longLineBytes = (qsizetype(9) << 19) + 5;

// Where a line of ASCII of that size is cut: the starts of the pieces after the first.
std::vector<qsizetype> cutsOfLongLine()
{
    std::vector<qsizetype> cuts;
    const QByteArray line(longLineBytes, 'a');
    for (const auto &piece :
         runtime::pieces::splitWithinLines(line, [](qsizetype) { return true; }))
        if (piece.begin > 0)
            cuts.push_back(piece.begin);
    return cuts;
}

} // namespace

class TestCodePage932 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void refused_data();
    void refused();
    void refusalMessage();
    void keptBytesRoundTrip_data();
    void keptBytesRoundTrip();
    void everySingleByte();
    void everyPair();
    void everyCharacter();
    void keptByteJoiningNext();
    void largeInputSplitAtLineEnds();
    void refusalFarIntoLargeText();
    void longLineSharedOut();
    void longLineCut_data();
    void longLineCut();
    void longLineRefusals_data();
    void longLineRefusals();
    void utf8Table_data();
    void utf8Table();
    void utf8Refused_data();
    void utf8Refused();
    void utf8RefusalMessage();
};

void TestCodePage932::table_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("kept");

    QTest::newRow("empty") << QByteArray() << QString() << qsizetype(0);
    // the control bytes stay themselves
    QTest::newRow("controls") << QByteArray::fromHex("00091a1c7f")
                              << units({0x00, 0x09, 0x1A, 0x1C, 0x7F}) << qsizetype(0);
    // \ and ~, not ¥ and ‾
    QTest::newRow("backslash tilde") << QByteArray::fromHex("5c7e") << u"\\~"_s << qsizetype(0);
    // ＼ ～
    QTest::newRow("fullwidth backslash, wave")
            << QByteArray::fromHex("815f8160") << u"\uFF3C\uFF5E"_s << qsizetype(0);
    // － ― ∥ ￠ ￡ ￢: the Windows choices where JIS has − — ‖ ¢ £ ¬
    QTest::newRow("windows choices") << QByteArray::fromHex("817c815c81618191819281ca")
                                     << u"\uFF0D\u2015\u2225\uFFE0\uFFE1\uFFE2"_s << qsizetype(0);
    // ① (NEC special), ⅰ (IBM extension)
    QTest::newRow("extensions") << QByteArray::fromHex("8740fa40") << u"①ⅰ"_s << qsizetype(0);
    // user-defined area, first cell
    QTest::newRow("user defined") << QByteArray::fromHex("f040") << u"\uE000"_s << qsizetype(0);
    // ｱ (half-width katakana)
    QTest::newRow("halfwidth kana") << QByteArray::fromHex("b1") << u"ｱ"_s << qsizetype(0);
    // 日本語あア
    QTest::newRow("kanji kana") << QByteArray::fromHex("93fa967b8cea82a08341") << u"日本語あア"_s
                                << qsizetype(0);
    // bytes that start nothing: each kept as U+DC00 + byte
    QTest::newRow("80 A0 FD FE FF")
            << QByteArray::fromHex("80a0fdfeff") << units({0xDC80, 0xDCA0, 0xDCFD, 0xDCFE, 0xDCFF})
            << qsizetype(5);
    // a lead byte with a trail that is not one: the lead is kept, the space decodes
    QTest::newRow("bad trail") << QByteArray::fromHex("8120") << units({0xDC81, u' '})
                               << qsizetype(1);
    // a lead byte before CR LF
    QTest::newRow("lead before CR LF")
            << QByteArray::fromHex("820d0a") << units({0xDC82, u'\r', u'\n'}) << qsizetype(1);
    // an unassigned pair (85 40): the lead is kept, @ decodes
    QTest::newRow("unassigned pair")
            << QByteArray::fromHex("8540") << units({0xDC85, u'@'}) << qsizetype(1);
    // a lead byte at the very end
    QTest::newRow("lead at end") << QByteArray::fromHex("6182") << units({u'a', 0xDC82})
                                 << qsizetype(1);
}

void TestCodePage932::table()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(qsizetype, kept);

    QCOMPARE(test_support::decoded(bytes), text);
    QCOMPARE(cp932::Survey(bytes, cp932::LineEnds::AsTheyAre).keptBytes(), kept);
    QCOMPARE(cp932::encode(utf8(text)), bytes);
}

void TestCodePage932::refused_data()
{
    QTest::addColumn<QString>("text");
    addRefusalColumns();

    // iconv writes these as 5C, 7E, 81 60, 81 61, 81 7C, 81 91, 81 92, 81 CA, 81 5C without a
    // word; those bytes read back as other characters.
    const char16_t oneWay[] = {0x00A5, 0x203E, 0x301C, 0x2016, 0x2212,
                               0x00A2, 0x00A3, 0x00AC, 0x2014};
    for (char16_t c : oneWay)
        QTest::addRow("one way U+%04X", unsigned(c))
                << u"a"_s + QChar(c) << uint(c) << qsizetype(1) << qsizetype(2) << qsizetype(1);
    QTest::newRow("e acute") << u"caf\u00E9"_s << 0xE9u << qsizetype(1) << qsizetype(4)
                             << qsizetype(1);
    // characters that other converters drop on the way out
    QTest::newRow("zero width space")
            << u"\u200B"_s << 0x200Bu << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("byte order mark")
            << u"\uFEFF"_s << 0xFEFFu << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("soft hyphen") << u"\u00AD"_s << 0xADu << qsizetype(1) << qsizetype(1)
                                 << qsizetype(1);
    QTest::newRow("emoji") << u"日😀"_s << 0x1F600u << qsizetype(1) << qsizetype(2) << qsizetype(1);
    // U+DC80 after a high surrogate is half of U+1F480, not a kept byte
    QTest::newRow("kept byte's unit completing a pair")
            << units({0xD83D, 0xDC80}) << 0x1F480u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("after CR LF") << u"ab\r\ncd\u00E9"_s << 0xE9u << qsizetype(2) << qsizetype(3)
                                 << qsizetype(1);
    QTest::newRow("lone CR and LF end lines")
            << u"a\rb\nc\u00E9"_s << 0xE9u << qsizetype(3) << qsizetype(2) << qsizetype(1);
    // a kept byte and a surrogate pair are one column each
    QTest::newRow("columns are characters") << units({0xDC81, 0xD83D, 0xDE00, 0x00F1}) << 0x1F600u
                                            << qsizetype(1) << qsizetype(2) << qsizetype(2);
    // kept bytes of bytes that are characters by themselves: decoding never makes them, and
    // written as they stand they would read back as those characters (ｱ, ﾜ)
    QTest::newRow("kept katakana byte")
            << units({u'x', 0xDCB1}) << 0x10FEB1u << qsizetype(1) << qsizetype(2) << qsizetype(1);
    QTest::newRow("kept katakana bytes") << units({0xDCDC, 0xDCDC, 0xDC81}) << 0x10FEDCu
                                         << qsizetype(1) << qsizetype(1) << qsizetype(2);
    QTest::newRow("all counted") << u"x\r\n\u00E9\u00E9\r\n\u00A5"_s << 0xE9u << qsizetype(2)
                                 << qsizetype(1) << qsizetype(3);
}

void TestCodePage932::refused()
{
    QFETCH(QString, text);
    compareRefusal(utf8(text));
}

void TestCodePage932::refusalMessage()
{
    const Error e = encodeError(u"価格は\u00A5100"_s, u"/tmp/メモ.txt"_s);
    QCOMPARE(e.cause(), Cause::Unwritable);
    QCOMPARE(e.path(), u"/tmp/メモ.txt"_s);
    QCOMPARE(e.message(),
             u"ファイル「/tmp/メモ.txt」に保存できません。1 行 4 文字目の文字「¥」(U+00A5) は、"
             u"シフト JIS (コード ページ 932) で表せません。書き込めない文字は全部で 1 個あります。"
             u"ファイルには何も書き込んでいません。"_s);
    // a character that draws nothing is named by its code alone
    QVERIFY(encodeError(u"\u200B"_s).message().contains(u"文字 U+200B は"_s));
}

void TestCodePage932::keptBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // 日本語のテキスト、UTF-8 で書いたもの。CR LF, in UTF-8
    QTest::newRow("UTF-8 file") << QByteArray::fromHex(
            "e697a5e69cace8aa9ee381aee38386e382ade382b9e38388e380815554462d3820e381a7e69bb8e381"
            "84e3819fe38282e381aee380820d0a");
    QTest::newRow("random bytes") << randomBytesWithOneCodeEach(1 << 20, 932);
    // a lead byte kept alone before Ⅰ in its IBM code: the NEC code Windows writes (87 54)
    // would join 81 into a character, so the IBM code is written, as the file had it
    QTest::newRow("kept lead before a second code") << QByteArray::fromHex("81fa4a");
}

void TestCodePage932::keptBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(cp932::Survey(bytes, cp932::LineEnds::AsTheyAre).keptBytes() > 0);
    QCOMPARE(cp932::encode(test_support::decoded(bytes).view()), bytes);
}

void TestCodePage932::everySingleByte()
{
    // Each byte alone, both ways, against iconv read one character at a time.
    test_support::Cp932Oracle oracle;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QByteArray bytes(&byte, 1);
        const std::optional<char16_t> c = oracle.character(&byte, 1);
        const QString expected = c ? QString(QChar(*c)) : QString(QChar(char16_t(0xDC00 + b)));
        QCOMPARE(test_support::decoded(bytes), expected);
        QCOMPARE(cp932::encode(test_support::decoded(bytes).view()), bytes);
    }
}

void TestCodePage932::everyPair()
{
    // Each of the 65,536 two-byte sequences alone, against iconv read one character at a time:
    // one character where iconv reads one, else each byte on its own (a character, or kept);
    // written back as the oracle says Open and Save must write it: itself, or, where code page
    // 932 has a second code for the character, the code Windows writes.
    test_support::Cp932Oracle oracle;
    const auto alone = [&oracle](char byte) {
        const std::optional<char16_t> c = oracle.character(&byte, 1);
        return c ? QString(QChar(*c))
                 : QString(QChar(char16_t(0xDC00 + static_cast<unsigned char>(byte))));
    };
    qsizetype rewritten = 0;
    for (int lead = 0x00; lead <= 0xFF; ++lead) {
        for (int trail = 0x00; trail <= 0xFF; ++trail) {
            const char pair[2] = {char(lead), char(trail)};
            const QByteArray bytes(pair, 2);
            const std::optional<char16_t> c = oracle.character(pair, 2);
            const QString expected = c && !oracle.character(pair, 1)
                    ? QString(QChar(*c))
                    : alone(pair[0]) + alone(pair[1]);
            const Utf8Text text = test_support::decoded(bytes);
            if (!(text == expected))
                QFAIL(qPrintable(
                        u"%1 read as %2"_s.arg(QString::fromLatin1(bytes.toHex()),
                                               QString::fromLatin1(text.bytes().toHex()))));
            const QByteArray written = cp932::encode(text.view());
            if (bytes.contains('\r'))
                continue; // the line rules of Open are the oracle's too, tested elsewhere
            if (written + "\r\n" != oracle.openedAndSaved(bytes).saved)
                QFAIL(qPrintable(u"%1 written as %2"_s.arg(QString::fromLatin1(bytes.toHex()),
                                                           QString::fromLatin1(written.toHex()))));
            if (written != bytes)
                ++rewritten;
        }
    }
    QCOMPARE(rewritten, 398);
    // 纊: the NEC-selected code is read, the IBM code written
    QCOMPARE(test_support::decoded(QByteArray::fromHex("ed40")), u"纊"_s);
    QCOMPARE(cp932::encode(utf8(u"纊"_s)), QByteArray::fromHex("fa5c"));
}

void TestCodePage932::everyCharacter()
{
    // Each character of the BMP, written as iconv writes it where that reads back as the same
    // character, else refused.
    test_support::Cp932Oracle oracle;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QByteArray code = oracle.code(char16_t(c));
        const bool writable = !code.isEmpty() &&
                oracle.character(code.constData(), size_t(code.size())) == char16_t(c);
        // by hand: QString::fromUcs4 takes a U+FEFF at the start for a byte-order mark
        const QByteArray text = QString(QChar(char16_t(c))).toUtf8();
        if (writable) {
            if (cp932::encode(text) != code)
                QFAIL(qPrintable(u"U+%1 written otherwise"_s.arg(uint(c), 4, 16, QChar(u'0'))));
        } else if (!refusal(text)) {
            QFAIL(qPrintable(u"U+%1 not refused"_s.arg(uint(c), 4, 16, QChar(u'0'))));
        }
    }
}

void TestCodePage932::keptByteJoiningNext()
{
    // typed after a kept lead byte 81: あ (82 A0) or another kept byte would read back as ≠ or ＝
    for (const QString &text : {units({u'x', 0xDC81, u'あ'}), units({u'x', 0xDC81, 0xDC81})}) {
        const Error e = encodeError(text);
        QCOMPARE(e.cause(), Cause::Unwritable);
        QVERIFY2(
                e.message().contains(
                        u"1 行 2 文字目にある、読み込んだファイルから残したバイト 0x81 (U+10FE81)"_s),
                qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"全部で 1 個"_s), qPrintable(e.message()));
    }
    // a space between them is enough
    QCOMPARE(cp932::encode(utf8(units({0xDC81, u' ', u'あ'}))), QByteArray::fromHex("812082a0"));
}

void TestCodePage932::largeInputSplitAtLineEnds()
{
    // Big enough to be shared out over the cores; random bytes hold lone CRs, CR LFs and LFs
    // now and then, and characters with two codes, after kept lead bytes too.
    std::mt19937_64 random(1932);
    const QByteArray bytes = test_support::randomBytes(random, 6 << 20);
    for (const auto lineEnds : {cp932::LineEnds::AsTheyAre, cp932::LineEnds::Opened}) {
        const cp932::Survey survey(bytes, lineEnds);
        const Utf8Text parallel = cp932::decode(bytes, survey);
        const QByteArray pieces = decodedInPieces(bytes, lineEnds);
        QCOMPARE(survey.textBytes(), pieces.size());
        QVERIFY(parallel.bytes() == pieces);
        QCOMPARE(survey.lines(),
                 pieces.count('\n') + pieces.count("\r") - pieces.count("\r\n") + 1);
    }
    // Open and Save as the oracle says, over the cores both ways.
    const QByteArray file = bytes.first(5 << 20);
    const QByteArray saved =
            cp932::encode(test_support::decoded(file, cp932::LineEnds::Opened).view());
    QVERIFY(saved == test_support::Cp932Oracle().openedAndSaved(file).saved);
    const QByteArray exact = randomBytesWithOneCodeEach(6 << 20, 1933);
    QVERIFY(cp932::encode(test_support::decoded(exact).view()) == exact);
}

void TestCodePage932::refusalFarIntoLargeText()
{
    QString text;
    const QString line = u"吾輩は猫である。名前はまだ無い。abc\r\n"_s;
    const qsizetype lines = 400000;
    text.reserve(line.size() * lines);
    for (qsizetype i = 0; i < lines; ++i)
        text += line;
    const qsizetype badLine = 345678;
    text.insert((badLine - 1) * line.size() + 5, u'\u2212');
    text.append(u'\u00E9');
    const Error e = encodeError(text);
    QCOMPARE(e.cause(), Cause::Unwritable);
    QVERIFY2(e.message().contains(u"%1 行 6 文字目の文字「−」(U+2212)"_s.arg(badLine)),
             qPrintable(e.message()));
    QVERIFY2(e.message().contains(u"全部で 2 個"_s), qPrintable(e.message()));
}

void TestCodePage932::longLineSharedOut()
{
    // A line is shared out in as many pieces as short lines of the same size are, and cut only
    // where the codec may cut it.
    namespace pieces = runtime::pieces;
    const QByteArray line(longLineBytes, 'a');
    const auto anywhere = [](qsizetype) { return true; };
    const std::vector<pieces::Range> cut = pieces::splitWithinLines(line, anywhere);
    QCOMPARE(pieces::splitAtLineEnds(line).size(), size_t(1));
    QCOMPARE(cut.size(), pieces::splitAtLineEnds(oneLine("a\n", longLineBytes)).size());
    QVERIFY(cut.size() > 1);
    qsizetype at = 0;
    for (const pieces::Range &piece : cut) {
        QCOMPARE(piece.begin, at);
        QVERIFY(piece.end > piece.begin);
        at = piece.end;
    }
    QCOMPARE(at, line.size());
    QCOMPARE(pieces::splitWithinLines(line, [](qsizetype) { return false; }).size(), size_t(1));
    // Past a share without a line end, where the codec may cut only from between a CR and its LF
    // on, the cut comes after the LF.
    const qsizetype share = cut[0].end;
    QByteArray crLf = line;
    const qsizetype cr = 2 * share + 10;
    crLf[cr] = '\r';
    crLf[cr + 1] = '\n';
    const auto fromTheLf = [cr](qsizetype p) { return p > cr; };
    QCOMPARE(pieces::splitWithinLines(crLf, fromTheLf)[0].end, cr + 2);
}

void TestCodePage932::longLineCut_data()
{
    QTest::addColumn<QByteArray>("file"); // one line, no line end

    QTest::newRow("ASCII") << oneLine("The quick brown fox. ", longLineBytes);
    // 日本語: three bytes of UTF-8 each
    QTest::newRow("kanji") << oneLine(QByteArray::fromHex("93fa967b8cea"), longLineBytes);
    // §°±×÷: two bytes of UTF-8 each
    QTest::newRow("symbols of two bytes")
            << oneLine(QByteArray::fromHex("8198818b817d817e8180"), longLineBytes);
    // ｱｲｳ: one byte, three of UTF-8
    QTest::newRow("half-width katakana") << oneLine(QByteArray::fromHex("b1b2b3"), longLineBytes);
    // a kept 81, then Ⅰ with the code that does not join it (FA4A, not 8754)
    QTest::newRow("kept lead before a second code")
            << oneLine(QByteArray::fromHex("81fa4a"), longLineBytes);
    // every kind of character and kept byte, the line ends taken out
    std::mt19937_64 random(2027);
    QByteArray bytes = test_support::randomBytes(random, longLineBytes);
    bytes.replace('\r', ' ').replace('\n', ' ');
    QTest::newRow("random bytes") << bytes;
}

void TestCodePage932::longLineCut()
{
    // Cut within the line, every piece is written as it would be within the whole.
    QFETCH(QByteArray, file);
    const Utf8Text text = test_support::decoded(file);
    QVERIFY(text.size() >= longLineBytes);
    const QByteArray saved = cp932::encode(text.view()) + "\r\n";
    QVERIFY(saved == test_support::Cp932Oracle().openedAndSaved(file).saved);
}

void TestCodePage932::longLineRefusals_data()
{
    QTest::addColumn<QByteArray>("snippet"); // UTF-8, put at each cut of a line of ASCII
    QTest::addColumn<int>("offset");         // from the cut
    addRefusalColumns(); // of the first snippet, its column counted within it; count per snippet

    const QByteArray e = QByteArray::fromHex("c3a9");
    QTest::newRow("é just before a cut")
            << e << -2 << 0xE9u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("é across a cut")
            << e << -1 << 0xE9u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("é at a cut") << e << 0 << 0xE9u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("é after a cut")
            << e << 1 << 0xE9u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("é on each side")
            << e + e << -2 << 0xE9u << qsizetype(1) << qsizetype(1) << qsizetype(2);
    QTest::newRow("emoji across a cut") << QByteArray::fromHex("f09f9880") << -2 << 0x1F600u
                                        << qsizetype(1) << qsizetype(1) << qsizetype(1);
    // a kept 81 and あ, which would read back as ≠
    const QByteArray joined = QByteArray::fromHex("f48fba81e38182");
    QTest::newRow("kept lead just before a cut, joining the next")
            << joined << -4 << 0x10FE81u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("kept lead across a cut, joining the next")
            << joined << -2 << 0x10FE81u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("kept lead at a cut, joining the next")
            << joined << 0 << 0x10FE81u << qsizetype(1) << qsizetype(1) << qsizetype(1);
    QTest::newRow("CR LF across a cut, é after") << QByteArray("\r\n") + e << -1 << 0xE9u
                                                 << qsizetype(2) << qsizetype(1) << qsizetype(1);
    QTest::newRow("CR at a cut, é after LF")
            << QByteArray("\r\n") + e << 0 << 0xE9u << qsizetype(2) << qsizetype(1) << qsizetype(1);
}

void TestCodePage932::longLineRefusals()
{
    // A refusal near a cut, at every cut, is found once each and placed in the whole text.
    QFETCH(QByteArray, snippet);
    QFETCH(int, offset);
    QFETCH(uint, character);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, column);
    QFETCH(qsizetype, count);
    const std::vector<qsizetype> cuts = cutsOfLongLine();
    QVERIFY(cuts.size() > 1);
    QByteArray text(longLineBytes, 'a');
    for (const qsizetype cut : cuts)
        text.replace(cut + offset, snippet.size(), snippet);
    const std::optional<cp932::Unwritable> refused = refusal(text);
    QVERIFY(refused);
    QCOMPARE(uint(refused->character), character);
    QCOMPARE(refused->line, line);
    QCOMPARE(refused->column, line == 1 ? cuts[0] + offset + column : column);
    QCOMPARE(refused->count, count * qsizetype(cuts.size()));
}

void TestCodePage932::utf8Table_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<qsizetype>("kept");

    // The kept byte FF (F4 8F BF BF) beside each kind of character, on either side.
    const QByteArray ff = QByteArray::fromHex("ff");
    const QByteArray keptFf = QByteArray::fromHex("f48fbbbf");
    const struct
    {
        const char *name;
        const char *cp932;
        const char *utf8;
    } neighbours[] = {
            {"ASCII a", "61", "61"},
            {"NUL", "00", "00"},
            {"CR LF", "0d0a", "0d0a"},
            {"lone CR", "0d", "0d"},
            {"lone LF", "0a", "0a"},
            {"half-width ｱ", "b1", "efbdb1"},
            {"kanji 日", "93fa", "e697a5"},
            {"Greek α (two bytes of UTF-8)", "83bf", "ceb1"},
            {"user-defined U+E000", "f040", "ee8080"},
            {"kept byte 80", "80", "f48fba80"},
    };
    for (const auto &n : neighbours) {
        const QByteArray cp932 = QByteArray::fromHex(n.cp932);
        const QByteArray utf8 = QByteArray::fromHex(n.utf8);
        const qsizetype kept = cp932 == "\x80" ? 2 : 1;
        QTest::addRow("FF before %s", n.name) << ff + cp932 << keptFf + utf8 << kept;
        QTest::addRow("FF after %s", n.name) << cp932 + ff << utf8 + keptFf << kept;
    }
    QTest::newRow("empty") << QByteArray() << QByteArray() << qsizetype(0);
    // 日本語あア
    QTest::newRow("kanji kana") << QByteArray::fromHex("93fa967b8cea82a08341")
                                << QByteArray::fromHex("e697a5e69cace8aa9ee38182e382a2")
                                << qsizetype(0);
    // EB A0 80: three kept bytes, which as raw bytes would be the UTF-8 of U+B800
    QTest::newRow("EB A0 80") << QByteArray::fromHex("eba080")
                              << QByteArray::fromHex("f48fbbabf48fbaa0f48fba80") << qsizetype(3);
    // a lead byte with a trail that is not one: the lead is kept, the space decodes
    QTest::newRow("bad trail") << QByteArray::fromHex("8120") << QByteArray::fromHex("f48fba8120")
                               << qsizetype(1);
    // a lead byte at the very end
    QTest::newRow("lead at end") << QByteArray::fromHex("6182") << QByteArray::fromHex("61f48fba82")
                                 << qsizetype(1);
    // ＼～ and the control bytes that other converters move
    QTest::newRow("wave, controls") << QByteArray::fromHex("815f81601a1c7f")
                                    << QByteArray::fromHex("efbcbcefbd9e1a1c7f") << qsizetype(0);
}

void TestCodePage932::utf8Table()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, utf8);
    QFETCH(qsizetype, kept);

    const cp932::Survey survey(bytes, cp932::LineEnds::AsTheyAre);
    QCOMPARE(survey.textBytes(), utf8.size());
    QCOMPARE(survey.keptBytes(), kept);
    QCOMPARE(cp932::decode(bytes, survey).bytes(), utf8);
    QCOMPARE(cp932::encode(utf8), bytes);
}

void TestCodePage932::utf8Refused_data()
{
    QTest::addColumn<QByteArray>("utf8");
    addRefusalColumns();

    // a¥: iconv would write 5C, which reads back as a backslash
    QTest::newRow("yen") << QByteArray::fromHex("61c2a5") << 0xA5u << qsizetype(1) << qsizetype(2)
                         << qsizetype(1);
    // � typed in the text: not a kept byte
    QTest::newRow("U+FFFD") << QByteArray::fromHex("61efbfbd") << 0xFFFDu << qsizetype(1)
                            << qsizetype(2) << qsizetype(1);
    // a byte that is not UTF-8 at all
    QTest::newRow("not UTF-8") << QByteArray::fromHex("6180") << 0xFFFDu << qsizetype(1)
                               << qsizetype(2) << qsizetype(1);
    // U+B800 as UTF-8 (EB A0 80): a character, not three kept bytes
    QTest::newRow("U+B800") << QByteArray::fromHex("eba080") << 0xB800u << qsizetype(1)
                            << qsizetype(1) << qsizetype(1);
    // kept byte 80, then 😀 after CR LF: a kept byte and an emoji are one column each
    QTest::newRow("columns are code points")
            << QByteArray::fromHex("f48fba800d0af48fba80f09f9880c3a9") << 0x1F600u << qsizetype(2)
            << qsizetype(2) << qsizetype(2);
    // a kept byte B1 (ｱ by itself): never made by decoding
    QTest::newRow("kept katakana byte") << QByteArray::fromHex("78f48fbab1") << 0x10FEB1u
                                        << qsizetype(1) << qsizetype(2) << qsizetype(1);
    // a kept lead byte 81 before あ (82 A0): would read back as ≠
    QTest::newRow("kept lead before a character")
            << QByteArray::fromHex("78f48fba81e38182") << 0x10FE81u << qsizetype(1) << qsizetype(2)
            << qsizetype(1);
    // lone CR and lone LF end lines as CR LF does
    QTest::newRow("lines") << QByteArray::fromHex("610d620a63c3a9") << 0xE9u << qsizetype(3)
                           << qsizetype(2) << qsizetype(1);
}

void TestCodePage932::utf8Refused()
{
    QFETCH(QByteArray, utf8);
    compareRefusal(utf8);
}

void TestCodePage932::utf8RefusalMessage()
{
    // 価格は¥100, the same message as from the QString form
    const QByteArray utf8 = QByteArray::fromHex("e4bea1e6a0bce381afc2a5313030");
    const Error e = encodeError(utf8, u"/tmp/メモ.txt"_s);
    QCOMPARE(e.message(), encodeError(u"価格は\u00A5100"_s, u"/tmp/メモ.txt"_s).message());
    QCOMPARE(e.cause(), Cause::Unwritable);
    QCOMPARE(e.path(), u"/tmp/メモ.txt"_s);
}

QTEST_GUILESS_MAIN(TestCodePage932)
#include "tst_codepage932.moc"
