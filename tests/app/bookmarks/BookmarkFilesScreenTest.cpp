/*
 * Checks what becomes of a record's bookmark file when the record is cut, trimmed, uploaded or
 * renamed, with real files and main-screen state set by hand. A transition reads the old bookmark
 * file, shifts the positions and writes a new file under the local or the container root; with
 * Dropbox on, it also queues the new files. The queue is the screen's `mainArr` with its counters,
 * and a started sender is seen as a pending operation, which the tests count.
 */
#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "RecordingDropbox.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/bookmarks/BookmarkUploads.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/FileManager.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

class BookmarkFilesScreen : public MainScreenTest {
protected:
    // The audio controller is reached through a static getter and outlives a test's screen, so a
    // state set in one test would carry over to the next.
    void TearDown() override { Screen::getAudioController().setEAudioState(0); }

    // Rec1.mp3 with bookmarks at 5000 (note "Rec1a.txt", which exists) and 25000 (photo "Rec1b.png", missing).
    void writeSource()
    {
        writeWav("Rec1.wav", 100);
        Bookmarks b;
        b.add(5000, L"a", false, 0, L"Rec1a.txt", {});
        b.add(25000, L"b", false, 0, L"", { L"Rec1b.png" });
        fnd::FileManager::createDirectory(docs() + "/Bookmarks/Data");
        // A failed assertion leaves this helper but not the calling test, which then goes on
        // without the file.
        ASSERT_TRUE(b.save(docs() + "/Bookmarks/Rec1.wav.bm"));
        writeFile("Bookmarks/Data/Rec1a.txt", "note");
    }
};

}

// The last argument picks the kind of edit. With 1, the span 10000-20000 is taken out: 5000 lies
// before it and stays, 25000 moves down by its length to 15000.
TEST_F(BookmarkFilesScreen, CutCarriesBookmarksInTheLocalRootAndQueuesThemForDropbox)
{
    writeSource();
    auto& s = make();
    s.isAutoDropBox = true;
    // Just the last component of the target counts: the bookmark file lands in the documents
    // folder although the record's path points elsewhere.
    s.transitionBookmarksFromFile(docs() + "/Rec1.wav", "/elsewhere/Rec2.wav", 0, 10000, 20000, 1);
    Bookmarks out(docs() + "/Bookmarks/Rec2.wav.bm");
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out.get_bookmark(0).position, 5000);
    EXPECT_EQ(out.get_bookmark(1).position, 15000);
    // Local mode never writes into the container.
    auto container = LibraryLocations::getRootiCloudURL();
    ASSERT_TRUE(container);
    EXPECT_FALSE(fnd::FileManager::exists(*container + "/Bookmarks/Rec2.wav.bm"));
    // The new file and its existing data files, once.
    EXPECT_EQ(s.mainArr, (std::vector<std::string> { docs() + "/Bookmarks/Rec2.wav.bm",
                                                     docs() + "/Bookmarks/Data/Rec1a.txt" }));
    // Two and not three, since the photo named by the second bookmark does not exist and is left
    // out.
    EXPECT_EQ(s.countToSendInit, 2);
    EXPECT_EQ(pending::count("sendDropBox2WithoutAutoSync"), 1);

    // A second cut onto the same new name finds the file there: nothing changes, nothing is queued.
    s.mainArr.clear();
    // Dropbox is still on, so an empty queue afterwards shows that the transition stopped at the
    // existing file.
    s.transitionBookmarksFromFile(docs() + "/Rec1.wav", docs() + "/Rec2.wav", 0, 0, 30000, 0);
    EXPECT_EQ(Bookmarks(docs() + "/Bookmarks/Rec2.wav.bm").size(), 2);
    EXPECT_TRUE(s.mainArr.empty());
    // A name that cannot be a path component is refused.
    s.transitionBookmarksFromFile(docs() + "/Rec1.wav", "..", 0, 0, 30000, 0);
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/..bm"));
}

// With 0 as the last argument the span 10000-20000 is what remains, and positions count from its
// start: 12000 becomes 2000.
TEST_F(BookmarkFilesScreen, TrimInICloudModeWritesIntoTheContainer)
{
    auto container = LibraryLocations::getRootiCloudURL();
    ASSERT_TRUE(container);
    Bookmarks b;
    b.add(12000, L"a", false, 0);
    fnd::FileManager::createDirectory(*container + "/Bookmarks");
    ASSERT_TRUE(b.save(*container + "/Bookmarks/Rec1.mp3.bm"));
    auto& s = make();
    // Chooses the container as the root for the new bookmark file; the last check makes sure no
    // second copy appears in the documents folder.
    s.isIcloud = true;
    s.transitionBookmarksFromFile(*container + "/Rec1.mp3", *container + "/Rec2.mp3", 0, 10000, 20000, 0);
    Bookmarks out(*container + "/Bookmarks/Rec2.mp3.bm");
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out.get_bookmark(0).position, 2000);
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Bookmarks/Rec2.mp3.bm"));
}

// An idle screen replaces the finished queue and starts the sender. During an upload the files
// join the running queue, without those still waiting in it and without a second start. Playback
// or a sync leaves the queue alone.
TEST_F(BookmarkFilesScreen, AutoSaveFollowsTheUploadState)
{
    writeSource();
    auto& s = make();
    auto bm = docs() + "/Bookmarks/Rec1.wav.bm";
    auto note = docs() + "/Bookmarks/Data/Rec1a.txt";
    struct Case {
        char const* what;
        std::int32_t audioState, stateFileEN;
        bool syncing, uploading;
        std::vector<std::string> before, after;
        int starts;
    };
    for (auto const& c : std::vector<Case> {
             { "idle", 0, -1, false, false, { "old" }, { bm, note }, 1 },
             { "playing", 1, -1, false, false, { "old" }, { "old" }, 0 },
             { "uploading", 0, -1, false, true, { "x" }, { "x", bm, note }, 0 },
             { "uploading, already waiting", 0, -1, false, true, { "x", bm }, { "x", bm, note }, 0 },
             { "sync phase", 0, 2, false, false, { "x" }, { "x" }, 0 },
             { "syncing", 0, -1, true, true, { "x" }, { "x" }, 0 },
         }) {
        SCOPED_TRACE(c.what);
        // One screen serves all the cases, so a sender started by the case before has to be
        // forgotten first.
        pending::clear();
        Screen::getAudioController().setEAudioState(c.audioState);
        s.stateFileEN = c.stateFileEN;
        s.isSyncingDrBox = c.syncing;
        s.isDownlodingOrUploaDrBox = c.uploading;
        s.mainArr = c.before;
        // Nothing sent yet, so each entry of `before` still counts as waiting.
        s.currentSendingInit = 0;
        s.autoSaveToDropBoxBookmark(bm);
        EXPECT_EQ(s.mainArr, c.after);
        EXPECT_EQ(pending::count("sendDropBox2WithoutAutoSync"), c.starts);
        // In an untouched queue the counter still holds a value from an earlier case, so there is
        // nothing to compare.
        if (c.after != c.before) {
            EXPECT_EQ(s.countToSendInit, std::int64_t(c.after.size()));
        }
    }
    Screen::getAudioController().setEAudioState(0);
    s.isSyncingDrBox = false;
    s.isDownlodingOrUploaDrBox = false;
    s.stateFileEN = -1;
    // A file already sent may be queued again; one waiting is not.
    std::vector<std::string> queue { bm, "y" };
    std::int64_t count = 2, current = 1;
    // With `current` at 1, the entry at index 0 is done and may be queued again, while "y" at
    // index 1 is still waiting and is skipped; the count goes from 2 to 3. The local variable `bm`
    // does not hide the namespace, as lookup before `::` ignores variables.
    EXPECT_EQ(bm::queueUploads({ -1, false, true, queue, count, current }, { bm, "y" }), bm::UploadStep::Appended);
    EXPECT_EQ(queue, (std::vector<std::string> { bm, "y", bm }));
    EXPECT_EQ(count, 3);
}

TEST_F(BookmarkFilesScreen, ARecordsAutoSaveSendsTheRecordThenItsBookmarkFileThenItsExistingNotesAndPhotos)
{
    writeSource();
    writeWav("Rec2.wav", 100);
    auto& s = make();
    std::string const record = docs() + "/Rec1.wav", bookmark = docs() + "/Bookmarks/Rec1.wav.bm";
    EXPECT_EQ(bm::recordUploadFiles(s.libraryState(), record, bookmark),
              (std::vector<std::string> { record, bookmark, docs() + "/Bookmarks/Data/Rec1a.txt" }))
        << "the photo the file names is not there";
    // This record has no bookmark file, so the record goes alone.
    EXPECT_EQ(bm::recordUploadFiles(s.libraryState(), docs() + "/Rec2.wav", docs() + "/Bookmarks/Rec2.wav.bm"),
              (std::vector<std::string> { docs() + "/Rec2.wav" }));
}

TEST_F(BookmarkFilesScreen, RenameFollowsTheRecordAndDropboxOnlyInTheSyncedForm)
{
    writeSource();
    auto dropbox = std::make_shared<testing_support::RecordingDropbox>();
    // The client is shared by the whole process, so it is taken out again at the end of the test.
    cloudsync::setSharedDropboxClient(dropbox);
    auto& s = make();
    s.isAutoDropBox = true;
    // Dropbox is on here, yet this form must not report a move. The list checked below would show
    // it as a first entry.
    s.renameBookmarkLocalWithoutDropboxSync(docs() + "/Bookmarks/Rec1.wav.bm", "Talk.wav");
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Bookmarks/Talk.wav.bm"));
    s.renameBookmarkLocal(docs() + "/Bookmarks/Talk.wav.bm", "Lecture.wav");
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/Bookmarks/Lecture.wav.bm"));
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/Bookmarks/Talk.wav.bm"));
    // Dropbox paths start at its own root, without the documents folder, and `.bm` is added to the
    // record's new name.
    EXPECT_EQ(dropbox->moves, (std::vector<std::pair<std::string, std::string>> {
                                  { "/Bookmarks/Talk.wav.bm", "/Bookmarks/Lecture.wav.bm" } }));
    s.isAutoDropBox = false;
    s.renameBookmarkLocal(docs() + "/Bookmarks/Lecture.wav.bm", "Quiet.wav");
    EXPECT_EQ(dropbox->moves.size(), 1u);
    cloudsync::setSharedDropboxClient(nullptr);
}
