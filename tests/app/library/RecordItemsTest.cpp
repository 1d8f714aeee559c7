/*
 * Checks how record items turn a name, a folder and the current library mode into file paths. A
 * live item reads the mode from the settings whenever a path is asked for, so one object gives
 * different paths as the setting changes, while an item in the bin keeps the folder it was made
 * with. The rest covers the starting values and the path of a bookmark file.
 */
#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "VORNMurmurcase/library/FolderLayout.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfoDeleted.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"

using testing_support::LibraryFixture;

TEST(RecordItem, FolderFollowsTheLibraryModeOnEveryRead)
{
    LibraryFixture f;
    TTrackrInfo item("x.mp3", "/a/b", "mp3");
    EXPECT_EQ(item.getFileName(), "/a/b/x.mp3");
    // The item reads this stored setting, not the fixture's isIcloud member, so setting the member
    // alone would not change the path.
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    EXPECT_EQ(item.getFileName(), f.icloudDocuments() + "/x.mp3");
    EXPECT_EQ(f.icloudDocuments(), fnd::Locations::icloudRoot() + "/Documents");
    EXPECT_EQ(item.getLocalFileName(), f.documents() + "/x.mp3");
    fnd::UserDefaults::standard().setBool("isIcloud", false);
    // The item's own folder was hidden by iCloud mode, not overwritten.
    EXPECT_EQ(item.dir(), "/a/b");
}

TEST(RecordItem, InsertTakeLiesInTheLocalRoot)
{
    LibraryFixture f;
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    struct Case { std::string ext; bool mark; std::string expected; };
    // The match is on the exact spellings "mp3" and "MP3", the latter giving a lower-case file
    // name; the mixed "Mp3" falls through to wav. Without the insert mark the path is empty.
    for (auto const& c : std::vector<Case> { { "Mp3", true, "/insert.wav" }, { "MP3", true, "/insert.mp3" },
                                             { "mp3", true, "/insert.mp3" }, { "wav", true, "/insert.wav" },
                                             { "mp3", false, "" } }) {
        SCOPED_TRACE(c.ext);
        TTrackrInfo item("r." + c.ext, "/x", c.ext);
        item.setIsInsertState(c.mark);
        EXPECT_EQ(item.getInsertFullPath(), c.expected.empty() ? "" : f.documents() + c.expected);
    }
}

TEST(RecordItem, NewItemsStartClear)
{
    LibraryFixture f;
    auto before = fnd::Date::now();
    TTrackrInfo item("x.mp3", "/d", "mp3");
    EXPECT_EQ(item.duration(), 0);
    EXPECT_EQ(item.size(), 0);
    EXPECT_FALSE(item.RecFlag() || item.isPlaying() || item.isInsertState() || item.isConflict());
    // The clock is not pinned here, so the date can only be bounded from below.
    EXPECT_GE(item.creationDate(), before);

    TTrackrInfoDeleted gone("r.mp3", "/root/Deleted/Work", "Work", "");
    EXPECT_FALSE(gone.isChecked());
    EXPECT_EQ(gone.getFileName(), "/root/Deleted/Work/r.mp3");
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    EXPECT_EQ(gone.getFileName(), "/root/Deleted/Work/r.mp3");
}

TEST(FolderLayout, BookmarkFileKeepsTheRecordsExtensionAndCase)
{
    // Keeping the extension lets Talk.WAV and Talk.mp3 have separate bookmark files.
    EXPECT_EQ(lib::bookmarkFileRelativePath("Talk.WAV"), "Bookmarks/Talk.WAV.bm");
    EXPECT_EQ(lib::bookmarkFileRelativePath("Rec1.mp3"), "Bookmarks/Rec1.mp3.bm");
}
