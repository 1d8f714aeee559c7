#pragma once
#include <memory>
#include <string>
#include <vector>

#include "audio/Device.h"
#include "support/TempDir.h"

// A fresh sandbox, settings store, manual main loop and synthetic sound device for one test.
class AudioTestEnv {
public:
    explicit AudioTestEnv(audio::SyntheticConfig config = audio::SyntheticConfig::forever(counter()),
                          audio::DeviceProperties properties = {});
    ~AudioTestEnv();

    static audio::SyntheticSignal counter();
    static audio::SyntheticSignal sine(double hz = 440, double dbfs = -12);
    // Changes the device (its source included) and resets the session over it.
    void configure(audio::SyntheticConfig config, audio::DeviceProperties properties = {});

    std::string file(std::string const& name) const { return m_dir.file(name); }
    std::string const& dir() const { return m_dir.path(); }
    // Moves the manual clock on; the synthetic microphone delivers the buffers of that time.
    void runFor(double seconds);

private:
    testing_support::TempDir m_dir;
};

// The frames of a 16- or 32-bit PCM byte run, as integers, frame-major.
std::vector<std::int64_t> samplesOf(std::vector<std::uint8_t> const& bytes, std::size_t offset, std::size_t end,
                                    unsigned bits);
