// Joining two records (fileToAdd, trt) and the toolbar's join item (compoundTool).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/EditFlow.h"
#include "VORNMurmurcase/editing/EditMode.h"
#include "VORNMurmurcase/editing/SelectRecordsListController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// What a join still needs when its background job ends. It is copied into the completion, so a
// list that was sorted or rebuilt meanwhile does not matter.
struct JoinRun {
    std::string first;
    std::string second;
    float firstDurationMs;
};

// The joined record under its name, filed and with its bookmark at the seam; false when it could not be placed.
bool placeJoin(C& screen, JoinRun const& run, std::string const& temporary)
{
    auto base = [](std::string const& path) { return fnd::path::deletingPathExtension(fnd::path::lastPathComponent(path)); };
    auto state = screen.libraryState();
    // Joining one.m4a and two.m4a asks for the name "one+two" with the first record's extension.
    // Names still being produced by other edits are passed along as well.
    lib::ValidName name = lib::getValidEditName(state, fnd::stringWithFormat("%@+%@", base(run.first), base(run.second)),
                                                fnd::path::pathExtension(run.first), lib::EditNumbering::BareFirst,
                                                screen.editNamesInFlight);
    // On failure the temporary file is left where it is; finishJoin removes it.
    if (!name || !edit::moveIntoPlace(temporary, name.path))
        return false;
    std::string const fileName = fnd::path::lastPathComponent(name.path);
    auto& map = screen.i_files_categories;
    // The total grows by one whatever category is shown, but a category entry is written only for
    // a named one: "All" and "Uncategorized" get none.
    map.setCountAllTracks(map.countAllTracks() + 1);
    if (screen.strCategoryName != fnd::localized("All") && screen.strCategoryName != fnd::localized("Uncategorized")) {
        map.addObject(fileName, screen.strCategoryName);
        screen.storeCategories();
    }
    std::string const bookmarkFile = C::getAudioController().bookmarkPath() + fileName + ".bm";
    (void)fnd::FileManager::createDirectory(C::getAudioController().bookmarkPath());
    Bookmarks marks;
    // The seam lies where the first record ends: a first record of 12500 ms puts the bookmark at
    // 12500, while fileToAdd gives the job a start of 12.5 seconds.
    marks.insert(std::int32_t(run.firstDurationMs), Bookmarks::NSStringToStringW(fnd::localized("conjonction")));
    (void)marks.save(bookmarkFile);
    if (screen.isAutoDropBox)
        screen.autoSaveToDropBoxBookmark(bookmarkFile);

    // Edit mode keeps the list and adds one row through trt; otherwise the list is rebuilt and the
    // new record becomes the selected one. Either way the row is looked up by path afterwards,
    // because sorting decides where it lands.
    if (screen.editMode) {
        screen.trt(name.path);
        if (std::int64_t row = screen.getIndTrackByPath(name.path); row != -1 && screen.listView)
            screen.listView->scrollToRow(ui::IndexPath::make(row), ui::ScrollPosition::Top, true);
    } else {
        screen.clearList();
        screen.updateTrackList2(screen.strFolderName, screen.strCategoryName);
        if (screen.listView)
            screen.listView->reloadData();
        if (std::int64_t row = screen.getIndTrackByPath(name.path); row != -1)
            screen.selected = row;
        screen.updateToolBar();
    }
    return true;
}

// Common end of a join, good or bad. The temporary file goes unless it was moved into place, and
// isInserting is cleared before updateToolBar, which reads it to decide what to enable.
void finishJoin(C& screen, JoinRun const& run, int result, std::string const& temporary)
{
    bool const placed = result == 0 && placeJoin(screen, run, temporary);
    if (!placed && !temporary.empty() && fnd::FileManager::exists(temporary))
        (void)fnd::FileManager::remove(temporary);
    screen.isInserting = false;
    screen.updateToolBar();
}

}

// Mind the argument order: the record to be appended comes first, the one it is appended to
// second. isInserting stays set from here until finishJoin, or until the early return below.
void C::fileToAdd(std::string const& second, std::string const& first)
{
    if (compoundButtonTool)
        compoundButtonTool->setEnabled(false);
    isInserting = true;
    // A record that left the list while the picker was open (an iCloud rebuild) ends the join: its length is
    // unknown, and reading it as 0 would put the second record first.
    auto item = findTrackByPath(first);
    std::optional<edit::EditorJob> job = item ? edit::makeJob(first, second) : std::nullopt;
    std::string const temporary = job ? edit::makeUniqueTemporary(first) : std::string();
    // An empty path stands for three failures at once: the first record is gone, no job could be
    // made, or no temporary name was found. Past this test both `item` and `job` are set.
    if (temporary.empty()) {
        isInserting = false;
        updateToolBar();
        return;
    }
    JoinRun run { first, second, item->duration() };
    job->start = run.firstDurationMs / 1000.0;
    job->output = temporary;
    C* self = this;
    edit::runInBackground(*job, m_alive, [self, run, temporary](int result) { finishJoin(*self, run, result, temporary); });
}

// Adds one finished file to the list without rebuilding it. When its attributes cannot be read,
// size and creation date are left as the new item has them.
void C::trt(std::string const& path)
{
    auto item = std::make_shared<TTrackrInfo>(fnd::path::lastPathComponent(path), fnd::path::deletingLastPathComponent(path),
                                              fnd::path::pathExtension(path));
    i_files.push_back(item);
    if (auto attributes = fnd::FileManager::attributes(path)) {
        item->setSize(float(attributes->size));
        item->setCreationDate(attributes->creationDate);
    }
    item->setRecFlag(false);
    updateDurationRecordedTrack(*item);
    // Sorting comes after size, date and duration are filled in, so the order can take them into
    // account.
    sortBy(eHowToSort, isReverseSelf);
    if (listView)
        listView->reloadData();
    // Checks belong to row numbers, and the sort may have moved every row; old marks would now
    // point at other records, so all are reset along with the check-all box.
    checksArray.assign(i_files.size(), "NO");
    if (editMode && isCheckbox_button_ON) {
        if (auto check = navigationItem().rightBarButtonItem())
            check->setImage(ui::Image::named(skin_number == 1 ? "checkbox_off1.png" : "checkbox_off.png"));
        isCheckbox_button_ON = false;
    }
    updateToolBar();
}

void C::compoundTool(ui::BarButtonItem*)
{
    std::int64_t const row = edit::firstChecked(checksArray, i_files.size());
    if (row < 0)
        return;
    // The picker gets its own copy of the list: the records are shared, but later changes to the
    // order or length of i_files do not reach it.
    std::vector<std::shared_ptr<TTrackrInfo>> shown(i_files.begin(), i_files.end());
    auto picker = std::make_shared<SelectRecordsListController>(i_files[std::size_t(row)]->getFileName(), shown);
    picker->setPView(this);
    if (auto* nav = navigationController())
        nav->push(picker, true);
}
