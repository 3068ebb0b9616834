#pragma once

// What the window tables ask of the window system that Qt has no public call for.

#include <QObject>
#include <QPointer>

#include <vector>

class QEvent;
class QWidget;
class QWindow;

namespace runtime {

// Keeps a top-level window out of the task bar. Call it while the window is created but not yet
// mapped: the window manager reads the hint when the window is first shown.
void keepOutOfTaskbar(QWindow &window);

// Keeps Qt told of every window's state as the window system changes it, where Qt would miss a
// change (X11: a state that goes with the last one). Call it once, as the application starts.
void followWindowStates();

// Makes a window of fixed size answer a request to maximise it or fill the screen by staying as
// it is (X11, Wayland). Call it once its native window exists (from the first show).
void holdFixedSize(QWidget &window);

// Lets go of the size limits of the windows held at a fixed size while it lives, where the event
// makes the window system's platform apply what the window system asked (Wayland: a configure).
// Made around the delivery of every event (QApplication::notify).
class FixedSizesLetGo
{
public:
    FixedSizesLetGo(QObject *receiver, QEvent *event);
    ~FixedSizesLetGo();
    FixedSizesLetGo(const FixedSizesLetGo &) = delete;
    FixedSizesLetGo &operator=(const FixedSizesLetGo &) = delete;

private:
    std::vector<QPointer<QObject>> m_holders; // the holders of the windows let go
    int *m_depth = nullptr; // the delivery depth this one counted in; none where it let nothing go
};

} // namespace runtime
