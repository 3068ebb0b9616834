// The text area's engine, QScintilla as the project builds and patches it, set up as the text box
// sets it up (runtime/gui/text_box.cpp), for the tests of what the engine itself promises.
#pragma once

// QScintilla's header uses Qt's keywords, which the project switches off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace rig {

// One UTF-8 document of large positions and no style bytes, the program's font (IPA P Gothic
// 9 pt), no margins or wrapping, the layouts of the lines in view kept, the kept bytes shown as
// marks, the caret hidden (it blinks).
std::unique_ptr<QsciScintillaBase> makeEditor(int width = 640, int height = 120);
void setText(QsciScintillaBase &editor, const QByteArray &utf8);
QByteArray text(QsciScintillaBase &editor);

// The form the text box gives a byte it keeps that is not code page 932.
QByteArray keptByte(unsigned char byte);

// A named line of text for the drawing table, and the table itself: kana, kanji, half-width kana
// with dakuten, kept bytes, tabs, NUL and other control characters, emoji and their sequences,
// flags, combining marks, variation selectors, Hebrew, Arabic and right-to-left text among
// Japanese, Devanagari and Thai, and the Latin, Greek, Cyrillic and Hangul that the engine
// measures from summed advances.
struct Sample
{
    const char *name;
    QByteArray utf8;
};
std::vector<Sample> drawingTable();

// The x of every character start of the first line, and of its end, with the view's scroll
// added back: where the engine has laid each character out.
std::vector<long> characterXs(QsciScintillaBase &editor);
// The editor's view as drawn.
QImage picture(QsciScintillaBase &editor);

} // namespace rig
