#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace audio {

// Which record a file name names: by its extension, letter case ignored ("Talk.WAV" is a WAV record).
enum class RecordKind { None, Wav, Mp3 };
RecordKind recordKind(std::string_view fileName);
inline bool isRecordName(std::string_view fileName) { return recordKind(fileName) != RecordKind::None; }

enum class AudioFileType { Unknown, Wav, Mp3, Aiff, Caf, Mp4, Aac, Other };

// What an audio file's headers say. Read from the headers only (after any ID3v2 tag for MP3): a CBR MP3's length
// comes from its size and first frame, a VBR MP3's from its Xing or VBRI frame, else a scan of frame headers.
struct AudioFileInfo {
    AudioFileType type = AudioFileType::Unknown;
    double duration = 0;             // seconds
    std::int64_t durationMs = 0;     // whole milliseconds of duration
    std::int32_t bitRate = -1;       // bits per second; -1 when unknown
    double sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t bitsPerSample = 0;  // PCM only
    bool variableBitRate = false;
};

// nullopt when the file is missing or its headers are not those of an audio file we read.
std::optional<AudioFileInfo> readFileInfo(std::string const& path);
// Bits per second: WAV rate × channels × bits; CBR MP3 the frame's kbit/s × 1000; VBR MP3 the average; -1 when the
// file cannot be read.
std::int32_t fileBitRate(std::string const& path);
// Whole milliseconds; 0 when the duration cannot be read.
std::int64_t fileDurationMs(std::string const& path);

}
