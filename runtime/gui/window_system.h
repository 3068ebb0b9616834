#pragma once

// What the window tables ask of the window system that Qt has no public call for.

class QWindow;

namespace runtime {

// Keeps a top-level window out of the task bar. Call it while the window is created but not yet
// mapped: the window manager reads the hint when the window is first shown.
void keepOutOfTaskbar(QWindow &window);

} // namespace runtime
