#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/AudioTypes.h"

namespace audio {

class CaptureSource;

// One buffer of a capture queue. The queue owns it from allocateBuffer() until dispose(); the caller may read and
// change `audioData` only inside the callback that hands it over, or while the queue is paused, flushed or stopped.
struct QueueBuffer {
    void* audioData = nullptr;
    std::uint32_t audioDataBytesCapacity = 0;
    std::uint32_t audioDataByteSize = 0;   // bytes filled, set by the queue before the callback
    void* userData = nullptr;              // the caller's own
};

// The microphone as a queue of caller-allocated buffers: the queue fills each enqueued buffer with captured frames
// and hands it to the callback, on the queue's own capture thread, in the order the buffers were enqueued. The
// callback hands a buffer back with enqueueBuffer() (allowed on the capture thread).
//
// All other calls are for one controlling thread (the main thread). stop(true) and dispose() return after the last
// callback has returned; flush() hands over what a paused queue still holds and returns after that callback, so no
// callback arrives after flush() until the next start(). Calling stop(), flush() or dispose() from the callback itself
// is refused with kErrInvalidState.
//
// Level metering, when enabled, measures each block of captured frames; currentLevelMeterDB() reads the latest block.
class CaptureQueue {
public:
    // packetCount is the number of frames in the buffer (one frame a packet).
    using Callback = std::function<void(CaptureQueue& queue, QueueBuffer* buffer, std::uint32_t packetCount)>;

    // A queue on the chosen device (Device.h). Formats other than 1 or 2 channels of signed packed 16- or 32-bit
    // PCM at a positive rate give kErrFormatUnsupported; no device gives kErrNoDevice.
    static std::unique_ptr<CaptureQueue> make(StreamDescription const& format, Callback callback, OSStatus* status);
    // A queue on a given source (tests, or a caller that chose its own).
    static std::unique_ptr<CaptureQueue> make(StreamDescription const& format, Callback callback,
                                              std::shared_ptr<CaptureSource> source, OSStatus* status);
    ~CaptureQueue();   // disposes
    CaptureQueue(CaptureQueue const&) = delete;
    CaptureQueue& operator=(CaptureQueue const&) = delete;

    // The format the queue delivers (the one it was made with).
    StreamDescription streamDescription() const;
    // The same as a property read, which the synthetic source can be told to fail (QueueCall::GetProperty).
    OSStatus streamDescription(StreamDescription* format) const;

    OSStatus allocateBuffer(std::uint32_t byteCapacity, QueueBuffer** buffer);
    OSStatus enqueueBuffer(QueueBuffer* buffer);
    OSStatus start();
    OSStatus pause();
    OSStatus flush();
    // Both first deliver what is already captured, the partly filled buffer included, and return after the last
    // callback. immediate = true drops what the device still holds.
    OSStatus stop(bool immediate);
    OSStatus dispose();

    bool isRunning() const;
    OSStatus setLevelMeteringEnabled(bool enabled);
    bool isLevelMeteringEnabled() const;
    // Writes at most *count pairs (one per channel, never more than the queue's channels) and sets *count to the
    // number written. Fails with kErrInvalidState while metering is off.
    OSStatus currentLevelMeterDB(LevelMeterState* levels, std::uint32_t* count) const;

    struct Impl;

private:
    CaptureQueue();
    std::unique_ptr<Impl> m_impl;
};

}
