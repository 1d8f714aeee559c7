#pragma once
#include <string>

namespace testing_support {

// A canonical 44-byte-header WAV of `ms` milliseconds of silence, 16-bit mono at 8000 Hz.
std::string silentWavBytes(int ms);
// `frames` MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, mono, unpadded: 417 bytes each) with empty bodies.
std::string mp3FrameBytes(int frames);

}
