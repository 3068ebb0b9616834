// Endurance: the clock open for an hour of ticks, and every window opened and closed a
// thousand times, with the memory in use the same at the end as after the first few rounds.
// The sanitizer build runs the same rounds with LeakSanitizer watching at the exit.
//
// Qt's style keeps pictures of what it drew in the pixmap cache, keyed by the palette; every
// About box has a palette of its own (its colour), so they fill the cache up to its limit
// (QPixmapCache::cacheLimit(), 10 MiB) before old ones go. The cache is emptied before each
// measurement: what it holds is bounded, and is not the program's.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "main_window/form1.h"
#include "tests/support/test_application.h"

#include <QDateTime>
#include <QPixmapCache>

#include <malloc.h>

#ifdef SAYARINO_SANITIZED
// From the sanitizers' allocator interface; GCC's runtime has it, though not its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Qt::StringLiterals;

namespace {

// Bytes the program has allocated and not yet freed, as its allocator counts them.
qint64 bytesInUse()
{
#ifdef SAYARINO_SANITIZED
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

// The offscreen platform cannot raise a window and says so every time one is shown.
QtMessageHandler qtTestHandler = nullptr;
void withoutRaiseNotices(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != u"This plugin does not support raise()"_s)
        qtTestHandler(type, context, message);
}

// Lets the windows paint and the unloaded ones be deleted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

template<class F>
F &load()
{
    return runtime::forms().get<F>();
}

} // namespace

class TestEndurance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qtTestHandler = qInstallMessageHandler(withoutRaiseNotices); }
    void cleanupTestCase() { qInstallMessageHandler(qtTestHandler); }
    void clockForAnHour();
    void everyWindowAThousandTimes();
};

void TestEndurance::clockForAnHour()
{
    // From half past eleven at night, so that the date turns over within the hour.
    QDateTime now(QDate(2026, 12, 22), QTime(23, 30, 0));
    test_support::FixedClock time(now);
    accessory::Form4 &clock = load<accessory::Form4>();
    runtime::show(clock);
    QVERIFY(QTest::qWaitForWindowExposed(&clock));

    // A tick every 100 ms of the test clock, each painted as on the screen.
    const auto tick = [&] {
        now = now.addMSecs(100);
        time.set(now);
        Q_EMIT clock.tmrTokei.timer();
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 600; ++i) // a minute to fill the caches of fonts and glyphs
        tick();
    QPixmapCache::clear();
    const qint64 before = bytesInUse();
    constexpr int hour = 36'000;
    for (int i = 0; i < hour; ++i)
        tick();
    QPixmapCache::clear();
    const qint64 after = bytesInUse();

    QCOMPARE(clock.lblDate.caption(), u"2026/12/23"_s);
    QCOMPARE(clock.lblTime.caption(), u"0:31:00"_s);
    qInfo("%d ticks: %lld bytes in use before, %lld after", hour, static_cast<long long>(before),
          static_cast<long long>(after));
    // A leak of even a few bytes a tick would be hundreds of KiB by now.
    QVERIFY2(after - before < 64 * 1024,
             qPrintable(u"grew by %1 bytes over an hour of ticks"_s.arg(after - before)));

    runtime::unload(clock);
    settle();
}

void TestEndurance::everyWindowAThousandTimes()
{
    const auto round = [] {
        // The splash comes first, counts, shows the main window and unloads itself.
        runtime::forms().load(app::Form3::Name.toString(),
                              [] { return std::make_unique<app::Form3>(); });
        main_window::Form1 &main = load<main_window::Form1>();
        main.txtDisplayBox.setText(u"一行目\r\n二行目\r\n"_s);
        runtime::show<accessory::Form2>();
        runtime::show<accessory::Form4>();
        Q_EMIT load<accessory::Form4>().tmrTokei.timer();
        QCoreApplication::processEvents();
        for (const QStringView name :
             {main_window::Form1::Name, accessory::Form2::Name, accessory::Form4::Name})
            if (runtime::Form *form = runtime::forms().find(name.toString()))
                runtime::unload(*form);
        settle();
    };
    for (int i = 0; i < 20; ++i)
        round();
    QVERIFY(runtime::forms().empty());
    QPixmapCache::clear();
    const qint64 before = bytesInUse();
    constexpr int rounds = 1000;
    for (int i = 0; i < rounds; ++i)
        round();
    QVERIFY(runtime::forms().empty());
    const qint64 withCache = bytesInUse();
    QPixmapCache::clear();
    const qint64 after = bytesInUse();
    qInfo("%d rounds of the four windows: %lld bytes in use before, %lld after (%lld with the "
          "pixmap cache)",
          rounds, static_cast<long long>(before), static_cast<long long>(after),
          static_cast<long long>(withCache));
    // A window left behind would be several KiB a round: its widgets, their private data and
    // texts. What stays is Qt's table of the pixmap cache's names, a few hundred bytes for each
    // About box drawn (its entries go only when a name is asked for again).
    QVERIFY2(after - before < rounds * 1024,
             qPrintable(u"grew by %1 bytes over %2 rounds"_s.arg(after - before).arg(rounds)));
}

SAYARINO_TEST_MAIN(TestEndurance)
#include "tst_endurance.moc"
