/*
 * Runs ICloudMoveIn on real files in a temporary sandbox and checks which records, bookmark files,
 * notes and photos end up in the container and which stay local. A test lays out both sides with
 * putLocal() and putCloud(), starts a move built from host() and plumbing(), and calls finish()
 * before it looks at the result, because the moves run on queues. host() stands for the library
 * around the move: the rename, the merge of bookmark files and the list of binned container
 * records. plumbing() gives the queue for the moves and collects the log lines by which tests
 * recognise a failed move.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <mutex>

#include "VORNMurmurcase/cloudsync/CloudFolders.h"
#include "VORNMurmurcase/cloudsync/ICloudMoveIn.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/BookmarkFiles.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

using cloudsync::ICloudMoveIn;

namespace {

// A local library and a container, both built by the test; the moves run on a serial queue of the test's own.
class MoveInTest : public testing::Test {
protected:
    // The order matters: the sandbox is set before the cached roots are dropped, and the account
    // is signed in before the container's root is asked for, since without an account there is no
    // root to dereference.
    MoveInTest()
    {
        fnd::Locations::setSandboxForTesting(dir.path());
        LibraryLocations::resetForTesting();
        icloud::setSignedInForTesting(true);
        local = LibraryLocations::getRootLocalURL();
        cloud = *LibraryLocations::getRootiCloudURL();
        fnd::FileManager::createDirectory(local);
        cloudsync::createIcloudBookmarksDir();
        cloudsync::createIcloudDeletesDir();
        cloudsync::createIcloudDataDir();
    }
    // Queued blocks use the sandbox's paths and this fixture's log, so they are drained before any
    // of that is taken away.
    ~MoveInTest() override
    {
        finish();
        icloud::setSignedInForTesting(std::nullopt);
        LibraryLocations::resetForTesting();
        fnd::Locations::setSandboxForTesting("");
    }

    // A move that never ran would leave its record local: every queued block has run once this returns.
    void finish()
    {
        // An empty sync block comes back only after the blocks queued ahead of it. The folder
        // queue goes first, because bin moves wait for it, then the moves themselves, then the
        // folder queue again for whatever the moves may have left there.
        cloudsync::iCloudFileQueue().sync([] {});
        moves->sync([] {});
        cloudsync::iCloudFileQueue().sync([] {});
    }

    // Creates the parent folder as needed, so tests can name nested paths freely. A failed ASSERT
    // leaves only this function; the test is marked as failed but runs on.
    static void put(std::string const& path, std::string const& bytes)
    {
        fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
        ASSERT_TRUE(fnd::FileManager::writeAtomically(path, bytes));
    }
    void putLocal(std::string const& rel, std::string const& bytes) const { put(local + "/" + rel, bytes); }
    void putCloud(std::string const& rel, std::string const& bytes) const { put(cloud + "/" + rel, bytes); }
    std::optional<std::string> localFile(std::string const& rel) const { return read(local + "/" + rel); }
    std::optional<std::string> cloudFile(std::string const& rel) const { return read(cloud + "/" + rel); }
    // Tells a missing file (no value) from an empty one (an empty string), so EXPECT_FALSE on the
    // result means that nothing lies at the path.
    static std::optional<std::string> read(std::string const& path)
    {
        if (!fnd::FileManager::exists(path))
            return std::nullopt;
        return testing_support::readAll(path);
    }

    // A bookmark file with bookmarks at these positions (ms), named "b<position>".
    static std::string marks(std::vector<std::int32_t> const& positions)
    {
        Bookmarks b;
        for (auto p : positions)
            b.add(p, L"b" + std::to_wstring(p), false, 0);
        return b.toXml();
    }
    // Gives the positions in the order the file yields them, so expected lists have to be in that
    // order as well.
    std::vector<std::int32_t> cloudMarks(std::string const& rel) const
    {
        Bookmarks b(cloud + "/" + rel);
        std::vector<std::int32_t> out;
        for (int i = 0; i < b.size(); ++i)
            out.push_back(b.get_bookmark(i).position);
        return out;
    }

    // The argument is the full container paths of binned records, as a gathering would have found
    // them; without it the move knows of no binned twin.
    cloudsync::MoveInHost host(std::vector<std::string> deletedFullArray = {})
    {
        cloudsync::MoveInHost h;
        // The library's hidden rename: the file and its bookmark file in the "Bookmarks" beside it.
        h.renameTrackLocal = [this](std::string const& oldPath, std::string const& newName) {
            // Noted before the files are touched, so a rename counts as asked for even if the move
            // on disk fails.
            renames.push_back(fnd::path::lastPathComponent(oldPath) + " -> " + newName);
            auto folder = fnd::path::deletingLastPathComponent(oldPath);
            fnd::FileManager::move(oldPath, folder + "/" + newName);
            // For "Rec1.wav" in the root this is "Bookmarks/Rec1.wav.bm". For a binned
            // "Deleted/Home/Older.mp3" it is a path under "Deleted/Home", whereas the tests keep
            // that file in "Deleted/Bookmarks"; it is not renamed here, so its new name must come
            // from the move itself.
            auto bookmark = folder + "/Bookmarks/" + fnd::path::lastPathComponent(oldPath) + ".bm";
            if (fnd::FileManager::exists(bookmark))
                fnd::FileManager::move(bookmark, folder + "/Bookmarks/" + newName + ".bm");
        };
        // The library's own merge, so the merged positions checked below are real results.
        h.updateBookmarkFile = [](std::string const& a, std::string const& b) { return lib::mergeBookmarkFiles(a, b); };
        // The bare names, in the order of the full paths: ".../Deleted/Work/Old.mp3" gives
        // "Old.mp3". The loop has to come before the move of deletedFullArray, which empties it.
        for (auto const& path : deletedFullArray)
            h.deletedArray.push_back(fnd::path::lastPathComponent(path));
        h.deletedFullArray = std::move(deletedFullArray);
        return h;
    }
    cloudsync::MoveInPlumbing plumbing()
    {
        cloudsync::MoveInPlumbing p;
        // A plain pointer; the fixture's shared pointer keeps the queue alive.
        p.moves = moves.get();
        // Called from the queue while the test's thread may be reading, hence the lock around the
        // list.
        p.log = [this](std::string const& line) {
            std::lock_guard<std::mutex> lock(m_linesMutex);
            m_lines.push_back(line);
        };
        return p;
    }
    // Returns a copy made under the lock, so callers can walk through it while more lines arrive.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return m_lines;
    }
    // The one log line that begins with `prefix` followed by `name`.
    bool logged(std::string const& prefix, std::string const& name)
    {
        // rfind from position 0 matches only at the start of the line, so text after the name,
        // such as the reason for the failure, does not matter.
        for (auto const& line : lines())
            if (line.rfind(prefix + name, 0) == 0)
                return true;
        return false;
    }

    testing_support::TempDir dir;
    std::string local;
    std::string cloud;
    // Serial, so a single blocking block holds up every move queued after it; two tests below
    // depend on such waiting.
    std::shared_ptr<fnd::DispatchQueue> moves = fnd::DispatchQueue::makeSerial("test moves");
    std::vector<std::string> renames;

private:
    // Declared after moves and therefore destroyed before it, which is one more reason for the
    // destructor to drain the queue first.
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
};

}

// The plain case, with one name already taken among the data files to show that those are treated
// differently from records.
TEST_F(MoveInTest, WithoutTwinsRecordsBookmarkFilesNotesAndPhotosGoInUnderTheirNames)
{
    putLocal("Rec1.mp3", "rec one");
    putLocal("Bookmarks/Rec1.mp3.bm", marks({ 1000 }));
    putLocal("Rec2.WAV", "rec two");
    putLocal("Bookmarks/Data/n1.txt", "note");
    putLocal("Bookmarks/Data/p1.png", "photo");
    putLocal("Deleted/Bookmarks/Data/n2.txt", "binned note");
    putLocal("Bookmarks/Data/taken.txt", "mine");
    putCloud("Bookmarks/Data/taken.txt", "theirs");
    {
        // The object is gone at the end of this block, before finish(), so the moves it queued
        // must not depend on it.
        ICloudMoveIn move(host(), plumbing());
        move.moveTrackToiCloud("Rec1.mp3");
        move.moveTrackToiCloud("Rec2.WAV");
        move.moveDataToiCloud();
    }
    finish();
    EXPECT_EQ(cloudFile("Rec1.mp3"), "rec one");
    EXPECT_EQ(cloudMarks("Bookmarks/Rec1.mp3.bm"), std::vector<std::int32_t> { 1000 });
    EXPECT_EQ(cloudFile("Rec2.WAV"), "rec two");
    EXPECT_EQ(cloudFile("Bookmarks/Data/n1.txt"), "note");
    EXPECT_EQ(cloudFile("Bookmarks/Data/p1.png"), "photo");
    EXPECT_EQ(cloudFile("Deleted/Bookmarks/Data/n2.txt"), "binned note");
    // The files are moved, not copied: nothing may remain under the old local paths.
    for (auto rel : { "Rec1.mp3", "Bookmarks/Rec1.mp3.bm", "Rec2.WAV", "Bookmarks/Data/n1.txt",
                      "Deleted/Bookmarks/Data/n2.txt" })
        EXPECT_FALSE(localFile(rel)) << rel;
    // A data file of that name in the container already: no clash handling, the local one stays.
    EXPECT_EQ(localFile("Bookmarks/Data/taken.txt"), "mine");
    EXPECT_EQ(cloudFile("Bookmarks/Data/taken.txt"), "theirs");
    EXPECT_TRUE(logged("Failed to move file1: ", "taken.txt"));
    EXPECT_TRUE(renames.empty());
}

// Equal bytes mean that the record is already in the container, so the local one goes; only its
// bookmarks may still be news.
TEST_F(MoveInTest, AnIdenticalTwinDropsTheLocalCopyAndItsBookmarksJoinTheContainers)
{
    struct Case {
        char const* what;
        std::optional<std::string> localMarks, cloudMarks;
        std::vector<std::int32_t> after;   // the container's bookmark positions at the end
    };
    // In the second case 3000 is in both files and appears once in the result: { 1000, 3000 } and
    // { 2000, 3000 } give { 1000, 2000, 3000 }. In the third there is nothing to merge with, and
    // the local file goes in as it is.
    for (auto const& c : std::vector<Case> {
             { "identical bookmark files", marks({ 1000, 2000 }), marks({ 1000, 2000 }), { 1000, 2000 } },
             { "different bookmark files", marks({ 1000, 3000 }), marks({ 2000, 3000 }), { 1000, 2000, 3000 } },
             { "only the local one", marks({ 4000 }), std::nullopt, { 4000 } },
             { "only the container's", std::nullopt, marks({ 5000 }), { 5000 } } }) {
        SCOPED_TRACE(c.what);
        putLocal("Rec1.mp3", "same bytes");
        putCloud("Rec1.mp3", "same bytes");
        if (c.localMarks)
            putLocal("Bookmarks/Rec1.mp3.bm", *c.localMarks);
        if (c.cloudMarks)
            putCloud("Bookmarks/Rec1.mp3.bm", *c.cloudMarks);
        // A temporary that lives only for this statement; its queued work is awaited by finish().
        ICloudMoveIn(host(), plumbing()).moveTrackToiCloud("Rec1.mp3");
        finish();
        EXPECT_FALSE(localFile("Rec1.mp3"));
        EXPECT_FALSE(localFile("Bookmarks/Rec1.mp3.bm"));
        EXPECT_EQ(cloudFile("Rec1.mp3"), "same bytes");
        EXPECT_EQ(cloudMarks("Bookmarks/Rec1.mp3.bm"), c.after);
        // A missing folder passes as well as an empty one. A temporary file from the merge would
        // show up here.
        auto left = fnd::FileManager::contentsOfDirectory(local + "/Bookmarks");
        EXPECT_TRUE(!left || left->empty()) << "no merge copy is left behind";
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(lines().empty()) << lines().front();
        // The local side has just been checked to be empty; the container has to be cleared by
        // hand, or the next case would start with these files.
        fnd::FileManager::remove(cloud + "/Rec1.mp3");
        fnd::FileManager::remove(cloud + "/Bookmarks/Rec1.mp3.bm");
    }
}

// Neither record may be lost: the container's keeps its name, and the local one gets a new name
// first and goes in under that.
TEST_F(MoveInTest, ADifferentTwinSendsTheLocalRecordInUnderAFreeClashName)
{
    struct Case {
        std::string name;
        std::vector<std::string> takenInCloud, takenLocally;
        std::string clashName;
    };
    // For Rec3.MP3 number 1 is taken in the container and number 2 locally, there by a .wav, so a
    // number counts as used whatever the extension, and 3 is the first free one. The extension of
    // the new name is in lower case.
    for (auto const& c : std::vector<Case> {
             { "Rec1.wav", {}, {}, "Rec1_local_copy1.wav" },
             { "Rec2.WAV", {}, {}, "Rec2_local_copy1.wav" },
             { "Rec3.MP3", { "Rec3_local_copy1.mp3" }, { "Rec3_local_copy2.wav" }, "Rec3_local_copy3.mp3" } }) {
        SCOPED_TRACE(c.name);
        putLocal(c.name, "mine");
        putLocal("Bookmarks/" + c.name + ".bm", marks({ 1000 }));
        // Differs from "mine" in content and in size, so the two cannot pass for the same file.
        putCloud(c.name, "theirs, longer");
        for (auto const& n : c.takenInCloud)
            putCloud(n, "other");
        for (auto const& n : c.takenLocally)
            putLocal(n, "other");
        // The fixture lives through all cases, so the list has to be emptied for each.
        renames.clear();
        ICloudMoveIn(host(), plumbing()).moveTrackToiCloud(c.name);
        finish();
        EXPECT_EQ(renames, std::vector<std::string> { c.name + " -> " + c.clashName });
        EXPECT_EQ(cloudFile(c.name), "theirs, longer");
        EXPECT_EQ(cloudFile(c.clashName), "mine");
        // The bookmark file has to follow its record to the new name, otherwise the bookmarks
        // would be cut off from it.
        EXPECT_EQ(cloudMarks("Bookmarks/" + c.clashName + ".bm"), std::vector<std::int32_t> { 1000 });
        EXPECT_FALSE(localFile(c.clashName));
        EXPECT_FALSE(localFile("Bookmarks/" + c.clashName + ".bm"));
        EXPECT_TRUE(lines().empty()) << lines().front();
    }
}

// Calls the name search directly, with one object throughout, since the names handed out are
// remembered by that object.
TEST_F(MoveInTest, TheFreeNameSearchCountsNamesItHandedOutAndTheBin)
{
    putLocal("Rec.mp3", "x");
    // Number 1 is known only from the list of binned records; no such file exists on disk. It is
    // in the category "Work" and still blocks the number for the library's root.
    ICloudMoveIn move(host({ cloud + "/Deleted/Work/Rec_local_copy1.mp3" }), plumbing());
    EXPECT_EQ(move.getValidTemplateiCloud("Rec_local_copy", "mp3"), cloud + "/Rec_local_copy2.mp3");
    // Names once handed out stay taken for the run, though nothing lies there yet.
    EXPECT_EQ(move.getValidTemplateiCloud("Rec_local_copy", "mp3"), cloud + "/Rec_local_copy3.mp3");
    putCloud("Deleted/Work/Rec_local_copy4.wav", "x");
    // Four numbers are used up by now: 1 by the binned list, 2 and 3 by the calls above, and 4 by
    // the file just written. So the search in the bin ends at 5, with "WAV" turned into ".wav".
    EXPECT_EQ(move.getValidTemplateDeletediCloud("Rec_local_copy", "WAV", "Work"),
              cloud + "/Deleted/Work/Rec_local_copy5.wav");
}

// The bytes are equal, but the container's copy cannot be read while it is evicted. It counts as
// different, which at worst leaves two copies and never drops the only readable one.
TEST_F(MoveInTest, ATwinNotYetOnTheDeviceIsNeverTheSameFile)
{
    putLocal("Rec1.mp3", "same bytes");
    putCloud("Rec1.mp3", "same bytes");
    testing_support::OtherDevice(fnd::Locations::icloudRoot()).evict("Documents/Rec1.mp3");
    ICloudMoveIn(host(), plumbing()).moveTrackToiCloud("Rec1.mp3");
    finish();
    EXPECT_EQ(cloudFile("Rec1_local_copy1.mp3"), "same bytes");
    EXPECT_FALSE(localFile("Rec1.mp3"));
    EXPECT_FALSE(localFile("Rec1_local_copy1.mp3"));
    // Deciding must not have fetched the twin: it is still not downloaded.
    EXPECT_EQ(icloud::isDownloaded(cloud + "/Rec1.mp3"), false);
}

// Covers the time between the decision, made during the call, and the move, made later on the
// queue.
TEST_F(MoveInTest, ATwinThatAppearedAfterTheDecisionIsNeverReplaced)
{
    putLocal("Rec1.mp3", "mine");
    putLocal("Bookmarks/Rec1.mp3.bm", marks({ 1000 }));
    std::promise<void> open;
    // Blocks the serial queue until the promise is set, so the move below is queued but cannot run
    // yet. share() makes the future copyable, and with it the block that holds it.
    moves->async([gate = open.get_future().share()] { gate.wait(); });
    ICloudMoveIn(host(), plumbing()).moveTrackToiCloud("Rec1.mp3");
    // The call above found no twin and chose the plain name; now that name is taken.
    putCloud("Rec1.mp3", "theirs");
    // Has to come before finish(), which would otherwise wait for the blocked queue forever.
    open.set_value();
    finish();
    EXPECT_EQ(cloudFile("Rec1.mp3"), "theirs");
    EXPECT_EQ(localFile("Rec1.mp3"), "mine");
    // The bookmark file stays beside its record, although its own name is free in the container.
    EXPECT_TRUE(localFile("Bookmarks/Rec1.mp3.bm"));
    EXPECT_FALSE(cloudFile("Bookmarks/Rec1.mp3.bm"));
    EXPECT_TRUE(logged("Failed to move file6: ", "Rec1.mp3.bm"));
}

// Three cases in one run: Old has an identical twin in its own category, Older a twin of the same
// name in another one, and Fresh has none.
TEST_F(MoveInTest, BinnedTwinsInTheSameAndInAnotherCategory)
{
    putLocal("Deleted/Work/Old.mp3", "same bytes");
    putLocal("Deleted/Bookmarks/Old.mp3.bm", marks({ 1000 }));
    putCloud("Deleted/Work/Old.mp3", "same bytes");
    putLocal("Deleted/Home/Older.mp3", "mine");
    putLocal("Deleted/Bookmarks/Older.mp3.bm", marks({ 2000 }));
    putCloud("Deleted/Trips/Older.mp3", "theirs");
    putLocal("Deleted/Home/Fresh.wav", "fresh");
    // Binned twins are looked up in this list, so both container records have to be named in it.
    ICloudMoveIn(host({ cloud + "/Deleted/Work/Old.mp3", cloud + "/Deleted/Trips/Older.mp3" }), plumbing())
        .moveDeletedToiCloud();
    finish();
    // Identical in the same category: the local copy and its bookmark file go, nothing moves.
    EXPECT_FALSE(localFile("Deleted/Work/Old.mp3"));
    EXPECT_FALSE(localFile("Deleted/Bookmarks/Old.mp3.bm"));
    EXPECT_EQ(cloudFile("Deleted/Work/Old.mp3"), "same bytes");
    // Other than for records in the library, the bookmarks of an identical binned twin do not join
    // the container's: position 1000 is not carried over.
    EXPECT_FALSE(cloudFile("Deleted/Bookmarks/Old.mp3.bm"));
    // In another category: renamed with its binned bookmark file and moved into its own category's folder.
    EXPECT_EQ(renames, std::vector<std::string> { "Older.mp3 -> Older_local_copy1.mp3" });
    EXPECT_EQ(cloudFile("Deleted/Home/Older_local_copy1.mp3"), "mine");
    EXPECT_EQ(cloudMarks("Deleted/Bookmarks/Older_local_copy1.mp3.bm"), std::vector<std::int32_t> { 2000 });
    EXPECT_EQ(cloudFile("Deleted/Trips/Older.mp3"), "theirs");
    EXPECT_FALSE(localFile("Deleted/Home/Older_local_copy1.mp3"));
    EXPECT_FALSE(localFile("Deleted/Bookmarks/Older_local_copy1.mp3.bm"));
    EXPECT_FALSE(localFile("Deleted/Bookmarks/Older.mp3.bm"));
    // No twin: in under its name.
    EXPECT_EQ(cloudFile("Deleted/Home/Fresh.wav"), "fresh");
    EXPECT_TRUE(lines().empty()) << lines().front();
}

// The container does hold a twin, but with an empty list the move does not learn of it. It
// therefore tries the plain name without a rename and fails on the existing file, and both sides
// keep what they had.
TEST_F(MoveInTest, StartedInLocalModeABinnedTwinIsUnknownAndItsMoveFails)
{
    putLocal("Deleted/Work/Old.mp3", "mine");
    putLocal("Deleted/Bookmarks/Old.mp3.bm", marks({ 1000 }));
    putCloud("Deleted/Work/Old.mp3", "theirs");
    ICloudMoveIn(host(/* no gathering yet */), plumbing()).moveDeletedToiCloud();
    finish();
    EXPECT_EQ(localFile("Deleted/Work/Old.mp3"), "mine");
    EXPECT_TRUE(localFile("Deleted/Bookmarks/Old.mp3.bm"));
    EXPECT_EQ(cloudFile("Deleted/Work/Old.mp3"), "theirs");
    EXPECT_TRUE(logged("Failed to move file6: ", "Old.mp3.bm"));
    EXPECT_TRUE(renames.empty());
}

// The two positions differ, so a merge is needed and the result has to replace the container's
// file; that last step is made to fail.
TEST_F(MoveInTest, AFailedReplaceOfTheMergedBookmarkFileLeavesBothFilesAsTheyWere)
{
    putLocal("Rec1.mp3", "same bytes");
    putCloud("Rec1.mp3", "same bytes");
    std::string const mine = marks({ 1000 }), theirs = marks({ 2000 });
    putLocal("Bookmarks/Rec1.mp3.bm", mine);
    putCloud("Bookmarks/Rec1.mp3.bm", theirs);
    auto p = plumbing();
    // Reports an I/O error and touches neither file, so any change found below would come from the
    // move itself.
    p.replaceFile = [](std::string const&, std::string const&) { return fnd::Status::fromErrno("replace", EIO); };
    ICloudMoveIn(host(), std::move(p)).moveTrackToiCloud("Rec1.mp3");
    finish();
    EXPECT_EQ(localFile("Bookmarks/Rec1.mp3.bm"), mine);
    EXPECT_EQ(cloudFile("Bookmarks/Rec1.mp3.bm"), theirs);
    // Exactly one entry: the merged copy was cleaned up after the failure, and the local bookmarks
    // are kept because they reached no other place.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(local + "/Bookmarks"),
              std::vector<std::string> { "Rec1.mp3.bm" });
    EXPECT_TRUE(logged("Failed to move file1: ", "Rec1.mp3.bm"));
}

// The records are identical, but the container's bookmark file has no readable content here.
// Replacing it would lose the position 2000, which this device has not seen.
TEST_F(MoveInTest, ANotDownloadedBookmarkFileOfAnIdenticalTwinIsNotReplaced)
{
    putLocal("Rec1.mp3", "same bytes");
    putCloud("Rec1.mp3", "same bytes");
    std::string const mine = marks({ 1000 }), theirs = marks({ 2000 });
    putLocal("Bookmarks/Rec1.mp3.bm", mine);
    putCloud("Bookmarks/Rec1.mp3.bm", theirs);
    testing_support::OtherDevice(fnd::Locations::icloudRoot()).evict("Documents/Bookmarks/Rec1.mp3.bm");
    ICloudMoveIn(host(), plumbing()).moveTrackToiCloud("Rec1.mp3");
    finish();
    EXPECT_EQ(localFile("Bookmarks/Rec1.mp3.bm"), mine);
    // An evicted file's content is kept under another path; reading it there shows that the other
    // side's bookmarks are untouched.
    EXPECT_EQ(read(icloud::evictedPath(fnd::Locations::icloudRoot(), cloud + "/Bookmarks/Rec1.mp3.bm")), theirs);
    // Nothing may have been written under the ordinary name either, which is free while the file
    // is evicted.
    EXPECT_FALSE(cloudFile("Bookmarks/Rec1.mp3.bm"));
    EXPECT_TRUE(logged("Failed to move file1: ", "Rec1.mp3.bm"));
}

// Splits the run at the moment when the folder is still missing, to show that the move waits for
// it and does not merely fail and try again.
TEST_F(MoveInTest, BinMovesWaitForTheFolderTheyNeed)
{
    putLocal("Deleted/Work/Old.mp3", "binned");
    putLocal("Deleted/Bookmarks/Old.mp3.bm", marks({ 1000 }));
    std::promise<void> open;
    auto p = plumbing();
    // A slow creation: the folder queue is held until the test lets it go.
    p.createIcloudDir = [gate = open.get_future().share()](std::string const& path) {
        // The waiting block goes onto the folder queue ahead of the creation, which therefore
        // cannot start before the gate opens.
        cloudsync::iCloudFileQueue().async([gate] { gate.wait(); });
        cloudsync::createIcloudDir(path);
    };
    ICloudMoveIn(host(), std::move(p)).moveDeletedToiCloud();
    // Lets every move queued so far run. One queued without waiting for its folder would have
    // acted or logged a failure by now, and the next two checks would see it.
    moves->sync([] {});
    EXPECT_EQ(localFile("Deleted/Work/Old.mp3"), "binned") << "moved before its folder existed";
    EXPECT_TRUE(lines().empty()) << lines().front();
    // Opened before finish(), whose first step waits for the folder queue.
    open.set_value();
    finish();
    EXPECT_EQ(cloudFile("Deleted/Work/Old.mp3"), "binned");
    EXPECT_EQ(cloudMarks("Deleted/Bookmarks/Old.mp3.bm"), std::vector<std::int32_t> { 1000 });
    EXPECT_FALSE(localFile("Deleted/Work/Old.mp3"));
    EXPECT_TRUE(lines().empty()) << lines().front();
}

// Errors here cost data, as a local record is deleted when this test calls it equal to its twin.
TEST_F(MoveInTest, TheSameFileTestComparesEveryByte)
{
    // 786449 bytes, three times 256 KiB and 17 more, so a comparison that reads in blocks up to
    // that size needs several of them and a partial last one.
    std::string const big(3 * 256 * 1024 + 17, 'a');
    std::string changedLast = big;
    changedLast.back() = 'b';
    std::string changedFirst = big;
    changedFirst.front() = 'b';
    struct Case { char const* what; std::optional<std::string> a, b; bool same; };
    for (auto const& c : std::vector<Case> { { "equal", big, big, true },
                                             { "both empty", std::string(), std::string(), true },
                                             { "last byte differs", big, changedLast, false },
                                             { "first byte differs", big, changedFirst, false },
                                             { "sizes differ", big, big + "a", false },
                                             { "one missing", big, std::nullopt, false } }) {
        SCOPED_TRACE(c.what);
        // Removes the files of the previous case; without this the "one missing" case would find
        // an old b.
        fnd::FileManager::remove(dir.file("cmp"));
        auto a = dir.file("cmp/a"), b = dir.file("cmp/b");
        put(a, *c.a);
        if (c.b)
            put(b, *c.b);
        // Asked both ways round, because the answer must not depend on which file is longer or
        // missing.
        EXPECT_EQ(ICloudMoveIn::isTheSameFileDuringMove(a, b), c.same);
        EXPECT_EQ(ICloudMoveIn::isTheSameFileDuringMove(b, a), c.same);
    }
}
