#pragma once

// A QtTest main that runs the test object inside a runtime::Application, so windows, the
// event boundary and the message box seam work as in the program.

#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "tests/support/test_record.h"

#include <QTest>

#include <initializer_list>
#include <vector>

namespace test_support {

// Unloads the windows a test left loaded and lets their deletion run, so the next test starts
// with none.
inline void unloadWindows(std::initializer_list<QStringView> names)
{
    runtime::Forms &forms = runtime::forms();
    for (const QStringView name : names)
        if (runtime::Form *form = forms.find(name.toString()))
            forms.unload(*form);
    QCoreApplication::processEvents();
}

// Answers every message box with OK and remembers what it said.
class MessageBoxes
{
public:
    MessageBoxes()
    {
        m_previous = runtime::Application::instance().setMessageBoxResponder(
                [this](const runtime::MessageBoxRequest &request) {
                    shown.push_back(request);
                    if (onShown)
                        onShown(request);
                    return 1;
                });
    }
    ~MessageBoxes() { runtime::Application::instance().setMessageBoxResponder(m_previous); }
    MessageBoxes(const MessageBoxes &) = delete;
    MessageBoxes &operator=(const MessageBoxes &) = delete;

    std::vector<runtime::MessageBoxRequest> shown;
    std::function<void(const runtime::MessageBoxRequest &)> onShown;

private:
    runtime::MessageBoxResponder m_previous;
};

// A clock the test sets by hand in place of the system's, for as long as it lives; Date, Time
// and the clock window read it.
class FixedClock
{
public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now))
    {
        m_previous = runtime::Application::instance().setClock([this] { return m_now; });
    }
    ~FixedClock() { runtime::Application::instance().setClock(m_previous); }
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;

    void set(QDateTime now) { m_now = std::move(now); }

private:
    QDateTime m_now;
    std::function<QDateTime()> m_previous;
};

} // namespace test_support

#define SAYARINO_TEST_MAIN(TestObject) \
    int main(int argc, char **argv) \
    { \
        runtime::Application app(argc, argv, test_support::testRecord()); \
        TestObject test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
