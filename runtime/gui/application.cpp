#include "application.h"

#include "accessibility.h"
#include "platform_choice.h"
#include "runtime/files/error.h"
#include "runtime/files/messages.h"
#include "runtime/files/patience.h"
#include "text_box.h"
#include "window_system.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <new>

namespace runtime {

namespace {

int showMessageBox(const MessageBoxRequest &request)
{
    const std::unique_ptr<QMessageBox> box = makeMessageBox(request);
    // A message box is of fixed size, like the fixed windows: its native window made now, so
    // that it refuses to fill the screen from its first show.
    box->winId();
    holdFixedSize(*box);
    box->exec();
    return 1;
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest &request)
{
    // Button code 0 is the only one the program uses: OK alone, no icon.
    Q_ASSERT(request.buttons == 0);
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, request.title, request.prompt,
                                             QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    return box;
}

Application::Application(int &argc, char **argv, ProjectRecord record)
    // The platform is chosen before QApplication opens it.
    : QApplication((choosePlatform(), argc), argv),
      m_record(std::move(record)),
      m_responder(showMessageBox),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    setApplicationName(m_record.title);
    // No application display name: on X11 Qt appends it to every window title ("Form2 — サヤリノ"),
    // and the title bar must show the caption alone.
    setApplicationVersion(m_record.version);
    setOrganizationName(m_record.organization);
    if (!m_record.desktopFileName.isEmpty())
        setDesktopFileName(m_record.desktopFileName);
    QIcon icon;
    for (const QString &image : std::as_const(m_record.icons))
        icon.addFile(image);
    if (!icon.isNull())
        setWindowIcon(icon);
    setFont(defaultFont());
    // Qt's own words (the standard dialogs' buttons, the text boxes' context menus) in the
    // user's language, from Qt's translations as the system ships them.
    auto *qtWords = new QTranslator(this);
    if (qtWords->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtWords);
    else
        delete qtWords;
    installAccessibility();
    followWindowStates();
    // What the text area refuses and why (a copy that would not fit in memory) the user reads in
    // the message box, as every other failure.
    MultiLineTextBox::setNotice([this](const QString &notice) { messageBox({notice, 0, {}}); });
    // A window that is loaded but hidden still keeps the program alive; the registry decides.
    setQuitOnLastWindowClosed(false);
    // While a read or a write is waited on (runtime/files/patience.h), the windows repaint and
    // the timers tick; no input reaches a handler before the command that waits has ended.
    setRetryPause([](std::chrono::milliseconds length) {
        const QDeadlineTimer end(length);
        QEventLoop pause;
        QTimer::singleShot(length, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        // A loop told to quit (the program ends) returns at once; the pause is kept all the same.
        QThread::msleep(ulong(end.remainingTime()));
    });

    m_forms.onProgramEnd = [this](int exitCode) {
        m_exitCode = exitCode;
        Q_EMIT programEnded(exitCode);
        exit(exitCode);
    };
    m_forms.onUnloaded = [this] { scheduleCollect(); };
}

Application::~Application()
{
    m_forms.onProgramEnd = nullptr;
    m_forms.onUnloaded = nullptr;
    setRetryPause(nullptr);
    MultiLineTextBox::setNotice(nullptr);
}

Application &Application::instance()
{
    auto *app = qobject_cast<Application *>(QCoreApplication::instance());
    Q_ASSERT_X(app, "runtime::Application", "no runtime::Application is running");
    return *app;
}

int Application::start()
{
    const ProjectRecord::Entry &startup = m_record.startupForm;
    Q_ASSERT_X(startup.factory, "runtime::Application", "no start-up window");
    runEvent([&] { m_forms.load(startup.name, startup.factory); });
    if (m_forms.empty())
        return m_exitCode;
    return exec();
}

MessageBoxResponder Application::setMessageBoxResponder(MessageBoxResponder responder)
{
    return std::exchange(m_responder, std::move(responder));
}

int Application::messageBox(const MessageBoxRequest &request)
{
    MessageBoxRequest shown = request;
    if (shown.title.isEmpty())
        shown.title = m_record.title;
    return m_responder(shown);
}

std::function<QDateTime()> Application::setClock(std::function<QDateTime()> clock)
{
    return std::exchange(m_clock, std::move(clock));
}

bool Application::runEvent(const std::function<void()> &handler) noexcept
{
    const quint64 shownBefore = m_errorsShown;
    ++m_handlerDepth;
    try {
        handler();
    } catch (const ProgramEnded &) {
        // End(): the windows are gone and the loop is told to quit; nothing more to do.
    } catch (const Error &error) {
        reportEscapedError(error.message());
    } catch (const std::bad_alloc &) {
        reportEscapedError(outOfMemoryMessage());
    } catch (const std::exception &error) {
        reportEscapedError(unexpectedFailureMessage(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        reportEscapedError(unexpectedFailureMessage());
    }
    --m_handlerDepth;
    if (m_handlerDepth == 0 && m_collectPending)
        scheduleCollect();
    return m_errorsShown == shownBefore;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // The last line of defence: Qt is not exception safe, so nothing may unwind through it.
    try {
        const FixedSizesLetGo letGo(receiver, event);
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportEscapedError(unexpectedFailureMessage());
        return false;
    }
}

void Application::scheduleCollect()
{
    // A window may have unloaded itself in one of its handlers: it is deleted once none runs.
    if (m_handlerDepth > 0) {
        m_collectPending = true;
        return;
    }
    m_collectPending = false;
    QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_handlerDepth == 0)
                    m_forms.collectUnloaded();
                else
                    m_collectPending = true;
            },
            Qt::QueuedConnection);
}

void Application::reportEscapedError(const QString &message) noexcept
{
    ++m_errorsShown;
    try {
        messageBox({message, 0, {}});
    } catch (...) {
        // Nothing is left to tell the user with; the program goes on regardless.
    }
}

} // namespace runtime
