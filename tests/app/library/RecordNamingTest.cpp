/*
 * Tests how a name template becomes a free file path for a new recording. Date tokens are replaced
 * first, then a counter is added until the name clashes with nothing in the library folder or the
 * bin, and the result is a path or an error. The functions work through the fixture's state: some
 * of them also store the chosen path as the current recording path, so the tests check that member
 * as well as the return value. In iCloud mode the taken names come from the file lists in the
 * state instead of the disk.
 */
#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

using testing_support::LibraryFixture;

namespace {

// 2026-03-04 05:06:07 UTC.
fnd::Date const kWhen = fnd::Date::fromUnix(1772600767);

// Fixes both the time and the time zone while it lives. Without the zone, the hour token would
// depend on the machine that runs the test.
struct PinnedClock {
    PinnedClock()
    {
        fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        fnd::Date::setNowForTesting(kWhen);
    }
    ~PinnedClock()
    {
        // Both settings are process-wide and would leak into later tests if they were not cleared.
        fnd::Date::setNowForTesting(std::nullopt);
        fnd::DateFormatter::setDefaultTimeZoneForTesting("");
    }
};

std::string nameOf(lib::ValidName const& n)
{
    return fnd::path::lastPathComponent(n.path);
}

}

TEST(RecordNaming, TemplateTokensBecomeTheDate)
{
    LibraryFixture f;
    PinnedClock clock;
    struct Case { std::string templ; std::string name; };
    // A token ends where its word ends, so "%dayth" gives "04" and a literal "th", and tokens may
    // touch. Quotes have a meaning in date patterns but must come through unchanged here, even
    // doubled. A slash becomes "-", since the result is one file name.
    for (auto const& c : std::vector<Case> {
             { "Memo", "Memo" },
             { "Rec %year-%month-%day %hour-%min-%sec", "Rec 2026-03-04 05-06-07" },
             { "%day-%hour", "04-05" },
             { "%dayth", "04th" },
             { "100% sure", "100% sure" },
             { "Q%add", "Q%add" },                  // a "%" that starts no token stays literal
             { "John's memo %hour", "John's memo 05" },
             { "It''s %min o'clock", "It''s 06 o'clock" },
             { "a/b %sec", "a-b 07" },
             { "%month%day", "0304" },
             { "", "" } }) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(lib::getValidNameByTemplate(c.templ), c.name);
    }
}

TEST(RecordNaming, OnlyMinutesAndSecondsMakeADateFormat)
{
    LibraryFixture f;
    struct Case { std::string templ; bool date; };
    // The hour and the date tokens alone do not count, and tokens are case-sensitive, so "%Min" is
    // plain text.
    for (auto const& c : std::vector<Case> { { "Memo", false }, { "%year%month%day %hour", false },
                                             { "x %min", true }, { "%sec", true }, { "%Min", false } }) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(lib::isDateFormat(c.templ), c.date);
    }
}

TEST(RecordNaming, CounterSkipsNamesOfTheFolderAndTheBin)
{
    struct Case {
        std::vector<std::string> files;
        std::string base;
        bool countFirst;
        int format;
        std::string expected;
    };
    // A name is taken whatever its extension: with Memo1.wav in the bin and Memo2.WAV in the
    // folder, the counter goes to 3. Format 3 yields mp3 and 2 yields wav. With countFirst false
    // the bare name is tried first, and the counter is then appended directly, so "Talk 05-06-07"
    // becomes "Talk 05-06-071". Files in the bookmark folders do not block a name.
    for (auto const& c : std::vector<Case> {
             { {}, "Memo", true, 3, "Memo1.mp3" },
             { { "Memo1.mp3" }, "Memo", true, 3, "Memo2.mp3" },
             { { "Deleted/Uncategorized/Memo1.wav" }, "Memo", true, 3, "Memo2.mp3" },
             { { "Deleted/Work/Memo1.wav", "Memo2.WAV" }, "Memo", true, 2, "Memo3.wav" },
             { { "memo1.mp3" }, "Memo", true, 3, "Memo1.mp3" },          // letter case matters
             { { "Memo1" }, "Memo", true, 3, "Memo2.mp3" },              // folders count too
             { { "Deleted/Bookmarks/Data/Memo1.mp3" }, "Memo", true, 3, "Memo1.mp3" },
             { { "Bookmarks/Memo1.mp3.bm" }, "Memo", true, 3, "Memo1.mp3" },
             { {}, "Talk 05-06-07", false, 3, "Talk 05-06-07.mp3" },
             { { "Talk 05-06-07.mp3" }, "Talk 05-06-07", false, 3, "Talk 05-06-071.mp3" },
             { { "Caf\xC3\xA9" "1.mp3" }, "Cafe\xCC\x81", true, 3, "Cafe\xCC\x81" "2.mp3" } }) {
        SCOPED_TRACE(c.base + " " + (c.files.empty() ? "" : c.files.front()));
        // A new sandbox for each case keeps the files of one case from blocking names in the next.
        LibraryFixture f;
        for (auto const& file : c.files) {
            // An entry without an extension stands for a folder.
            if (fnd::path::pathExtension(file).empty())
                fnd::FileManager::createDirectory(f.documents() + "/" + file);
            else
                f.touch(file);
        }
        auto state = f.state();
        auto name = lib::getValidTemplate(state, c.base, c.countFirst, c.format);
        ASSERT_TRUE(name);
        // In the last case the clash is found across spellings, yet the new name keeps the
        // spelling that was asked for.
        EXPECT_EQ(nameOf(name), c.expected);
        EXPECT_EQ(name.path, f.documents() + "/" + c.expected);
        EXPECT_EQ(f.strRecordingPathName, name.path);
    }
}

TEST(RecordNaming, EditNamesCountAndStoreAsTheirCallersNeed)
{
    LibraryFixture f;
    f.touch("A+B.mp3");
    f.touch("Cut1.wav");
    auto state = f.state();
    // The state was taken before this assignment but refers to the member, so the functions see
    // the new value.
    f.strRecordingPathName = "/recording.mp3";
    // This variant tries the bare name first, then counts, and leaves the current recording path
    // alone.
    EXPECT_EQ(nameOf(lib::getValidTemplate4(state, "A+B", "mp3")), "A+B1.mp3");
    EXPECT_EQ(nameOf(lib::getValidTemplate4(state, "Fresh", "WAV")), "Fresh.wav");
    EXPECT_EQ(f.strRecordingPathName, "/recording.mp3");
    // This variant stores the path, and an extension of m4a turns into mp3.
    EXPECT_EQ(nameOf(lib::getValidTemplate3(state, "Join", "m4a")), "Join.mp3");
    EXPECT_EQ(f.strRecordingPathName, f.documents() + "/Join.mp3");
    // Here counting starts at once: "Cut" itself is free, but Cut1.wav takes the first number,
    // which leaves 2.
    EXPECT_EQ(nameOf(lib::getValidTemplate2(state, "Cut", "Wav")), "Cut2.wav");
    EXPECT_EQ(f.strRecordingPathName, f.documents() + "/Cut2.wav");
}

TEST(RecordNaming, FailuresGiveNoPath)
{
    LibraryFixture f;
    auto state = f.state();
    // A recognisable value that shows at the end whether a failed call has overwritten the path.
    f.strRecordingPathName = "/kept.mp3";
    EXPECT_EQ(lib::getValidTemplate(state, "x/../../y", true, 3).error, lib::NameError::UnsafeName);
    EXPECT_EQ(lib::getValidTemplate2(state, std::string("a\0b", 3), "mp3").error, lib::NameError::UnsafeName);

    // Every counter taken (the iCloud list is the cheap way to fill 9999 names).
    f.isIcloud = true;
    auto list = std::make_shared<std::vector<FileRepresentation>>();
    for (int i = 1; i <= 9999; ++i)
        list->emplace_back("/c/Documents/Full" + std::to_string(i) + ".mp3");
    f.iCloudFiles = list;
    EXPECT_EQ(lib::getValidTemplate(state, "Full", true, 3).error, lib::NameError::NoFreeName);
    // The list holds Full1 to Full9999 but no bare "Full", so the variant without a counter still
    // succeeds.
    EXPECT_EQ(nameOf(lib::getValidTemplate3(state, "Full", "mp3")), "Full.mp3");
    // The success above stored its own path, so the marker has to be set again.
    f.strRecordingPathName = "/kept.mp3";
    f.iCloudDeletedFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation("/c/Documents/Deleted/W/Full.wav") });
    // Full.wav in the bin blocks the bare name despite the other extension, and this variant has
    // no counter to fall back on.
    EXPECT_EQ(lib::getValidTemplate3(state, "Full", "mp3").error, lib::NameError::NoFreeName);
    EXPECT_EQ(f.strRecordingPathName, "/kept.mp3");

    f.strFolderName.clear();
    EXPECT_EQ(lib::getValidTemplate(state, "Memo", true, 3).error, lib::NameError::NoFolder);
    EXPECT_EQ(lib::getValidTemplate2(state, "Memo", "mp3").error, lib::NameError::NoFolder);
}
