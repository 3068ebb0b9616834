#pragma once

// QScintilla's editing widget, for the files that build on it. Its header uses Qt's keywords,
// which the project switches off (QT_NO_KEYWORDS), so they are named here for it alone.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

namespace runtime {

// Room for the lines of a text before it comes in (patches/qscintilla, as in later Scintilla);
// Debian's QScintilla headers, which may stand before the project's, have no name for it.
inline constexpr unsigned int SCI_ALLOCATELINES = 2089;

} // namespace runtime
