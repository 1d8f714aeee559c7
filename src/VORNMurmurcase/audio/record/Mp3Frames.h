#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rec {

// One MPEG audio frame header (MPEG 1, 2 and 2.5, layers I to III).
struct Mp3FrameHeader {
    int version;          // 1, 2, or 25 for MPEG 2.5
    int layer;            // 1, 2 or 3
    int kbps;
    int sampleRate;       // Hz
    int channels;         // 1 or 2
    bool padded;
    std::uint32_t length; // bytes of the whole frame, header included
    int samplesPerFrame;
};

// The header at `p` (4 bytes), or nullopt when they are not a valid frame header.
std::optional<Mp3FrameHeader> parseMp3FrameHeader(std::uint8_t const* p);

// Walks frame headers from byte `from` of an open file, adding each frame's own length, and answers the end of the
// last frame that lies wholly before `end`. Stops at the first byte that does not start a frame. Answers `from`
// when no whole frame starts there; nullopt when the file cannot be read.
std::optional<std::uint64_t> lastWholeMp3FrameEnd(int fd, std::uint64_t from, std::uint64_t end);

}
