/*
 * Exercises the category functions of lib against real fixture stores, without any screen: storing
 * and restoring the map, merging a local with an iCloud archive, sweeping out vanished records,
 * renaming, moving and reading the bin. A test sets up the fixture, takes a state that refers to
 * the fixture's map and passes it to the functions, then checks the map itself. Where the result
 * has to last, the stores are restarted and the map is restored from them. The iCloud flag selects
 * both the store that is written and the source of the file listing.
 */
#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "RecordingDropbox.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

using testing_support::LibraryFixture;
using testing_support::RecordingDropbox;

namespace {

// Builds a map with its categories in the given order. The key is added before its files, so a
// category with an empty list still exists in the map.
MyMap mapOf(std::vector<std::pair<std::string, std::vector<std::string>>> const& categories)
{
    MyMap map;
    for (auto const& [name, files] : categories) {
        map.addKey(name);
        for (auto const& file : files)
            map.addObject(file, name);
    }
    return map;
}

}

TEST(Categories, StoredMapSurvivesARestartInBothModes)
{
    for (bool icloud : { false, true }) {
        SCOPED_TRACE(icloud);
        LibraryFixture f;
        f.isIcloud = icloud;
        f.i_files_categories = mapOf({ { "Work", { "a.mp3" } }, { "Home", {} } });
        auto state = f.state();
        lib::storeCategories(state);
        // The archive goes to one store only: user defaults with iCloud off, the key-value store
        // with it on. The other must stay without the key.
        EXPECT_EQ(fnd::UserDefaults::standard().objectForKey(lib::kCategoriesKey).isNull(), icloud);
        EXPECT_EQ(fnd::KeyValueStore::defaultStore().objectForKey(lib::kCategoriesKey).isNull(), !icloud);
        f.restartStores();
        // Emptying the map in memory ensures that what is found below was read back from the
        // store.
        f.i_files_categories = MyMap();
        lib::restoreCategories(state);
        EXPECT_EQ(f.i_files_categories.keyArr(), (std::vector<std::string> { "Work", "Home" }));
        EXPECT_EQ(f.i_files_categories.findKeyByValue("a.mp3"), "Work");
        EXPECT_EQ(f.i_files_categories.countAllTracks(), 0);
    }
}

TEST(Categories, DeletingTheLastCategoryLastsAfterARestart)
{
    for (bool icloud : { false, true }) {
        SCOPED_TRACE(icloud);
        LibraryFixture f;
        f.isIcloud = icloud;
        f.i_files_categories = mapOf({ { "Work", { "a.mp3" } } });
        auto state = f.state();
        lib::storeCategories(state);
        f.i_files_categories.deleteValueByKey("Work");
        // The second store call has to write the empty map over the first archive; if it were
        // skipped for an empty map, "Work" would come back after the restart.
        lib::storeCategories(state);
        f.restartStores();
        lib::restoreCategories(state);
        EXPECT_EQ(f.i_files_categories.size(), 0);
    }
}

TEST(Categories, UndecodableArchiveRestoresEmpty)
{
    LibraryFixture f;
    fnd::UserDefaults::standard().setObject(lib::kCategoriesKey, fnd::Data { 'x', 'y' });
    // A category is put in memory first to show that a failed decode replaces the map with an
    // empty one and does not leave the old contents standing.
    f.i_files_categories = mapOf({ { "Old", {} } });
    auto state = f.state();
    lib::restoreCategories(state);
    EXPECT_EQ(f.i_files_categories.size(), 0);
}

TEST(Categories, MergeKeepsICloudPlacesAndAddsLocalOnes)
{
    LibraryFixture f;
    f.isIcloud = true;
    // The local archive has x.mp3 in both A and B, while the iCloud one has it in A alone. The
    // iCloud place wins, so B arrives as an empty category, and y.mp3, unknown to iCloud, is added
    // to A.
    std::string local = R"({"$class":"MyMap","keyArr":["A","B"],"valueArr":[["x.mp3","y.mp3"],["x.mp3"]]})";
    fnd::UserDefaults::standard().setObject(lib::kCategoriesKey, fnd::Data(local.begin(), local.end()));
    fnd::KeyValueStore::defaultStore().setObject(lib::kCategoriesKey, mapOf({ { "A", { "x.mp3" } } }).encode());
    f.i_files_categories.setCountAllTracks(0);
    auto state = f.state();
    lib::restoreAndMergeCategories(state);
    EXPECT_EQ(f.i_files_categories.keyArr(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(f.i_files_categories.valueArr(),
              (std::vector<std::vector<std::string>> { { "x.mp3", "y.mp3" }, {} }));
    // The count starts at 0 and ends at 1, matching the single record that the merge added.
    EXPECT_EQ(f.i_files_categories.countAllTracks(), 1);
    f.restartStores();
    // Reading the store after a restart shows that the merged map was also written back to iCloud,
    // not just kept in memory.
    auto stored = MyMap::decode(fnd::KeyValueStore::defaultStore().dataForKey(lib::kCategoriesKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->valueArr(), f.i_files_categories.valueArr());
}

TEST(Categories, MergeOfMissingOrBrokenArchives)
{
    // A "good" flag matters only if its archive is present. keys is the map expected in memory,
    // and cloudStored tells whether iCloud holds a decodable archive afterwards.
    struct Case { bool local, localGood, cloud, cloudGood; std::vector<std::string> keys; bool cloudStored; };
    for (auto const& c : std::vector<Case> {
             { false, false, false, false, {}, false },
             { true, true, false, false, { "L" }, true },
             { false, false, true, true, { "C" }, true },
             { true, true, true, false, { "L" }, true },
             { true, false, true, false, {}, false },
             { true, false, true, true, { "C" }, true } }) {
        SCOPED_TRACE(testing::Message() << c.local << c.localGood << c.cloud << c.cloudGood);
        LibraryFixture f;
        f.isIcloud = true;
        fnd::Data broken { '?' };
        if (c.local)
            fnd::UserDefaults::standard().setObject(lib::kCategoriesKey,
                                                    c.localGood ? mapOf({ { "L", {} } }).encode() : broken);
        if (c.cloud)
            fnd::KeyValueStore::defaultStore().setObject(lib::kCategoriesKey,
                                                         c.cloudGood ? mapOf({ { "C", {} } }).encode() : broken);
        auto state = f.state();
        lib::restoreAndMergeCategories(state);
        EXPECT_EQ(f.i_files_categories.keyArr(), c.keys);
        // A missing archive and a broken one both decode to no value, so this check does not tell
        // them apart.
        auto cloud = MyMap::decode(fnd::KeyValueStore::defaultStore().dataForKey(lib::kCategoriesKey));
        EXPECT_EQ(cloud.has_value(), c.cloudStored);
    }
}

// A record stays if the listing has its file under an accepted extension: B.WAV passes, the
// mixed-case c.Mp3 does not. Files below Bookmarks do not count, so d.mp3 goes too.
TEST(Categories, SweepDropsVanishedRecordsOnlyAfterAGoodListing)
{
    LibraryFixture f;
    f.touch("a.mp3");
    f.touch("B.WAV");
    f.touch("c.Mp3");
    f.touch("Bookmarks/Data/d.mp3");
    f.i_files_categories = mapOf({ { "Work", { "a.mp3", "gone.mp3", "B.WAV", "c.Mp3" } },
                                   { "Uncategorized", {} }, { "Home", { "gone2.wav" } } });
    f.i_files_categories.setKeyArr({ "Work", "Uncategorized", "Home" });
    f.i_files_categories.setValueArr({ { "a.mp3", "gone.mp3", "B.WAV", "c.Mp3" }, {}, { "gone2.wav", "d.mp3" } });
    auto state = f.state();
    lib::sweepingCategories(state);
    // The sweep also sorts the categories and removes a stored "Uncategorized" key; "Home" stays
    // although it lost both of its records.
    EXPECT_EQ(f.i_files_categories.keyArr(), (std::vector<std::string> { "Home", "Work" }));
    EXPECT_EQ(f.i_files_categories.valueArr(),
              (std::vector<std::vector<std::string>> { {}, { "a.mp3", "B.WAV" } }));
    // The swept map must have been stored by the sweep itself, since nothing here calls
    // storeCategories.
    f.restartStores();
    lib::restoreCategories(state);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("a.mp3"), "Work");
    EXPECT_EQ(f.i_files_categories.findKeyByValue("gone.mp3"), "");
}

// An absent listing says nothing about which files exist, so a.mp3 must survive it. An empty
// listing that was really obtained does prove the file is gone, and the record is dropped.
TEST(Categories, SweepWithoutAListingKeepsEveryName)
{
    struct Case { bool icloud; bool folderExists; bool listGathered; std::size_t kept; };
    for (auto const& c : std::vector<Case> {
             { false, false, false, 1 },   // the library folder cannot be listed
             { false, true, false, 0 },    // listed, and it holds no record
             { true, true, false, 1 },     // the iCloud list is not gathered yet
             { true, true, true, 0 } }) {  // gathered, and empty
        SCOPED_TRACE(testing::Message() << c.icloud << c.folderExists << c.listGathered);
        LibraryFixture f;
        f.isIcloud = c.icloud;
        if (!c.folderExists)
            f.strFolderName = f.documents() + "/missing";
        // A list that is set but empty means gathered; leaving the pointer as the fixture made it
        // stands for a list not gathered yet.
        if (c.listGathered)
            f.iCloudFiles = std::make_shared<std::vector<FileRepresentation>>();
        f.i_files_categories = mapOf({ { "Work", { "a.mp3" } } });
        auto state = f.state();
        lib::sweepingCategories(state);
        EXPECT_EQ(std::size_t(f.i_files_categories.quantityByKey("Work")), c.kept);
    }
}

TEST(Categories, SweepInICloudModeReadsTheRecordList)
{
    LibraryFixture f;
    f.isIcloud = true;
    auto root = f.icloudDocuments();
    // No file is written to disk here, so a.mp3 can only be kept on the word of this list. The
    // path of b.mp3 lies in the bin and c.m4a has an extension that is not accepted, so both
    // records are dropped.
    f.iCloudFiles = std::make_shared<std::vector<FileRepresentation>>(std::vector<FileRepresentation> {
        FileRepresentation(root + "/a.mp3"), FileRepresentation(root + "/Deleted/Work/b.mp3"),
        FileRepresentation(root + "/c.m4a") });
    f.i_files_categories = mapOf({ { "Work", { "a.mp3", "b.mp3", "c.m4a" } } });
    auto state = f.state();
    lib::sweepingCategories(state);
    EXPECT_EQ(f.i_files_categories.valueArr(), (std::vector<std::vector<std::string>> { { "a.mp3" } }));
}

TEST(Categories, RenameFollowsTheShownCategoryAndAnnounces)
{
    LibraryFixture f;
    f.i_files_categories = mapOf({ { "Work", { "a.mp3" } }, { "Home", {} } });
    f.strCategoryName = "Work";
    int reloads = 0;
    // The address of the counter serves as the observer's identity, and the block writes to it by
    // reference.
    fnd::NotificationCenter::defaultCenter().addObserver(&reloads, lib::kReloadCategories,
                                                         [&](fnd::Notification const&) { ++reloads; });
    auto state = f.state();
    // A taken name and an invalid one both return false and must not announce a reload.
    EXPECT_FALSE(lib::renameCategory(state, "Work", "Home"));
    EXPECT_FALSE(lib::renameCategory(state, "Work", "a/b"));
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(lib::renameCategory(state, "Work", "Job"));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(f.strCategoryName, "Job");
    // The shown category is changed in the state and in user defaults, so the new name is also the
    // one remembered.
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(lib::kCurrentCategoryKey), "Job");
    // The counter is a local variable, so the observer has to go before the test returns.
    fnd::NotificationCenter::defaultCenter().removeObserver(&reloads);
    f.restartStores();
    lib::restoreCategories(state);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("a.mp3"), "Job");
}

TEST(Categories, MoveFilesRecordsAndTellsDropbox)
{
    LibraryFixture f;
    auto dropbox = std::make_shared<RecordingDropbox>();
    // The client is shared by the whole process; it is set back to null near the end so that later
    // tests do not reach this recorder.
    cloudsync::setSharedDropboxClient(dropbox);
    f.isAutoDropBox = true;
    f.i_files_categories = mapOf({ { "Work", { "a.mp3" } } });
    std::vector<std::shared_ptr<TTrackrInfo>> list { std::make_shared<TTrackrInfo>("a.mp3", "/d", "mp3"),
                                                     std::make_shared<TTrackrInfo>("b.mp3", "/d", "mp3"),
                                                     std::make_shared<TTrackrInfo>("c.mp3", "/d", "mp3") };
    std::int64_t popUp = -1;
    // With popUp at -1 the flags choose the records by position: YES, YES, NO gives a.mp3 and
    // b.mp3.
    auto files = lib::recordsToMove(list, popUp, { "YES", "YES", "NO" });
    EXPECT_EQ(files, (std::vector<std::string> { "a.mp3", "b.mp3" }));
    auto state = f.state();
    lib::moveToCategory(state, "Home", files);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("a.mp3"), "Home");
    EXPECT_EQ(f.i_files_categories.findKeyByValue("b.mp3"), "Home");
    // The source folder is the category before the move. b.mp3 had none, so its path starts with
    // /Uncategorized.
    EXPECT_EQ(dropbox->moves, (std::vector<std::pair<std::string, std::string>> {
                                  { "/Work/a.mp3", "/Home/a.mp3" }, { "/Uncategorized/b.mp3", "/Home/b.mp3" } }));

    // An index of 0 or more picks that one record, here without any flags, and is reset to -1 so
    // that it serves for one move only.
    popUp = 0;
    EXPECT_EQ(lib::recordsToMove(list, popUp, {}), std::vector<std::string> { "a.mp3" });
    EXPECT_EQ(popUp, -1);
    // Moving to "Uncategorized" takes the record out of its category: no key is found for it, yet
    // it counts as belonging there. Dropbox is told as well, which is the third move.
    lib::moveToCategory(state, "Uncategorized", { "a.mp3" });
    EXPECT_EQ(f.i_files_categories.findKeyByValue("a.mp3"), "");
    EXPECT_TRUE(f.i_files_categories.belongsTheValue("a.mp3", "Uncategorized"));

    // An invalid category name changes neither the map nor Dropbox, so the count of moves stays at
    // 3.
    lib::moveToCategory(state, "../etc", { "b.mp3" });
    EXPECT_EQ(f.i_files_categories.findKeyByValue("b.mp3"), "Home");
    EXPECT_EQ(dropbox->moves.size(), 3u);

    // When signed out, the map is still updated and stored; only the Dropbox move is left out.
    dropbox->signedIn = false;
    lib::moveToCategory(state, "Work", { "b.mp3" });
    EXPECT_EQ(dropbox->moves.size(), 3u);
    cloudsync::setSharedDropboxClient(nullptr);
    f.restartStores();
    lib::restoreCategories(state);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("b.mp3"), "Work");
}

TEST(Categories, BelongsAndBinnedNames)
{
    LibraryFixture f;
    f.i_files_categories = mapOf({ { "Work", { "a.mp3" } } });
    auto state = f.state();
    // "All" accepts even a name that no category has recorded.
    EXPECT_TRUE(lib::belongsTheTrack(state, "zzz.mp3", "All"));
    EXPECT_TRUE(lib::belongsTheTrack(state, "a.mp3", "Work"));
    EXPECT_FALSE(lib::belongsTheTrack(state, "a.mp3", "Uncategorized"));
    f.touch("Deleted/Work/r.mp3");
    f.touch("Deleted/Uncategorized/r.mp3");
    f.touch("Deleted/Work/s.MP3");
    f.touch("Deleted/Bookmarks/r.mp3.bm");
    // The bin keeps a folder per category, so the same name can appear twice and both entries are
    // returned. The bookmark file and s.MP3 are left out.
    EXPECT_EQ(lib::getDeletedArray(state), (std::vector<std::string> { "r.mp3", "r.mp3" }));
    f.isIcloud = true;
    // In iCloud mode the files on disk are ignored, and a list that has not been gathered counts
    // as empty.
    EXPECT_TRUE(lib::getDeletedArray(state).empty());
    f.iCloudDeletedFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation("/c/Documents/Deleted/Home/q.wav") });
    EXPECT_EQ(lib::getDeletedArray(state), std::vector<std::string> { "q.wav" });
}
