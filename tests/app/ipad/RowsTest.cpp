/*
 * Puts the list of the iPad screen through its delegate calls (heightForRow, cellForRow,
 * didSelectRow) and its bookmark button, then reads the cells and controls back. Recordings are
 * written with writeWav() before make(), so that the new screen finds them in i_files. The tests
 * set selected, editMode and checksArray straight on the screen, and reload and settle where they
 * need the visible cells rebuilt. The audio state lives in the controller reached through a static
 * call, not in the test, so a test that changes it sets 0 again.
 */
#include "IpadFixture.h"

#include "PendingOperations.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/UserDefaults.h"

namespace {

using P = VORNMP3MurmurcaseViewControlleriPad;

TEST_F(IpadTest, RowsAreThePadRows)
{
    writeWav("Lecture 3.wav", 61500);
    writeWav("Memo.wav", 700);
    auto& s = make();
    // The rows below are addressed by number, so the test stops here unless both recordings were
    // found.
    ASSERT_EQ(s.i_files.size(), 2u);
    s.selected = 0;
    s.listView->reloadData();
    settle();

    // A plain row is 66 points high. The selected one is 110, which leaves 44 points under the row
    // proper for the action strip.
    EXPECT_EQ(s.heightForRow(*s.listView, ui::IndexPath::make(1)), 66);
    EXPECT_EQ(s.heightForRow(*s.listView, ui::IndexPath::make(0)), 110);
    EXPECT_EQ(s.expended, 0);
    // No reload comes between these calls: the height is worked out from selected and editMode at
    // the moment of asking.
    s.editMode = true;
    EXPECT_EQ(s.heightForRow(*s.listView, ui::IndexPath::make(0)), 66) << "no tall row in the edit mode";
    s.editMode = false;

    ViewCelliPadMain* lecture = row(0);
    ASSERT_NE(lecture, nullptr);
    EXPECT_EQ(lecture->reuseIdentifier(), "ViewCelliPad");
    EXPECT_EQ(lecture->frame().width(), 768);
    EXPECT_EQ(lecture->trackName().text(), "1. Lecture 3");
    // The length is given in milliseconds and shown as minutes, seconds and hundredths: 61500 is
    // 61 s and 500 ms, so 1:01 and 50 hundredths.
    EXPECT_EQ(lecture->timeLabel().text(), "1:01,50");
    EXPECT_EQ(lecture->trackName().font().pointSize(), 22);
    EXPECT_EQ(lecture->timeLabel().font().pointSize(), 22);
    EXPECT_EQ(lecture->dateSizeName().font().pointSize(), 17);
    EXPECT_EQ(lecture->bookmarkButton().currentImage().name(), "bookmark_ipad_empty1.png");
    EXPECT_EQ(lecture->backgroundColor(), ui::Color::blackColor());
    EXPECT_EQ(lecture->selectionStyle(), ui::CellSelectionStyle::Gray);
    EXPECT_EQ(lecture->trackName().textColor(), s.track_color_ipad);
    // The strip of the selected row has something to show.
    EXPECT_EQ(lecture->shareButton().currentImage().name(), "cell_share_ipad1.png");
    EXPECT_FALSE(lecture->addTimeButton().currentImage().isNull());
}

// A row spans the list in either orientation: the duration keeps to the right edge and the strip stays inside
// the selected row's height.
TEST_F(IpadTest, RowsSpanTheListInEitherOrientation)
{
    writeWav("A.wav", 300);
    for (bool landscape : { false, true }) {
        SCOPED_TRACE(landscape);
        auto& s = make(landscape);
        s.selected = 0;
        s.listView->reloadData();
        settle();
        ViewCelliPadMain* cell = row(0);
        ASSERT_NE(cell, nullptr);
        double width = s.listView->frame().width();
        EXPECT_EQ(width, landscape ? 1024 : 768);
        // The label ends 8 points before the list's edge, at 760 in portrait and at 1016 in
        // landscape.
        EXPECT_EQ(cell->timeLabel().frame().maxX(), width - 8);
        // From here the order along the row is checked: the name ends before the duration, the
        // recording indicator before the bookmark button, and that button before the duration.
        EXPECT_LT(cell->trackName().frame().maxX(), cell->timeLabel().frame().x());
        EXPECT_LT(cell->bookmarkButton().frame().maxX(), cell->timeLabel().frame().x());
        EXPECT_LE(cell->recordingIndicator().frame().maxX(), cell->bookmarkButton().frame().x());
        EXPECT_GT(cell->recordingIndicator().frame().x(), width / 2) << "clear of the row number";
        for (ui::Button* b : { &cell->shareButton(), &cell->editTimesButton() }) {
            // The strip lies between the plain height, 66, and the selected row's height, 110. A
            // button above 66 would cover the row's own labels.
            EXPECT_GE(b->frame().y(), 66) << b->name();
            EXPECT_LE(b->frame().maxY(), 110) << b->name();
            EXPECT_LE(b->frame().maxX(), width) << b->name();
        }
        // This pass's window, navigation controller and screen are dropped before make() builds
        // the ones for the other orientation.
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

// The selected row shows its action strip in every mode; the others show none.
TEST_F(IpadTest, OnlyTheSelectedRowShowsItsActionStrip)
{
    writeWav("A.wav", 300);
    writeWav("B.wav", 300);
    auto& s = make();
    struct Case { bool edit; std::int64_t row; bool shown; };
    for (auto const& [edit, index, shown] : std::vector<Case> { { false, 1, true }, { false, 0, false },
                                                                { true, 1, true }, { true, 0, false } }) {
        SCOPED_TRACE(testing::Message() << "edit " << edit << " row " << index);
        s.selected = 1;
        s.editMode = edit;
        // One entry for each of the two files, so that a row built in the edit mode has a check
        // state to go by.
        s.checksArray = { "NO", "NO" };
        // The cell is asked for directly, so it is built from the fields set just above and needs
        // no reload. The cast gives null for any other cell type, which the assertion below
        // catches.
        auto cell = std::dynamic_pointer_cast<ViewCelliPadMain>(s.cellForRow(*s.listView, ui::IndexPath::make(index)));
        ASSERT_TRUE(cell);
        for (ui::Button* b : { &cell->shareButton(), &cell->addPhotoButton(), &cell->addNoteButton(),
                               &cell->addTimeButton() })
            EXPECT_EQ(b->isHidden(), !shown) << b->name();
        // The edit-times button has a narrower rule than the other four: in the edit mode it is
        // hidden on the selected row too. The selected row outside the edit mode is left unchecked
        // here.
        if (edit || !shown) {
            EXPECT_TRUE(cell->editTimesButton().isHidden());
        }
    }
}

// In the edit mode a tap checks and unchecks the row, also while an upload runs.
TEST_F(IpadTest, EditModeTapTogglesTheCheckEvenDuringATransfer)
{
    writeWav("A.wav", 300);
    writeWav("B.wav", 300);
    auto& s = make();
    s.editMode = true;
    s.isSendingBox = true;
    s.checksArray = { "NO", "NO" };
    s.listView->reloadData();
    settle();
    ui::IndexPath second = ui::IndexPath::make(1);
    // The delegate method is called directly, so what follows comes from the screen's handler and
    // not from the list's touch handling.
    s.didSelectRow(*s.listView, second);
    EXPECT_EQ(s.checksArray, (std::vector<std::string> { "NO", "YES" }));
    // The row is looked up again after the tap instead of being kept from before, as a reload may
    // put another cell in its place.
    ASSERT_NE(row(1), nullptr);
    EXPECT_EQ(row(1)->accessoryType(), ui::CellAccessory::Checkmark);
    auto* check = dynamic_cast<ui::ImageView*>(row(1)->accessoryView());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->image().name(), "check_list_ipad1.png");
    // The toolbar followed the check; the Box upload keeps everything but send off.
    ASSERT_TRUE(s.sendButtonTool);
    EXPECT_TRUE(s.sendButtonTool->isEnabled());
    EXPECT_FALSE(s.deleteButtonTool->isEnabled());

    // A second tap on the same row takes the check off. The list must not keep the row selected
    // either, since a check is the only mark a tap leaves in this mode.
    s.didSelectRow(*s.listView, second);
    EXPECT_EQ(s.checksArray[1], "NO");
    EXPECT_EQ(row(1)->accessoryView(), nullptr);
    EXPECT_FALSE(s.listView->indexPathForSelectedRow().has_value());
}

// In the audio-edit mode the range moves to the tapped record unless a record plays, records or is paused.
TEST_F(IpadTest, AppendModeTapMovesTheRangeOnlyOutsidePlayAndRecord)
{
    writeWav("Short.wav", 500);
    writeWav("Long.wav", 2000);
    struct Case { std::int32_t state; bool moves; };
    // States 0 and 5 let the range move; 1 to 4 hold it.
    for (auto const& [state, moves] : std::vector<Case> { { 0, true }, { 5, true }, { 1, false }, { 2, false },
                                                          { 3, false }, { 4, false } }) {
        SCOPED_TRACE(state);
        auto& s = make();
        ASSERT_EQ(s.i_files.size(), 2u);
        s.isAppendActive = true;
        // 7 is a length neither recording has, so finding it again after the tap proves that the
        // range was left alone.
        s.progressBar2->setMaxValue(7);
        s.selected = 0;   // "Long" sorts first
        P::getAudioController().setEAudioState(state);
        s.didSelectRow(*s.listView, ui::IndexPath::make(0));
        if (moves) {
            // The tapped record is 2000 ms long. Both ends of the range go to 2000, so it starts
            // out empty at the record's end, ready for appending.
            EXPECT_EQ(s.progressBar2->maxValue(), 2000);
            EXPECT_EQ(s.progressBar2->rightValue(), 2000);
            EXPECT_EQ(s.progressBar2->leftValue(), 2000);
            EXPECT_EQ(s.progressBar2->modeDisp(), 1);
            EXPECT_EQ(s.songLable->text(), "Long");
        } else {
            EXPECT_EQ(s.progressBar2->maxValue(), 7);
        }
        // The tap does not leave the audio-edit mode, whether or not the range moved.
        EXPECT_TRUE(s.isAppendActive);
        // The controller is shared by the passes, so the state goes back to 0 before the next
        // screen is made.
        P::getAudioController().setEAudioState(0);
        m_window.reset();
        m_nav.reset();
        m_screen.reset();
    }
}

// The bookmark button selects its row only while stopped and outside the edit mode.
TEST_F(IpadTest, BookmarkButtonActsOnlyWhileStopped)
{
    writeWav("A.wav", 300);
    writeWav("B.wav", 300);
    auto& s = make();
    struct Case { std::int32_t state; bool edit; bool acts; };
    // State 0 outside the edit mode is the one case that acts. The last case has state 0 again but
    // with the edit mode on, which shows that the mode alone is enough to block the button.
    for (auto const& [state, edit, acts] : std::vector<Case> { { 0, false, true }, { 1, false, false },
                                                               { 2, false, false }, { 3, false, false },
                                                               { 4, false, false }, { 0, true, false } }) {
        SCOPED_TRACE(testing::Message() << "state " << state << " edit " << edit);
        // The screen's field and the list's own selection are separate, so both start at row 0 and
        // both are checked after the press.
        s.selected = 0;
        s.listView->selectRow(ui::IndexPath::make(0), false, ui::ScrollPosition::None);
        P::getAudioController().setEAudioState(state);
        s.editMode = edit;
        ASSERT_NE(row(1), nullptr);
        // The event goes straight to the button of row 1, so its action runs without a touch
        // having to hit it.
        row(1)->bookmarkButton().sendActionsForControlEvents(ui::TouchUpInside);
        EXPECT_EQ(s.selected, acts ? 1 : 0);
        EXPECT_EQ(s.listView->indexPathForSelectedRow(), ui::IndexPath::make(acts ? 1 : 0));
        s.editMode = false;
        P::getAudioController().setEAudioState(0);
    }
}

TEST_F(IpadTest, BookmarkButtonOutsideARowDoesNothing)
{
    writeWav("A.wav", 300);
    auto& s = make();
    // -1 means that no row is selected. A press that resolved to a row would replace it with that
    // row's number.
    s.selected = -1;
    auto loose = ui::make<ui::Button>();
    // This button is in the screen's view but has no cell above it, so no row can be found for it.
    s.view()->addSubview(loose);
    s.cellButtonPressed(*loose);
    EXPECT_EQ(s.selected, -1);
    // A row that is not the list's (a leftover of an old layout) is not a row of the list either.
    auto stray = ui::make<ViewCelliPadMain>("ViewCelliPad", true);
    s.cellButtonPressed(stray->bookmarkButton());
    EXPECT_EQ(s.selected, -1);
}

}
