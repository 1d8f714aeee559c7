#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTypes.h"

namespace audio::detail {

// A decoded stream as interleaved floats in -1...1 at the file's own rate and channels (at most two).
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channels() const = 0;
    virtual std::uint32_t bitDepth() const = 0;   // PCM files; 0 otherwise
    virtual std::int64_t lengthFrames() const = 0;
    // Frames written, 0 at the end; a decode failure sets *status (frames before it are still written).
    virtual std::uint32_t read(float* out, std::uint32_t frames, OSStatus* status) = 0;
    // As read(), for frames whose samples nobody uses: decoded (so that the end and decode errors are found where
    // they are) but not handed out.
    virtual std::uint32_t skip(std::uint32_t frames, OSStatus* status);
    virtual bool seek(std::int64_t frame) = 0;

private:
    std::vector<float> m_skipped;
};

// WAV files by our own reader (a record being written has zero sizes in its header and is read to its end), MP3
// by mpg123, everything else by FFmpeg. nullptr with *status when the file cannot be decoded.
std::unique_ptr<Decoder> openDecoder(std::string const& path, OSStatus* status);

}
