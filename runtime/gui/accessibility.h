#pragma once

// How the windows and lists present themselves to assistive technology (AT-SPI on Linux).

namespace runtime {

// Top-level windows report the role of a window, the fixed dialog that of a dialog, where Qt
// gives a plain widget the role of a client area ("filler" over AT-SPI); the drive list reports
// its accessible name as its name and the selected drive as its value, where Qt on Linux reports
// the selected entry as both; a picture box is a graphic; the multi-line text box reads as its text
// (text_box_accessible.h). Called once by the Application.
void installAccessibility();

} // namespace runtime
