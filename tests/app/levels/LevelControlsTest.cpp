/*
 * Drags and taps the level controls over a synthetic audio device and compares the audio
 * controller, the audio session, the stored settings and the drawn labels. The fixture configures
 * the device in its constructor, before a screen exists; screen() then gives the sliders exact
 * sizes, and record() starts a take for tests that need a live recorder. The controller and the
 * software gain kOEF outlast a test, so the destructor returns them to fixed values. In the cases
 * below, a percentage on a label is cut off after a drag, not rounded.
 */
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Touch.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The main screen over a loud synthetic microphone (a -12 dBFS sine), its level controls on screen.
class LevelControls : public MainScreenTest {
protected:
    // gainSettable decides where the gain slider leads: to the audio session if the device's input
    // gain can be set, otherwise to the software gain.
    explicit LevelControls(bool gainSettable = false)
    {
        audio::DeviceChoice choice;
        choice.backend = audio::Backend::Synthetic;
        audio::SyntheticSignal sine;
        sine.kind = audio::SyntheticSignal::Kind::Sine;
        sine.levelDbfs = -12;
        choice.synthetic = audio::SyntheticConfig::forever(sine);
        choice.properties.inputGainSettable = gainSettable;
        audio::Device::configure(choice);
        // The shared session is reset after the device is configured, so that the tests get a
        // session over this device and not over the previous one.
        audio::AudioSession::resetSharedForTesting();
    }
    // Runs before the base fixture is destroyed, so blocks still waiting in the main loop are
    // drained while the base fixture exists. A take or playback left running is stopped before the
    // state and the levels are put back.
    ~LevelControls() override
    {
        auto& audio = C::getAudioController();
        audio.stop();
        audio.setEAudioState(kAudioStopped);
        audio.setIsSmartPause(false);
        audio.setThreshold(0.06f);
        audio.setPan(0);
        // 1 is the neutral software gain.
        kOEF = 1;
        fnd::RunLoop::main().runUntilIdle();
    }

    // Makes the screen and shows its level controls in known places, whatever the mode would show.
    // Call it once the device is configured.
    C& screen()
    {
        C& s = make();
        s.isRecordingToneOFF = true;
        // A track exactly 200 points longer than the thumb travels, so each drag lands on an exact value.
        double y = 60;
        // With 200 points of travel the gain slider, from 1 to 20, reaches 5.75 after 50 points
        // and 10.5 after 100. The threshold, from 0 to 1, reaches 0.255 after 51.
        for (auto* slider : { s.shresholdSlider.get(), s.gainSlider.get(), s.panSlider.get(), s.volumeSlider.get() }) {
            slider->setHidden(false);
            slider->setFrame({ 10, y, slider->thumbSize().width + 200, 31 });
            // 40 points from one slider to the next, each 31 high, keeps them from overlapping, so
            // a drag cannot land on a neighbour.
            y += 40;
        }
        s.thresholdSwitch->setHidden(false);
        s.thresholdSwitch->setFrame({ 10, y, 51, 31 });
        return s;
    }

    // Starts a take through the button's action and checks that the state is recording. A failed
    // assertion here ends this helper, not the calling test.
    void record(C& s)
    {
        C::getAudioController().setStrTemplateRecord("Take");
        s.recordButtonAction();
        ASSERT_EQ(s.eAudioState(), kAudioRecording);
    }

    // Gives the text of the label's first text layer, where the coloured values are drawn, or the
    // plain text if the label has no such layer.
    static std::string drawn(ui::Label& label)
    {
        for (auto const& layer : label.layer().sublayers())
            if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
                return text->attributedString().text;
        return label.text();
    }

    static float stored(char const* key) { return fnd::UserDefaults::standard().floatForKey(key); }
    // False also when there is no recorder, so a true result shows both that a recorder exists and
    // that its gate is closed.
    static bool gateClosed()
    {
        auto* recorder = C::getAudioController().recorder();
        return recorder && recorder->gateClosed();
    }
};

// The same fixture over a device whose input gain can be set, so the gain slider works on the
// session.
class SettableGain : public LevelControls {
protected:
    SettableGain()
        : LevelControls(true)
    {
    }
};

}

TEST_F(LevelControls, ThresholdSliderSetsTheThresholdAndStoresItOnRelease)
{
    C& s = screen();
    ui::tap(*s.thresholdSwitch);   // the slider takes touches only with voice activation on
    ASSERT_TRUE(s.shresholdSlider->isEnabled());
    struct Case { float drag; float threshold; float stored; std::string label; };
    // 0.255 is 25.5 percent and shows as 25%. At the bottom the value kept is 0.00001 instead of
    // 0, and the label says "none".
    for (auto const& k : std::vector<Case> {
             { 0.5f, 0.5f, 0.5f, "50%" },
             { 0.255f, 0.255f, 0.255f, "25%" },
             { 1, 1, 1, "100%" },
             { 0, 0.00001f, 0.00001f, "none" } }) {
        SCOPED_TRACE(k.drag);
        ASSERT_TRUE(ui::dragSlider(*s.shresholdSlider, k.drag));
        EXPECT_FLOAT_EQ(C::getAudioController().Threshold(), k.threshold);
        EXPECT_FLOAT_EQ(stored("thresholdLevel"), k.stored);
        EXPECT_EQ(drawn(*s.thresholdValueLable), k.label);
    }
    EXPECT_GT(stored("thresholdLevel"), 0) << "a stored 0 would be ignored at the next launch";
}

TEST_F(LevelControls, ThresholdRefreshRoundsUpNearTheTopButAMoveTruncates)
{
    C& s = screen();
    auto& audio = C::getAudioController();
    // 0.9995 is 99.95 percent: the refresh shows 100%, while a move of the slider cuts it to 99%.
    audio.setThreshold(0.9995f);
    s.updateRecordingControls();
    EXPECT_EQ(drawn(*s.thresholdValueLable), "100%");
    EXPECT_FALSE(s.shresholdSlider->isEnabled()) << "voice activation is off";
    // The slider is disabled and would take no touch, so its event is sent directly. Its value is
    // unchanged, which leaves the way of rounding as the only difference.
    s.shresholdSlider->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(drawn(*s.thresholdValueLable), "99%");
    audio.setThreshold(0);
    s.updateRecordingControls();
    EXPECT_EQ(drawn(*s.thresholdValueLable), "none");
}

TEST_F(LevelControls, SoftwareGainReachesTheRecorderOnlyWhileRecording)
{
    C& s = screen();
    // While stopped the label follows the slider, 10.5 / 20 = 52.5 percent cut to 52%, but neither
    // the controller nor the stored setting takes the value.
    ASSERT_TRUE(ui::dragSlider(*s.gainSlider, 10.5f));
    EXPECT_EQ(drawn(*s.recordGainValueLable), "52%");
    EXPECT_FLOAT_EQ(C::getAudioController().gain(), 1) << "stopped: the gain is not taken";
    EXPECT_FLOAT_EQ(stored("gainLevel"), 1);

    record(s);
    struct Case { float drag; float gain; std::string label; };
    // The label is the gain over 20: 5.75 / 20 = 28.75 percent, shown as 28%. The neutral gain 1
    // shows "auto" instead of 5%.
    for (auto const& k : std::vector<Case> {
             { 5.75f, 5.75f, "28%" }, { 10.5f, 10.5f, "52%" }, { 20, 20, "100%" }, { 1, 1, "auto" } }) {
        SCOPED_TRACE(k.drag);
        ASSERT_TRUE(ui::dragSlider(*s.gainSlider, k.drag));
        EXPECT_FLOAT_EQ(kOEF.load(), k.gain);
        EXPECT_FLOAT_EQ(stored("gainLevel"), k.gain);
        EXPECT_EQ(drawn(*s.recordGainValueLable), k.label);
    }
}

TEST_F(SettableGain, InputGainIsTheSessionsAndTheReleaseShowsWhatItHas)
{
    C& s = screen();
    auto& session = audio::AudioSession::shared();
    ASSERT_TRUE(session.isInputGainSettable());
    struct Case { float drag; float sessionGain; std::string label; };
    // The session takes the slider's value divided by 20: 10.5 gives 0.525 and 5.75 gives 0.2875.
    // The last case is away from both ends, so the refresh after the loop has a telling value to
    // show.
    for (auto const& k : std::vector<Case> { { 10.5f, 0.525f, "52%" }, { 20, 1, "100%" }, { 5.75f, 0.2875f, "28%" } }) {
        SCOPED_TRACE(k.drag);
        ASSERT_TRUE(ui::dragSlider(*s.gainSlider, k.drag));
        EXPECT_NEAR(session.inputGain(), k.sessionGain, 1e-6);
        EXPECT_EQ(drawn(*s.recordGainValueLable), k.label);
        // The setting is stored on the slider's scale, not the session's, and under a key of its
        // own, apart from the software gain's "gainLevel".
        EXPECT_NEAR(stored("gainSettableLevel"), k.sessionGain * 20, 1e-4);
        EXPECT_FLOAT_EQ(kOEF.load(), 1) << "no software gain beside the session's";
    }
    s.updateRecordingControls();
    EXPECT_NEAR(s.gainSlider->value(), 5.75f, 1e-4);
    EXPECT_EQ(drawn(*s.recordGainValueLable), "28%");
}

TEST_F(LevelControls, PanSnapsToTheCentreAndIsStoredOnRelease)
{
    C& s = screen();
    struct Case { float drag; float pan; std::string label; };
    // 0.07 and -0.09 are close enough to the centre to become 0; the halves and the ends stay as
    // they are. Both near-centre drags follow a pan that is not 0, so a 0 found afterwards was
    // really written.
    for (auto const& k : std::vector<Case> {
             { -0.5f, -0.5f, "-50" }, { 0.07f, 0, "0" }, { 1, 1, "100" }, { -0.09f, 0, "0" }, { -1, -1, "-100" } }) {
        SCOPED_TRACE(k.drag);
        ASSERT_TRUE(ui::dragSlider(*s.panSlider, k.drag));
        EXPECT_FLOAT_EQ(s.panSlider->value(), k.pan);
        EXPECT_FLOAT_EQ(C::getAudioController().pan(), k.pan);
        EXPECT_FLOAT_EQ(stored("pan"), k.pan);
        EXPECT_EQ(drawn(*s.panValueLable), k.label);
    }
}

TEST_F(LevelControls, VolumeAndPanReachThePlayingRecord)
{
    writeWav("a.wav", 3000);
    C& s = screen();
    auto& audio = C::getAudioController();
    // A player has to exist before the sliders move, since the test reads volume and pan from it.
    audio.play(docs() + "/a.wav", 0);
    ASSERT_EQ(audio.eAudioState(), kAudioPlaying);
    ASSERT_NE(audio.player(), nullptr);
    struct Case { float drag; float volume; std::string label; };
    // The volume is the slider's value less 1, so 1.25 gives 0.25. That case comes last because
    // the refresh further down has to find it again.
    for (auto const& k : std::vector<Case> { { 1.5f, 0.5f, "50%" }, { 2, 1, "100%" }, { 1, 0, "0%" }, { 1.25f, 0.25f, "25%" } }) {
        SCOPED_TRACE(k.drag);
        ASSERT_TRUE(ui::dragSlider(*s.volumeSlider, k.drag));
        EXPECT_FLOAT_EQ(audio.player()->volume(), k.volume);
        EXPECT_FLOAT_EQ(stored("volume"), k.drag) << "the slider's value, one above the volume";
        EXPECT_EQ(drawn(*s.volumeValueLable), k.label);
    }
    ASSERT_TRUE(ui::dragSlider(*s.panSlider, -0.5f));
    EXPECT_FLOAT_EQ(audio.player()->pan(), -0.5f);

    // The refresh reads the player back.
    s.volumeSlider->setValue(2);
    s.panSlider->setValue(1);
    // Setting the sliders' values did not touch the player, which still has volume 0.25 and pan
    // -0.5, so the refresh must bring the sliders back to 1.25 and -0.5.
    s.updatePlayingControls();
    EXPECT_FLOAT_EQ(s.volumeSlider->value(), 1.25f);
    EXPECT_EQ(drawn(*s.volumeValueLable), "25%");
    EXPECT_FLOAT_EQ(s.panSlider->value(), -0.5f);
    EXPECT_EQ(drawn(*s.panValueLable), "-50");
}

TEST_F(LevelControls, LabelsAreCentredOnlyInThePhonesLandscapeLayout)
{
    C& s = screen();
    // Reads the alignment of the first text layer. Right stands for a label without one; no case
    // expects it, so a missing layer fails.
    auto alignment = [](ui::Label& label) {
        for (auto const& layer : label.layer().sublayers())
            if (auto* text = dynamic_cast<ui::TextLayer*>(layer.get()))
                return text->alignmentMode();
        return ui::TextLayer::Alignment::Right;
    };
    using A = ui::TextLayer::Alignment;
    struct Case { bool landscape, advanced; A thresholdAndGain, panAndVolume; };
    // Portrait aligns the labels left. Landscape centres the threshold and gain labels in both
    // modes, but the pan and volume labels in the advanced mode only.
    for (auto const& k : std::vector<Case> {
             { false, true, A::Left, A::Left }, { true, true, A::Center, A::Center }, { true, false, A::Center, A::Left } }) {
        SCOPED_TRACE(std::to_string(k.landscape) + std::to_string(k.advanced));
        // The flags are set by hand with no real rotation; the two refreshes then draw the labels
        // anew from them.
        s.isShowingLandscapeView = k.landscape;
        s.isAdvancedMode = k.advanced;
        s.updateRecordingControls();
        s.updatePlayingControls();
        EXPECT_EQ(alignment(*s.thresholdValueLable), k.thresholdAndGain);
        EXPECT_EQ(alignment(*s.recordGainValueLable), k.thresholdAndGain);
        EXPECT_EQ(alignment(*s.panValueLable), k.panAndVolume);
        EXPECT_EQ(alignment(*s.volumeValueLable), k.panAndVolume);
    }
}

TEST_F(LevelControls, VoiceActivationSwitchedWhileRecordingALoudVoice)
{
    C& s = screen();
    record(s);
    // Voice activation decides by the meter's level, so the meter has to be attached to the queue
    // of the running recorder.
    ASSERT_EQ(s.levelRecord->aq(), C::getAudioController().recorder()->queue()) << "the meter listens";
    ASSERT_FALSE(s.playRecPauseInd->isHidden());

    ASSERT_TRUE(ui::tap(*s.thresholdSwitch));
    EXPECT_TRUE(C::getAudioController().isSmartPause());
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey("isSmartPause"));
    EXPECT_TRUE(s.thresholdSwitch->isOn());
    EXPECT_TRUE(s.shresholdSlider->isEnabled());
    EXPECT_TRUE(s.thresholdValueLable->isEnabled());
    EXPECT_EQ(s.recordButton->image().name(), "record_smart1.png");
    EXPECT_TRUE(gateClosed()) << "closed at once";
    EXPECT_TRUE(s.playRecPauseInd->isHidden());

    // The meter's first decision (five steps, two a tick) finds the voice and opens the gate again.
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(gateClosed());
    EXPECT_FALSE(s.playRecPauseInd->isHidden());

    // Off during a silence: the gate opens at once.
    s.setPauseRecordingSmartState(true);
    // The gate was closed by hand because the steady sine never falls silent by itself.
    ASSERT_TRUE(gateClosed());
    ASSERT_TRUE(ui::tap(*s.thresholdSwitch));
    EXPECT_FALSE(C::getAudioController().isSmartPause());
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey("isSmartPause"));
    EXPECT_FALSE(s.thresholdSwitch->isOn());
    EXPECT_FALSE(s.shresholdSlider->isEnabled());
    EXPECT_EQ(s.recordButton->image().name(), "record1.png");
    EXPECT_FALSE(gateClosed());
    EXPECT_FALSE(s.playRecPauseInd->isHidden());
}

TEST_F(LevelControls, VoiceActivationKeepsTheGateClosedThroughASilence)
{
    // Replaces the fixture's sine. This has to come before screen() and record(), so that the take
    // is made from the silent device.
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Synthetic;
    choice.synthetic = audio::SyntheticConfig::forever(audio::SyntheticSignal {});   // silence
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();
    C& s = screen();
    record(s);
    std::string const path = C::getAudioController().getFullFileName();
    // The size is read from the disk at each call, so it counts what has really been written.
    auto size = [&] { return std::filesystem::file_size(path); };
    ASSERT_TRUE(ui::tap(*s.thresholdSwitch));
    // The first second lets data already on its way reach the file, so the size taken next is a
    // steady starting point.
    fnd::RunLoop::main().runFor(1.0);
    auto const closedAt = size();
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_TRUE(gateClosed());
    EXPECT_TRUE(s.playRecPauseInd->isHidden());
    EXPECT_EQ(size(), closedAt) << "nothing written while the gate is closed";

    ASSERT_TRUE(ui::tap(*s.thresholdSwitch));
    fnd::RunLoop::main().runFor(1.0);
    EXPECT_GT(size(), closedAt) << "voice activation off: the silence is recorded";
}

TEST_F(LevelControls, GateIndicatorHidesOnlyWhileRecording)
{
    C& s = screen();
    // Shown beforehand, so that hiding it while stopped would be noticed.
    s.playRecPauseInd->setHidden(false);
    s.setPauseRecordingSmartState(true);
    EXPECT_FALSE(s.playRecPauseInd->isHidden()) << "stopped: left as it was";
    s.playRecPauseInd->setHidden(true);
    // Opening the gate shows the indicator even while stopped; the recording state matters only
    // for hiding it.
    s.setPauseRecordingSmartState(false);
    EXPECT_FALSE(s.playRecPauseInd->isHidden());
    record(s);
    s.setPauseRecordingSmartState(true);
    EXPECT_TRUE(s.playRecPauseInd->isHidden());
    EXPECT_TRUE(gateClosed());
}

TEST_F(LevelControls, AdvancedModeFollowsTheStoredSetting)
{
    C& s = screen();
    // screen() has already shown the sliders, so the first pass could succeed without a change.
    // The second has to hide the controls and the third has to bring them back.
    for (bool on : { true, false, true }) {
        SCOPED_TRACE(on);
        fnd::UserDefaults::standard().setBool("isAdvancedMode", on);
        s.updateAdvancedMode();
        EXPECT_EQ(s.isAdvancedMode, on);
        // The list's type is spelled out because sliders and labels are different pointer types,
        // from which no common one can be deduced.
        for (auto* v : std::initializer_list<ui::View*> { s.volumeSlider.get(), s.panSlider.get(), s.gainSlider.get(),
                                                          s.volumeValueLable.get(), s.thresholdValueLable.get() })
            EXPECT_EQ(v->isHidden(), !on) << v->name();
    }
}
