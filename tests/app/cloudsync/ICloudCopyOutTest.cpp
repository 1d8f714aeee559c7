/*
 * Checks the copying of recordings, with their bookmark and data files, from the iCloud container
 * to the local library. A run takes four lists (records, bin records, bookmark data, bin bookmark
 * data) and reports through screen callbacks that the fixture records. Copies finish off the main
 * thread while their reports wait for the main loop, so a test decides what is seen by when it
 * runs that loop. Holding an item with a coordinated write fixes the order in which copies end.
 * Snapshots of the container before and after show that the source is left as it was.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "VORNMurmurcase/cloudsync/ICloudCopyOut.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

namespace {

using testing_support::readAll;

// Every file of the container with its bytes and modification time, the stand-in's lock files aside.
std::map<std::string, std::string> snapshot(std::string const& container)
{
    std::map<std::string, std::string> files;
    fnd::FileManager::enumerate(container, [&](std::string const& rel, fnd::FileAttributes const& a) {
        if (rel == ".coordination")
            return fnd::Enumerate::SkipDescendants;
        // Each value is the bytes, an "@" and the modification time, so a rewrite with identical
        // bytes still shows once the time differs. Folders are not recorded.
        if (a.isRegularFile)
            files[rel] = readAll(container + "/" + rel) + "@" + std::to_string(a.modificationDate.seconds);
        return fnd::Enumerate::Continue;
    });
    return files;
}

// Another writer holding one item of the container until released.
class HeldItem {
public:
    // Returns only when the thread is inside its coordinated write, so the item is held from then
    // on. That wait is also why `held` can be captured by reference although it lives on this
    // stack frame.
    explicit HeldItem(std::string url)
    {
        std::promise<void> held;
        auto taken = held.get_future();
        m_thread = std::thread([this, url, &held] {
            bool ran = false;
            icloud::FileCoordinator().coordinateWritingItemAtURL(
                url, icloud::FileCoordinator::WritingOptions::None, [&](std::string const&) {
                    ran = true;
                    held.set_value();
                    // Staying in this block is what keeps the item held; the coordinated write
                    // ends when the block returns.
                    m_release.get_future().wait();
                });
            if (!ran)
                held.set_value();   // the test then sees its copy go through unheld
        });
        taken.wait();
    }
    ~HeldItem()
    {
        // Must come before the join: an unreleased thread would wait in its block and the join
        // would hang.
        release();
        m_thread.join();
    }
    void release()
    {
        // A promise can be set only once and throws the second time, yet the destructor calls this
        // again after an explicit release.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
    std::thread m_thread;
};

class ICloudCopyOutTest : public testing::Test {
protected:
    ICloudCopyOutTest()
    {
        // The sandbox lies below a folder named "Deleted": only the bin below the iCloud root is the bin.
        fnd::Locations::setSandboxForTesting(dir.path() + "/Deleted/home");
        LibraryLocations::resetForTesting();
        // Both iCloud URLs below are dereferenced unchecked, so the sign-in has to be in place
        // before them.
        icloud::setSignedInForTesting(true);
        fnd::RunLoop::resetMainForTesting(true);
        container = *icloud::ubiquityContainerURL();
        iCloudRoot = *LibraryLocations::getRootiCloudURL();
        localRoot = LibraryLocations::getRootLocalURL();
        fnd::FileManager::createDirectory(localRoot);
    }
    ~ICloudCopyOutTest() override
    {
        // Copies and reports still under way call back into this fixture, so they have to end
        // before its members and the sandbox go.
        fnd::waitUntilIdle();
        icloud::setSignedInForTesting(std::nullopt);
        LibraryLocations::resetForTesting();
        fnd::Locations::setSandboxForTesting("");
    }

    void inCloud(std::string const& rel, std::string const& bytes)
    {
        ASSERT_TRUE(device().add("Documents/" + rel, bytes));
    }
    void inLocal(std::string const& rel, std::string const& bytes)
    {
        ASSERT_TRUE(fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(localRoot + "/" + rel)));
        ASSERT_TRUE(fnd::FileManager::writeAtomically(localRoot + "/" + rel, bytes));
    }
    std::string local(std::string const& rel) const { return readAll(localRoot + "/" + rel); }
    bool isLocal(std::string const& rel) const { return fnd::FileManager::exists(localRoot + "/" + rel); }

    FileRepresentationList list(std::vector<std::string> const& rels) const
    {
        auto items = std::make_shared<std::vector<FileRepresentation>>();
        // Built from the path alone: flags and size keep their defaults, and nothing checks that
        // the file exists.
        for (auto const& rel : rels)
            items->emplace_back(iCloudRoot + "/" + rel);
        return items;
    }

    // Some tests drop the returned pointer at once, so a run has to stay alive by itself until its
    // last report.
    std::shared_ptr<cloudsync::ICloudCopyOut> start(cloudsync::ICloudCopyOut::Lists const& lists)
    {
        cloudsync::CopyOutScreen screen;
        screen.clearList = [this] { ++cleared; };
        screen.setTitle = [this](std::string const& title) { titles.push_back(title); };
        screen.rebuild = [this] {
            // "(none)" makes a rebuild without any earlier title fail too, instead of calling
            // back() on an empty vector.
            EXPECT_EQ(titles.empty() ? "(none)" : titles.back(), "") << "the title is cleared before the rebuild";
            ++rebuilds;
        };
        return cloudsync::ICloudCopyOut::start(lists, iCloudRoot, localRoot, screen);
    }

    // Runs the main loop until `done` holds, for at most ten seconds.
    template <typename Done>
    bool runUntil(Done done)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < until)
            fnd::RunLoop::main().runOnce(0.02);
        // Asked once more, so a condition that came true in the last turn of the loop still
        // counts.
        return done();
    }

    testing_support::TempDir dir;
    std::string container, iCloudRoot, localRoot;
    testing_support::OtherDevice device() const { return testing_support::OtherDevice(container); }
    int cleared = 0, rebuilds = 0;
    std::vector<std::string> titles;
};

TEST_F(ICloudCopyOutTest, TheTitleCountsRecordsInTheOrderTheyFinishAndTheListIsRebuiltOnce)
{
    for (auto const* name : { "A.wav", "B.mp3", "C.WAV" })
        inCloud(name, std::string("audio of ") + name);
    inCloud("Bookmarks/A.wav.bm", "<a/>");
    inCloud("Bookmarks/B.mp3.bm", "<b/>");
    auto const before = snapshot(container);
    std::vector<std::unique_ptr<HeldItem>> held;
    // All three are held before the run starts, so no copy can end until the test lets it.
    for (auto const* name : { "A.wav", "B.mp3", "C.WAV" })
        held.push_back(std::make_unique<HeldItem>(iCloudRoot + "/" + name));

    auto run = start({ list({ "A.wav", "B.mp3", "C.WAV" }), nullptr, nullptr, nullptr });
    // Checked without running the main loop: the list is cleared before start returns.
    EXPECT_EQ(cleared, 1);
    // Releasing B, then C, then A proves that the count follows the finishing order and not the
    // list. The title reads total/finished, so B alone gives "3/1". The last record gives no
    // "3/3": the title is emptied and the list rebuilt.
    held[1]->release();
    ASSERT_TRUE(runUntil([&] { return titles.size() == 1; }));
    EXPECT_EQ(titles.back(), "3/1");
    held[2]->release();
    ASSERT_TRUE(runUntil([&] { return titles.size() == 2; }));
    EXPECT_EQ(titles.back(), "3/2");
    EXPECT_EQ(rebuilds, 0);
    held[0]->release();
    ASSERT_TRUE(runUntil([&] { return rebuilds == 1; }));
    // Lets late reports arrive, so that a second rebuild or an extra title would show below.
    fnd::waitUntilIdle();
    EXPECT_EQ(titles, (std::vector<std::string> { "3/1", "3/2", "" }));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(run->iter(), 3u);

    EXPECT_EQ(local("A.wav"), "audio of A.wav");
    EXPECT_EQ(local("C.WAV"), "audio of C.WAV");
    EXPECT_EQ(local("Bookmarks/A.wav.bm"), "<a/>");
    EXPECT_EQ(local("Bookmarks/B.mp3.bm"), "<b/>");
    // C.WAV has no bookmark file in the container, and none may be made up for it.
    EXPECT_FALSE(isLocal("Bookmarks/C.WAV.bm"));
    EXPECT_EQ(snapshot(container), before);
}

TEST_F(ICloudCopyOutTest, ReportsThatArriveAfterTheRebuildDoNothing)
{
    for (auto const* name : { "A.wav", "B.wav", "C.wav" })
        inCloud(name, name);
    auto run = start({ list({ "A.wav", "B.wav", "C.wav" }), nullptr, nullptr, nullptr });
    // Every copy ends before the main loop takes the first report.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits without running the main loop, so the reports queue up while the counter reaches 3.
    // The first report then already finds 3 of 3 finished, empties the title and rebuilds; the
    // other two must add nothing, hence a single "" and no "3/1".
    while (run->iter() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(run->iter(), 3u);
    fnd::waitUntilIdle();
    EXPECT_EQ(titles, std::vector<std::string> { "" });
    EXPECT_EQ(rebuilds, 1);
}

TEST_F(ICloudCopyOutTest, WithNoRecordsTheTitleIsLeftAloneAndTheBinAndTheDataAreStillCopied)
{
    inCloud("Deleted/Work/Old.wav", "old");
    inCloud("Deleted/Bookmarks/Old.wav.bm", "<old/>");
    inCloud("Deleted/Loose.mp3", "loose");
    inCloud("Bookmarks/Data/n1.txt", "note");
    inCloud("Deleted/Bookmarks/Data/p1.png", "photo");
    auto const before = snapshot(container);
    // Makes sure that the bin folder found afterwards was made by the run.
    ASSERT_FALSE(fnd::FileManager::exists(localRoot + "/Deleted"));

    // The bookmark of Old.wav is in no list; it has to come along with its record, from the bin's
    // own Bookmarks folder and not from the category folder Work.
    start({ std::make_shared<std::vector<FileRepresentation>>(), list({ "Deleted/Work/Old.wav", "Deleted/Loose.mp3" }),
            list({ "Bookmarks/Data/n1.txt" }), list({ "Deleted/Bookmarks/Data/p1.png" }) });
    fnd::waitUntilIdle();
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(rebuilds, 0);
    // The category folder and the bin's data folder did not exist locally.
    EXPECT_EQ(local("Deleted/Work/Old.wav"), "old");
    EXPECT_EQ(local("Deleted/Bookmarks/Old.wav.bm"), "<old/>");
    EXPECT_EQ(local("Deleted/Loose.mp3"), "loose");
    EXPECT_EQ(local("Bookmarks/Data/n1.txt"), "note");
    EXPECT_EQ(local("Deleted/Bookmarks/Data/p1.png"), "photo");
    EXPECT_EQ(snapshot(container), before);
}

TEST_F(ICloudCopyOutTest, AFailedRecordIsLoggedAndCountedAndLeavesNothingUnderItsName)
{
    inCloud("Here.wav", "theirs");
    inCloud("Bookmarks/Here.wav.bm", "<theirs/>");
    inCloud("Gone.wav", "not on this device");
    inCloud("Bookmarks/Gone.wav.bm", "<gone/>");
    inCloud("Fine.wav", "fine");
    // Eviction takes the record's content off this device while its bookmark file stays, so a
    // bookmark copied without its record would be noticed.
    ASSERT_TRUE(device().evict("Documents/Gone.wav"));
    // A local file of the same name makes the copy fail instead of being overwritten, and its
    // bookmark has to survive as well.
    inLocal("Here.wav", "mine");
    inLocal("Bookmarks/Here.wav.bm", "<mine/>");
    auto const before = snapshot(container);

    testing::internal::CaptureStderr();
    start({ list({ "Here.wav", "Gone.wav", "Fine.wav" }), nullptr, nullptr, nullptr });
    // The capture stays open until the queues are idle, because the failures are logged while the
    // run is under way.
    fnd::waitUntilIdle();
    std::string const log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(local("Here.wav"), "mine");
    EXPECT_EQ(local("Bookmarks/Here.wav.bm"), "<mine/>");
    EXPECT_NE(log.find("Failed to copy track to local: Here.wav\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to copy track to local: Gone.wav\n"), std::string::npos) << log;
    // Two failures and one success still count to 3; otherwise the rebuild would not be reached.
    EXPECT_NE(log.find("reload 3  count=3\n"), std::string::npos) << log;
    EXPECT_EQ(local("Fine.wav"), "fine");
    // Neither the evicted record, nor its bookmark file, nor a temporary of either.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(localRoot),
              (std::vector<std::string> { "Bookmarks", "Deleted", "Fine.wav", "Here.wav" }));
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(localRoot + "/Bookmarks"),
              (std::vector<std::string> { "Data", "Here.wav.bm" }));
    // Only the last title is certain, since how many reports come before the final count depends
    // on timing.
    EXPECT_EQ(titles.back(), "");
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(snapshot(container), before);
}

// Works on path strings alone, so it needs neither the fixture nor real files.
TEST(ICloudCopyOut, TheBinCategoryComesFromThePathBelowTheICloudRoot)
{
    // The root itself contains "Deleted/x", so a search through the whole path would wrongly
    // answer "x" for every item below it.
    std::string const root = "/home/u/Deleted/x/Documents";
    struct Case { std::string url; std::string category; };
    // The category is the first folder below the bin: "Work/Sub" still gives "Work". A file lying
    // directly in the bin, one outside the bin and one outside the root give an empty name.
    for (auto const& [url, category] : std::vector<Case> {
             { root + "/Deleted/Work/Old.wav", "Work" },
             { root + "/Deleted/Old.wav", "" },
             { root + "/Deleted/Work/Sub/Old.wav", "Work" },
             { root + "/Old.wav", "" },
             { "/elsewhere/Deleted/Work/Old.wav", "" } }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(cloudsync::getiCloudCategoryName(url, root), category);
    }
}

}
