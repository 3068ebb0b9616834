#pragma once

// The message box and the date and time, as handlers call them.

#include <QDate>
#include <QString>
#include <QTime>

namespace runtime {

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
