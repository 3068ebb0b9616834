#pragma once

// QCOMPARE prints a runtime::Utf8Text as the QString it stands for.

#include "runtime/files/utf8_text.h"

#include <QTest>

namespace runtime {

inline char *toString(const Utf8Text &text)
{
    return QTest::toString(text.toString());
}

} // namespace runtime
