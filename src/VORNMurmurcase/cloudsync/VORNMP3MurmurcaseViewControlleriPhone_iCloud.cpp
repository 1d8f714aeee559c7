// The main screen's iCloud mode: initializeiCloudAccess, switchOnToinitializeiCloudAccess, setupAndStartQuery,
// stopQuery, processFiles, updateFilesFromiCloud, getDeletedFullArray, updateTrackListiCloud,
// applyICloudUpkeep, didSelectItemAndMemorize, conflictMessage.
#include "VORNMurmurcase/cloudsync/ICloudFileList.h"
#include "VORNMurmurcase/cloudsync/ICloudListUpkeep.h"
#include "VORNMurmurcase/cloudsync/ICloudScreenLists.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/cloudsync/iCloudConflictViewController.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The controller keeps its query as an untyped pointer. The cast is valid as long as `query` is
// filled only with a MetadataQuery, as setupAndStartQuery does; a null pointer stays null.
std::shared_ptr<icloud::MetadataQuery> queryOf(std::shared_ptr<void> const& query)
{
    return std::static_pointer_cast<icloud::MetadataQuery>(query);
}

// Asks for the container off the main thread; `outcome` gets the answer on the main loop while the screen lives
// (the start-up asks from inside the screen's initialiser, before anyone holds it).
void checkContainer(C* screen, std::weak_ptr<bool> alive, std::function<void(C&, bool)> outcome)
{
    fnd::DispatchQueue::global().async([screen, alive, outcome] {
        // Looking up the container can take a long time, which is why it runs on a global queue
        // and only the yes or no travels back.
        bool const present = icloud::ubiquityContainerURL().has_value();
        fnd::DispatchQueue::main().async([screen, alive, outcome, present] {
            // The raw screen pointer may be used only after this test. A flag that has expired or
            // been set to false means that the screen is gone, and the answer is then dropped.
            if (auto flag = alive.lock(); flag && *flag)
                outcome(*screen, present);
        });
    });
}

// Turns iCloud off both in the running controller and in the stored setting; changing only one
// would leave the two in disagreement.
void fallBackToLocal(C& c)
{
    c.showAlert("", fnd::localized("iCloud not available"));
    c.setIsIcloud(false);
    fnd::UserDefaults::standard().setBool("isIcloud", false);
}

}

// Chooses the start-up mode from the container check. With a container, only folder, categories
// and query are set up here, and the rows arrive later through processFiles. Without one, the
// local list is built at once.
void C::initializeiCloudAccess()
{
    checkContainer(this, m_alive, [](C& c, bool present) {
        if (present) {
            c.strFolderName = LibraryLocations::getRootiCloudURL().value_or("");
            c.restoreCategories();
            c.setupAndStartQuery();
            return;
        }
        // The mode is switched before the categories are restored and the list is built, so that
        // both steps already run with iCloud off.
        fallBackToLocal(c);
        c.restoreCategories();
        c.strFolderName = LibraryLocations::getRootLocalURL();
        c.sweepingCategories();
        c.updateTrackList2(c.strFolderName, c.strCategoryName);
    });
}

// Serves a switch to iCloud on a running screen. Unlike in initializeiCloudAccess, a missing
// container only triggers the fallback here: folder, categories and rows are not rebuilt.
void C::switchOnToinitializeiCloudAccess()
{
    checkContainer(this, m_alive, [](C& c, bool present) {
        if (present)
            c.iCloudToOn();
        else
            fallBackToLocal(c);
    });
}

void C::setupAndStartQuery()
{
    // Ends an earlier query first, so that two queries never feed the same lists.
    stopQuery();
    auto started = std::make_shared<icloud::MetadataQuery>();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Both observers are tied to this query object, so notifications of other queries do not reach
    // the handlers. They are registered before start() so that no early result is missed.
    center.addObserver(this, icloud::MetadataQuery::kDidFinishGathering,
                       [this](fnd::Notification const& n) { processFiles(n); }, started.get());
    center.addObserver(this, icloud::MetadataQuery::kDidUpdate,
                       [this](fnd::Notification const& n) { updateFilesFromiCloud(n); }, started.get());
    // Stored before the start, because processFiles and updateFilesFromiCloud return at once while
    // `query` is null.
    query = started;
    started->start();
}

// Can be called when nothing runs. The observers go before the query is stopped, so stopping it
// cannot call back into the screen, and the reset makes a late handler call return early.
void C::stopQuery()
{
    if (!query)
        return;
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(this, icloud::MetadataQuery::kDidFinishGathering);
    center.removeObserver(this, icloud::MetadataQuery::kDidUpdate);
    queryOf(query)->stop();
    query.reset();
}

// Handles the end of the first gathering: shows a spinner over the list, lets the keeper build all
// the lists, then rebuilds the shown rows from them.
void C::processFiles(fnd::Notification const&)
{
    if (!query)
        return;
    // The indicator is made once and reused by later gatherings.
    if (!iCloudActivity)
        iCloudActivity = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::WhiteLarge);
    iCloudActivity->setColor(ui::Color::whiteColor());
    iCloudActivity->setHidesWhenStopped(true);
    if (listView)
        iCloudActivity->setFrame(listView->frame());
    if (auto* v = view())
        v->addSubview(iCloudActivity);
    iCloudActivity->startAnimating();

    auto weak = weak_from_this();
    // The pass may outlast the screen, so the completion holds only a weak pointer. No comparison
    // step is given: a gathering replaces the rows as a whole, where updateFilesFromiCloud works
    // out single changes.
    cloudsync::keeperOf(*this).startPass(queryOf(query), LibraryLocations::getRootiCloudURL().value_or(""),
                              cloudsync::ICloudPass::Gathering, {}, [weak](cloudsync::ICloudLists lists) {
        auto self = std::static_pointer_cast<C>(weak.lock());
        if (!self)
            return;
        // The lists are taken over first, since the count and the row rebuild below read
        // iCloudFiles.
        cloudsync::adopt(*self, lists);
        self->i_files_categories.setCountAllTracks(std::int64_t(self->iCloudFiles->size()));
        self->sweepingCategories();
        self->updateTrackListiCloud(self->strFolderName, self->strCategoryName);
        if (self->iCloudActivity)
            self->iCloudActivity->stopAnimating();
        if (auto* table = self->trackList())
            table->reloadData();
    });
}

// Handles later changes in three stages: copy the screen's state, compare it with the new lists
// during the pass, and apply the resulting actions to the rows afterwards. The rows are not
// rebuilt, so those without an action are left alone.
void C::updateFilesFromiCloud(fnd::Notification const&)
{
    // While anything records or plays the change is dropped; the next change after the stop rebuilds the lists.
    if (!query || !isStopState())
        return;
    // The comparison works on copies of the shown rows and of the category map, taken here on the main thread.
    std::vector<cloudsync::ShownRowCopy> rows;
    rows.reserve(i_files.size());
    for (auto const& item : i_files)
        rows.push_back({ item->name(), item->getFileName(), item->size(), item->duration(), item->isConflict(),
                         isTheSameFile(*item) });
    // Map and category are captured by value, so a category change on screen during the pass does
    // not affect the comparison. For the category of all records the map is not consulted, and
    // each name belongs.
    auto belongs = [map = i_files_categories, category = strCategoryName](std::string const& name) {
        return fnd::Locale::compare(category, lib::allCategoryName()) == 0 || map.belongsTheValue(name, category);
    };
    // Carries the result from the comparison to the completion. It is shared because both lambdas
    // are copied into the keeper and still have to mean the same vector.
    auto actions = std::make_shared<std::vector<cloudsync::UpkeepAction>>();
    auto compare = [rows, belongs, actions, remembered = strLastSelectedICloud,
                    append = isAppendActive](cloudsync::ICloudLists& lists) {
        *actions = cloudsync::compareICloudList(rows, *lists.files, belongs, remembered, append);
    };
    auto weak = weak_from_this();
    cloudsync::keeperOf(*this).startPass(queryOf(query), LibraryLocations::getRootiCloudURL().value_or(""),
                              cloudsync::ICloudPass::Update, compare, [weak, actions](cloudsync::ICloudLists lists) {
        auto self = std::static_pointer_cast<C>(weak.lock());
        if (!self)
            return;
        // The new lists are adopted before the actions run, so that rows and lists describe the
        // same state.
        cloudsync::adopt(*self, lists);
        self->i_files_categories.setCountAllTracks(std::int64_t(self->iCloudFiles->size()));
        self->applyICloudUpkeep(*actions);
    });
}

// Applies the actions in the given order. Each one finds its row again by path, because the
// actions before it, or the user in the meantime, may have moved or removed rows; an index taken
// during the comparison could be stale.
void C::applyICloudUpkeep(std::vector<cloudsync::UpkeepAction> const& actions)
{
    using Kind = cloudsync::UpkeepAction::Kind;
    using After = cloudsync::UpkeepAction::After;
    auto reloadRow = [this](std::string const& path) {
        // Looked up at the moment of the reload, so a row that a sort has moved is redrawn in its
        // new place, and one that is gone is skipped.
        std::int64_t row = getIndTrackByPath(path);
        if (listView && i_files.isValidRow(row))
            listView->reloadRows({ ui::IndexPath::make(row) }, ui::RowAnimation::None);
    };
    for (auto const& a : actions) {
        switch (a.kind) {
        case Kind::Remove: {
            // Checked again here: a recording may have started while the pass waited for the lock.
            std::int64_t row = getIndTrackByPath(a.path);
            if (!i_files.isValidRow(row) || isTheSameFile(*i_files[std::size_t(row)]))
                break;
            i_files.erase(std::size_t(row));
            if (listView)
                listView->reloadData();
            break;
        }
        case Kind::Insert: {
            if (findTrackByPath(a.path))
                break;   // shown meanwhile: never twice
            // The row is built from folder, name and extension: for ".../Documents/Rec1.mp3" the
            // folder is ".../Documents". Flags and size come from the action and are set before
            // the row joins the list.
            auto item = std::make_shared<TTrackrInfo>(a.name, fnd::path::deletingLastPathComponent(a.path), a.ext);
            item->setRecFlag(false);
            item->setIsConflict(a.isConflict);
            item->setSize(a.size);
            i_files.push_back(item);
            if (a.measureNow)
                updateDurationRecordedTrack(*item);
            // The new row was appended at the end and gets its proper place only through this
            // sort, which is skipped if iCloud mode was turned off while the pass ran.
            if (isIcloud)
                sortBy(eHowToSort, isReverseSelf);
            break;
        }
        case Kind::Reselect:
            selectRecordingICloud(false);
            break;
        case Kind::Update: {
            auto item = findTrackByPath(a.path);
            if (!item)
                break;
            // The setsConflict and setsSize flags tell whether the value beside them counts. An
            // action without them leaves the row's conflict mark or size as it was.
            if (a.setsConflict)
                item->setIsConflict(a.isConflict);
            if (a.resetDuration)
                item->setDuration(0);
            // The size on disk wins over a size carried in the action. A file without attributes
            // counts as 0 bytes.
            if (a.sizeFromFile) {
                auto attributes = fnd::FileManager::attributes(a.path);
                item->setSize(attributes ? float(attributes->size) : 0.0f);
            } else if (a.setsSize) {
                item->setSize(a.size);
            }
            // Remeasure sorts first, then measures and redraws; Redraw only repaints the row and
            // leaves order and duration alone.
            if (a.after == After::Remeasure) {
                sortByWithoutReloadList(eHowToSort, isReverseSelf);
                updateDurationRecordedTrack(*item);
                reloadRow(a.path);
            } else if (a.after == After::Redraw) {
                reloadRow(a.path);
            }
            break;
        }
        }
    }
    if (songLable && !songLable->text().empty())
        tauchsongLable();
}

void C::updateTrackListiCloud(std::string const& folder, std::string const& category)
{
    // Replaces all rows, where applyICloudUpkeep changes single ones. Pointers to the old rows
    // held elsewhere no longer belong to the list after this.
    i_files.clear();
    if (recordButton)
        recordButton->setEnabled(false);
    // A record not yet on the device has no attributes here: size 0 and no date until it comes down.
    for (auto& row : cloudsync::rebuildICloudRows(iCloudFiles, folder, [this, &category](std::string const& name) {
             return belongsTheTrack(name, category);
         }))
        i_files.push_back(std::move(row));
    if (recordButton)
        recordButton->setEnabled(true);
    // Only what is on the device is measured; the pass ends by sorting and reloading the list.
    updatingDurationRecordedTracks();
}

// Stores the path that updateFilesFromiCloud passes to the comparison as the remembered selection.
// False clears it. True with a valid selection replaces it, while true with none selected keeps
// the earlier path.
void C::didSelectItemAndMemorize(bool remember)
{
    if (!remember)
        strLastSelectedICloud.clear();
    else if (i_files.isValidRow(selected))
        strLastSelectedICloud = i_files[std::size_t(selected)]->getFileName();
}

std::vector<std::string> C::getDeletedFullArray() const
{
    // Works on the lists last adopted, so it shows the bin as of the last completed pass or
    // command.
    return cloudsync::fullPaths(iCloudDeletedFiles);
}

void C::conflictMessage(fnd::Notification const& notification)
{
    // The path travels in the notification under "conflictPath"; with an empty one no conflict
    // screen is opened.
    std::string const path = notification.userInfo["conflictPath"].stringValue();
    if (path.empty())
        return;
    auto screen = std::make_shared<iCloudConflictViewController>();
    screen->setFileURL(path);
    if (auto* nav = navigationController())
        nav->push(screen, true);
}

