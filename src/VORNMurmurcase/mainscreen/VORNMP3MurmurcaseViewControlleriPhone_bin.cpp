// The bin, renaming and the categories screen on the controller: getDeletedArray, deleteTrack, renameTrack,
// renameTrackLocal, renameTrackLocalWithoutDropBoxSync, renameTrackiCloud, binScreenHost, loadCategory,
// moveToCategory, actionCategory, moveToCategTool.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/CategoriesController.h"
#include "VORNMurmurcase/library/DeletedViewController.h"
#include "VORNMurmurcase/library/Rename.h"
#include "VORNMurmurcase/library/TrashBin.h"
#include "foundation/Analytics.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Deletes, renames and re-files recordings for the main screen, and opens the categories screen.
// Local and iCloud files take separate paths, chosen by isIcloud; the file work itself is handed
// to lib, and after a rename or move this code refreshes the list and the check marks. A local
// rename runs the checks, the lib call, the list reload and the selection in that order, while an
// iCloud rename finishes in a callback. The bin and categories screens reach the controller
// through small host objects, whose calls end in the same reload and move methods used here.
void reloadShown(C& c)
{
    c.clearList();
    if (c.isIcloud)
        c.updateTrackListiCloud(c.strFolderName, c.strCategoryName);
    else
        c.updateTrackList2(c.strFolderName, c.strCategoryName);
    // The table is reloaded last, so it reads the list after the update above has run.
    if (c.listView)
        c.listView->reloadData();
}

// The row of the open name dialog and the list length, for the checks.
bool checked(C& c, std::string const& oldPath, std::string const& newName, bool hidden, bool forNew)
{
    // These checks change nothing on screen unless they fail, so both rename paths run them before
    // touching a file.
    auto state = c.libraryState();
    auto error = lib::checkRename(state, oldPath, newName, hidden, forNew, c.editToolIndex, std::int64_t(c.i_files.size()));
    if (error == lib::RenameError::None)
        return true;
    // An error whose message is empty refuses the rename silently: the caller still gets false,
    // but no alert appears.
    auto message = lib::renameErrorMessage(error);
    if (!message.empty())
        c.showAlert(fnd::localized("Alert"), fnd::localized(message));
    return false;
}

void afterRename(C& c, std::string const& newPath)
{
    // One "NO" per row: the marks are matched to rows by position, so the array must be resized
    // after the list has been reloaded, and earlier marks are dropped.
    c.checksArray.assign(c.i_files.size(), "NO");
    c.updateToolBar();
    auto row = c.getIndTrackByPath(newPath);
    // A negative row means the new path is not in the shown list, so there is nothing to scroll to
    // or select.
    if (row < 0)
        return;
    if (c.editMode) {
        if (c.listView)
            c.listView->scrollToRow({ 0, row }, ui::ScrollPosition::Top, true);
    } else {
        // Outside edit mode the selection is remembered by path, so the stored path has to follow
        // the rename.
        c.strLastSelected = newPath;
    }
}

void renameLocal(C& c, std::string const& oldPath, std::string const& newName, bool hidden, bool forNew,
                 lib::DropboxUpkeep upkeep)
{
    // checked has already shown its alert when it returns false, so this just stops.
    if (!checked(c, oldPath, newName, hidden, forNew))
        return;
    auto state = c.libraryState();
    auto out = lib::renameTrackLocal(state, oldPath, newName, upkeep, c.needToAskNameFile, c.isAppendActive);
    // The rename itself can still fail after the checks have passed; the list is then left as it
    // was.
    if (out.error != lib::RenameError::None) {
        c.showAlert(fnd::localized("Alert"), fnd::localized(lib::renameErrorMessage(out.error)));
        return;
    }
    // A recording named through the name prompt reaches Dropbox now.
    if (out.autoSaveNewPath)
        c.autoSaveToDropBox(out.newPath);
    // A hidden rename stops here, after the Dropbox save, so the upload does not depend on whether
    // the list is refreshed.
    if (hidden)
        return;
    reloadShown(c);
    afterRename(c, out.newPath);
}

// The bin screen's view of the controller, which lives for the whole run.
class MainScreenBinHost : public BinScreenHost {
public:
    explicit MainScreenBinHost(C& c) : m_c(c) {}
    bool isIcloud() const override { return m_c.isIcloud; }
    int skinNumber() const override { return skin_number; }
    ui::Color accent() const override { return accentColor(); }
    // Hands out the controller class's own mutex, so the bin screen and other code that locks
    // C::mutexCloud() exclude each other.
    std::mutex& cloudMutex() override { return C::mutexCloud(); }
    FileRepresentationList iCloudDeletedFiles() const override { return m_c.iCloudDeletedFiles; }
    FileRepresentationList iCloudBookmarksFiles() const override { return m_c.iCloudBookmarksFiles; }
    lib::PutBackHost putBackHost() override
    {
        // The lambda captures the controller pointer, not this, so the returned PutBackHost does
        // not depend on this host object staying alive; the controller must.
        C* c = &m_c;
        return { m_c.i_files_categories,
                 [c](std::string const& path, std::string const& category) { c->importTrackToCategory(path, category); } };
    }
    void removeFromICloudDeleted(std::string const& name) override
    {
        m_c.iCloudDeletedFiles = lib::removingByName(m_c.iCloudDeletedFiles, name);
    }
    void reloadShownCategory() override { reloadShown(m_c); }
    bool isAutoDropBox() const override { return m_c.isAutoDropBox; }
    void syncStart2() override { m_c.syncStart2(); }

private:
    C& m_c;
};

}

std::vector<std::string> C::getDeletedArray()
{
    return lib::getDeletedArray(libraryState());
}

// Local deletion is done by lib on the library state. For iCloud, lib gets the file's path, its
// category and two callbacks: one drops the name from the categories and stores them, the other
// drops it from the shown list.
void C::deleteTrack(std::string const& path)
{
    std::string name = fnd::path::lastPathComponent(path);
    if (!isIcloud) {
        auto state = libraryState();
        bool startDeletions = false;
        lib::deleteTrackLocal(state, path, { dropboxDeletionPaths }, startDeletions);
        // The flag starts as false, so the Dropbox deletions are started here only if
        // lib::deleteTrackLocal has asked for them.
        if (startDeletions)
            startdeleteDropBoxServerFiles2();
        return;
    }
    // The callbacks hold a bare pointer, so the controller must still exist when they run.
    C* self = this;
    lib::deleteTrackiCloud(
        path, i_files_categories.findKeyByValue(name),
        [self](std::string const& n) {
            self->i_files_categories.removeValue(n);
            self->storeCategories();
        },
        [self](std::string const& n) { self->removeTrackFromiCloudListAndUpdate(n); });
}

void C::renameTrack(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew)
{
    if (isIcloud)
        renameTrackiCloud(oldPath, newName, hidden, forNew);
    else
        renameTrackLocal(oldPath, newName, hidden, forNew);
}

void C::renameTrackLocal(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew)
{
    renameLocal(*this, oldPath, newName, hidden, forNew, lib::DropboxUpkeep::Yes);
}

void C::renameTrackLocalWithoutDropBoxSync(std::string const& oldPath, std::string const& newName, bool hidden,
                                           bool forNew)
{
    renameLocal(*this, oldPath, newName, hidden, forNew, lib::DropboxUpkeep::No);
}

// Unlike the local rename, the list is not rebuilt: the callback swaps the one changed entry, then
// updates the marks and the scroll position.
void C::renameTrackiCloud(std::string const& oldPath, std::string const& newName, bool hidden, bool forNew)
{
    if (!checked(*this, oldPath, newName, hidden, forNew))
        return;
    std::string oldName = fnd::path::lastPathComponent(oldPath);
    C* self = this;
    lib::renameTrackiCloud(oldPath, newName, [self, oldName, newName, hidden](bool ok, std::string const& newPath) {
        // On failure the categories and the list stay untouched, so they still match the old file
        // name.
        if (!ok) {
            self->showAlert(fnd::localized("Alert"), fnd::localized("Could not rename"));
            return;
        }
        // The categories hold file names rather than paths, hence oldName and newName here, while
        // the row is looked up below by newPath.
        self->i_files_categories.changeValue(oldName, newName);
        self->storeCategories();
        if (hidden)
            return;
        self->replaceTrackFromiCloudListAndUpdate(oldName, newName);
        if (self->listView)
            self->listView->reloadData();
        // Reset after the entry has been replaced, so the array has the length of the current
        // list.
        self->checksArray.assign(self->i_files.size(), "NO");
        self->updateToolBar();
        auto row = self->getIndTrackByPath(newPath);
        if (row < 0)
            return;
        if (!self->editMode)
            self->strLastSelected = newPath;
        if (self->listView)
            self->listView->scrollToRow({ 0, row }, ui::ScrollPosition::Top, true);
    });
}

std::shared_ptr<BinScreenHost> C::binScreenHost()
{
    return std::make_shared<MainScreenBinHost>(*this);
}

// --- The categories screen ----------------------------------------------------------------------------------------

namespace {

// The screen keeps a plain pointer to its host and may outlive the main screen (the navigation stack lets go of
// them in any order at exit), so the host follows the main screen weakly and does nothing once it is gone.
class MainScreenCategoriesHost : public CategoriesScreenHost {
public:
    // Points the host at the given controller and records whether its lifetime can be followed. A
    // later call replaces the earlier controller.
    void bind(C& c)
    {
        m_raw = &c;
        m_weak = c.weak_from_this();
        // weak_from_this is empty when no shared_ptr owns the controller. An empty pointer looks
        // just like an expired one, so this flag keeps the two cases apart for live().
        m_tracked = !m_weak.expired();
    }
    MyMap& categories() override
    {
        // The method returns a reference, so it needs a real object to refer to once the
        // controller is gone; changes made to this map reach no controller.
        static MyMap none;
        auto* c = live();
        return c ? c->i_files_categories : none;
    }
    std::string shownCategory() const override
    {
        auto* c = live();
        return c ? c->strCategoryName : std::string();
    }
    void loadCategory(std::string const& category, bool forseLoad) override
    {
        if (auto* c = live())
            c->loadCategory(category, forseLoad);
    }
    void moveToCategory(std::string const& category) override
    {
        if (auto* c = live())
            c->moveToCategory(category);
    }
    void storeCategories() override
    {
        if (auto* c = live())
            c->storeCategories();
    }
    std::int64_t deletedCount() override
    {
        auto* c = live();
        return c ? std::int64_t(c->getDeletedArray().size()) : 0;
    }
    void setIsCategoriesWindow(bool on) override
    {
        if (auto* c = live())
            c->setIsCategoriesWindow(on);
    }
    int skinNumber() const override { return skin_number; }
    ui::Color accent() const override { return accentColor(); }
    std::shared_ptr<BinScreenHost> binScreenHost() override
    {
        auto* c = live();
        return c ? c->binScreenHost() : nullptr;
    }

private:
    // Gives null once a tracked controller has been destroyed. An untracked one is returned as a
    // bare pointer, so it has to outlive the use of the host.
    C* live() const
    {
        if (m_tracked && m_weak.expired())
            return nullptr;
        return m_raw;
    }

    C* m_raw = nullptr;
    std::weak_ptr<ui::ViewController> m_weak;
    bool m_tracked = false;
};

// One host for the process, following the main screen that opened the categories screen last.
CategoriesScreenHost& categoriesHost(C& c)
{
    // Being static, the host outlasts this call, so the plain pointer kept by the categories
    // screen stays valid after the main screen is destroyed.
    static MainScreenCategoriesHost host;
    host.bind(c);
    return host;
}

void openCategories(C& c, bool move)
{
    // A new screen is made at each opening; its host and mode are set before the push, so both are
    // in place when it appears.
    c.cat = std::make_shared<CategoriesController>();
    c.cat->mVORNMP3MurmurcaseViewControlleriPhone = &categoriesHost(c);
    c.cat->setIsForMoveMode(move);
    if (auto* nav = c.navigationController())
        nav->push(c.cat, true);
}

}

// Does nothing unless the previous audio state is stopped. It does not force a load, so asking for
// the category already shown has no effect either.
void C::loadCateg(std::string const& category)
{
    if (getAudioController().ePreviousAudioState() == kAudioStopped)
        loadCategory(category, false);
}

// Drops the selection, empties the table, then fills it for the new category and saves the choice
// in the user defaults. forseLoad repeats this for the category already shown.
void C::loadCategory(std::string const& category, bool forseLoad)
{
    fnd::Analytics::logEvent("loadCategory");
    if (category == strCategoryName && !forseLoad)
        return;
    // selected is -1 when no row is chosen and could exceed a list that has become shorter, so
    // both ends are checked before the table is asked to deselect.
    if (listView && selected >= 0 && selected < std::int64_t(i_files.size()))
        listView->deselectRow({ 0, selected }, false);
    setSelected(-1);
    clearList();
    if (listView)
        listView->reloadData();
    // The title is shortened to fit the bar, but strCategoryName below keeps the full name, which
    // the lookups need.
    if (auto item = navigationItem().rightBarButtonItem())
        item->setTitle(stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail, category, "...")
                           .value_or(category));
    // Must be set before reloadShown, which reads strCategoryName to decide what to list.
    strCategoryName = category;
    reloadShown(*this);
    fnd::UserDefaults::standard().setString(lib::kCurrentCategoryKey, category);
}

// Moves either the record whose menu was opened or the checked ones, then rebuilds the list and
// clears the marks. indexPopUpMode is zero or more in the menu case.
void C::moveToCategory(std::string const& category)
{
    if (listView && selected >= 0 && selected < std::int64_t(i_files.size()))
        listView->deselectRow({ 0, selected }, false);
    setSelected(-1);
    // Copied in the order of i_files, so the row found below is valid for both lists.
    std::vector<std::shared_ptr<TTrackrInfo>> items(i_files.begin(), i_files.end());
    // The menu's record, found again by its path: a list rebuilt meanwhile moves nothing else.
    if (indexPopUpMode >= 0) {
        indexPopUpMode = std::int32_t(getIndTrackByPath(indexPopUpPath));
        indexPopUpPath.clear();
        // The menu's record has left the list, so the call ends before anything is moved; the
        // selection has already been cleared.
        if (indexPopUpMode < 0)
            return;
    }
    std::int64_t popUp = indexPopUpMode;
    auto files = lib::recordsToMove(items, popUp, checksArray);
    // Written back after the call, so whatever recordsToMove leaves in popUp becomes the new mode.
    indexPopUpMode = std::int32_t(popUp);
    auto state = libraryState();
    lib::moveToCategory(state, category, files);
    reloadShown(*this);
    checksArray.assign(i_files.size(), "NO");
    // The marks have just been cleared, so the checkbox button has to go back to its off image and
    // state too.
    if (editMode && isCheckbox_button_ON) {
        if (auto item = navigationItem().rightBarButtonItem())
            item->setImage(ui::Image::named(skin_number == 1 ? "checkbox_off1.png" : "checkbox_off.png"));
        isCheckbox_button_ON = false;
    }
}

void C::actionCategory(ui::Control*)
{
    openCategories(*this, false);
}

void C::moveToCategTool(ui::Control*)
{
    openCategories(*this, true);
}
