/*
 * Gives an audio test a clean set of process-wide state and a synthetic device to record from. The
 * constructor resets the main loop, the sandbox, the settings and kOEF, and only then calls
 * configure, which picks the device and drops the shared session. Tests then move time with
 * runFor, and samplesOf turns the recorded bytes into integers for comparison.
 */
#include "AudioTestEnv.h"

#include <cstring>

#include "audio/AudioSession.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "VORNMurmurcase/audio/record/AQRecorder.h"

AudioTestEnv::AudioTestEnv(audio::SyntheticConfig config, audio::DeviceProperties properties)
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(m_dir.path() + "/sandbox");
    fnd::UserDefaults::resetStandardForTesting();
    // A global, so a value set by an earlier test would otherwise carry over.
    kOEF = 1.0f;
    configure(std::move(config), std::move(properties));
}

AudioTestEnv::~AudioTestEnv()
{
    // Pending work runs while the temporary directory still exists; m_dir is destroyed after this
    // body.
    fnd::RunLoop::main().runUntilIdle();
    fnd::Locations::setSandboxForTesting("");
}

audio::SyntheticSignal AudioTestEnv::counter()
{
    audio::SyntheticSignal s;
    s.kind = audio::SyntheticSignal::Kind::Counter;
    return s;
}

audio::SyntheticSignal AudioTestEnv::sine(double hz, double dbfs)
{
    audio::SyntheticSignal s;
    s.kind = audio::SyntheticSignal::Kind::Sine;
    s.frequency = hz;
    s.levelDbfs = dbfs;
    return s;
}

void AudioTestEnv::configure(audio::SyntheticConfig config, audio::DeviceProperties properties)
{
    audio::DeviceChoice choice;
    choice.backend = audio::Backend::Synthetic;
    choice.synthetic = std::move(config);
    choice.properties = std::move(properties);
    audio::Device::configure(std::move(choice));
    audio::AudioSession::resetSharedForTesting();
}

void AudioTestEnv::runFor(double seconds)
{
    fnd::RunLoop::main().runFor(seconds);
}

// Bits must be 16 or 32: whatever is not 16 is read four bytes at a time.
std::vector<std::int64_t> samplesOf(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::size_t end,
                                    unsigned bits)
{
    std::vector<std::int64_t> out;
    std::size_t const step = bits / 8;
    // Stops at the nearer of end and the last byte, dropping a partial sample. With offset 44, end
    // 49 and 16 bits, it reads at 44 and 46 and leaves byte 48.
    for (std::size_t at = offset; at + step <= end && at + step <= bytes.size(); at += step) {
        if (bits == 16) {
            std::int16_t v;
            std::memcpy(&v, &bytes[at], 2);
            out.push_back(v);
        } else {
            std::int32_t v;
            std::memcpy(&v, &bytes[at], 4);
            out.push_back(v);
        }
    }
    return out;
}
