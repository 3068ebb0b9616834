// sayarino_screenshots [DIR]: pictures of the windows for the README, made by running the
// program as it is (its project record, its start-up window) and opening the first file of the
// folder, the clock and the About window the way a user does. Each window is taken from the screen
// with the window manager's frame once it is exposed; the whole screen is taken last with `import`.
// Needs an X display with a window manager: scripts/screenshots provides both.

#include "accessory/find_replace.h"
#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "sayarino_screenshots: %s\n", qPrintable(what));
    std::fflush(nullptr);
    std::_Exit(1); // from inside the event loop: no destructors to run against the display
}

// The window as it is on the screen, frame and title bar included.
void save(QWidget &window, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    const QPixmap shot = window.screen()->grabWindow(
            0, window.frameGeometry().x(), window.frameGeometry().y(),
            window.frameGeometry().width(), window.frameGeometry().height());
    if (shot.isNull() || !shot.save(path))
        fail(u"could not save "_s + path);
    std::printf("%s\n", qPrintable(path));
}

template<class Condition>
bool waitFor(Condition condition)
{
    const QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(20);
    return condition();
}

// Shown, exposed, framed by the window manager, and painted.
void settle(QWidget &window)
{
    if (!QTest::qWaitForWindowExposed(&window, 5000))
        fail(window.windowTitle() + u" was not exposed"_s);
    // The frame extents arrive from the window manager after the window is mapped.
    if (!waitFor([&] { return window.frameGeometry() != window.geometry(); }))
        fail(window.windowTitle() + u" has no frame: is a window manager running?"_s);
    // The window manager draws its frame in its own time; nothing tells when it has.
    QTest::qWait(300);
}

void takeTheRest(const QDir &dir)
{
    auto &main = runtime::form<main_window::Form1>();
    settle(main);
    save(main, dir, u"form1.png"_s);

    // The first file of the folder opened, as a user opens it: chosen in the file list, then 開く.
    main.File1.setFocus();
    QTest::keyClick(&main.File1, Qt::Key_Down);
    QTest::mouseClick(&main.cmdOpen, Qt::LeftButton);
    if (!waitFor([&] { return !main.txtDisplayBox.text().isEmpty(); }))
        fail(u"the first file of the folder did not open"_s);
    QTest::qWait(200);
    save(main, dir, u"form1-opened.png"_s);

    // Find and replace as Ctrl+H opens it, the opened file's first line looked for.
    main.txtDisplayBox.setFocus();
    main.txtDisplayBox.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0UL, 6L);
    main.keyReplace.action()->trigger();
    auto &find = runtime::form<accessory::FindReplace>();
    settle(find);
    save(find, dir, u"find-replace.png"_s);

    QTest::mouseClick(&main.cmdjikankakuninin, Qt::LeftButton);
    auto &clock = runtime::form<accessory::Form4>();
    // Held at its design captions for the first picture; they stand only until the first tick.
    clock.tmrTokei.setEnabled(false);
    settle(clock);
    save(clock, dir, u"form4-design.png"_s);
    clock.tmrTokei.setEnabled(true);
    if (!waitFor([&] { return clock.lblDate.caption() != u"今日の日付けは？"_s; }))
        fail(u"the clock did not tick"_s);
    QTest::qWait(200);
    save(clock, dir, u"form4.png"_s);

    main.Men_HVer.action()->trigger();
    auto &about = runtime::form<accessory::Form2>();
    settle(about);
    save(about, dir, u"form2.png"_s);

    const QString desktop = dir.filePath(u"desktop.png"_s);
    if (QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, desktop}) != 0)
        fail(u"import could not take the screen"_s);
    std::printf("%s\n", qPrintable(desktop));

    runtime::forms().end();
}

// The splash stands only inside its own load event; it is taken the moment it hands over to
// the main window, when it is fully painted and still on the screen.
class SplashCatcher : public QObject
{
public:
    explicit SplashCatcher(QDir dir) : m_dir(std::move(dir)) { }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !taken &&
            qobject_cast<main_window::Form1 *>(watched)) {
            if (runtime::Form *splash = runtime::forms().find(app::Form3::Name.toString())) {
                save(*splash, m_dir, u"form3.png"_s);
                taken = true;
                // The rest once the start-up is over and the event loop runs.
                QTimer::singleShot(0, this, [this] { takeTheRest(m_dir); });
            }
        }
        return false;
    }
    bool taken = false;

private:
    QDir m_dir;
};

} // namespace

int main(int argc, char **argv)
{
    runtime::Application application(argc, argv, app::projectRecord());
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_s);
    if (!QDir().mkpath(dir.path()))
        fail(u"cannot make "_s + dir.path());
    // A fixed moment, so that the clock reads the same in every picture.
    application.setClock([] { return QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)); });

    SplashCatcher splash(dir);
    application.installEventFilter(&splash);
    const int status = application.start();
    if (!splash.taken)
        fail(u"the splash window was never seen"_s);
    return status;
}
