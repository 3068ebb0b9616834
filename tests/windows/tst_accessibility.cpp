// The windows as assistive technology reads them through QAccessible: the role of each window,
// the names of the controls with no caption, the buttons named by their captions.

#include "accessory/form2.h"
#include "accessory/form4.h"
#include "app/form3.h"
#include "main_window/form1.h"
#include "tests/support/test_application.h"

#include <QAccessible>

using namespace Qt::StringLiterals;
using main_window::Form1;

namespace {

// Qt's accessibility cache owns the interface returned, so no caller deletes it. It is null for an
// object Qt offers none for, which is why the loops below check it before asking for its role.
QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // Runs after a failed test too, since QVERIFY and QCOMPARE return early. Form3 is missing
        // here because its test builds it as a local instead of loading it through runtime::form.
        test_support::unloadWindows({Form1::Name, accessory::Form2::Name, accessory::Form4::Name});
    }

    void windowsAndDialog()
    {
        // A local splash window goes away with the test. It is const, so the table below has to
        // cast that away to hold it as a plain Form pointer.
        const app::Form3 splash;
        const struct
        {
            runtime::Form *form;
            QAccessible::Role role;
        } windows[] = {
                {&runtime::form<Form1>(), QAccessible::Window},
                {&runtime::form<accessory::Form2>(), QAccessible::Dialog},
                {const_cast<app::Form3 *>(&splash), QAccessible::Window},
                {&runtime::form<accessory::Form4>(), QAccessible::Window},
        };
        for (const auto &[form, role] : windows) {
            QAccessibleInterface *window = accessible(form);
            QVERIFY(window);
            QCOMPARE(window->role(), role);
            // Compared with the form's own caption, not a literal, so this checks the link between
            // the two and survives a change of caption.
            QCOMPARE(window->text(QAccessible::Name), form->caption());
        }
    }

    // The About window's picture has a name that says what it shows.
    void aboutPicture()
    {
        accessory::Form2 &about = runtime::form<accessory::Form2>();
        QAccessibleInterface *picture = accessible(&about.Image1);
        QVERIFY(picture);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        QCOMPARE(picture->text(QAccessible::Name), u"鉛筆を添えた罫線のメモ用紙の絵"_s);
    }

    // Controls without a caption are checked against literal names. Four of the buttons are
    // checked against their own captions, so a button that lost its name while keeping its caption
    // fails here.
    void controlsOfTheMainWindow()
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        const struct
        {
            QWidget *control;
            QAccessible::Role role;
            QString name;
        } controls[] = {
                {&form.txtTargetFile, QAccessible::EditableText, u"ファイル名"_s},
                {&form.Drive1, QAccessible::ComboBox, u"ドライブ"_s},
                {&form.Dir1, QAccessible::List, u"フォルダー"_s},
                {&form.File1, QAccessible::List, u"ファイル"_s},
                {&form.txtDisplayBox, QAccessible::EditableText, u"テキスト"_s},
                {&form.cmdErase, QAccessible::PushButton, form.cmdErase.caption()},
                {&form.cmdOpen, QAccessible::PushButton, form.cmdOpen.caption()},
                {&form.cmdSave, QAccessible::PushButton, form.cmdSave.caption()},
                {&form.cmdExit, QAccessible::PushButton, form.cmdExit.caption()},
                {&form.cmdjikankakuninin, QAccessible::PushButton, u"時間確認"_s},
        };
        for (const auto &[control, role, name] : controls) {
            QAccessibleInterface *iface = accessible(control);
            QVERIFY(iface);
            QCOMPARE(iface->role(), role);
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        // The loop compares the button with itself, so one literal pins the text too. The
        // ampersand is the full-width character, which Qt does not take as a shortcut marker the
        // way it takes the ASCII one.
        QCOMPARE(form.cmdErase.caption(), u"消去(＆E)"_s);
    }

    // The drive list names itself and tells the selected drive as its value, and can be opened.
    void driveList()
    {
        Form1 &form = runtime::form<Form1>();
        runtime::show(form);
        QAccessibleInterface *drives = accessible(&form.Drive1);
        QCOMPARE(drives->text(QAccessible::Value), form.Drive1.currentText());
        // The one child is the list of the drop-down, reachable although the test never opens it.
        QCOMPARE(drives->childCount(), 1);
        QCOMPARE(drives->child(0)->role(), QAccessible::List);
        // This is the action through which assistive technology opens the list without a mouse.
        QVERIFY(drives->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::showMenuAction()));
    }
};

// The macro's main builds the Application before the test object and destroys it after, so widgets
// made in any test have an application to live in.
SAYARINO_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
