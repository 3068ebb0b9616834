#pragma once

// What handlers call: the windows by name, the end of the program, the message box, the date
// and the time. Each goes through the running Application.

#include "forms.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace runtime {

// The running Application's registry of windows, and the windows in it.
Forms &forms();
template<class F>
F &form()
{
    return forms().get<F>();
}
template<class F>
void show()
{
    forms().show(forms().get<F>());
}
void show(Form &form);
void refresh(Form &form);
void unload(Form &form);
// Every window closes and the running handler is left at once; the program ends with status 0.
[[noreturn]] void End();

// Button code 0: OK only, no icon. An empty title means the application's title.
// Application-modal; returns the button pressed once the box is closed (1 for OK).
int MsgBox(const QString &prompt, int buttons = 0, const QString &title = {});

// Today's date and the current time, from the Application's clock.
QDate Date();
QTime Time();

// The default conversions to text, following the system's regional settings: the short date
// format, and the short time format with seconds where it has none, without a time zone.
QString dateText(QDate date);
QString timeText(QTime time);

} // namespace runtime
