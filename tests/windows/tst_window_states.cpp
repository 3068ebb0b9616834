// The platform the program chooses on a Wayland desktop, and what the windows' title-bar boxes
// do there: beside a Wayland compositor of its own (Weston, tests/support/wayland_desktop) and an
// X server (Xvfb with fluxbox, tests/support/virtual_desktop), the program is started with what a
// desktop gives it, and asks each window to be maximised, to fill the screen and to be
// minimised (window_states_probe), on whichever platform it chose; it must stay alive with its
// text, and its windows of fixed size must come back to their size of themselves.

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class TestWindowStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
            qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs a Wayland compositor and an X server (wayland_desktop, virtual_desktop)");
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
        if (!platforms.exists(u"libqwayland-generic.so"_s))
            QSKIP("Qt's Wayland platform (qt6-wayland) is not installed");
    }

    void startsAndSurvivesEveryState_data()
    {
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QString>("platform");
        QTest::newRow("only Wayland")
                << QStringList {u"DISPLAY"_s} << QStringList {} << u"wayland"_s;
        // XWayland beside the compositor, as on every major Wayland desktop: the windows keep
        // their places there.
        QTest::newRow("Wayland and X") << QStringList {} << QStringList {} << u"xcb"_s;
        QTest::newRow("Wayland and an X server that is not there")
                << QStringList {} << QStringList {u"DISPLAY=:32761"_s} << u"wayland"_s;
        QTest::newRow("QT_QPA_PLATFORM=wayland beside X")
                << QStringList {} << QStringList {u"QT_QPA_PLATFORM=wayland"_s} << u"wayland"_s;
    }
    void startsAndSurvivesEveryState()
    {
        QFETCH(QStringList, unset);
        QFETCH(QStringList, set);
        QFETCH(QString, platform);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"QT_QPA_PLATFORM"_s);
        for (const QString &name : std::as_const(unset))
            environment.remove(name);
        for (const QString &assignment : std::as_const(set))
            environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        // Qt's Wayland platform leaves allocations of libwayland-client and of the EGL driver it
        // loads (unloaded by then, so no suppression can name it) at the end: LeakSanitizer
        // looks at the program's own in every other test.
        if (platform == u"wayland"_s)
            environment.insert(u"ASAN_OPTIONS"_s,
                               environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(WINDOW_STATES_PROBE), {});
        QVERIFY(probe.waitForFinished(120000));
        const QStringList lines =
                QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(lines.value(0), u"platform "_s + platform);
        // Only X lets a window open at its own place: the About window's client area at 2040,
        // 3330 twips.
        if (platform == u"xcb"_s)
            QCOMPARE(lines.value(1), u"about 136 222"_s);
        QCOMPARE(lines.value(2), u"text intact"_s);
    }
};

QTEST_GUILESS_MAIN(TestWindowStates)
#include "tst_window_states.moc"
