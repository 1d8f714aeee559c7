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
    bool crc = false;     // a 16-bit CRC follows the header
};

// The header at `p` (4 bytes), or nullopt when they are not a valid frame header.
std::optional<Mp3FrameHeader> parseMp3FrameHeader(std::uint8_t const* p);

// Walks frame headers from byte `from` of an open file, adding each frame's own length, and answers the end of the
// last frame that lies wholly before `end`. Stops at the first byte that does not start a frame. Answers `from`
// when no whole frame starts there; nullopt when the file cannot be read. `frames`, when given, is set to the
// number of whole frames walked.
std::optional<std::uint64_t> lastWholeMp3FrameEnd(int fd, std::uint64_t from, std::uint64_t end,
                                                  std::uint32_t* frames = nullptr);

// The first byte of a file of `end` bytes where a frame starts that is followed by another (or ends the file),
// searched in the first MiB; nullopt when there is none or the file cannot be read.
std::optional<std::uint64_t> firstMp3Sync(int fd, std::uint64_t end);

// The start of the frame that holds byte `target` of the stream of frames walked from the first audio frame (the
// first sync, or the frame after it when that is a Xing, Info or VBRI header frame) by their own lengths (padded
// frames one byte longer). A target past the stream answers the end of its last whole frame. nullopt when the file
// has no sync or cannot be read.
std::optional<std::uint64_t> mp3FrameHolding(int fd, std::uint64_t end, std::uint64_t target);

// Layer III side information: its size in bytes (after the header and its CRC), the main data a frame carries
// (what follows the side information), and how far back its own main data begins (main_data_begin, in bytes
// before the frame's main data, inside earlier frames). 0 for other layers.
int mp3SideInfoBytes(Mp3FrameHeader const& h);
int mp3MainDataBytes(Mp3FrameHeader const& h);
int mp3MainDataBegin(Mp3FrameHeader const& h, std::uint8_t const* frame);
// Whether the whole frame at `frame` (h.length bytes) is a Xing, Info or VBRI header frame, not audio.
bool isMp3HeaderFrame(Mp3FrameHeader const& h, std::uint8_t const* frame);
// Makes a layer III frame silent in place, keeping its header and its bytes of main data (later frames may reach
// back into them): no main data of its own, its main_data_begin set to `mainDataBegin` (so that a decoder carries
// that much of its bit reservoir on to the next frame), the CRC (if any) computed again.
void silenceMp3Frame(Mp3FrameHeader const& h, std::uint8_t* frame, int mainDataBegin);

// The length of a Xing, Info or VBRI header frame that starts at `pos` of an open file; nullopt when the frame
// there is audio (or none, or unreadable).
std::optional<std::uint32_t> mp3HeaderFrameAt(int fd, std::uint64_t pos, std::uint64_t end);
// Writes over the header frame at `pos` (of `length` bytes, header `h` kept) a fresh Info frame that states
// `frames` audio frames and `bytes` bytes of stream (the Info frame included), without seek table or encoder tag.
bool writeFreshInfoFrame(int fd, std::uint64_t pos, std::uint32_t length, std::uint8_t const header[4],
                         std::uint32_t frames, std::uint32_t bytes);

// Whether a frame starts at `pos` that is followed by another frame or ends the file exactly.
bool mp3FrameStartsAt(int fd, std::uint64_t pos, std::uint64_t end);

}
