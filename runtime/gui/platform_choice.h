#pragma once

// Which of Qt's platforms the windows go to, decided before the application object exists.

namespace runtime {

// Where an X server answers on DISPLAY the windows go to it (on a Wayland desktop that is its
// XWayland): only there do they open at their fixed places and can a fixed-size window refuse
// to be maximised. Where only Wayland is there they go to Wayland. A platform the user named in
// QT_QPA_PLATFORM is kept.
void choosePlatform();

} // namespace runtime
