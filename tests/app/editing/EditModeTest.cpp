/*
 * Checks the audio edit mode of the main screen: the bar items it swaps, the two-marker slider,
 * the time label and the state of the transport buttons. Tables of cases put the screen, the
 * slider or the shared audio controller into a known state, call one screen method and compare
 * what the controls show. The last test plays a marked range for real, running the main loop while
 * the position moves. Slider values are milliseconds in display mode 1, while ordinary playing
 * uses mode 0 and seconds.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/RunLoop.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

// Shares the screen with its base and adds short ways to the left bar items, which the mode
// replaces as it goes on and off.
class EditMode : public MainScreenTest {
protected:
    // The playing test may fail while sound is still running, so the player is stopped before both
    // states are put back; the controller is shared with later tests.
    void TearDown() override
    {
        auto& audio = Screen::getAudioController();
        audio.stop();
        audio.setEAudioState(kAudioStopped);
        audio.setEPreviousAudioState(kAudioStopped);
    }

    // Asks the navigation item each time, so a call made after a switch of the mode sees the new
    // items.
    std::vector<ui::BarButtonItemPtr> const& items() { return m_screen->navigationItem().leftBarButtonItems(); }

    // A missing item gives a text that matches no image, so the comparison fails instead of
    // reading past the end.
    std::string itemImage(std::size_t i) { return i < items().size() ? items()[i]->image().name() : "absent"; }
};

}

TEST_F(EditMode, TheBarItemsSwitchTheModeOnAndOff)
{
    // 65250 ms is 1 minute, 5 seconds and 25 hundredths, which exercises the minutes, the zero
    // before the 5 and the hundredths in the label below.
    writeWav("a.wav", 65250);
    auto& s = make();
    ASSERT_EQ(items().size(), 3u);
    struct Item { std::string name, label, image; };
    std::vector<Item> const outside { { "settingsButton", "Settings", "settings1.png" },
                                      { "toolsButton", "Tools", "controls_tool1.png" },
                                      { "appendButton", "Audio edit", "append1.png" } };
    for (std::size_t i = 0; i < outside.size(); ++i) {
        SCOPED_TRACE(outside[i].name);
        // The cast gives null when the item's view is missing or not a button, and the ASSERT
        // stops the test before it is used.
        auto* button = dynamic_cast<ui::Button*>(items()[i]->customView());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->name(), outside[i].name);
        EXPECT_EQ(button->accessibilityLabel(), outside[i].label);
        EXPECT_EQ(itemImage(i), outside[i].image);
        // Keeps the image in its own colours instead of having it tinted as a template.
        EXPECT_EQ(items()[i]->image().renderingMode(), ui::Image::RenderingMode::AlwaysOriginal);
    }

    // Nothing selected: only the event, the mode stays off.
    s.selected = -1;
    s.appendButton();
    EXPECT_FALSE(s.isAppendActive);
    EXPECT_EQ(items().size(), 3u);

    // On: the slider spans the record with both markers at its end; recording would append.
    s.selected = 0;
    // The selection was set directly, so the edit item has to be enabled for it by this call
    // before it can be pressed.
    s.segmentControlEnable();
    ASSERT_TRUE(items()[2]->press());
    ASSERT_TRUE(s.isAppendActive);
    auto& slider = *s.progressBar2;
    EXPECT_FALSE(slider.isHidden());
    EXPECT_EQ(slider.modeDisp(), 1);
    EXPECT_EQ(slider.maxValue(), 65250);
    EXPECT_EQ(slider.leftValue(), 65250);
    EXPECT_EQ(slider.rightValue(), 65250);
    EXPECT_EQ(s.currentTime->text(), "1:05,25");
    // Both markers stand at the end, so the start time is the record's length and -1 says that
    // there is no stop time, which is the case for appending.
    EXPECT_EQ(s.startAppendTime, 65250);
    EXPECT_EQ(s.stopAppendTime, -1);
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(itemImage(0), "trim1.png");
    EXPECT_EQ(itemImage(1), "delete_midl1.png");
    EXPECT_EQ(itemImage(2), "append_active1.png");
    EXPECT_EQ(itemImage(3), "insert1.png");
    // Item 2 is left out because it is the switch that turns the mode off again and is not tied to
    // a range.
    for (std::size_t i : { 0u, 1u, 3u })
        EXPECT_FALSE(items()[i]->isEnabled()) << i << ": nothing to trim, cut or insert at the end";
    EXPECT_FALSE(s.navigationItem().rightBarButtonItem()->isEnabled());

    // Off again: the items come back and the slider goes.
    s.appendButton();
    EXPECT_FALSE(s.isAppendActive);
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(itemImage(0), "settings1.png");
    EXPECT_EQ(itemImage(2), "append1.png");
    EXPECT_TRUE(items()[0]->isEnabled());
    EXPECT_TRUE(items()[1]->isEnabled());
    // The reference taken before the switch still names the same slider: leaving the mode hides it
    // and does not replace it.
    EXPECT_TRUE(slider.isHidden());
    EXPECT_TRUE(s.navigationItem().rightBarButtonItem()->isEnabled());
}

TEST_F(EditMode, TimeLabelOfTheMarkers)
{
    writeWav("a.wav", 500);
    auto& s = make();
    auto& slider = *s.progressBar2;
    // Raises the limit to 4000000 ms, so that markers beyond one hour fit although the record
    // lasts only 500 ms.
    slider.setMaxValue(4e6);
    struct Case { double left, right; std::string text; };
    // Equal markers give one time, different ones a pair. Hours appear from 3600000 ms on, and
    // then the minutes get two digits: 3605250 is 1 h, 0 min, 5 s and 250 ms, shown as
    // 01:00:05,25, while 65250 stays 1:05,25.
    for (auto const& k : std::vector<Case> { { 3605250, 3605250, "01:00:05,25" }, { 65250, 65250, "1:05,25" },
                                             { 5200, 70000, "0:05,20-1:10,00" }, { 0, 0, "0:00,00" },
                                             { 59990, 3600500, "0:59,99-01:00:00,50" } }) {
        SCOPED_TRACE(k.text);
        slider.setLeftAndRight(k.left, k.right);
        s.updateAppendTimes();
        EXPECT_EQ(s.currentTime->text(), k.text);
    }
}

TEST_F(EditMode, ScreenStatesSetTheSlider)
{
    writeWav("a.wav", 3000);
    auto& s = make();
    s.strPlayPathName = docs() + "/a.wav";
    s.selected = 0;
    auto& slider = *s.progressBar2;
    // What one state method does to the slider. The limit and the markers are compared only when
    // mode is not -1, so rows with a hidden slider fill them with -1.
    struct Case {
        char const* name;
        bool append;
        std::function<void(Screen&)> call;
        bool shown;
        int mode;   // -1: not looked at
        double max, left, right;
    };
    // Outside the mode a state sets up the slider afresh: playing the 3000 ms record gives a limit
    // of 3, in seconds. Inside it the 1000 and 2000 ms markers must survive, because they are the
    // range being edited.
    for (auto const& k : std::vector<Case> {
             { "playing: progress over the record in seconds", false, &Screen::setPlayState, true, 0, 3, 0, 1 },
             { "recording: the last ten seconds in ms", false, &Screen::setRecordingState, true, 1, 10000, 0, 0 },
             { "stopped outside the mode", false, &Screen::setStopState, false, -1, -1, -1, -1 },
             { "playing in the mode keeps the markers", true, &Screen::setPlayState, true, 1, 3000, 1000, 2000 },
             { "appending at the end in the mode", true, &Screen::setRecordingState, false, -1, -1, -1, -1 },
             { "overwriting in the mode", true, &Screen::setAppendState, true, 1, 3000, 1000, 2000 },
             { "stopped in the mode", true, &Screen::setStopState, true, 1, 3000, 1000, 2000 } }) {
        SCOPED_TRACE(k.name);
        // Set directly instead of through appendButton, which would also move both markers to the
        // end of the record.
        s.isAppendActive = k.append;
        // Every case starts from the same limit, display mode and markers, whatever the case
        // before made of them.
        slider.reinit();
        slider.setMaxValue(3000);
        slider.setDisplayMode(1);
        slider.setLeftAndRight(1000, 2000);
        slider.setHidden(!k.shown);
        k.call(s);
        EXPECT_EQ(slider.isHidden(), !k.shown);
        EXPECT_EQ(slider.isEnabled(), k.shown);
        if (k.mode >= 0) {
            EXPECT_EQ(slider.modeDisp(), k.mode);
            EXPECT_DOUBLE_EQ(slider.maxValue(), k.max);
            EXPECT_DOUBLE_EQ(slider.leftValue(), k.left);
            EXPECT_DOUBLE_EQ(slider.rightValue(), k.right);
        }
        // Ends the progress updates that a playing case starts, before the next case sets its own
        // markers.
        s.stopProgressPlay();
    }
}

TEST_F(EditMode, EditRecordingStatesSetTheTransport)
{
    writeWav("a.wav", 3000);
    auto& s = make();
    s.isAppendActive = true;
    // The two edit recordings differ here only in the pause button: an overwrite may be paused, a
    // take may not.
    struct Case { char const* name; std::function<void(Screen&)> call; bool pauseEnabled; };
    for (auto const& k : std::vector<Case> { { "overwrite", &Screen::setAppendState, true },
                                             { "take", &Screen::setInsertState, false } }) {
        SCOPED_TRACE(k.name);
        // The two buttons start out the opposite way round, so the call itself has to swap them.
        s.recordButton->setHidden(false);
        s.pauseRecordButton->setHidden(true);
        k.call(s);
        EXPECT_TRUE(s.recordButton->isHidden());
        EXPECT_FALSE(s.pauseRecordButton->isHidden());
        EXPECT_EQ(s.pauseRecordButton->isEnabled(), k.pauseEnabled);
        EXPECT_TRUE(s.stopButton->isEnabled());
        EXPECT_FALSE(s.playButton->isEnabled());
        EXPECT_FALSE(s.progressBar2->isHidden());
        EXPECT_EQ(s.playRecPauseInd->image().name(), "ind_record1.png");
        // The timer must run while recording and be gone after stopAppendRecord, or it would go on
        // updating a screen that has stopped.
        EXPECT_TRUE(s.progressTimer && s.progressTimer->isValid());
        s.stopAppendRecord();
        EXPECT_EQ(s.progressTimer, nullptr);
        // Put back by hand so that the flag of one case does not reach the next.
        s.isInserting = false;
    }
}

TEST_F(EditMode, TransportArrowsFollowTheSelection)
{
    for (auto const* n : { "a.wav", "b.wav", "c.wav" })
        writeWav(n, 500);
    auto& s = make();
    auto& audio = Screen::getAudioController();
    // With three records, row 0 has nothing before it and row 2 nothing after it. While playing,
    // both arrows are on even for row 0, and while recording or paused in a recording both are
    // off.
    struct Case { char const* name; std::int32_t state; std::int64_t selected; bool prev, next, play; };
    for (auto const& k : std::vector<Case> { { "none selected", kAudioStopped, -1, false, false, false },
                                             { "first", kAudioStopped, 0, false, true, true },
                                             { "middle", kAudioStopped, 1, true, true, true },
                                             { "last", kAudioStopped, 2, true, false, true },
                                             { "recording", kAudioRecording, 1, false, false, false },
                                             { "recording paused", kAudioRecordingPaused, 1, false, false, false },
                                             { "playing", kAudioPlaying, 0, true, true, false } }) {
        SCOPED_TRACE(k.name);
        for (auto* b : { s.prevButton.get(), s.nextButton.get() })
            b->setEnabled(!k.prev);
        s.playButton->setEnabled(false);
        // State and selection have to be in place first, as segmentControlEnable works the buttons
        // out from both.
        audio.setEAudioState(k.state);
        s.selected = k.selected;
        s.segmentControlEnable();
        EXPECT_EQ(s.prevButton->isEnabled(), k.prev);
        EXPECT_EQ(s.nextButton->isEnabled(), k.next);
        EXPECT_EQ(s.playButton->isEnabled(), k.play);
        // The edit item depends on the selection alone: it stays on for a selected record even
        // while recording.
        EXPECT_EQ(s.navigationItem().leftBarButtonItems()[2]->isEnabled(), k.selected >= 0);
    }
    audio.setEAudioState(kAudioStopped);
}

TEST_F(EditMode, PlayingARangeStopsAtTheRightMarker)
{
    // The record runs 1000 ms past the right marker, so a stop at 2000 cannot be mistaken for the
    // end of the file.
    writeWav("a.wav", 3000);
    auto& s = make();
    s.selectItem(0);
    s.selected = 0;
    s.segmentControlEnable();
    s.appendButton();
    ASSERT_TRUE(s.isAppendActive);
    auto& slider = *s.progressBar2;
    slider.setLeftAndRight(1000, 2000);
    s.playButtonAction();
    auto& audio = Screen::getAudioController();
    ASSERT_EQ(audio.eAudioState(), kAudioPlaying);
    // The flag is what marks this playback as one to be stopped at the right marker; it has to be
    // clear again afterwards.
    EXPECT_TRUE(s.needStopForAppend);
    fnd::RunLoop::main().runFor(0.5);
    // Half a second from the marker at 1000 ms is about 1500; the 20 ms allow for the steps in
    // which the position is updated.
    EXPECT_NEAR(slider.leftValue(), 1500, 20) << "the left marker follows the position";
    EXPECT_EQ(slider.rightValue(), 2000);
    // Brings the total to 1.1 s for a range of 1 s, so the stop at the marker is due 0.1 s before
    // the check.
    fnd::RunLoop::main().runFor(0.6);
    EXPECT_EQ(audio.eAudioState(), kAudioStopped);
    EXPECT_FALSE(s.needStopForAppend);
    // The left marker moved along while playing, so it has to return to 1000 for the same range to
    // be played or edited again.
    EXPECT_EQ(slider.leftValue(), 1000) << "back on the range";
    EXPECT_EQ(slider.rightValue(), 2000);
    EXPECT_EQ(s.currentTime->text(), "0:01,00-0:02,00");
}
