/*
 * Works on the category map held in LibraryState: each change is made in memory first, then
 * storeCategories writes the whole map out again. state.isIcloud decides which store is read or
 * written, and also where the lists of existing and binned records come from. Restoring and
 * merging replace the map; sweeping, renaming and moving edit it in place. Names are compared with
 * fnd::Locale::compare, and the two fixed categories are recognised by their localized names.
 */
#include "VORNMurmurcase/library/Categories.h"


#include "VORNMurmurcase/cloudsync/DropboxClient.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

namespace lib {

namespace {

// Case matters: these four spellings count as records, while a name such as "a.Mp3" does not.
bool isRecordExtension(std::string const& ext)
{
    return ext == "mp3" || ext == "wav" || ext == "MP3" || ext == "WAV";
}

// Answers nullopt for a value that is not data, so a caller can tell an unusable archive from an
// empty map.
std::optional<MyMap> decoded(fnd::Value const& stored)
{
    if (!stored.isData())
        return std::nullopt;
    return MyMap::decode(stored.dataValue());
}

}

void storeCategories(LibraryState& state)
{
    auto& map = state.i_files_categories;
    if (state.isIcloud) {
        auto& store = fnd::KeyValueStore::defaultStore();
        if (map.size() == 0) {
            store.removeObject(kCategoriesKey);
        } else {
            map.setNeedDelete(false);
            store.setObject(kCategoriesKey, map.encode());
        }
        store.synchronize();
        return;
    }
    auto& defaults = fnd::UserDefaults::standard();
    // Removing first covers the empty map: nothing is written back, and the next restore finds no
    // archive.
    defaults.removeObject(kCategoriesKey);
    if (map.size() > 0)
        defaults.setObject(kCategoriesKey, map.encode());
    defaults.synchronize();
}

void restoreCategories(LibraryState& state)
{
    auto stored = state.isIcloud ? fnd::KeyValueStore::defaultStore().objectForKey(kCategoriesKey)
                                 : fnd::UserDefaults::standard().objectForKey(kCategoriesKey);
    // The map in memory is replaced as a whole, so changes not yet stored are lost.
    state.i_files_categories = decoded(stored).value_or(MyMap());
}

// Reads both stores whatever the mode, but storeCategories writes to the current mode's store, so
// isIcloud must already be true for the result to reach iCloud.
void restoreAndMergeCategories(LibraryState& state)
{
    auto local = fnd::UserDefaults::standard().objectForKey(kCategoriesKey);
    auto cloud = fnd::KeyValueStore::defaultStore().objectForKey(kCategoriesKey);
    bool hasLocal = !local.isNull();
    bool hasCloud = !cloud.isNull();
    if (!hasCloud && !hasLocal) {
        state.i_files_categories = MyMap();
        return;
    }
    auto localMap = decoded(local);
    if (!hasCloud) {
        state.i_files_categories = localMap.value_or(MyMap());
        storeCategories(state);
        return;
    }
    auto cloudMap = decoded(cloud);
    if (!hasLocal) {
        state.i_files_categories = cloudMap.value_or(MyMap());
        return;
    }
    // An iCloud archive that does not decode gives way to the local one.
    if (!cloudMap) {
        state.i_files_categories = localMap.value_or(MyMap());
        // With neither archive decodable nothing is stored: the map is now empty, and storing an
        // empty map would remove the archive.
        if (localMap)
            storeCategories(state);
        return;
    }
    auto& map = state.i_files_categories;
    map = std::move(*cloudMap);
    if (localMap) {
        // The local names go in before the files, so that the loop below also visits categories
        // known only locally.
        for (auto const& name : localMap->keyArr())
            if (!name.empty())
                map.addKey(name);
        auto const& localKeys = localMap->keyArr();
        auto const& localValues = localMap->valueArr();
        // Walks a copy of the names because addObject changes the map during the loop.
        for (auto const& category : std::vector<std::string>(map.keyArr())) {
            for (std::size_t i = 0; i < localKeys.size() && i < localValues.size(); ++i) {
                if (fnd::Locale::compare(localKeys[i], category) != 0)
                    continue;
                // The total grows by one for each file addObject accepts: from 5, three local
                // files with one refused give 7.
                for (auto const& file : localValues[i])
                    if (map.addObject(file, category))
                        map.setCountAllTracks(map.countAllTracks() + 1);
            }
        }
    }
    storeCategories(state);
}

bool belongsTheTrack(LibraryState const& state, std::string const& file, std::string const& category)
{
    if (fnd::Locale::compare(category, allCategoryName()) == 0)
        return true;
    return state.i_files_categories.belongsTheValue(file, category);
}

void sweepingCategories(LibraryState& state)
{
    auto& map = state.i_files_categories;
    if (map.size() == 0)
        return;
    std::vector<std::string> existing;
    if (state.isIcloud) {
        // No list yet means nothing can be judged gone. A list that is there but empty is
        // different: it leaves no record present.
        if (!state.iCloudFiles)
            return;
        // A record whose URL lies under "Deleted/" counts as gone, so binned records lose their
        // category.
        for (auto const& f : *state.iCloudFiles)
            if (f.URL().find("Deleted/") == std::string::npos && isRecordExtension(fnd::path::pathExtension(f.URL())))
                existing.push_back(f.nameOfFile());
    } else {
        auto entries = fnd::FileManager::contentsOfDirectory(state.strFolderName);
        if (!entries)
            return;   // an unreadable folder says nothing about which records exist
        for (auto& n : *entries)
            if (isRecordExtension(fnd::path::pathExtension(n)))
                existing.push_back(std::move(n));
    }
    // Runs once the record list is known, and may store the map itself even if the sweep then
    // removes nothing.
    checkForUncategorizedCategory(state);
    detail::NameIndex<bool> present;
    for (auto const& name : existing)
        present.insert(name, true);
    if (map.removeValuesNotIn(present) > 0)
        storeCategories(state);
}

void checkForUncategorizedCategory(LibraryState& state)
{
    auto& map = state.i_files_categories;
    auto uncategorized = uncategorizedName();
    // The first match removes all matches and returns; the loop must not go on, because setKeyArr
    // replaces the list it walks.
    for (auto const& name : map.keyArr()) {
        if (fnd::Locale::compare(name, uncategorized) == 0) {
            // The map never takes this name through its own operations; remove it by position.
            auto keys = map.keyArr();
            auto values = map.valueArr();
            // The index stays put after an erase, as the next name slides into its place: with the
            // name at 0 and 1, both are erased at index 0. The file list at the same index goes
            // too, leaving its records in no category.
            for (std::size_t i = 0; i < keys.size();) {
                if (fnd::Locale::compare(keys[i], uncategorized) == 0) {
                    keys.erase(keys.begin() + std::ptrdiff_t(i));
                    if (i < values.size())
                        values.erase(values.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
            }
            map.setKeyArr(std::move(keys));
            map.setValueArr(std::move(values));
            map.sort();
            storeCategories(state);
            return;
        }
    }
}

bool renameCategory(LibraryState& state, std::string const& oldName, std::string const& newName)
{
    if (!state.i_files_categories.renameKey(oldName, newName))
        return false;
    // The shown category must follow the rename, or the screen would point at a name the map no
    // longer has.
    if (fnd::Locale::compare(state.strCategoryName, oldName) == 0) {
        state.strCategoryName = newName;
        fnd::UserDefaults::standard().setString(kCurrentCategoryKey, newName);
    }
    storeCategories(state);
    // Posted last, so that observers reading the map see the new name.
    fnd::NotificationCenter::defaultCenter().post(kReloadCategories);
    return true;
}

std::vector<std::string> recordsToMove(std::vector<std::shared_ptr<TTrackrInfo>> const& i_files,
                                       std::int64_t& indexPopUpMode, std::vector<std::string> const& checksArray)
{
    std::vector<std::string> files;
    if (indexPopUpMode >= 0) {
        // An index past the end or an empty entry gives no files; it does not fall back to the
        // checked records.
        if (std::size_t(indexPopUpMode) < i_files.size() && i_files[std::size_t(indexPopUpMode)])
            files.push_back(i_files[std::size_t(indexPopUpMode)]->name());
        indexPopUpMode = -1;
        return files;
    }
    for (std::size_t i = 0; i < i_files.size() && i < checksArray.size(); ++i)
        if (checksArray[i] == "YES" && i_files[i])
            files.push_back(i_files[i]->name());
    return files;
}

void moveToCategory(LibraryState& state, std::string const& category, std::vector<std::string> const& files)
{
    // The name becomes a bin folder and a Dropbox folder.
    if (!fnd::isSafeFileName(category))
        return;
    auto& map = state.i_files_categories;
    auto dropbox = state.isAutoDropBox ? cloudsync::sharedDropboxClient() : nullptr;
    for (auto const& file : files) {
        if (dropbox && dropbox->isSignedIn()) {
            // Looked up before removeValue below, which would erase the answer. A record in no
            // category is taken to lie in the "Uncategorized" folder.
            auto old = map.findKeyByValue(file);
            if (old.empty())
                old = uncategorizedName();
            dropbox->moveV2("/" + old + "/" + file, "/" + category + "/" + file, [](DropboxClient::Reply const&) {});
        }
        // Removing first keeps the record from staying in its old category as well.
        map.removeValue(file);
        map.addObject(file, category);
    }
    // One store serves the whole batch.
    storeCategories(state);
}

std::vector<std::string> getDeletedArray(LibraryState const& state)
{
    std::vector<std::string> names;
    if (state.isIcloud) {
        // An empty answer here can mean an empty bin or a list not gathered yet.
        if (state.iCloudDeletedFiles)
            for (auto const& f : *state.iCloudDeletedFiles)
                names.push_back(f.nameOfFile());
        return names;
    }
    return LibraryLocations::getDeletedLocalArray();
}

}
