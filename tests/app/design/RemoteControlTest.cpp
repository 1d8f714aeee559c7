/*
 * Checks what the main screen publishes as now-playing information and how it answers remote
 * commands, first inside the process and then over a private session bus. A test sets the audio
 * state and calls updateRemoteControls(), which carries that state into the published information;
 * commands come the other way, through remoteControlReceived() or a D-Bus call. The fixture
 * removes the bus address from the environment, so the bus tests start their bus before
 * initRemoteControls(), and they take the controls off it before the bus ends.
 */
#include "DesignFixture.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/LockScreenControls.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using NP = ui::NowPlayingInfoCenter;

fnd::Dictionary const& info()
{
    return NP::defaultCenter().nowPlayingInfo();
}

TEST_F(DesignTest, NowPlayingFollowsTheAudioState)
{
    auto& s = make();
    auto& audio = C::getAudioController();
    s.strCategoryName = "Work";
    s.setStrRecordingPathName("/docs/Memo 2.mp3");
    audio.setBitrate(128);

    audio.setEAudioState(4);
    s.updateRemoteControls();
    // Folder and extension are left out of the title until needToShowExtantionFile asks for the
    // extension, as checked further down.
    EXPECT_EQ(info().at(NP::kTitle).stringValue(), "Memo 2");
    EXPECT_EQ(info().at(NP::kAlbumTitle).stringValue(), "Record | Work");
    EXPECT_EQ(info().at(NP::kPlaybackRate).doubleValue(), 1);
    // While recording, the duration is fullAvSpace expressed in seconds: 128 kbps is 128000 / 8 =
    // 16000 bytes a second. The tolerance of 1 leaves room for rounding to whole seconds.
    EXPECT_NEAR(info().at(NP::kPlaybackDuration).doubleValue(), s.fullAvSpace / 16000.0, 1);

    audio.setEAudioState(2);
    s.needToShowExtantionFile = true;
    s.updateRemoteControls();
    EXPECT_EQ(info().at(NP::kTitle).stringValue(), "Memo 2.mp3");
    EXPECT_EQ(info().at(NP::kAlbumTitle).stringValue(), "Pause recording | Work");

    // State 5 leaves the information as it was; state 0 clears it.
    audio.setEAudioState(5);
    s.updateRemoteControls();
    EXPECT_EQ(info().at(NP::kAlbumTitle).stringValue(), "Pause recording | Work");
    audio.setEAudioState(0);
    s.updateRemoteControls();
    EXPECT_TRUE(info().empty());

    // A format without a bit rate shows no remaining time rather than an infinite one.
    audio.setBitrate(0);
    audio.setEAudioState(4);
    s.updateRemoteControls();
    EXPECT_EQ(info().at(NP::kPlaybackDuration).doubleValue(), 0);
}

TEST_F(DesignTest, NoShowInControlCentrePublishesNothing)
{
    auto& s = make();
    // The fixture has emptied the information, so an empty result means that nothing was written
    // here.
    s.isNoShowInControlCentre = true;
    s.setStrRecordingPathName("/docs/Memo 2.mp3");
    C::getAudioController().setEAudioState(4);
    s.updateRemoteControls();
    EXPECT_TRUE(info().empty());
}

TEST_F(DesignTest, RemoteControlWithoutABusStillTakesTheEvents)
{
    auto& s = make();
    // The capture spans both calls of initRemoteControls(): the second, after a removal, must not
    // log the failure again, hence one newline in all.
    testing::internal::CaptureStderr();
    s.initRemoteControls();
    s.removeFromRemoteCentre();
    s.initRemoteControls();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Media controls are off"), std::string::npos) << log;
    EXPECT_FALSE(LockScreenControls::sharedManager().isConnected());
    EXPECT_TRUE(ui::Application::shared().isReceivingRemoteControlEvents());
    EXPECT_TRUE(s.isFirstResponder());
    s.removeFromRemoteCentre();
    EXPECT_FALSE(ui::Application::shared().isReceivingRemoteControlEvents());
    EXPECT_FALSE(s.isFirstResponder());
}

TEST_F(DesignTest, RemoteEventsOutsideTheRangeAreIgnoredAndEndSeekingStopsTheTimers)
{
    auto& s = make();
    EXPECT_FALSE(s.remoteControlReceived(ui::RemoteControlEvent(42)));
    int fired = 0;
    // A timer left running would fire three times in the second below, at 0.3, 0.6 and 0.9, and
    // show in the count even if its member had been cleared.
    s.ffwTimer = fnd::Timer::scheduled(0.3, true, [&](fnd::Timer&) { ++fired; });
    s.fastForwardScrollTimer = fnd::Timer::scheduled(0.3, true, [&](fnd::Timer&) { ++fired; });
    EXPECT_TRUE(s.remoteControlReceived(ui::RemoteControlEvent::EndSeekingForward));
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(s.ffwTimer);
    EXPECT_FALSE(s.fastForwardScrollTimer);
}

TEST_F(DesignTest, GuardedRemoteActionsWaitForTheirButton)
{
    auto& s = make();
    auto& audio = C::getAudioController();
    s.setStrRecordingPathName("/docs/Memo 2.mp3");
    audio.setEAudioState(4);
    s.pauseRecordButton->setEnabled(false);
    // In state 4 Play would pause the recording, so the button for that decides whether the event
    // is acted on.
    s.remoteControlReceived(ui::RemoteControlEvent::Play);
    EXPECT_EQ(audio.eAudioState(), 4) << "the disabled Pause recording button guards the action";
    EXPECT_EQ(info().at(NP::kAlbumTitle).stringValue(), "Record | " + s.strCategoryName) << "refreshed anyway";
    // Stop while a paused recording's file is closed does nothing; while playing it stops (a desktop client's
    // Stop must not be answered as done and leave the record playing).
    audio.setEAudioState(5);
    s.remoteControlReceived(ui::RemoteControlEvent::Stop);
    EXPECT_EQ(audio.eAudioState(), 5);
    audio.setEAudioState(1);
    s.remoteControlReceived(ui::RemoteControlEvent::Stop);
    EXPECT_EQ(audio.eAudioState(), 0);
}

}

#include "platform/services/SessionBus.h"

namespace {

// The whole road on a private session bus: the screen publishes what it records, and a seek key pressed on the
// desktop starts and then stops the screen's hold-to-seek.
TEST_F(DesignTest, DesktopMediaControlsReachTheScreen)
{
    // Has to come before initRemoteControls(), which looks for a bus. Being a local, it also ends
    // before the fixture's destructor runs.
    SessionBus bus;
    auto& s = make();
    s.initRemoteControls();
    ASSERT_TRUE(LockScreenControls::sharedManager().isConnected());
    auto send = [](std::string const& method, std::string const& args = "") {
        return runCommand("dbus-send --session --print-reply --reply-timeout=5000 --dest=org.mpris.MediaPlayer2.murmurcase "
                          "/org/mpris/MediaPlayer2 " + method + " " + args);
    };

    C::getAudioController().setEAudioState(4);
    s.setStrRecordingPathName("/docs/Memo 2.mp3");
    s.updateRemoteControls();
    auto r = send("org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player string:Metadata");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"Memo 2\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"Record | "), std::string::npos) << r.output;

    // State 4 offers no seeking, as the CanSeek check in the next test shows, so recording ends
    // before the seek is sent.
    C::getAudioController().setEAudioState(0);
    s.updateRemoteControls();
    // The offset is in microseconds, so this asks for 10 seconds forward.
    r = send("org.mpris.MediaPlayer2.Player.Seek", "int64:10000000");
    ASSERT_EQ(r.status, 0) << r.output;
    // The main loop runs only when a test drives it, so the effect on the screen is looked at
    // after this call.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(s.startRevForw || s.ffwTimer || s.fastForwardScrollTimer) << "seeking began";
    // A seek call has no key release, so the hold has to end by itself within this time.
    fnd::RunLoop::main().runFor(1.5);
    EXPECT_FALSE(s.startRevForw);
    EXPECT_FALSE(s.ffwTimer);
    EXPECT_FALSE(s.fastForwardScrollTimer);
    s.removeFromRemoteCentre();
}

TEST_F(DesignTest, TheDesktopsControlsAreOfferedByWhatEachStateWouldDo)
{
    SessionBus bus;
    auto& s = make();
    auto& audio = C::getAudioController();
    s.setStrRecordingPathName("/docs/Memo 2.mp3");
    s.initRemoteControls();
    ASSERT_TRUE(LockScreenControls::sharedManager().isConnected());
    // Reads one property as a desktop would. A failed call also returns false, and the check
    // inside tells it apart from a real false.
    auto can = [](char const* name) {
        auto r = runCommand(std::string("dbus-send --session --print-reply --reply-timeout=5000 "
                                        "--dest=org.mpris.MediaPlayer2.murmurcase /org/mpris/MediaPlayer2 "
                                        "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:")
                            + name);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output.find("boolean true") != std::string::npos;
    };
    struct Case {
        std::int32_t state;
        bool play, pause, seek;
    };
    // States 4 and 2 are recording and its pause, 1 and 3 playback and its pause. Seeking is
    // offered for playback only, and a paused state offers Play but not Pause.
    for (auto const& c : std::vector<Case> { { 4, true, true, false }, { 2, true, false, false },
                                             { 1, true, true, true }, { 3, true, false, true } }) {
        SCOPED_TRACE(c.state);
        // Guard buttons take part in the answer, so all four are enabled to leave the state as the
        // only difference between rounds.
        for (auto const& b : { s.playButton, s.pausePlayButton, s.recordButton, s.pauseRecordButton })
            b->setEnabled(true);
        audio.setEAudioState(c.state);
        s.updateRemoteControls();
        EXPECT_EQ(can("CanPlay"), c.play);
        EXPECT_EQ(can("CanPause"), c.pause);
        EXPECT_EQ(can("CanSeek"), c.seek);
    }
    // A disabled guard button takes its command away.
    audio.setEAudioState(3);
    // Play was offered in state 3 in the last round with the button enabled, so the button alone
    // makes the change.
    s.playButton->setEnabled(false);
    s.updateRemoteControls();
    EXPECT_FALSE(can("CanPlay"));
    s.nextButton->setEnabled(false);
    s.updateRemoteControls();
    EXPECT_FALSE(can("CanGoNext"));

    // A stop clears the information on the bus too: nothing playing, no track.
    audio.setEAudioState(0);
    // No updateRemoteControls() follows, so setStopState() has to publish the change itself.
    s.setStopState();
    auto r = runCommand("dbus-send --session --print-reply --reply-timeout=5000 --dest=org.mpris.MediaPlayer2.murmurcase "
                        "/org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get "
                        "string:org.mpris.MediaPlayer2.Player string:PlaybackStatus");
    EXPECT_NE(r.output.find("\"Stopped\""), std::string::npos) << r.output;
    s.removeFromRemoteCentre();
}

}
