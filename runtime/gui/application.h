#pragma once

// The program's start, its event loop and the services every window takes from it.

#include "forms.h"
#include "runtime/files/places.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QStringList>

#include <functional>
#include <memory>

namespace runtime {

// What the entry point hands to start(): the program's identity and its windows.
struct ProjectRecord
{
    QString title {};   // the application's title: message boxes, the desktop's name for it
    QString version {}; // "1.00.0002"
    QString organization {};
    QString desktopFileName {};
    QStringList icons {}; // resource paths of the program icon's images, one per size
    // The one window loaded at the start, which carries the start-up mark; the others are
    // loaded by name when a handler first shows them.
    struct Entry
    {
        QString name {};
        Forms::Factory factory {};
    };
    Entry startupForm {};
};

// A message box as a handler asks for it.
struct MessageBoxRequest
{
    QString prompt {};
    int buttons = 0; // 0: OK only, no icon
    QString title {};
};
// Shows the box and returns the button pressed (1 for OK). Tests replace it.
using MessageBoxResponder = std::function<int(const MessageBoxRequest &)>;
// The box the user is shown for the request, not yet shown. Every path in a prompt is given
// shortened (runtime/files/messages.h), so that the box fits on the screen.
std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest &request);

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv, ProjectRecord record);
    ~Application() override;

    static Application &instance();

    // Loads the start-up window, runs the event loop until the program ends, returns its status.
    int start();

    Forms &forms() { return m_forms; }
    const ProjectRecord &record() const { return m_record; }

    // Seams: the message box and the clock can be replaced (tests answer boxes, fix the time).
    MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);
    int messageBox(const MessageBoxRequest &request);
    std::function<QDateTime()> setClock(std::function<QDateTime()> clock);
    QDateTime now() const { return m_clock(); }
    // The drives and the current folder the location chooser starts from; tests replace the
    // mount table through it.
    Places &places() { return m_places; }

    // Runs one event handler to its end. An error that escapes it is shown in a message box
    // and the program goes on; End() inside it ends the program. No exception passes this.
    // False when an error was shown meanwhile, the handler's own or one of a handler it caused
    // to run: a control that raised the event puts itself back in step with its window then.
    bool runEvent(const std::function<void()> &handler) noexcept;

    bool notify(QObject *receiver, QEvent *event) override;

Q_SIGNALS:
    // Raised when the program ends (End, or the last window gone), before the loop quits.
    void programEnded(int exitCode);

private:
    void reportEscapedError(const QString &message) noexcept;
    void scheduleCollect();

    ProjectRecord m_record;
    Forms m_forms;
    MessageBoxResponder m_responder;
    std::function<QDateTime()> m_clock;
    Places m_places;
    quint64 m_errorsShown = 0;
    int m_exitCode = 0;
    int m_handlerDepth = 0;
    bool m_collectPending = false;
};

// Thrown by End() to leave the running handler at once; only runEvent() catches it.
struct ProgramEnded
{
};

} // namespace runtime
