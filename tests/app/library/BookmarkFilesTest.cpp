/*
 * Checks the operations that carry bookmarks between files: cutting or trimming along with a
 * record, merging two files and renaming one. A typical test writes its source with writeMarks,
 * calls the operation on paths and loads the result into a new Bookmarks, so it judges what
 * reached the disk. Two orders are compared separately: positions() gives the bookmarks as stored,
 * by time, and route() gives them as played.
 */
#include <gtest/gtest.h>

#include "BinFixture.h"
#include "RecordingDropbox.h"
#include "VORNMurmurcase/library/BookmarkFiles.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

struct Mark {
    std::int32_t position;
    bool inRoute;
};

// A bookmark file whose bookmarks are named "b<position>" with note "n<position>.txt" and photo "p<position>.png";
// the route lists the route members in the given order.
std::string writeMarks(TempDir const& dir, std::string const& name, std::vector<Mark> const& marks)
{
    Bookmarks b;
    for (auto const& m : marks) {
        auto tag = std::to_wstring(m.position);
        // add returns the index where the bookmark landed. It is used at once, since a later add
        // at a smaller position would shift it.
        int k = b.add(m.position, L"b" + tag, false, 0, L"n" + tag + L".txt", { L"p" + tag + L".png" });
        if (m.inRoute)
            b.add_to_route(k);
    }
    auto path = dir.file(name);
    // A fatal ASSERT needs a function returning void, so a failed save is only recorded here and
    // the path is returned anyway.
    EXPECT_TRUE(b.save(path));
    return path;
}

std::vector<std::int32_t> positions(Bookmarks const& b)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < b.size(); ++i)
        out.push_back(b.get_bookmark(i).position);
    return out;
}

std::vector<std::int32_t> route(Bookmarks const& b)
{
    std::vector<std::int32_t> out;
    for (int i = 0; i < b.get_route_size(); ++i)
        out.push_back(b.get_route(i).position);
    return out;
}

}

TEST(BookmarkFiles, CutAndTrimKeepTheSurvivorsAtTheirNewPositions)
{
    struct Case {
        char const* what;
        float start, stop;
        lib::RecordEdit edit;
        std::vector<std::int32_t> kept;
    };
    std::vector<Mark> marks { { 0, false }, { 5000, false }, { 10000, false },
                              { 15000, false }, { 20000, false }, { 25000, false } };
    // Cutting 10000 to 20000 drops 10000, 15000 and 20000 and moves 25000 back by 10000 to 15000.
    // Trimming to the same range moves 10000 to 0 and 20000 to 10000. With a fraction, 5000 -
    // 1000.5 = 3999.5 is stored as 3999.
    for (auto const& c : std::vector<Case> {
             { "cut drops 0 and the cut range inclusive", 10000, 20000, lib::RecordEdit::Cut, { 5000, 15000 } },
             { "trim keeps its range inclusive", 10000, 20000, lib::RecordEdit::Trim, { 0, 5000, 10000 } },
             { "trim from a fraction truncates", 1000.5f, 30000, lib::RecordEdit::Trim, { 3999, 8999, 13999, 18999, 23999 } },
             { "cut of a fraction truncates", 1000, 2000.5f, lib::RecordEdit::Cut, { 3999, 8999, 13999, 18999, 23999 } },
         }) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto source = writeMarks(dir, "Rec1.mp3.bm", marks);
        ASSERT_TRUE(lib::transitionBookmarks(source, dir.file("Rec2.mp3.bm"), c.start, c.stop, c.edit));
        Bookmarks out(dir.file("Rec2.mp3.bm"));
        EXPECT_EQ(positions(out), c.kept);
        // A carried bookmark keeps its name and names its source's data files.
        auto const& first = out.get_bookmark(0);
        // The const reference keeps the temporary alive to the end of the scope.
        auto const& from = Bookmarks(source);
        bool found = false;
        // Looked up by name because the position has changed: after the first cut the first
        // survivor is b5000, after the first trim it is b10000.
        for (int i = 0; i < from.size(); ++i)
            if (from.get_bookmark(i).name == first.name) {
                found = true;
                EXPECT_EQ(first.textPathFile, from.get_bookmark(i).textPathFile);
                EXPECT_EQ(first.photoPaths, from.get_bookmark(i).photoPaths);
            }
        EXPECT_TRUE(found);
        // The source file must stay as it was.
        EXPECT_EQ(positions(Bookmarks(source)), (std::vector<std::int32_t> { 0, 5000, 10000, 15000, 20000, 25000 }));
    }
}

TEST(BookmarkFiles, TrimFromAFractionLandsTheBookmarkOnTheWholeMillisecondBelow)
{
    TempDir dir;
    auto source = writeMarks(dir, "Rec1.mp3.bm", { { 1500, false } });
    ASSERT_TRUE(lib::transitionBookmarks(source, dir.file("Rec2.mp3.bm"), 1000.5f, 5000, lib::RecordEdit::Trim));
    // 1500 - 1000.5 = 499.5, which rounding to nearest would have made 500.
    EXPECT_EQ(positions(Bookmarks(dir.file("Rec2.mp3.bm"))), std::vector<std::int32_t> { 499 });
}

TEST(BookmarkFiles, CarriedRouteFollowsPositionOrder)
{
    TempDir dir;
    // The route plays 15000 before 5000.
    auto source = writeMarks(dir, "Rec1.mp3.bm", { { 15000, true }, { 5000, true }, { 8000, false } });
    ASSERT_EQ(route(Bookmarks(source)), (std::vector<std::int32_t> { 15000, 5000 }));
    // The cut removes 1000 ms, so 15000 becomes 14000 and 5000 becomes 4000. The carried route is
    // in time order even though the source played the later one first; 8000 moves to 7000 and
    // stays outside the route.
    ASSERT_TRUE(lib::transitionBookmarks(source, dir.file("Rec2.mp3.bm"), 1000, 2000, lib::RecordEdit::Cut));
    Bookmarks out(dir.file("Rec2.mp3.bm"));
    EXPECT_EQ(route(out), (std::vector<std::int32_t> { 4000, 14000 }));
    EXPECT_EQ(positions(out), (std::vector<std::int32_t> { 4000, 7000, 14000 }));
}

TEST(BookmarkFiles, TransitionNeverReplacesAnExistingFileAndNeedsASource)
{
    TempDir dir;
    auto source = writeMarks(dir, "Rec1.mp3.bm", { { 5000, false } });
    // The content is not a bookmark file, so any write to the target would show.
    auto existing = dir.write("Rec2.mp3.bm", "kept as it was");
    EXPECT_FALSE(lib::transitionBookmarks(source, existing, 0, 10000, lib::RecordEdit::Trim));
    EXPECT_EQ(readAll(existing), "kept as it was");

    // A missing source fails without leaving an empty target behind.
    EXPECT_FALSE(lib::transitionBookmarks(dir.file("Missing.mp3.bm"), dir.file("Rec3.mp3.bm"), 0, 10000,
                                          lib::RecordEdit::Trim));
    EXPECT_FALSE(exists(dir.file("Rec3.mp3.bm")));
}

TEST(BookmarkFiles, MergeKeepsAAndAddsBAsNonDefaultRouteAfterAs)
{
    TempDir dir;
    auto a = writeMarks(dir, "A.mp3.bm", { { 1000, true }, { 3000, false } });
    Bookmarks withDefault(writeMarks(dir, "B.mp3.bm", { { 3000, false }, { 7000, true }, { 2000, true } }));
    // B's bookmarks are marked default and renamed, to show which side wins.
    Bookmarks b;
    for (int i = 0; i < withDefault.size(); ++i) {
        auto const& m = withDefault.get_bookmark(i);
        // The fourth argument marks the copy as default, and the prefix turns b2000 into Bb2000,
        // so both marks can be looked for after the merge.
        int k = b.add(m.position, L"B" + m.name, false, 1, m.textPathFile, m.photoPaths);
        // A route of -1 means the bookmark is not a route member.
        if (m.route != -1)
            b.add_to_route(k);
    }
    ASSERT_TRUE(b.save(dir.file("B.mp3.bm")));

    ASSERT_TRUE(lib::mergeBookmarkFiles(a, dir.file("B.mp3.bm")));
    Bookmarks merged(a);
    // Both files have a bookmark at 3000; it appears once.
    EXPECT_EQ(positions(merged), (std::vector<std::int32_t> { 1000, 2000, 3000, 7000 }));
    EXPECT_EQ(merged.get_bookmark(2).name, L"b3000");   // A wins its position
    EXPECT_EQ(merged.get_bookmark(1).name, L"Bb2000");
    for (int i = 0; i < merged.size(); ++i)
        EXPECT_EQ(merged.get_bookmark(i).isDefault, 0) << i;
    EXPECT_EQ(merged.get_bookmark(3).photoPaths, std::vector<std::wstring> { L"p7000.png" });
    // B's route members join in position order after A's.
    EXPECT_EQ(route(merged), (std::vector<std::int32_t> { 1000, 2000, 7000 }));
}

TEST(BookmarkFiles, MergeIntoAMissingFileCreatesItAndLeavesAnUnreadableOne)
{
    TempDir dir;
    auto b = writeMarks(dir, "B.mp3.bm", { { 4000, false } });
    EXPECT_TRUE(lib::mergeBookmarkFiles(dir.file("A.mp3.bm"), b));
    EXPECT_EQ(positions(Bookmarks(dir.file("A.mp3.bm"))), std::vector<std::int32_t> { 4000 });

    // Cut off inside an attribute, so it cannot be parsed. The merge has to refuse it, because
    // saving over it would lose whatever it held.
    auto corrupt = dir.write("C.mp3.bm", "<Bookmarks><Bookmark Name=");
    EXPECT_FALSE(lib::mergeBookmarkFiles(corrupt, b));
    EXPECT_EQ(readAll(corrupt), "<Bookmarks><Bookmark Name=");
}

TEST(BookmarkFiles, RenameMovesTheFileAndItsDropboxCopy)
{
    auto dropbox = std::make_shared<RecordingDropbox>();
    // The client is shared by the whole process; the test keeps its own pointer so it can read the
    // recorded moves later.
    cloudsync::setSharedDropboxClient(dropbox);
    TempDir dir;
    auto old = writeMarks(dir, "Talk.mp3.bm", { { 1000, false } });
    struct Case {
        std::string from, newName;
        lib::DropboxMove dropbox;
        bool moved;
    };
    dir.write("Taken.mp3.bm", "other");
    // The cases share one folder and depend on their order: the refused renames must leave
    // Talk.mp3.bm in place for the fourth, and the fifth starts from the file the fourth produced.
    // New names come without ".bm", which the rename adds. "../Up.mp3" is refused because it leads
    // out of the folder.
    for (auto const& c : std::vector<Case> {
             { "Missing.mp3.bm", "Any.mp3", lib::DropboxMove::Yes, false },
             { "Talk.mp3.bm", "../Up.mp3", lib::DropboxMove::Yes, false },
             { "Talk.mp3.bm", "Taken.mp3", lib::DropboxMove::Yes, false },
             { "Talk.mp3.bm", "Lecture.mp3", lib::DropboxMove::Yes, true },
             { "Lecture.mp3.bm", "Quiet.mp3", lib::DropboxMove::No, true },
         }) {
        SCOPED_TRACE(c.from + " to " + c.newName);
        EXPECT_EQ(lib::renameBookmarkFile(dir.file(c.from), c.newName, c.dropbox), c.moved);
    }
    EXPECT_TRUE(exists(dir.file("Quiet.mp3.bm")));
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(readAll(dir.file("Taken.mp3.bm")), "other");
    // One entry for five calls: the refused renames and the one with DropboxMove::No must not
    // reach the client.
    EXPECT_EQ(dropbox->moves, (std::vector<std::pair<std::string, std::string>> {
                                  { "/Bookmarks/Talk.mp3.bm", "/Bookmarks/Lecture.mp3.bm" } }));
    // Cleared so that later tests do not find this client.
    cloudsync::setSharedDropboxClient(nullptr);
}
