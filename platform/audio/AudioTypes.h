#pragma once
#include <cstdint>
#include <string>

namespace audio {

// Result of an audio call: 0 is success, anything else a failure, mostly a four-character code.
using OSStatus = std::int32_t;

constexpr OSStatus fourCC(char const (&code)[5])
{
    return OSStatus((std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
                    | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3])));
}

constexpr OSStatus kNoErr = 0;
constexpr OSStatus kErrFormatUnsupported = fourCC("fmt?");   // not 1 or 2 channels of signed 16/32-bit PCM
constexpr OSStatus kErrInvalidBuffer = fourCC("buf?");       // not this queue's buffer, or already enqueued
constexpr OSStatus kErrInvalidState = fourCC("stt?");        // the call does not fit the queue's state
constexpr OSStatus kErrInvalidParameter = fourCC("prm?");
constexpr OSStatus kErrInvalidProperty = fourCC("prop");     // property not supported
constexpr OSStatus kErrNoDevice = fourCC("!dev");            // no usable capture or output device
constexpr OSStatus kErrDeviceFailed = fourCC("dev!");        // the device went away or refused
constexpr OSStatus kErrPermission = fourCC("!rec");          // recording not permitted
constexpr OSStatus kErrFileNotFound = fourCC("!fil");
constexpr OSStatus kErrFileType = fourCC("typ?");            // not an audio file we can read
constexpr OSStatus kErrDataFormat = fourCC("dta?");          // a stream the decoder cannot decode
constexpr OSStatus kErrIO = fourCC("ioer");                  // reading or writing the file failed
constexpr OSStatus kErrCannotResume = fourCC("CANT");
constexpr OSStatus kErrInjected = fourCC("tst!");            // a failure the synthetic device was told to give

// "'fmt?'" when all four bytes are printable, else decimal for -200000 < status < 200000, else "0x%x".
std::string formatStatus(OSStatus status);

constexpr std::uint32_t kFormatLinearPCM = std::uint32_t(fourCC("lpcm"));
constexpr std::uint32_t kFormatFlagIsFloat = 1;
constexpr std::uint32_t kFormatFlagIsBigEndian = 2;
constexpr std::uint32_t kFormatFlagIsSignedInteger = 4;
constexpr std::uint32_t kFormatFlagIsPacked = 8;

// A stream's layout, field for field as the phone describes one (40 bytes). Samples are interleaved, little-endian.
struct StreamDescription {
    double sampleRate = 0;
    std::uint32_t formatId = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    // Signed, packed, one frame a packet.
    static StreamDescription linearPCM(double sampleRate, std::uint32_t channels, std::uint32_t bits);
    bool isSignedPackedPCM() const;
    // One line for diagnostics: rate, channels, format id, flags, sizes.
    std::string describe() const;
    bool operator==(StreamDescription const&) const = default;
};
static_assert(sizeof(StreamDescription) == 40);

// Average and peak power of one channel in decibels (0 is full scale; silence is kLevelFloorDb).
struct LevelMeterState {
    float averagePower = 0;
    float peakPower = 0;
};
constexpr float kLevelFloorDb = -160.0f;

}
