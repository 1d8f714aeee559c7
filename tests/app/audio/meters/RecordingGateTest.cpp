#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "MeterEnv.h"
#include "MeterFakes.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "foundation/RunLoop.h"

class RecordingGateTest : public MeterTest {};

// Speech, three seconds of silence, speech, recorded through the recorder with the meter driving its gate: the
// half-second buffers of the speech reach the file and those of the silence after its first half second do not.
TEST_F(RecordingGateTest, SilenceBetweenSpeechIsLeftOutOfTheFile)
{
    // Noise is a different run of samples in every buffer, so each half second of the file names its place.
    // Average powers: about -20 dBFS for the speech and -45 dBFS for the silence.
    useDevice({ noise(2, -15.2, 1), noise(3, -40.2, 2), noise(2, -15.2, 3), noise(0, -60, 4) });
    auto source = audio::Device::syntheticSource();
    ASSERT_TRUE(source);

    std::string const path = m_dir.file("gated.wav");
    AQRecorder recorder;
    FakeMeterScreen screen;
    screen.onGate = [&](bool closed) { recorder.setGateClosed(closed); };
    AQLevelMeter meter({ 0, 0, 200, 12 });
    meter.setViewController(&screen);

    ASSERT_EQ(recorder.StartRecord(kRecFormatWAV, path, 44100, 1, 0, 16), 0);
    meter.setAq(recorder.queue());
    runFor(7.0 + 0.001);
    meter.setAq(nullptr);
    recorder.StopRecord();

    std::ifstream in(path, std::ios::binary);
    std::vector<char> const bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    std::size_t const frames = (bytes.size() - 44) / 2;
    auto sample = [&](std::size_t frame) {
        std::int16_t v;
        std::memcpy(&v, &bytes[44 + frame * 2], 2);
        return v;
    };

    // Which half second of the microphone each whole half second of the file holds.
    constexpr std::int64_t kBuffer = 22050;
    std::vector<std::int64_t> placed;
    for (std::size_t at = 0; at + kBuffer <= frames; at += kBuffer) {
        std::int64_t found = -1;
        for (std::int64_t k = 0; k < 16 && found < 0; ++k) {
            bool same = true;
            for (std::int64_t f = 0; f < kBuffer && same; f += 97)
                same = sample(at + std::size_t(f)) == source->sampleAt(k * kBuffer + f, 0, 1, 16, 44100);
            if (same)
                found = k;
        }
        placed.push_back(found);
    }
    std::vector<std::int64_t> const withoutEdge { 0, 1, 2, 3, 10, 11, 12, 13 };
    std::vector<std::int64_t> const withEdge { 0, 1, 2, 3, 4, 10, 11, 12, 13 };
    // The first half second of the silence may still be written: the gate closes about 0.42 s into it.
    EXPECT_TRUE(placed == withoutEdge || placed == withEdge) << testing::PrintToString(placed);
    EXPECT_FALSE(recorder.gateClosed());
}

// Spoken words (a speech synthesiser's), a four-second pause, and the words again, at the meter alone: the gate
// stays open through the words' short gaps, closes in the pause and opens as soon as the voice returns.
TEST_F(RecordingGateTest, SpokenWordsKeepTheGateOpenAndAPauseClosesIt)
{
    std::string const speech = m_dir.file("speech.wav");
    ASSERT_EQ(std::system(("espeak-ng -w '" + speech + "' 'One, two, three, four, five, six, seven, eight.'"
                           " >/dev/null 2>&1").c_str()), 0);
    audio::SyntheticSegment words;
    words.signal.kind = audio::SyntheticSignal::Kind::File;
    words.signal.path = speech;
    words.duration = 4.0;
    useDevice({ words, noise(4, -40.2, 2), words, noise(0, -40.2, 3) });

    FakeMeterScreen screen;
    std::vector<std::pair<double, bool>> changes;   // seconds since the start, closed
    double const start = fnd::RunLoop::main().now();
    screen.onGate = [&](bool closed) {
        if (changes.empty() ? closed : changes.back().second != closed)
            changes.emplace_back(fnd::RunLoop::main().now() - start, closed);
    };
    AQLevelMeter meter({ 0, 0, 200, 12 });
    meter.setViewController(&screen);
    auto queue = startQueue(1);
    meter.setAq(queue.get());
    runFor(12);
    meter.setAq(nullptr);

    // Closed once, about half a second after the words end (before 4 s), and opened once as the voice returns;
    // the gaps between the words never close it.
    ASSERT_EQ(changes.size(), 2u) << testing::PrintToString(changes);
    EXPECT_TRUE(changes[0].second);
    EXPECT_GT(changes[0].first, 3.8);
    EXPECT_LT(changes[0].first, 4.6);
    EXPECT_FALSE(changes[1].second);
    EXPECT_GT(changes[1].first, 8.0);
    EXPECT_LT(changes[1].first, 8.25);
}
