#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace rec {

constexpr std::uint32_t kWavHeaderSize = 44;

// The 44-byte canonical RIFF/WAVE header of a record, little-endian, in field order.
struct WavHeader {
    std::int32_t riffSize = 0;
    std::uint32_t fmtSize = 16;
    std::uint16_t formatTag = 1;   // linear PCM, also for 32-bit samples
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint32_t byteRate = 88200;
    std::uint16_t blockAlign = 2;
    std::uint16_t bitsPerSample = 16;
    std::int32_t dataSize = 0;

    // Header for a file of `fileLength` bytes: sizes 0 for an empty file, else length - 8 and length - 44.
    static WavHeader make(std::uint16_t channels, std::uint32_t sampleRate, std::uint16_t bits,
                          std::uint64_t fileLength);
    std::array<std::uint8_t, kWavHeaderSize> bytes() const;
    static std::optional<WavHeader> parse(std::uint8_t const* bytes, std::size_t size);
};

// The RIFF size of a file this long, as written at offset 4 (0 when the length is 0).
std::int32_t riffSizeFor(std::uint64_t fileLength);
// The data size, as written at offset 40 (0 when the length is 0).
std::int32_t dataSizeFor(std::uint64_t fileLength);

// The longest WAV record whose two sizes still fit the signed 32-bit fields, ending on a whole frame.
std::uint64_t maxWavFileLength(std::uint32_t blockAlign);

// Byte position of time `seconds` in a record. WAV: 44 + byte rate x t, aligned down to a whole frame
// (channels x bytes per sample) so that stereo channels never swap. MP3: bit rate / 8 x t, not aligned.
std::uint64_t wavTimeToPosition(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bits, double seconds);
std::uint64_t mp3TimeToPosition(int kbps, double seconds);

}
