// Multi-select edit mode of the record list (toolsButton, checkAction, configureToolbarItems, updateToolBar,
// isListBusy, hideControlsForEditMode, deleteTool, deleteTracks, editTool).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "VORNMurmurcase/editing/EditMode.h"
#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// File name for the current skin: "settings" becomes "settings1.png" for skin 1 and "settings.png"
// for the others.
std::string skinned(std::string const& base)
{
    return base + (skin_number == 1 ? "1" : "") + ".png";
}

// AlwaysOriginal keeps the picture's own colours; a bar would otherwise draw it in its tint
// colour.
ui::Image untinted(std::string const& base)
{
    return ui::Image::named(skinned(base)).withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
}

// Borrowed pointer, owned by the navigation item. It is null when there is no item at that index,
// which setItem accepts.
ui::BarButtonItem* leftItem(C& screen, std::size_t index)
{
    auto const& items = screen.navigationItem().leftBarButtonItems();
    return index < items.size() ? items[index].get() : nullptr;
}

// Changes the image and, when `enabled` is given, the state; without it the state stays as it was.
// An item built around a button needs both on the button too, because that is what the user sees
// and taps.
void setItem(ui::BarButtonItem* item, std::string const& image, std::optional<bool> enabled = std::nullopt)
{
    if (!item)
        return;
    item->setImage(untinted(image));
    if (auto* button = dynamic_cast<ui::Button*>(item->customView())) {
        button->setImage(untinted(image));
        if (enabled)
            button->setEnabled(*enabled);
    }
    if (enabled)
        item->setEnabled(*enabled);
}

// The checked rows; with a transfer running, the rows whose records are queued for it.
void checkForEntering(C& screen)
{
    // One entry per row, all "NO" to begin with; a running Dropbox sync leaves it at that.
    screen.checksArray.assign(screen.i_files.size(), "NO");
    if (screen.isTransferBusy()) {
        if (screen.isSyncingDrBox)
            return;
        // While every path met is plain (and plain names compare by their bytes), a set of views into the queue
        // answers; from the first other path on, the name index with its collation keys.
        auto const& queue = screen.mainArr;
        bool const plainQueue = lib::detail::plainNamesCompareByBytes()
            && std::all_of(queue.begin(), queue.end(), [](std::string const& p) { return lib::detail::isPlainName(p); });
        // The views point into the strings of mainArr. That holds because the set lives only
        // within this call and nothing here changes the queue.
        std::unordered_set<std::string_view> plain;
        if (plainQueue)
            plain.insert(queue.begin(), queue.end());
        // Built at most once, at the first row that needs it, and then used for all rows that
        // follow. If the queue itself holds a name that is not plain, this happens at the first
        // row.
        std::optional<lib::detail::NameIndex<bool>> keyed;
        auto isQueued = [&](std::string const& path) {
            if (plainQueue && !keyed && lib::detail::isPlainName(path))
                return plain.count(path) > 0;
            if (!keyed) {
                keyed.emplace();
                keyed->reserve(queue.size());
                for (auto const& entry : queue)
                    keyed->insert(entry, true);
            }
            return keyed->find(path) != nullptr;
        };
        auto const folder = TTrackrInfo::folderForAll();
        // One buffer is refilled for each row, and the folder is fetched once before the loop,
        // which keeps long lists cheap.
        std::string path;
        for (std::size_t i = 0; i < screen.i_files.size(); ++i) {
            screen.i_files[i]->fileNameInto(path, folder);
            if (isQueued(path))
                screen.checksArray[i] = "YES";
        }
    } else if (screen.i_files.isValidRow(screen.selected)) {
        // Without a transfer the selected record enters edit mode already checked, so toolsButton
        // must call this before it resets `selected`.
        screen.checksArray[std::size_t(screen.selected)] = "YES";
    }
}

// Changes only the look and the spoken label of the check-all box; the callers set
// isCheckbox_button_ON themselves.
void showCheckAll(C& screen, bool on)
{
    auto item = screen.navigationItem().rightBarButtonItem();
    if (!item)
        return;
    item->setImage(ui::Image::named(skinned(on ? "checkbox_on" : "checkbox_off")));
    item->setAccessibilityLabel(fnd::localized(on ? "Check box is selected" : "Check box is not selected"));
}

}

// Switches edit mode on or off. While a range is being chosen for appending, the same button calls
// deleteMidlButton instead and the mode stays as it is.
void C::toolsButton(ui::BarButtonItem*)
{
    if (isAppendActive) {
        deleteMidlButton();
        return;
    }
    fnd::Analytics::logEvent("ToolButton");
    editMode = !editMode;
    if (editMode) {
        // A row left over from the menu must not survive into edit mode: with indexPopUpMode at 0
        // or more, deleteTracks would take that one record instead of the checked ones.
        indexPopUpMode = -1;
        indexPopUpPath.clear();
        isBookmarkButtonEnabled = false;
        // Reads `selected`, which is reset further down, so the order of the two matters.
        checkForEntering(*this);
        isCheckbox_button_ON = false;
        setItem(leftItem(*this, 1), "controls_tool_active");
        if (auto* nav = navigationController())
            nav->toolbar().setBarStyle(skin_number == 1 ? ui::BarStyle::Black : ui::BarStyle::Default);
        hideControlsForEditMode(true);
        auto check = std::make_shared<ui::BarButtonItem>(ui::Image::named(skinned("checkbox_off")),
                                                         ui::BarButtonItem::Style::Plain,
                                                         [this](ui::BarButtonItem& b) { checkAction(&b); });
        check->setName("checkAllButton");
        check->setAccessibilityLabel(fnd::localized("Check box is not selected"));
        navigationItem().setRightBarButtonItem(check);
        selected = -1;
        setItem(leftItem(*this, 0), "settings", false);
        setItem(leftItem(*this, 2), "append", false);
        // Comes after the checks are filled, since the number of checked rows decides which tools
        // are enabled.
        updateToolBar();
    } else {
        isBookmarkButtonEnabled = true;
        hideControlsForEditMode(false);
        setItem(leftItem(*this, 1), "controls_tool");
        // During a transfer the checks are kept: they mark the records queued for it.
        if (!isTransferBusy())
            checksArray.clear();
        // The category name is cut to a width of 100 to fit the bar; if no shortened text comes
        // back, the full name is used.
        auto title = stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail,
                                                      strCategoryName, "...");
        auto category = std::make_shared<ui::BarButtonItem>(title.value_or(strCategoryName),
                                                            ui::BarButtonItem::Style::Plain,
                                                            [this](ui::BarButtonItem&) { actionCategory(nullptr); });
        category->setName("categoryButton");
        navigationItem().setRightBarButtonItem(category, true);
        selected = -1;
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(false);
        setItem(leftItem(*this, 0), "settings", true);
        setItem(leftItem(*this, 2), "append", true);
    }
    if (listView)
        listView->reloadData();
    if (i_files.empty()) {
        selected = -1;
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(false);
    }
    segmentControlEnable();
}

// Checks all rows or none, depending on the box and not on single rows: with the box off and three
// rows checked by hand, a tap checks everything.
void C::checkAction(ui::BarButtonItem*)
{
    bool const on = !isCheckbox_button_ON;
    checksArray.assign(i_files.size(), on ? "YES" : "NO");
    showCheckAll(*this, on);
    isCheckbox_button_ON = on;
    updateToolBar();
    if (listView)
        listView->reloadData();
}

// Builds the six tools of edit mode. They start disabled, and updateToolBar enables those that
// suit the checked rows.
void C::configureToolbarItems()
{
    auto make = [](char const* image, char const* name, char const* label, std::function<void()> action) {
        auto item = std::make_shared<ui::BarButtonItem>(untinted(image), ui::BarButtonItem::Style::Plain,
                                                        [action](ui::BarButtonItem&) { action(); });
        item->setName(name);
        item->setAccessibilityLabel(fnd::localized(label));
        item->setEnabled(false);
        return item;
    };
    deleteButtonTool = make("delete_tool", "deleteButtonTool", "Delete", [this] { deleteTool(); });
    compoundButtonTool = make("join_tool", "compoundButtonTool", "conjonction", [this] { compoundTool(); });
    editButtonTool = make("edit_tool", "editButtonTool", "Edit name:", [this] { editTool(); });
    sendButtonTool = make("send_tool", "sendButtonTool", "Send", [this] { sendTool(); });
    openInButtonTool = make("open_in_tool", "openInButtonTool", "Open In", [this] { openIn(); });
    moveToCategoryButtonTool = make("move_to_category_tool", "moveToCategoryButtonTool", "Move",
                                    [this] { moveToCategTool(nullptr); });
    // A single flexible space is used in all five gaps between the tools.
    auto space = ui::BarButtonItem::flexibleSpace();
    setToolbarItems({ deleteButtonTool, space, compoundButtonTool, space, editButtonTool, space, sendButtonTool,
                      space, openInButtonTool, space, moveToCategoryButtonTool });
}

// Tells whether a transfer is using the list. With automatic Dropbox saving, the senders are
// tested one by one and a stateFileEN other than -1 counts as busy; without it, isTransferBusy
// alone decides.
bool C::isListBusy() const
{
    bool const sending = (senderFtp && senderFtp->isSending()) || isSendingSkyDrive || isSendingBox
        || isSendingEvernote || soundCloudRequest != nullptr || isSendingGoogleDrive;
    // A Dropbox transfer counts in both forms: deletions would queue server paths into the queue it uses.
    if (isAutoDropBox)
        return sending || stateFileEN != -1 || isDownlodingOrUploaDrBox;
    return isTransferBusy();
}

// Does nothing outside edit mode or before the tools exist, so callers need not check. The rules
// themselves are in edit::toolbarEnabling, which gets the number of checked rows, whether "All" is
// shown, whether a join is running and whether the list is busy.
void C::updateToolBar()
{
    if (!editMode || !deleteButtonTool)
        return;
    edit::ToolbarEnabling const e = edit::toolbarEnabling(
        edit::checkedCount(checksArray, i_files.size()),
        fnd::Locale::compare(strCategoryName, fnd::localized("All")) == 0, isInserting, isListBusy());
    deleteButtonTool->setEnabled(e.remove);
    compoundButtonTool->setEnabled(e.join);
    editButtonTool->setEnabled(e.rename);
    sendButtonTool->setEnabled(e.send);
    openInButtonTool->setEnabled(e.openIn);
    moveToCategoryButtonTool->setEnabled(e.move);
}

// Fades the player controls out and lets the list fill the view, or brings them back. The toolbar
// moves the opposite way, except during a Dropbox sync, when it is left alone.
void C::hideControlsForEditMode(bool hide)
{
    std::vector<std::shared_ptr<ui::View>> const faded {
        prevButton, playButton, pausePlayButton, recordButton, pauseRecordButton, speedButton, stopButton,
        nextButton, volumeSlider, panSlider, volumeValueLable, panValueLable, volumeIcon, panIcon, addBookmarkButton,
    };
    auto* nav = navigationController();
    std::weak_ptr<bool> alive = m_alive;
    if (hide) {
        for (auto const& label : { songLable, infoTrack, currentTime })
            if (label)
                label->setHidden(true);
        if (addBookmarkButton)
            addBookmarkButton->setEnabled(false);
        // Measured before the animation, because once the list fills the view the difference would
        // be 0.
        if (listView && view())
            delta = float(view()->bounds().height() - listView->frame().height());
        // Run twice, inside the animation and again when it ends, so the final frame and alpha
        // hold even if something changed them in between.
        auto apply = [this, faded] {
            if (listView && view())
                listView->setFrame(view()->bounds());
            for (auto const& v : faded)
                if (v)
                    v->setAlpha(0);
        };
        // The completion may come after the screen is gone; `alive` is tested before `this` or
        // `nav` is used. The toolbar slides in only after the controls have faded.
        ui::View::animate(0.5, apply, [alive, apply, this, nav](bool) {
            if (alive.expired())
                return;
            apply();
            if (nav && !isSyncingDrBox)
                nav->setToolbarHidden(false, true);
        });
        return;
    }
    if (addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    for (auto const& label : { songLable, infoTrack, currentTime })
        if (label)
            label->setHidden(false);
    if (nav && !isSyncingDrBox)
        nav->setToolbarHidden(true, true);
    // Holds its own references to the views and does not touch `this`; the completion needs the
    // screen for resize, hence the test there.
    auto apply = [faded] {
        for (auto const& v : faded)
            if (v)
                v->setAlpha(1);
    };
    ui::View::animate(0.7, apply, [alive, apply, this](bool) {
        if (alive.expired())
            return;
        apply();
        resize();
    });
}

void C::deleteTool(ui::BarButtonItem*)
{
    std::size_t const n = edit::checkedCount(checksArray, i_files.size());
    if (n == 0)
        return;
    // One checked row gives "Delete Record", three give "Delete selected tracks? (3)", each part
    // localized.
    std::string const title = n == 1 ? fnd::localized("Delete") + " " + fnd::localized("Record")
                                     : fnd::localized("Delete selected tracks?") + fnd::stringWithFormat(" (%d)", int(n));
    auto sheet = ui::AlertController::make("", "", ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction::make(title, ui::AlertAction::Style::Destructive,
                                           [this](ui::AlertAction&) { deleteTracks(); }));
    sheet->addAction(ui::AlertAction::make(fnd::localized("Cancel"), ui::AlertAction::Style::Default));
    if (isIPad && view() && listView) {
        sheet->setSourceView(view());
        sheet->setSourceRect({ 0, view()->bounds().height(), listView->frame().width(), 0 });
    }
    present(sheet, true);
}

// Deletes either the checked rows or the single record named by indexPopUpPath; indexPopUpMode
// below 0 means the checks count. The other callers set both fields first, then rely on this
// method to clear them.
void C::deleteTracks()
{
    if (indexPopUpMode < 0) {
        // Paths are gathered before the first deletion, because deleteTrack may change i_files and
        // row numbers would then no longer match the checks.
        std::vector<std::string> paths;
        // The checks can be shorter than the list, for example empty outside edit mode; the
        // smaller size keeps both lookups in range.
        std::size_t const rows = std::min(checksArray.size(), i_files.size());
        for (std::size_t i = 0; i < rows; ++i)
            if (checksArray[i] == "YES")
                paths.push_back(i_files[i]->getFileName());
        for (auto const& path : paths)
            deleteTrack(path);
        for (auto& check : checksArray)
            if (check == "YES")
                check = "NO";
        // Started once after the loop, so the server deletions collected for all the records go
        // out together.
        if (isAutoDropBox && !dropboxDeletionPaths.empty())
            startdeleteDropBoxServerFiles2();
    } else {
        // The row chosen through the menu or the swipe, found again by its record: a list rebuilt meanwhile
        // never hands over another record.
        std::string const path = indexPopUpPath;
        indexPopUpMode = -1;
        indexPopUpPath.clear();
        if (!path.empty() && findTrackByPath(path))
            deleteTrack(path);
    }
    if (isIcloud)
        return;
    clearList();
    updateTrackList2(strFolderName, strCategoryName);
    if (listView)
        listView->reloadData();
    // The rebuilt list may have another length and order, so the checks are made anew to fit it,
    // and the check-all box goes off with them.
    checksArray.assign(i_files.size(), "NO");
    if (editMode) {
        isCheckbox_button_ON = false;
        showCheckAll(*this, false);
    }
    updateToolBar();
}

// Renames the first checked record only; the path is kept beside the index so that the record can
// still be identified if rows move while the dialog is open.
void C::editTool(ui::BarButtonItem*)
{
    std::int64_t const row = edit::firstChecked(checksArray, i_files.size());
    if (row < 0)
        return;
    editToolIndex = std::int32_t(row);
    editToolPath = i_files[std::size_t(row)]->getFileName();
    showDialog(i_files[std::size_t(row)]->name());
}
