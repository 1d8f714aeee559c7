/*
 * Checks what the main screen shows during and after its recording, playing and stopping
 * animations. Each test makes a screen, sets the audio state, calls the matching animation method
 * and then runs the main loop for a given time, so that it can look at the controls in the middle
 * of a fade or after it. The state is set before the animation call, in the order the tests rely
 * on throughout.
 */
#include "DesignFixture.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "support/AudioBytes.h"
#include "foundation/UserDefaults.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

TEST_F(DesignTest, PlayWithinTheStopFadeKeepsWhatPlayingShows)
{
    auto& s = make();
    s.songLable->setText("Lecture 3");
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    // Stops partway through the fade: the test below still finds the title at 0.5 s. The playing
    // animation thus begins while the end of the stop is outstanding.
    fnd::RunLoop::main().runFor(0.3);
    C::getAudioController().setEAudioState(1);
    s.playAnimateControls();
    // Long enough for the stop fade to have ended, so its final step would have emptied the title
    // and hidden the controls if it still applied.
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_EQ(s.songLable->alpha(), 1);
    EXPECT_EQ(s.currentTime->alpha(), 1);
    EXPECT_EQ(s.songLable->text(), "Lecture 3");
    EXPECT_EQ(s.levelPlay->alpha(), 1);
    EXPECT_TRUE(m_nav->isNavigationBarHidden());
}

TEST_F(DesignTest, StopFadeEndsWithTheLabelsEmptyAndMetersHidden)
{
    auto& s = make();
    s.songLable->setText("Lecture 3");
    s.currentTime->setText("00:12");
    // Shown by hand, so that finding it hidden at the end proves a change.
    s.levelRecord->setHidden(false);
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(s.songLable->text(), "Lecture 3") << "emptied only when the fade ends";
    // One second in total, by which the fade is over and its final step has run.
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(s.songLable->text(), "");
    EXPECT_EQ(s.currentTime->text(), "");
    EXPECT_TRUE(s.levelRecord->isHidden());
    EXPECT_EQ(s.infoTrack->alpha(), 0);
}

TEST_F(DesignTest, ListSlidesUnderTheStatusBarAndBack)
{
    auto& s = make();
    s.listView->setFrame({ 0, 0, 320, 300 });
    C::getAudioController().setEAudioState(4);
    s.recordAnimateControls();
    // The top moves down by 20 and the height shrinks by 20, from 300 to 280, so the lower edge
    // stays at 300.
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 20, 320, 280 }));
    // A repeated call must not add up to a top of 40 and a height of 260.
    s.recordAnimateControls();
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 20, 320, 280 })) << "shifted once";
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 0, 320, 300 }));
}

// Gain belongs to recording and volume to the stopped screen, so only one of the two sliders is
// visible at a time.
TEST_F(DesignTest, AdvancedSetsSwapBetweenRecordingAndStop)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    auto& s = make();
    C::getAudioController().setEAudioState(4);
    s.recordAnimateControls();
    // Read without running the loop: the swap to the recording set shows in the alpha values at
    // once, while the way back is given 0.6 s below.
    EXPECT_EQ(s.gainSlider->alpha(), 1);
    EXPECT_EQ(s.volumeSlider->alpha(), 0);
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_EQ(s.gainSlider->alpha(), 0);
    EXPECT_EQ(s.volumeSlider->alpha(), 1);
    EXPECT_TRUE(s.shresholdSlider->isHidden());
}

TEST_F(DesignTest, RowButtonsWithoutACellOnScreenChangeNothing)
{
    for (auto const* name : { "One.wav", "Two.wav", "Three.wav" })
        fnd::FileManager::writeAtomically(fnd::Locations::documents() + "/" + name, testing_support::silentWavBytes(300));
    auto& s = make();
    s.listView->reloadData();
    fnd::RunLoop::main().runFor(1);
    // Lays the list out now, so that cellForRow() has cells to return.
    s.listView->layoutIfNeeded();

    // The row buttons of every cell on screen, as alpha and hidden.
    auto buttons = [&] {
        std::vector<std::pair<double, bool>> out;
        for (std::int64_t row = 0; row < 3; ++row) {
            // The expectation reports a missing cell and the loop goes on, since an ASSERT cannot
            // be used in a lambda that returns a value. A gap then shows up in the size check
            // below.
            auto* cell = dynamic_cast<ViewCelliPadMain*>(s.listView->cellForRow(ui::IndexPath::make(row)));
            EXPECT_NE(cell, nullptr) << row;
            if (!cell)
                continue;
            for (ui::View* b : { static_cast<ui::View*>(&cell->editTimesButton()), static_cast<ui::View*>(&cell->addPhotoButton()),
                                 static_cast<ui::View*>(&cell->addNoteButton()), static_cast<ui::View*>(&cell->addTimeButton()),
                                 static_cast<ui::View*>(&cell->shareButton()) })
                out.emplace_back(b->alpha(), b->isHidden());
        }
        return out;
    };
    auto before = buttons();
    // Three rows with five buttons each; with fewer, the comparisons below could pass without
    // looking at every button.
    ASSERT_EQ(before.size(), 15u);
    for (bool append : { false, true }) {
        SCOPED_TRACE(append);
        s.isAppendActive = append;
        // Far beyond the three rows, so the list has no cell for it and the animations have
        // nothing to act on.
        s.selected = 40;   // no such row on screen
        s.setAnimationForCellButtonsRecPlay();
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(buttons(), before);
        s.setAnimationForCellButtonsStop();
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(buttons(), before);
    }

    // The same calls with a row on screen do change that row: the check above can see a change.
    s.selected = 1;
    s.isAppendActive = false;
    s.setAnimationForCellButtonsRecPlay();
    fnd::RunLoop::main().runFor(1);
    EXPECT_NE(buttons(), before);
}

}
