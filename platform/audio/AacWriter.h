#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace audio {

// Encodes 16-bit PCM as AAC (FFmpeg's own "aac" encoder) into an MPEG-4 file at `path`, which it creates and
// replaces. The file is whole only after close(); a writer dropped without close() removes what it wrote. One
// thread at a time.
class AacWriter {
public:
    // 1 or 2 channels of signed packed 16-bit PCM; kErrFormatUnsupported otherwise, kErrIO when the file cannot
    // be made.
    static std::unique_ptr<AacWriter> create(std::string const& path, StreamDescription const& format,
                                             std::int64_t bitRate, OSStatus* status);
    ~AacWriter();
    AacWriter(AacWriter const&) = delete;
    AacWriter& operator=(AacWriter const&) = delete;

    OSStatus write(std::int16_t const* frames, std::uint32_t count);   // interleaved
    OSStatus close();

    struct Impl;

private:
    AacWriter();
    std::unique_ptr<Impl> m_impl;
};

}
