// The program as it starts, with its platform chosen as the program chooses it: after the
// start-up it types a text into the main window, opens the clock and the About window, and asks
// each window, then a message box, to be maximised, to fill the screen and to be minimised, as
// the title bar's boxes and the compositor's or window manager's own keys do, on Wayland and on
// X alike; on Wayland a window of fixed size is maximised once more by a request Qt does not know
// of. A window of fixed size must come back to normal of itself; any other is asked to. Each
// request waits for the answer before the next, so that a compositor that closes the connection
// over a window's answer ends the probe here. It prints the platform, the About window's client
// area on the screen and the text that survived, and ends with 0; 2 and a reason where a window
// did not answer.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/project.h"
#include "main_window/form1.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"

#include <QApplication>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-core.h>

#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The states the compositor has put each window in, in order (a configure applied arrives as a
// spontaneous state change).
class ConfiguredStates : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange && event->spontaneous())
            if (auto *window = qobject_cast<QWindow *>(watched))
                seen[window].push_back(window->windowStates());
        return false;
    }
    std::map<QWindow *, std::vector<Qt::WindowStates>> seen;
};

constexpr int Answer = 10000; // ms; a compositor answers within a frame or two

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "window_states_probe: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(2);
}

// Asks the compositor to maximise the window past Qt, on Qt's own connection: the configure
// that answers reaches a window that asked for nothing, as one does after a compositor's own key,
// a double click on a title bar it draws or another client's request.
void maximiseUnasked(QWindow &window)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *toplevel =
            static_cast<wl_proxy *>(native->nativeResourceForWindow("xdg_toplevel", &window));
    auto *display = static_cast<wl_display *>(native->nativeResourceForWindow("display", &window));
    if (!toplevel || !display)
        fail(u"%1 has no xdg_toplevel"_s.arg(window.title()));
    constexpr uint32_t SetMaximized = 9; // the request's opcode in xdg-shell, a stable protocol
    wl_proxy_marshal(toplevel, SetMaximized);
    wl_display_flush(display);
}

// Asks for the state and waits until the window system has given it, then until the window is
// normal again: a window of fixed size asks for that itself, any other is asked here.
void fillAndRestore(QWindow &window, ConfiguredStates &states, Qt::WindowState state,
                    const QString &what, bool fixed, bool unasked = false)
{
    auto &seen = states.seen[&window];
    const std::size_t before = seen.size();
    const auto configured = [&](Qt::WindowStates wanted) {
        return std::any_of(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end(),
                           [&](Qt::WindowStates s) { return s == wanted; });
    };
    // The states the window was told of since it was shown, for the reason of a failure.
    const auto told = [&] {
        QStringList list;
        for (const Qt::WindowStates each : seen)
            list << QString::number(int(each), 16);
        return list.join(u' ');
    };
    if (unasked)
        maximiseUnasked(window);
    else
        window.setWindowStates(state);
    if (!QTest::qWaitFor([&] { return configured(state); }, Answer))
        fail(u"%1: %2 not configured (told: %3)"_s.arg(window.title(), what, told()));
    if (!fixed)
        window.showNormal();
    if (!QTest::qWaitFor([&] { return seen.back() == Qt::WindowNoState; }, Answer))
        fail(u"%1: not normal again after %2 (told: %3)"_s.arg(window.title(), what, told()));
}

void exercise(QWidget &form, ConfiguredStates &states)
{
    QWindow &window = *form.windowHandle();
    const QSize size = form.size();
    const bool fixed = form.minimumSize() == form.maximumSize();
    fillAndRestore(window, states, Qt::WindowMaximized, u"maximised"_s, fixed);
    fillAndRestore(window, states, Qt::WindowFullScreen, u"full screen"_s, fixed);
    if (fixed && QGuiApplication::platformName() == u"wayland"_s)
        fillAndRestore(window, states, Qt::WindowMaximized, u"maximised unasked"_s, fixed, true);
    // A window of fixed size has its size back once it is normal. (Where a window of any size
    // comes back to is the window system's and Qt's choice.)
    if (fixed) {
        if (!QTest::qWaitFor([&] { return form.size() == size; }, Answer))
            fail(u"%1: %2×%3 after full screen, not %4×%5"_s.arg(form.windowTitle())
                         .arg(form.width())
                         .arg(form.height())
                         .arg(size.width())
                         .arg(size.height()));
        if (form.minimumSize() != size || form.maximumSize() != size)
            fail(u"%1: no longer of fixed size"_s.arg(form.windowTitle()));
    }
    // Minimised is a state the compositor does not report back: the answers to the requests of
    // the next window come after it.
    window.showMinimized();
}

} // namespace

int main(int argc, char **argv)
{
    runtime::Application app(argc, argv, app::projectRecord());
    ConfiguredStates states;
    app.installEventFilter(&states);
    const runtime::ProjectRecord &record = app.record();
    const runtime::ProjectRecord::Entry &startup = record.startupForm;
    app.runEvent([&] { runtime::forms().load(startup.name, startup.factory); });

    auto &form1 = runtime::form<main_window::Form1>();
    const QString text = u"未保存の文章\r\n二行目"_s;
    app.runEvent([&] {
        form1.txtDisplayBox.setText(text);
        form1.Men_HVer_Click();
        form1.cmdjikankakuninin_Click();
    });
    auto &form2 = runtime::form<accessory::Form2>();
    auto &form4 = runtime::form<accessory::Form4>();
    for (runtime::Form *form : std::initializer_list<runtime::Form *> {&form1, &form2, &form4})
        if (!QTest::qWaitForWindowExposed(form, Answer))
            fail(u"%1 was never shown"_s.arg(form->caption()));

    QTextStream out(stdout);
    out << "platform " << QGuiApplication::platformName() << '\n';
    const QPoint at = form2.client()->mapToGlobal(QPoint(0, 0));
    out << "about " << at.x() << ' ' << at.y() << '\n';
    out.flush();

    {
        for (runtime::Form *form : std::initializer_list<runtime::Form *> {&form2, &form4, &form1})
            exercise(*form, states);
        // A message box, of fixed size too, while it waits for its OK.
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !QTest::qWaitForWindowExposed(box, Answer))
                fail(u"the message box was never shown"_s);
            exercise(*box, states);
            box->close();
        });
        app.runEvent([] { runtime::MsgBox(u"最大化しないでください"_s); });
        // A window of the probe's own, shown once the compositor has answered: it has read
        // every request before it, the last minimise too.
        QWidget last;
        last.show();
        if (!QTest::qWaitForWindowExposed(&last, Answer))
            fail(u"the compositor gave no answer after the last minimise"_s);
    }
    for (const QString &name : {u"Form1"_s, u"Form2"_s, u"Form4"_s})
        if (!runtime::forms().isLoaded(name))
            fail(name + u" was closed"_s);
    out << "text " << (form1.txtDisplayBox.text() == text ? "intact" : "changed") << '\n';
    out.flush();
    return 0;
}
