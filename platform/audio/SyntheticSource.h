#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/CaptureSource.h"

namespace audio {

namespace detail { struct SyntheticAccess; }

// One signal of the synthetic microphone. Samples are a pure function of the frame number (counted from the
// segment's start for files, from the first start of the queue otherwise).
struct SyntheticSignal {
    enum class Kind { Silence, Counter, DC, Sine, Noise, File };
    Kind kind = Kind::Silence;
    double frequency = 440;    // Sine, Hz
    double levelDbfs = -20;    // Sine amplitude, Noise peak; DC value is this level, positive
    std::uint32_t seed = 1;    // Noise
    std::string path;          // File: any file the decoder reads (a WAV of speech, ...), resampled by position

    // Counter: sample = (frame × channels + channel) wrapped to the sample width, so each sample names its frame and
    // channel. For 16-bit 44.1 kHz mono it repeats every 65536 frames.
};

struct SyntheticSegment {
    double duration = 0;   // seconds
    SyntheticSignal signal;
    double gainDb = 0;     // applied to the segment's samples (not to Counter)
};

// How the synthetic microphone's frames are released to the queue:
// Clock: by the main run loop's clock. Under the manual clock each block boundary is a run-loop item, and the
// capture thread has delivered every full buffer of the released frames before the item returns, so after
// `runFor(1.0)` exactly the buffers of the first second have reached the callback. Under the steady clock it
// runs in real time. Stepped: only SyntheticSource::step() releases frames; step() returns once they are delivered.
enum class SyntheticPacing { Clock, Stepped };

struct SyntheticConfig {
    // Played in order from the first start; after the last segment, silence. One segment of duration 0 plays for
    // ever.
    std::vector<SyntheticSegment> segments;
    SyntheticPacing pacing = SyntheticPacing::Clock;
    double meterBlockSeconds = 0.01;   // the level meter's block and the manual clock's step

    struct Failure {
        QueueCall call;
        OSStatus status = kErrInjected;
        int succeedFirst = 0;   // this many calls succeed before the failures start
    };
    std::vector<Failure> failures;

    // SOURCE as MURMURCASE_SYNTHETIC takes it: "counter", "silence", "sine:HZ:DBFS", "dc:DBFS", "noise:SEED:DBFS", a
    // WAV (or other audio) file's path, or the path of a script file: one segment a line, "SECONDS SOURCE [GAIN_DB]",
    // '#' starts a comment. Answers nullopt with the reason in *error.
    static std::optional<SyntheticConfig> parse(std::string const& source, std::string* error = nullptr);
    static SyntheticConfig forever(SyntheticSignal signal);
};

// The synthetic microphone. One source may serve one queue at a time.
class SyntheticSource final : public CaptureSource {
public:
    // Loads the segments' files; nullptr with *error when one cannot be read.
    static std::shared_ptr<SyntheticSource> make(SyntheticConfig config, std::string* error = nullptr);
    ~SyntheticSource() override;

    SyntheticConfig const& config() const;
    // Stepped pacing: releases `frames` more frames and returns when the capture thread has delivered every buffer
    // they fill (or has no buffer left to fill). Frames released while the queue is paused are lost, as a
    // microphone's are. Any thread but the capture thread.
    void step(std::int64_t frames);
    // The sample a queue of `channels` channels and `bits` bits receives at a frame, for tests to compare with.
    std::int32_t sampleAt(std::int64_t frame, std::uint32_t channel, std::uint32_t channels, std::uint32_t bits,
                          double sampleRate) const;

    bool isGenerated() const override { return true; }
    OSStatus failureFor(QueueCall call) override;
    OSStatus open(StreamDescription const& format) override;
    OSStatus begin() override;
    void end() override;
    void close() override;
    void render(std::int64_t first, std::uint32_t frames, void* out) override;

    struct Impl;

private:
    friend struct detail::SyntheticAccess;
    explicit SyntheticSource(SyntheticConfig config);
    std::unique_ptr<Impl> m_impl;
};

}
