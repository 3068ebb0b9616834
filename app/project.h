#pragma once

#include "runtime/gui/application.h"

namespace app {

// The program's identity and its start-up window, the splash, which carries the start-up mark.
runtime::ProjectRecord projectRecord();

} // namespace app
