// The row menu of a long press (onLongPress, sendTitle, edit, move, deleteFromMenu, didHideEditMenu).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The square at the press, `inset` points in from its corner.
ui::Rect rectFromOrigin(ui::Point origin, int inset)
{
    // An inset of 3 gives a side of 64 - 3 - 1 = 60, so a press at (100, 200) yields a 60 by 60
    // square at (103, 203).
    double const side = 64 - inset - 1;
    return { origin.x + inset, origin.y + inset, side, side };
}

// The menu's row, found again by its record; -1 when the list no longer holds it.
std::int64_t chosenRow(C const& screen)
{
    // indexPopUpMode only tells whether a row was chosen; which row it is now follows from the
    // stored path, as the list may have been sorted since.
    if (screen.indexPopUpMode < 0 || screen.indexPopUpPath.empty())
        return -1;
    return screen.getIndTrackByPath(screen.indexPopUpPath);
}

}

// Menu title for the preferred way of sending: 6 gives "By DropBox", while 0 and anything outside
// 0 to 9 give the plain "Send". The result is localized.
std::string C::sendTitle(std::int64_t senderPreffered)
{
    static char const* const titles[] = { "Send",            "By E-mail",  "By FTP",       "By HTTP",
                                          "By SoundCloud",   "By Google Drive", "By DropBox", "By SkyDrive",
                                          "By Box",          "By Evernote" };
    if (senderPreffered < 0 || senderPreffered > 9)
        return fnd::localized("Send");
    return fnd::localized(titles[senderPreffered]);
}

// Shows the row menu once the press has ended, and only when nothing plays, records, is being
// edited or transferred.
void C::onLongPress(ui::GestureRecognizer& recognizer)
{
    if (eAudioState() != kAudioStopped || editMode || isAppendActive || isListBusy())
        return;
    if (recognizer.state() != ui::GestureRecognizer::State::Ended || !listView)
        return;
    // The previous choice is dropped before the hit test, so a press beside the rows leaves no row
    // chosen.
    wasActionPopUp = false;
    selected = -1;
    indexPopUpMode = -1;
    indexPopUpPath.clear();
    ui::Point const at = recognizer.locationIn(listView.get());
    auto row = listView->indexPathForRow(at);
    if (!row || !i_files.isValidRow(row->row))
        return;
    indexPopUpMode = sendingIndex = std::int32_t(row->row);
    // The path is kept beside the row number because edit and deleteFromMenu find the record by
    // it.
    indexPopUpPath = i_files[std::size_t(row->row)]->getFileName();
    // As with UIKit's menu controller, the menu needs a first responder to appear for.
    becomeFirstResponder();
    std::vector<ui::MenuController::Item> items {
        { fnd::localized("Edit"), [this] { edit(); } },
        { sendTitle(fnd::UserDefaults::standard().integerForKey("SenderPreffered")),
          [this] {
              // Set before the command does its work: didHideEditMenu then leaves the chosen row
              // alone.
              wasActionPopUp = true;
              send();
          } },
    };
    if (fnd::Locale::compare(strCategoryName, fnd::localized("All")) != 0)
        items.push_back({ fnd::localized("Move"), [this] { move(); } });
    items.push_back({ fnd::localized("Delete"), [this] { deleteFromMenu(); } });
    ui::Rect const square = rectFromOrigin(at, 3);
    listView->setNeedsDisplay();
    auto& menu = ui::MenuController::shared();
    menu.setMenuItems(std::move(items));
    menu.setTargetRect(square, listView.get());
    menu.setMenuVisible(true, true);
}

// Opens the name dialog for the menu's row. Index and path are stored together, just as editTool
// does for a checked row, so both entries share one dialog.
void C::edit()
{
    wasActionPopUp = true;
    std::int64_t const row = chosenRow(*this);
    if (row < 0)
        return;
    editToolIndex = std::int32_t(row);
    editToolPath = indexPopUpPath;
    showDialog(i_files[std::size_t(row)]->name());
}

void C::move()
{
    wasActionPopUp = true;
    moveToCategTool(nullptr);
}

// Asks before deleting. indexPopUpMode and indexPopUpPath must still be set when the user
// confirms, since deleteTracks takes the record from them and not from the checks.
void C::deleteFromMenu()
{
    wasActionPopUp = true;
    std::int64_t const row = chosenRow(*this);
    if (row < 0)
        return;
    std::string const name = i_files[std::size_t(row)]->name();
    auto sheet = ui::AlertController::make(needToShowExtantionFile ? name : fnd::path::deletingPathExtension(name),
                                           "", ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction::make(fnd::localized("Delete") + " " + fnd::localized("Record"),
                                           ui::AlertAction::Style::Destructive,
                                           [this](ui::AlertAction&) { deleteTracks(); }));
    sheet->addAction(ui::AlertAction::make(fnd::localized("Cancel"), ui::AlertAction::Style::Default));
    // On iPad an action sheet is a popover and needs an anchor; this one is a strip of zero height
    // along the bottom edge of the view.
    if (isIPad && view() && listView) {
        sheet->setSourceView(view());
        sheet->setSourceRect({ 0, view()->bounds().height(), listView->frame().width(), 0 });
    }
    present(sheet, true);
}

void C::didHideEditMenu(fnd::Notification const&)
{
    // The menu hides before the chosen command runs: the row is let go on the next turn, when no command took it.
    std::weak_ptr<bool> alive = m_alive;
    // The block may run after the screen is gone, so `alive` is tested before any member is read.
    fnd::DispatchQueue::main().async([this, alive] {
        if (alive.expired() || wasActionPopUp)
            return;
        indexPopUpMode = -1;
        indexPopUpPath.clear();
    });
}
