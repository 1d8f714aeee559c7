/*
 * Plays audio files, either through a PulseAudio writer thread or through a silent null output
 * that follows the main loop's clock. On both paths frames go from the decoder, through the time
 * stretcher when the tempo is not 1, into a mixer that applies volume and gathers meter levels.
 * The null output has no thread: calls that depend on progress, and a timer, first consume the
 * frames now due and then read or change state. A mutex in each player guards what the writer
 * shares, and delegate calls are posted to the main loop.
 */
#include "audio/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include <pulse/simple.h>
#include <soundtouch/SoundTouch.h>

#include "audio/Device.h"
#include "audio/detail/Decoder.h"
#include "audio/detail/Players.h"
#include "foundation/RunLoop.h"

static_assert(std::is_same_v<soundtouch::SAMPLETYPE, float>, "SoundTouch must be built with float samples");

namespace audio {

namespace {

constexpr double kTick = 0.01;   // the sound server's write size, in seconds
// The null output decodes ahead in blocks of this many frames and consumes them as the clock moves.
constexpr std::uint32_t kAheadFrames = 16384;
// Tolerance of the frames-due computation, so that a clock reading a rounding error short of a frame counts it.
constexpr double kFrameSlack = 1e-3;

// Amplitude ratio to decibels: 0.5 gives about -6.02. Zero is answered with the floor directly,
// because its logarithm is minus infinity.
float toDb(double ratio) { return ratio > 0 ? std::max(kLevelFloorDb, float(20 * std::log10(ratio))) : kLevelFloorDb; }

// Guards g_players only. It is released before a player's own lock is taken, so the two are not
// held together.
std::mutex g_registryLock;
std::set<Player*> g_players;

}

// Methods whose names end in Locked expect the caller to hold `lock` and do not take it
// themselves; the mutex is not recursive, so locking again inside them would hang.
struct Player::Impl {
    Player* self = nullptr;
    std::string path;
    std::unique_ptr<detail::Decoder> decoder;
    PlayerSettings settings;
    double rateHz = 0;
    std::uint32_t channels = 1;
    std::int64_t lengthFrames = 0;
    PlayerDelegate* delegate = nullptr;

    mutable std::mutex lock;   // what the sound server's writer thread shares with the main thread
    std::int64_t sourceFrame = 0;   // next frame the decoder gives
    soundtouch::SoundTouch stretcher;
    bool stretching = false;
    // Set once the decoder is exhausted or fails while stretching. The stretcher may still hold
    // frames then, so this alone does not mean that playback is over; a seek clears it.
    bool decoderEnded = false;
    bool playing = false;
    bool enableRate = false;
    float rate = 1, pan = 0, volume = 1;
    std::vector<float> scratch, stretched;

    std::atomic<bool> metering { false };
    // Sums and peaks gathered by mix since the last updateMeters, which turns them into the
    // decibel values below and starts them again from zero.
    double sumSquares[2] = {}, peak[2] = {};
    std::int64_t meterFrames = 0;
    float averageDb[2] = { kLevelFloorDb, kLevelFloorDb }, peakDb[2] = { kLevelFloorDb, kLevelFloorDb };

    // Outputs.
    Backend output = Backend::Null;
    bool prepared = false;
    // Zero when no wake is pending.
    fnd::RunLoop::Token tick = 0;

    // The null output: frames are consumed as a function of the clock, from frames decoded (and stretched) ahead.
    // The position is anchorSource + consumed x rate, so it is exact whenever it is asked, whichever timer asks.
    double anchorTime = 0;          // clock time when consumption last restarted
    float tempo = 1;                // the tempo the frames ahead are made at
    double anchorSource = 0;        // source frame at that moment
    std::int64_t consumed = 0;      // output frames consumed since then
    std::vector<float> ahead;       // output frames decoded ahead, interleaved in the file's channels
    // The unconsumed frames are those from aheadStart up to aheadStart + aheadFrames. Consuming
    // moves the start forward, and produceLocked moves the rest back to the front.
    std::size_t aheadStart = 0, aheadFrames = 0;   // in frames
    bool producerDone = false;      // the decoder (and stretcher) has given its last frame
    bool aheadSkipped = false;      // some frames ahead were decoded without their samples (nothing meters them)
    // A decode error is kept here until the frames made before it have been consumed, and is
    // reported only then.
    OSStatus producerStatus = kNoErr;

    // The sound server: a writer thread renders 10 ms at a time.
    pa_simple* stream = nullptr;
    std::thread writer;
    std::condition_variable wake;
    bool writerExit = false;
    // Asks the writer to drop the sound already queued at the server, after a pause or a seek.
    bool flushPending = false;

    double positionLocked() const
    {
        // With an anchor at source frame 44100, 22050 frames consumed at tempo 2 and a rate of
        // 44100, this gives 88200 / 44100 = 2 seconds.
        if (output == Backend::Null)
            return std::clamp((anchorSource + double(consumed) * tempo) / rateHz, 0.0,
                              double(lengthFrames) / rateHz);
        // The decoder runs ahead of what the stretcher has handed out, so what it still holds is
        // taken off. Its finished frames count as output and are scaled back to source frames:
        // 44100 read, 1000 unprocessed and 2000 finished at rate 1.5 leave 44100 - 1000 - 3000 =
        // 40100.
        double frames = double(sourceFrame);
        if (stretching)
            frames -= double(stretcher.numUnprocessedSamples()) + double(stretcher.numSamples()) * effectiveRate();
        return std::clamp(frames / rateHz, 0.0, double(lengthFrames) / rateHz);
    }

    float effectiveRate() const { return enableRate ? rate : 1.0f; }

    // Moves playback to the nearest frame within the file: 1.5 seconds at 44100 Hz is frame 66150.
    // Whatever was made from the old position is dropped, in the stretcher and in the frames
    // ahead, and the end and error marks are cleared so that a finished file can play again. It
    // does not start, stop or reschedule anything; a caller whose player goes on playing must call
    // scheduleWakeLocked afterwards.
    void seekLocked(double seconds)
    {
        auto frame = std::int64_t(std::llround(std::clamp(seconds, 0.0, double(lengthFrames) / rateHz) * rateHz));
        stretcher.clear();
        decoder->seek(frame);
        sourceFrame = frame;
        decoderEnded = false;
        anchorSource = double(frame);
        anchorTime = fnd::RunLoop::main().now();
        consumed = 0;
        aheadStart = aheadFrames = 0;
        producerDone = false;
        aheadSkipped = false;
        producerStatus = kNoErr;
    }

    void applyRateLocked()
    {
        // Rates within 0.0001 of 1 bypass the stretcher.
        bool want = std::fabs(effectiveRate() - 1.0f) > 1e-4f;
        float const wantTempo = want ? effectiveRate() : 1.0f;
        // The null output's frames ahead were made at the old tempo: drop them and go on from where playback is.
        if (want != stretching || (output == Backend::Null && wantTempo != tempo)) {
            // The position is read before `tempo` changes, because the null output multiplies the
            // frames consumed by the tempo they were made at.
            double at = positionLocked();
            stretching = want;
            tempo = wantTempo;
            seekLocked(at);
        }
        tempo = wantTempo;
        if (stretching)
            stretcher.setTempo(effectiveRate());
    }

    // Produces up to `frames` frames of stereo output into `out` (nullptr: discard); answers the frames made and
    // sets *ended when the file is exhausted, *status on a decode error.
    std::uint32_t renderLocked(std::uint32_t frames, float* out, bool* ended, OSStatus* status)
    {
        std::uint32_t made = 0;
        // Each chunk is mixed out before the next is read, so every pass reuses the start of this
        // buffer.
        scratch.resize(std::size_t(frames) * channels);
        while (made < frames) {
            std::uint32_t got = 0;
            float* chunk = scratch.data();
            if (!stretching) {
                got = decoder->read(chunk, frames - made, status);
                sourceFrame += got;
            } else {
                // The stretcher gives output only after enough input, so it is fed 1024 frames at
                // a time until the request can be met. At the end of the file the flush pushes out
                // what it still holds.
                while (stretcher.numSamples() < frames - made && !decoderEnded) {
                    stretched.resize(1024 * std::size_t(channels));
                    auto n = decoder->read(stretched.data(), 1024, status);
                    sourceFrame += n;
                    if (n > 0)
                        stretcher.putSamples(stretched.data(), n);
                    if (n == 0 || *status) {
                        stretcher.flush();
                        decoderEnded = true;
                    }
                }
                got = stretcher.receiveSamples(chunk, frames - made);
            }
            if (got == 0 || *status) {
                // Only a pass that yields nothing counts as the end. Frames that arrive together
                // with an error are still mixed below before the loop stops.
                if (got == 0)
                    *ended = true;
                if (got == 0)
                    break;
            }
            mix(chunk, got, out ? out + std::size_t(made) * 2 : nullptr);
            made += got;
            if (*status)
                break;
        }
        return made;
    }

    // Applies volume, meters the result, then applies pan, so meters follow the volume but not the
    // pan. Mono goes to both sides and is metered as channel 0 alone; of a file with more channels
    // only the first two are used. With a null `out` it only meters.
    void mix(float const* in, std::uint32_t frames, float* out)
    {
        bool meter = metering.load(std::memory_order_relaxed);
        if (!meter && !out)
            return;
        // Pan lowers the opposite side and never raises the near one: 0.5 gives left 0.5 and right
        // 1, and 0 leaves both at 1.
        float left = std::min(1.0f, 1.0f - pan), right = std::min(1.0f, 1.0f + pan);
        for (std::uint32_t i = 0; i < frames; ++i) {
            float l = in[i * channels] * volume;
            float r = channels > 1 ? in[i * channels + 1] * volume : l;
            if (meter) {
                sumSquares[0] += double(l) * l;
                peak[0] = std::max(peak[0], double(std::fabs(l)));
                if (channels > 1) {
                    sumSquares[1] += double(r) * r;
                    peak[1] = std::max(peak[1], double(std::fabs(r)));
                }
            }
            if (out) {
                out[2 * i] = l * left;
                out[2 * i + 1] = r * right;
            }
        }
        if (meter)
            meterFrames += frames;
    }

    // After the end or a decode error: stops, goes back to the start and tells the delegate on the main thread.
    void finishLocked(bool successfully, OSStatus error)
    {
        playing = false;
        if (tick)
            fnd::RunLoop::main().cancel(tick);
        tick = 0;
        seekLocked(0);
        // The callback is posted because the caller holds `lock`, and a delegate calling back into
        // the player would block on it. The weak pointer makes the post do nothing if the player
        // is gone by then.
        auto weak = std::weak_ptr<Player>(self->weak_from_this());
        fnd::RunLoop::main().post([weak, successfully, error] {
            auto player = weak.lock();
            if (!player || !player->m_impl->delegate)
                return;
            if (error) {
                player->m_impl->delegate->audioPlayerDecodeErrorDidOccur(
                    *player, fnd::Status::failure("the file could not be decoded (" + formatStatus(error) + ")", error));
                // The error callback may have cleared the delegate, so it is looked up again
                // before the second call.
                if (!player->m_impl->delegate)
                    return;
            }
            player->m_impl->delegate->audioPlayerDidFinishPlaying(*player, successfully);
        });
    }

    // --- null output: the main loop's clock consumes frames ---------------------------------------------------

    // Decodes (and stretches) until a block is ahead or the file is exhausted.
    void produceLocked()
    {
        if (aheadStart > 0) {
            std::copy(ahead.begin() + std::ptrdiff_t(aheadStart * channels),
                      ahead.begin() + std::ptrdiff_t((aheadStart + aheadFrames) * channels), ahead.begin());
            aheadStart = 0;
        }
        // Twice the block size, because a pass may start with up to 16383 frames ahead and add
        // 16384 more, which makes 32767.
        ahead.resize(std::size_t(kAheadFrames) * 2 * channels);
        while (!producerDone && aheadFrames < kAheadFrames) {
            float* to = ahead.data() + aheadFrames * channels;
            std::uint32_t want = kAheadFrames;
            OSStatus status = kNoErr;
            std::uint32_t got = 0;
            if (!stretching) {
                // Without metering nothing looks at the samples of the null output.
                bool const needed = metering.load(std::memory_order_relaxed);
                // Skipping still advances the decoder and counts frames, so position and end of
                // file come out as if they had been read. The stretching branch must read real
                // samples, since its frame count comes from the stretcher's output.
                got = needed ? decoder->read(to, want, &status) : decoder->skip(want, &status);
                aheadSkipped = aheadSkipped || (!needed && got > 0);
                sourceFrame += got;
                if (got == 0 || status)
                    producerDone = true;
            } else {
                while (stretcher.numSamples() < want && !decoderEnded) {
                    stretched.resize(4096 * std::size_t(channels));
                    auto n = decoder->read(stretched.data(), 4096, &status);
                    sourceFrame += n;
                    if (n > 0)
                        stretcher.putSamples(stretched.data(), n);
                    if (n == 0 || status) {
                        stretcher.flush();
                        decoderEnded = true;
                    }
                }
                got = stretcher.receiveSamples(to, want);
                // After an error or the end, the stretcher is drained over as many passes as it
                // takes before production counts as done.
                if (decoderEnded && stretcher.numSamples() == 0)
                    producerDone = true;
            }
            aheadFrames += got;
            if (status)
                producerStatus = status;
        }
    }

    // Consumes what the clock says has played since the last call, meters it, and finishes at the end. Answers
    // whether the player is still playing.
    bool catchUpLocked()
    {
        if (!playing || output != Backend::Null)
            return playing;
        double const now = fnd::RunLoop::main().now();
        // Counted from the anchor rather than from the last call, so rounding does not build up:
        // 0.5 seconds at 44100 Hz is 22050 frames. A reading of 440.9995 frames becomes 441 with
        // the slack.
        auto due = std::int64_t(std::floor((now - anchorTime) * rateHz + kFrameSlack));
        // After a long gap between calls this runs through several blocks, decoding each as the
        // one before is used up.
        while (due > consumed) {
            if (aheadFrames == 0) {
                produceLocked();
                if (aheadFrames == 0) {
                    finishLocked(!producerStatus, producerStatus);
                    return false;
                }
            }
            auto n = std::size_t(std::min<std::int64_t>(due - consumed, std::int64_t(aheadFrames)));
            mix(ahead.data() + aheadStart * channels, std::uint32_t(n), nullptr);
            aheadStart += n;
            aheadFrames -= n;
            consumed += std::int64_t(n);
            if (aheadFrames == 0)
                aheadSkipped = false;
        }
        // Ends at once when the last frame has been consumed, rather than waiting for a later
        // frame to fall due.
        if (aheadFrames == 0 && producerDone) {
            finishLocked(!producerStatus, producerStatus);
            return false;
        }
        return true;
    }

    // Restarts consumption at the clock's present, where playback is.
    void reanchorLocked()
    {
        anchorSource += double(consumed) * tempo;
        consumed = 0;
        anchorTime = fnd::RunLoop::main().now();
    }

    // Wakes when the frames ahead are used up: there the file ends or the next block is decoded.
    void scheduleWakeLocked()
    {
        if (tick)
            fnd::RunLoop::main().cancel(tick);
        tick = 0;
        if (!playing || output != Backend::Null)
            return;
        // Refilling below 8192 frames keeps wakes apart: at 44100 Hz that many frames last about
        // 0.19 seconds. A file with no frames gets a delay of zero and finishes on its first wake.
        if (aheadFrames < kAheadFrames / 2)
            produceLocked();
        // Half the slack early, so that a clock that sums to the end a rounding error short still reaches it.
        double const at = anchorTime + (double(consumed + std::int64_t(aheadFrames)) - kFrameSlack / 2) / rateHz;
        double const delay = std::max(0.0, at - fnd::RunLoop::main().now());
        tick = fnd::RunLoop::main().after(delay, [this] { onWake(); }, this);
    }

    void onWake()
    {
        // The timer has fired, so its token must not be cancelled later.
        tick = 0;
        std::lock_guard held(lock);
        if (catchUpLocked())
            scheduleWakeLocked();
    }

    // --- sound server output -------------------------------------------------------------------------------------

    bool openStream()
    {
        pa_sample_spec spec {};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = std::uint32_t(rateHz);
        spec.channels = 2;
        pa_buffer_attr attr;
        // Sets each field to the all-ones value by which PulseAudio chooses its own default; only
        // the target length is then given.
        std::memset(&attr, 0xff, sizeof attr);
        // A tenth of a second in bytes, at 4 bytes per stereo frame of 16-bit samples: 44100 Hz
        // gives 4410 × 4 = 17640.
        attr.tlength = std::uint32_t(rateHz * 0.1) * 4;
        int error = 0;
        auto const& server = Device::current().pulseServer;
        stream = pa_simple_new(server.empty() ? nullptr : server.c_str(), "Murmurcase", PA_STREAM_PLAYBACK, nullptr,
                               "Playback", &spec, nullptr, &attr, &error);
        if (!stream)
            return false;
        writer = std::thread([this] { writeLoop(); });
        return true;
    }

    // Does nothing harmful when no stream is open, and leaves the state ready for openStream to be
    // called again.
    void closeStream()
    {
        {
            // The lock is given up before the join, because the writer needs it to wake and see
            // writerExit. The stream is freed only after the join, since the writer uses it
            // without the lock.
            std::lock_guard held(lock);
            writerExit = true;
            wake.notify_all();
        }
        if (writer.joinable())
            writer.join();
        if (stream)
            pa_simple_free(stream);
        stream = nullptr;
        writerExit = false;
    }

    void writeLoop()
    {
        auto const frames = std::uint32_t(std::max(1.0, rateHz * kTick));
        std::vector<float> mixed(std::size_t(frames) * 2);
        std::vector<std::int16_t> pcm(mixed.size());
        for (;;) {
            std::uint32_t made = 0;
            {
                std::unique_lock held(lock);
                // Sleeps while paused. Exit is checked first and a flush before rendering, so old
                // sound is dropped before new frames are made.
                wake.wait(held, [&] { return writerExit || playing || flushPending; });
                if (writerExit)
                    return;
                if (flushPending) {
                    flushPending = false;
                    held.unlock();
                    pa_simple_flush(stream, nullptr);
                    continue;
                }
                bool ended = false;
                OSStatus status = kNoErr;
                made = renderLocked(frames, mixed.data(), &ended, &status);
                if (status || ended)
                    finishLocked(!status, status);
            }
            for (std::size_t i = 0; i < std::size_t(made) * 2; ++i)
                pcm[i] = std::int16_t(std::lrint(std::clamp(mixed[i], -1.0f, 1.0f) * 32767.0f));
            int error = 0;
            // Written without the lock, because the call blocks while the server's buffer is full.
            // That wait is what paces the loop, and it leaves the main thread free to use the
            // player meanwhile.
            if (made > 0 && pa_simple_write(stream, pcm.data(), std::size_t(made) * 4, &error) < 0) {
                std::lock_guard held(lock);
                finishLocked(false, kErrDeviceFailed);
            }
        }
    }
};

Player::Player() : m_impl(std::make_unique<Impl>()) {}

Player::~Player()
{
    {
        // Leaves the registry first, so that pauseAllPlayers no longer finds this player while it
        // is being taken down.
        std::lock_guard held(g_registryLock);
        g_players.erase(this);
    }
    if (m_impl->tick)
        fnd::RunLoop::main().cancel(m_impl->tick);
    // Joins the writer, which works on Impl, before Impl is destroyed.
    m_impl->closeStream();
}

// Answers null, with the reason in `status` if given, when no decoder opens the file. The output
// is chosen here for the player's whole life; a backend other than Pulse gets the null output. No
// stream is opened yet.
std::shared_ptr<Player> Player::make(std::string const& path, fnd::Status* status)
{
    OSStatus s = kNoErr;
    auto decoder = detail::openDecoder(path, &s);
    if (!decoder) {
        if (status)
            *status = fnd::Status::failure("cannot open \"" + path + "\" (" + formatStatus(s) + ")", s);
        return nullptr;
    }
    std::shared_ptr<Player> player(new Player());
    auto& impl = *player->m_impl;
    impl.self = player.get();
    impl.path = path;
    impl.rateHz = decoder->sampleRate();
    impl.channels = decoder->channels();
    impl.lengthFrames = decoder->lengthFrames();
    impl.settings = { impl.rateHz, std::int64_t(impl.channels), std::int64_t(decoder->bitDepth()) };
    impl.decoder = std::move(decoder);
    impl.stretcher.setSampleRate(std::uint32_t(impl.rateHz));
    impl.stretcher.setChannels(impl.channels);
    impl.output = Device::backend() == Backend::Pulse ? Backend::Pulse : Backend::Null;
    {
        std::lock_guard held(g_registryLock);
        g_players.insert(player.get());
    }
    if (status)
        *status = fnd::Status::success();
    return player;
}

std::string const& Player::path() const { return m_impl->path; }
PlayerSettings Player::settings() const { return m_impl->settings; }
std::int64_t Player::numberOfChannels() const { return m_impl->channels; }
double Player::duration() const { return double(m_impl->lengthFrames) / m_impl->rateHz; }

double Player::currentTime() const
{
    std::lock_guard held(m_impl->lock);
    m_impl->catchUpLocked();
    return m_impl->positionLocked();
}

void Player::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    std::lock_guard held(m_impl->lock);
    // Meters what played up to now before those frames are dropped. If the file has just ended,
    // the finish is handled first and the seek then applies to the stopped player.
    m_impl->catchUpLocked();
    m_impl->seekLocked(seconds);
    m_impl->scheduleWakeLocked();
    if (m_impl->stream)
        m_impl->flushPending = true, m_impl->wake.notify_all();
}

// Repeated calls succeed without opening anything twice, until stop clears the mark. The null
// output has nothing to open.
bool Player::prepareToPlay()
{
    auto& impl = *m_impl;
    if (impl.prepared)
        return true;
    if (!Device::problem().empty())
        return false;
    if (impl.output == Backend::Pulse && !impl.openStream())
        return false;
    impl.prepared = true;
    return true;
}

bool Player::play()
{
    auto& impl = *m_impl;
    if (!prepareToPlay())
        return false;
    std::lock_guard held(impl.lock);
    if (impl.playing)
        return true;
    impl.reanchorLocked();
    // A rate set while stopped takes effect here, since the setters apply it only to a playing
    // player.
    impl.applyRateLocked();
    impl.playing = true;
    if (impl.output == Backend::Null) {
        impl.scheduleWakeLocked();
    } else {
        impl.wake.notify_all();
    }
    return true;
}

void Player::pause()
{
    auto& impl = *m_impl;
    std::lock_guard held(impl.lock);
    // False means the player was already stopped or has just reached its end, so nothing is left
    // to pause.
    if (!impl.catchUpLocked())
        return;
    impl.playing = false;
    if (impl.tick)
        fnd::RunLoop::main().cancel(impl.tick);
    impl.tick = 0;
    if (impl.stream)
        impl.flushPending = true, impl.wake.notify_all();
}

// Keeps the position, as pause does, but closes the output; the next play opens it again.
void Player::stop()
{
    pause();
    m_impl->closeStream();
    m_impl->prepared = false;
}

bool Player::isPlaying() const
{
    std::lock_guard held(m_impl->lock);
    return m_impl->catchUpLocked();
}

bool Player::enableRate() const { return m_impl->enableRate; }

void Player::setEnableRate(bool enable)
{
    std::lock_guard held(m_impl->lock);
    bool const playing = m_impl->catchUpLocked();
    if (playing)
        m_impl->reanchorLocked();
    m_impl->enableRate = enable;
    if (playing) {
        m_impl->applyRateLocked();
        m_impl->scheduleWakeLocked();
    }
}

float Player::rate() const { return m_impl->rate; }

void Player::setRate(float rate)
{
    if (!std::isfinite(rate))
        return;
    std::lock_guard held(m_impl->lock);
    bool const playing = m_impl->catchUpLocked();
    if (playing)
        m_impl->reanchorLocked();
    // Stored even while enableRate is off, when playback stays at tempo 1.
    m_impl->rate = std::clamp(rate, 0.5f, 4.0f);
    if (playing) {
        m_impl->applyRateLocked();
        m_impl->scheduleWakeLocked();
    }
}

float Player::pan() const { return m_impl->pan; }

void Player::setPan(float pan)
{
    if (!std::isfinite(pan))
        return;
    // No catching up is needed here, because pan does not affect the meters.
    std::lock_guard held(m_impl->lock);
    m_impl->pan = std::clamp(pan, -1.0f, 1.0f);
}

float Player::volume() const { return m_impl->volume; }

void Player::setVolume(float volume)
{
    if (!std::isfinite(volume))
        return;
    std::lock_guard held(m_impl->lock);
    m_impl->catchUpLocked();   // what played until now was metered at the old volume
    m_impl->volume = std::clamp(volume, 0.0f, 1.0f);
}

bool Player::isMeteringEnabled() const { return m_impl->metering.load(); }
void Player::setMeteringEnabled(bool enabled)
{
    auto& impl = *m_impl;
    std::lock_guard held(impl.lock);
    // Frames due before the switch are consumed under the old setting.
    bool const playing = impl.catchUpLocked();
    impl.metering.store(enabled);
    // Frames decoded ahead without their samples are decoded again, from where playback is, to be metered.
    if (enabled && impl.aheadSkipped && impl.output == Backend::Null) {
        impl.seekLocked(impl.positionLocked());
        if (playing)
            impl.scheduleWakeLocked();
    }
}

// Levels cover the time since the previous call: the average is the root mean square, and a steady
// amplitude of 0.5 reads about -6.02 dB. If nothing was metered in between, both values fall to
// the floor.
void Player::updateMeters()
{
    auto& impl = *m_impl;
    std::lock_guard held(impl.lock);
    impl.catchUpLocked();
    for (int c = 0; c < 2; ++c) {
        if (impl.meterFrames > 0 && impl.metering.load()) {
            impl.averageDb[c] = toDb(std::sqrt(impl.sumSquares[c] / double(impl.meterFrames)));
            impl.peakDb[c] = toDb(impl.peak[c]);
        } else {
            impl.averageDb[c] = impl.peakDb[c] = kLevelFloorDb;
        }
        impl.sumSquares[c] = impl.peak[c] = 0;
    }
    // Reset after the loop, because both channels divide by it.
    impl.meterFrames = 0;
}

// Answers what the last updateMeters worked out; it measures nothing itself.
float Player::averagePowerForChannel(std::int64_t channel) const
{
    if (channel < 0 || channel >= std::int64_t(m_impl->channels))
        return kLevelFloorDb;
    std::lock_guard held(m_impl->lock);
    return m_impl->averageDb[channel];
}

float Player::peakPowerForChannel(std::int64_t channel) const
{
    if (channel < 0 || channel >= std::int64_t(m_impl->channels))
        return kLevelFloorDb;
    std::lock_guard held(m_impl->lock);
    return m_impl->peakDb[channel];
}

void Player::setDelegate(PlayerDelegate* delegate) { m_impl->delegate = delegate; }
PlayerDelegate* Player::delegate() const { return m_impl->delegate; }

namespace detail {

void pauseAllPlayers()
{
    // Works on a copy, so that the registry lock is free while each pause waits for its player's
    // lock.
    std::vector<Player*> players;
    {
        std::lock_guard held(g_registryLock);
        players.assign(g_players.begin(), g_players.end());
    }
    for (auto* p : players)
        p->pause();
}

}

}
