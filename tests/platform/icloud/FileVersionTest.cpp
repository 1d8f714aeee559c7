/*
 * Exercises the versions of a file that two devices changed differently: listing them, resolving a
 * conflict, and putting one version in the file's place. Each test starts from one item holding
 * "mine" and one competing version from a simulated other device. Results are checked through the
 * version objects, through the file's content, and through a newly gathered metadata query, which
 * should agree about whether a conflict is open.
 */
#include "icloud/FileVersion.h"

#include <gtest/gtest.h>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"

namespace {

using icloud::FileVersion;

class FileVersionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the sandbox and the signed-in state have to be set before the
        // container is asked for, because its address is dereferenced unchecked and the other
        // device is built on it.
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(dir.path());
        icloud::setSignedInForTesting(true);
        container = *icloud::ubiquityContainerURL();
        device = std::make_unique<testing_support::OtherDevice>(container);
        device->add("Documents/Rec.mp3", "mine");
        device->conflict("Documents/Rec.mp3", "theirs, longer");
        item = container + "/Documents/Rec.mp3";
    }
    void TearDown() override
    {
        icloud::setSignedInForTesting(std::nullopt);
        fnd::Locations::setSandboxForTesting("");
    }

    // Builds a new query every time, so the answer comes from what is on disk now and not from
    // earlier results. An item missing from the results also reads as false.
    bool queryReportsConflict()
    {
        icloud::MetadataQuery query;
        query.start();
        fnd::RunLoop::main().runUntilIdle();
        for (auto const& i : *query.results())
            if (i.url == item)
                return i.hasUnresolvedConflicts;
        return false;
    }

    testing_support::TempDir dir;
    std::string container, item;
    // Held by pointer because it needs the container's path, which is known only once SetUp has
    // run.
    std::unique_ptr<testing_support::OtherDevice> device;
};

TEST_F(FileVersionTest, AnotherDevicesVersionIsAnUnresolvedConflictUntilResolved)
{
    auto current = FileVersion::currentVersionOfItemAtURL(item);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->URL(), item);
    auto others = FileVersion::otherVersionsOfItemAtURL(item);
    ASSERT_EQ(others.size(), 1u);
    // The current version is not listed among the others.
    EXPECT_FALSE(others[0] == *current);
    EXPECT_TRUE(others[0].isConflict());
    EXPECT_EQ(FileVersion::unresolvedConflictVersionsOfItemAtURL(item).size(), 1u);
    EXPECT_TRUE(queryReportsConflict());

    // Resolving clears the conflict mark only; the version's content stays until it is removed, as
    // the following checks show.
    ASSERT_TRUE(others[0].setResolved(true));
    EXPECT_TRUE(FileVersion::unresolvedConflictVersionsOfItemAtURL(item).empty());
    EXPECT_EQ(FileVersion::otherVersionsOfItemAtURL(item).size(), 1u) << "resolved, still a version";
    EXPECT_FALSE(queryReportsConflict());
}

TEST_F(FileVersionTest, AVersionTakesTheFilesPlaceAndTheOthersGo)
{
    auto others = FileVersion::otherVersionsOfItemAtURL(item);
    ASSERT_EQ(others.size(), 1u);
    ASSERT_TRUE(others[0].replaceItemAtURL(item));
    // Replacing puts the other version's content into the item. The remaining versions are removed
    // by the separate call below.
    EXPECT_EQ(*fnd::FileManager::readFile(item), "theirs, longer");
    ASSERT_TRUE(FileVersion::removeOtherVersionsOfItemAtURL(item));
    EXPECT_TRUE(FileVersion::otherVersionsOfItemAtURL(item).empty());
    EXPECT_FALSE(queryReportsConflict());

    // The current version replaces nothing.
    auto current = FileVersion::currentVersionOfItemAtURL(item);
    ASSERT_TRUE(current && current->replaceItemAtURL(item));
    EXPECT_EQ(*fnd::FileManager::readFile(item), "theirs, longer");
}

TEST_F(FileVersionTest, AFailedReplacementLeavesTheFileAndTheVersion)
{
    auto others = FileVersion::otherVersionsOfItemAtURL(item);
    ASSERT_EQ(others.size(), 1u);
    // A version's URL names a real file, so deleting it leaves the version object with nothing to
    // copy from.
    ASSERT_TRUE(fnd::FileManager::remove(others[0].URL()));   // its content went away meanwhile
    EXPECT_FALSE(others[0].replaceItemAtURL(item));
    EXPECT_EQ(*fnd::FileManager::readFile(item), "mine");
    // An item that does not exist has no current version.
    EXPECT_FALSE(FileVersion::currentVersionOfItemAtURL(container + "/Documents/None.mp3"));
}

}
