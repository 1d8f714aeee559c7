/*
 * Calls the screen's state setters and static text functions directly and checks the buttons,
 * indicator, labels and row flags they leave behind. The StateScreen tests make a screen, give the
 * shared audio controller the state or values the setter may read, call the setter, and read the
 * result back, partly through look, name, drawn and colourAt. The audio controller is reached
 * through a static accessor and outlives a single screen, so the fixture puts it back after a
 * test. The plain TEST cases need no screen, but the image-name one changes the global skin and
 * device and sets both again at its end.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioController.h"
#include "mainscreen/MainScreenFixture.h"
#include "foundation/UserDefaults.h"
#include "ui/Layer.h"
#include "ui/Screen.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

// How a control is left: shown and enabled, shown and disabled, hidden and disabled.
enum class Is { On, Off, Hidden };

// Folds two flags into one value. A hidden but enabled button comes out as On, so it fails a row
// that expects Off or Hidden but would pass one that expects On; the table test therefore checks
// that pair separately.
Is look(ui::Button const& b)
{
    if (b.isHidden())
        return b.isEnabled() ? Is::On : Is::Hidden;   // hidden and enabled reads as a fault below
    return b.isEnabled() ? Is::On : Is::Off;
}

// A scoped enum has no stream output, so comparing these words instead of the values makes a
// failed EXPECT_EQ readable.
std::string name(Is is)
{
    return is == Is::On ? "on" : is == Is::Off ? "off" : "hidden";
}

// The text a label shows, drawn as coloured runs into its layer or set plainly.
ui::AttributedString drawn(ui::Label& label)
{
    // The first text layer wins over the label's own text; the cast skips sublayers of other
    // kinds.
    for (auto const& layer : label.layer().sublayers())
        if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
            return text->attributedString();
    // The run list is empty here, so colourAt answers nullopt for any position in a plainly set
    // label.
    return { label.text(), {} };
}

// The colour of the run that covers the piece of the drawn text starting at `at`.
std::optional<ui::Color> colourAt(ui::AttributedString const& line, std::size_t at)
{
    // The range is half open: a run at 4 with length 5 covers 4 to 8, and position 9 belongs to
    // the run after it.
    for (auto const& run : line.runs)
        if (run.location <= at && at < run.location + run.length)
            return run.color;
    return std::nullopt;
}

class StateScreen : public MainScreenTest {
protected:
    void TearDown() override
    {
        // The previous state is written after stop(), so kAudioStopped is what remains whatever
        // stop() recorded there. Speed and play order are reset too, because tests below change
        // them on this shared object.
        auto& audio = Screen::getAudioController();
        audio.stop();
        audio.setEPreviousAudioState(kAudioStopped);
        audio.setSpeedRate(1.0);
        audio.setEHowToPlay(3);
    }
};

}

// One row per setter call. All rows run on the same screen, so each pass first puts the controls
// into a known state and afterwards clears what could reach the next pass.
TEST_F(StateScreen, EachStateSetsTheTransportAndTheIndicator)
{
    writeWav("a.wav", 500);
    auto& s = make();
    s.strPlayPathName = docs() + "/a.wav";
    struct Case {
        std::string state;
        std::int32_t audioState;   // what the audio controller reports while the screen shows it
        // A pointer to a member function converts to this type, so a row names its setter and
        // k.call(s) runs it on the screen.
        std::function<void(Screen&)> call;
        Is record, pauseRecord, play, pausePlay, speed;
        bool stop;
        std::string indicator;   // "" unchanged
    };
    // A marker image set before each call. The stop row expects to find it again, which proves
    // that setStopState leaves the image alone; the other rows expect different names, so a setter
    // that does nothing fails them.
    std::string const keep = "keep.png";
    for (auto const& k : std::vector<Case> {
             { "stop", kAudioStopped, &Screen::setStopState, Is::On, Is::Hidden, Is::On, Is::Hidden, Is::Hidden,
               false, keep },
             { "play", kAudioPlaying, &Screen::setPlayState, Is::Hidden, Is::Hidden, Is::Hidden, Is::On, Is::On,
               true, "ind_play1.png" },
             { "play in a record pause", kAudioPlaying, &Screen::setPlayStateForRecordPause, Is::Off, Is::Hidden,
               Is::Hidden, Is::On, Is::Hidden, true, "ind_play1.png" },
             { "playback paused", kAudioPlaybackPaused, &Screen::setPausePlayState, Is::Hidden, Is::Hidden, Is::On,
               Is::Hidden, Is::On, true, "ind_pause1.png" },
             { "recording", kAudioRecording, &Screen::setRecordingState, Is::Hidden, Is::On, Is::Off, Is::Hidden,
               Is::Hidden, true, "ind_record1.png" },
             { "recording resumed", kAudioRecording, &Screen::setRecordingResumingState, Is::Hidden, Is::On, Is::Off,
               Is::Hidden, Is::Hidden, true, "ind_record1.png" },
             { "recording paused at its end", kAudioRecordingPaused, &Screen::setPauseRecordingState, Is::On,
               Is::Hidden, Is::Off, Is::Hidden, Is::Hidden, true, "ind_record_pause1.png" },
             { "paused inside a record pause", kAudioRecordingClosed, &Screen::setPauseStateForRecordPause, Is::On,
               Is::Hidden, Is::On, Is::Hidden, Is::Hidden, true, "ind_record_pause1.png" } }) {
        SCOPED_TRACE(k.state);
        // Start from the opposite of every expectation, so each control must be set.
        for (auto* b : { s.recordButton.get(), s.pauseRecordButton.get(), s.playButton.get(),
                         s.pausePlayButton.get(), s.speedButton.get(), s.stopButton.get() }) {
            // Shown and enabled reads as On, so a row that expects Off or Hidden passes only if
            // the setter changed the button.
            b->setHidden(false);
            b->setEnabled(true);
        }
        // Overrides what the loop above gave the stop button, so that it starts at the reverse of
        // the expected value.
        s.stopButton->setEnabled(!k.stop);
        s.playRecPauseInd->setImage(ui::Image::named(keep));
        s.playRecPauseInd->setHidden(true);
        s.selected = 0;
        // Only the reported state is set; no play or record call is made. It goes back to stopped
        // right after the setter, before the checks and the next row.
        Screen::getAudioController().setEAudioState(k.audioState);
        k.call(s);
        Screen::getAudioController().setEAudioState(kAudioStopped);
        EXPECT_EQ(name(look(*s.recordButton)), name(k.record));
        EXPECT_EQ(name(look(*s.pauseRecordButton)), name(k.pauseRecord));
        EXPECT_EQ(name(look(*s.playButton)), name(k.play));
        EXPECT_EQ(name(look(*s.pausePlayButton)), name(k.pausePlay));
        EXPECT_EQ(name(look(*s.speedButton)), name(k.speed));
        // Catches the hidden and enabled pair, which look reports as On.
        for (auto* b : { s.recordButton.get(), s.pauseRecordButton.get(), s.playButton.get(),
                         s.pausePlayButton.get(), s.speedButton.get() })
            EXPECT_FALSE(b->isHidden() && b->isEnabled()) << b->name() << " hidden but enabled";
        EXPECT_EQ(s.stopButton->isEnabled(), k.stop);
        EXPECT_EQ(s.playRecPauseInd->image().name(), k.indicator);
        // The stop row says nothing about whether the indicator is visible, so that is checked
        // only where the image changes.
        if (k.indicator != keep) {
            EXPECT_FALSE(s.playRecPauseInd->isHidden());
        }
        // The screen is reused, so the flag is cleared before the next row's setter runs.
        s.setIsPlayStateForRecordPauseActive(false);
    }
}

// Two files are written and the second is played, so the expected row is 1 and can't be confused
// with a leftover 0 or with the -1 that means no row.
TEST_F(StateScreen, PlayingShowsTheRecordAndMarksItsRow)
{
    writeWav("a.wav", 500);
    writeWav("b.wav", 500);
    auto& s = make();
    // The order is put both in the defaults and in the controller, so the expected image doesn't
    // depend on which of them the screen reads.
    fnd::UserDefaults::standard().setInteger("howToPlay", 4);
    Screen::getAudioController().setEHowToPlay(4);
    Screen::getAudioController().setSpeedRate(1.5);
    s.strPlayPathName = docs() + "/b.wav";
    s.setPlayState();
    EXPECT_EQ(s.songLable->text(), "b");
    // The last 1 matches the skin 1 names in the image test below: speed 1.5 gives speed15 plus 1,
    // and order 4 gives list_cycle plus 1.
    EXPECT_EQ(s.speedButton->image().name(), "speed151.png");
    EXPECT_EQ(s.indHowToPlay->image().name(), "list_cycle1.png");
    EXPECT_FALSE(s.indHowToPlay->isHidden());
    ASSERT_EQ(s.playingTrackInd, 1);
    EXPECT_EQ(s.selected, 1);
    EXPECT_TRUE(s.i_files[1]->isPlaying());
    EXPECT_FALSE(s.isBookmarkButtonEnabled);
    EXPECT_TRUE(s.progressTimer && s.progressTimer->isValid());

    s.setStopState();
    EXPECT_FALSE(s.i_files[1]->isPlaying());
    EXPECT_EQ(s.playingTrackInd, -1);
    EXPECT_TRUE(s.isBookmarkButtonEnabled);
    // A stop drops the timer pointer itself; an invalidated timer left in the field would fail
    // here.
    EXPECT_EQ(s.progressTimer, nullptr);
    EXPECT_EQ(drawn(*s.infoTrack).text, "");
}

// The path matches no listed file. The selection starts at 0, so the -1 afterwards shows that the
// setter cleared it, and row 0 must stay unmarked.
TEST_F(StateScreen, PlayingAPathWithoutARowSkipsTheRowFlags)
{
    writeWav("a.wav", 500);
    auto& s = make();
    s.selected = 0;
    s.strPlayPathName = docs() + "/elsewhere.wav";
    s.setPlayState();
    EXPECT_EQ(s.playingTrackInd, -1);
    EXPECT_EQ(s.selected, -1);
    EXPECT_FALSE(s.i_files[0]->isPlaying());
}

TEST_F(StateScreen, PlayOrderOutsideTheFiveKeepsTheImageButShowsIt)
{
    auto& s = make();
    // A marker image and a hidden view let the two effects be told apart: the image must survive
    // while the view becomes visible.
    s.indHowToPlay->setImage(ui::Image::named("before.png"));
    s.indHowToPlay->setHidden(true);
    Screen::getAudioController().setEHowToPlay(9);
    s.setPausePlayState();
    EXPECT_EQ(s.indHowToPlay->image().name(), "before.png");
    EXPECT_FALSE(s.indHowToPlay->isHidden());
    Screen::getAudioController().setEHowToPlay(3);
}

// Recording hides the text on the phone and leaves it visible on the pad; a stop empties it on
// both.
TEST_F(StateScreen, RemainingSpaceStaysOnlyOnThePadWhileRecording)
{
    for (bool pad : { false, true }) {
        SCOPED_TRACE(pad);
        auto& s = make();
        s.isIPad = pad;
        s.setRecordingState();
        EXPECT_EQ(s.remainSpaseText->isHidden(), !pad);
        s.setStopState();
        EXPECT_EQ(s.remainSpaseText->text(), "");
        m_screen.reset();
    }
}

// A name is the base, then the device part, then the skin part: speed05, _ipad and 1 give
// speed05_ipad1.png. A speed without an image of its own, such as 0.75, falls back to the image
// for 1.0.
TEST(ScreenStateImages, NamesFollowDeviceSkinAndValue)
{
    struct Case { ui::DeviceModel device; int skin; double speed; std::string image; };
    // The skin is a global that image names elsewhere depend on, so it is kept here and put back
    // after the loop.
    std::int32_t const skin = skin_number;
    for (auto const& k : std::vector<Case> {
             { ui::DeviceModel::Phone320x480, 0, 0.5, "speed05.png" },
             { ui::DeviceModel::Pad768x1024, 0, 0.5, "speed05_ipad.png" },
             { ui::DeviceModel::Phone320x480, 1, 0.5, "speed051.png" },
             { ui::DeviceModel::Pad768x1024, 1, 0.5, "speed05_ipad1.png" },
             { ui::DeviceModel::Phone320x480, 0, 0.8, "speed08.png" },
             { ui::DeviceModel::Phone320x480, 0, 1.0, "speed1.png" },
             { ui::DeviceModel::Phone320x480, 0, 2.0, "speed2.png" },
             { ui::DeviceModel::Phone320x480, 0, 4.0, "speed4.png" },
             { ui::DeviceModel::Phone320x480, 0, 0.75, "speed1.png" } }) {
        SCOPED_TRACE(k.image);
        ui::Device::configure(k.device);
        skin_number = k.skin;
        EXPECT_EQ(Screen::stateImageName(Screen::speedImageBase(k.speed)), k.image);
    }
    skin_number = skin;
    ui::Device::configure(ui::DeviceModel::Phone320x480);

    // The index is the play order. 0 and 6 lie just outside the valid 1 to 5 and have no image.
    std::vector<std::string> const orders { "", "one_track", "one_cycle", "list_one_play", "list_cycle", "random", "" };
    for (int order = 0; order <= 6; ++order)
        EXPECT_EQ(Screen::howToPlayImageBase(order), orders[std::size_t(order)]) << order;
}

// The rate is shown in whole kilohertz, so 22050 reads 22. One channel is mono and two are stereo;
// with 6 the line ends after kHz and the format is left out as well. Format 1 adds no word, which
// leaves the space after mono at the end.
TEST(ScreenStateTexts, InfoLine)
{
    struct Case { std::int32_t kbps; double rate; std::uint32_t channels; std::int32_t format; std::string text; };
    for (auto const& k : std::vector<Case> {
             { 128, 44100, 1, 3, "128 kbps 44 kHz mono mp3" },
             { 1411, 44100.9, 2, 2, "1411 kbps 44 kHz stereo wav" },
             { 64, 8000, 1, 1, "64 kbps 8 kHz mono " },
             { 96, 22050, 6, 3, "96 kbps 22 kHz" } }) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Screen::infoLineText(k.kbps, k.rate, k.channels, k.format), k.text);
    }
}

TEST_F(StateScreen, InfoLineOfAPlayedRecordIsInKilobits)
{
    auto& s = make();
    auto& audio = Screen::getAudioController();
    // The controller holds bits per second while infoLineText takes kilobits, so showInfoLine has
    // to turn 128000 into 128.
    audio.setBitrate(128000);
    audio.setMSampleRate(44100);
    audio.setMChannelsPerFrame(1);
    audio.setEPlayFormat(3);
    s.showInfoLine(true);
    auto line = drawn(*s.infoTrack);
    EXPECT_EQ(line.text, "128 kbps 44 kHz mono mp3");
    // The numbers and the words after them in the panel colour, the units in the static-text colour.
    ASSERT_NE(s.panel_color_iphone, s.panel_info_static_text_iphone);
    // The offsets are where the parts of the line begin: 128 at 0, kbps at 4, 44 at 9, kHz at 12
    // and mono at 16.
    for (auto const& [at, colour] : std::vector<std::pair<std::size_t, ui::Color>> {
             { 0, s.panel_color_iphone }, { 4, s.panel_info_static_text_iphone }, { 9, s.panel_color_iphone },
             { 12, s.panel_info_static_text_iphone }, { 16, s.panel_color_iphone } }) {
        SCOPED_TRACE(at);
        EXPECT_EQ(colourAt(line, at), colour);
    }

    // Landscape in the advanced mode puts the words beside.
    s.isShowingLandscapeView = true;
    s.isAdvancedMode = true;
    s.showInfoLine(true);
    line = drawn(*s.infoTrack);
    EXPECT_EQ(line.text, "128 kbps 44 kHz mono mp3");
    // The full text is still in the first label, but no coloured run covers the words from offset
    // 16; they are read from the second label instead.
    EXPECT_EQ(colourAt(line, 16), std::nullopt);
    EXPECT_EQ(drawn(*s.infoTrackLandsacape).text, "mono mp3");

    // A stop leaves nothing drawn.
    s.setStopStateAndPlayAgain();
    EXPECT_EQ(drawn(*s.infoTrack).text, "");
}
