/*
 * Tests renaming a record in two stages: a check that reports the first reason to refuse, and the
 * rename itself, for local and iCloud storage. A rename has to carry along what hangs on the name:
 * the bookmark file and, locally, the category and the remote copy. The local rename returns its
 * outcome directly, while the iCloud one reports through a callback, so those tests wait for the
 * queues to drain before they look. Remote requests are observed through a shared recording
 * client.
 */
#include <gtest/gtest.h>

#include "BinFixture.h"
#include "LibraryFixture.h"
#include "RecordingDropbox.h"
#include "VORNMurmurcase/library/Rename.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"

using namespace testing_support;
using lib::RenameError;

TEST(Rename, ChecksRefuseInTheirOrder)
{
    LibraryFixture f;
    auto root = f.documents();
    writeFile(root + "/Talk.mp3");
    writeFile(root + "/Other.wav");
    writeFile(root + "/Deleted/Work/Binned.mp3");
    auto state = f.state();
    struct Case {
        std::string newName;
        bool hidden;
        bool forNew;
        std::int64_t row;
        RenameError error;
    };
    // The record being renamed is Talk.mp3. Keeping its full name is Unchanged, but "Talk.wav" is
    // AlreadyExists, because names are compared without their extension and the record's own file
    // counts. A name in the bin is taken as well, whichever category folder holds it.
    for (auto const& c : std::vector<Case> {
             { "", true, false, 0, RenameError::EmptyName },
             { "New.mp3", false, false, -1, RenameError::NoRow },
             { "New.mp3", false, false, 3, RenameError::NoRow },   // the list holds 3 rows
             { "New.mp3", true, false, -1, RenameError::None },    // hidden: any row
             { "Talk.mp3", false, true, 0, RenameError::Unchanged },
             { "Talk.wav", false, false, 0, RenameError::AlreadyExists },
             { "Other.mp3", false, false, 0, RenameError::AlreadyExists },
             { "Binned.wav", false, false, 0, RenameError::AlreadyExists },
             { "a/b.mp3", false, false, 0, RenameError::UnsafeName },
             { "..", false, false, 0, RenameError::UnsafeName },
             { std::string("a\0b.mp3", 7), false, false, 0, RenameError::UnsafeName },
             { "talk.mp3", false, false, 0, RenameError::None },   // letter case matters
         }) {
        SCOPED_TRACE(c.newName);
        // The last argument is the row count, so with 3 rows the valid indexes are 0 to 2.
        EXPECT_EQ(lib::checkRename(state, root + "/Talk.mp3", c.newName, c.hidden, c.forNew, c.row, 3), c.error);
    }
    EXPECT_EQ(lib::renameErrorMessage(RenameError::AlreadyExists), "Already exists");
    // This error has no text to show to the user.
    EXPECT_EQ(lib::renameErrorMessage(RenameError::NoRow), "");
}

TEST(Rename, ICloudChecksUseTheICloudLists)
{
    LibraryFixture f;
    f.isIcloud = true;
    auto root = f.icloudDocuments();
    f.iCloudFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation(root + "/Cloud.mp3") });
    f.iCloudDeletedFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation(root + "/Deleted/Home/Gone.wav") });
    // A file in the local folder must not block a name in iCloud mode, which the last check
    // confirms.
    writeFile(f.documents() + "/LocalOnly.mp3");
    auto state = f.state();
    EXPECT_EQ(lib::checkRename(state, root + "/X.mp3", "Cloud.wav", true, false, 0, 0), RenameError::AlreadyExists);
    EXPECT_EQ(lib::checkRename(state, root + "/X.mp3", "Gone.mp3", true, false, 0, 0), RenameError::AlreadyExists);
    EXPECT_EQ(lib::checkRename(state, root + "/X.mp3", "LocalOnly.mp3", true, false, 0, 0), RenameError::None);
}

TEST(Rename, LocalRenameCarriesBookmarkFileCategoryAndRemoteCopy)
{
    LibraryFixture f;
    auto root = f.documents();
    auto dropbox = std::make_shared<RecordingDropbox>();
    // The client is shared by the whole process, so it is cleared again further down, before other
    // tests can reach it.
    cloudsync::setSharedDropboxClient(dropbox);
    f.isAutoDropBox = true;
    // The category is also the remote folder, which is why the recorded move starts with "/Work/".
    f.i_files_categories.addObject("Talk.mp3", "Work");
    writeFile(root + "/Talk.mp3");
    writeFile(root + "/Loose.mp3");
    writeBookmarkFile(root + "/Bookmarks/Talk.mp3.bm", {});
    auto state = f.state();

    auto out = lib::renameTrackLocal(state, root + "/Talk.mp3", "Lecture.mp3", lib::DropboxUpkeep::Yes, false, false);
    EXPECT_EQ(out.error, RenameError::None);
    EXPECT_EQ(out.newPath, root + "/Lecture.mp3");
    EXPECT_FALSE(out.autoSaveNewPath);
    EXPECT_TRUE(exists(root + "/Lecture.mp3"));
    EXPECT_FALSE(exists(root + "/Talk.mp3"));
    EXPECT_TRUE(exists(root + "/Bookmarks/Lecture.mp3.bm"));
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Lecture.mp3"), "Work");
    // The changed category map has also been saved to the settings, not just updated in memory.
    EXPECT_FALSE(fnd::UserDefaults::standard().objectForKey("categoriesRestoreArr").isNull());

    // A fresh recording whose name was asked for is uploaded under the new name instead of moved.
    auto fresh = lib::renameTrackLocal(state, root + "/Loose.mp3", "Fresh.mp3", lib::DropboxUpkeep::Yes, true, false);
    EXPECT_TRUE(fresh.autoSaveNewPath);
    // The record had no category before, and renaming must not give it one.
    EXPECT_EQ(f.i_files_categories.findKeyByValue("Fresh.mp3"), "");

    // Without upkeep nothing is sent.
    lib::renameTrackLocal(state, root + "/Fresh.mp3", "Quiet.mp3", lib::DropboxUpkeep::No, false, false);
    // Three renames have run, but the two moves come from the first one: the fresh recording is
    // left to an upload under its new name, and the last call asked for no upkeep.
    EXPECT_EQ(dropbox->moves, (std::vector<std::pair<std::string, std::string>> {
                                  { "/Work/Talk.mp3", "/Work/Lecture.mp3" },
                                  { "/Bookmarks/Talk.mp3.bm", "/Bookmarks/Lecture.mp3.bm" } }));
    cloudsync::setSharedDropboxClient(nullptr);

    // A move onto an existing file fails and keeps both.
    writeFile(root + "/Clash.mp3", "other");
    auto clash = lib::renameTrackLocal(state, root + "/Quiet.mp3", "Clash.mp3", lib::DropboxUpkeep::No, false, false);
    EXPECT_EQ(clash.error, RenameError::CouldNotRename);
    EXPECT_TRUE(exists(root + "/Quiet.mp3"));
    // The different content shows that the target was not overwritten.
    EXPECT_EQ(readAll(root + "/Clash.mp3"), "other");
}

TEST(Rename, ICloudRenameMovesRecordAndBookmarkFile)
{
    LibraryFixture f;
    auto root = f.icloudDocuments();
    writeFile(root + "/Talk.mp3");
    writeBookmarkFile(root + "/Bookmarks/Talk.mp3.bm", {});
    std::vector<std::pair<bool, std::string>> results;
    lib::renameTrackiCloud(root + "/Talk.mp3", "Lecture.mp3",
                           [&](bool ok, std::string const& path) { results.emplace_back(ok, path); });
    // The lambda writes to a local vector by reference, so the queues must be empty before the
    // results are read and before the function returns.
    fnd::waitUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(true, root + "/Lecture.mp3"));
    EXPECT_TRUE(exists(root + "/Bookmarks/Lecture.mp3.bm"));
    // A missing source still reports back, with false, so a caller waiting for the result is not
    // left hanging.
    lib::renameTrackiCloud(root + "/Missing.mp3", "Other.mp3",
                           [&](bool ok, std::string const& path) { results.emplace_back(ok, path); });
    fnd::waitUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].first);
}
