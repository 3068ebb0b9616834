#pragma once

#include "runtime/gui/application.h"

namespace app {

// The program's identity and its table of windows, with the start-up mark on the splash.
runtime::ProjectRecord projectRecord();

} // namespace app
