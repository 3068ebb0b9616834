/*
 * Sets up a bare Scintilla editor, puts sample texts into it and reads back how they are laid out
 * and drawn. makeEditor() pins down what would change a picture, such as font, margins and caret,
 * so that two builds of the engine can be compared. A caller makes an editor, gives it one sample
 * of drawingTable() with setText(), then takes picture() and characterXs(). The editor holds all
 * the state, and it needs a running QApplication.
 */
#include "rig.h"

#include "runtime/files/utf8_text.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

using SB = QsciScintillaBase;

namespace rig {

std::unique_ptr<QsciScintillaBase> makeEditor(int width, int height)
{
    auto editor = std::make_unique<QsciScintillaBase>();
    SB &e = *editor;
    // These options can only be chosen when a document is created: it may grow past 2 GB and
    // stores no style bytes.
    const long document = e.SendScintilla(
            SB::SCI_CREATEDOCUMENT, 0UL,
            long(SB::SC_DOCUMENTOPTION_TEXT_LARGE | SB::SC_DOCUMENTOPTION_STYLES_NONE));
    e.SendScintilla(SB::SCI_SETDOCPOINTER, 0UL, document);
    // The editor took its own reference in SCI_SETDOCPOINTER, so the one from creation is given up
    // here; released earlier, the document would be gone before it was set.
    e.SendScintilla(SB::SCI_RELEASEDOCUMENT, 0UL, document);
    // The code page belongs to the document, so it is set after the new one is in place.
    e.SendScintilla(SB::SCI_SETCODEPAGE, SB::SC_CP_UTF8);
    for (int margin = 0; margin < 5; ++margin)
        e.SendScintilla(SB::SCI_SETMARGINWIDTHN, static_cast<unsigned long>(margin), 0L);
    e.SendScintilla(SB::SCI_SETMARGINLEFT, 0UL, 2L);
    e.SendScintilla(SB::SCI_SETMARGINRIGHT, 0UL, 2L);
    e.SendScintilla(SB::SCI_SETWRAPMODE, SB::SC_WRAP_NONE);
    e.SendScintilla(SB::SCI_SETLAYOUTCACHE, SB::SC_CACHE_PAGE);
    // Starts at one pixel and lets tracking widen it to the longest line drawn.
    e.SendScintilla(SB::SCI_SETSCROLLWIDTH, 1);
    e.SendScintilla(SB::SCI_SETSCROLLWIDTHTRACKING, 1);
    // Without a caret and its blinking, a picture does not depend on when it is taken.
    e.SendScintilla(SB::SCI_SETCARETSTYLE, SB::CARETSTYLE_INVISIBLE);
    e.SendScintilla(SB::SCI_SETCARETPERIOD, 0);
    e.SendScintilla(SB::SCI_STYLESETFONT, SB::STYLE_DEFAULT, "IPAPGothic");
    e.SendScintilla(SB::SCI_STYLESETSIZEFRACTIONAL, SB::STYLE_DEFAULT,
                    long(9 * SB::SC_FONT_SIZE_MULTIPLIER));
    // Copies the default style to all the others, so the font and the size, 900 hundredths of a
    // point, must be set before.
    e.SendScintilla(SB::SCI_STYLECLEARALL);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const QByteArray kept = keptByte(static_cast<unsigned char>(byte));
        // Byte 0xA0 is shown as xA0: the digits alone are put in upper case.
        const QByteArray mark = QByteArray("x") + QByteArray::number(byte, 16).toUpper();
        e.SendScintilla(SB::SCI_SETREPRESENTATION, kept.constData(), mark.constData());
    }
    // As the text box does: nothing is coloured, what is asked for is styled as it is.
    QObject::connect(&e, &SB::SCN_STYLENEEDED, &e, [&e](int position) {
        // Styling resumes where it last ended. A position at or before that is skipped, as the
        // length would turn into a huge unsigned number.
        const long styled = e.SendScintilla(SB::SCI_GETENDSTYLED);
        if (position > styled) {
            e.SendScintilla(SB::SCI_STARTSTYLING, static_cast<unsigned long>(styled), 0L);
            e.SendScintilla(SB::SCI_SETSTYLING, static_cast<unsigned long>(position - styled), 0L);
        }
    });
    e.resize(width, height);
    return editor;
}

void setText(QsciScintillaBase &editor, const QByteArray &utf8)
{
    editor.SendScintilla(SB::SCI_CLEARALL);
    // The length is passed, so a NUL in a sample does not end the text.
    editor.SendScintilla(SB::SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()),
                         utf8.constData());
}

QByteArray text(QsciScintillaBase &editor)
{
    const long length = editor.SendScintilla(SB::SCI_GETLENGTH);
    const char *bytes =
            reinterpret_cast<const char *>(editor.SendScintilla(SB::SCI_GETCHARACTERPOINTER));
    // Copied at once, because Scintilla's pointer holds only until the next change.
    return QByteArray(bytes, length);
}

QByteArray keptByte(unsigned char byte)
{
    char bytes[4];
    runtime::writeKeptByte(byte, bytes);
    return QByteArray(bytes, 4);
}

// The index of a sample names its reference files, so a new one put in between renumbers those
// after it.
std::vector<Sample> drawingTable()
{
    // Reads up to the terminating zero, so the NUL sample adds its NUL byte separately.
    const auto utf8 = [](const char16_t *s) { return QString::fromUtf16(s).toUtf8(); };
    QByteArray kept = "bytes kept: ";
    for (const unsigned char byte : {0x80, 0x85, 0xA0, 0xFD, 0xFE, 0xFF})
        kept += keptByte(byte) + "|";
    kept += utf8(u"終わり");
    return {
            {"hiragana and katakana", utf8(u"ひらがなとカタカナ、ゐゑをん。ヴァイオリン「ー」")},
            {"kanji", utf8(u"漢字の表示は正確に測られる。𠀋𡈽𩸽 (ext. B)")},
            {"half-width kana with dakuten", utf8(u"ﾊﾝｶｸ ｶﾞｷﾞｸﾞｹﾞｺﾞ ﾊﾟﾋﾟﾌﾟ ｳﾞ｡｢ｰ｣､･ ﾞ ｶﾞﾞ aﾟ")},
            {"Latin, Greek, Cyrillic, Hangul",
             utf8(u"Straße naïve café – Ελληνικά – Кириллица – 한국어 ｆｕｌｌ　ｗｉｄｔｈ")},
            {"kept bytes", kept},
            {"tabs", QByteArray("a\tbb\tccc\t") + utf8(u"全角\t\tend")},
            {"NUL and control characters",
             QByteArray("nul ") + QByteArray(1, '\0') + " bel \a esc \x1b del \x7f" +
                     utf8(u" c1 \u0085 \u009f end")},
            {"emoji and sequences",
             utf8(u"emoji 😀 👍🏽 👨‍👩‍👧 🇯🇵 ❤️ ☺︎ 1️⃣ end")},
            {"combining marks", utf8(u"e\u0301 a\u0308 か\u3099 は\u309A n\u0303\u0323 ok")},
            {"variation selectors", utf8(u"葛\U000E0100 辻\U000E0101 齋\uFE00 end")},
            {"right to left", utf8(u"abc שלום עולם 123 مرحبا def")},
            {"Hebrew", utf8(u"שָׁלוֹם עוֹלָם, מה שלומך? 2024")},
            {"Arabic", utf8(u"مرحبا بالعالم، كيف حالك؟ ١٢٣")},
            {"right to left and Japanese", utf8(u"日本語と עברית と العربية、かな。")},
            {"ZWJ emoji",
             utf8(u"👨‍👩‍👧‍👦 👩‍💻 🏳️‍🌈 🧑🏽‍🚀 end")},
            {"flags", utf8(u"🇯🇵🇺🇸 🇫🇷🇩🇪 🇬🇧 end")},
            {"Devanagari", utf8(u"क्षत्रिय हिन्दी नमस्ते")},
            {"Thai", utf8(u"ภาษาไทย สวัสดีครับ น้ำ")},
            {"format characters",
             utf8(u"zero\u200Bwidth soft\u00ADhyphen bom\uFEFF lrm\u200E end")},
    };
}

// Measures the first line only. The x of the line's end is included, so an empty line gives one
// value.
std::vector<long> characterXs(QsciScintillaBase &editor)
{
    // Added back to each x, so that sideways scrolling does not count.
    const long xOffset = editor.SendScintilla(SB::SCI_GETXOFFSET);
    const long end = editor.SendScintilla(SB::SCI_GETLINEENDPOSITION, 0UL);
    std::vector<long> xs;
    for (long position = 0;;) {
        xs.push_back(editor.SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, position) + xOffset);
        if (position >= end)
            break;
        // Steps over whole characters, from 0 to 3 past a kana, and so never measures inside one.
        position =
                editor.SendScintilla(SB::SCI_POSITIONAFTER, static_cast<unsigned long>(position));
    }
    return xs;
}

QImage picture(QsciScintillaBase &editor)
{
    return editor.viewport()->grab().toImage();
}

} // namespace rig
