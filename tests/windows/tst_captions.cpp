// Every caption of the four windows, measured in the font it is drawn with: none may be cut,
// in width or in height, at its design size. ctest runs this once for each Japanese Gothic the
// set-up may install, each time with a font configuration that holds that font alone
// (FONTCONFIG_FILE), as on a machine where it is the only one; SAYARINO_EXPECTED_FONT names it.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "main_window/form1.h"
#include "tests/support/test_application.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QStyleOptionButton>

using namespace Qt::StringLiterals;

namespace {

QString family(const QFont &font)
{
    return QRawFont::fromFont(font).familyName();
}

// What a label needs to show its whole caption wrapped within its width, against what it has.
QString labelCut(const QLabel &label)
{
    const QFontMetricsF metrics(label.font());
    const QRectF room = label.contentsRect();
    const QRectF needed =
            metrics.boundingRect(QRectF(room.topLeft(), QSizeF(room.width(), 1e6)),
                                 int(label.alignment()) | Qt::TextWordWrap, label.text());
    // In whole pixels, as drawn: a fifth of a pixel of a line's descent below the edge is none.
    if (qRound(needed.width()) <= room.width() && qRound(needed.height()) <= room.height())
        return {};
    return u"%1: needs %2 × %3, has %4 × %5"_s.arg(label.text())
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
}

// A button's caption is one line within the button's contents, inside its bevel.
QString buttonCut(const QPushButton &button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect room =
            button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QFontMetricsF metrics(button.font());
    const QSizeF needed(metrics.horizontalAdvance(button.text()), metrics.height());
    if (qRound(needed.width()) <= room.width() && qRound(needed.height()) <= room.height())
        return {};
    return u"%1: needs %2 × %3, has %4 × %5"_s.arg(button.text())
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
}

QStringList cuts(const QWidget &window)
{
    QStringList found;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            found.append(labelCut(*label));
    }
    for (const QPushButton *button : window.findChildren<QPushButton *>())
        found.append(buttonCut(*button));
    found.removeAll(QString());
    return found;
}

} // namespace

class TestCaptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString expected = qEnvironmentVariable("SAYARINO_EXPECTED_FONT");
        QVERIFY2(!expected.isEmpty(), "run through ctest, which picks the font");
        QCOMPARE(family(runtime::defaultFont()), expected);
    }

    void cleanup()
    {
        test_support::unloadWindows(
                {main_window::Form1::Name, accessory::Form2::Name, accessory::Form4::Name});
    }

    void mainWindow()
    {
        const QStringList found = cuts(runtime::form<main_window::Form1>());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; "_s)));
    }

    void aboutWindow()
    {
        const QStringList found = cuts(runtime::form<accessory::Form2>());
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; "_s)));
    }

    void splash()
    {
        const app::Form3 splash;
        const QStringList found = cuts(splash);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; "_s)));
    }

    // The design captions and the texts of a tick, in the Japanese formats.
    void clock()
    {
        runtime::Application::instance().setClock(
                [] { return QDateTime(QDate(2026, 12, 22), QTime(13, 7, 49)); });
        accessory::Form4 &clock = runtime::form<accessory::Form4>();
        QStringList found = cuts(clock);
        clock.tmrTokei_Timer();
        found += cuts(clock);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u"; "_s)));
    }
};

SAYARINO_TEST_MAIN(TestCaptions)
#include "tst_captions.moc"
