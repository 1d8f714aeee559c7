#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "VORNMurmurcase/audio/record/RecordFormats.h"
#include "audio/AudioTypes.h"

// Turning audio files the app did not record (m4a, mp4, aac, caf, aiff, ...) into record files: a PCM step that
// decodes to 16-bit PCM with the source's rate and at most two channels (more are mixed down), and an MP3 step that
// encodes that PCM at 128 kbit/s. Both write a temporary beside their destination and rename it into place only on
// success, so a failure leaves no destination and no temporary.
//
// The steps share the process-wide rate and channel count below: hold conversionLock() across both (as
// convertAudioFile does). Any thread; nothing here touches the user interface.
namespace conv {

enum class PcmContainer { Caf, Wav };

// The lock that lets one conversion run at a time.
std::mutex& conversionLock();

// The rate (truncated to whole Hz) and channel count the last PCM step wrote; the MP3 step's input format.
extern std::int32_t sampleRate;
extern std::int16_t numChannels;

// Decodes `source` into `destination` as 16-bit PCM in a CAF file (audio from byte 4880) or a WAV record. 0 on
// success, else the failing call's status; every failure also writes "Error: <what> (<status>)" to stderr.
audio::OSStatus DoConvertMP4toWAV(std::string const& source, std::string const& destination, PcmContainer container);

enum Mp3StepResult : int {
    kMp3StepOK = 0,
    kMp3StepCannotCreate = 1,
    kMp3StepCannotOpenPcm = 2,
    kMp3StepEncoderFailed = 3,
    kMp3StepReadFailed = 4,
    kMp3StepWriteFailed = 5,
};
// One line for each MP3 step result; "" for a code that is not one.
char const* mp3StepResultText(int code);

// Encodes the samples of a CAF file written by the PCM step (from byte 4880 on) into a CBR MP3 stream at
// 128 kbit/s with `sampleRate` and `numChannels`. Samples short of a whole encoder frame at the end are dropped.
int DoConvertPCMtoMP3(std::string const& pcmPath, std::string const& mp3Path);

// The whole conversion of `source` into the record `destination` in `format`, holding the lock: for WAV the PCM
// step into the destination; for MP3 the PCM step into a CAF file in the app's temporary folder, then the MP3 step,
// the CAF file removed whatever the result. 0 on success, else the first failing step's status (for an MP3 step
// failure its result code); kErrFormatUnsupported for any other format.
audio::OSStatus convertAudioFile(std::string const& source, std::string const& destination, RECFORMAT format);

}
