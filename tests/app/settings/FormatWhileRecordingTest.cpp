// A format changed at Done while a recording runs (the watch or auto recording started it meanwhile): the recorder
// is not replaced under it. Its own program, so that the one audio controller is made over the synthetic microphone.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Puts the audio controller over a synthetic sine, so a recording runs without a microphone, and
// stops it again when the test ends.
class FormatWhileRecording : public MainScreenTest {
protected:
    FormatWhileRecording()
    {
        audio::DeviceChoice choice;
        choice.backend = audio::Backend::Synthetic;
        audio::SyntheticSignal sine;
        sine.kind = audio::SyntheticSignal::Kind::Sine;
        sine.frequency = 440;
        sine.levelDbfs = -12;
        choice.synthetic = audio::SyntheticConfig::forever(sine);
        // The device choice has to stand before the test body first asks for the audio controller.
        audio::Device::configure(choice);
        audio::AudioSession::resetSharedForTesting();
    }
    ~FormatWhileRecording() override
    {
        // The controller comes from a static getter and outlives the fixture, so a recording left
        // by a failed assertion is stopped here, and what it queued on the main loop runs out.
        C::getAudioController().stop();
        fnd::RunLoop::main().runUntilIdle();
    }
};

}

namespace {

// Runs the command through the shell and returns its standard output. If the pipe can't be opened
// the result is empty, which fails the comparison with the expected text.
std::string commandOutput(std::string const& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST_F(FormatWhileRecording, FormatChangedAtDoneWaitsForTheRunningRecordingAndTheNextRecordUsesIt)
{
    C& screen = make();
    auto& audio = C::getAudioController();
    audio.setIsMicGranted(true);
    screen.isRecordingToneOFF = true;
    screen.recordButtonAction();
    ASSERT_EQ(screen.eAudioState(), kAudioRecording);
    // Copied now, because the probe at the end needs the first record's path.
    std::string const first = screen.strRecordingPathName();
    fnd::RunLoop::main().runFor(1);

    fnd::UserDefaults::standard().setString("currentFormatString", "WAV PCM 22kHz");
    // Writing the default alone announces nothing; this notification stands for Done.
    fnd::NotificationCenter::defaultCenter().post("settingsWasChanged");
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(screen.eAudioState(), kAudioRecording) << "Done stops no recording";
    EXPECT_EQ(audio.currentFormat(), "MP3 128 kbps 44kHz") << "the recorder is not replaced under it";

    screen.stopButtonAction();
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(audio.currentFormat(), "WAV PCM 22kHz");
    // Standard error is joined to the output, so a complaint from ffprobe shows up in the failed
    // comparison.
    std::string probe = commandOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 '"
                                      + first + "' 2>&1");
    EXPECT_EQ(probe, "mp3,44100\n") << "the first record is whole";

    // The next record takes the new format from the audio controller.
    EXPECT_EQ(audio.eRecFormat(), kRecFormatWAV);
    EXPECT_EQ(audio.mSampleRate(), 22050);
}

}
