/*
 * Checks how bookmark rows travel between a file and the list a screen shows, without opening a
 * screen. Files are made in a temporary folder, through Bookmarks::save or as raw text, then read
 * by bm::loadRows and written back by bm::saveRows. Ticked rows are the route, so their order in
 * the list is data that has to survive the round trip. The later tests cover the rules around that
 * path: when a file may be deleted, how times are worded and which notes can be read.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/bookmarks/BookmarkDataFiles.h"
#include "VORNMurmurcase/bookmarks/BookmarkItem.h"
#include "foundation/FileManager.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

// The part of a BookmarkItem that the list tests compare. The defaulted equality compares floats
// exactly, which holds here because the expected times are whole milliseconds.
struct Row {
    float start, stop;
    bool ticked;
    bool operator==(Row const&) const = default;
};

std::vector<Row> rowsOf(std::vector<BookmarkItem> const& items)
{
    std::vector<Row> out;
    for (auto const& i : items)
        out.push_back({ i.startTime, i.stopTime, i.needToPlay });
    return out;
}

// Lets a failed comparison print rows readably: the first expected row comes out as 9000-12000+,
// the plus marking a ticked row.
std::ostream& operator<<(std::ostream& os, Row const& r)
{
    return os << r.start << "-" << r.stop << (r.ticked ? "+" : "");
}

// 0, 5000 and 9000 ms; the route 9000, then 0.
std::string writeThree(TempDir const& dir)
{
    Bookmarks b;
    b.add(0, L"zero", false, 0, L"z.txt", {});
    b.add(5000, L"five", false, 0);
    b.add(9000, L"nine", false, 0, L"", { L"n.png", L"n_1.png" });
    // The argument is an index into the bookmarks, not a time: 2 is the one at 9000 ms.
    b.add_to_route(2);
    b.add_to_route(0);
    auto path = dir.file("Rec.mp3.bm");
    // EXPECT, not ASSERT, because a fatal assertion returns without a value and would not compile
    // in a function returning a string.
    EXPECT_TRUE(b.save(path));
    return path;
}

}

TEST(BookmarkRows, RouteRowsFirstEachEndingAtTheNextBookmarkInTime)
{
    TempDir dir;
    auto path = writeThree(dir);
    // Starts as a value other than the expected one, so Read below can only come from loadRows.
    auto state = Bookmarks::FileState::Missing;
    auto rows = bm::loadRows(path, 12000, state);
    EXPECT_EQ(state, Bookmarks::FileState::Read);
    // A stop time follows time order, not list order. The row at 9000 has no later bookmark and
    // ends at the 12000 passed in, while the row at 0 ends at 5000 although that bookmark is
    // listed after it.
    EXPECT_EQ(rowsOf(rows), (std::vector<Row> { { 9000, 12000, true }, { 0, 5000, true }, { 5000, 9000, false } }));
    EXPECT_EQ(rows[0].name, "nine");
    EXPECT_EQ(rows[0].arrPhotoNames, (std::vector<std::string> { "n.png", "n_1.png" }));
    EXPECT_EQ(rows[1].fileNoteName, "z.txt");

    // Saved and read back: the same rows, the same names.
    ASSERT_TRUE(bm::saveRows(rows, path));
    EXPECT_EQ(rowsOf(bm::loadRows(path, 12000, state)), rowsOf(rows));
}

TEST(BookmarkRows, SaveWritesTickedRowsAsTheRouteInDisplayOrder)
{
    TempDir dir;
    auto row = [](char const* name, float start, bool ticked, bool isDefault = false) {
        BookmarkItem i(name);
        i.startTime = start;
        i.needToPlay = ticked;
        i.isDefault = isDefault;
        return i;
    };
    auto path = dir.file("Rec.mp3.bm");
    // A (ticked), B, C (ticked), and D whose start truncates onto C's millisecond.
    ASSERT_TRUE(bm::saveRows({ row("A", 7000, true), row("B", 1000, false), row("C", 3000.2f, true, true),
                               row("D", 3000.9f, true) },
                             path));
    // A file that cannot be read gives an empty string, so the searches below find nothing and the
    // test stops there.
    auto bytes = fnd::FileManager::readFile(path).value_or("");
    auto a = bytes.find("Name=\"A\" Position=\"7000\" Play=\"true\" IsDefault=\"false\"");
    auto c = bytes.find("Name=\"C\" Position=\"3000\" Play=\"true\" IsDefault=\"true\"");
    auto b = bytes.find("Name=\"B\" Position=\"1000\" Play=\"false\"");
    ASSERT_NE(a, std::string::npos) << bytes;
    ASSERT_NE(c, std::string::npos) << bytes;
    ASSERT_NE(b, std::string::npos) << bytes;
    // Offsets in the file stand for order: ticked A and C come first as listed, then B, although B
    // has the earliest time.
    EXPECT_LT(a, c);
    EXPECT_LT(c, b);
    // 3000.2 and 3000.9 both become 3000, and the row listed first keeps that millisecond.
    EXPECT_EQ(bytes.find("Name=\"D\""), std::string::npos);

    // Nothing to write: false, the file as it was; a write that fails: false.
    EXPECT_FALSE(bm::saveRows({}, path));
    EXPECT_EQ(fnd::FileManager::readFile(path).value_or(""), bytes);
    // The parent folders do not exist, and saveRows reports that as a failure.
    EXPECT_FALSE(bm::saveRows({ row("A", 1, false) }, dir.file("no/such/folder/Rec.mp3.bm")));
}

TEST(BookmarkRows, DeleteRulesKeepAFileThatCouldNotBeRead)
{
    TempDir dir;
    auto corrupt = dir.write("Bad.mp3.bm", "<Bookmarks><Bookmark");
    auto state = Bookmarks::FileState::Read;
    // A damaged file and a missing one both give no rows; only the state tells them apart, and the
    // delete rule depends on it.
    EXPECT_TRUE(bm::loadRows(corrupt, 1000, state).empty());
    EXPECT_EQ(state, Bookmarks::FileState::Unreadable);
    EXPECT_FALSE(bm::mayDeleteFile(state));
    EXPECT_TRUE(bm::loadRows(dir.file("None.mp3.bm"), 1000, state).empty());
    EXPECT_EQ(state, Bookmarks::FileState::Missing);
    EXPECT_TRUE(bm::mayDeleteFile(state));

    auto row = [](float start, float stop) {
        BookmarkItem i("r");
        i.startTime = start;
        i.stopTime = stop;
        return i;
    };
    struct Case {
        std::vector<BookmarkItem> rows;
        bool deletes;
    };
    // Nothing is left when there are no rows, or when a single row spans the whole 12000 ms.
    // Starting 1 ms late or stopping at 5000 is enough to make the answer false, and so are two
    // rows that cover the length together.
    for (auto const& c : std::vector<Case> {
             { {}, true },
             { { row(0, 12000) }, true },
             { { row(1, 12000) }, false },
             { { row(0, 5000) }, false },
             { { row(0, 5000), row(5000, 12000) }, false } }) {
        EXPECT_EQ(bm::deleteLeavesNothing(c.rows, 12000), c.deletes) << c.rows.size();
    }
}

TEST(BookmarkRows, TimeTexts)
{
    struct Case {
        float ms;
        std::string text;
    };
    // Hundredths are cut, not rounded: 59999 ms is 59 s and 999 ms, shown as 59,99. Negative times
    // show as zero. Exactly one hour still reads as 60 minutes, while 3723450 ms is 1 h, 2 min, 3
    // s and 450 ms and takes the longer form.
    for (auto const& c : std::vector<Case> {
             { 0, "0:00,00" }, { -5, "0:00,00" }, { 59999, "0:59,99" }, { 83450, "1:23,45" },
             { 3600000, "60:00,00" }, { 3723450, "01:02:03,45" }, { 3725500, "01:02:05,50" } }) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(bm::bookmarkTimeText(c.ms), c.text);
    }
    // The second argument replaces the text for zero.
    EXPECT_EQ(bm::bookmarkTimeText(0, "00:00,00"), "00:00,00");
}

TEST(BookmarkRows, NotesReadByTheirMarkAndOnlyInsideTheDataFolder)
{
    TempDir dir;
    auto data = dir.path() + "/Bookmarks/Data";
    fnd::FileManager::createDirectory(data);
    // A big-endian UTF-16 mark and four two-byte characters, 10 bytes in all. The length is given
    // because the zero bytes would end a C string, and the literal is split so that the last e is
    // not taken as a hex digit of the escape.
    dir.write("Bookmarks/Data/be.txt", std::string("\xFE\xFF\x00N\x00o\x00t\x00" "e", 10));
    // A well-formed note one level above the data folder, so the empty result for ../x.txt comes
    // from where it lies and not from its content.
    dir.write("Bookmarks/x.txt", bm::encodeNote("outside"));
    EXPECT_EQ(bm::readNote(data, "be.txt"), "Note");
    EXPECT_EQ(bm::readNote(data, "../x.txt"), "");
    EXPECT_EQ(bm::readNote(data, "missing.txt"), "");
}
