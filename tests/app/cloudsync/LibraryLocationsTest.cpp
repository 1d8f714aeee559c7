/*
 * Checks where LibraryLocations places the local library and the iCloud container, and which files
 * its listings count as records or data files. Each test first builds a Sandbox, which points the
 * app's folders at a temporary directory and drops the roots kept from earlier tests. The roots
 * are looked up on first use and then kept, so that reset has to come before the first lookup of a
 * test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "icloud/Ubiquity.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

// Declared first in each test, so its destructor runs last and gives the global settings back
// after the other locals are gone.
struct Sandbox {
    Sandbox()
    {
        fnd::Locations::setSandboxForTesting(dir.path());
        LibraryLocations::resetForTesting();
        icloud::setSignedInForTesting(true);
    }
    ~Sandbox()
    {
        icloud::setSignedInForTesting(std::nullopt);
        LibraryLocations::resetForTesting();
        fnd::Locations::setSandboxForTesting("");
    }
    void touch(std::string const& relative) const
    {
        // The path comes from the code under test, so files land where the listings will look.
        // Everything before the last slash is the folder to create.
        auto path = LibraryLocations::getLocalDocURL(relative);
        fnd::FileManager::createDirectory(path.substr(0, path.rfind('/')));
        fnd::FileManager::writeAtomically(path, "");
    }
    TempDir dir;
};

}

TEST(LibraryLocations, ICloudRootIsFoundOnceAndKept)
{
    Sandbox s;
    icloud::setSignedInForTesting(false);
    // Asked twice while signed out: a failed lookup must not be kept, or signing in below would
    // come too late.
    EXPECT_FALSE(LibraryLocations::getRootiCloudURL());
    EXPECT_FALSE(LibraryLocations::getRootiCloudURL());
    EXPECT_FALSE(LibraryLocations::getDocURL("x"));
    EXPECT_FALSE(LibraryLocations::getBookmarksURL("x.mp3"));
    icloud::setSignedInForTesting(true);
    auto root = fnd::Locations::icloudRoot() + "/Documents";
    EXPECT_EQ(LibraryLocations::getRootiCloudURL(), root);
    icloud::setSignedInForTesting(false);   // withdrawn later: the root stays
    EXPECT_EQ(LibraryLocations::getRootiCloudURL(), root);
    // The leading slash is not doubled; "/Deleted" and "Deleted" mean the same place.
    EXPECT_EQ(LibraryLocations::getDocURL("/Deleted"), root + "/Deleted");
    EXPECT_EQ(LibraryLocations::getBookmarksURL("Rec 1.wav"), root + "/Bookmarks/Rec 1.wav.bm");
}

// The Sandbox has just dropped the kept root, so these eight calls compete for the first lookup.
TEST(LibraryLocations, RacingFirstCallsAgree)
{
    Sandbox s;
    std::vector<std::string> seen(8);
    {
        // jthread joins when destroyed, so all slots are filled when the block ends. Each thread
        // writes only its own element, and the vector does not grow meanwhile.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = LibraryLocations::getRootLocalURL(); });
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), fnd::Locations::documents()), 8);
}

TEST(LibraryLocations, LocalPaths)
{
    Sandbox s;
    auto root = fnd::Locations::documents();
    EXPECT_EQ(LibraryLocations::getRootLocalURL(), root);
    // An empty name gives the root itself, without a slash at the end.
    EXPECT_EQ(LibraryLocations::getLocalDocURL(""), root);
    EXPECT_EQ(LibraryLocations::getLocalDocURL("/Deleted"), root + "/Deleted");
    EXPECT_EQ(LibraryLocations::getLocalDocURL("Bookmarks/Data"), root + "/Bookmarks/Data");
    EXPECT_EQ(LibraryLocations::getLocalBookmarksURL("Rec 1.wav"), root + "/Bookmarks/Rec 1.wav.bm");
}

TEST(LibraryLocations, ListingsKeepExactExtensions)
{
    Sandbox s;
    // The set has near misses in it: c.Mp3 and d.m4a are no records, q.jpg is no data file, and
    // s.MP3 is not listed in the bin.
    for (auto const* f : { "a.mp3", "b.WAV", "c.Mp3", "d.m4a", "Bookmarks/a.mp3.bm", "Bookmarks/Data/n.txt",
                           "Bookmarks/Data/p.PNG", "Bookmarks/Data/q.jpg", "Deleted/Work/r.mp3",
                           "Deleted/Uncategorized/r.mp3", "Deleted/Work/s.MP3", "Deleted/t.wav",
                           "Deleted/Bookmarks/r.mp3.bm", "Deleted/Bookmarks/Data/x.png" })
        s.touch(f);
    // Links of record names are no records, wherever they point.
    for (auto const* link : { "e.mp3", "Deleted/Work/u.wav" })
        ASSERT_EQ(::symlink(LibraryLocations::getLocalDocURL("a.mp3").c_str(),
                            LibraryLocations::getLocalDocURL(link).c_str()), 0);
    EXPECT_EQ(LibraryLocations::getLocalArrayAudioFiles(), (std::vector<std::string> { "a.mp3", "b.WAV" }));
    EXPECT_EQ(LibraryLocations::getLocalDataFiles(), (std::vector<std::string> { "n.txt", "p.PNG" }));
    EXPECT_EQ(LibraryLocations::getLocalDeletedDataFiles(), std::vector<std::string> { "x.png" });
    // Sorted before comparing, so the test does not depend on the order of the bin's listing.
    // r.mp3 appears twice, once for each category that holds it.
    auto names = LibraryLocations::getDeletedLocalArray();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "r.mp3", "r.mp3", "t.wav" }));
    auto paths = LibraryLocations::getDeletedLocalFullArray();
    std::sort(paths.begin(), paths.end());
    // Paths are relative to "Deleted" and keep the category, which tells the two r.mp3 apart;
    // t.wav lies directly in the bin.
    EXPECT_EQ(paths, (std::vector<std::string> { "Uncategorized/r.mp3", "Work/r.mp3", "t.wav" }));
}

// No file is touched here, so the folders for bookmarks, data and the bin do not exist; that has
// to read as empty and not as an error.
TEST(LibraryLocations, MissingFoldersListEmpty)
{
    Sandbox s;
    EXPECT_TRUE(LibraryLocations::getLocalDataFiles().empty());
    EXPECT_TRUE(LibraryLocations::getLocalDeletedDataFiles().empty());
    EXPECT_TRUE(LibraryLocations::getDeletedLocalArray().empty());
    EXPECT_TRUE(LibraryLocations::getLocalArrayAudioFiles().empty());
}
