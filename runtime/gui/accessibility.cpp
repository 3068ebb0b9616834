#include "accessibility.h"

#include "controls.h"
#include "forms.h"
#include "text_box_accessible.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>

namespace runtime {

namespace {

class AccessibleForm : public QAccessibleWidget
{
public:
    explicit AccessibleForm(Form *form)
        : QAccessibleWidget(form,
                            form->windowType() == Qt::Dialog ? QAccessible::Dialog
                                                             : QAccessible::Window)
    { }
};

// Qt's own interface for a combo box is not public; this one keeps what a user of assistive
// technology needs of it: the name, the value, the list of entries as its child, opening it.
// The drive list is the windows' only combo box; it is known here by what it is built on, so
// that this file needs nothing above the windows.
class AccessibleDriveList : public QAccessibleWidget
{
public:
    explicit AccessibleDriveList(QComboBox *list) : QAccessibleWidget(list, QAccessible::ComboBox)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return list()->currentText();
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList {showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *list() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (auto *form = qobject_cast<Form *>(object); form && form->isWindow())
        return new AccessibleForm(form);
    if (auto *list = qobject_cast<QComboBox *>(object))
        return new AccessibleDriveList(list);
    // A picture is a graphic, whatever Qt makes of the label it is drawn on.
    if (auto *picture = qobject_cast<PictureBox *>(object))
        return new QAccessibleWidget(picture, QAccessible::Graphic);
    // Asked before QScintilla's own factory, which answers for the class the box is built on.
    if (auto *box = qobject_cast<MultiLineTextBox *>(object))
        return new TextBoxAccessible(box);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    QAccessible::installFactory(accessibleFor);
}

} // namespace runtime
