#pragma once

#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/key_commands.h"
#include "runtime/gui/lists.h"
#include "runtime/gui/text_box.h"

namespace main_window {

// The working window: a file name, the drive, folder and file lists, the text area, five
// commands and the Help menu. All the document state there is lives in these controls.
class Form1 : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"Form1";

    Form1();

    // Clear and Exit.
    void cmdErase_Click();
    void cmdExit_Click();
    // Open and Save.
    void cmdOpen_Click();
    void cmdSave_Click();
    // The location chooser.
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    // The accessory windows.
    void cmdjikankakuninin_Click();
    void Men_HVer_Click();
    // Find and replace in the text area: the keys of the window, also in the text area's menu.
    void keyFind_Press();
    void keyFindNext_Press();
    void keyFindPrevious_Press();
    void keyReplace_Press();

    // In tab order, with the design values of the window's table (twips).
    runtime::Label Label1 {*this,
                           {.caption = QStringLiteral("ファイル名(＆N)"),
                            .rect = {600, 240, 1695, 255},
                            .font = runtime::Font {.points = 12},
                            .alignment = runtime::Alignment::Right}};
    runtime::TextBox txtTargetFile {*this, {.text = {}, .rect = {2520, 240, 2415, 270}}};
    // The place the three lists choose, which File1's clicks put into txtTargetFile.
    runtime::LocationChooser location {*this, txtTargetFile};
    runtime::DriveList Drive1 {location, {.rect = {120, 840, 2175, 300}}};
    runtime::DirList Dir1 {location, {.rect = {120, 1440, 2175, 1770}}};
    runtime::FileList File1 {
            location, {.rect = {2520, 840, 2415, 2250}, .pattern = QStringLiteral("*.txt*")}};
    runtime::MultiLineTextBox txtDisplayBox {*this, {.text = {}, .rect = {120, 3480, 4815, 2535}}};
    runtime::CommandButton cmdErase {*this,
                                     {.caption = QStringLiteral("消去(＆E)"),
                                      .rect = {5040, 120, 1095, 615},
                                      .font = runtime::Font {.points = 11.25}}};
    runtime::CommandButton cmdOpen {*this,
                                    {.caption = QStringLiteral("開く(＆O)"),
                                     .rect = {5040, 960, 1095, 615},
                                     .font = runtime::Font {.points = 11.25}}};
    runtime::CommandButton cmdSave {*this,
                                    {.caption = QStringLiteral("保存(＆S)"),
                                     .rect = {5040, 1920, 1095, 615},
                                     .font = runtime::Font {.points = 11.25}}};
    runtime::CommandButton cmdExit {*this,
                                    {.caption = QStringLiteral("終了(＆X)"),
                                     .rect = {5040, 2880, 1095, 615},
                                     .font = runtime::Font {.points = 11.25}}};
    runtime::CommandButton cmdjikankakuninin {*this,
                                              {.caption = QStringLiteral("時間確認"),
                                               .rect = {5040, 3840, 1215, 615},
                                               .font = runtime::Font {.points = 12}}};

    runtime::Menu Men_H {*this, {.caption = QStringLiteral("ヘルプ(＆H)")}};
    runtime::MenuItem Men_HVer {Men_H, {.caption = QStringLiteral("バージョン情報")}};

    // Keys of the window, with no visible part; those with a caption are also at the end of the
    // text area's context menu.
    runtime::KeyCommand keyFind {
            *this,
            {.keys = QKeySequence(Qt::CTRL | Qt::Key_F), .caption = QStringLiteral("検索…")}};
    runtime::KeyCommand keyFindNext {
            *this, {.keys = QKeySequence(Qt::Key_F3), .caption = QStringLiteral("次を検索")}};
    runtime::KeyCommand keyReplace {
            *this,
            {.keys = QKeySequence(Qt::CTRL | Qt::Key_H), .caption = QStringLiteral("置換…")}};
    runtime::KeyCommand keyFindPrevious {*this, {.keys = QKeySequence(Qt::SHIFT | Qt::Key_F3)}};
};

} // namespace main_window
