#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "icloud/FileCoordinator.h"
#include "icloud/Ubiquity.h"
#include "support/TempDir.h"

namespace {

struct Account {
    Account() { fnd::Locations::setSandboxForTesting(dir.path()); }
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
    auto item = fnd::Locations::icloudRoot() + "/Documents/Deleted/Work";
    icloud::FileCoordinator coordinator;
    bool ran = false;
    auto status = coordinator.coordinateWritingItemAtURL(
        item, icloud::FileCoordinator::WritingOptions::ForReplacing, [&](std::string const& url) {
            ran = true;
            EXPECT_EQ(url, item);
            auto locks = fnd::FileManager::contentsOfDirectory(fnd::Locations::icloudRoot() + "/.coordination");
            ASSERT_TRUE(locks && locks->size() == 1);
            // Another writer (another open file description, as another device would have) must wait.
            int fd = ::open((fnd::Locations::icloudRoot() + "/.coordination/" + locks->front()).c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
            EXPECT_EQ(errno, EWOULDBLOCK);
            ::close(fd);
        });
    EXPECT_TRUE(status);
    EXPECT_TRUE(ran);
    // Released afterwards.
    auto locks = fnd::FileManager::contentsOfDirectory(fnd::Locations::icloudRoot() + "/.coordination");
    int fd = ::open((fnd::Locations::icloudRoot() + "/.coordination/" + locks->front()).c_str(), O_RDWR);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}
