#pragma once

// QScintilla's editing widget, for the files that build on it. Its header uses Qt's keywords,
// which the project switches off (QT_NO_KEYWORDS), so they are named here for it alone.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals
