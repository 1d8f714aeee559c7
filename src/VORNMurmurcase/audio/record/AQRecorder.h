#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "VORNMurmurcase/audio/record/RecordFormats.h"
#include "VORNMurmurcase/audio/record/RecordSink.h"
#include "audio/AudioTypes.h"

namespace audio {
class CaptureQueue;
struct QueueBuffer;
}

// The software recording gain, 1.0 to 20. Written on the main thread, read by the capture thread.
extern std::atomic<float> kOEF;

// Records the microphone through a capture queue into a record file: WAV (16- or 32-bit PCM behind the 44-byte
// header) or constant-bit-rate MP3. It starts a new file, continues a file from a time (overwriting in place) or
// appends to its end, and pauses, resumes and stops.
//
// Main thread, except the queue's callback, which runs on the capture thread and shares with the main thread only
// atomics: the gate, the gain, the running flag and the recorded times.
class AQRecorder {
public:
    AQRecorder();
    ~AQRecorder();
    AQRecorder(AQRecorder const&) = delete;
    AQRecorder& operator=(AQRecorder const&) = delete;

    // 0 success, 1 opening the file failed (or an input it cannot take: more than 2 channels, other than 16- or
    // 32-bit, 16-bit only for MP3, above 64 kHz), 2 creating the encoder failed, 3 a queue call failed, 4 any other
    // failure. A failed start leaves the recorder idle, with nothing open.
    int StartRecord(RECFORMAT format, std::string const& path, double sampleRate, unsigned channels, int bitRateKbps,
                    int bitsPerSample);
    // Continues an existing file from `start` seconds, overwriting; later bytes stay. A `stop` after `start` ends
    // a range: nothing is written from the position of `stop` on, and the recorded time then stays at `stop`
    // (rangeEnded()). A WAV file must be the canonical 44-byte PCM layout of the format, an MP3 file empty or made
    // of frames. 0 success, 1 any failure.
    int StartAppendWithPosition(RECFORMAT format, std::string const& path, double sampleRate, unsigned channels,
                                int bitRateKbps, float start, float stop, int bitsPerSample);
    // Appends after the last whole sample frame or MP3 frame of an existing file, which must be as for
    // StartAppendWithPosition. 0 success, 1 any failure.
    int StartAppend(RECFORMAT format, std::string const& path, double sampleRate, unsigned channels, int bitRateKbps,
                    int bitsPerSample);
    void PauseRecord();
    // 1 success, 0 failure (the queue stays paused).
    int ResumeRecord();
    // Stops and disposes the queue (after its last callback), then finishes the file.
    void StopRecord();

    double GetCurrentTime2() const { return m_sink.currentTimeMs.load(); }   // ms
    double GetFullTime() const { return m_sink.fullTimeMs.load(); }          // ms
    // Moves the recording position (and, while the file is open, the write position) to `seconds`.
    void SetCurrentTime2(double seconds);

    bool gateClosed() const { return m_sink.gateClosed.load(); }
    void setGateClosed(bool closed) { m_sink.gateClosed.store(closed); }
    bool running() const { return m_running.load(); }
    audio::CaptureQueue* queue() const { return m_queue.get(); }
    std::string const& fileName() const { return m_fileName; }
    RECFORMAT recFormat() const { return m_recFormat; }
    int bitRateKbps() const { return m_bitRateKbps; }
    audio::StreamDescription const& recordFormat() const { return m_recordFormat; }
    // A WAV recording reached the longest length its header can state and takes no more audio.
    bool isFull() const { return m_sink.full.load(); }
    // A write of the recording failed (errno; 0 while writes succeed): nothing more is written, the file keeps
    // what was written and the recorded time stands at it.
    int writeError() const { return m_sink.writeError.load(); }
    // The capture device stopped delivering while recording (the sound server went away).
    bool deviceFailed() const;
    // An overwrite of a range has written up to the range's end and writes no more.
    bool rangeEnded() const { return m_sink.rangeEnded.load(); }

private:
    enum class Mode { New, AtPosition, AtEnd };
    int start(Mode mode, RECFORMAT format, std::string const& path, double sampleRate, unsigned channels,
              int bitRateKbps, float startSeconds, int bitsPerSample);
    void SetupAudioFormat(double sampleRate, unsigned channels, int bitsPerSample);
    std::uint32_t ComputeRecordBufferSize(double seconds) const;
    void MyInputBufferHandler(audio::QueueBuffer* buffer, std::uint32_t packetCount);
    void disposeQueue();

    rec::RecordSink m_sink;
    std::unique_ptr<audio::CaptureQueue> m_queue;
    std::array<audio::QueueBuffer*, 3> m_buffers {};
    audio::StreamDescription m_recordFormat;
    std::atomic<bool> m_running { false };
    std::string m_fileName;
    RECFORMAT m_recFormat = kRecFormatMP3;
    int m_bitRateKbps = 128;
    std::uint32_t m_channels = 1;
    std::uint32_t m_sampleRate = 44100;
    std::uint32_t m_bitsPerSample = 16;
    float m_stopSeconds = 0;
};
