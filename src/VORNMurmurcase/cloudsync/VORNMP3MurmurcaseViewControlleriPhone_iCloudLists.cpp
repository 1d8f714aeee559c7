// The main screen's iCloud list commands: removeTrackFromiCloudListAndUpdate,
// replaceTrackFromiCloudListAndUpdate; the screen's keeper of the lists.
#include "VORNMurmurcase/cloudsync/ICloudScreenLists.h"

#include <algorithm>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/TrashBin.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace cloudsync {

// Creates the keeper on first use. The mutex comes from a static function of the controller class,
// not from this screen, so keepers of different screens can share one lock.
ICloudListKeeper& keeperOf(C& c)
{
    if (!c.iCloudListKeeper)
        c.iCloudListKeeper = std::make_shared<ICloudListKeeper>(C::mutexCloud());
    return *c.iCloudListKeeper;
}

// Turns the file list into display rows, keeping its order. A null list, as before the first pass,
// gives no rows. Sorting is left to the caller.
std::vector<std::shared_ptr<TTrackrInfo>> rebuildICloudRows(FileRepresentationList const& files,
                                                            std::string const& folder,
                                                            std::function<bool(std::string const&)> const& belongs)
{
    std::vector<std::shared_ptr<TTrackrInfo>> rows;
    if (!files)
        return rows;
    rows.reserve(files->size());
    for (auto const& entry : *files) {
        std::string const name = fnd::path::lastPathComponent(entry.URL());
        auto dot = name.rfind('.');
        // Only the part after the last dot counts, in lower case: "Rec.1.MP3" gives "mp3" and is
        // kept. A name without a dot gives an empty extension and is dropped by the test below.
        std::string const ext = dot == std::string::npos ? std::string() : fnd::Locale::lowercase(name.substr(dot + 1));
        if ((ext != "mp3" && ext != "wav") || !belongs(name))
            continue;
        auto item = std::make_shared<TTrackrInfo>(name, folder, ext);
        // A record without attributes still gets its row; only size and creation date stay unset.
        if (auto attributes = fnd::FileManager::attributes(item->getFileName())) {
            item->setSize(float(attributes->size));
            item->setCreationDate(attributes->creationDate);
        }
        item->setIsConflict(entry.isConflict());
        rows.push_back(std::move(item));
    }
    return rows;
}

// Swaps in the five lists together so that they come from the same state. The screen then shares
// the published lists, which is why the commands below build a new list instead of editing
// iCloudFiles in place.
void adopt(C& c, ICloudLists const& lists)
{
    c.iCloudFiles = lists.files;
    c.iCloudDeletedFiles = lists.deletedFiles;
    c.iCloudBookmarksFiles = lists.bookmarksFiles;
    c.iCloudBookmarksDataFiles = lists.bookmarksDataFiles;
    c.iCloudDeletedDataFiles = lists.deletedDataFiles;
}

}

namespace {

// The first entry of that name, or nothing.
std::optional<std::size_t> entryNamed(FileRepresentationList const& list, std::string const& name)
{
    // A list not yet built counts as one without the name, so callers need no null test of their
    // own.
    if (!list)
        return std::nullopt;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].nameOfFile() == name)
            return i;
    }
    return std::nullopt;
}

}

// Removes the record in three places: the keeper's lists through a command, the screen's snapshot,
// and the shown row with its checkbox. A name not in the snapshot changes nothing.
void C::removeTrackFromiCloudListAndUpdate(std::string const& fileName)
{
    if (!entryNamed(iCloudFiles, fileName))
        return;
    auto weak = weak_from_this();
    cloudsync::keeperOf(*this).command(
        [fileName](cloudsync::ICloudLists& lists) {
            // Searched again inside the command, because the keeper's list may have changed since
            // the test above and an index from there could point to another file.
            if (auto at = entryNamed(lists.files, fileName))
                lists.files->erase(lists.files->begin() + std::ptrdiff_t(*at));
        },
        [weak](cloudsync::ICloudLists lists) {
            if (auto self = std::static_pointer_cast<C>(weak.lock()))
                cloudsync::adopt(*self, lists);
        });
    // The screen's own snapshot follows at once; the published lists replace it when the command has run.
    iCloudFiles = lib::removingByName(iCloudFiles, fileName);

    std::int64_t row = getIndTrackByPath(LibraryLocations::getDocURL(fileName).value_or(""));
    if (!i_files.isValidRow(row))
        return;
    i_files.erase(std::size_t(row));
    if (listView)
        listView->reloadData();
    // checksArray runs parallel to i_files, so the same index has to go from both, or the later
    // ticks would move to the wrong records. It can be shorter than the list, hence the size test.
    if (std::size_t(row) < checksArray.size())
        checksArray.erase(checksArray.begin() + row);
    // The button may show "on" only while something is ticked. If the marks were "YES", "NO" and
    // the first row went, only "NO" is left, and image and flag go back to off.
    if (editMode && isCheckbox_button_ON && std::find(checksArray.begin(), checksArray.end(), "YES") == checksArray.end()) {
        auto image = ui::Image::named(skin_number == 1 ? "checkbox_off1.png" : "checkbox_off.png")
                         .withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
        if (auto item = navigationItem().rightBarButtonItem())
            item->setImage(image);
        isCheckbox_button_ON = false;
    }
    updateToolBar();
}

// Applies one renaming function twice, to the keeper's lists and to the screen's snapshot, so both
// end up with the same entry. A name not in the snapshot changes nothing.
void C::replaceTrackFromiCloudListAndUpdate(std::string const& oldName, std::string const& newName)
{
    auto at = entryNamed(iCloudFiles, oldName);
    if (!at)
        return;
    std::string const newURL = LibraryLocations::getDocURL(newName).value_or("");
    // A renamed record keeps its download state and size; its conflict flags start afresh.
    auto renamed = [oldName, newURL](std::vector<FileRepresentation>& files) {
        // entryNamed expects a shared pointer, so the vector is wrapped in one whose deleter does
        // nothing. The wrapper does not own the vector and lives only for this call.
        auto i = entryNamed(std::shared_ptr<std::vector<FileRepresentation>>(&files, [](auto*) {}), oldName);
        if (!i)
            return;
        FileRepresentation entry(newURL);
        entry.setFileDownloaded(files[*i].fileDownloaded());
        entry.setFileWasDownloaded(files[*i].fileWasDownloaded());
        entry.setSizeFile(files[*i].sizeFile());
        files[*i] = entry;
    };
    auto weak = weak_from_this();
    cloudsync::keeperOf(*this).command([renamed](cloudsync::ICloudLists& lists) { if (lists.files) renamed(*lists.files); },
                            [weak](cloudsync::ICloudLists lists) {
                                if (auto self = std::static_pointer_cast<C>(weak.lock()))
                                    cloudsync::adopt(*self, lists);
                            });
    // A copy is edited and then put in place, since the present list may be shared with the keeper
    // or a running pass. The pointer is not null here: entryNamed found the old name in it.
    auto files = std::make_shared<std::vector<FileRepresentation>>(*iCloudFiles);
    renamed(*files);
    iCloudFiles = files;

    // The row is still known by its old path, so it is looked up before setName. The rows are
    // sorted again, but the table is not reloaded here.
    if (auto row = findTrackByPath(LibraryLocations::getDocURL(oldName).value_or(""))) {
        row->setName(newName);
        sortByWithoutReloadList(eHowToSort, isReverseSelf);
    }
}
