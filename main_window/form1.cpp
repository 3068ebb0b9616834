/*
 * Connects the main window's controls and keys to handlers that load, edit and save one text file.
 * The drive list feeds the folder list, that feeds the file list, and a clicked file name lands in
 * txtTargetFile. Open and Save each build their path afresh from Dir1 and that box, so no current
 * file is remembered between them. The find and replace keys hand txtDisplayBox to the accessory
 * window's code.
 */
#include "form1.h"

#include "accessory/find_replace.h"
#include "accessory/form2.h"
#include "accessory/form4.h"
#include "runtime/files/messages.h"
#include "runtime/gui/events.h"
#include "runtime/gui/services.h"
#include "text_file/target_path.h"
#include "text_file/text_file.h"

namespace main_window {

using runtime::on;

namespace {

// Sizes are in twips, 1440 to the inch: at 96 dpi 15 make a pixel, so 6225 by 6075 is 415 by 405
// pixels.
const runtime::FormDesign design {
        .caption = QStringLiteral("Form1"),
        .clientWidth = 6225,
        .clientHeight = 6075,
        .hasMenu = true,
};

const QString productName = QStringLiteral("サヤリノ");

} // namespace

Form1::Form1() : Form(design)
{
    on(&cmdErase, &runtime::CommandButton::click, this, &Form1::cmdErase_Click);
    on(&cmdOpen, &runtime::CommandButton::click, this, &Form1::cmdOpen_Click);
    on(&cmdSave, &runtime::CommandButton::click, this, &Form1::cmdSave_Click);
    on(&cmdExit, &runtime::CommandButton::click, this, &Form1::cmdExit_Click);
    on(&cmdjikankakuninin, &runtime::CommandButton::click, this, &Form1::cmdjikankakuninin_Click);
    on(&Drive1, &runtime::DriveList::change, this, &Form1::Drive1_Change);
    on(&Dir1, &runtime::DirList::change, this, &Form1::Dir1_Change);
    on(&File1, &runtime::FileList::click, this, &Form1::File1_Click);
    on(&Men_HVer, &runtime::MenuItem::click, this, &Form1::Men_HVer_Click);
    on(&keyFind, &runtime::KeyCommand::press, this, &Form1::keyFind_Press);
    on(&keyFindNext, &runtime::KeyCommand::press, this, &Form1::keyFindNext_Press);
    on(&keyFindPrevious, &runtime::KeyCommand::press, this, &Form1::keyFindPrevious_Press);
    on(&keyReplace, &runtime::KeyCommand::press, this, &Form1::keyReplace_Press);
    // What assistive technology calls the controls that have no caption of their own; the
    // file-name box after the label beside it.
    txtTargetFile.setAccessibleName(QStringLiteral("ファイル名"));
    Drive1.setAccessibleName(QStringLiteral("ドライブ"));
    Dir1.setAccessibleName(QStringLiteral("フォルダー"));
    File1.setAccessibleName(QStringLiteral("ファイル"));
    txtDisplayBox.setAccessibleName(QStringLiteral("テキスト"));
}

void Form1::cmdErase_Click()
{
    txtTargetFile.setText(QString());
    txtDisplayBox.setText(QString());
}

void Form1::cmdExit_Click()
{
    runtime::MsgBox(QStringLiteral("プログラムを終了します"));
    // The result of the message box is not looked at, so the program ends however the box is
    // closed.
    runtime::End();
}

void Form1::cmdOpen_Click()
{
    const QString target = text_file::targetPath(Dir1.path(), txtTargetFile.text());
    runtime::CaptionScope busy(*this, QStringLiteral("読み込み中・・・"));
    const text_file::Opened file = text_file::open(target);
    // Set only once open() has returned: if it throws, the text already in the box stays.
    txtDisplayBox.setText(*file.text);
    // Comes before the notices, so the busy caption is finished with before a message box waits
    // for the user.
    busy.done(productName);
    if (const QString notice = runtime::openNotice(target, file.findings); !notice.isEmpty())
        runtime::MsgBox(notice);
    if (!file.leftCopies.empty())
        runtime::MsgBox(runtime::leftCopiesNotice(target, file.leftCopies));
}

void Form1::cmdSave_Click()
{
    // The path follows the controls as they are now: choosing another folder after Open makes Save
    // write there.
    const QString target = text_file::targetPath(Dir1.path(), txtTargetFile.text());
    runtime::CaptionScope busy(*this, QStringLiteral("書き込み中・・・"));
    const std::vector<runtime::LeftCopy> removed = text_file::write(target, txtDisplayBox.text());
    busy.done(productName);
    if (!removed.empty())
        runtime::MsgBox(runtime::leftCopiesNotice(target, removed, true));
}

void Form1::Drive1_Change()
{
    // File1 is not touched here; it gets its path in Dir1_Change, on Dir1's own change event.
    Dir1.setPath(Drive1.drive());
}

void Form1::Dir1_Change()
{
    File1.setPath(Dir1.path());
}

void Form1::File1_Click()
{
    // Only the name is copied; the folder is joined to it when Open or Save runs.
    txtTargetFile.setText(File1.fileName());
}

void Form1::cmdjikankakuninin_Click()
{
    runtime::show<accessory::Form4>();
}

void Form1::Men_HVer_Click()
{
    runtime::show<accessory::Form2>();
}

void Form1::keyFind_Press()
{
    accessory::FindReplace::open(txtDisplayBox, accessory::FindReplace::Mode::Find);
}

void Form1::keyFindNext_Press()
{
    // The flag is the direction: false for the next match, true for the previous one.
    accessory::FindReplace::findAgain(txtDisplayBox, false);
}

void Form1::keyFindPrevious_Press()
{
    accessory::FindReplace::findAgain(txtDisplayBox, true);
}

void Form1::keyReplace_Press()
{
    accessory::FindReplace::open(txtDisplayBox, accessory::FindReplace::Mode::Replace);
}

} // namespace main_window
