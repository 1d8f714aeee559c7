/*
 * Checks how the app's folders are made in the iCloud container, using a temporary sandbox and a
 * forced sign-in state. The fixed folders are checked straight after the calls, while the creation
 * of a freely named folder is checked through the shared file queue. Signed out, nothing may
 * appear on disk.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/cloudsync/CloudFolders.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "icloud/Ubiquity.h"
#include "support/TempDir.h"

namespace {

struct Container {
    Container()
    {
        // The sandbox and the sign-in have to be in place before the root is asked for, because
        // the result is dereferenced without a check.
        fnd::Locations::setSandboxForTesting(dir.path());
        LibraryLocations::resetForTesting();
        icloud::setSignedInForTesting(true);
        root = *LibraryLocations::getRootiCloudURL();
    }
    ~Container()
    {
        // Runs before the dir member is destroyed, so the global sandbox path is cleared while the
        // folder still exists.
        icloud::setSignedInForTesting(std::nullopt);
        LibraryLocations::resetForTesting();
        fnd::Locations::setSandboxForTesting("");
    }
    bool has(std::string const& relative) const { return fnd::FileManager::isDirectory(root + "/" + relative); }
    testing_support::TempDir dir;
    std::string root;
};

}

TEST(CloudFolders, FixedFoldersAreMadeIndependently)
{
    Container c;
    fnd::FileManager::createDirectory(c.root + "/Bookmarks/Data");
    fnd::FileManager::writeAtomically(c.root + "/Bookmarks/Data/keep.txt", "note");
    cloudsync::createIcloudDataDir();
    // Bookmarks/Data already exists, which must not stop its counterpart under Deleted from being
    // made, parents included.
    EXPECT_TRUE(c.has("Deleted/Bookmarks/Data"));
    EXPECT_EQ(testing_support::readAll(c.root + "/Bookmarks/Data/keep.txt"), "note");
    cloudsync::createIcloudBookmarksDir();
    cloudsync::createIcloudDeletesDir();
    EXPECT_TRUE(c.has("Bookmarks"));
    EXPECT_TRUE(c.has("Deleted/Bookmarks"));
}

TEST(CloudFolders, NothingWithoutAContainer)
{
    testing_support::TempDir dir;
    fnd::Locations::setSandboxForTesting(dir.path());
    LibraryLocations::resetForTesting();
    icloud::setSignedInForTesting(false);
    cloudsync::createIcloudBookmarksDir();
    EXPECT_FALSE(fnd::FileManager::exists(fnd::Locations::icloudRoot() + "/Documents/Bookmarks"));
    icloud::setSignedInForTesting(std::nullopt);
    LibraryLocations::resetForTesting();
    fnd::Locations::setSandboxForTesting("");
}

TEST(CloudFolders, AnyFolderWithItsParentsBeforeTheMovesQueuedAfterIt)
{
    Container c;
    auto folder = c.root + "/Deleted/Work/Deeper";
    cloudsync::createIcloudDir(folder);
    // A move queued after the creation finds the folder there.
    bool existed = false;
    // sync returns after the block has run, so existed can be read without further waiting.
    cloudsync::iCloudFileQueue().sync([&] { existed = fnd::FileManager::isDirectory(folder); });
    EXPECT_TRUE(existed);
}
