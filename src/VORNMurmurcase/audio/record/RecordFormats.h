#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The record format of a recording: the recorder's `RECFORMAT`.
enum RECFORMAT : int { kRecFormatWAV = 2, kRecFormatMP3 = 3 };

namespace rec {

// One of the 71 record format names, taken apart. Any thread.
struct RecordFormatInfo {
    std::string name;       // "WAV PCM 44kHz", "WAV PCM 44kHz 32 bits", "MP3 128 kbps 44kHz"
    RECFORMAT format;
    double sampleRate;      // Hz
    int bits;               // 16 or 32 for WAV; 0 for MP3
    int kbps;               // MP3 bit rate; 0 for WAV
};

// The sample rates offered, in probe order.
std::vector<double> const& probeRates();
// Every name, in the order the settings list shows them.
std::vector<RecordFormatInfo> const& allFormats();
// The names of one rate, in table order; empty for a rate that is not in the table.
std::vector<std::string> formatNamesForRate(double rate);
// Exact, case-sensitive match against the 71 names.
std::optional<RecordFormatInfo> findFormat(std::string_view name);

// The MP3 names that a stereo input records at a lower rate instead.
struct StereoDowngrade {
    double sampleRate;
    int kbps;
    char const* alertKey;   // localisation key of the alert's message
};
std::optional<StereoDowngrade> stereoDowngrade(std::string_view name);

}
