#include "DesignFixture.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

TEST_F(DesignTest, PlayWithinTheStopFadeKeepsWhatPlayingShows)
{
    auto& s = make();
    s.songLable->setText("Lecture 3");
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    fnd::RunLoop::main().runFor(0.3);
    C::getAudioController().setEAudioState(1);
    s.playAnimateControls();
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
    s.levelRecord->setHidden(false);
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(s.songLable->text(), "Lecture 3") << "emptied only when the fade ends";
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
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 20, 320, 280 }));
    s.recordAnimateControls();
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 20, 320, 280 })) << "shifted once";
    C::getAudioController().setEAudioState(0);
    s.stopAnimateControls();
    EXPECT_EQ(s.listView->frame(), (ui::Rect { 0, 0, 320, 300 }));
}

TEST_F(DesignTest, AdvancedSetsSwapBetweenRecordingAndStop)
{
    fnd::UserDefaults::standard().setBool("isAdvancedMode", true);
    auto& s = make();
    C::getAudioController().setEAudioState(4);
    s.recordAnimateControls();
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
    auto& s = make();
    s.selected = 40;   // no such row on screen
    s.setAnimationForCellButtonsRecPlay();
    s.setAnimationForCellButtonsStop();
    fnd::RunLoop::main().runFor(1);
    SUCCEED();
}

}
