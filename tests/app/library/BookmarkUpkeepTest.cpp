/*
 * Covers the housekeeping around bookmark files: listing the notes and photos a bookmark file
 * names, listing a record's remote copies, and removing data files that no bookmark names. The
 * tests lay out a documents folder through LibraryFixture, pass its state to the library functions
 * and check the returned list or the files left on disk. Notes and photos sit in a Data folder
 * beside the bookmark files, and Deleted/Bookmarks repeats that layout for the bin.
 */
#include <gtest/gtest.h>

#include "BinFixture.h"
#include "LibraryFixture.h"
#include "VORNMurmurcase/library/BookmarkUpkeep.h"

using namespace testing_support;

TEST(BookmarkUpkeep, LinkedDataFilesAreTheExistingOnesAsPathsOrDropboxPaths)
{
    LibraryFixture f;
    auto root = f.documents();
    auto bm = root + "/Bookmarks/Talk.mp3.bm";
    // gone.png is named here but never created, so the lists below must leave it out.
    writeBookmarkFile(bm, { { L"n1.txt", { L"p1.png", L"gone.png" } } });
    writeFile(root + "/Bookmarks/Data/n1.txt");
    writeFile(root + "/Bookmarks/Data/p1.png");
    auto state = f.state();

    EXPECT_EQ(lib::dataFilesLinkedToBookmark(state, bm, true),
              (std::vector<std::string> { bm, root + "/Bookmarks/Data/n1.txt", root + "/Bookmarks/Data/p1.png" }));
    // With false the same files come back in the same order, as Dropbox paths that start at the
    // documents folder.
    EXPECT_EQ(lib::dataFilesLinkedToBookmark(state, bm, false),
              (std::vector<std::string> { "/Bookmarks/Talk.mp3.bm", "/Bookmarks/Data/n1.txt", "/Bookmarks/Data/p1.png" }));
    // A missing bookmark file gives no list at all, which is different from an empty one.
    EXPECT_FALSE(lib::dataFilesLinkedToBookmark(state, root + "/Bookmarks/None.mp3.bm", true));
}

TEST(BookmarkUpkeep, LinkedDataFilesListTheBookmarkFileWithoutADataFolder)
{
    LibraryFixture f;
    auto bm = f.documents() + "/Bookmarks/Talk.mp3.bm";
    writeBookmarkFile(bm, { { L"n1.txt", {} } });
    auto state = f.state();
    EXPECT_EQ(lib::dataFilesLinkedToBookmark(state, bm, false), (std::vector<std::string> { "/Bookmarks/Talk.mp3.bm" }));
}

TEST(BookmarkUpkeep, RemoteCopiesOfARecordSkipMissingNotesAndKeepExistingPhotos)
{
    LibraryFixture f;
    auto root = f.documents();
    // The category becomes the remote folder: Work.mp3 is looked for under /Work, while Loose.mp3,
    // which has none, falls under /Uncategorized.
    f.i_files_categories.addObject("Work.mp3", "Work");
    writeFile(root + "/Work.mp3");
    writeFile(root + "/Loose.mp3");
    writeBookmarkFile(root + "/Bookmarks/Work.mp3.bm", { { L"missing.txt", { L"p1.png" } } });
    writeFile(root + "/Bookmarks/Data/p1.png");
    auto state = f.state();
    EXPECT_EQ(lib::filesToDeleteOnDropBox(state, "Work.mp3"),
              (std::vector<std::string> { "/Work/Work.mp3", "/Bookmarks/Work.mp3.bm", "/Bookmarks/Data/p1.png" }));
    EXPECT_EQ(lib::filesToDeleteOnDropBox(state, "Loose.mp3"), (std::vector<std::string> { "/Uncategorized/Loose.mp3" }));
    EXPECT_TRUE(lib::isLocalAudioFileDorBookmark(root + "/Bookmarks/Work.mp3.bm"));
    EXPECT_FALSE(lib::isLocalAudioFileDorBookmark(root + "/Bookmarks/Other.mp3.bm"));
}

TEST(BookmarkUpkeep, OrphanRemovalKeepsNamedSharedAndOddCaseFiles)
{
    for (bool bin : { false, true }) {
        SCOPED_TRACE(bin);
        LibraryFixture f;
        auto base = f.documents() + (bin ? "/Deleted/Bookmarks" : "/Bookmarks");
        writeBookmarkFile(base + "/A.mp3.bm", { { L"shared.txt", { L"a.png" } } });
        writeBookmarkFile(base + "/B.mp3.bm", { { L"shared.txt", {} } });
        for (auto const* n : { "shared.txt", "a.png", "orphan.txt", "orphan.PNG", "odd.Txt", "other.jpg" })
            writeFile(base + "/Data/" + n);
        auto state = f.state();
        // The bin has its own function, and the same expectations must hold for both folders.
        bin ? lib::removeDeletedRedundantData(state) : lib::removeRedundantData(state);
        // The extension decides what may be removed: .txt and .PNG count as note and photo, while
        // the mixed-case .Txt and the .jpg stay although no bookmark names them.
        for (auto const& [name, kept] : std::vector<std::pair<std::string, bool>> {
                 { "shared.txt", true }, { "a.png", true }, { "orphan.txt", false }, { "orphan.PNG", false },
                 { "odd.Txt", true }, { "other.jpg", true } }) {
            SCOPED_TRACE(name);
            EXPECT_EQ(exists(base + "/Data/" + name), kept);
        }
        // With one of the two bookmark files gone the shared note still survives.
        std::remove((base + "/A.mp3.bm").c_str());
        // B still names shared.txt, but a.png was named by A alone and becomes an orphan.
        bin ? lib::removeDeletedRedundantData(state) : lib::removeRedundantData(state);
        EXPECT_TRUE(exists(base + "/Data/shared.txt"));
        EXPECT_FALSE(exists(base + "/Data/a.png"));
    }
}

TEST(BookmarkUpkeep, OrphanRemovalDoesNothingWhenABookmarkFileCannotBeReadOrInICloudMode)
{
    for (bool icloud : { false, true }) {
        SCOPED_TRACE(icloud);
        LibraryFixture f;
        f.isIcloud = icloud;
        auto root = f.documents();
        writeFile(root + "/Bookmarks/Data/n.txt");
        // n.txt has no readable owner in either round. An unreadable bookmark file might name it,
        // so nothing may be removed; in the iCloud round there is no broken file, and the mode
        // alone has to stop the removal.
        if (!icloud)
            writeFile(root + "/Bookmarks/Broken.mp3.bm", "<Bookmarks><Bookmark Name=");
        auto state = f.state();
        lib::removeRedundantData(state);
        EXPECT_TRUE(exists(root + "/Bookmarks/Data/n.txt"));
    }
    LibraryFixture f;
    writeFile(f.documents() + "/Bookmarks/Data/n.txt");
    auto state = f.state();
    lib::removeRedundantData(state);   // no bookmark file at all: every note and photo is an orphan
    EXPECT_FALSE(exists(f.documents() + "/Bookmarks/Data/n.txt"));
}

TEST(BookmarkUpkeep, UnsafeDataNamesInABookmarkFileReachNoPath)
{
    LibraryFixture f;
    auto root = f.documents();
    writeFile(root + "/secret.txt");
    // From the Data folder "../../secret.txt" leads to the secret.txt written above, and ".." to
    // the Bookmarks folder. Both exist, so a check for existence would not keep them off the list;
    // the names themselves have to be refused.
    writeFile(root + "/Bookmarks/Evil.mp3.bm",
              "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"1\" Play=\"false\" IsDefault=\"false\" "
              "textPathFile=\"../../secret.txt\"><PhotoPaths><PhotoPath>..</PhotoPath></PhotoPaths></Bookmark></Bookmarks>\n");
    writeFile(root + "/Bookmarks/Data/keep.png");
    auto state = f.state();
    EXPECT_EQ(lib::dataFilesLinkedToBookmark(state, root + "/Bookmarks/Evil.mp3.bm", true),
              (std::vector<std::string> { root + "/Bookmarks/Evil.mp3.bm" }));
    // Moving the data along with the bookmark file must leave the outside file where it is.
    lib::moveDataDuringDeleteBookmarkLocal(root + "/Bookmarks/Evil.mp3.bm");
    EXPECT_TRUE(exists(root + "/secret.txt"));
}
