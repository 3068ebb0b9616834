// Open on a FUSE file system whose reads of the file fail for good: each interrupted (EINTR),
// or each failing with EIO. An interrupted read is tried again, but not for ever: after a few
// seconds without progress Open says the drive cannot be read, and while it waits the windows
// repaint and the clock goes on ticking. The busy caption shows meanwhile and goes when it ends.

#include "accessory/form4.h"
#include "main_window/form1.h"
#include "tests/support/bytes_on_disk.h"
#include "tests/support/faulty_volume.h"
#include "tests/support/test_application.h"

#include "runtime/files/patience.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;
using accessory::Form4;
using main_window::Form1;
using namespace std::chrono;

namespace {

// A clock for the time spent trying again that goes on only in the program's pauses between
// tries, by their lengths, and with no real wait: what is measured is what the program chose
// to spend. Trying on long past the budget throws, to end a program that would try for ever.
class PausedClock
{
public:
    struct TriedForEver
    {
    };
    PausedClock()
        : m_clock(runtime::setRetryClock([this] { return m_now; })),
          m_pause(runtime::setRetryPause([this](milliseconds length) {
              m_now += length;
              if (spent() > 3 * runtime::patience)
                  throw TriedForEver {};
          }))
    { }
    ~PausedClock()
    {
        runtime::setRetryClock(std::move(m_clock));
        runtime::setRetryPause(std::move(m_pause));
    }
    PausedClock(const PausedClock &) = delete;
    PausedClock &operator=(const PausedClock &) = delete;

    milliseconds spent() const { return duration_cast<milliseconds>(m_now - m_start); }

private:
    const steady_clock::time_point m_start {};
    steady_clock::time_point m_now {};
    runtime::RetryClock m_clock;
    runtime::RetryPause m_pause;
};

// The pauses the program makes as it always does, the windows going on meanwhile, except that
// trying on long past the budget throws, to end a program that would try for ever.
class PatienceWatch
{
public:
    PatienceWatch()
    {
        m_elapsed.start();
        m_pause = runtime::setRetryPause([this](milliseconds length) {
            m_pause(length);
            if (milliseconds(m_elapsed.elapsed()) > 3 * runtime::patience)
                throw PausedClock::TriedForEver {};
        });
    }
    ~PatienceWatch() { runtime::setRetryPause(std::move(m_pause)); }
    PatienceWatch(const PatienceWatch &) = delete;
    PatienceWatch &operator=(const PatienceWatch &) = delete;

private:
    QElapsedTimer m_elapsed;
    runtime::RetryPause m_pause;
};

} // namespace

class TestReadFaults : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { test_support::unloadWindows({Form1::Name, Form4::Name}); }

    void readsFailForGood_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("waits"); // tried again for a while
        QTest::newRow("every read interrupted") << u"EINTR"_s << true;
        QTest::newRow("every read fails") << u"EIO"_s << false;
    }

    void readsFailForGood()
    {
        QFETCH(QString, error);
        QFETCH(bool, waits);
        test_support::FaultyVolume volume({u"--fail=read:/memo.txt:"_s + error});
        if (!volume.skipReason().isEmpty())
            QSKIP(qPrintable(volume.skipReason()));
        test_support::writeBytes(volume.backing() + u"/memo.txt"_s, "old\r\n");

        test_support::MessageBoxes boxes;
        Form4 &clock = runtime::form<Form4>();
        runtime::show(clock);
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(volume.path());
        form.txtTargetFile.setText(u"memo.txt"_s);
        form.txtDisplayBox.setText(u"typed\r\n"_s);
        const QString captionBefore = form.caption();

        // What the windows show while Open runs, looked at by a timer of the test's own.
        bool opening = false;
        QSet<QString> timesShown;
        QSet<QString> captionsShown;
        QTimer look;
        look.setInterval(50);
        connect(&look, &QTimer::timeout, this, [&] {
            if (!opening)
                return;
            timesShown.insert(clock.lblTime.caption());
            captionsShown.insert(form.caption());
        });
        look.start();
        const PatienceWatch watch;
        opening = true;
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);
        opening = false;

        QCOMPARE(boxes.shown.size(), size_t(1));
        const QString &told = boxes.shown.front().prompt;
        QVERIFY2(told.contains(u"ファイル「%1/memo.txt」を開けません"_s.arg(volume.path())),
                 qPrintable(told));
        QVERIFY2(told.contains(u"ドライブの準備ができていないか、ディスクを読み書きできません"_s),
                 qPrintable(told));
        QCOMPARE(form.caption(), captionBefore);
        QCOMPARE(form.txtDisplayBox.text(), u"typed\r\n"_s);
        if (waits) {
            // The clock went on (its time shows seconds) with the busy caption up.
            QVERIFY2(timesShown.size() >= 2,
                     qPrintable(QStringList(timesShown.values()).join(u' ')));
            QCOMPARE(captionsShown, QSet<QString> {u"読み込み中・・・"_s});
        }
    }

    // The budget for trying again is one for the whole Open, also when a read goes through now
    // and then: spent, Open says the drive cannot be read.
    void retriesBoundedInAll_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("mebibytes");
        QTest::newRow("every read interrupted") << u"EINTR"_s << 0;
        QTest::newRow("a trickle: one read in six goes through") << u"EINTR:/6"_s << 16;
    }

    void retriesBoundedInAll()
    {
        QFETCH(QString, fault);
        QFETCH(int, mebibytes);
        test_support::FaultyVolume volume({u"--fail=read:/memo.txt:"_s + fault});
        if (!volume.skipReason().isEmpty())
            QSKIP(qPrintable(volume.skipReason()));
        test_support::writeBytes(volume.backing() + u"/memo.txt"_s,
                                 QByteArray(qMax(mebibytes << 20, 6), 'a'));
        test_support::MessageBoxes boxes;
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(volume.path());
        form.txtTargetFile.setText(u"memo.txt"_s);
        const PausedClock clock;
        QTest::mouseClick(&form.cmdOpen, Qt::LeftButton);

        QCOMPARE(boxes.shown.size(), size_t(1));
        const QString &told = boxes.shown.front().prompt;
        QVERIFY2(told.contains(u"ドライブの準備ができていないか、ディスクを読み書きできません"_s),
                 qPrintable(told));
        // The budget, and no more than the one pause that found it spent.
        QVERIFY2(clock.spent() >= runtime::patience &&
                         clock.spent() <= runtime::patience + milliseconds(100),
                 qPrintable(QString::number(clock.spent().count())));
        QCOMPARE(form.txtDisplayBox.text(), QString());
    }

    // A flush interrupted once is tried again, and the save goes through.
    void flushInterruptedOnce()
    {
        test_support::FaultyVolume volume({u"--fail=fsync:memo:EINTR:1"_s});
        if (!volume.skipReason().isEmpty())
            QSKIP(qPrintable(volume.skipReason()));
        test_support::writeBytes(volume.backing() + u"/memo.txt"_s, "old\r\n");
        test_support::MessageBoxes boxes;
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        form.Dir1.setPath(volume.path());
        form.txtTargetFile.setText(u"memo.txt"_s);
        form.txtDisplayBox.setText(u"new\r\n"_s);
        QTest::mouseClick(&form.cmdSave, Qt::LeftButton);
        QVERIFY2(boxes.shown.empty(),
                 qPrintable(boxes.shown.empty() ? QString() : boxes.shown.front().prompt));
        QCOMPARE(test_support::readBytes(volume.backing() + u"/memo.txt"_s), "new\r\n");
    }
};

SAYARINO_TEST_MAIN(TestReadFaults)
#include "tst_read_faults.moc"
