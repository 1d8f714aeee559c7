/*
 * Checks how bookmarks are added, from the helpers that name and encode the data files up to the
 * local, iCloud and special bookmark calls. The tests on the fixture work on real files in a
 * temporary folder and read the result back through Bookmarks, readNote and FileManager. Data
 * files are named after the record and the second of adding, so a fixed kNow and a UTC time zone
 * make each expected name a constant.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/bookmarks/BookmarkAdding.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/Ubiquity.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

// 2026-03-04 05:06:07 UTC.
fnd::Date const kNow = fnd::Date::fromUnix(1772600767);

class BookmarkAdding : public ::testing::Test {
protected:
    BookmarkAdding()
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
        // Only the Bookmarks folder is made here. The Data folder below it is left to the code
        // under test, which has to create it before its first note or photo.
        fnd::FileManager::createDirectory(bookmarks());
    }
    ~BookmarkAdding() override
    {
        // Queued work may still use the sandbox and the temporary folder, so it has to finish
        // before the override is cleared and m_dir is destroyed after this body.
        fnd::waitUntilIdle();
        fnd::Locations::setSandboxForTesting("");
    }

    std::string bookmarks() const { return m_dir.path() + "/Documents/Bookmarks"; }
    std::string data() const { return bookmarks() + "/Data"; }

    // `record` keeps its audio extension, so "Rec1.mp3" gives "Rec1.mp3.bm". A null `note` and an
    // empty one are different inputs: the first stands for a note tab never shown, the second for
    // one left empty.
    bm::NewBookmark mark(std::string const& record, float t, std::optional<std::string> note,
                         std::vector<std::string> photoBytes = {}) const
    {
        bm::NewBookmark b;
        b.timeMs = t;
        b.name = "Mark";
        b.bookmarkFile = bookmarks() + "/" + record + ".bm";
        b.note = std::move(note);
        for (auto& bytes : photoBytes)
            b.photos.push_back(bm::bytesWriter(bytes));
        return b;
    }

    TempDir m_dir;
};

// Builds the expected bytes independently of encodeNote, low byte first: U+FEFF becomes FF FE. A
// character beyond U+FFFF is already two units in the string and so gives four bytes.
std::string utf16le(std::u16string const& s)
{
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

}

TEST(BookmarkDataFiles, NamesStepAndNotes)
{
    // The folder, ".bm" and one more extension go; earlier dots stay, as in "Talk.2".
    EXPECT_EQ(bm::recordBaseName("/x/Bookmarks/Rec1.mp3.bm"), "Rec1");
    EXPECT_EQ(bm::recordBaseName("Talk.2.wav.bm"), "Talk.2");
    // This test runs without the fixture, so it sets the time zone itself before asking for a
    // stamp.
    fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
    EXPECT_EQ(bm::dataFileStamp(kNow), "20260304050607");
    EXPECT_EQ(bm::photoFileName("Rec1", "20260304050607", 1), "Rec120260304050607_1.png");

    struct Step { float t, d, stored; };
    // A time at or past the duration is stored one millisecond before the end: 6000 in a 5000 ms
    // record gives 4999. A time even half a millisecond inside is kept as it is.
    for (auto const& c : std::vector<Step> {
             { 5000, 5000, 4999 }, { 6000, 5000, 4999 }, { 600000, 600000, 599999 },
             { 4999.5f, 5000, 4999.5f }, { 5000, 5000.5f, 5000 } }) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(bm::stepBackAtEnd(c.t, c.d), c.stored);
    }

    // The mark, then UTF-16 in the machine's order (little-endian here); a surrogate pair survives.
    auto bytes = bm::encodeNote("Hi \xF0\x9F\x8E\xA4");
    EXPECT_EQ(bytes, utf16le(u"\uFEFFHi \U0001F3A4"));
    struct Read { std::string bytes, text; };
    // The explicit lengths keep the zero bytes, which would otherwise end the literal early.
    // Malformed input yields an empty text, not the part that could be read.
    for (auto const& c : std::vector<Read> {
             { bytes, "Hi \xF0\x9F\x8E\xA4" },
             { std::string("\xFE\xFF\x00H\x00i", 6), "Hi" },      // big-endian by its mark
             { std::string("H\x00i\x00", 4), "Hi" },              // no mark: the machine's order
             { std::string("\xFF\xFE\x00\xD8", 4), "" },          // a lone high surrogate
             { std::string("\xFF\xFEH", 3), "" },                 // an odd length
             { "", "" } }) {
        EXPECT_EQ(bm::decodeNote(c.bytes), c.text);
    }
}

TEST_F(BookmarkAdding, WritesNoteAndPhotosThenInsertsTheBookmark)
{
    ASSERT_TRUE(bm::addBookmarkLocal(mark("Rec1.mp3", 3000.7f, "note", { "png0", "png1" }), kNow));
    Bookmarks list(bookmarks() + "/Rec1.mp3.bm");
    ASSERT_EQ(list.size(), 1);
    auto const& b = list.get_bookmark(0);
    // The fraction is cut off, not rounded: 3000.7 is stored as 3000.
    EXPECT_EQ(b.position, 3000);
    EXPECT_EQ(b.name, L"Mark");
    EXPECT_EQ(b.textPathFile, L"Rec120260304050607.txt");
    EXPECT_EQ(b.photoPaths, (std::vector<std::wstring> { L"Rec120260304050607.png", L"Rec120260304050607_1.png" }));
    EXPECT_EQ(bm::readNote(data(), "Rec120260304050607.txt"), "note");
    EXPECT_EQ(fnd::FileManager::readFile(data() + "/Rec120260304050607_1.png").value_or(""), "png1");
    // No temporaries are left.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(data())->size(), 3u);
}

TEST_F(BookmarkAdding, NotesOfOneSecondAndOfTwinRecordsStayApart)
{
    ASSERT_TRUE(bm::addBookmarkLocal(mark("Rec1.mp3", 1000, "first"), kNow));
    ASSERT_TRUE(bm::addBookmarkLocal(mark("Rec1.mp3", 2000, "second"), kNow));
    // Rec1.mp3 and Rec1.wav share the base name "Rec1" and one Data folder, so the same second
    // would give both the same note file. Reading each note through the name its bookmark stores
    // would show an overwritten one.
    ASSERT_TRUE(bm::addBookmarkLocal(mark("Rec1.wav", 1000, "twin"), kNow));
    std::vector<std::string> notes;
    for (auto const& record : { "Rec1.mp3", "Rec1.wav" }) {
        Bookmarks list(bookmarks() + "/" + record + ".bm");
        for (int i = 0; i < list.size(); ++i)
            notes.push_back(bm::readNote(data(), Bookmarks::StringWToNSString(list.get_bookmark(i).textPathFile)));
    }
    EXPECT_EQ(notes, (std::vector<std::string> { "first", "second", "twin" }));
    // The name for 05:06:07 was taken by the first note, so the second one moves on to 05:06:08.
    EXPECT_EQ(Bookmarks(bookmarks() + "/Rec1.mp3.bm").get_bookmark(1).textPathFile, L"Rec120260304050608.txt");
}

TEST_F(BookmarkAdding, NoteTabStatesAndATakenPosition)
{
    // Never shown: no file, yet a name; shown and left empty: an empty note (the mark alone).
    ASSERT_TRUE(bm::addBookmarkLocal(mark("A.mp3", 1000, std::nullopt), kNow));
    ASSERT_TRUE(bm::addBookmarkLocal(mark("B.mp3", 1000, ""), kNow));
    EXPECT_EQ(Bookmarks(bookmarks() + "/A.mp3.bm").get_bookmark(0).textPathFile, L"A20260304050607.txt");
    EXPECT_FALSE(fnd::FileManager::exists(data() + "/A20260304050607.txt"));
    EXPECT_EQ(fnd::FileManager::readFile(data() + "/B20260304050607.txt").value_or("?"), "\xFF\xFE");

    // The position taken at its whole millisecond: nothing written, the file unchanged.
    auto before = fnd::FileManager::readFile(bookmarks() + "/A.mp3.bm");
    // 1000.9 is cut to 1000, which A.mp3 already holds. The time is a minute later, so a note or
    // photo written by mistake would get a new name and raise the count below.
    EXPECT_FALSE(bm::addBookmarkLocal(mark("A.mp3", 1000.9f, "lost?", { "png" }), kNow.adding(60)));
    EXPECT_EQ(fnd::FileManager::readFile(bookmarks() + "/A.mp3.bm"), before);
    // The one file is B's empty note.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(data())->size(), 1u);
}

TEST_F(BookmarkAdding, ICloudMovesTheFilesIntoTheContainerAndDropsThemWhenThePositionWasTaken)
{
    auto container = icloud::ubiquityContainerURL();
    ASSERT_TRUE(container);
    auto cloudBookmarks = *container + "/Documents/Bookmarks";
    fnd::FileManager::createDirectory(cloudBookmarks);
    auto local = data();
    // Turns the asynchronous call into a plain result. Background work and main loop work can each
    // queue more of the other, so both are drained in turn until the callback has set `result`,
    // which it captures by reference.
    auto run = [&](bm::NewBookmark b) {
        std::optional<bool> result;
        bm::addBookmarkICloud(std::move(b), local, kNow, [&](bool added) { result = added; });
        while (!result) {
            fnd::waitUntilIdle();
            fnd::RunLoop::main().runUntilIdle();
        }
        return *result;
    };
    auto b = mark("Rec1.mp3", 4000, "", { "png" });
    b.bookmarkFile = cloudBookmarks + "/Rec1.mp3.bm";
    ASSERT_TRUE(run(b));
    Bookmarks list(b.bookmarkFile);
    ASSERT_EQ(list.size(), 1);
    // An empty note writes no file in iCloud mode; the photo moved in.
    EXPECT_EQ(list.get_bookmark(0).textPathFile, L"Rec120260304050607.txt");
    EXPECT_FALSE(fnd::FileManager::exists(cloudBookmarks + "/Data/Rec120260304050607.txt"));
    EXPECT_TRUE(fnd::FileManager::exists(cloudBookmarks + "/Data/Rec120260304050607.png"));
    // The "?" stands in for a folder that can't be listed, so a missing local folder fails the
    // check instead of passing as empty.
    EXPECT_TRUE(fnd::FileManager::contentsOfDirectory(local).value_or(std::vector<std::string> { "?" }).empty());

    // Taken meanwhile (a special bookmark at the same millisecond): the moved files go again.
    auto again = mark("Rec1.mp3", 4000, "text", { "png" });
    again.bookmarkFile = b.bookmarkFile;
    EXPECT_FALSE(run(again));
    // The file left is the photo of the first bookmark; undoing the second add must not take it
    // along.
    EXPECT_EQ(fnd::FileManager::contentsOfDirectory(cloudBookmarks + "/Data")->size(), 1u);
}

TEST_F(BookmarkAdding, SpecialBookmarkSavesAgainOnATakenPosition)
{
    auto file = bookmarks() + "/Rec1.mp3.bm";
    EXPECT_TRUE(bm::addSpecialBookmark(file, 1234.9f, "2026-03-04-05:06"));
    // Both times cut to 1234. The second call still returns true, so the result does not tell
    // whether a bookmark was inserted; the list keeps the first one with its name.
    EXPECT_TRUE(bm::addSpecialBookmark(file, 1234.1f, "other"));
    Bookmarks list(file);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get_bookmark(0).position, 1234);
    EXPECT_EQ(list.get_bookmark(0).name, L"2026-03-04-05:06");
    EXPECT_EQ(list.get_bookmark(0).textPathFile, L"");
}
