#include "VORNMurmurcase/cloudsync/ICloudFileList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

namespace {

using cloudsync::ICloudPass;

class ICloudFileListTest : public ::testing::Test {
protected:
    void SetUp() override { open(dir.path()); }
    void TearDown() override
    {
        query.reset();
        icloud::setDownloadDelayForTesting(0);
        icloud::setSignedInForTesting(std::nullopt);
        fnd::Locations::setSandboxForTesting("");
    }

    void open(std::string const& sandbox)
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(sandbox);
        icloud::setSignedInForTesting(true);
        container = *icloud::ubiquityContainerURL();
        root = container + "/Documents";
        device = std::make_unique<testing_support::OtherDevice>(container);
    }

    // A gathering (the first call) or an update of the query over the container as it is now.
    cloudsync::ICloudLists pass(FileRepresentationList previous = {})
    {
        ICloudPass kind = query ? ICloudPass::Update : ICloudPass::Gathering;
        if (!query) {
            query = std::make_shared<icloud::MetadataQuery>();
            EXPECT_TRUE(query->start());
        } else {
            // Let the file system's events arrive, then the half second the query gathers them over.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until)
                fnd::RunLoop::main().runOnce(0.02);
            fnd::RunLoop::main().runFor(0.6);
        }
        fnd::RunLoop::main().runUntilIdle();
        return cloudsync::classifyICloudItems(*query->results(), root, kind, previous);
    }

    static std::vector<std::string> names(FileRepresentationList const& list)
    {
        std::vector<std::string> out;
        for (auto const& e : *list)
            out.push_back(e.nameOfFile());
        return out;
    }

    testing_support::TempDir dir;
    std::string container, root;
    std::unique_ptr<testing_support::OtherDevice> device;
    std::shared_ptr<icloud::MetadataQuery> query;
};

TEST_F(ICloudFileListTest, ItemsGoToTheirListByFolderAndExactExtension)
{
    for (char const* rel : { "Documents/Rec.mp3", "Documents/Deleted/Work/Old.wav", "Documents/Bookmarks/Rec.mp3.bm",
                             "Documents/Deleted/Bookmarks/Old.wav.bm", "Documents/Bookmarks/Data/note1.txt",
                             "Documents/Deleted/Bookmarks/Data/p1.png", "Documents/Bookmarks/x.mp3",
                             "Documents/Work/y.wav", "Documents/Work/Documents/z.mp3", "Documents/Memo.m4a",
                             "Documents/a.TXT", "Documents/b.BM", "Documents/LOUD.WAV" })
        device->add(rel, "data");
    auto lists = pass();
    using V = std::vector<std::string>;
    EXPECT_EQ(names(lists.files), (V { "LOUD.WAV", "Rec.mp3" }));
    EXPECT_EQ(names(lists.deletedFiles), (V { "Old.wav" }));
    EXPECT_EQ(names(lists.bookmarksFiles), (V { "Rec.mp3.bm", "Old.wav.bm" }));
    EXPECT_EQ(names(lists.bookmarksDataFiles), (V { "note1.txt" }));
    EXPECT_EQ(names(lists.deletedDataFiles), (V { "p1.png" }));
    EXPECT_EQ(cloudsync::fullPaths(lists.deletedFiles), (V { root + "/Deleted/Work/Old.wav" }));
    EXPECT_TRUE(cloudsync::fullPaths(nullptr).empty()) << "no list before the first pass";
}

// The bin is the "Deleted" folder below the root, not any folder of that name above it.
TEST_F(ICloudFileListTest, ARootUnderAFolderNamedDeletedIsNoBin)
{
    testing_support::TempDir other;
    fnd::FileManager::createDirectory(other.path() + "/Deleted/Documents/home");
    open(other.path() + "/Deleted/Documents/home");
    device->add("Documents/Rec.mp3", "data");
    device->add("Documents/Bookmarks/Data/n.txt", "data");
    auto lists = pass();
    EXPECT_EQ(names(lists.files), std::vector<std::string> { "Rec.mp3" });
    EXPECT_TRUE(lists.deletedFiles->empty());
    EXPECT_EQ(names(lists.bookmarksDataFiles), std::vector<std::string> { "n.txt" });
}

// Items not on the device are listed with the flag off and asked down at every pass until they are here; a
// download between two passes shows as downloaded now and not before.
TEST_F(ICloudFileListTest, EvictedRecordsAreAskedDownUntilPresent)
{
    device->add("Documents/Far.mp3", "far away");
    device->evict("Documents/Far.mp3");
    icloud::setDownloadDelayForTesting(5);
    auto first = pass();
    ASSERT_EQ(first.files->size(), 1u);
    EXPECT_FALSE(first.files->front().fileDownloaded());
    EXPECT_EQ(first.files->front().sizeFile(), 8);

    device->add("Documents/Near.mp3", "x");   // a change, so that an update pass runs
    auto second = pass(first.files);
    EXPECT_FALSE(second.files->front().fileDownloaded());
    fnd::RunLoop::main().runFor(5);           // the download asked for lands
    auto third = pass(second.files);
    ASSERT_EQ(names(third.files), (std::vector<std::string> { "Far.mp3", "Near.mp3" }));
    EXPECT_TRUE(third.files->front().fileDownloaded());
    EXPECT_FALSE(third.files->front().fileWasDownloaded());
}

TEST_F(ICloudFileListTest, ConflictFlagsAtTheGatheringAndCarriedOverAtUpdates)
{
    device->add("Documents/Disputed.mp3", "mine");
    device->conflict("Documents/Disputed.mp3", "theirs");
    auto gathered = pass();
    ASSERT_EQ(gathered.files->size(), 1u);
    EXPECT_TRUE(gathered.files->front().isConflict());
    EXPECT_TRUE(gathered.files->front().wasConflict());

    device->resolve("Documents/Disputed.mp3");
    auto updated = pass(gathered.files);
    EXPECT_FALSE(updated.files->front().isConflict());
    EXPECT_TRUE(updated.files->front().wasConflict()) << "an update keeps what was noted before";
    EXPECT_TRUE(updated.files->front().fileWasDownloaded());
}

// The bin screen holds the lists' lock on the main thread: a pass and a rename wait for it, then finish in turn and
// let it go without the main loop running; their lists reach the main loop afterwards.
TEST_F(ICloudFileListTest, APassAndARenameWaitForTheBinScreensLockAndNeedNoMainLoopToFinish)
{
    device->add("Documents/Rec.mp3", "data");
    pass();
    std::mutex mutex;
    std::unique_lock bin(mutex);
    auto keeper = std::make_shared<cloudsync::ICloudListKeeper>(mutex);
    bool done = false, renamed = false;
    keeper->startPass(query, root, ICloudPass::Update, {},
                      [&](cloudsync::ICloudLists lists) { done = lists.files->size() == 1; });
    // A rename that arrives meanwhile waits its turn behind the pass and changes the lists the pass made.
    keeper->command([](cloudsync::ICloudLists& lists) { lists.files->front() = FileRepresentation("/x/New.mp3"); },
                    [&](cloudsync::ICloudLists lists) { renamed = lists.files->front().nameOfFile() == "New.mp3"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(done);
    bin.unlock();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool released = false;
    while (!released && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Taken only once the pass and the command let it go.
        if (mutex.try_lock()) {
            mutex.unlock();
            released = true;
        }
    }
    EXPECT_TRUE(released);
    fnd::waitUntilIdle();
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(done);
}

}
