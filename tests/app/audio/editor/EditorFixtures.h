#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Fixtures whose every sample frame or MP3 frame names its own index, and readers that say which indices a file
// holds, in order.
namespace editor_fixtures {

// A canonical WAV of `frames` sample frames. Frame f, channel c holds f for c = 0 and ~f for c = 1, in the sample
// width (8 bits: f & 0x7f and 0x80 | (f & 0x7f)).
std::string wavBytes(unsigned channels, unsigned sampleRate, unsigned bits, std::uint32_t frames, std::uint32_t first = 0);
// The same samples after other chunks, in the layout other programs write: an extensible or plain "fmt " chunk,
// a "LIST" chunk before the data, and optionally one after it.
std::string wavBytesWithChunks(unsigned channels, unsigned sampleRate, unsigned bits, std::uint32_t frames,
                               bool extensible, bool listAfterData, std::uint16_t formatTag = 1);

// The frame indices of a WAV file's data, read as the layout above from byte 44; each frame's channels must agree,
// else the index is -1.
std::vector<std::int64_t> wavFrameIndices(std::string const& bytes, unsigned channels, unsigned bits);

// A run of frame indices [from, to).
void appendRange(std::vector<std::int64_t>& v, std::int64_t from, std::int64_t to);

// One MP3 frame header with a body that holds `number` (4 bytes little-endian at kMp3NumberAt, in the main data,
// past the longest side information) and zeros: all-zero side information, no bit reservoir.
constexpr std::size_t kMp3NumberAt = 40;
struct Mp3Layout {
    std::uint8_t b1 = 0xFB;   // MPEG-1 layer III, no CRC
    std::uint8_t b2 = 0x90;   // 128 kbit/s, 44100 Hz, padding bit off
    std::uint8_t b3 = 0xC4;   // mono
    unsigned length = 417;    // unpadded length; padded frames are one byte longer
};
std::string mp3Frame(Mp3Layout const& layout, bool padded, std::uint32_t number);
// `count` frames numbered from `first`; padded(k) chooses padding for frame k of the run.
std::string mp3Stream(Mp3Layout const& layout, std::uint32_t first, std::uint32_t count, bool (*padded)(std::uint32_t));

// Walks an MP3 byte string from `from` by its own headers and answers each frame's number; -1 for a frame that is
// cut short or a byte that does not start a frame (the walk stops there).
std::vector<std::int64_t> mp3FrameNumbers(std::string const& bytes, std::size_t from = 0);

}
