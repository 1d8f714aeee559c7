#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/CaptureQueue.h"
#include "audio/Player.h"
#include "foundation/RunLoop.h"
#include "watch/kit/WatchKit.h"

namespace audio {
class AacWriter;
}

namespace wk {

// The system's recorder presets: AAC in MPEG-4, mono.
enum class RecorderPreset { NarrowBandSpeech = 0, WideBandSpeech = 1, HighQualityAudio = 2 };
struct RecorderQuality {
    double sampleRate;
    std::int64_t bitRate;
};
RecorderQuality qualityOf(RecorderPreset preset);   // 8 kHz / 24 kbit/s, 16 kHz / 32 kbit/s, 44.1 kHz / 96 kbit/s

// The recorder presentation: records from the audio device's microphone the moment it is shown, into a hidden
// temporary beside `path`, and on Done moves the whole file to `path` (never replacing one) and tells the completion
// it was saved; Cancel keeps nothing. A failure (no microphone, a write that fails) reaches the completion with its
// error; the presenter then dismisses the recorder. The capture thread only fills a ring that the main loop empties
// into the encoder. Main thread.
class AudioRecorderController : public InterfaceController {
public:
    static constexpr double kDrainInterval = 0.05;

    AudioRecorderController(std::string path, RecorderPreset preset, RecorderCompletion completion);
    ~AudioRecorderController() override;

    void willActivate() override;
    void done();
    void cancel();

    std::string const& temporaryPath() const { return m_temporary; }
    bool isRecording() const { return m_queue != nullptr; }

private:
    struct Ring;
    void start();
    void drain();
    void stopCapture();
    void finish(bool saved, fnd::Status const& error);

    std::string m_path;
    std::string m_temporary;
    RecorderQuality m_quality;
    RecorderCompletion m_completion;
    bool m_started = false;
    bool m_finished = false;
    std::shared_ptr<Ring> m_ring;
    std::unique_ptr<audio::CaptureQueue> m_queue;
    std::unique_ptr<audio::AacWriter> m_writer;
    std::shared_ptr<fnd::Timer> m_drainTimer;
    std::int64_t m_framesWritten = 0;
    fnd::Status m_writeError = fnd::Status::success();
    std::shared_ptr<InterfaceLabel> m_time;
};

// The media player presentation: plays the file through the audio layer's player, at once when `autoplay`, and
// tells the completion whether it played to the end, where it ended and an error. Done stops it. Main thread.
class MediaPlayerController : public InterfaceController, private audio::PlayerDelegate {
public:
    MediaPlayerController(std::string path, bool autoplay, PlayerCompletion completion);
    ~MediaPlayerController() override;

    void willActivate() override;
    void done();
    audio::Player* player() const { return m_player.get(); }

private:
    void audioPlayerDidFinishPlaying(audio::Player& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(audio::Player& player, fnd::Status const& error) override;
    void finish(bool toEnd, double endTime, fnd::Status const& error);
    void showTime();

    std::string m_path;
    bool m_autoplay;
    PlayerCompletion m_completion;
    bool m_started = false;
    bool m_finished = false;
    std::shared_ptr<audio::Player> m_player;
    std::shared_ptr<fnd::Timer> m_timeTimer;
    std::shared_ptr<InterfaceLabel> m_time;
};

}
