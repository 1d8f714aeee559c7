/*
 * Drives the main screen's recording, play order, seeking and position keeping against a synthetic
 * audio device. Tests write WAV records, create the screen over them, call its button actions or
 * handlers and then check the audio state and the files. The AudioController is shared and
 * outlives each screen, so its state, play order and microphone grant must be put back after a
 * test. Timers and tone completions advance only while the main loop is run.
 */
#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The main screen over a synthetic microphone, with a few real WAV records.
class MainRoadTest : public MainScreenTest {
protected:
    // The device is configured before the shared session is reset, so that the next session starts
    // from this choice. The endless sine means a recording does not run out of input.
    MainRoadTest()
    {
        audio::DeviceChoice choice;
        choice.backend = audio::Backend::Synthetic;
        audio::SyntheticSignal sine;
        sine.kind = audio::SyntheticSignal::Kind::Sine;
        sine.frequency = 440;
        sine.levelDbfs = -12;
        choice.synthetic = audio::SyntheticConfig::forever(sine);
        audio::Device::configure(choice);
        audio::AudioSession::resetSharedForTesting();
        fnd::UserDefaults::standard().setString("strTemplateRecord", "Take");
    }
    // Runs before the base fixture is torn down. The shared controller goes back to stopped and
    // play order 3, and the loop is drained so that work queued by stopping does not reach the
    // next test.
    ~MainRoadTest() override
    {
        AudioController& audio = C::getAudioController();
        audio.stop();
        audio.setEAudioState(kAudioStopped);
        audio.setEHowToPlay(3);
        fnd::RunLoop::main().runUntilIdle();
    }

    // The files must exist before the screen is made, because it loads its list then. Tests rely
    // on row i holding "rec" + i, each 2 seconds long.
    C& makeWithRecords(int count)
    {
        for (int i = 0; i < count; ++i)
            writeWav("rec" + std::to_string(i) + ".wav", 2000);
        C& screen = make();
        C::getAudioController().setStrTemplateRecord("Take");
        return screen;
    }

    // Runs the loop until the tone's completion, which comes back from a background thread, has run.
    void runTone(double seconds)
    {
        // Short slices let a completion posted during one wait run in the next slice. What the
        // last wait posts stays queued, so the time given must be longer than the tone.
        for (double t = 0; t < seconds; t += 0.1) {
            fnd::RunLoop::main().runFor(0.1);
            fnd::waitUntilIdle();
        }
    }

    // Counts names that begin with the template "Take"; rfind with position 0 looks only at the
    // start. The prepared "rec" files do not count, and an unreadable folder gives 0.
    std::size_t recordFilesNamedTake() const
    {
        std::size_t n = 0;
        for (auto const& name : fnd::FileManager::contentsOfDirectory(docs()).value_or(std::vector<std::string> {}))
            n += name.rfind("Take", 0) == 0;
        return n;
    }
};

TEST_F(MainRoadTest, RecordWaitsForTheToneAndIgnoresASecondRequestMeanwhile)
{
    C& screen = makeWithRecords(0);
    ASSERT_NE(screen.soundFileObject, 0u) << "the start tone of the bundle is registered";
    screen.isRecordingToneOFF = false;

    screen.recordButtonAction();
    // The state is still stopped while the tone plays, so the state alone cannot tell the second
    // click from the first.
    EXPECT_EQ(screen.eAudioState(), kAudioStopped) << "the tone plays first";
    screen.recordButtonAction();   // a double click while the tone plays
    runTone(3);

    EXPECT_EQ(screen.eAudioState(), kAudioRecording);
    EXPECT_FALSE(screen.isTonePending);
    EXPECT_EQ(recordFilesNamedTake(), 1u) << "one recording, not two";
    screen.stopButtonAction();
    EXPECT_EQ(screen.eAudioState(), kAudioStopped);
}

TEST_F(MainRoadTest, ToneThatCannotPlayStartsTheRecordingAtOnce)
{
    C& screen = makeWithRecords(0);
    screen.isRecordingToneOFF = false;
    screen.soundFileObject = 987654;   // not a registered sound

    screen.recordButtonAction();

    // The loop has not run since the click, so the recording must have started inside
    // recordButtonAction() itself.
    EXPECT_EQ(screen.eAudioState(), kAudioRecording);
    EXPECT_FALSE(screen.isTonePending);
}

TEST_F(MainRoadTest, ToneCompletionAfterTheStateChangedStartsNothing)
{
    C& screen = makeWithRecords(1);
    screen.isRecordingToneOFF = false;
    // The click comes before the mode change, so it is accepted and only the completion meets
    // isAppendActive.
    screen.recordButtonAction();
    // Meanwhile the mode changes: the completion must not start a recording in audio-edit mode.
    screen.isAppendActive = true;
    runTone(3);

    EXPECT_EQ(screen.eAudioState(), kAudioStopped);
    EXPECT_FALSE(screen.isTonePending);
    EXPECT_EQ(recordFilesNamedTake(), 0u);
}

TEST_F(MainRoadTest, RefusedMicrophoneShowsTheAlertAndRecordsNothing)
{
    C& screen = makeWithRecords(0);
    screen.isRecordingToneOFF = true;
    // The controller keeps a grant flag of its own besides the device's permission, so both are
    // set to refused. The session is then reset to take up the changed device.
    C::getAudioController().setIsMicGranted(false);
    audio::DeviceChoice choice = audio::Device::current();
    choice.properties.recordPermissionGranted = false;
    audio::Device::configure(choice);
    audio::AudioSession::resetSharedForTesting();

    screen.recordButtonAction();
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runUntilIdle();

    EXPECT_EQ(screen.eAudioState(), kAudioStopped);
    auto alerts = ui::Alert::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->alertMessage(), "Set the recorder grant");
    ui::Alert::dismissAllForTesting();
    // The controller outlives this test, so its grant is put back by hand. The device is
    // configured anew by the next fixture.
    C::getAudioController().setIsMicGranted(true);
}

// Order 1 stops, 2 repeats the same row, 3 goes on to the next row and stops after the last, and 4
// wraps from row 2 to row 0. With playingTrackInd at -1, orders 3 and 4 stop.
TEST_F(MainRoadTest, PlayOrdersAtARecordsEnd)
{
    struct Case {
        int order;
        std::int32_t playing;   // playingTrackInd when the record ends
        std::int64_t next;      // the row that plays next, -1 none
    };
    for (auto const& c : std::vector<Case> {
             { 1, 0, -1 }, { 2, 1, 1 }, { 3, 0, 1 }, { 3, 2, -1 }, { 4, 2, 0 }, { 3, -1, -1 }, { 4, -1, -1 } }) {
        SCOPED_TRACE("order " + std::to_string(c.order) + " from row " + std::to_string(c.playing));
        C& screen = makeWithRecords(3);
        AudioController& audio = C::getAudioController();
        audio.setEHowToPlay(c.order);
        // Cleared so that the path compared below can only come from howToPlayList().
        screen.strPlayPathName.clear();
        screen.playingTrackInd = c.playing;

        screen.howToPlayList();

        if (c.next < 0) {
            EXPECT_EQ(audio.eAudioState(), kAudioStopped);
        } else {
            EXPECT_EQ(audio.eAudioState(), kAudioPlaying);
            EXPECT_EQ(screen.strPlayPathName, screen.i_files[std::size_t(c.next)]->getFileName());
        }
        audio.stop();
        // The screen is destroyed before the next case makes its own. The same three file names
        // are written again, so the list stays at three rows.
        m_screen.reset();
    }
}

TEST_F(MainRoadTest, TrackLoopWithThePlayingRecordGoneReplaysIt)
{
    C& screen = makeWithRecords(2);
    AudioController& audio = C::getAudioController();
    audio.setEHowToPlay(2);
    screen.strPlayPathName = screen.i_files[1]->getFileName();
    // With no row index to go by, order 2 falls back on strPlayPathName, unlike orders 3 and 4,
    // which stop.
    screen.playingTrackInd = -1;

    screen.howToPlayList();

    EXPECT_EQ(audio.eAudioState(), kAudioPlaying);
    EXPECT_EQ(screen.strPlayPathName, docs() + "/rec1.wav");
}

TEST_F(MainRoadTest, RandomOrderRedrawsThePlayingRowAndStopsOnADrawPastTheEnd)
{
    C& screen = makeWithRecords(3);
    AudioController& audio = C::getAudioController();
    audio.setEHowToPlay(5);
    screen.playingTrackInd = 0;
    // Draws up to 2147483647 are spread over the three rows. The integer division rounds down to
    // 1431655764, just under two thirds, so the 10 lifts the draw safely into row 2. Only two
    // draws are supplied; a third would read from an empty vector.
    std::vector<long> draws { 0, 2147483647 / 3 * 2 + 10 };   // row 0 again, then row 2
    screen.randomSource = [&] { long d = draws.front(); draws.erase(draws.begin()); return d; };
    screen.howToPlayList();
    EXPECT_EQ(screen.strPlayPathName, docs() + "/rec2.wav");
    audio.stop();

    screen.playingTrackInd = 0;
    // The largest draw maps to 3, one past the last row 2, and ends playback instead of being
    // drawn again.
    screen.randomSource = [] { return 2147483647L; };   // count: past the last row
    screen.howToPlayList();
    EXPECT_EQ(audio.eAudioState(), kAudioStopped);
}

// The step grows with the hold from 1 to 120 and stays there, as tick 500 shows. At 25, 50, 125,
// 175 and 200 it is 0, but 150 lies inside the band of 32, so the zeros do not fall on every
// multiple of 25.
TEST(SeekStep, FollowsTheHoldTicks)
{
    struct Case { int tick, step; };
    for (auto const& [tick, step] : std::vector<Case> { { 1, 1 }, { 24, 1 }, { 25, 0 }, { 26, 2 }, { 50, 0 },
                                                        { 51, 4 }, { 99, 8 }, { 101, 16 }, { 125, 0 }, { 126, 32 },
                                                        { 150, 32 }, { 174, 32 }, { 175, 0 }, { 176, 60 },
                                                        { 200, 0 }, { 201, 120 }, { 500, 120 } }) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(C::seekStepForTick(tick), step);
    }
}

TEST_F(MainRoadTest, HoldingNextWhilePlayingSeeksAfterHalfASecond)
{
    // A minute of sound leaves room to seek without reaching the end of the record.
    writeWav("long.wav", 60000);
    C& screen = make();
    screen.selected = 0;
    screen.listView->selectRow(ui::IndexPath::make(0), false, ui::ScrollPosition::None);
    screen.playButtonAction();
    ASSERT_EQ(screen.eAudioState(), kAudioPlaying);
    AudioController& audio = C::getAudioController();
    audio.pause();
    audio.play(screen.strPlayPathName, 0);   // keep it playing at the start
    float const before = audio.getCurrentPlayDuration();

    screen.nextButtonDown();
    fnd::RunLoop::main().runFor(0.45);
    EXPECT_FALSE(screen.ffwTimer) << "no seek in the first half second";
    // Completes the first half second, then allows three ticks 0.2 s apart, at about 0.7, 0.9 and
    // 1.1 s; the last 0.01 s is slack for the third. Early ticks step by 1, so the position moves
    // at least 3 seconds.
    fnd::RunLoop::main().runFor(0.05 + 0.2 * 3 + 0.01);
    screen.nextButtonRelease();

    EXPECT_EQ(screen.counterOfSkeeps, 3);
    EXPECT_GE(audio.getCurrentPlayDuration() - before, 3.0f);
    EXPECT_FALSE(screen.ffwTimer);
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(screen.counterOfSkeeps, 3) << "the release stops the seek";
}

TEST_F(MainRoadTest, StoredPositionBelongsToTheStoredRecord)
{
    C& screen = makeWithRecords(2);
    AudioController& audio = C::getAudioController();
    auto& defaults = fnd::UserDefaults::standard();

    // Record 0 plays, record 1 is selected: its position is not record 0's.
    screen.strPlayPathName = screen.i_files[0]->getFileName();
    audio.play(screen.strPlayPathName, 0);
    fnd::RunLoop::main().runFor(1.0);
    screen.selected = 1;
    screen.storeLast();
    EXPECT_EQ(defaults.stringForKey("strLastSelected"), docs() + "/rec1.wav");
    EXPECT_EQ(defaults.floatForKey("timeLastSelected"), 0.0f);

    // The player's own record is selected: its position is kept.
    screen.selected = 0;
    // Pausing holds the position at about the 1.0 s already played, which is what storeLast()
    // should then write.
    audio.pause();
    screen.storeLast();
    EXPECT_EQ(defaults.stringForKey("strLastSelected"), docs() + "/rec0.wav");
    EXPECT_NEAR(defaults.floatForKey("timeLastSelected"), 1.0f, 0.1f);
}

TEST_F(MainRoadTest, NextLaunchRestoresTheRecordPausedAtItsPosition)
{
    writeWav("rec0.wav", 2000);
    writeWav("rec1.wav", 2000);
    // The defaults are written before make(), because the screen restores the last record while it
    // is being set up.
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setString("strLastSelected", docs() + "/rec1.wav");
    defaults.setFloat("timeLastSelected", 1.25f);

    C& screen = make();

    EXPECT_EQ(screen.selected, 1);
    EXPECT_EQ(screen.playingTrackInd, 1);
    EXPECT_EQ(screen.eAudioState(), kAudioPlaybackPaused);
    EXPECT_NEAR(C::getAudioController().getCurrentPlayDuration(), 1.25f, 0.01f);
}

TEST_F(MainRoadTest, NextLaunchWithoutAPositionOnlySelectsAndAMissingRecordSelectsNothing)
{
    writeWav("rec0.wav", 2000);
    writeWav("rec1.wav", 2000);
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setString("strLastSelected", docs() + "/rec1.wav");
    // A position of 0 means there is nothing to resume: the row is selected, but the player stays
    // stopped.
    defaults.setFloat("timeLastSelected", 0);
    C& screen = make();
    EXPECT_EQ(screen.selected, 1);
    EXPECT_EQ(screen.eAudioState(), kAudioStopped);
    m_screen.reset();

    // The stored position of 3 must not be applied to some other record when the named file is
    // gone.
    defaults.setString("strLastSelected", docs() + "/gone.wav");
    defaults.setFloat("timeLastSelected", 3);
    C& again = make();
    EXPECT_EQ(again.eAudioState(), kAudioStopped);
    EXPECT_EQ(again.playingTrackInd, -1);
}

// Each refusal breaks one condition, first the top window and then edit mode. The allowed case
// comes last because it leaves a recording running, which the fixture's destructor stops. The tone
// is off so that the state changes within the call.
TEST_F(MainRoadTest, AutomaticRecordingOnlyOnTheStoppedMainScreenOnTop)
{
    C& screen = makeWithRecords(0);
    screen.isRecordingToneOFF = true;
    screen.isAutoRecording = true;
    screen.recordButton->setEnabled(true);

    screen.isTopWindow = false;
    screen.becameForeground2({});
    EXPECT_EQ(screen.eAudioState(), kAudioStopped);

    screen.isTopWindow = true;
    screen.editMode = true;
    screen.becameForeground2({});
    EXPECT_EQ(screen.eAudioState(), kAudioStopped);

    screen.editMode = false;
    screen.becameForeground2({});
    EXPECT_EQ(screen.eAudioState(), kAudioRecording);
}

TEST_F(MainRoadTest, PreviousWhileStoppedPagesBackAndStopsAtTheTop)
{
    C& screen = makeWithRecords(3);
    screen.selected = 2;
    screen.prevButtonAction();
    std::int64_t const afterOne = screen.selected;
    // How far one press goes is left open: it must move up at least one row and not pass row 0.
    // Five more presses reach the top and stay there.
    EXPECT_LT(afterOne, 2);
    EXPECT_GE(afterOne, 0);
    for (int i = 0; i < 5; ++i)
        screen.prevButtonAction();
    EXPECT_EQ(screen.selected, 0);
}

}
