/*
 * Checks the container that stands for the user's cloud folder: when it exists, which paths count
 * as its items, how files move into it, and how writers lock items in it. Each test points the
 * sandbox at a temporary folder and sets the sign-in state before using the container. Locks are
 * real file locks in the .coordination folder, so the tests probe them by opening the same lock
 * files again. The last test runs two threads against each other to show that locking a pair
 * neither deadlocks nor overlaps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "icloud/FileCoordinator.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

namespace {

// Declared first in a test, so it is destroyed last and the locations stay valid for the test's
// other objects.
struct Account {
    Account() { fnd::Locations::setSandboxForTesting(dir.path()); }
    // The shared settings are undone in the body, and only then is the member folder deleted, so
    // they never point at a folder that is gone.
    ~Account()
    {
        icloud::setSignedInForTesting(std::nullopt);
        fnd::Locations::setSandboxForTesting("");
    }
    testing_support::TempDir dir;
};

}

TEST(Ubiquity, ContainerOnlyWhileSignedIn)
{
    Account a;
    icloud::setSignedInForTesting(false);
    EXPECT_FALSE(icloud::ubiquityContainerURL());
    // Signed out, even the container's own path is not an item.
    EXPECT_FALSE(icloud::isUbiquitousItem(fnd::Locations::icloudRoot()));
    icloud::setSignedInForTesting(true);
    EXPECT_EQ(icloud::ubiquityContainerURL(), fnd::Locations::icloudRoot());
}

TEST(Ubiquity, ItemsAreThoseInsideTheContainer)
{
    Account a;
    icloud::setSignedInForTesting(true);
    auto root = fnd::Locations::icloudRoot();
    fnd::FileManager::createDirectory(root + "/Documents/Deleted");
    fnd::FileManager::writeAtomically(a.dir.path() + "/outside.txt", "x");
    struct Case { std::string path; bool item; };
    // Besides the plain cases, one path climbs out with dots and one only shares the root's
    // leading characters. Both begin with the root's text, so a bare prefix comparison would take
    // them for items.
    for (auto const& c : std::vector<Case> { { root + "/Documents/Deleted", true }, { root + "/Documents/Nope", false },
                                             { root + "/../outside.txt", false }, { a.dir.path() + "/outside.txt", false },
                                             { root + "x", false } }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(icloud::isUbiquitousItem(c.path), c.item);
    }
}

TEST(FileCoordinator, WriterHoldsTheItemsLockWhileItsAccessorRuns)
{
    Account a;
    icloud::setSignedInForTesting(true);
    // The test creates nothing at this path, so the lock has to depend on the item's name and not
    // on the item being there.
    auto item = fnd::Locations::icloudRoot() + "/Documents/Deleted/Work";
    icloud::FileCoordinator coordinator;
    bool ran = false;
    auto status = coordinator.coordinateWritingItemAtURL(
        item, icloud::FileCoordinator::WritingOptions::ForReplacing, [&](std::string const& url) {
            // Checked after the call, because an accessor that never ran would skip the
            // expectations inside it without failing the test.
            ran = true;
            EXPECT_EQ(url, item);
            auto locks = fnd::FileManager::contentsOfDirectory(fnd::Locations::icloudRoot() + "/.coordination");
            ASSERT_TRUE(locks && locks->size() == 1);
            // Another writer (another open file description, as another device would have) must wait.
            int fd = ::open((fnd::Locations::icloudRoot() + "/.coordination/" + locks->front()).c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            // This kind of lock belongs to the open file description, so a second open conflicts
            // even within one process. The non-blocking flag turns what would be an endless wait
            // into EWOULDBLOCK.
            EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            EXPECT_EQ(errno, EWOULDBLOCK);
            ::close(fd);
        });
    EXPECT_TRUE(status);
    EXPECT_TRUE(ran);
    // Released afterwards.
    auto locks = fnd::FileManager::contentsOfDirectory(fnd::Locations::icloudRoot() + "/.coordination");
    // The lock file itself is still in the folder after the write; what has gone is the lock on
    // it, so taking it now succeeds at once.
    int fd = ::open((fnd::Locations::icloudRoot() + "/.coordination/" + locks->front()).c_str(), O_RDWR);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(Ubiquity, SetUbiquitousMovesIntoTheContainerButNeverOverAnItem)
{
    Account a;
    icloud::setSignedInForTesting(true);
    auto root = fnd::Locations::icloudRoot();
    auto docs = root + "/Documents";
    fnd::FileManager::createDirectory(docs + "/Bookmarks");
    testing_support::OtherDevice other(root);
    ASSERT_TRUE(other.add("Documents/Here.mp3", "theirs"));
    // Evicted next, so its place looks free even though the item still exists. A check for a file
    // at the destination alone would overwrite it.
    ASSERT_TRUE(other.add("Documents/Away.mp3", "theirs, evicted"));
    ASSERT_TRUE(other.evict("Documents/Away.mp3"));
    // A code of 0 means the move succeeds; otherwise it is the errno value expected in the status.
    // The name also becomes part of the local file's name.
    struct Case { std::string name; std::string to; int code; };
    for (auto const& c : std::vector<Case> { { "new", docs + "/New.mp3", 0 },
                                             { "into a folder", docs + "/Bookmarks/New.mp3.bm", 0 },
                                             { "twin on this device", docs + "/Here.mp3", EEXIST },
                                             { "twin not downloaded", docs + "/Away.mp3", EEXIST },
                                             { "missing folder", docs + "/Deleted/Work/New.mp3", ENOENT },
                                             { "outside", a.dir.path() + "/elsewhere.mp3", EINVAL },
                                             { "the container itself", root, EINVAL } }) {
        SCOPED_TRACE(c.name);
        auto from = a.dir.write("local/" + c.name + ".mp3", "mine");
        // The destination's content before the move, or nothing if no file is there. For the
        // evicted twin that means a failed move must not leave a file at its place.
        auto before = fnd::FileManager::exists(c.to) ? testing_support::readAll(c.to) : std::string();
        auto status = icloud::setUbiquitous(from, c.to);
        if (c.code == 0) {
            EXPECT_TRUE(status) << status.message;
            EXPECT_FALSE(fnd::FileManager::exists(from));
            EXPECT_EQ(testing_support::readAll(c.to), "mine");
            EXPECT_TRUE(icloud::isUbiquitousItem(c.to));
        } else {
            // A refused move leaves the local recording where it was, with its content intact.
            EXPECT_FALSE(status);
            EXPECT_EQ(status.code, c.code) << status.message;
            EXPECT_EQ(testing_support::readAll(from), "mine");
            // The container itself is a folder and cannot be read like a file.
            if (c.to != root) {
                EXPECT_EQ(fnd::FileManager::exists(c.to) ? testing_support::readAll(c.to) : std::string(), before);
            }
        }
    }
    // The evicted twin's content is kept under another path, which the refused move must not have
    // touched.
    EXPECT_EQ(testing_support::readAll(icloud::evictedPath(root, docs + "/Away.mp3")), "theirs, evicted");
}

TEST(Ubiquity, SetUbiquitousNeedsTheContainer)
{
    Account a;
    icloud::setSignedInForTesting(false);
    // A file to move is really there, so the failure comes from being signed out, and the file has
    // to survive it.
    auto from = a.dir.write("Rec.mp3", "mine");
    EXPECT_FALSE(icloud::setUbiquitous(from, fnd::Locations::icloudRoot() + "/Documents/Rec.mp3"));
    EXPECT_EQ(testing_support::readAll(from), "mine");
}

TEST(FileCoordinator, WriterOfTwoItemsHoldsBothLocksWhileItsAccessorRuns)
{
    Account a;
    icloud::setSignedInForTesting(true);
    auto docs = fnd::Locations::icloudRoot() + "/Documents";
    auto lockFolder = fnd::Locations::icloudRoot() + "/.coordination";
    using Options = icloud::FileCoordinator::WritingOptions;
    icloud::FileCoordinator coordinator;
    // The last number is how many lock files the pair should need.
    struct Case { std::string first; std::string second; std::size_t locks; };
    // The same pair comes in both orders, and then one item is named twice. The last needs a
    // single lock: taking it a second time through another open would wait for itself.
    for (auto const& c : std::vector<Case> { { docs + "/Rec.mp3", docs + "/Bookmarks/Rec.mp3.bm", 2 },
                                             { docs + "/Bookmarks/Rec.mp3.bm", docs + "/Rec.mp3", 2 },
                                             { docs + "/Same.mp3", docs + "/Same.mp3", 1 } }) {
        SCOPED_TRACE(c.first + " + " + c.second);
        // Lock files remain after use, so the folder is cleared to make the count exact for each
        // case. The coordinator has to create it again.
        fnd::FileManager::remove(lockFolder);
        bool ran = false;
        // The accessor must run on the calling thread before the call returns, which is also why
        // it may refer to locals here.
        auto caller = std::this_thread::get_id();
        auto status = coordinator.coordinateWritingItemAtURL(
            c.first, Options::ForMoving, c.second, Options::ForReplacing,
            [&](std::string const& url1, std::string const& url2) {
                ran = true;
                EXPECT_EQ(std::this_thread::get_id(), caller);
                // Whatever order the locks are taken in, the accessor gets the two paths in the
                // order the caller gave them.
                EXPECT_EQ(url1, c.first);
                EXPECT_EQ(url2, c.second);
                auto locks = fnd::FileManager::contentsOfDirectory(lockFolder);
                ASSERT_TRUE(locks);
                ASSERT_EQ(locks->size(), c.locks);
                // Each lock is tried on its own, so holding only one of the two would be noticed.
                for (auto const& name : *locks) {
                    int fd = ::open((lockFolder + "/" + name).c_str(), O_RDWR);
                    ASSERT_GE(fd, 0);
                    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << name;
                    ::close(fd);
                }
            });
        EXPECT_TRUE(status) << status.message;
        EXPECT_TRUE(ran);
        auto afterwards = fnd::FileManager::contentsOfDirectory(lockFolder);
        ASSERT_TRUE(afterwards);
        // Both locks must be free again, not just the one taken last.
        for (auto const& name : *afterwards) {
            int fd = ::open((lockFolder + "/" + name).c_str(), O_RDWR);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << name;
            ::close(fd);
        }
    }
}

TEST(FileCoordinator, TwoWritersOfOnePairNamedInOppositeOrderNeverDeadlock)
{
    Account a;
    icloud::setSignedInForTesting(true);
    auto one = fnd::Locations::icloudRoot() + "/Documents/Rec.mp3";
    auto two = fnd::Locations::icloudRoot() + "/Documents/Bookmarks/Rec.mp3.bm";
    using Options = icloud::FileCoordinator::WritingOptions;
    // Shared so that writers stuck in a deadlock could outlive the test without touching freed memory.
    auto inside = std::make_shared<std::atomic<int>>(0);
    // Counts the times a writer entered its accessor while the other was still in its own.
    auto overlaps = std::make_shared<std::atomic<int>>(0);
    // Everything is taken by value or through a shared pointer, and each thread has its own
    // coordinator, so the two exclude each other through the item locks alone.
    auto writer = [inside, overlaps](std::string first, std::string second, std::shared_ptr<std::promise<void>> done) {
        icloud::FileCoordinator coordinator;
        for (int i = 0; i < 300; ++i)
            coordinator.coordinateWritingItemAtURL(first, Options::ForMoving, second, Options::ForMoving,
                                                   [&](std::string const&, std::string const&) {
                                                       // fetch_add returns the value before adding: 0 for a
                                                       // writer that is alone, 1 when the other is still
                                                       // inside, which is counted as an overlap.
                                                       if (inside->fetch_add(1) != 0)
                                                           overlaps->fetch_add(1);
                                                       // Giving up the processor while inside makes an
                                                       // overlap more likely to show if the locks did not
                                                       // hold.
                                                       std::this_thread::yield();
                                                       inside->fetch_sub(1);
                                                   });
        done->set_value();
    };
    auto done1 = std::make_shared<std::promise<void>>();
    auto done2 = std::make_shared<std::promise<void>>();
    auto finished1 = done1->get_future();
    auto finished2 = done2->get_future();
    // Detached and not joined, because joining a deadlocked thread would hang the whole run. The
    // futures below tell when each writer is done.
    std::thread(writer, one, two, done1).detach();
    // The same pair the other way round. If each writer locked in the order given, one could hold
    // the first item and wait for the second while the other did the reverse.
    std::thread(writer, two, one, done2).detach();
    // A hang guard, not a measure: both finish in well under a second unless they deadlock.
    ASSERT_EQ(finished1.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(finished2.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(overlaps->load(), 0);
}
