// iCloud mode on the real program: started in iCloud mode while the account is signed out, it says so, turns the
// setting off and lists the local records; signed in, it lists the container's records and follows another
// device's changes, and settles a conflict on the conflict screen.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

// Both libraries hold one record with a telling name, so the list itself shows which library is in
// use. The app is then started a second time on the same home, which proves that the fallback was
// stored and not just applied to the first run.
TEST(ICloudEndToEnd, SignedOutAtStartFallsBackToTheLocalLibrary)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, container;
    home.write("Documents/local.wav", testing_support::silentWavBytes(1000));
    container.write("Documents/cloud.wav", testing_support::silentWavBytes(1000));
    home.write("Library/Preferences/settings.json", R"({"isIcloud": true, "isFullIcloud": true})");
    e2e::AutomatedApp app(home.path(), { "--automation", "-" },
                          { { "MURMURCASE_ICLOUD", container.path() }, { "MURMURCASE_ICLOUD_SIGNED_OUT", "1" } },
                          e2e::AutomatedApp::Display::Remove);
    ASSERT_TRUE(app.started());

    // The container is asked for off the main thread; the alert follows.
    bool alerted = false;
    // Gives the alert about five seconds, checking before each wait so that an early alert ends
    // the loop at once.
    for (int i = 0; i < 50 && !alerted; ++i) {
        if (app.ask("dump").toJson().find("iCloud not available") != std::string::npos)
            alerted = true;
        else
            app.ask("wait 0.1");
    }
    ASSERT_TRUE(alerted);
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    EXPECT_FALSE(app.ask("defaults isIcloud")["value"].boolValue());
    fnd::Value list = e2e::findNamed(app.ask("dump")["tree"], "listView");
    // One row, and the next two checks make sure it is the local one.
    ASSERT_EQ(list["visibleRows"].arrayValue().size(), 1u) << list.toJson(true);
    EXPECT_NE(list.toJson().find("local"), std::string::npos);
    // The search is case-sensitive, so a label with "iCloud" in it would not match "cloud".
    EXPECT_EQ(list.toJson().find("cloud"), std::string::npos);
    EXPECT_TRUE(app.quit());

    // The next start is local and asks nothing.
    e2e::AutomatedApp again(home.path(), { "--automation", "-" },
                            { { "MURMURCASE_ICLOUD", container.path() }, { "MURMURCASE_ICLOUD_SIGNED_OUT", "1" } },
                            e2e::AutomatedApp::Display::Remove);
    ASSERT_TRUE(again.started());
    // An absence can't be polled for, so the app gets half a second in which a wrong alert could
    // appear.
    again.ask("wait 0.5");
    EXPECT_EQ(again.ask("dump").toJson().find("iCloud not available"), std::string::npos);
    // Answering has to fail here, as there should be no alert to answer. This backs up the text
    // search above, which would miss an alert with other words.
    EXPECT_FALSE(again.ask("alert Ok")["ok"].boolValue());
    EXPECT_TRUE(again.quit());
}

namespace {

// The record list's visible row count, polled until it is `count` (at most ten seconds).
bool rowsBecome(e2e::AutomatedApp& app, std::size_t count, std::string* last = nullptr)
{
    for (int i = 0; i < 100; ++i) {
        fnd::Value list = e2e::findNamed(app.ask("dump")["tree"], "listView");
        // Written on each round, before the count is tested. On success the caller gets the very
        // list that matched, and on a timeout the last one seen, for the failure message.
        if (last)
            *last = list.toJson();
        if (list["visibleRows"].arrayValue().size() == count)
            return true;
        app.ask("wait 0.1");
    }
    return false;
}

}

// The changes are made in the container's folder while the app runs, and each is awaited in the
// list before the next is made, so that a failure points to one change.
TEST(ICloudEndToEnd, TheListShowsTheContainerAndFollowsAnotherDevice)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, container;
    home.write("Documents/local.wav", testing_support::silentWavBytes(1000));
    container.write("Documents/cloud one.wav", testing_support::silentWavBytes(1000));
    container.write("Documents/cloud two.wav", testing_support::silentWavBytes(2000));
    // A record in the container's Deleted folder must not be listed, so two rows are expected
    // below, not three.
    container.write("Documents/Deleted/Work/binned.wav", testing_support::silentWavBytes(1000));
    home.write("Library/Preferences/settings.json", R"({"isIcloud": true, "isFullIcloud": true})");
    e2e::AutomatedApp app(home.path(), { "--automation", "-" }, { { "MURMURCASE_ICLOUD", container.path() } },
                          e2e::AutomatedApp::Display::Remove);
    ASSERT_TRUE(app.started());

    std::string list;
    // The expected rows are "cloud one" and "cloud two". The local record is left out although its
    // file is still in the home folder.
    ASSERT_TRUE(rowsBecome(app, 2, &list)) << list;
    EXPECT_NE(list.find("cloud one"), std::string::npos);
    EXPECT_EQ(list.find("local"), std::string::npos);
    EXPECT_EQ(list.find("binned"), std::string::npos);

    // Works on the same container folder as the app, so its changes reach the app through the
    // files and not through the automation channel.
    testing_support::OtherDevice other(container.path());
    ASSERT_TRUE(other.add("Documents/from elsewhere.wav", testing_support::silentWavBytes(1500)));
    ASSERT_TRUE(rowsBecome(app, 3, &list)) << list;
    EXPECT_NE(list.find("from elsewhere"), std::string::npos);
    ASSERT_TRUE(other.remove("Documents/cloud one.wav"));
    // Waiting for three rows first is what makes this wait for two mean something: the count was
    // two at the start as well.
    ASSERT_TRUE(rowsBecome(app, 2, &list)) << list;
    EXPECT_EQ(list.find("cloud one"), std::string::npos);

    // A size changed on the other device reaches the row; so does a conflict that arises meanwhile.
    ASSERT_TRUE(other.add("Documents/cloud two.wav", testing_support::silentWavBytes(6000)));
    bool grown = false;
    // The row count stays at two through this change, so rowsBecome can't see it and the loop
    // looks for the new length instead.
    for (int i = 0; i < 100 && !grown; ++i) {
        grown = e2e::findNamed(app.ask("dump")["tree"], "listView").toJson().find("00:06") != std::string::npos;
        if (!grown)
            app.ask("wait 0.1");
    }
    EXPECT_TRUE(grown) << e2e::findNamed(app.ask("dump")["tree"], "listView").toJson();
    // The conflict is put on the other record, so this mark can't be confused with the change of
    // length just checked.
    ASSERT_TRUE(other.conflict("Documents/from elsewhere.wav", testing_support::silentWavBytes(500)));
    bool marked = false;
    for (int i = 0; i < 100 && !marked; ++i) {
        fnd::Value tree = e2e::findNamed(app.ask("dump")["tree"], "listView");
        // The cell is found by its text, so the test doesn't depend on the order in which the list
        // sorts the two records.
        for (auto const& cell : tree["subviews"].arrayValue()) {
            if (cell.toJson().find("from elsewhere") == std::string::npos)
                continue;
            fnd::Value button = e2e::findNamed(cell, "conflictButton");
            // A cell without the button and a cell with a hidden one both count as not marked yet,
            // and polling goes on.
            marked = !button.isNull() && !button["hidden"].boolValue();
        }
        if (!marked)
            app.ask("wait 0.1");
    }
    EXPECT_TRUE(marked);
    EXPECT_TRUE(app.ask("defaults isIcloud")["value"].boolValue());
    EXPECT_TRUE(app.quit());
}

namespace {

// Whether the row's conflict button is shown, from a dump.
std::optional<bool> conflictShown(e2e::AutomatedApp& app, std::int64_t row)
{
    // Three answers are possible: shown, hidden, or nothing when the row or its button is missing
    // from the dump. An empty optional equals neither true nor false, so callers comparing with
    // either can't mistake a missing row for a settled one.
    fnd::Value list = e2e::findNamed(app.ask("dump")["tree"], "listView");
    for (auto const& cell : list["subviews"].arrayValue()) {
        if (cell.contains("row") && cell["row"].intValue() == row) {
            fnd::Value button = e2e::findNamed(cell, "conflictButton");
            if (button.isNull())
                return std::nullopt;
            return !button["hidden"].boolValue();
        }
    }
    return std::nullopt;
}

}

// The conflict exists before the app starts, so the first listing has to pick it up, unlike the
// test above where it arises during the run.
TEST(ICloudEndToEnd, AConflictIsSettledOnTheConflictScreen)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, container;
    // The lengths differ, so the bytes of the file tell which version won: 1000 is the current
    // one, 3000 the other device's.
    std::string const mine = testing_support::silentWavBytes(1000), theirs = testing_support::silentWavBytes(3000);
    container.write("Documents/disputed.wav", mine);
    testing_support::OtherDevice other(container.path());
    ASSERT_TRUE(other.conflict("Documents/disputed.wav", theirs));
    home.write("Library/Preferences/settings.json", R"({"isIcloud": true, "isFullIcloud": true})");
    e2e::AutomatedApp app(home.path(), { "--automation", "-" }, { { "MURMURCASE_ICLOUD", container.path() } },
                          e2e::AutomatedApp::Display::Remove);
    ASSERT_TRUE(app.started());
    // The mark is read once right after this, without polling, so it has to be there as soon as
    // the row is.
    ASSERT_TRUE(rowsBecome(app, 1));
    EXPECT_EQ(conflictShown(app, 0), true);

    fnd::Value opened = app.ask("row listView 0 conflictButton");
    ASSERT_TRUE(opened["ok"].boolValue()) << opened.toJson();
    app.ask("wait 0.5");
    fnd::Value table = e2e::findNamed(app.ask("dump")["tree"], "conflictTable");
    ASSERT_FALSE(table.isNull());
    // The table lists the current version and one other. Row 1, picked below, is the other
    // device's, as the file comparison confirms.
    EXPECT_NE(table.toJson().find("disputed.wav Current"), std::string::npos) << table.toJson();
    EXPECT_NE(table.toJson().find("1 Version"), std::string::npos);
    ASSERT_TRUE(app.ask("row conflictTable 1")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    app.ask("wait 0.5");
    // Reads the container's file directly: the chosen version must have taken over the record's
    // own name.
    EXPECT_EQ(testing_support::readAll(container.file("Documents/disputed.wav")), theirs);

    bool cleared = false;
    for (int i = 0; i < 100 && !cleared; ++i) {
        // Compared with false, not negated: an empty answer, as when the row is briefly gone,
        // keeps the loop waiting.
        cleared = conflictShown(app, 0) == false;
        if (!cleared)
            app.ask("wait 0.1");
    }
    EXPECT_TRUE(cleared) << "the next pass clears the row's mark";
    EXPECT_TRUE(app.quit());
}

namespace {

// The container's "Documents" tree: every file's path and SHA-256.
std::string treeHash(std::string const& container)
{
    // Running inside the container keeps the paths relative, and sorting gives a fixed order,
    // which find doesn't promise. The null separators keep names with spaces, such as "cloud
    // one.wav", in one piece. Two equal results mean the same files with the same bytes; empty
    // folders and file times don't show up in it. The container's path must not contain a single
    // quote.
    return e2e::outputOf("cd '" + container + "' && find Documents -type f -print0 | sort -z | xargs -0 sha256sum");
}

}

// Covers each kind of file the library keeps: records, bookmarks, bookmark attachments, and their
// counterparts under Deleted. The copy is compared file by file, and the container as a whole by
// its hash before and after.
TEST(ICloudEndToEnd, KeepingALocalCopyCopiesTheLibraryAndLeavesTheContainerAsItWas)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, container, shots;
    std::string const one = testing_support::silentWavBytes(1000), two = testing_support::silentWavBytes(2000);
    home.write("Documents/local.wav", testing_support::silentWavBytes(1500));
    container.write("Documents/cloud one.wav", one);
    container.write("Documents/cloud two.wav", two);
    container.write("Documents/Bookmarks/cloud one.wav.bm", "<?xml version=\"1.0\"?>\n<bookmarks/>\n");
    container.write("Documents/Deleted/Work/binned.wav", one);
    container.write("Documents/Deleted/Bookmarks/binned.wav.bm", "<?xml version=\"1.0\"?>\n<bookmarks/>\n");
    container.write("Documents/Bookmarks/Data/note1.txt", "a note");
    container.write("Documents/Deleted/Bookmarks/Data/p1.png", "not really a photo");
    home.write("Library/Preferences/settings.json", R"({"isIcloud": true, "isFullIcloud": true})");
    // Taken before the app starts, so that anything the app itself writes there would show as a
    // difference.
    std::string const before = treeHash(container.path());
    // Guards the final comparison: had the command failed, two empty results would be equal and
    // prove nothing. The path looked for is the deepest one in the tree.
    ASSERT_NE(before.find("Deleted/Bookmarks/Data/p1.png"), std::string::npos) << before;

    e2e::AutomatedApp app(home.path(), { "--automation", "-" }, { { "MURMURCASE_ICLOUD", container.path() } });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(rowsBecome(app, 2));

    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap sendTab")["ok"].boolValue());
    // The switch is on at this point, from the stored settings, so this turns it off. The same
    // command in the next test turns it on.
    fnd::Value off = app.ask("row sendSettingsTable 0:0 switchIcloud");
    ASSERT_TRUE(off["ok"].boolValue()) << off.toJson();
    ASSERT_TRUE(app.ask("tap doneButton")["ok"].boolValue());
    bool asked = false;
    // The question is looked for after Done is tapped, for about five seconds.
    for (int i = 0; i < 50 && !asked; ++i) {
        asked = app.ask("dump").toJson().find("You're Not Using iCloud") != std::string::npos;
        if (!asked)
            app.ask("wait 0.1");
    }
    ASSERT_TRUE(asked);
    // The button's title contains spaces, so it is quoted to reach the command as one argument.
    fnd::Value keep = app.ask("alert \"Keep a Local Copy\"");
    ASSERT_TRUE(keep["ok"].boolValue()) << keep.toJson();

    // The list comes back from the local folder once the title has cleared.
    std::string list;
    // Three rows are the local record plus the two copied from the container. The binned record is
    // copied too but doesn't count, as it stays under Deleted.
    ASSERT_TRUE(rowsBecome(app, 3, &list)) << list;
    fnd::Value cleared = app.ask("until navigationTitle text \"\" 10");
    EXPECT_TRUE(cleared["ok"].boolValue()) << cleared.toJson();
    EXPECT_NE(list.find("cloud one"), std::string::npos);
    EXPECT_NE(list.find("local"), std::string::npos);
    EXPECT_FALSE(app.ask("defaults isIcloud")["value"].boolValue());
    EXPECT_TRUE(app.ask("shot " + shots.file("local-copy.png"))["ok"].boolValue());

    using testing_support::readAll;
    // From here on the files are read from both folders while the app is still running, so the
    // copying must be finished by the time the list and title have settled.
    EXPECT_EQ(readAll(home.file("Documents/cloud one.wav")), one);
    EXPECT_EQ(readAll(home.file("Documents/cloud two.wav")), two);
    EXPECT_EQ(readAll(home.file("Documents/Bookmarks/cloud one.wav.bm")),
              readAll(container.file("Documents/Bookmarks/cloud one.wav.bm")));
    EXPECT_EQ(readAll(home.file("Documents/Deleted/Work/binned.wav")), one);
    EXPECT_EQ(readAll(home.file("Documents/Deleted/Bookmarks/binned.wav.bm")),
              readAll(container.file("Documents/Deleted/Bookmarks/binned.wav.bm")));
    EXPECT_EQ(readAll(home.file("Documents/Bookmarks/Data/note1.txt")), "a note");
    EXPECT_EQ(readAll(home.file("Documents/Deleted/Bookmarks/Data/p1.png")), "not really a photo");
    // The same hash as before the start shows that the files were copied, not moved, and that none
    // was changed or added on the way.
    EXPECT_EQ(treeHash(container.path()), before);
    EXPECT_TRUE(app.quit());
}

// Three records stand for three cases: "fresh" exists just locally, "twin" has the same bytes on
// both sides, and "clash" has the same name but different bytes. No settings are written, and the
// three rows listed first are the local ones.
TEST(ICloudEndToEnd, SwitchingOnMovesTheLocalLibraryIntoTheContainer)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home, container, shots;
    // 1000 for the twin on both sides, 2000 for the local clash and 3000 for the container's, so
    // the contents show afterwards which file ended up under which name.
    std::string const twin = testing_support::silentWavBytes(1000), mine = testing_support::silentWavBytes(2000),
                      theirs = testing_support::silentWavBytes(3000);
    home.write("Documents/fresh.wav", testing_support::silentWavBytes(1500));
    home.write("Documents/Bookmarks/fresh.wav.bm",
               R"(<?xml version="1.0" encoding="UTF-8"?><Bookmarks><Bookmark Name="b1" Position="500"/></Bookmarks>)");
    home.write("Documents/twin.wav", twin);
    container.write("Documents/twin.wav", twin);
    home.write("Documents/clash.wav", mine);
    container.write("Documents/clash.wav", theirs);
    home.write("Documents/Deleted/Work/old.wav", testing_support::silentWavBytes(500));
    home.write("Documents/Bookmarks/Data/note.txt", "a note");
    e2e::AutomatedApp app(home.path(), { "--automation", "-" }, { { "MURMURCASE_ICLOUD", container.path() } });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(rowsBecome(app, 3));

    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap sendTab")["ok"].boolValue());
    // Flips the switch from off to on. The move itself waits for Done and for the answer to the
    // question that follows.
    fnd::Value flipped = app.ask("row sendSettingsTable 0:0 switchIcloud");
    ASSERT_TRUE(flipped["ok"].boolValue()) << flipped.toJson();
    ASSERT_TRUE(app.ask("tap doneButton")["ok"].boolValue());
    bool asked = false;
    for (int i = 0; i < 50 && !asked; ++i) {
        asked = app.ask("dump").toJson().find("It will be a good practice") != std::string::npos;
        if (!asked)
            app.ask("wait 0.1");
    }
    ASSERT_TRUE(asked) << "the switch-on question";
    ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());

    // The query fills the list from the container: the three that went in, the twin that was there already.
    std::string list;
    // Counted out: fresh, twin, the container's clash, and the local clash under a new name. A
    // twin that was copied twice would make it five, a clash that was overwritten three.
    ASSERT_TRUE(rowsBecome(app, 4, &list)) << list;
    for (auto const* name : { "fresh", "twin", "clash", "clash_local_copy1" })
        EXPECT_NE(list.find(name), std::string::npos) << name;
    app.ask("shot " + shots.file("moved-in.png"));
    EXPECT_TRUE(app.ask("defaults isIcloud")["value"].boolValue());
    EXPECT_TRUE(app.quit());

    // Reads from the container's Documents folder. It is used after the app has quit, so the files
    // are in their final state.
    auto in = [&](std::string const& rel) { return testing_support::readAll(container.file("Documents/" + rel)); };
    EXPECT_EQ(in("twin.wav"), twin);
    // The container's version keeps the name, and the local one goes in beside it with
    // "_local_copy1" before the extension, so neither recording is lost.
    EXPECT_EQ(in("clash.wav"), theirs);
    EXPECT_EQ(in("clash_local_copy1.wav"), mine);
    // Looks for the stored position instead of comparing bytes, so the bookmark file may be
    // written anew as long as the bookmark survives.
    EXPECT_NE(in("Bookmarks/fresh.wav.bm").find("Position=\"500\""), std::string::npos);
    EXPECT_EQ(in("Deleted/Work/old.wav"), testing_support::silentWavBytes(500));
    EXPECT_EQ(in("Bookmarks/Data/note.txt"), "a note");
    // Lists files alone, so empty folders may stay behind. The local twin has to be gone as well,
    // although its bytes were in the container already.
    std::string const left = e2e::outputOf("cd '" + home.path() + "/Documents' && find . -type f | sort");
    EXPECT_EQ(left, "") << "left in the local library:\n" << left;
}
