#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VORNMurmurcase/audio/record/RecordFormats.h"

typedef struct lame_global_struct lame_global_flags;

namespace rec {

// Samples multiplied by `gain`, truncated toward zero and saturated to their width, in place.
void applyGain(std::int16_t* samples, std::size_t count, float gain);
void applyGain(std::int32_t* samples, std::size_t count, float gain);

// The stream a recording writes.
struct SinkFormat {
    RECFORMAT format = kRecFormatMP3;
    std::uint32_t sampleRate = 44100;   // integer Hz
    std::uint32_t channels = 1;
    std::uint32_t bits = 16;            // bits per sample of the input; MP3 takes 16 only
    int kbps = 128;                     // MP3 bit rate
};

// Whether the recorder can take this input without overflowing a buffer or garbling it: 1 or 2 channels,
// 16- or 32-bit (16 for MP3), 1 Hz to 64 kHz.
bool isSupportedInput(SinkFormat const& format);

// The recorder's file and buffer path: every buffer passes the voice-activation gate, then the software gain, then
// is written (WAV) or encoded and written (MP3), and advances the recorded time.
//
// Set-up, positioning and finishing run on the main thread while no buffer is being processed; process() runs on
// the capture thread and never locks, allocates or blocks on anything but the file write. The staging and output
// buffers are allocated once, at construction. The gate, the recorded times and the "full" flag are atomics read
// and written from both threads.
class RecordSink {
public:
    enum class Open { Create, AtPosition, AtEnd };

    RecordSink();
    ~RecordSink();
    RecordSink(RecordSink const&) = delete;
    RecordSink& operator=(RecordSink const&) = delete;

    // Opens the file: Create truncates or creates it, AtPosition and AtEnd need an existing file. Answers false
    // when it cannot be opened, and when an existing file is not one this format can continue (refusedLayout());
    // nothing stays open then. AtEnd writes from the last whole sample frame (WAV) or MP3 frame of the file.
    bool openFile(std::string const& path, Open mode, SinkFormat const& format);
    bool isOpen() const { return m_fd >= 0; }
    // The last openFile failed because the file's layout is not the canonical 44-byte PCM WAV of the format, or
    // the file holds no MP3 frames.
    bool refusedLayout() const { return m_refusedLayout; }
    // The stream's write position for a time (the WAV header counted). WAV: whole sample frames from byte 44.
    // MP3, in an open file with frames: the start of the frame that holds byte rate x t, no further than the end of
    // the file's last whole frame; otherwise byte rate x t.
    std::uint64_t timeToPosition(double seconds) const;
    void setWritePosition(std::uint64_t position);
    // Writing stops at `position` (exclusive); the recorded time then stands at `ms` and advances no more.
    void setRangeEnd(std::uint64_t position, double ms);
    // The range end was reached: nothing more is written.
    std::atomic<bool> rangeEnded { false };
    std::uint64_t writePosition() const { return m_writePos; }
    // Writes the 44-byte header with the sizes of the current position (0 for a new file).
    bool writeWavHeaderAtStart();
    // Creates the MP3 encoder for the format; false when the encoder cannot be made.
    bool createEncoder();
    // WAV: writes the final header over the whole file and closes it. MP3: flushes the encoder's last frames into
    // the file, cuts a partial frame a failed write left at its end, closes it and the encoder.
    void finish();
    // Closes the file and the encoder without finishing (a failed start).
    void abandon();

    // One filled capture buffer, `bytes` long; the samples may be changed in place by the gain.
    void process(void* data, std::size_t bytes);

    std::atomic<bool> gateClosed { false };
    std::atomic<float> const* gain = nullptr;   // the software gain; applied only when > 1 and not input gain
    std::atomic<bool> inputGainSettable { false };
    std::atomic<double> currentTimeMs { 0 };
    std::atomic<double> fullTimeMs { 0 };
    // A WAV recording reached the longest length its header can state; further buffers are dropped.
    std::atomic<bool> full { false };
    // The system's error (errno) of the first failed write of audio; from then on nothing more is written, the
    // recorded time stays at what the file holds, and finish() leaves the file playable. 0 while writes succeed.
    std::atomic<int> writeError { 0 };
    // The encoder reported an error for a call; its output was dropped.
    std::atomic<int> encoderErrors { 0 };

    SinkFormat const& format() const { return m_format; }
    int lameFrameSize() const { return m_frameSize; }
    // The longest file a WAV recording may grow to.
    std::uint64_t maxWavLength() const { return m_maxWavLength; }

private:
    std::optional<std::uint64_t> continuePosition(bool atEnd) const;
    std::size_t processWav(std::uint8_t* data, std::size_t bytes);
    void processMp3(std::int16_t const* samples, std::size_t count);
    bool writeAt(void const* data, std::size_t bytes, std::uint64_t position);
    std::size_t writeSome(void const* data, std::size_t bytes, std::uint64_t position, int* error);
    void failWrite(int error);
    void encodeStaged();
    void encode(std::int16_t const* samples, std::size_t frames);
    void flushEncoder();
    void writeWholeFrames();
    void reachRangeEnd();
    void sealMp3Junction(std::uint64_t fileLength);
    void refreshMp3HeaderFrame();
    void updateWavSizes();

    int m_fd = -1;
    SinkFormat m_format;
    lame_global_flags* m_gf = nullptr;
    int m_frameSize = 0;
    std::uint64_t m_writePos = 0;
    std::uint64_t m_fileLength = 0;         // largest end of the file: what was there and what was written
    std::uint64_t m_startPos = 0;           // where this recording began to write
    std::uint64_t m_lengthAtOpen = 0;
    std::uint64_t m_maxWavLength = 0;
    std::uint64_t m_writeEnd = 0;           // furthest byte this recording wrote
    std::uint64_t m_sizesWrittenAt = 0;     // file length when the header's sizes were last brought up to date
    bool m_sizesEverWritten = false;
    bool m_refusedLayout = false;
    bool m_hasRange = false;
    std::uint64_t m_rangeEnd = 0;
    double m_rangeEndMs = 0;
    bool m_wroteFrame = false;
    bool m_encoderFed = false;              // samples went to the encoder since it was made
    double m_msAtOpen = 0;                  // the recorded time when the file was opened
    double m_mp3SecondsWritten = 0;         // audio of the whole MP3 frames written since

    std::unique_ptr<std::int16_t[]> m_bufs;       // samples staged for the encoder
    std::size_t m_staged = 0;
    std::unique_ptr<std::int16_t[]> m_left, m_right;
    // Encoder output not yet written; only whole frames are written, the start of an unfinished one stays here.
    std::unique_ptr<std::uint8_t[]> m_mp3buffer;
    std::size_t m_mp3Len = 0;
};

}
