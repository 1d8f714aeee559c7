/*
 * Fills a documents folder with real audio files, opens the main screen over it and checks the
 * list that results: which files become rows, in what order, and what the row cells show. Files
 * and user defaults must be in place before make() for the first list to reflect them. Filling the
 * list leaves durations at zero; a later pass on the run loop reads them and sorts the rows, so
 * tests that refill the list themselves call settle() before they look at the final state. Path
 * look-ups go through an index that has to follow changes of the rows. The RecordListBuild tests
 * call the list builder or the locale comparison directly, without a screen.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/mainscreen/RecordListBuild.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/library/Categories.h"
#include "foundation/Locale.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Searches by bare name, not by path. A missing name fails the test without ending it, and -1 is
// returned because 0 is a valid answer for files that hold no readable audio.
float durationOf(C& s, std::string const& name)
{
    for (auto const& item : s.i_files)
        if (item->name() == name)
            return item->duration();
    ADD_FAILURE() << name << " not listed";
    return -1;
}

}

// Two ordinary records stand among entries that try the filter: a wrong extension, records inside
// subfolders, a folder whose own name ends in .wav, and two .mp3 files without audio. Only those
// last two join the ordinary records, which is why these tests expect a total of 4.
class RecordListFolder : public MainScreenTest {
protected:
    void SetUp() override
    {
        writeWav("a.wav", 2500);
        writeMp3("B.MP3", 40);          // 16680 bytes: 1042 ms
        writeFile("notes.txt", "not a record");
        writeMp3("Bookmarks/x.mp3", 4);
        writeMp3("dir.wav/inner.mp3", 4);
        writeFile("empty.mp3", "");
        writeFile("corrupt.mp3", "this is no mp3 at all");
    }
};

TEST_F(RecordListFolder, ListsTopLevelRecordsWithSizesAndHeaderDurations)
{
    C& s = make();
    EXPECT_EQ(names(), (std::vector<std::string> { "B.MP3", "a.wav", "corrupt.mp3", "empty.mp3" }));
    EXPECT_EQ(s.i_files_categories.countAllTracks(), 4);
    EXPECT_EQ(s.i_files[0]->ext(), "mp3");
    EXPECT_EQ(s.i_files[0]->size(), 16680.0f);
    EXPECT_EQ(s.i_files[0]->getFileName(), docs() + "/B.MP3");
    EXPECT_EQ(durationOf(s, "a.wav"), 2500.0f);
    // 16680 bytes at 128 kbit/s last 1042.5 ms, cut down to 1042.
    EXPECT_EQ(durationOf(s, "B.MP3"), 1042.0f);
    // A file without a readable header keeps its row and gets duration 0; it is not dropped from
    // the list.
    EXPECT_EQ(durationOf(s, "corrupt.mp3"), 0.0f);
    EXPECT_EQ(durationOf(s, "empty.mp3"), 0.0f);
    EXPECT_EQ(s.selected, -1);
}

TEST_F(RecordListFolder, RowsShowNumberNameDurationAndSize)
{
    make();
    ASSERT_NE(row(1), nullptr);
    EXPECT_EQ(row(0)->trackName().text(), "1. B");
    EXPECT_EQ(row(0)->timeLabel().text(), "00:01");
    EXPECT_EQ(row(1)->timeLabel().text(), "00:02");
    // Row 3 is empty.mp3: a duration of 0 shows as blank text, not as 00:00.
    EXPECT_EQ(row(3)->timeLabel().text(), "");
    std::string date = row(1)->dateSizeName().text();
    // The part before the separator is the file's own date, which changes from run to run, so only
    // the size is compared: 2500 ms make 44 + 40000 = 40044 bytes.
    EXPECT_EQ(date.substr(date.find(" / ")), " / 40.04 Kb");
    EXPECT_TRUE(row(0)->conflictButton().isHidden());
    EXPECT_TRUE(row(0)->recordingIndicator().image().isNull());
    EXPECT_EQ(row(0)->bookmarkButton().image().name(), "bookmark_empty1.png");
}

TEST_F(RecordListFolder, CategoryListsItsRecordsAndCountsAll)
{
    fnd::UserDefaults::standard().setString("currentCategory", "Work");
    // The map has to be stored in its encoded form before make(), because the screen takes both
    // the current category and the memberships from the user defaults.
    MyMap map;
    map.addObject("a.wav", "Work");
    fnd::UserDefaults::standard().setObject(lib::kCategoriesKey, fnd::Value(map.encode()));
    C& s = make();
    EXPECT_EQ(names(), std::vector<std::string> { "a.wav" });
    // The total covers the whole folder, whatever category is shown: one row is listed, yet 4 are
    // counted.
    EXPECT_EQ(s.i_files_categories.countAllTracks(), 4);
}

TEST_F(MainScreenTest, EmptyFolderGivesAnEmptyList)
{
    C& s = make();
    EXPECT_TRUE(s.i_files.empty());
    EXPECT_EQ(s.i_files_categories.countAllTracks(), 0);
    EXPECT_EQ(s.selected, -1);
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/a.wav"), -1);
    EXPECT_EQ(s.findTrackByPath(""), nullptr);
}

TEST_F(MainScreenTest, FiveSortKeysBothWays)
{
    writeMp3("Rec 10.mp3", 3);
    writeWav("Rec 9.wav", 1000);
    writeMp3("rec 1.mp3", 1);
    C& s = make();
    // Give each key a different order: sizes, durations and dates set by hand.
    struct Item { char const* name; float duration; float size; double date; };
    for (auto const& [name, duration, size, date] : std::vector<Item> {
             { "Rec 10.mp3", 300, 50, 30 }, { "Rec 9.wav", 100, 70, 10 }, { "rec 1.mp3", 200, 60, 20 } }) {
        // The look-up hands out the very item the list holds, so values set here are the ones the
        // sort will compare.
        auto item = s.findTrackByPath(docs() + "/" + name);
        ASSERT_NE(item, nullptr);
        item->setDuration(duration);
        item->setSize(size);
        item->setCreationDate({ date });
    }
    // The name order reads digits as numbers and puts capitals before small letters: "Rec 9"
    // precedes "Rec 10", and "rec 1" comes last in spite of its lower number.
    struct Case { std::int32_t key; std::vector<std::string> ascending; };
    for (auto const& [key, ascending] : std::vector<Case> {
             { 1, { "Rec 9.wav", "Rec 10.mp3", "rec 1.mp3" } },
             { 2, { "Rec 9.wav", "rec 1.mp3", "Rec 10.mp3" } },
             { 3, { "Rec 10.mp3", "rec 1.mp3", "Rec 9.wav" } },
             { 4, { "Rec 9.wav", "rec 1.mp3", "Rec 10.mp3" } },
             { 5, { "Rec 10.mp3", "rec 1.mp3", "Rec 9.wav" } } }) {
        SCOPED_TRACE(key);
        s.sortBy(key, false);
        EXPECT_EQ(names(), ascending);
        s.sortBy(key, true);
        // Extension is the only key here with a tie. The descending sort by key 4 leaves Rec 10,
        // rec 1, Rec 9; the ascending sort by extension keeps that order of the two mp3 files, and
        // the descending one moves the wav to the front without swapping them. A plain reversal
        // would swap them, hence the separate expectation.
        if (key == 5) {
            // Equal extensions keep their order.
            EXPECT_EQ(names(), (std::vector<std::string> { "Rec 9.wav", "Rec 10.mp3", "rec 1.mp3" }));
        } else {
            EXPECT_EQ(names(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
        }
        // The index follows every sort.
        EXPECT_EQ(s.getIndTrackByPath(docs() + "/" + names()[0]), 0);
    }
    // No case above uses key 9. Whatever order it leaves, the index must still agree with the
    // rows.
    s.sortBy(9, false);
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/" + names()[2]), 2);
}

TEST_F(MainScreenTest, LookUpsMatchWholePathsWithLetterCase)
{
    writeWav("Talk.wav", 100);
    C& s = make();
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/Talk.wav"), 0);
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/talk.wav"), -1);
    EXPECT_EQ(s.getIndTrackByPath("Talk.wav"), -1);
    // A rename in place that the list was told of is found under the new name.
    s.i_files[0]->setName("Other.wav");
    // setName() changes the item behind the list's back, so the list must be told before the next
    // look-up by path.
    s.i_files.pathsChanged();
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/Other.wav"), 0);
    EXPECT_EQ(s.getIndTrackByPath(docs() + "/Talk.wav"), -1);
}

TEST_F(MainScreenTest, TheIndexFollowsRowsChangedAtTheEndAndAnywhere)
{
    writeWav("a.wav", 100);
    writeWav("b.wav", 100);
    writeWav("c.wav", 100);
    C& s = make();
    // These items have no file on disk. The look-ups work from the listed items alone, so none is
    // needed.
    auto item = [&](std::string const& name) { return std::make_shared<TTrackrInfo>(name, docs(), "wav"); };
    ASSERT_EQ(s.i_files.size(), 3u);
    auto const first = s.i_files[0], second = s.i_files[1], third = s.i_files[2];
    std::vector<std::string> gone;
    // Checks the index both ways: each present row is found at its position, and no name in `gone`
    // is found at all. `gone` is read at the time of the call, so it has to be updated before each
    // check.
    auto check = [&](char const* step) {
        SCOPED_TRACE(step);
        for (std::size_t row = 0; row < s.i_files.size(); ++row)
            EXPECT_EQ(s.getIndTrackByPath(s.i_files[row]->getFileName()), std::int64_t(row));
        for (auto const& name : gone)
            EXPECT_EQ(s.getIndTrackByPath(docs() + "/" + name), -1) << name;
    };
    check("built");
    s.i_files.push_back(item("d.wav"));
    check("one added at the end");
    s.i_files.pop_back();
    gone = { "d.wav" };
    check("the last removed");
    // Two removed from the end, another put back, then the last one again at its old row.
    s.i_files.pop_back();
    // The rows go from a, b, c to a, x, c. The count and the last row are the same as before while
    // row 1 has changed, so an index that compared only those two would still answer for b.wav.
    s.i_files.pop_back();
    s.i_files.push_back(item("x.wav"));
    s.i_files.push_back(third);
    gone = { "d.wav", second->name() };
    check("the end replaced under a kept last row");
    s.i_files.erase(0);
    gone.push_back(first->name());
    check("the first removed");
    s.i_files.insert(0, second);
    // The second record is back in the list, so its name must leave `gone` while the first one's
    // stays.
    gone = { "d.wav", first->name() };
    check("one put in at the front");
}

TEST_F(MainScreenTest, SelectionFollowsItsRecordThroughTheSortAndLastSelectedWaits)
{
    writeWav("b.wav", 100);
    writeWav("c.wav", 100);
    C& s = make();
    // No such file exists yet. The wish to select it must survive list updates until the record
    // turns up.
    s.strLastSelected = docs() + "/gone.wav";
    writeWav("a.wav", 100);
    s.isReverseSelf = true;
    s.clearList();
    s.updateTrackList2(s.strFolderName, s.strCategoryName);
    // Selected while the durations are read: the folder's order, c.wav last.
    ASSERT_EQ(names(), (std::vector<std::string> { "a.wav", "b.wav", "c.wav" }));
    // Row 2 is c.wav at this moment. The reversed sort at the end of the pass moves it to row 0,
    // and the selected index has to move with it.
    s.selected = 2;
    settle();
    EXPECT_EQ(names()[0], "c.wav");
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.strLastSelected, docs() + "/gone.wav");

    writeWav("gone.wav", 100);
    // Now the awaited record exists: the refresh selects it in place of c.wav and clears the
    // remembered path, so that later refreshes do not select it again.
    s.refreshList();
    settle();
    EXPECT_EQ(s.selected, s.getIndTrackByPath(docs() + "/gone.wav"));
    EXPECT_NE(s.selected, -1);
    EXPECT_TRUE(s.strLastSelected.empty());
    ASSERT_TRUE(s.listView->indexPathForSelectedRow());
    EXPECT_EQ(s.listView->indexPathForSelectedRow()->row, s.selected);
}

TEST_F(MainScreenTest, ANewerDurationPassSupersedesAnOlderOne)
{
    writeWav("a.wav", 1000);
    C& s = make();
    s.clearList();
    s.updateTrackList2(s.strFolderName, s.strCategoryName);
    // Holding the shared pointer keeps the first item readable after its list is cleared. Both
    // fills happen before the run loop turns, so the first pass is already outdated when it could
    // deliver, and its item must stay at 0.
    auto older = s.i_files[0];
    s.clearList();
    s.updateTrackList2(s.strFolderName, s.strCategoryName);
    settle();
    EXPECT_EQ(older->duration(), 0.0f);
    EXPECT_EQ(s.i_files[0]->duration(), 1000.0f);
    EXPECT_NE(s.i_files[0], older);
}

TEST_F(MainScreenTest, NewRecordingTakesItsPlaceByNameOrGoesLast)
{
    writeWav("b.wav", 100);
    writeWav("d.wav", 100);
    C& s = make();
    // No c.WAV is on disk: the row comes from the path alone, and the extension keeps its
    // capitals.
    s.addRecordTrack(docs() + "/c.WAV", true);
    EXPECT_EQ(names(), (std::vector<std::string> { "b.wav", "c.WAV", "d.wav" }));
    EXPECT_EQ(s.selected, 1);
    EXPECT_EQ(s.i_files[1]->ext(), "WAV");
    EXPECT_TRUE(s.i_files[1]->RecFlag());
    settle();
    EXPECT_TRUE(row(1)->isUpdatingSize());
    EXPECT_FALSE(row(1)->recordingIndicator().image().isNull());

    // With a sort key other than the name, a new recording goes to the end. By name, a.mp3 would
    // have come first.
    s.eHowToSort = 3;
    s.addRecordTrack(docs() + "/a.mp3", true);
    EXPECT_EQ(names().back(), "a.mp3");
    EXPECT_EQ(s.selected, 3);
    // An extension that is not a record's is ignored, so the count stays at 4.
    s.addRecordTrack(docs() + "/x.txt", true);
    EXPECT_EQ(s.i_files.size(), 4u);
}

TEST_F(MainScreenTest, RecordingRowRefreshesItsSizeUntilTheRecordEnds)
{
    C& s = make();
    std::string path = writeWav("r.wav", 100);
    s.addRecordTrack(path, true);
    settle();
    ASSERT_NE(row(0), nullptr);
    writeWav("r.wav", 1000);
    // The file has grown from 1644 to 16044 bytes. Only the row's own periodic refresh can show
    // that, since nothing else is called while the loop runs.
    fnd::RunLoop::main().runFor(0.35);
    std::string text = row(0)->dateSizeName().text();
    EXPECT_EQ(text.substr(text.find(" / ")), " / 16.04 Kb");

    // The recording path is set so that the end of the record can be seen to clear it. The same
    // call drops the recording flag, reads the final duration and stops the row's size refresh.
    s.setStrRecordingPathName(path);
    s.updateRecordedTrack(*s.i_files[0]);
    settle();
    EXPECT_FALSE(s.i_files[0]->RecFlag());
    EXPECT_EQ(s.i_files[0]->duration(), 1000.0f);
    EXPECT_FALSE(row(0)->isUpdatingSize());
    EXPECT_TRUE(s.strRecordingPathName().empty());
    EXPECT_EQ(s.selected, 0);
}

TEST_F(MainScreenTest, ImportedFileKeepsItsCapitalsAndRaisesTheCount)
{
    C& s = make();
    std::string path = writeWav("In.WAV", 500);
    s.importTrack(path, false);
    ASSERT_EQ(s.i_files.size(), 1u);
    EXPECT_EQ(s.i_files[0]->ext(), "WAV");
    // There is no settle() before this line: an import reads the duration at once, not in the
    // later pass.
    EXPECT_EQ(s.i_files[0]->duration(), 500.0f);
    EXPECT_EQ(s.i_files_categories.countAllTracks(), 1);
    // A path without a file adds no row.
    s.importTrack(docs() + "/missing.wav", true);
    EXPECT_EQ(s.i_files.size(), 1u);
}

TEST_F(MainScreenTest, DurationsLandOnTheirItemsAfterARenameDuringThePass)
{
    writeWav("a.wav", 700);
    writeWav("b.wav", 300);
    C& s = make();
    s.clearList();
    s.updateTrackList2(s.strFolderName, s.strCategoryName);
    auto a = s.findTrackByPath(docs() + "/a.wav");
    ASSERT_NE(a, nullptr);
    // Only the item is renamed; the file on disk is still a.wav. The pass must deliver 700 ms to
    // the item it started with, not look it up by a path that no longer matches, and the sort that
    // follows must use the new name.
    a->setName("z.wav");
    s.i_files.pathsChanged();
    settle();
    EXPECT_EQ(a->duration(), 700.0f);
    EXPECT_EQ(names(), (std::vector<std::string> { "b.wav", "z.wav" }));
}

TEST(RecordListBuild, CategoryMembershipFollowsTheLocaleAwareEquality)
{
    testing_support::TempDir dir;
    std::string const decomposed = "Cafe\xcc\x81.mp3";   // "e" and a combining acute
    // Both spellings display alike but differ in bytes. The file is stored under one and the
    // category lists the other, and they must still match; "Plain.mp3" and "plain.mp3" must not.
    std::string const precomposed = "Caf\xc3\xa9.mp3";
    for (auto const* name : { "Plain.mp3", "plain.mp3", "Other.wav" })
        dir.write(name, "x");
    dir.write(decomposed, "x");
    MyMap map;
    map.addObject("Plain.mp3", "Work");
    map.addObject(precomposed, "Work");
    map.addObject("Other.wav", "Home");

    auto names = [&](std::string const& category) {
        std::vector<std::string> out;
        for (auto const& item : buildRecordList(dir.path(), category, map).items)
            out.push_back(item->name());
        // Sorted here because the builder's own order is not under test.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names("Work"), (std::vector<std::string> { decomposed, "Plain.mp3" }));
    EXPECT_EQ(names("Home"), std::vector<std::string> { "Other.wav" });
    EXPECT_EQ(names(lib::uncategorizedName()), std::vector<std::string> { "plain.mp3" });
    EXPECT_EQ(buildRecordList(dir.path(), "Work", map).total, 4);
}

TEST(RecordListBuild, DistinctPrintableAsciiTextsNeverCompareEqual)
{
    // The category match takes plain ASCII names by their bytes; that is only right while this holds.
    for (char a = 0x20; a <= 0x7e; ++a) {
        // 95 characters give 8930 ordered pairs, including the two cases of each letter. The
        // differing character sits between equal ones, so the comparison cannot be settled by
        // length.
        for (char b = 0x20; b <= 0x7e; ++b) {
            if (a == b)
                continue;
            std::string x = std::string("r") + a + "1", y = std::string("r") + b + "1";
            ASSERT_NE(fnd::Locale::compare(x, y), 0) << x << " " << y;
        }
    }
}

TEST_F(RecordListFolder, RowsOutsideICloudNeverShowConflictsAndKeepExtensionsWhenAsked)
{
    fnd::UserDefaults::standard().setBool("needToShowExtantionFile", true);
    C& s = make();
    s.i_files[1]->setIsConflict(true);
    // Reloading makes the row check the flag set above; outside iCloud it is removed from the item
    // too, not just hidden in the cell.
    s.listView->reloadData();
    settle();
    EXPECT_EQ(row(1)->trackName().text(), "2. a.wav");
    EXPECT_TRUE(row(1)->conflictButton().isHidden());
    EXPECT_FALSE(row(1)->isConflict());
    EXPECT_FALSE(s.i_files[1]->isConflict());
    EXPECT_EQ(row(1)->trackName().frame().x(), 8);
}

TEST_F(RecordListFolder, RowBackgroundsFollowTheSkin)
{
    make();
    for (auto const& [skin, background, selection] : std::vector<std::tuple<int, ui::Color, ui::Color>> {
             { 1, ui::Color::blackColor(), ui::Color::grayColor() },
             { 0, ui::Color::whiteColor(), ui::Color::white(0.9, 1) } }) {
        SCOPED_TRACE(skin);
        skin_number = skin;
        // Rows take their colours when they are filled, so a change of skin shows only after a
        // reload.
        m_screen->listView->reloadData();
        settle();
        EXPECT_EQ(row(0)->backgroundColor(), background);
        EXPECT_EQ(row(0)->selectedBackgroundView()->backgroundColor(), selection);
        EXPECT_EQ(row(0)->recordingIndicator().frame().width(), 17);
    }
    // The skin is a global and outlives the screen, so later tests need it put back.
    skin_number = 1;
}

TEST_F(MainScreenTest, InsertTargetRowShowsTheRecordAndTheTakeTogether)
{
    std::string path = writeWav("t.wav", 1000);   // 16044 bytes
    auto item = std::make_shared<TTrackrInfo>("t.wav", docs(), "wav");
    item->setIsInsertState(true);
    ViewCelliPadMain cell("ViewCell", false);
    cell.setTrInf(item);
    cell.updateSize();
    auto sizeOf = [&] {
        std::string t = cell.dateSizeName().text();
        return t.substr(t.find(" / ") + 3);
    };
    // In the insert state, a missing insert.wav gives 0.00 Kb, although t.wav already holds 16044
    // bytes.
    EXPECT_EQ(sizeOf(), "0.00 Kb");
    writeWav("insert.wav", 500);   // 8044 bytes
    cell.updateSize();
    // 16044 + 8044 = 24088 bytes. Once the insert state ends, the take is left out again although
    // its file is still there.
    EXPECT_EQ(sizeOf(), "24.09 Kb");
    item->setIsInsertState(false);
    cell.updateSize();
    EXPECT_EQ(sizeOf(), "16.04 Kb");
    (void)path;
}

TEST_F(MainScreenTest, SortWithoutReloadComparesNamesLiterally)
{
    writeMp3("Rec 10.mp3", 1);
    writeMp3("Rec 9.mp3", 1);
    C& s = make();
    EXPECT_EQ(names(), (std::vector<std::string> { "Rec 9.mp3", "Rec 10.mp3" }));
    // Compared character by character, "1" comes before "9", so Rec 10 now leads. The list built
    // by make() read the digits as numbers and had Rec 9 first.
    s.sortByWithoutReloadList(1, false);
    EXPECT_EQ(names(), (std::vector<std::string> { "Rec 10.mp3", "Rec 9.mp3" }));
}

TEST_F(MainScreenTest, RefreshInEditModeStartsTheChecksAfresh)
{
    writeWav("a.wav", 100);
    C& s = make();
    s.editMode = true;
    // One check for one row: the refresh finds two files and must both resize and reset the array,
    // since checks are kept by row number and the rows may have shifted.
    s.checksArray = { "YES" };
    s.isCheckbox_button_ON = true;
    s.deleteButtonTool->setEnabled(true);
    writeWav("b.wav", 100);
    s.refreshList();
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "NO", "NO" }));
    EXPECT_FALSE(s.isCheckbox_button_ON);
    EXPECT_FALSE(s.deleteButtonTool->isEnabled()) << "the toolbar follows the cleared checks";
}

TEST(RecordListBuild, OnlyRegularFilesAreRecords)
{
    testing_support::TempDir dir, outside;
    dir.write("Real.wav", "RIFF");
    std::string secret = outside.write("secret.wav", "RIFF outside");
    ASSERT_EQ(::symlink(secret.c_str(), dir.file("Link.wav").c_str()), 0);
    // A link is refused whatever it leads to: the one above points to a real file, this one to a
    // folder.
    ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("Folder.mp3").c_str()), 0);
    // Opening a named pipe to read blocks until something writes to it, so listing it as a record
    // could hang whatever reads its header.
    ASSERT_EQ(::mkfifo(dir.file("Pipe.mp3").c_str(), 0600), 0);
    MyMap map;
    std::vector<std::string> names;
    for (auto const& item : buildRecordList(dir.path(), lib::allCategoryName(), map).items)
        names.push_back(item->name());
    EXPECT_EQ(names, std::vector<std::string> { "Real.wav" });
    EXPECT_EQ(buildRecordList(dir.path(), lib::allCategoryName(), map).total, 1);
}
