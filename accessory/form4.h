/*
 * Pairs two labels with a repeating timer, whose handler replaces their captions with the current
 * date and time.
 */
#pragma once

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"

namespace accessory {

// The clock: today's date and the current time, refreshed ten times a second.
class Form4 : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Form4";

    Form4();

    void tmrTokei_Timer();

    // This question shows only until the first tick overwrites it, about 100 ms once the event
    // loop runs.
    runtime::Label lblDate {*this,
                            {.caption = QStringLiteral("今日の日付けは？"),
                             .rect = {0, 240, 2295, 855},
                             .font = runtime::Font {.points = 14.25, .italic = true}}};
    runtime::Label lblTime {*this,
                            {.caption = QStringLiteral("現在の時刻は？"),
                             .rect = {0, 1440, 2175, 1095},
                             .font = runtime::Font {.points = 14.25, .italic = true}}};
    // Enabled from construction, so no code has to start it.
    runtime::Timer tmrTokei {*this, {.intervalMs = 100, .enabled = true}};
};

} // namespace accessory
