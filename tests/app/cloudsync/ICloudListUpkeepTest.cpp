/*
 * Checks the decisions that keep the shown rows in step with the iCloud items. Rows and items are
 * plain values here, so no container, screen or run loop is needed. One test takes a single
 * matched row through a table of states with decideRowUpdate; the others give whole lists to
 * compareICloudList and check which actions come out and in what order.
 */
#include "VORNMurmurcase/cloudsync/ICloudListUpkeep.h"

#include <gtest/gtest.h>

namespace {

using cloudsync::ShownRowCopy;
using cloudsync::UpkeepAction;
using After = UpkeepAction::After;

constexpr char kPath[] = "/c/Documents/Rec.mp3";

// The "was" flags carry what an earlier pass noted, the other two what holds now; the decisions
// come from comparing the two.
FileRepresentation item(bool downloaded, bool wasDownloaded, bool wasConflict, bool isConflict, std::int64_t size)
{
    FileRepresentation f(kPath);
    f.setFileDownloaded(downloaded);
    f.setFileWasDownloaded(wasDownloaded);
    f.setWasConflict(wasConflict);
    f.setIsConflict(isConflict);
    f.setSizeFile(size);
    return f;
}

// One matched row and its item, line by line of the decision table.
TEST(ICloudListUpkeep, AMatchedRowFollowsItsItem)
{
    // One line of the table: the input, the action expected for the row, and the flags the item
    // must hold afterwards. `conflict` and `size` are compared only when their "sets" flag is
    // true, so elsewhere their values are fillers.
    struct Case {
        char const* what;
        FileRepresentation in;
        ShownRowCopy row;
        // what the row gets
        bool setsConflict, conflict, setsSize, sizeFromFile, resetDuration;
        float size;
        After after;
        // what the item keeps
        bool downloaded, wasDownloaded, wasConflict;
    };
    // 100 is the shown size, compared with the item's; 5000 is the duration, and zero in the next
    // row means not measured yet.
    ShownRowCopy const measured { "Rec.mp3", kPath, 100, 5000, false, false };
    ShownRowCopy const unmeasured { "Rec.mp3", kPath, 100, 0, false, false };
    ShownRowCopy recording = unmeasured;
    recording.beingRecorded = true;
    // Take "conflict appeared, another size": the item is in conflict now but was not before, and
    // 300 differs from the row's 100. The row gets the conflict mark and size 300, loses its
    // duration and is measured again, while the item notes the conflict. When a conflict is
    // resolved to another size, the size is taken from the file instead of the item.
    std::vector<Case> cases = {
        { "not here, same size", item(false, false, false, true, 100), measured,
          true, true, false, false, false, 0, After::Nothing, false, false, false },
        { "not here, size changed", item(false, true, false, false, 200), measured,
          true, false, false, false, true, 0, After::Nothing, false, false, false },
        { "just downloaded, unmeasured", item(true, false, false, false, 300), unmeasured,
          true, false, true, false, false, 300, After::Remeasure, true, false, false },
        { "just downloaded, measured", item(true, false, false, false, 300), measured,
          false, false, false, false, false, 0, After::Nothing, true, false, false },
        { "just downloaded, being recorded", item(true, false, false, false, 300), recording,
          false, false, false, false, false, 0, After::Nothing, true, false, false },
        { "conflict resolved, same size", item(true, true, true, false, 100), measured,
          true, false, false, false, false, 0, After::Redraw, true, true, false },
        { "conflict resolved to another size", item(true, true, true, false, 300), measured,
          true, false, false, true, true, 0, After::Remeasure, true, true, false },
        { "conflict appeared, same size", item(true, true, false, true, 100), measured,
          true, true, false, false, false, 0, After::Redraw, true, true, true },
        { "conflict appeared, another size", item(true, true, false, true, 300), measured,
          true, true, true, false, true, 300, After::Remeasure, true, true, true },
        { "changed elsewhere", item(true, true, false, false, 400), measured,
          true, false, true, false, false, 400, After::Remeasure, true, true, false },
        { "unchanged", item(true, true, false, false, 100), measured,
          false, false, false, false, false, 0, After::Nothing, true, true, false },
    };
    // Not const, because the decision also updates the item's flags, which are checked at the end
    // of the loop.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = cloudsync::decideRowUpdate(c.in, c.row);
        EXPECT_EQ(a.kind, UpkeepAction::Kind::Update);
        EXPECT_EQ(a.setsConflict, c.setsConflict);
        if (c.setsConflict) {
            EXPECT_EQ(a.isConflict, c.conflict);
        }
        EXPECT_EQ(a.setsSize, c.setsSize);
        if (c.setsSize) {
            EXPECT_EQ(a.size, c.size);
        }
        EXPECT_EQ(a.sizeFromFile, c.sizeFromFile);
        EXPECT_EQ(a.resetDuration, c.resetDuration);
        EXPECT_EQ(a.after, c.after);
        EXPECT_EQ(c.in.fileDownloaded(), c.downloaded);
        EXPECT_EQ(c.in.fileWasDownloaded(), c.wasDownloaded);
        EXPECT_EQ(c.in.wasConflict(), c.wasConflict);
    }
}

TEST(ICloudListUpkeep, GoneRowsLeaveNewRecordsComeAndTheRecordingStays)
{
    // Gone.mp3 and Recording.wav both lack an item, but the second is being recorded, so only the
    // first may be removed.
    std::vector<ShownRowCopy> rows = {
        { "Kept.mp3", "/c/Documents/Kept.mp3", 1, 1000, false, false },
        { "Gone.mp3", "/c/Documents/Gone.mp3", 1, 1000, false, false },
        { "Recording.wav", "/c/Documents/Recording.wav", 1, 0, false, true },
        { "Elsewhere.mp3", "/c/Documents/Elsewhere.mp3", 1, 1000, false, false },
    };
    std::vector<FileRepresentation> items;
    for (auto const* name : { "Kept.mp3", "New.MP3", "Elsewhere.mp3", "Other.wav" }) {
        FileRepresentation f(std::string("/c/Documents/") + name);
        f.setSizeFile(1);
        f.setFileDownloaded(true);
        // Both download flags are on and the sizes agree, so Kept.mp3 is a plain match without a
        // download to notice.
        f.setFileWasDownloaded(true);
        items.push_back(f);
    }
    // "Other.wav" belongs to another category; "Elsewhere.mp3" too, but its row stays until a rebuild.
    auto belongs = [](std::string const& name) { return name != "Other.wav" && name != "Elsewhere.mp3"; };
    auto actions = cloudsync::compareICloudList(rows, items, belongs, "", false);
    std::vector<std::string> summary;
    for (auto const& a : actions)
        summary.push_back(std::to_string(int(a.kind)) + ":" + a.path);
    EXPECT_EQ(summary, (std::vector<std::string> { "0:/c/Documents/Gone.mp3", "2:/c/Documents/Kept.mp3",
                                                   "1:/c/Documents/New.MP3" }));
    // Stops the test before actions[2] is read from a list that is too short.
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[2].ext, "MP3") << "an inserted row keeps its extension's case";
    EXPECT_TRUE(actions[2].measureNow);

    // Shown once: the same comparison over the rows with the new one in them inserts nothing.
    rows.push_back({ "New.MP3", "/c/Documents/New.MP3", 1, 1000, false, false });
    for (auto const& a : cloudsync::compareICloudList(rows, items, belongs, "", false))
        EXPECT_NE(a.kind, UpkeepAction::Kind::Insert) << a.path;
}

TEST(ICloudListUpkeep, TheRememberedRecordIsSelectedAgainInAppendMode)
{
    std::vector<ShownRowCopy> rows = { { "Rec.mp3", kPath, 100, 1000, false, false } };
    // Row and item agree on size and state, so the only thing that differs between the two calls
    // below is append mode.
    std::vector<FileRepresentation> items = { item(true, true, false, false, 100) };
    auto all = [](std::string const&) { return true; };
    auto kinds = [&](bool append) {
        std::vector<UpkeepAction::Kind> out;
        for (auto const& a : cloudsync::compareICloudList(rows, items, all, kPath, append))
            out.push_back(a.kind);
        return out;
    };
    // The reselection comes ahead of the row's update. An unchanged row still yields an Update
    // action, which the table above shows to carry no changes.
    EXPECT_EQ(kinds(true), (std::vector { UpkeepAction::Kind::Reselect, UpkeepAction::Kind::Update }));
    EXPECT_EQ(kinds(false), (std::vector { UpkeepAction::Kind::Update }));
}

}
