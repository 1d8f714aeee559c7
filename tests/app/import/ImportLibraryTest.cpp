/*
 * Checks the import rules of the library below the screen: how a name decides between move,
 * convert and refuse, which paths count as waiting in the inbox, when a name clashes, and how
 * files are replaced, removed and staged. The functions are called directly, without make(), so no
 * screen or alert takes part. The tests that touch files use the fixture's sandbox, while the test
 * of kinds works on names alone.
 */
#include "ImportFixture.h"

#include "VORNMurmurcase/library/Import.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"

namespace {

// Holds the values that a LibraryState is made from, with defaults for a plain local library that
// shows "All".
struct State {
    bool isIcloud = false;
    bool isAutoDropBox = false;
    std::string folder;
    std::string category = "All";
    MyMap map;
    std::string recording;
    FileRepresentationList icloud;
    FileRepresentationList icloudDeleted;
    // The values are matched by position, and the two leading flags are both bool, so swapping
    // them would still compile.
    LibraryState bind() { return { isIcloud, isAutoDropBox, folder, category, map, recording, icloud, icloudDeleted }; }
};

}

using fnd::FileManager::exists;

// No file exists under /in, so the answer comes from the extension alone. The list is exact: AIFF
// converts but aif is refused, and "mp3" without a dot has no extension at all.
TEST(ImportKind, ByExtensionInAnyCase)
{
    struct Case { std::string name; lib::ImportKind kind; };
    for (auto const& [name, kind] : std::vector<Case> {
             { "Talk.MP3", lib::ImportKind::Move }, { "a.wav", lib::ImportKind::Move },
             { "Voice.m4a", lib::ImportKind::Convert }, { "x.MP4", lib::ImportKind::Convert },
             { "x.aac", lib::ImportKind::Convert }, { "x.caf", lib::ImportKind::Convert },
             { "x.AIFF", lib::ImportKind::Convert }, { "x.aif", lib::ImportKind::Refuse },
             { "Notes.pdf", lib::ImportKind::Refuse }, { "mp3", lib::ImportKind::Refuse } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib::importKind("/in/" + name), kind);
    }
}

// The file must be a direct child of the inbox with a real name. A path that steps out with "..",
// goes into a subfolder, ends in a slash or names the inbox itself is not an import.
TEST_F(ImportTest, OnlyFilesDirectlyInTheInboxAreImports)
{
    struct Case { std::string path; bool ok; };
    for (auto const& [path, ok] : std::vector<Case> {
             { inbox() + "/Talk.mp3", true }, { inbox() + "/../Talk.mp3", false },
             { inbox() + "/sub/Talk.mp3", false }, { docs() + "/Talk.mp3", false }, { "/etc/passwd", false },
             { inbox() + "/..", false }, { inbox() + "/", false }, { inbox(), false } }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(lib::isInInbox(path), ok);
    }
}

TEST_F(ImportTest, RemovingFromTheInboxKeepsOtherWaitingFilesAndEverythingOutside)
{
    auto a = writeFile(inbox() + "/a.mp3", "a");
    auto b = writeFile(inbox() + "/b.mp3", "b");
    auto outside = writeFile(docs() + "/c.mp3", "c");
    // b.mp3 still waits, so the folder has to stay. It goes only with the last file, further down.
    lib::removeFromInbox(a);
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(b));
    // A path outside the inbox is ignored, which lets callers pass any imported path here.
    lib::removeFromInbox(outside);
    EXPECT_TRUE(exists(outside));
    lib::removeFromInbox(b);
    EXPECT_FALSE(exists(inbox()));
}

// Names clash by base name, not by extension: Talk.mp3 meets Talk.wav. Case counts, so talk.mp3 is
// free. Binned.wav is taken by a file in a category folder below Deleted.
TEST_F(ImportTest, ClashTestUsesTheNamingRules)
{
    State state;
    state.folder = docs();
    writeFile(docs() + "/Talk.wav", "x");
    writeFile(docs() + "/Deleted/Work/Binned.mp3", "x");
    // Bound after the folder is set and the files are written, so that the checks see both.
    auto bound = state.bind();
    struct Case { std::string name; bool clash; };
    for (auto const& [name, clash] : std::vector<Case> {
             { "Talk.mp3", true }, { "Talk.wav", true }, { "talk.mp3", false }, { "Binned.wav", true },
             { "Other.mp3", false } }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lib::importClashes(bound, name), clash);
    }
}

TEST_F(ImportTest, ReplaceIsOneRenameAndKeepsTheImportOnFailure)
{
    auto record = writeFile(docs() + "/Talk.mp3", "old");
    auto incoming = writeFile(inbox() + "/Talk.mp3", "new");
    ASSERT_TRUE(lib::replaceRecordWithImport(incoming, record).ok);
    EXPECT_EQ(fnd::FileManager::readFile(record).value_or(""), "new");
    EXPECT_FALSE(exists(incoming));

    // The target folder is missing, so the rename fails. The import must still be in the inbox and
    // the record keep its earlier bytes, so that nothing is lost and it can be tried again.
    auto again = writeFile(inbox() + "/Talk.mp3", "newer");
    EXPECT_FALSE(lib::replaceRecordWithImport(again, docs() + "/missing/Talk.mp3").ok);
    EXPECT_TRUE(exists(again));
    EXPECT_EQ(fnd::FileManager::readFile(record).value_or(""), "new");
}

// Two receptions may carry the same file name. Each gets its own path while the last component
// stays "1.mp4", so the second does not overwrite the first, and the list gives them in order of
// arrival.
TEST_F(ImportTest, StagingGivesEveryReceptionItsOwnSlot)
{
    auto first = writeFile(m_dir.path() + "/recv/1.mp4", "one");
    auto second = writeFile(m_dir.path() + "/recv2/1.mp4", "two");
    auto a = lib::stageWatchFile(first, "1.mp4");
    auto b = lib::stageWatchFile(second, "1.mp4");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(fnd::path::lastPathComponent(b), "1.mp4");
    EXPECT_EQ(lib::stagedWatchFiles(), (std::vector<std::string> { a, b }));
    EXPECT_EQ(fnd::FileManager::readFile(b).value_or(""), "two");

    // A name with a path separator is refused, and the empty string is the sign of failure.
    EXPECT_TRUE(lib::stageWatchFile(first, "../x").empty());
    lib::unstageWatchFile(a);
    EXPECT_EQ(lib::stagedWatchFiles(), (std::vector<std::string> { b }));
    // Only paths inside the staging folder are removed, so this call leaves the file alone.
    lib::unstageWatchFile("/etc/passwd");
    EXPECT_TRUE(exists("/etc/passwd"));
}
