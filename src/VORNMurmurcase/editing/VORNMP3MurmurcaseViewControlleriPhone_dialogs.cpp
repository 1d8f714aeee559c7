// The name dialogs of the main screen (showDialog, showSaveDialog); their answers go to clickedButtonAtIndex.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "foundation/Analytics.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Builds the alert both dialogs share without showing it; the caller must call show(). The name is
// put in without its extension, so "talk.mp3" is offered for editing as "talk".
std::shared_ptr<ui::AlertView> nameDialog(C& screen, std::string const& title, std::string const& message,
                                          std::string const& name)
{
    auto alert = std::make_shared<ui::AlertView>(title, message, &screen, fnd::localized("Cancel"),
                                                 std::vector<std::string> { fnd::localized("Ok") });
    alert->setAlertViewStyle(ui::AlertView::Style::PlainTextInput);
    if (ui::TextField* field = alert->textFieldAtIndex(0)) {
        field->setAutocapitalizationType(ui::AutocapitalizationType::Sentences);
        field->setText(fnd::path::deletingPathExtension(name));
    }
    return alert;
}

}

void C::showDialog(std::string const& name)
{
    // Cleared before the alert appears, so a cancel left over from an earlier dialog isn't taken
    // for this one's answer.
    wasPressedCancel = false;
    auto alert = nameDialog(*this, fnd::localized("Edit name:"), "", name);
    alert->show();
    // Selects the whole name once the alert is up, so typing replaces it; showSaveDialog leaves
    // the text unselected.
    if (ui::TextField* field = alert->textFieldAtIndex(0))
        field->selectAll();
}

void C::showSaveDialog(std::string const& name)
{
    wasPressedCancel = false;
    fnd::Analytics::logEvent("SaveDialog");
    nameDialog(*this, fnd::localized("New Recording"), fnd::localized("Enter a name for this recording"), name)->show();
}
