/*
 * Drives one shared search window over the text area that open() was last given. The button
 * handlers wrap that area in a TextBoxSearch, pass it the criteria from asked(), and then either
 * keep the window clear of the match or report in a message box. asked() also writes the criteria
 * to runtime::lastSearch(), which Form_Load reads back into the controls and findAgain falls back
 * on while the window is not loaded.
 */
#include "find_replace.h"

#include "runtime/files/messages.h"
#include "runtime/gui/events.h"
#include "runtime/gui/services.h"

namespace accessory {

using runtime::on;

namespace {
const runtime::FormDesign design {
        .caption = QStringLiteral("検索"),
        .clientWidth = 6720,
        .clientHeight = 2175,
        .border = runtime::BorderStyle::FixedDialog,
        .showInTaskbar = false,
};
} // namespace

FindReplace::FindReplace() : Form(design)
{
    on(this, &runtime::Form::unloaded, this, &FindReplace::Form_Unload);
    on(&txtFind, &runtime::TextBox::returnPressed, this, &FindReplace::txtFind_Enter);
    on(&cmdFindNext, &runtime::CommandButton::click, this, &FindReplace::cmdFindNext_Click);
    on(&cmdReplace, &runtime::CommandButton::click, this, &FindReplace::cmdReplace_Click);
    on(&cmdReplaceAll, &runtime::CommandButton::click, this, &FindReplace::cmdReplaceAll_Click);
    on(&cmdClose, &runtime::CommandButton::click, this, &FindReplace::cmdClose_Click);
    on(&keyClose, &runtime::KeyCommand::press, this, &FindReplace::cmdClose_Click);
    // The labels' access keys go to the fields beside them.
    lblFind.setBuddy(&txtFind);
    lblReplace.setBuddy(&txtReplace);
    txtFind.setAccessibleName(QStringLiteral("検索する文字列"));
    txtReplace.setAccessibleName(QStringLiteral("置換後の文字列"));
}

void FindReplace::open(runtime::MultiLineTextBox &area, Mode mode)
{
    FindReplace &window = runtime::form<FindReplace>();
    const runtime::TextBoxSearch search(area);
    // A window already open for another area is retargeted here, so later button clicks act on
    // this one.
    window.m_area = &area;
    window.setCaption(mode == Mode::Find ? QStringLiteral("検索") : QStringLiteral("置換"));
    if (const QString line = search.selectedLine(); !line.isEmpty())
        window.txtFind.setText(line);
    // Only a hidden window is placed, so one the user has moved stays where it is.
    if (!window.isVisible())
        search.placeBeside(window);
    runtime::show(window);
    window.txtFind.setFocus(Qt::ShortcutFocusReason);
    window.txtFind.selectAll();
}

void FindReplace::findAgain(runtime::MultiLineTextBox &area, bool up)
{
    FindReplace *window =
            runtime::forms().isLoaded<FindReplace>() ? &runtime::form<FindReplace>() : nullptr;
    // A copy, so the direction set below changes neither the stored search nor the option buttons.
    // With the window loaded, asked() first takes in whatever its fields hold now.
    runtime::Search search = window ? window->asked() : runtime::lastSearch();
    if (search.text.isEmpty())
        return open(area, Mode::Find);
    search.up = up;
    runtime::TextBoxSearch found(area);
    if (!found.findNext(search))
        runtime::MsgBox(runtime::notFoundNotice(search.text));
    else if (window)
        found.keepClear(*window);
}

void FindReplace::Form_Load()
{
    const runtime::Search &last = runtime::lastSearch();
    txtFind.setText(last.text);
    txtReplace.setText(last.replacement);
    chkMatchCase.setValue(last.matchCase);
    chkWrap.setValue(last.wrap);
    optUp.setValue(last.up);
    optDown.setValue(!last.up);
}

void FindReplace::Form_Unload()
{
    // Called for its side effect: it stores the fields, even if no search was run with them.
    asked();
    // Back to the text it searched, as the keys left it.
    if (m_area)
        m_area->window()->activateWindow();
}

void FindReplace::txtFind_Enter()
{
    cmdFindNext_Click();
}

void FindReplace::cmdFindNext_Click()
{
    // The QPointer is null before the first open() and again once the text area is destroyed; the
    // click then does nothing.
    if (!m_area)
        return;
    runtime::TextBoxSearch search(*m_area);
    if (search.findNext(asked()))
        search.keepClear(*this);
    else
        runtime::MsgBox(runtime::notFoundNotice(txtFind.text()));
}

void FindReplace::cmdReplace_Click()
{
    if (!m_area)
        return;
    runtime::TextBoxSearch search(*m_area);
    if (search.replace(asked()))
        search.keepClear(*this);
    else
        runtime::MsgBox(runtime::notFoundNotice(txtFind.text()));
}

void FindReplace::cmdReplaceAll_Click()
{
    if (!m_area)
        return;
    const auto replaced = runtime::TextBoxSearch(*m_area).replaceAll(asked());
    // A refusal is tested first, so it is reported whatever the count. Otherwise a count of 3
    // gives the replaced notice and 0 the not-found one.
    runtime::MsgBox(replaced.refused ? runtime::replaceMemoryNotice(replaced.refused->need,
                                                                    replaced.refused->available)
                            : replaced.count > 0 ? runtime::replacedNotice(replaced.count)
                                                 : runtime::notFoundNotice(txtFind.text()));
}

void FindReplace::cmdClose_Click()
{
    runtime::unload(*this);
}

const runtime::Search &FindReplace::asked()
{
    runtime::Search &last = runtime::lastSearch();
    // The whole record is overwritten through the reference, and optUp alone decides the
    // direction.
    last = {.text = txtFind.text(),
            .replacement = txtReplace.text(),
            .matchCase = chkMatchCase.value(),
            .wrap = chkWrap.value(),
            .up = optUp.value()};
    return last;
}

} // namespace accessory
