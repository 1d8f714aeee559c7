/*
 * Two full-screen controllers, one that records the microphone to an AAC file and one that plays a
 * file back. Both begin their work on the first willActivate() and report through finish(), which
 * hands the result to the completion at most once. In the recorder, the capture callback puts
 * samples into a ring, and a repeating main-loop timer takes them out, encodes them into a
 * temporary file and updates the clock. Its Done button stops capture, drains the rest, closes the
 * file and moves it into place. Dismissing can drop the last owner of a screen, so the handlers
 * hold a strong reference to themselves first.
 */
#include "watch/kit/MediaScreens.h"

#include <cerrno>
#include <cstdio>

#include "audio/AacWriter.h"
#include "foundation/FileManager.h"
#include "foundation/Path.h"

namespace wk {

namespace {

// Sound the ring can hold while the main loop is busy: at 44100 Hz this makes 176400 samples,
// against a normal drain every 0.05 s.
constexpr double kRingSeconds = 4;

// Cuts fractions off, so 125.9 gives "2:05", and lets minutes run past an hour, so 3600 gives
// "60:00". Zero, negative, NaN and huge times become 0, which keeps the conversion to int within
// range.
std::string minutesAndSeconds(double t)
{
    int whole = t > 0 && t < 1e9 ? int(t) : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d:%02d", whole / 60, whole % 60);
    return buffer;
}

std::shared_ptr<InterfaceLabel> bigLabel(ui::View& group, char const* name, ui::Rect frame)
{
    return addLabel(group, name, frame, ui::Font::monospacedDigitSystem(30), ui::TextAlignment::Center);
}

std::shared_ptr<InterfaceButton> wideButton(ui::View& group, char const* name, std::string const& title, ui::Rect frame,
                                            std::function<void()> action)
{
    auto b = ui::make<InterfaceButton>();
    b->setName(name);
    b->setTitle(title);
    b->setFrame(frame);
    b->setBackgroundColor(ui::Color::white(0.2));
    b->layer().setCornerRadius(10);
    // The handler captures the action and not the shared pointer b, so the button does not keep
    // itself alive.
    b->addTarget(b.get(), [action = std::move(action)](ui::Control&) { action(); }, ui::TouchUpInside);
    group.addSubview(b);
    return b;
}

fnd::Status audioError(char const* what, audio::OSStatus status)
{
    // The status goes in twice: formatted for people in the text, and as a plain number in the
    // code for callers.
    return fnd::Status::failure(std::string(what) + " (" + audio::formatStatus(status) + ")", int(status));
}

}

RecorderQuality qualityOf(RecorderPreset preset)
{
    switch (preset) {
    case RecorderPreset::NarrowBandSpeech: return { 8000, 24000 };
    case RecorderPreset::WideBandSpeech: return { 16000, 32000 };
    // Leaves the switch for the last return, so a value outside the enum also gets the high
    // quality settings.
    case RecorderPreset::HighQualityAudio: break;
    }
    return { 44100, 96000 };
}

// One writer (the capture thread), one reader (the main loop); samples that find it full are dropped and noted.
struct AudioRecorderController::Ring {
    explicit Ring(std::size_t capacity) : data(capacity) {}
    std::vector<std::int16_t> data;
    // Both counters are running totals that are wrapped just when indexing, so their difference is
    // the number of samples waiting. With a capacity of 32000, written 32100 and read 31900 mean
    // 200 waiting, from slot 31900 on, and the next sample goes to slot 100.
    std::atomic<std::size_t> written { 0 };
    std::atomic<std::size_t> read { 0 };
    std::atomic<bool> overflowed { false };

    void put(std::int16_t const* samples, std::size_t count)
    {
        std::size_t w = written.load(std::memory_order_relaxed);
        // Pairs with the release in take(): a slot counts as free once the reader has finished
        // copying it.
        std::size_t r = read.load(std::memory_order_acquire);
        // A block that does not fit is dropped whole, so samples the reader has yet to take are
        // not overwritten.
        if (data.size() - (w - r) < count) {
            overflowed.store(true, std::memory_order_relaxed);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            data[(w + i) % data.size()] = samples[i];
        // Published after the copy, so the reader cannot see a count that covers samples still
        // being stored.
        written.store(w + count, std::memory_order_release);
    }
    std::size_t take(std::vector<std::int16_t>& out)
    {
        std::size_t r = read.load(std::memory_order_relaxed);
        std::size_t w = written.load(std::memory_order_acquire);
        // Takes the whole backlog at once; an empty ring leaves `out` empty and returns 0.
        out.resize(w - r);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = data[(r + i) % data.size()];
        read.store(w, std::memory_order_release);
        return out.size();
    }
};

AudioRecorderController::AudioRecorderController(std::string path, RecorderPreset preset,
                                                 RecorderCompletion completion)
    : m_path(std::move(path)), m_quality(qualityOf(preset)), m_completion(std::move(completion))
{
    // For "/a/memo.m4a" the temporary is "/a/.memo.m4a.part". Being in the same directory, it
    // reaches its final name without crossing to another volume.
    std::string temporaryName = ".";
    temporaryName += fnd::path::lastPathComponent(m_path);
    temporaryName += ".part";
    m_temporary = fnd::path::appendingPathComponent(fnd::path::deletingLastPathComponent(m_path), temporaryName);
    m_time = bigLabel(group(), "recorderTime", { 0, 20, 156, 40 });
    m_time->setTextColor(ui::Color::rgba(1, 0.25, 0.2));
    m_time->setText("0:00");
    wideButton(group(), "recorderDone", "Done", { 8, 80, 140, 36 }, [this] { done(); });
    wideButton(group(), "recorderCancel", "Cancel", { 8, 124, 140, 36 }, [this] { cancel(); });
}

AudioRecorderController::~AudioRecorderController()
{
    // Capture ends first, then the writer lets go of the file, and then the file is removed. After
    // a successful Done it has already been moved away, so there is nothing left to delete.
    stopCapture();
    m_writer.reset();
    if (fnd::FileManager::exists(m_temporary))
        fnd::FileManager::remove(m_temporary);
}

void AudioRecorderController::willActivate()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    // The screen is activated again each time the interface becomes visible again, and that must
    // not start a second recording.
    if (!m_started) {
        m_started = true;
        start();
    }
}

void AudioRecorderController::start()
{
    auto format = audio::StreamDescription::linearPCM(m_quality.sampleRate, 1, 16);
    audio::OSStatus status = audio::kNoErr;
    m_writer = audio::AacWriter::create(m_temporary, format, m_quality.bitRate, &status);
    if (!m_writer) {
        finish(false, audioError("The recording file could not be made", status));
        return;
    }
    m_ring = std::make_shared<Ring>(std::size_t(m_quality.sampleRate * kRingSeconds));
    // The callback holds the ring weakly, so a late buffer after the controller has gone finds no
    // ring and its samples are ignored.
    std::weak_ptr<Ring> ring = m_ring;
    m_queue = audio::CaptureQueue::make(
        format,
        [ring](audio::CaptureQueue& queue, audio::QueueBuffer* buffer, std::uint32_t frames) {
            if (auto r = ring.lock())
                r->put(static_cast<std::int16_t const*>(buffer->audioData), frames);
            // The buffer goes back even when its samples were dropped; otherwise the queue would
            // run out of its three buffers.
            queue.enqueueBuffer(buffer);
        },
        &status);
    if (m_queue) {
        for (int i = 0; i < 3 && status == audio::kNoErr; ++i) {
            audio::QueueBuffer* buffer = nullptr;
            // Each buffer holds a tenth of a second of 16-bit mono: at 44100 Hz, 4410 frames of 2
            // bytes, or 8820 bytes.
            status = m_queue->allocateBuffer(std::uint32_t(m_quality.sampleRate / 10) * 2, &buffer);
            if (status == audio::kNoErr)
                status = m_queue->enqueueBuffer(buffer);
        }
        if (status == audio::kNoErr)
            status = m_queue->start();
    }
    if (!m_queue || status != audio::kNoErr) {
        // Dropping a queue that failed to start makes isRecording() answer false before the
        // completion hears of the error.
        m_queue.reset();
        finish(false, audioError("The microphone could not start", status));
        return;
    }
    // A weak reference, so that the repeating timer does not keep a dismissed recorder alive.
    auto weak = std::weak_ptr<InterfaceController>(shared_from_this());
    m_drainTimer = fnd::Timer::scheduled(kDrainInterval, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            static_cast<AudioRecorderController&>(*self).drain();
    });
}

// Runs on each timer tick and once more from done(), after capture has stopped. A failed write
// ends the recording here, which is why done() looks at m_finished again after the call.
void AudioRecorderController::drain()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    if (!m_ring || !m_writer)
        return;
    std::vector<std::int16_t> samples;
    if (m_ring->take(samples) && m_writeError.ok) {
        if (auto s = m_writer->write(samples.data(), std::uint32_t(samples.size())); s != audio::kNoErr)
            m_writeError = audioError("The recording could not be written", s);
        m_framesWritten += std::int64_t(samples.size());
    }
    // The sound is mono, so samples and frames are the same count: 88200 at 44100 Hz shows "0:02".
    m_time->setText(minutesAndSeconds(double(m_framesWritten) / m_quality.sampleRate));
    if (!m_writeError.ok && !m_finished) {
        stopCapture();
        finish(false, m_writeError);
    }
}

// Reached from done(), cancel(), a failed write and the destructor, so the queue may already be
// gone.
void AudioRecorderController::stopCapture()
{
    fnd::invalidate(m_drainTimer);
    if (m_queue) {
        m_queue->stop(false);
        m_queue.reset();
    }
}

void AudioRecorderController::done()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    if (m_finished)
        return;
    // No writer and not finished means the screen was never activated; with nothing to save, Done
    // acts as Cancel.
    if (!m_writer) {
        cancel();
        return;
    }
    // Stopping comes before the last drain, which picks up what arrived since the previous tick.
    stopCapture();
    drain();
    if (m_finished)
        return;
    // The file must be closed before the move, so that `path` receives a finished recording.
    if (auto s = m_writer->close(); s != audio::kNoErr) {
        finish(false, audioError("The recording could not be finished", s));
        return;
    }
    m_writer.reset();
    if (auto moved = fnd::FileManager::move(m_temporary, m_path, fnd::Replace::No); !moved.ok) {
        finish(false, moved);
        return;
    }
    // Dismissed before the completion runs, since the interface ignores a new presentation while
    // one is still up.
    dismissController();
    finish(true, fnd::Status::success());
}

void AudioRecorderController::cancel()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    if (m_finished)
        return;
    stopCapture();
    // Releases the file; the destructor then deletes the temporary.
    m_writer.reset();
    dismissController();
    finish(false, fnd::Status::success());
}

void AudioRecorderController::finish(bool saved, fnd::Status const& error)
{
    if (m_finished)
        return;
    // Set before the call, so a completion that comes back into done() or cancel() finds the work
    // finished.
    m_finished = true;
    if (auto completion = std::move(m_completion))
        completion(saved, error);
}

MediaPlayerController::MediaPlayerController(std::string path, bool autoplay, PlayerCompletion completion)
    : m_path(std::move(path)), m_autoplay(autoplay), m_completion(std::move(completion))
{
    auto name = addLabel(group(), "playerName", { 4, 0, 148, 20 }, ui::Font::system(13));
    name->setText(fnd::path::deletingPathExtension(fnd::path::lastPathComponent(m_path)));
    m_time = bigLabel(group(), "playerTime", { 0, 30, 156, 40 });
    m_time->setText("0:00");
    wideButton(group(), "playerDone", "Done", { 8, 110, 140, 36 }, [this] { done(); });
}

MediaPlayerController::~MediaPlayerController()
{
    fnd::invalidate(m_timeTimer);
    if (m_player) {
        // The player is shared and may outlive this screen, so it must forget its delegate before
        // it is stopped.
        m_player->setDelegate(nullptr);
        m_player->stop();
    }
}

void MediaPlayerController::willActivate()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    if (m_started)
        return;
    m_started = true;
    fnd::Status status = fnd::Status::success();
    m_player = audio::Player::make(m_path, &status);
    if (!m_player) {
        dismissController();
        // Uses the player's own error if it gave one, and a general message if it did not.
        finish(false, 0, status.ok ? fnd::Status::failure("The file cannot be played") : status);
        return;
    }
    // Set before play(), so that an early end or decode error still reaches this screen.
    m_player->setDelegate(this);
    if (m_autoplay && !m_player->play()) {
        dismissController();
        finish(false, 0, fnd::Status::failure("There is no sound output to play to"));
        return;
    }
    auto weak = std::weak_ptr<InterfaceController>(shared_from_this());
    m_timeTimer = fnd::Timer::scheduled(0.25, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            static_cast<MediaPlayerController&>(*self).showTime();
    });
}

void MediaPlayerController::showTime()
{
    if (m_player)
        m_time->setText(minutesAndSeconds(m_player->currentTime()));
}

void MediaPlayerController::done()
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    if (m_finished)
        return;
    // The position is read before stop(); without a player it is 0.
    double at = m_player ? m_player->currentTime() : 0;
    if (m_player)
        m_player->stop();
    dismissController();
    finish(false, at, fnd::Status::success());
}

void MediaPlayerController::audioPlayerDidFinishPlaying(audio::Player& player, bool successfully)
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    // A complete playback reports the full length as its end time, an interrupted one the position
    // it reached.
    double at = successfully ? player.duration() : player.currentTime();
    dismissController();
    finish(successfully, at, fnd::Status::success());
}

void MediaPlayerController::audioPlayerDecodeErrorDidOccur(audio::Player& player, fnd::Status const& error)
{
    auto keep = shared_from_this();   // dismissing lets go of this screen
    double at = player.currentTime();
    player.stop();
    dismissController();
    finish(false, at, error);
}

void MediaPlayerController::finish(bool toEnd, double endTime, fnd::Status const& error)
{
    if (m_finished)
        return;
    m_finished = true;
    // Ends the clock updates even if the presenter keeps the controller after the completion.
    fnd::invalidate(m_timeTimer);
    if (auto completion = std::move(m_completion))
        completion(toEnd, endTime, error);
}

}
