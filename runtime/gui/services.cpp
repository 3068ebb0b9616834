#include "services.h"

#include "application.h"

#include <QLocale>

namespace runtime {

Forms &forms()
{
    return Application::instance().forms();
}

void show(Form &form)
{
    forms().show(form);
}

void refresh(Form &form)
{
    forms().refresh(form);
}

void unload(Form &form)
{
    forms().unload(form);
}

void End()
{
    forms().end();
    throw ProgramEnded {};
}

int MsgBox(const QString &prompt, int buttons, const QString &title)
{
    return Application::instance().messageBox({prompt, buttons, title});
}

QDate Date()
{
    return Application::instance().now().date();
}

QTime Time()
{
    return Application::instance().now().time();
}

QString dateText(QDate date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString timeText(QTime time)
{
    // The short time format carries no seconds ("H:mm" in Japan) and the long one adds words
    // and a time zone ("H時mm分ss秒 t"); the clock wants the short one with seconds.
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        const qsizetype minutes = format.lastIndexOf(u'm');
        if (minutes >= 0)
            format.insert(minutes + 1, QStringLiteral(":ss"));
    }
    format.remove(u't');
    return QLocale::system().toString(time, format.trimmed());
}

} // namespace runtime
