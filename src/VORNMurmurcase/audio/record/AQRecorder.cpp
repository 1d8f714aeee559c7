/*
 * Runs one microphone recording from start to stop, joining a capture queue that delivers buffers
 * to a sink that writes the record file. The three public start methods differ only in the mode
 * they hand to a shared routine, which builds the queue, opens the file and starts capture last.
 * From then on audio arrives in the queue's callback, goes to the sink, and the buffer returns to
 * the queue while the running flag is set. Teardown keeps one order: clear the flag, dispose the
 * queue, then close the sink, because the callback uses the sink.
 */
#include "VORNMurmurcase/audio/record/AQRecorder.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "VORNMurmurcase/audio/record/RecorderErrors.h"
#include "audio/AudioSession.h"
#include "audio/CaptureQueue.h"
#include "foundation/UserDefaults.h"

std::atomic<float> kOEF { 1.0f };

namespace {

constexpr double kBufferSeconds = 0.5;

}

AQRecorder::AQRecorder()
{
    // The sink gets the address of the gain, not its value, so a change made during a recording is
    // visible through the pointer.
    m_sink.gain = &kOEF;
}

AQRecorder::~AQRecorder()
{
    m_running = false;
    disposeQueue();
    m_sink.abandon();
}

// The buffer pointers are cleared along with the queue that allocated them, so none is left
// dangling. Without a queue this does nothing harmful, so the failure path and the destructor can
// both call it.
void AQRecorder::disposeQueue()
{
    if (m_queue) {
        m_queue->dispose();
        m_queue.reset();
    }
    m_buffers = {};
}

void AQRecorder::SetupAudioFormat(double sampleRate, unsigned channels, int bitsPerSample)
{
    // The session mode is set only when it has to change. With measurement wanted, only the
    // default mode is replaced; any other mode already in force stays.
    auto& session = audio::AudioSession::shared();
    bool const measurement = fnd::UserDefaults::standard().boolForKey("isModeMeasurement");
    if (measurement && session.mode() == audio::SessionMode::Default)
        session.setMode(audio::SessionMode::Measurement);
    else if (!measurement && session.mode() != audio::SessionMode::Default)
        session.setMode(audio::SessionMode::Default);

    m_sink.inputGainSettable = session.isInputGainSettable();
    m_recordFormat = audio::StreamDescription::linearPCM(sampleRate, channels, std::uint32_t(bitsPerSample));
}

// Rounds up to whole frames, so a buffer holds at least the requested time. For 0.5 s of 16-bit
// mono at 11025 Hz, 5512.5 becomes 5513 frames, or 11026 bytes.
std::uint32_t AQRecorder::ComputeRecordBufferSize(double seconds) const
{
    auto const frames = std::uint32_t(std::ceil(seconds * m_recordFormat.sampleRate));
    return frames * m_recordFormat.bytesPerFrame;
}

int AQRecorder::StartRecord(RECFORMAT format, std::string const& path, double sampleRate, unsigned channels,
                            int bitRateKbps, int bitsPerSample)
{
    return start(Mode::New, format, path, sampleRate, channels, bitRateKbps, 0, bitsPerSample);
}

int AQRecorder::StartAppendWithPosition(RECFORMAT format, std::string const& path, double sampleRate,
                                        unsigned channels, int bitRateKbps, float startSeconds, float stop,
                                        int bitsPerSample)
{
    // The range end reaches start() through this field and is zeroed afterwards, so it lasts for
    // this one call.
    m_stopSeconds = stop;
    int const result = start(Mode::AtPosition, format, path, sampleRate, channels, bitRateKbps, startSeconds,
                             bitsPerSample);
    m_stopSeconds = 0;
    return result == rec::kStartSuccess ? 0 : 1;
}

int AQRecorder::StartAppend(RECFORMAT format, std::string const& path, double sampleRate, unsigned channels,
                            int bitRateKbps, int bitsPerSample)
{
    return start(Mode::AtEnd, format, path, sampleRate, channels, bitRateKbps, 0, bitsPerSample) == rec::kStartSuccess
        ? 0 : 1;
}

int AQRecorder::start(Mode mode, RECFORMAT format, std::string const& path, double sampleRate, unsigned channels,
                      int bitRateKbps, float startSeconds, int bitsPerSample)
{
    // Returns directly instead of through fail(), which would tear down the recording already in
    // progress.
    if (m_queue || m_sink.isOpen())
        return rec::kStartOtherFailure;

    // A negative bit depth is clamped to 0 here, since converting it to unsigned would give a huge
    // value.
    rec::SinkFormat sinkFormat { format, std::uint32_t(sampleRate), channels, std::uint32_t(std::max(bitsPerSample, 0)),
                                 bitRateKbps };
    // An input the recorder cannot take fails here, before anything is opened: never a garbled file or an
    // overflowing buffer.
    if (!(sampleRate >= 1) || !rec::isSupportedInput(sinkFormat))
        return rec::kStartFileFailed;

    m_recFormat = format;
    m_bitRateKbps = bitRateKbps;
    m_channels = channels;
    m_sampleRate = std::uint32_t(sampleRate);
    m_bitsPerSample = std::uint32_t(bitsPerSample);
    m_fileName = path;
    if (mode == Mode::New) {
        m_sink.currentTimeMs = 0;
        m_sink.fullTimeMs = 0;
    } else if (mode == Mode::AtPosition) {
        m_sink.currentTimeMs = double(startSeconds) * 1000;
    }

    // Undoes a start that got partway, at whatever step it stopped, and passes the code through so
    // callers can return it in one statement.
    auto fail = [this](int code) {
        m_running = false;
        disposeQueue();
        m_sink.abandon();
        return code;
    };

    try {
        SetupAudioFormat(sampleRate, channels, bitsPerSample);

        audio::OSStatus status = audio::kNoErr;
        m_queue = audio::CaptureQueue::make(
            m_recordFormat,
            [this](audio::CaptureQueue&, audio::QueueBuffer* buffer, std::uint32_t packets) {
                MyInputBufferHandler(buffer, packets);
            },
            &status);
        if (!m_queue || status != audio::kNoErr) {
            rec::printError("AudioQueueNewInput failed", status);
            return fail(rec::kStartQueueFailed);
        }
        // The queue's own description replaces the requested one, so the buffer size, the sink's
        // format and the callback's byte counts all follow what the queue reports.
        m_recordFormat = m_queue->streamDescription();

        std::uint32_t const bufferBytes = ComputeRecordBufferSize(kBufferSeconds);
        for (auto& buffer : m_buffers) {
            if ((status = m_queue->allocateBuffer(bufferBytes, &buffer)) != audio::kNoErr) {
                rec::printError("AudioQueueAllocateBuffer failed", status);
                return fail(rec::kStartQueueFailed);
            }
            if ((status = m_queue->enqueueBuffer(buffer)) != audio::kNoErr) {
                rec::printError("AudioQueueEnqueueBuffer failed", status);
                return fail(rec::kStartQueueFailed);
            }
        }
        // Set before the queue starts: a callback that found it false would keep its buffer, and
        // after three such callbacks the queue would have none left to fill.
        m_running = true;

        rec::RecordSink::Open const open = mode == Mode::New ? rec::RecordSink::Open::Create
            : mode == Mode::AtPosition                      ? rec::RecordSink::Open::AtPosition
                                                            : rec::RecordSink::Open::AtEnd;
        sinkFormat.sampleRate = std::uint32_t(m_recordFormat.sampleRate);
        sinkFormat.channels = m_recordFormat.channelsPerFrame;
        if (!m_sink.openFile(path, open, sinkFormat)) {
            if (m_sink.refusedLayout())
                std::fputs(format == kRecFormatWAV ? "Error: not a 44-byte PCM WAV record of this format\n"
                                                   : "Error: no MP3 frames in the record\n",
                           stderr);
            return fail(rec::kStartFileFailed);
        }
        // Needs the open file. With start 2 and stop 5, writing begins at the position of 2 s and
        // the range ends at that of 5 s, or 5000 ms; a stop of 0 sets no range.
        if (mode == Mode::AtPosition) {
            m_sink.setWritePosition(m_sink.timeToPosition(startSeconds));
            // A range: the recorder itself stops writing at its end, whether or not the screen's timer runs.
            if (m_stopSeconds > startSeconds)
                m_sink.setRangeEnd(m_sink.timeToPosition(m_stopSeconds), double(m_stopSeconds) * 1000);
        }
        // Only a new WAV file gets a header here, as a continued one already has its own. MP3
        // needs an encoder in every mode.
        if (format == kRecFormatWAV && mode == Mode::New && !m_sink.writeWavHeaderAtStart())
            return fail(rec::kStartFileFailed);
        if (format == kRecFormatMP3 && !m_sink.createEncoder())
            return fail(rec::kStartEncoderFailed);

        if ((status = m_queue->start()) != audio::kNoErr) {
            rec::printError("AudioQueueStart failed", status);
            return fail(rec::kStartQueueFailed);
        }
    } catch (std::exception const&) {
        std::fputs("An unknown error occurred\n", stderr);
        return fail(rec::kStartOtherFailure);
    }
    return rec::kStartSuccess;
}

// A packet count of 0 is worked out from the byte size: 44100 bytes at 2 bytes per packet give
// 22050 packets. The smaller of the two byte counts is then used, so the sink is not told to read
// past the buffer's valid data.
void AQRecorder::MyInputBufferHandler(audio::QueueBuffer* buffer, std::uint32_t packetCount)
{
    std::uint32_t const bytesPerPacket = m_recordFormat.bytesPerPacket;
    if (packetCount == 0 && bytesPerPacket > 0)
        packetCount = buffer->audioDataByteSize / bytesPerPacket;
    std::size_t const bytes = std::min<std::size_t>(buffer->audioDataByteSize,
                                                    std::size_t(packetCount) * m_recordFormat.bytesPerFrame);
    if (bytes > 0)
        m_sink.process(buffer->audioData, bytes);

    // Checked after the audio is written, so a buffer delivered during a stop still reaches the
    // file but is not queued again.
    if (m_running.load()) {
        audio::OSStatus status = m_queue->enqueueBuffer(buffer);
        if (status != audio::kNoErr)
            rec::printError("AudioQueueEnqueueBuffer failed", status);
    }
}

// The flush follows only a successful pause. The running flag stays set, so buffers delivered
// meanwhile are still written and queued again.
void AQRecorder::PauseRecord()
{
    if (!m_queue)
        return;
    audio::OSStatus status = m_queue->pause();
    if (status != audio::kNoErr) {
        rec::printError("PauseRecord failed", status);
        return;
    }
    if ((status = m_queue->flush()) != audio::kNoErr)
        rec::printError("AudioQueueFlush failed", status);
}

int AQRecorder::ResumeRecord()
{
    if (!m_queue)
        return 0;
    audio::OSStatus status = m_queue->start();
    if (status != audio::kNoErr) {
        rec::printError("ResumeRecord failed", status);
        return 0;
    }
    return 1;
}

void AQRecorder::StopRecord()
{
    // Cleared before the queue is stopped, so the last callbacks do not hand their buffers back to
    // it.
    m_running = false;
    if (m_queue) {
        audio::OSStatus status = m_queue->stop(true);
        if (status != audio::kNoErr)
            rec::printError("AudioQueueStop failed", status);
        // Disposing also waits for the last callback, so the file is finished below even when the stop failed.
        disposeQueue();
    }
    // Only now: a callback still running during the stop could otherwise add time after it was zeroed.
    m_sink.currentTimeMs = 0;
    m_sink.finish();
}

bool AQRecorder::deviceFailed() const
{
    // An ordinary stop clears the running flag first, so it does not count as a device failure.
    return m_queue && m_running.load() && !m_queue->isRunning();
}

void AQRecorder::SetCurrentTime2(double seconds)
{
    // Without an open file only the time changes: 1.5 s is stored as 1500 ms.
    m_sink.currentTimeMs = seconds * 1000;
    if (m_sink.isOpen())
        m_sink.setWritePosition(m_sink.timeToPosition(seconds));
}
