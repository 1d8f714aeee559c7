/*
 * Follows records into the bin, through its list, and out again by restoring or permanent
 * deletion, for local and iCloud storage. A record travels with its bookmark file and the data
 * files that bookmark names, and since bookmarks can share a data file, each step must check who
 * else names it before moving or removing it. Binned records lie in a folder named after their
 * category, which is how the list recovers the category later. The list holds checked entries, and
 * the batch operations drop those that succeed and keep those that fail. Local operations finish
 * within the call, while iCloud ones need a wait for the queues.
 */
#include <gtest/gtest.h>

#include "BinFixture.h"
#include "LibraryFixture.h"
#include "VORNMurmurcase/library/TrashBin.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"

using namespace testing_support;

namespace {

// Adds recorders to the fixture: deletions receives the remote paths queued by a delete, and
// imported receives each record that a restore hands back.
struct Bin : LibraryFixture {
    std::vector<std::string> deletions;
    std::vector<std::pair<std::string, std::string>> imported;

    std::string root() const { return documents(); }
    // Deletes by bare name from the local root. The start flag is required by the call, but its
    // result is not looked at here.
    bool remove(std::string const& name)
    {
        auto s = state();
        bool start = false;
        return lib::deleteTrackLocal(s, root() + "/" + name, { deletions }, start);
    }
    lib::PutBackHost host()
    {
        return { i_files_categories, [this](std::string const& path, std::string const& category) {
                    imported.emplace_back(path, category);
                    // Filing the record again is left to the callback; addObject creates the
                    // category if it no longer exists.
                    i_files_categories.addObject(path.substr(path.rfind('/') + 1), category);
                } };
    }
    // Returns null for an unknown name, and callers use the result at once, so the name must be in
    // the list.
    std::shared_ptr<TTrackrInfoDeleted> entry(lib::BinList const& list, std::string const& name)
    {
        for (auto const& e : list)
            if (e->name() == name)
                return e;
        return nullptr;
    }
};

}

TEST(TrashBin, DeleteMovesRecordBookmarkAndDataAndQueuesTheRemoteCopies)
{
    Bin f;
    f.isAutoDropBox = true;
    f.i_files_categories.addObject("Talk.mp3", "Work");
    writeFile(f.root() + "/Talk.mp3");
    // The first bookmark names missing.txt, which is never created. The delete must still succeed,
    // and its other file must still move.
    writeBookmarkFile(f.root() + "/Bookmarks/Talk.mp3.bm", { { L"missing.txt", { L"p1.png" } }, { L"n2.txt", {} } });
    writeFile(f.root() + "/Bookmarks/Data/p1.png");
    writeFile(f.root() + "/Bookmarks/Data/n2.txt");
    // The clock is pinned just around the delete so that the date stamped on the binned file can
    // be compared exactly.
    fnd::Date::setNowForTesting(fnd::Date { 800000000 });

    EXPECT_TRUE(f.remove("Talk.mp3"));
    fnd::Date::setNowForTesting(std::nullopt);

    EXPECT_FALSE(exists(f.root() + "/Talk.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Work/Talk.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Talk.mp3.bm"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/p1.png"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/n2.txt"));
    EXPECT_FALSE(exists(f.root() + "/Bookmarks/Data/p1.png"));
    // The modification date becomes the time of deletion, the date by which the bin list is
    // sorted.
    EXPECT_EQ(fnd::FileManager::attributes(f.root() + "/Deleted/Work/Talk.mp3")->modificationDate.seconds, 800000000);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Talk.mp3"), "");
    // The order is the record, its bookmark file, then the data files as the bookmarks name them.
    // The absent missing.txt is not queued.
    EXPECT_EQ(f.deletions, (std::vector<std::string> { "/Work/Talk.mp3", "/Bookmarks/Talk.mp3.bm",
                                                         "/Bookmarks/Data/p1.png", "/Bookmarks/Data/n2.txt" }));
}

TEST(TrashBin, UncategorizedRecordGoesToTheFixedFolderWithOneRemotePath)
{
    Bin f;
    f.isAutoDropBox = true;
    writeFile(f.root() + "/Loose.mp3");
    EXPECT_TRUE(f.remove("Loose.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/" + std::string(lib::kUncategorizedBinFolder) + "/Loose.mp3"));
    // Without a bookmark file there is nothing more to queue, and the remote folder carries the
    // name "Uncategorized".
    EXPECT_EQ(f.deletions, (std::vector<std::string> { "/Uncategorized/Loose.mp3" }));
    auto list = lib::gettingDeletetInfo();
    ASSERT_EQ(list.size(), 1u);
    // The category is read back from the folder name, since the map holds no entry for this
    // record.
    EXPECT_EQ(list[0]->category(), "Uncategorized");
}

TEST(TrashBin, DataFileSharedWithAnotherBookmarkFileIsCopiedNotMoved)
{
    Bin f;
    writeFile(f.root() + "/A.mp3");
    writeFile(f.root() + "/B.mp3");
    // A names both pictures and B just the shared one, so deleting A may take own.png away but
    // must leave shared.png for B.
    writeBookmarkFile(f.root() + "/Bookmarks/A.mp3.bm", { { L"", { L"shared.png", L"own.png" } } });
    writeBookmarkFile(f.root() + "/Bookmarks/B.mp3.bm", { { L"", { L"shared.png" } } });
    writeFile(f.root() + "/Bookmarks/Data/shared.png");
    writeFile(f.root() + "/Bookmarks/Data/own.png");

    EXPECT_TRUE(f.remove("A.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Bookmarks/Data/shared.png"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/shared.png"));
    EXPECT_FALSE(exists(f.root() + "/Bookmarks/Data/own.png"));

    // Deleting A for ever removes the bin copy, which nothing else in the bin names; the live one stays for B.
    auto list = lib::gettingDeletetInfo();
    ASSERT_EQ(list.size(), 1u);
    list[0]->setIsChecked(true);
    // Returns 0 when nothing failed, and takes the deleted entries out of the list it was given.
    EXPECT_EQ(lib::deleteChecked(list), 0);
    EXPECT_FALSE(exists(f.root() + "/Deleted/Bookmarks/Data/shared.png"));
    EXPECT_FALSE(exists(f.root() + "/Deleted/Bookmarks/A.mp3.bm"));
    EXPECT_TRUE(exists(f.root() + "/Bookmarks/Data/shared.png"));

    // Then B follows into the bin: no live bookmark names the photo any more, so it moves with B.
    EXPECT_TRUE(f.remove("B.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Uncategorized/B.mp3"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/B.mp3.bm"));
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/shared.png"));
    EXPECT_FALSE(exists(f.root() + "/Bookmarks/Data/shared.png"));
    EXPECT_FALSE(exists(f.root() + "/B.mp3"));
}

TEST(TrashBin, PermanentDeleteKeepsDataThatAnotherBinnedBookmarkNames)
{
    Bin f;
    for (auto const* n : { "A.mp3", "B.mp3" })
        writeFile(f.root() + "/" + n);
    writeBookmarkFile(f.root() + "/Bookmarks/A.mp3.bm", { { L"n.txt", { L"a.png" } } });
    writeBookmarkFile(f.root() + "/Bookmarks/B.mp3.bm", { { L"n.txt", {} } });
    writeFile(f.root() + "/Bookmarks/Data/n.txt");
    writeFile(f.root() + "/Bookmarks/Data/a.png");
    EXPECT_TRUE(f.remove("B.mp3"));   // n.txt is named by A too: copied
    EXPECT_TRUE(f.remove("A.mp3"));   // the bin holds n.txt already: the live copy stays
    auto list = lib::gettingDeletetInfo();
    ASSERT_EQ(list.size(), 2u);
    // The order of the list depends on two deletion times that may be very close, so the entry is
    // looked up by name.
    f.entry(list, "A.mp3")->setIsChecked(true);
    EXPECT_EQ(lib::deleteChecked(list), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name(), "B.mp3");
    EXPECT_FALSE(exists(f.root() + "/Deleted/Uncategorized/A.mp3"));
    // Nothing but A's bookmark names this picture, so it goes with A.
    EXPECT_FALSE(exists(f.root() + "/Deleted/Bookmarks/Data/a.png"));
    // B's bookmark file is still in the bin and names the note, so restoring B later would need
    // it.
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/n.txt"));
}

TEST(TrashBin, DeleteIntoAnOccupiedBinNameChangesNothing)
{
    Bin f;
    f.i_files_categories.addObject("Talk.mp3", "Work");
    writeFile(f.root() + "/Talk.mp3", "new");
    // The same name already lies in the category folder the record would move to; the contents
    // "new" and "old" tell the two files apart afterwards.
    writeFile(f.root() + "/Deleted/Work/Talk.mp3", "old");
    writeBookmarkFile(f.root() + "/Bookmarks/Talk.mp3.bm", {});
    EXPECT_FALSE(f.remove("Talk.mp3"));
    EXPECT_EQ(readAll(f.root() + "/Talk.mp3"), "new");
    EXPECT_EQ(readAll(f.root() + "/Deleted/Work/Talk.mp3"), "old");
    // A record that cannot be moved keeps its bookmark file and category, so the library is as it
    // was before the call.
    EXPECT_TRUE(exists(f.root() + "/Bookmarks/Talk.mp3.bm"));
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Talk.mp3"), "Work");
    // A path outside the library root is never moved.
    writeFile(f.sandbox.path() + "/outside.mp3");
    // The state is taken again because the remove helper works on one of its own.
    auto s = f.state();
    bool start = false;
    EXPECT_FALSE(lib::deleteTrackLocal(s, f.sandbox.path() + "/outside.mp3", { f.deletions }, start));
    EXPECT_TRUE(exists(f.sandbox.path() + "/outside.mp3"));
}

TEST(TrashBin, ListFromAFixtureTreeNewestFirst)
{
    Bin f;
    auto bin = f.root() + "/Deleted/";
    // The category comes from the folder directly below the bin, and a record must lie in such a
    // folder to be listed.
    writeFile(bin + "Work/Rec1.mp3");
    writeBookmarkFile(bin + "Bookmarks/Rec1.mp3.bm", {});
    writeFile(bin + "Rec2.mp3");               // directly in the bin: not listed
    writeFile(bin + "Home/REC.MP3");           // upper-case extension: not listed
    writeFile(bin + "Home/Old.wav");
    writeFile(bin + "Uncategorized/Loose.mp3");
    writeFile(bin + "Bookmarks/Data/x.mp3");   // the data folder holds no records
    // The dates are set after the files are written, since writing would stamp the current time.
    // They run 300, 100, 200 in order of creation, so the expected order can come only from
    // sorting.
    fnd::FileManager::setModificationDate(bin + "Work/Rec1.mp3", fnd::Date { 300 });
    fnd::FileManager::setModificationDate(bin + "Home/Old.wav", fnd::Date { 100 });
    fnd::FileManager::setModificationDate(bin + "Uncategorized/Loose.mp3", fnd::Date { 200 });

    auto list = lib::gettingDeletetInfo();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name(), "Rec1.mp3");
    EXPECT_EQ(list[0]->category(), "Work");
    EXPECT_EQ(list[0]->dir(), bin + "Work");
    EXPECT_EQ(list[0]->bookmarkPath(), bin + "Bookmarks/Rec1.mp3.bm");
    EXPECT_EQ(list[1]->name(), "Loose.mp3");
    EXPECT_EQ(list[1]->category(), "Uncategorized");
    // A record without a bookmark file in the bin gets an empty path, not the path where one would
    // be.
    EXPECT_EQ(list[1]->bookmarkPath(), "");
    EXPECT_EQ(list[2]->name(), "Old.wav");
    EXPECT_FALSE(list[2]->isChecked());
}

TEST(TrashBin, PutBackRestoresFilesAndRecreatesADeletedCategory)
{
    Bin f;
    f.i_files_categories.addObject("Talk.mp3", "Work");
    writeFile(f.root() + "/Talk.mp3");
    writeFile(f.root() + "/Loose.wav");
    writeBookmarkFile(f.root() + "/Bookmarks/Talk.mp3.bm", { { L"n.txt", { L"p.png" } } });
    writeFile(f.root() + "/Bookmarks/Data/n.txt");
    writeFile(f.root() + "/Bookmarks/Data/p.png");
    ASSERT_TRUE(f.remove("Talk.mp3"));
    ASSERT_TRUE(f.remove("Loose.wav"));
    // The category disappears while its record is in the bin, so the name survives just as the bin
    // folder.
    f.i_files_categories.deleteValueByKey("Work");

    auto list = lib::gettingDeletetInfo();
    for (auto& e : list)
        e->setIsChecked(true);
    // The result counts the entries that could not be restored.
    EXPECT_EQ(lib::putBackChecked(list, f.host()), 0);
    EXPECT_TRUE(list.empty());
    for (auto const* p : { "/Talk.mp3", "/Loose.wav", "/Bookmarks/Talk.mp3.bm", "/Bookmarks/Data/n.txt", "/Bookmarks/Data/p.png" })
        EXPECT_TRUE(exists(f.root() + p)) << p;
    // Restoring moves the data file, so no copy may remain in the bin when no other binned
    // bookmark names it.
    EXPECT_FALSE(exists(f.root() + "/Deleted/Bookmarks/Data/p.png"));
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Talk.mp3"), "Work");
    // The map refuses the reserved name "Uncategorized", so this record comes back without a
    // category.
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Loose.wav"), "");
    // The callback runs once per record and not for the bookmark or data files.
    EXPECT_EQ(f.imported.size(), 2u);
}

TEST(TrashBin, PutBackOntoATakenNameLeavesEverythingInTheBinAndTheEntryChecked)
{
    Bin f;
    writeFile(f.root() + "/Talk.mp3", "binned");
    writeFile(f.root() + "/Other.mp3");
    writeBookmarkFile(f.root() + "/Bookmarks/Talk.mp3.bm", { { L"n.txt", {} } });
    writeFile(f.root() + "/Bookmarks/Data/n.txt", "binned note");
    ASSERT_TRUE(f.remove("Talk.mp3"));
    ASSERT_TRUE(f.remove("Other.mp3"));
    // New live files take the name after the old record has gone to the bin. The bookmark file
    // clashes too, so restoring any part would damage the newer record.
    writeFile(f.root() + "/Talk.mp3", "live");
    writeBookmarkFile(f.root() + "/Bookmarks/Talk.mp3.bm", { { L"live.txt", {} } });

    auto list = lib::gettingDeletetInfo();
    for (auto& e : list)
        e->setIsChecked(true);
    // One of the two entries fails, and that does not keep the other from being restored in the
    // same call.
    EXPECT_EQ(lib::putBackChecked(list, f.host()), 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name(), "Talk.mp3");
    // The failed entry stays checked, so the user can try again without choosing it anew.
    EXPECT_TRUE(list[0]->isChecked());
    EXPECT_TRUE(exists(f.root() + "/Other.mp3"));
    EXPECT_EQ(readAll(f.root() + "/Talk.mp3"), "live");
    EXPECT_EQ(readAll(f.root() + "/Deleted/Uncategorized/Talk.mp3"), "binned");
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Talk.mp3.bm"));
    // The note's own name is free in the library, yet it stays too: a record is restored with its
    // companions or not at all.
    EXPECT_TRUE(exists(f.root() + "/Deleted/Bookmarks/Data/n.txt"));
    // The callback must not run for the failed entry, or the map would gain a record that was
    // never restored.
    EXPECT_EQ(f.imported.size(), 1u);
}

// --- iCloud ---------------------------------------------------------------------------------------------------------

namespace {

std::vector<FileRepresentation> reps(std::vector<std::string> const& paths)
{
    std::vector<FileRepresentation> out;
    for (auto const& p : paths)
        out.emplace_back(p);
    return out;
}

}

TEST(TrashBin, ICloudDeleteMovesInTheContainerAndReportsOnTheMainThread)
{
    Bin f;
    auto root = f.icloudDocuments();
    writeFile(root + "/Talk.mp3");
    writeBookmarkFile(root + "/Bookmarks/Talk.mp3.bm", { { L"n.txt", {} } });
    writeFile(root + "/Bookmarks/Data/n.txt");
    std::vector<std::string> calls;
    lib::deleteTrackiCloud(root + "/Talk.mp3", "Work", [&](std::string const& n) { calls.push_back("moved " + n); },
                           [&](std::string const& n) { calls.push_back("done " + n); });
    // The callbacks capture the local vector by reference, so the queues have to drain before it
    // is read or goes out of scope.
    fnd::waitUntilIdle();
    // The first callback runs once the record has moved, the second when the whole delete is
    // complete.
    EXPECT_EQ(calls, (std::vector<std::string> { "moved Talk.mp3", "done Talk.mp3" }));
    EXPECT_TRUE(exists(root + "/Deleted/Work/Talk.mp3"));
    EXPECT_TRUE(exists(root + "/Deleted/Bookmarks/Talk.mp3.bm"));
    EXPECT_TRUE(exists(root + "/Deleted/Bookmarks/Data/n.txt"));

    // The same name again: the move fails and neither callback runs.
    writeFile(root + "/Talk.mp3");
    lib::deleteTrackiCloud(root + "/Talk.mp3", "Work", [&](std::string const& n) { calls.push_back("moved " + n); },
                           [&](std::string const& n) { calls.push_back("done " + n); });
    fnd::waitUntilIdle();
    // Still the two calls of the first delete, since the bin already holds Work/Talk.mp3.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(exists(root + "/Talk.mp3"));
}

TEST(TrashBin, ICloudPutBackRunStopsAtAClashWithTheRestStillChecked)
{
    Bin f;
    auto root = f.icloudDocuments();
    auto bin = root + "/Deleted/";
    for (auto const* p : { "Work/A.mp3", "Work/B.mp3", "Home/C.mp3" })
        writeFile(bin + p);
    writeBookmarkFile(bin + "Bookmarks/A.mp3.bm", { { L"n.txt", {} } });
    writeFile(bin + "Bookmarks/Data/n.txt");
    writeFile(root + "/B.mp3");   // B's name is taken
    fnd::FileManager::setModificationDate(bin + "Work/A.mp3", fnd::Date { 300 });
    fnd::FileManager::setModificationDate(bin + "Work/B.mp3", fnd::Date { 200 });
    fnd::FileManager::setModificationDate(bin + "Home/C.mp3", fnd::Date { 100 });
    // The iCloud list is built from the paths passed in, one set for records and one for bookmark
    // files. They are given as C, A, B to prove the sorting, and notes.txt drops out because it is
    // no recording.
    auto list = std::make_shared<lib::BinList>(lib::gettingDeletetIcloudInfo(
        reps({ bin + "Home/C.mp3", bin + "Work/A.mp3", bin + "Work/B.mp3", bin + "Work/notes.txt" }),
        reps({ bin + "Bookmarks/A.mp3.bm", root + "/Bookmarks/Z.mp3.bm" })));
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0]->name(), "A.mp3");
    EXPECT_EQ((*list)[0]->category(), "Work");
    EXPECT_EQ((*list)[0]->bookmarkPath(), bin + "Bookmarks/A.mp3.bm");
    for (auto& e : *list)
        e->setIsChecked(true);

    std::vector<std::string> done;
    std::optional<bool> failed;
    // The run works through the shared list in its order: A with date 300, then B with 200, then C
    // with 100.
    auto run = lib::BinRun::start(lib::BinRun::Kind::PutBack, list,
                                  { [&](TTrackrInfoDeleted const& e, std::string const& dest) { done.push_back(e.name() + ">" + dest); },
                                    [&](bool f) { failed = f; } });
    fnd::waitUntilIdle();
    // Comparing the optional also proves that the final callback ran, since an empty one is not
    // equal to true.
    EXPECT_EQ(failed, true);
    // A is reported with its full new path. B clashes, so it is not reported, and neither is C.
    EXPECT_EQ(done, (std::vector<std::string> { "A.mp3>" + root + "/A.mp3" }));
    EXPECT_TRUE(exists(root + "/Bookmarks/A.mp3.bm"));
    EXPECT_TRUE(exists(root + "/Bookmarks/Data/n.txt"));
    // The finished entry has left the shared list, while the clashing one and those behind it
    // remain.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->name(), "B.mp3");
    EXPECT_TRUE((*list)[0]->isChecked());
    EXPECT_TRUE((*list)[1]->isChecked());
    // C's name is free, so it would have been restored if the run had gone on past B; the local
    // version restores the others in spite of a clash.
    EXPECT_TRUE(exists(bin + "Home/C.mp3"));
}

TEST(TrashBin, ICloudDeleteRunRemovesCheckedEntriesOnly)
{
    Bin f;
    auto root = f.icloudDocuments();
    auto bin = root + "/Deleted/";
    writeFile(bin + "Work/A.mp3");
    writeFile(bin + "Work/B.mp3");
    writeBookmarkFile(bin + "Bookmarks/A.mp3.bm", { { L"n.txt", {} } });
    writeFile(bin + "Bookmarks/Data/n.txt");
    auto list = std::make_shared<lib::BinList>(
        lib::gettingDeletetIcloudInfo(reps({ bin + "Work/A.mp3", bin + "Work/B.mp3" }), reps({ bin + "Bookmarks/A.mp3.bm" })));
    f.entry(*list, "A.mp3")->setIsChecked(true);
    std::optional<bool> failed;
    auto deleted = std::make_shared<std::vector<FileRepresentation>>(reps({ bin + "Work/A.mp3", bin + "Work/B.mp3" }));
    // Both variables start on the same vector, so a change made in place would show through the
    // other one.
    FileRepresentationList current = deleted;
    // The callback swaps in the list that removingByName returns, the way a holder of the current
    // list would keep it in step with the run.
    auto run = lib::BinRun::start(lib::BinRun::Kind::Delete, list,
                                  { [&](TTrackrInfoDeleted const& e, std::string const&) { current = lib::removingByName(current, e.name()); },
                                    [&](bool f) { failed = f; } });
    fnd::waitUntilIdle();
    EXPECT_EQ(failed, false);
    EXPECT_FALSE(exists(bin + "Work/A.mp3"));
    EXPECT_FALSE(exists(bin + "Bookmarks/A.mp3.bm"));
    // No other bookmark file in the bin names the note, so it is removed along with A.
    EXPECT_FALSE(exists(bin + "Bookmarks/Data/n.txt"));
    EXPECT_TRUE(exists(bin + "Work/B.mp3"));
    ASSERT_EQ(list->size(), 1u);
    ASSERT_EQ(current->size(), 1u);
    EXPECT_EQ(current->front().nameOfFile(), "B.mp3");
    EXPECT_EQ(deleted->size(), 2u);   // the snapshot others hold is untouched
}
