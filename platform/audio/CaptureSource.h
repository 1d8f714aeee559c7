#pragma once
#include <cstdint>

#include "audio/AudioTypes.h"

namespace audio {

// The calls of a capture queue, for failures injected by the synthetic source.
enum class QueueCall { NewInput, AllocateBuffer, EnqueueBuffer, Start, Pause, Flush, Stop, Dispose, GetProperty,
                       SetProperty, LevelQuery };

// Where a capture queue's frames come from. Either generated (samples are a pure function of the absolute frame
// number, released to the queue by the clock or by steps) or blocking (a sound server: read() waits for frames).
// The queue calls open/begin/end/close on its controlling thread and render/read on its capture thread; render also
// on the thread that asks for the levels of a source in real time, at the same time as the capture thread.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    virtual bool isGenerated() const = 0;
    // A status to fail the given call with, or kNoErr.
    virtual OSStatus failureFor(QueueCall) { return kNoErr; }

    virtual OSStatus open(StreamDescription const& format) = 0;
    virtual OSStatus begin() = 0;   // start or resume capturing
    virtual void end() = 0;         // pause or stop capturing
    virtual void close() = 0;

    // Generated sources: writes `frames` frames starting at absolute frame `first` in the open format.
    virtual void render(std::int64_t first, std::uint32_t frames, void* out) { (void)first, (void)frames, (void)out; }
    // Blocking sources: fills up to `frames` frames, waiting for them; answers the frames written, or a negative
    // number when the device failed (the queue then stops delivering).
    virtual std::int64_t read(void* out, std::uint32_t frames) { (void)out, (void)frames; return -1; }
    // Blocking sources: make a waiting read() (or the next one) return soon with what it has.
    virtual void interrupt() {}
};

}
