#pragma once
#include <cstdint>

#include "audio/SyntheticSource.h"

namespace audio::detail {

// What a capture queue lets a stepped synthetic source do: release frames and wait until they are delivered.
class FrameReleaser {
public:
    virtual ~FrameReleaser() = default;
    virtual void releaseFrames(std::int64_t frames) = 0;
};

struct SyntheticAccess {
    static void attach(SyntheticSource& source, FrameReleaser* releaser);
    static SyntheticPacing pacing(SyntheticSource const& source);
    static double meterBlockSeconds(SyntheticSource const& source);
};

// Decodes a whole (short) file to interleaved floats in -1...1; false when it cannot be read.
bool decodeWholeFile(std::string const& path, std::vector<float>& samples, double& sampleRate, std::uint32_t& channels,
                     OSStatus* status);

}
