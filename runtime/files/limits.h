#pragma once

#include <QtGlobal>

namespace runtime {

// A file larger than this is refused before anything is read: its text would not fit in a text
// area anyway, and decoding it would take several GiB of memory.
inline constexpr qint64 maxInputBytes = qint64(1) << 30;

} // namespace runtime
