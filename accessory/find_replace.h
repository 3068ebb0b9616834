#pragma once

#include "runtime/gui/choices.h"
#include "runtime/gui/controls.h"
#include "runtime/gui/forms.h"
#include "runtime/gui/key_commands.h"
#include "runtime/gui/text_box.h"
#include "runtime/gui/text_box_search.h"

#include <QPointer>

namespace accessory {

// Find and replace in a text area, beside its window; modeless. Its controls have real access
// keys (Alt with the underlined letter). What it was last asked stays for the run, also once
// it is closed: the next time it opens with it, and the keys of the next and the previous match
// look for it.
class FindReplace : public runtime::Form
{
    Q_OBJECT
public:
    static constexpr QStringView Name = u"FindReplace";
    enum class Mode { Find, Replace };

    FindReplace();

    // Shows the window for finding or replacing in the text area, the find field focused with
    // the area's selection in it when that is on one line.
    static void open(runtime::MultiLineTextBox &area, Mode mode);
    // The next (or previous) match of the last search in the text area; the window opens for
    // finding when nothing has been looked for yet.
    static void findAgain(runtime::MultiLineTextBox &area, bool up);

    void Form_Load() override;
    void Form_Unload();
    void txtFind_Enter();
    void cmdFindNext_Click();
    void cmdReplace_Click();
    void cmdReplaceAll_Click();
    void cmdClose_Click();

    runtime::Label lblFind {*this,
                            {.caption = QStringLiteral("検索する文字列(&N):"),
                             .rect = {120, 195, 1800, 255},
                             .alignment = runtime::Alignment::Right}};
    runtime::TextBox txtFind {*this, {.text = {}, .rect = {2010, 150, 2850, 330}}};
    runtime::Label lblReplace {*this,
                               {.caption = QStringLiteral("置換後の文字列(&P):"),
                                .rect = {120, 645, 1800, 255},
                                .alignment = runtime::Alignment::Right}};
    runtime::TextBox txtReplace {*this, {.text = {}, .rect = {2010, 600, 2850, 330}}};
    runtime::CheckBox chkMatchCase {*this,
                                    {.caption = QStringLiteral("大文字と小文字を区別する(&C)"),
                                     .rect = {240, 1170, 2850, 315}}};
    runtime::CheckBox chkWrap {*this,
                               {.caption = QStringLiteral("折り返して検索する(&W)"),
                                .rect = {240, 1560, 2850, 315},
                                .value = true}};
    runtime::Frame fraDirection {
            *this, {.caption = QStringLiteral("方向"), .rect = {3300, 1005, 1560, 1020}}};
    runtime::OptionButton optUp {
            fraDirection, {.caption = QStringLiteral("上へ(&U)"), .rect = {150, 300, 1350, 300}}};
    runtime::OptionButton optDown {
            fraDirection,
            {.caption = QStringLiteral("下へ(&D)"), .rect = {150, 630, 1350, 300}, .value = true}};
    runtime::CommandButton cmdFindNext {
            *this, {.caption = QStringLiteral("次を検索(&F)"), .rect = {5040, 150, 1560, 390}}};
    runtime::CommandButton cmdReplace {
            *this, {.caption = QStringLiteral("置換(&R)"), .rect = {5040, 600, 1560, 390}}};
    runtime::CommandButton cmdReplaceAll {
            *this, {.caption = QStringLiteral("すべて置換(&A)"), .rect = {5040, 1050, 1560, 390}}};
    runtime::CommandButton cmdClose {
            *this, {.caption = QStringLiteral("閉じる"), .rect = {5040, 1620, 1560, 390}}};
    runtime::KeyCommand keyClose {*this, {.keys = QKeySequence(Qt::Key_Escape)}};

private:
    // The search the controls ask for, kept as the run's last.
    const runtime::Search &asked();

    QPointer<runtime::MultiLineTextBox> m_area;
};

} // namespace accessory
