/*
 * Sets up the process-wide state a meter test runs on, and the scripted microphone it listens to.
 * The constructor resets that state and then installs a default tone; a test may call useDevice
 * again with its own segments, and startQueue then captures from the device configured last. Time
 * moves on as the test calls runFor.
 */
#include "MeterEnv.h"

#include "VORNMurmurcase/audio/record/AQRecorder.h"
#include "audio/AudioSession.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Application.h"
#include "ui/Screen.h"

MeterTest::MeterTest()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    ui::Application::resetForTesting();
    ui::Device::configure(ui::DeviceModel::Phone320x480);
    kOEF = 1.0f;
    useDevice({ sine(0, -20) });
}

MeterTest::~MeterTest()
{
    // m_dir is destroyed after this body, so work still queued here runs while its sandbox folder
    // exists.
    fnd::RunLoop::main().runUntilIdle();
    fnd::Locations::setSandboxForTesting("");
}

void MeterTest::useDevice(std::vector<audio::SyntheticSegment> segments, audio::DeviceProperties properties,
                          std::vector<audio::SyntheticConfig::Failure> failures)
{
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Synthetic;
    choice.synthetic.segments = std::move(segments);
    choice.synthetic.failures = std::move(failures);
    choice.properties = std::move(properties);
    audio::Device::configure(std::move(choice));
    audio::AudioSession::resetSharedForTesting();
}

std::unique_ptr<audio::CaptureQueue> MeterTest::startQueue(unsigned channels)
{
    audio::OSStatus status = 0;
    auto queue = audio::CaptureQueue::make(
        audio::StreamDescription::linearPCM(44100, channels, 16),
        [](audio::CaptureQueue& q, audio::QueueBuffer* b, std::uint32_t) { q.enqueueBuffer(b); },
        audio::Device::syntheticSource(), &status);
    EXPECT_EQ(status, audio::kNoErr);
    // gtest's ASSERT macros need a void function, so a failed make is reported above and answered
    // with null.
    if (!queue)
        return nullptr;
    // Each buffer holds 4410 frames of 16 bits: 0.1 s at 44100 Hz, 8820 bytes in mono.
    for (int i = 0; i < 3; ++i) {
        audio::QueueBuffer* b = nullptr;
        EXPECT_EQ(queue->allocateBuffer(4410 * 2 * channels, &b), audio::kNoErr);
        queue->enqueueBuffer(b);
    }
    EXPECT_EQ(queue->start(), audio::kNoErr);
    return queue;
}

audio::SyntheticSegment MeterTest::sine(double seconds, double dbfs)
{
    audio::SyntheticSegment s;
    s.duration = seconds;
    s.signal.kind = audio::SyntheticSignal::Kind::Sine;
    s.signal.frequency = 440;
    // The level is the sine's peak; its average power is about 3 dB lower, so -12 here reads as
    // -15 on a meter.
    s.signal.levelDbfs = dbfs;
    return s;
}

audio::SyntheticSegment MeterTest::noise(double seconds, double dbfs, std::uint32_t seed)
{
    audio::SyntheticSegment s;
    s.duration = seconds;
    s.signal.kind = audio::SyntheticSignal::Kind::Noise;
    s.signal.levelDbfs = dbfs;
    s.signal.seed = seed;
    return s;
}

void MeterTest::runFor(double seconds) { fnd::RunLoop::main().runFor(seconds); }
