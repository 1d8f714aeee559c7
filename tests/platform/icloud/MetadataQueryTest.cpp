/*
 * Follows a metadata query from its first gathering through its later updates while files in the
 * container change. A simulated other device makes the changes, real file system events carry them
 * to the main loop, and a manual clock decides when the query's pending update falls due. Tests
 * therefore first let events arrive in real time and then advance the loop's clock. The fixture
 * counts the query's two notifications, and names() turns the results into comparable strings.
 */
#include "icloud/MetadataQuery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

namespace {

using testing_support::OtherDevice;

class MetadataQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main loop starts anew with a manual clock, so waits such as runFor(0.6) depend on
        // the test and not on the machine's speed.
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(dir.path());
        icloud::setSignedInForTesting(true);
        container = *icloud::ubiquityContainerURL();
        // The folder exists before the query starts, including in tests that gather an empty
        // container.
        fnd::FileManager::createDirectory(container + "/Documents");
        auto& center = fnd::NotificationCenter::defaultCenter();
        // Both observers are registered for this one query and under the fixture's address, which
        // TearDown uses to take them away together.
        center.addObserver(this, icloud::MetadataQuery::kDidFinishGathering, [this](auto const&) { ++gatherings; },
                           &query);
        center.addObserver(this, icloud::MetadataQuery::kDidUpdate, [this](auto const&) { ++updates; }, &query);
    }
    // The query is stopped and the observers removed while the fixture is still alive, because
    // their callbacks write to its counters. The download delay and sign-in state outlive a test,
    // so they are put back as well.
    void TearDown() override
    {
        query.stop();
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        icloud::setDownloadDelayForTesting(0);
        icloud::setSignedInForTesting(std::nullopt);
        fnd::Locations::setSandboxForTesting("");
    }

    // The file system's events come on the watcher's own time: give them a moment of real time to reach the main
    // loop, running what they post, without moving the loop's manual clock.
    void letEventsArrive()
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            fnd::RunLoop::main().runOnce(0.02);
    }

    // Meant to be called once in a test, since it expects exactly one gathering so far. After it,
    // the update counter reflects changes made later.
    void startAndGather()
    {
        ASSERT_TRUE(query.start());
        fnd::RunLoop::main().runUntilIdle();
        ASSERT_EQ(gatherings, 1);
    }

    // Gives each result as path:size, with ":conflict" added when one is open, such as
    // "Documents/Disputed.wav:2:conflict". The extra 1 drops the slash after the container.
    // Results keep the query's own order, so the expected lists check that order too.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto const& item : *query.results())
            out.push_back(item.url.substr(container.size() + 1) + ":" + std::to_string(item.size)
                          + (item.hasUnresolvedConflicts ? ":conflict" : ""));
        return out;
    }

    testing_support::TempDir dir;
    std::string container;
    icloud::MetadataQuery query;
    int gatherings = 0;
    int updates = 0;
};

// Every file below Documents whose name holds a dot, evicted ones too; links, special files, names without a dot,
// names that are not UTF-8 and the stand-in's own folders are not reported.
TEST_F(MetadataQueryTest, GatheringReportsTheItemsOfDocumentsOnly)
{
    OtherDevice other(container);
    other.add("Documents/Rec.mp3", "abcd");
    other.add("Documents/Deleted/Work/Old.wav", "abcdef");
    other.add("Documents/Bookmarks/Rec.mp3.bm", "<b/>");
    other.add("Documents/Far.mp3", "123456789");
    // The content is gone from its usual place, yet the item must still be listed under its own
    // name and with its full 9 bytes.
    other.evict("Documents/Far.mp3");
    other.add("Documents/Disputed.wav", "v1");
    // The reported size stays 2, that of "v1"; the competing version adds the conflict mark and no
    // entry of its own.
    other.conflict("Documents/Disputed.wav", "v2 from elsewhere");
    other.add("Documents/NoDot", "x");
    other.add(".coordination/Documents%2FRec.mp3.lock", "");
    other.add("Outside.mp3", "x");
    ASSERT_EQ(::symlink("/etc/passwd", (container + "/Documents/link.mp3").c_str()), 0);
    // The name looks like an ordinary recording, so only the file's type can exclude it. Opening a
    // pipe that has no writer would block.
    ASSERT_EQ(::mkfifo((container + "/Documents/pipe.wav").c_str(), 0600), 0);
    // The bytes ff and fe never occur in valid UTF-8.
    std::ofstream(container + "/Documents/bad\xff\xfe.mp3") << "x";

    startAndGather();
    EXPECT_EQ(names(), (std::vector<std::string> { "Documents/Bookmarks/Rec.mp3.bm:4", "Documents/Deleted/Work/Old.wav:6",
                                                   "Documents/Disputed.wav:2:conflict", "Documents/Far.mp3:9",
                                                   "Documents/Rec.mp3:4" }));
    // The answer has three states: false for an evicted item, true for a present one, and no value
    // for a path where there is no item.
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Far.mp3"), false);
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Rec.mp3"), true);
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Nothing.mp3"), std::nullopt);
    EXPECT_TRUE(icloud::isUbiquitousItem(container + "/Documents/Far.mp3")) << "an evicted item is still an item";
}

// Changes close together give one update, no sooner than half a second after the first.
TEST_F(MetadataQueryTest, ChangesAreGatheredIntoOneUpdate)
{
    startAndGather();
    OtherDevice other(container);
    other.add("Documents/A.mp3", "a");
    other.add("Documents/Work/B.wav", "bb");
    letEventsArrive();
    // The two steps stand on either side of the half second: nothing at 0.45, one update by 0.55.
    // Letting the events arrive beforehand does not move this clock, so the pending update starts
    // from them.
    fnd::RunLoop::main().runFor(0.45);
    EXPECT_EQ(updates, 0);
    fnd::RunLoop::main().runFor(0.1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(names(), (std::vector<std::string> { "Documents/A.mp3:1", "Documents/Work/B.wav:2" }));

    // A removal, and a conflict that comes and goes, are changes too.
    other.remove("Documents/A.mp3");
    // Made together with the removal, so both fall into one update and the count rises from 1 to
    // 2.
    other.conflict("Documents/Work/B.wav", "other");
    letEventsArrive();
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(names(), (std::vector<std::string> { "Documents/Work/B.wav:2:conflict" }));
    other.resolve("Documents/Work/B.wav");
    letEventsArrive();
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(names(), (std::vector<std::string> { "Documents/Work/B.wav:2" }));
}

TEST_F(MetadataQueryTest, NoUpdateForTheStandInsOwnFilesOrAGrowingRecording)
{
    startAndGather();
    // The query does see this folder's parent, so the first count below would be 2 if the lock
    // file were reported as well.
    OtherDevice(container).add(".coordination/x.lock", "");
    {
        // A recording that grows in the container: written, not closed.
        std::ofstream growing(container + "/Documents/Rec.wav");
        letEventsArrive();
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(updates, 1) << "its creation is one change";
        // Flushing pushes the bytes to the file system while the file stays open; left in the
        // stream's buffer, they would cause no event to ignore.
        growing << std::string(10000, 'r') << std::flush;
        letEventsArrive();
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(updates, 1) << "its growth is none";
    }
    // Leaving the block has closed the stream, and that is the event awaited here.
    letEventsArrive();
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(updates, 2) << "closing it after writing is one";
}

TEST_F(MetadataQueryTest, ChangesWhileUpdatesAreDisabledWaitForOneLaterUpdate)
{
    startAndGather();
    query.disableUpdates();
    OtherDevice(container).add("Documents/A.mp3", "a");
    letEventsArrive();
    // Two seconds is four times the usual delay, so an update that was merely late would have
    // shown up.
    fnd::RunLoop::main().runFor(2);
    EXPECT_EQ(updates, 0);
    query.enableUpdates();
    // Lets the query handle being enabled before the clock moves, then passes the half second.
    fnd::RunLoop::main().runUntilIdle();
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(names(), (std::vector<std::string> { "Documents/A.mp3:1" }));

    query.stop();
    // Added after the stop, with events and time both allowed through, so an unchanged count means
    // the query no longer listens.
    OtherDevice(container).add("Documents/B.mp3", "b");
    letEventsArrive();
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(updates, 1) << "a stopped query reports nothing";
}

// An evicted item comes down when asked, at once or after the delay a test sets, and its landing is a change.
TEST_F(MetadataQueryTest, EvictedItemsComeDownWhenAsked)
{
    OtherDevice other(container);
    other.add("Documents/Now.mp3", "now");
    other.evict("Documents/Now.mp3");
    other.add("Documents/Later.mp3", "later");
    other.evict("Documents/Later.mp3");
    startAndGather();

    // No delay is set yet, so the content is in place as soon as the call returns.
    EXPECT_TRUE(icloud::startDownloadingUbiquitousItemAtURL(container + "/Documents/Now.mp3"));
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Now.mp3"), true);
    EXPECT_EQ(*fnd::FileManager::readFile(container + "/Documents/Now.mp3"), "now");

    icloud::setDownloadDelayForTesting(3);
    // Lets the changes from the first download be reported before the count is noted, so they
    // cannot be mistaken for those of the second.
    letEventsArrive();
    fnd::RunLoop::main().runFor(1);
    int const afterFirst = updates;
    // At least one and not exactly one, because only the step from this value matters later.
    EXPECT_GE(afterFirst, 1);
    EXPECT_TRUE(icloud::startDownloadingUbiquitousItemAtURL(container + "/Documents/Later.mp3"));
    fnd::RunLoop::main().runUntilIdle();
    // With the delay at 3 seconds, the item is still away at 2.5 and has landed by 3.5.
    fnd::RunLoop::main().runFor(2.5);
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Later.mp3"), false);
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(icloud::isDownloaded(container + "/Documents/Later.mp3"), true);
    letEventsArrive();
    fnd::RunLoop::main().runFor(0.6);
    // The landing adds exactly one update to the count noted above.
    EXPECT_EQ(updates, afterFirst + 1);

    EXPECT_FALSE(icloud::startDownloadingUbiquitousItemAtURL("/etc/passwd")) << "only items of the container";
}

TEST_F(MetadataQueryTest, NoQueryWhileSignedOut)
{
    icloud::setSignedInForTesting(false);
    // Refused at the start, and the query does not count as started afterwards either.
    EXPECT_FALSE(query.start());
    EXPECT_FALSE(query.isStarted());
}

}
