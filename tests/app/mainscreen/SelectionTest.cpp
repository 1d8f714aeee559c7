/*
 * Drives the main screen's list with six short records through taps, swipes and direct calls, and
 * checks what gets selected, expanded, played, checked or deleted. The outcome of a tap depends on
 * edit mode, on the audio state and on whether the row is already selected. The screen's
 * `selected` and the table's highlighted row are separate values and can differ, so tests look at
 * both. The audio controller is reached through the class, not through the screen under test, so
 * tests that change its state put it back before they end.
 */
#include "MainScreenFixture.h"
#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/FileManager.h"
#include "ui/Touch.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Stands for a transfer that never finishes: both cancel calls are ignored, so the screen stays
// busy for as long as it holds this object.
class BusyFtp : public FtpSenderStatus {
public:
    bool isSending() const override { return true; }
    void setIsCancel(bool) override {}
    void cancelSending() override {}
};

}

class SixRecords : public MainScreenTest {
protected:
    // The files come first, because make() builds the list from the folder. Row n is then rn.wav.
    void SetUp() override
    {
        for (char const* name : { "r0.wav", "r1.wav", "r2.wav", "r3.wav", "r4.wav", "r5.wav" })
            writeWav(name, 200);
        make();
    }
    C& s() { return *m_screen; }
    bool tap(std::int64_t r) { return m_screen->listView->tapRow(ui::IndexPath::make(r)); }
    AudioController& audio() { return C::getAudioController(); }
};

TEST_F(SixRecords, FirstTapSelectsSecondTapPlaysFromTheStart)
{
    // Another row is selected beforehand, so the first tap on row 2 has to move the selection
    // rather than count as a second tap.
    s().selected = 5;
    s().selectItem(5);
    ASSERT_TRUE(tap(2));
    EXPECT_EQ(s().selected, 2);
    EXPECT_TRUE(s().strPlayPathName.empty());
    EXPECT_EQ(audio().eAudioState(), kAudioStopped);
    EXPECT_TRUE(s().addBookmarkButton->isEnabled());

    ASSERT_TRUE(tap(2));
    EXPECT_EQ(s().strPlayPathName, docs() + "/r2.wav");
    EXPECT_EQ(audio().eAudioState(), kAudioPlaying);
    audio().stop();
}

TEST_F(SixRecords, TappingThePlayingRowRestartsItAndThePausedRowDoesNothing)
{
    tap(1);
    tap(1);
    ASSERT_EQ(audio().eAudioState(), kAudioPlaying);
    // The path is emptied so that its return proves the tap started the record again; the audio
    // state alone would read the same either way.
    s().strPlayPathName.clear();
    tap(1);
    EXPECT_EQ(s().strPlayPathName, docs() + "/r1.wav");

    audio().setEAudioState(kAudioPlaybackPaused);
    s().strPlayPathName.clear();
    tap(1);
    EXPECT_TRUE(s().strPlayPathName.empty());
    // The playback started above is still to be ended, so the state returns to playing before
    // stop().
    audio().setEAudioState(kAudioPlaying);
    audio().stop();
}

TEST_F(SixRecords, WhileRecordingATapSelectsTheRecordBeingRecorded)
{
    for (std::int32_t state : { kAudioRecording, kAudioRecordingPaused }) {
        SCOPED_TRACE(state);
        audio().setEAudioState(state);
        s().setStrRecordingPathName(docs() + "/r3.wav");
        tap(0);
        EXPECT_EQ(s().listView->indexPathForSelectedRow()->row, 3);
        // The highlight goes to the recording's row 3, not to the tapped row 0, while the screen's
        // own selection stays unset.
        EXPECT_EQ(s().selected, -1);
    }
    audio().setEAudioState(kAudioStopped);
}

TEST_F(SixRecords, EditModeTapTogglesTheCheckAndNeverPlays)
{
    s().editMode = true;
    s().checksArray.assign(6, "NO");
    // Outside edit mode, a tap on the selected row would play it. Selecting row 2 first makes the
    // empty play path below meaningful.
    s().selected = 2;
    tap(2);
    tap(2);
    tap(4);
    // Row 2 was tapped twice and is back at NO; row 4 was tapped once.
    EXPECT_EQ(s().checksArray, (std::vector<std::string> { "NO", "NO", "NO", "NO", "YES", "NO" }));
    EXPECT_EQ(row(4)->accessoryType(), ui::CellAccessory::Checkmark);
    EXPECT_EQ(row(2)->accessoryType(), ui::CellAccessory::None);
    // The toolbar followed the checks: one record checked offers rename and delete.
    EXPECT_TRUE(s().editButtonTool->isEnabled());
    EXPECT_TRUE(s().deleteButtonTool->isEnabled());
    EXPECT_TRUE(s().strPlayPathName.empty());

    s().senderFtp = std::make_shared<BusyFtp>();
    // While a transfer runs, the tap neither sets the check nor leaves a highlight behind.
    tap(0);
    EXPECT_EQ(s().checksArray[0], "NO");
    EXPECT_FALSE(s().listView->indexPathForSelectedRow());
}

TEST_F(SixRecords, SelectedRowIsTallOutsideEditMode)
{
    s().selected = 1;
    s().selectItem(1);
    EXPECT_EQ(s().listView->rectForRow(ui::IndexPath::make(1)).height(), 88);
    EXPECT_EQ(s().listView->rectForRow(ui::IndexPath::make(0)).height(), 44);
    EXPECT_EQ(s().expended, 1);
    s().editMode = true;
    // The table must ask for its row heights again before the new mode shows: the selected row
    // drops from 88 to 44.
    s().listView->reloadData();
    EXPECT_EQ(s().listView->rectForRow(ui::IndexPath::make(1)).height(), 44);
}

TEST_F(SixRecords, ExpandedRowShowsItsStripImagesAndItsDateClearOfTheBookmark)
{
    std::int32_t was = skin_number;
    for (int skin : { 0, 1 }) {
        SCOPED_TRACE(skin);
        skin_number = skin;
        s().selected = 1;
        s().selectItem(1);
        s().listView->reloadData();
        ViewCelliPadMain* r = row(1);
        ASSERT_NE(r, nullptr);
        std::pair<ui::Button*, char const*> strip[] = { { &r->shareButton(), "cell_share" },
                                                        { &r->addPhotoButton(), "cell_photo" },
                                                        { &r->addNoteButton(), "cell_note" },
                                                        { &r->addTimeButton(), "cell_time" },
                                                        { &r->editTimesButton(), "cell_edit_times" } };
        for (auto [button, name] : strip) {
            SCOPED_TRACE(name);
            EXPECT_EQ(button->currentImage().name(), std::string(name) + (skin == 1 ? "1.png" : ".png"));
            // The name alone does not prove that the picture was loaded, so both are checked.
            EXPECT_FALSE(button->currentImage().isNull());
        }
        // The 320-point row: the date and size end before the bookmark and fit there whole.
        r->layoutIfNeeded();
        // Frames are only valid after the layout call above. The text is measured in the font the
        // label shrinks to, so the check is that the whole text fits, not just that the frames
        // stay apart.
        ui::Label& date = r->dateSizeName();
        EXPECT_LE(date.frame().maxX(), r->bookmarkButton().frame().x());
        EXPECT_LE(ui::TextMeasure::width(date.text(), date.fittingFont()), date.bounds().width()) << date.text();
    }
    skin_number = was;
}

TEST_F(SixRecords, FirstExpansionFadesTheButtonsInAndTheSecondDoesNot)
{
    // Animations of earlier tests in this process may never finish, and the stopped screen's own fade ends first:
    // count from here.
    fnd::RunLoop::main().runFor(1.0);
    // A baseline is used instead of zero because the count covers the views of the whole process.
    int const settled = ui::View::animationsInFlight();
    s().selected = 2;
    s().selectItem(2);
    ASSERT_NE(row(2), nullptr);
    EXPECT_FALSE(row(2)->shareButton().isHidden());
    EXPECT_FALSE(row(2)->addTimeButton().isHidden());
    EXPECT_TRUE(row(2)->editTimesButton().isHidden());
    EXPECT_TRUE(row(1)->shareButton().isHidden());
    // Past the table's own animations, the 0.7 s fade is still running.
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_GT(ui::View::animationsInFlight(), settled);
    // 0.5 + 0.3 = 0.8 s is past the 0.7 s fade, so the buttons are fully opaque and the count is
    // back at the baseline.
    fnd::RunLoop::main().runFor(0.3);
    EXPECT_EQ(row(2)->shareButton().alpha(), 1);

    EXPECT_EQ(ui::View::animationsInFlight(), settled);
    s().selectItem(2);
    // A new fade would still be running after 0.5 s, as the first one was, so an unchanged count
    // shows that selecting an already expanded row starts none.
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(ui::View::animationsInFlight(), settled);
    EXPECT_FALSE(row(2)->shareButton().isHidden());
}

TEST_F(SixRecords, SwipeDeleteRules)
{
    struct Case { char const* what; std::int32_t state; bool append; bool busy; bool editMode; bool allowed; };
    // Each case but the last changes one condition from the allowed one, so a failure names its
    // rule. The last shows that edit mode does not lift the ban during a transfer.
    for (auto const& c : std::vector<Case> {
             { "stopped", kAudioStopped, false, false, false, true },
             { "playing", kAudioPlaying, false, false, false, false },
             { "paused", kAudioPlaybackPaused, false, false, false, false },
             { "recording", kAudioRecording, false, false, false, false },
             { "append mode", kAudioStopped, true, false, false, false },
             { "transfer outside edit mode", kAudioStopped, false, true, false, false },
             { "transfer in edit mode", kAudioStopped, false, true, true, false } }) {
        SCOPED_TRACE(c.what);
        // Only the state value is set; nothing is played or recorded, which is enough for a rule
        // that reads the state.
        audio().setEAudioState(c.state);
        s().isAppendActive = c.append;
        s().isSendingBox = c.busy;
        s().editMode = c.editMode;
        EXPECT_EQ(s().canEditRow(*s().listView, ui::IndexPath::make(1)), c.allowed);
    }
    audio().setEAudioState(kAudioStopped);
    s().isAppendActive = false;
    s().isSendingBox = false;
    s().editMode = false;
}

TEST_F(SixRecords, ConfirmedSwipeDeletesThatRowAndKeepsTheRowBeingSent)
{
    s().sendingIndex = 4;
    ASSERT_TRUE(s().listView->swipeToDelete(ui::IndexPath::make(3)));
    ASSERT_TRUE(s().listView->tapDeleteConfirmation());
    // The delete finishes on the run loop, so the folder and the list are looked at only after it
    // has settled.
    settle();
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/r3.wav")) << "the swiped record went to the bin";
    EXPECT_EQ(s().i_files.size(), 5u);
    EXPECT_EQ(s().indexPopUpMode, -1) << "the delete took the chosen row";
    EXPECT_EQ(s().sendingIndex, 4);

    // A transfer that starts between the swipe and the confirmation stops the delete.
    ASSERT_TRUE(s().listView->swipeToDelete(ui::IndexPath::make(2)));
    // The swipe was allowed, so the condition has to be checked again when the delete is
    // confirmed. r2.wav is still row 2, because only a later row was removed.
    s().isSendigToPhotoAlbum = true;
    s().listView->tapDeleteConfirmation();
    settle();
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/r2.wav"));
    EXPECT_EQ(s().i_files.size(), 5u);
}

TEST_F(SixRecords, SelectOperationsOutsideTheListDoNothing)
{
    // Rows run from 0 to 5, so 6 is the first index past the end.
    s().selectItem(6);
    s().selectItem(-1);
    EXPECT_FALSE(s().listView->indexPathForSelectedRow());
    s().clearList();
    s().listView->reloadData();
    // Row 0 no longer exists in the emptied list: a stale index must be ignored, not used to reach
    // into it.
    s().selected = 0;
    s().selectItemR();
    s().reloadMainList({});
    EXPECT_FALSE(s().listView->indexPathForSelectedRow());
}

TEST_F(SixRecords, TapOnTheRecordNameBringsThePlayingRecordIntoView)
{
    s().songLable->setText("r4");
    s().strPlayPathName = docs() + "/r4.wav";
    audio().setEAudioState(kAudioPlaybackPaused);
    s().tauchsongLable();
    EXPECT_EQ(s().selected, 4);
    EXPECT_EQ(s().listView->indexPathForSelectedRow()->row, 4);
    audio().setEAudioState(kAudioStopped);
    s().selected = -1;
    // The play path still names r4.wav, but with the audio stopped the tap must not select it.
    s().tauchsongLable();
    EXPECT_EQ(s().selected, -1);
}

TEST_F(SixRecords, ExpansionDuringPlaybackSwapsShareAndTheBookmarkButtons)
{
    struct Case { char const* what; bool playingThisRow; bool append; bool share; bool bookmarks; bool editTimes; };
    for (auto const& c : std::vector<Case> {
             { "the record playing", true, false, false, true, false },
             { "another record", false, false, true, false, false },
             { "another record in append mode", false, true, false, false, true } }) {
        SCOPED_TRACE(c.what);
        audio().setEAudioState(kAudioPlaying);
        s().isAppendActive = c.append;
        s().strPlayPathName = docs() + (c.playingThisRow ? "/r3.wav" : "/r0.wav");
        // Forgetting the expanded row makes each case a fresh expansion; otherwise row 3 would
        // count as open already from the case before.
        s().expended = -1;
        s().selected = 3;
        s().expandCell();
        // Longer than the 0.7 s fade, so the alpha values read below are final.
        fnd::RunLoop::main().runFor(0.8);
        ViewCelliPadMain* r = row(3);
        ASSERT_NE(r, nullptr);
        // A button may be put away by hiding it or by fading it out, so both are checked.
        auto shown = [](ui::Button& b) { return !b.isHidden() && b.alpha() > 0.5; };
        EXPECT_EQ(shown(r->shareButton()), c.share);
        EXPECT_EQ(shown(r->addPhotoButton()), c.bookmarks);
        EXPECT_EQ(shown(r->addNoteButton()), c.bookmarks);
        EXPECT_EQ(shown(r->addTimeButton()), c.bookmarks);
        EXPECT_EQ(shown(r->editTimesButton()), c.editTimes);
        EXPECT_TRUE(row(2)->shareButton().isHidden());
    }
    audio().setEAudioState(kAudioStopped);
    s().isAppendActive = false;
}

TEST_F(SixRecords, TheTreeDumpListsTheRows)
{
    fnd::Value dump = ui::dumpTree(*s().view());
    std::string json = ui::dumpTreeJson(*s().view());
    EXPECT_FALSE(ui::findInDump(dump, "listView").isNull());
    // The first and last rows are looked for, by the text the cell shows: number and name without
    // the extension.
    for (char const* text : { "1. r0", "6. r5" })
        EXPECT_NE(json.find(text), std::string::npos) << text;
}
