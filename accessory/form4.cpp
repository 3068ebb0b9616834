/*
 * Connects the timer to a handler that rewrites both labels, keeping no state between ticks.
 */
#include "form4.h"

#include "runtime/gui/events.h"
#include "runtime/gui/services.h"

namespace accessory {

namespace {
const runtime::FormDesign design {
        .caption = QStringLiteral("Form4"),
        .clientWidth = 4680,
        .clientHeight = 3195,
};
} // namespace

Form4::Form4() : Form(design)
{
    runtime::on(&tmrTokei, &runtime::Timer::timer, this, &Form4::tmrTokei_Timer);
}

void Form4::tmrTokei_Timer()
{
    // The date is read again on each tick, so a window left open past midnight moves to the new
    // day.
    lblDate.setCaption(runtime::dateText(runtime::Date()));
    lblTime.setCaption(runtime::timeText(runtime::Time()));
}

} // namespace accessory
