#pragma once

// The user's mouse on the drive, folder and file lists, as the tests of the lists and of the
// main window make it.

#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

namespace test_support {

inline QListWidgetItem *entry(const QListWidget &list, const QString &text)
{
    const QList<QListWidgetItem *> found = list.findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.last();
}

// Where the user clicks the entry, after scrolling it into view.
inline QPoint centre(QListWidget &list, const QString &text)
{
    QListWidgetItem *item = entry(list, text);
    if (!item)
        return {-1, -1};
    list.scrollToItem(item);
    return list.visualItemRect(item).center();
}

inline void click(QListWidget &list, const QString &text)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre(list, text));
}

// A double click as the mouse makes it: press, release, press, double click, release.
// (QTest::mouseDClick alone sends the double click event only.)
inline void doubleClick(QListWidget &list, const QString &text)
{
    const QPoint at = centre(list, text);
    QWidget *viewport = list.viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// The user opens the drop-down and clicks the entry.
inline void pick(QComboBox &list, const QString &text)
{
    list.showPopup();
    QAbstractItemView *view = list.view();
    QTRY_VERIFY(view->isVisible());
    const int row = list.findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!view->isVisible());
}

} // namespace test_support
