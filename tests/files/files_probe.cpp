// Runs whole-file operations in a process of its own, for the faults a test cannot cause in its
// own process: another user's rights, a file size limit, being killed in the middle of a save.
//
//   files_probe read PATH
//   files_probe write PATH [--at=STEP:ACTION] < text
//       One operation; the text to write comes on standard input in UTF-8. On failure it
//       prints the error's kind (as a number), path and message, one a line, and exits with 1.
//       --at puts a seam around the save's steps (replace_file.h) that acts at the step named
//       (open-old, make-new, make-copy, write, write-back, flush, rename, remove-copy,
//       flush-folder): fail=ERRNO makes its first run fail with that error number (a name such
//       as ENOSPC), kill-before and kill-after kill the process (SIGKILL) there.
//
//   files_probe save-loop PATH TEXT_A TEXT_B [ROUNDS]
//       Saves the two texts (UTF-8 files) to PATH by turns, as Save does. It prints "ready"
//       once both are read, then saves until it is killed, or ROUNDS times each and then
//       prints "microseconds-per-save N".
//
//   files_probe window FOLDER
//       The main window, with its folder list at FOLDER, driven by commands on standard input,
//       one a line, so that the test can change the files between them:
//           name NAME        type NAME into the file-name box
//           text-from PATH   put the text of PATH (UTF-8) into the text area
//           open | save      click the button; prints one line of JSON: the message boxes
//                            shown, the caption, whether the text area kept its text, and
//                            whether the window is still loaded
//       It prints "ready" once the window is up and exits at the end of its input.

#include "main_window/form1.h"
#include "runtime/files/error.h"
#include "runtime/files/replace_file.h"
#include "runtime/gui/application.h"
#include "runtime/gui/services.h"
#include "tests/support/opened_text.h"
#include "tests/support/test_record.h"
#include "text_file/text_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

using runtime::SaveStep;

// Fails or kills at one step of the save.
class StepSeam : public runtime::SaveStepSeam
{
public:
    enum class Action { Fail, KillBefore, KillAfter };

    // From STEP:ACTION, if it names a step and an action.
    static std::optional<StepSeam> parse(const QString &at)
    {
        static const std::pair<const char *, SaveStep> steps[] = {
                {"open-old", SaveStep::OpenOld},        {"make-new", SaveStep::MakeNew},
                {"make-copy", SaveStep::MakeCopy},      {"write", SaveStep::Write},
                {"write-back", SaveStep::WriteBack},    {"flush", SaveStep::Flush},
                {"rename", SaveStep::Rename},           {"remove-copy", SaveStep::RemoveCopy},
                {"flush-folder", SaveStep::FlushFolder}};
        const QString stepName = at.section(u':', 0, 0);
        const QString action = at.section(u':', 1);
        for (const auto &[name, step] : steps) {
            if (stepName != QLatin1StringView(name))
                continue;
            if (action == u"kill-before"_s)
                return StepSeam(step, Action::KillBefore);
            if (action == u"kill-after"_s)
                return StepSeam(step, Action::KillAfter);
            if (action.startsWith(u"fail="_s)) {
                const QByteArray errorName = action.mid(5).toLatin1();
                for (int number = 1; number < 200; ++number) {
                    const char *known = ::strerrorname_np(number);
                    if (known && errorName == known)
                        return StepSeam(step, Action::Fail, number);
                }
            }
        }
        return std::nullopt;
    }

    int before(SaveStep step) override
    {
        if (step != m_step || m_done)
            return 0;
        if (m_action == Action::KillBefore)
            std::raise(SIGKILL);
        m_done = m_action == Action::Fail;
        return m_done ? m_number : 0;
    }

    void after(SaveStep step) override
    {
        if (step == m_step && m_action == Action::KillAfter)
            std::raise(SIGKILL);
    }

private:
    StepSeam(SaveStep step, Action action, int number = 0)
        : m_step(step), m_action(action), m_number(number)
    { }

    SaveStep m_step;
    Action m_action;
    int m_number;
    bool m_done = false;
};

int once(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    std::optional<StepSeam> seam;
    if (args.size() > 3) {
        seam = StepSeam::parse(args[3].mid(5));
        if (!args[3].startsWith(u"--at="_s) || !seam) {
            std::fprintf(stderr, "files_probe: --at=STEP:ACTION expected\n");
            return 64;
        }
        runtime::setSaveStepSeam(&*seam);
    }
    try {
        if (args[1] == u"read"_s) {
            test_support::openWhole(args[2]);
        } else {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly))
                return 65;
            text_file::write(args[2],
                             runtime::Utf8Text::fromString(QString::fromUtf8(in.readAll())));
        }
    } catch (const runtime::Error &e) {
        QTextStream out(stdout);
        out << int(e.cause()) << '\n' << e.path() << '\n' << e.message() << '\n';
        return 1;
    }
    return 0;
}

int saveLoop(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString texts[2] = {readUtf8(args[3]), readUtf8(args[4])};
    const long rounds = args.size() > 5 ? args[5].toLong() : -1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    try {
        for (long round = 0; rounds < 0 || round < rounds; ++round) {
            text_file::write(args[2], runtime::Utf8Text::fromString(texts[0]));
            text_file::write(args[2], runtime::Utf8Text::fromString(texts[1]));
        }
    } catch (const runtime::Error &e) {
        std::fprintf(stderr, "files_probe: %s\n", e.what());
        return 1;
    }
    std::printf("microseconds-per-save %lld\n",
                static_cast<long long>(clock.nsecsElapsed() / 1000 / (2 * rounds)));
    return 0;
}

int window(int argc, char **argv)
{
    runtime::Application app(argc, argv, test_support::testRecord());
    const QString folder = app.arguments()[2];
    QJsonArray boxes;
    app.setMessageBoxResponder([&boxes](const runtime::MessageBoxRequest &request) {
        boxes.append(request.prompt);
        return 1;
    });
    auto &form = runtime::form<main_window::Form1>();
    runtime::show(form);
    form.Dir1.setPath(folder);
    QCoreApplication::processEvents();

    QTextStream in(stdin);
    QTextStream out(stdout);
    out << "ready" << Qt::endl;
    QString line;
    while (in.readLineInto(&line)) {
        if (line.startsWith(u"name "_s)) {
            form.txtTargetFile.setText(line.mid(5));
        } else if (line.startsWith(u"text-from "_s)) {
            form.txtDisplayBox.setText(readUtf8(line.mid(10)));
        } else if (line == u"open"_s || line == u"save"_s) {
            boxes = QJsonArray();
            const QString before = form.txtDisplayBox.text().toString();
            runtime::CommandButton &button = line == u"open"_s ? form.cmdOpen : form.cmdSave;
            static_cast<QAbstractButton &>(button).click();
            QCoreApplication::processEvents();
            const bool loaded = runtime::forms().isLoaded<main_window::Form1>();
            const QJsonObject state {
                    {u"boxes"_s, boxes},
                    {u"caption"_s, loaded ? form.caption() : QString()},
                    {u"textKept"_s, loaded && form.txtDisplayBox.text() == before},
                    {u"loaded"_s, loaded},
            };
            out << QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact))
                << Qt::endl;
        } else {
            std::fprintf(stderr, "files_probe: unknown command\n");
            return 64;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if ((mode == "read" && argc == 3) || (mode == "write" && (argc == 3 || argc == 4)))
        return once(argc, argv);
    if (mode == "save-loop" && (argc == 5 || argc == 6))
        return saveLoop(argc, argv);
    if (mode == "window" && argc == 3)
        return window(argc, argv);
    std::fputs("usage: files_probe read PATH | write PATH [--at=STEP:ACTION] < text\n"
               "       files_probe save-loop PATH TEXT_A TEXT_B [ROUNDS]\n"
               "       files_probe window FOLDER < commands\n",
               stderr);
    return 64;
}
