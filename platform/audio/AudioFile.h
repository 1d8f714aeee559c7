#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

namespace audio {

// Reads any file the decoder knows (m4a, mp4, aac, caf, aiff, wav, mp3, ...) as 16-bit signed interleaved PCM at the
// file's own rate, with at most two channels (more are mixed down to two). Any one thread at a time.
class AudioFileReader {
public:
    // nullptr with *status: kErrFileNotFound, kErrFileType (not audio), kErrDataFormat (no decoder).
    static std::unique_ptr<AudioFileReader> open(std::string const& path, OSStatus* status);
    ~AudioFileReader();

    // The file's own stream: its rate, channels, and the codec as formatId ('lpcm', 'aac ', '.mp3', ...).
    StreamDescription fileDataFormat() const;
    // What read() delivers: linearPCM(file rate, min(channels, 2), 16).
    StreamDescription clientFormat() const;
    // Frames from the headers (may be an estimate for some containers); -1 when unknown.
    std::int64_t lengthFrames() const;
    double duration() const;

    // In: *frames is the room in `out` in frames; out: the frames written, 0 at the end. A decode failure answers
    // kErrDataFormat with the frames decoded before it.
    OSStatus read(std::int16_t* out, std::uint32_t* frames);
    OSStatus seek(std::int64_t frame);
    std::int64_t tell() const;

    struct Impl;

private:
    AudioFileReader();
    std::unique_ptr<Impl> m_impl;
};

// Writes 16-bit PCM into a new file, replacing one that exists, through a temporary renamed at close().
// Wav: the 44-byte RIFF header of the records. Caf: the audio data starts at byte kCafDataOffset.
class AudioFileWriter {
public:
    enum class Container { Wav, Caf };
    static constexpr std::int64_t kCafDataOffset = 4880;

    static std::unique_ptr<AudioFileWriter> create(std::string const& path, Container container,
                                                   StreamDescription const& format, OSStatus* status);
    ~AudioFileWriter();   // without close(), the destination is left untouched

    OSStatus write(std::int16_t const* frames, std::uint32_t count);
    OSStatus close();

    struct Impl;

private:
    AudioFileWriter();
    std::unique_ptr<Impl> m_impl;
};

}
