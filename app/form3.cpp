#include "form3.h"

#include "main_window/form1.h"
#include "runtime/gui/services.h"

namespace app {

namespace {
const runtime::FormDesign design {
        .caption = QStringLiteral("Form3"),
        .clientWidth = 4680,
        .clientHeight = 3195,
        .picture = QStringLiteral(":/splash.bmp"),
};

// How long the splash holds the screen: a count, not a clock.
constexpr int splashCount = 5'000'000;
} // namespace

Form3::Form3() : Form(design) { }

void Form3::Form_Load()
{
    runtime::show(*this);
    runtime::refresh(*this);
    // The count is the wait: a volatile loop variable keeps the compiler from dropping it.
    for (volatile int i = 0; i <= splashCount;)
        i = i + 1;
    runtime::show<main_window::Form1>();
    runtime::unload(*this);
}

} // namespace app
