/*
 * Fills caller-allocated buffers with captured PCM on a thread of its own and passes them to the
 * callback. The controlling thread changes the state or sets a request flag under `lock`, notifies
 * `wake`, and waits on `done` until the capture thread has acted. Frames come from blocking reads
 * of a device, or are rendered by frame number from a generated source, as far as the steady
 * clock, run-loop ticks or explicit releases allow. The callback runs with the lock released, so
 * it can enqueue buffers. Buffers are allocated and enqueued before frames can be stored;
 * dispose() ends the thread for good.
 */
#include "audio/CaptureQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/Device.h"
#include "audio/detail/Capture.h"
#include "audio/detail/Synthetic.h"
#include "foundation/RunLoop.h"

namespace audio {

namespace {

enum class RunState { Stopped, Running, Paused };

// Takes an amplitude ratio: 1 gives 0 dB, 0.5 about -6 dB, and anything at or below 1e-8, zero
// included, gives the floor of -160.
float toDb(double ratio) { return ratio > 0 ? std::max(kLevelFloorDb, float(20 * std::log10(ratio))) : kLevelFloorDb; }

}

struct CaptureQueue::Impl final : detail::FrameReleaser {
    CaptureQueue* self = nullptr;
    StreamDescription format;
    Callback callback;
    std::shared_ptr<CaptureSource> source;
    SyntheticSource* synthetic = nullptr;   // set when the source is the synthetic one (pacing)
    SyntheticPacing pacing = SyntheticPacing::Clock;
    fnd::Clock* clock = nullptr;
    std::int64_t blockFrames = 441;

    struct Buffer {
        QueueBuffer header;
        std::vector<std::uint8_t> storage;
        bool queued = false;
    };
    // Held by pointer so that the QueueBuffer addresses given to the caller stay valid when this
    // vector grows.
    std::vector<std::unique_ptr<Buffer>> buffers;

    mutable std::mutex lock;
    std::condition_variable wake;   // the capture thread waits here
    std::condition_variable done;   // the controlling thread waits here
    // A buffer is either waiting here, being filled as `current`, or with the caller.
    // enqueueBuffer() relies on this to refuse one that the queue already holds.
    std::deque<Buffer*> queued;
    Buffer* current = nullptr;      // being filled
    std::uint32_t filledFrames = 0;
    RunState state = RunState::Stopped;
    bool started = false;
    bool exiting = false;
    bool busy = false;              // rendering, reading or in the callback, outside the lock
    bool flushRequested = false;
    bool deviceFailed = false;
    bool disposed = false;
    std::thread thread;
    std::thread::id captureThreadId;

    // Generated sources: absolute frame numbers since the first start.
    double startTime = 0;
    // The next frame to render. Ordinary rendering goes no further than `released`, which the
    // clock, a tick or releaseFrames() moves forward.
    std::int64_t nextFrame = 0;
    std::int64_t released = 0;
    fnd::RunLoop::Token tick = 0;

    // Metering: accumulated on the capture thread, published per block into the slot. A generated source in real
    // time is measured when asked instead (its samples are a function of the frame number), so that its thread
    // wakes once a buffer, not once a block.
    std::atomic<bool> metering { false };
    // Guards `measuredBlock` and `meterScratch` between level queries. It is taken before `lock`,
    // never while `lock` is held; keep that order, or the two can deadlock.
    std::mutex meterLock;
    std::int64_t measuredBlock = -1;                // the block last measured when asked
    std::vector<std::uint8_t> meterScratch;
    std::int64_t runFirstFrame = 0;                 // the first frame of the current run (since start or resume)
    // A pause or stop has the capture thread take the frames up to `catchUpTo` into the buffers it holds.
    bool catchUpRequested = false;
    std::int64_t catchUpTo = 0;
    double sumSquares[2] = {};
    double peak[2] = {};
    std::int64_t meterFrames = 0;
    std::atomic<float> slotAverage[2] = { kLevelFloorDb, kLevelFloorDb };
    std::atomic<float> slotPeak[2] = { kLevelFloorDb, kLevelFloorDb };

    ~Impl() override = default;

    bool onCaptureThread() const { return std::this_thread::get_id() == captureThreadId; }
    // A generated source whose frames come as the steady clock runs (not stepped, not released by run-loop ticks).
    bool inRealTime() const
    {
        return source->isGenerated() && (!synthetic || (pacing == SyntheticPacing::Clock && !clock->isManual()));
    }
    std::int64_t framesOf(Buffer const* b) const { return b->header.audioDataBytesCapacity / frameBytes(); }
    OSStatus injected(QueueCall call) { return source->failureFor(call); }
    std::uint32_t frameBytes() const { return format.bytesPerFrame; }

    std::int64_t frameAt(double t) const
    {
        // The small addend keeps rounding error from losing a frame: 0.01 s at 44100 Hz may
        // compute as 440.9999999 and must still count as 441.
        return std::int64_t(std::floor((t - startTime) * format.sampleRate + 1e-6));
    }

    // --- capture thread -------------------------------------------------------------------------------------

    Buffer* takeBuffer()
    {
        // A buffer that is partly filled stays current across pauses and loop turns; the next one
        // is taken only when there is none, so buffers are filled in the order they were enqueued.
        if (!current && !queued.empty()) {
            current = queued.front();
            queued.pop_front();
            current->queued = false;
            filledFrames = 0;
        }
        return current;
    }

    void measure(void const* data, std::uint32_t frames)
    {
        if (!metering.load(std::memory_order_relaxed) || inRealTime())
            return;
        // The sums carry over from call to call, so a meter block may span several reads or
        // buffers. Samples are scaled by the size of the most negative value: a 16-bit sample of
        // 16384 becomes 0.5, and -32768 reaches exactly full scale.
        auto const ch = format.channelsPerFrame;
        double const full = format.bitsPerChannel == 16 ? 32768.0 : 2147483648.0;
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (std::uint32_t c = 0; c < ch; ++c) {
                double v = format.bitsPerChannel == 16 ? static_cast<std::int16_t const*>(data)[i * ch + c]
                                                       : static_cast<std::int32_t const*>(data)[i * ch + c];
                v /= full;
                sumSquares[c] += v * v;
                peak[c] = std::max(peak[c], std::fabs(v));
            }
            if (++meterFrames >= blockFrames)
                publishLevels();
        }
    }

    void publishLevels()
    {
        // Publishes the root mean square and the peak of the block, then clears both for the next
        // one. The slots are atomics because currentLevelMeterDB() reads them without taking
        // `lock`.
        for (std::uint32_t c = 0; c < format.channelsPerFrame; ++c) {
            slotAverage[c].store(toDb(std::sqrt(sumSquares[c] / double(meterFrames))), std::memory_order_relaxed);
            slotPeak[c].store(toDb(peak[c]), std::memory_order_relaxed);
            sumSquares[c] = peak[c] = 0;
        }
        meterFrames = 0;
    }

    // Hands the current buffer to the callback; called with the lock held, returns with it held.
    void deliver(std::unique_lock<std::mutex>& held)
    {
        Buffer* b = current;
        // Cleared before the lock is released, so that the callback may enqueue this same buffer
        // again. `busy` tells the controlling thread that a callback is still in progress. The
        // state may have changed by the time the lock is held again, so callers must check it
        // afresh.
        current = nullptr;
        b->header.audioDataByteSize = filledFrames * frameBytes();
        auto frames = filledFrames;
        filledFrames = 0;
        busy = true;
        held.unlock();
        callback(*self, &b->header, frames);
        held.lock();
        busy = false;
        done.notify_all();
    }

    bool caughtUp() const
    {
        if (state != RunState::Running || exiting)
            return true;
        // Having no buffer also counts as caught up. Otherwise releaseFrames() or onTick() would
        // wait forever when the callback keeps its buffers.
        return nextFrame >= released || (!current && queued.empty());
    }

    void run()
    {
        // Each turn of the loop does one piece of work and then looks at everything again, because
        // delivering and reading release the lock. Requests come before the state test, so a
        // paused queue can still be flushed.
        std::unique_lock held(lock);
        while (!exiting) {
            if (catchUpRequested) {
                // Only into the buffers at hand: a buffer the callback hands back comes in its own time.
                while (state == RunState::Running && nextFrame < catchUpTo && takeBuffer())
                    renderInto(held, catchUpTo);
                catchUpRequested = false;
                done.notify_all();
                continue;
            }
            if (flushRequested) {
                // A current buffer without frames stays where it is, and the callback is not
                // called for it. The flag is cleared only after deliver() returns, which is what
                // makes flush() wait for the callback.
                if (current && filledFrames > 0)
                    deliver(held);
                flushRequested = false;
                done.notify_all();
                continue;
            }
            // After a device failure the thread rests here, with the state still Running, until
            // start() clears the flag or a request or disposal wakes it.
            if (state != RunState::Running || deviceFailed) {
                done.notify_all();
                wake.wait(held);
                continue;
            }
            if (source->isGenerated()) {
                bool const realTime = inRealTime();
                if (realTime)
                    released = frameAt(clock->now());
                // Renders one piece at a time, so a pause, stop or flush request is noticed
                // between pieces even when many frames are due.
                if (nextFrame < released && takeBuffer()) {
                    renderInto(held, released);
                    continue;
                }
                done.notify_all();
                if (realTime) {
                    // Until the buffer at hand is full; without one, until one comes (an enqueue wakes the thread).
                    Buffer const* next = current ? current : queued.empty() ? nullptr : queued.front();
                    double wait = 1;
                    if (next) {
                        // With 4410-frame buffers at 44100 Hz and 1000 frames already filled, room
                        // is 3410 and the buffer is full 0.1 s after its first frame. The wait is
                        // cut to between 0 and 1 second, so a time already past does not delay the
                        // thread.
                        std::int64_t room = framesOf(next) - (next == current ? filledFrames : 0);
                        double full = startTime + double(nextFrame + room) / format.sampleRate;
                        wait = std::clamp(full - clock->now(), 0.0, 1.0);
                    }
                    wake.wait_for(held, std::chrono::duration<double>(wait));
                } else {
                    // A stepped source has no time to wait for: the next tick, release, enqueue or
                    // request wakes the thread.
                    wake.wait(held);
                }
                continue;
            }
            if (!takeBuffer()) {
                done.notify_all();
                wake.wait(held);
                continue;
            }
            // Reads at most one meter block, 441 frames at 44100 Hz for a device, so the loop
            // returns often to look for requests. The pointer stays good while the lock is
            // released, because the other threads leave `current` alone until `busy` is false.
            auto room = current->header.audioDataBytesCapacity / frameBytes() - filledFrames;
            auto n = std::uint32_t(std::min<std::int64_t>(room, blockFrames));
            auto* at = current->storage.data() + std::size_t(filledFrames) * frameBytes();
            busy = true;
            held.unlock();
            auto got = source->read(at, n);
            if (got > 0)
                measure(at, std::uint32_t(got));
            held.lock();
            busy = false;
            done.notify_all();
            if (got < 0) {
                deviceFailed = true;
                continue;
            }
            if (state != RunState::Running)
                continue;   // a pause or stop came while reading: what was read belongs to no buffer
            filledFrames += std::uint32_t(got);
            // Full means that no further whole frame fits. With a capacity of 10 bytes and 4-byte
            // frames, the buffer goes out after 2 frames with 8 bytes filled.
            if (filledFrames * frameBytes() + frameBytes() > current->header.audioDataBytesCapacity)
                deliver(held);
        }
        done.notify_all();
    }

    // Renders frames up to `until` (at most to the end of a meter block and of the buffer) into the current
    // buffer, handing it over when full; with the lock held and a current buffer.
    void renderInto(std::unique_lock<std::mutex>& held, std::int64_t until)
    {
        auto room = framesOf(current) - filledFrames;
        auto toBlock = blockFrames - nextFrame % blockFrames;
        // Stopping at block boundaries keeps the measured blocks aligned with the frame numbers.
        // With blocks of 441 and nextFrame at 1000, toBlock is 323 and the piece ends at 1323,
        // three whole blocks. `until` must lie beyond nextFrame.
        auto n = std::uint32_t(std::min<std::int64_t>({ until - nextFrame, room, toBlock }));
        auto* at = current->storage.data() + std::size_t(filledFrames) * frameBytes();
        source->render(nextFrame, n, at);
        measure(at, n);
        nextFrame += n;
        filledFrames += n;
        if (filledFrames * frameBytes() + frameBytes() > current->header.audioDataBytesCapacity)
            deliver(held);
    }

    // --- controlling thread ---------------------------------------------------------------------------------

    // A pause or stop of a generated source in real time: the capture thread takes the frames up to now into the
    // buffers it holds (never waiting for more), so the recording keeps its last moments. With the lock held.
    void catchUp(std::unique_lock<std::mutex>& held)
    {
        if (state != RunState::Running || !inRealTime() || onCaptureThread())
            return;
        // The target is fixed once, so the wait ends although the clock runs on while the thread
        // renders.
        catchUpTo = frameAt(clock->now());
        catchUpRequested = true;
        wake.notify_all();
        done.wait(held, [&] { return !catchUpRequested || exiting; });
    }

    // The level of the last whole meter block of a generated source in real time, measured now; with meterLock
    // held. False when there is none (not running, or the run has not yet made one).
    bool measureLastBlock()
    {
        std::int64_t first, now;
        {
            std::lock_guard held(lock);
            if (state != RunState::Running || !started)
                return false;
            first = runFirstFrame;
            now = frameAt(clock->now());
        }
        // The block before the one now in progress: with blocks of 441 and now at 1000, this is
        // block 1, frames 441 to 881. Before the first block is complete the result is -1, which
        // the next test rejects, as it does a block that began before this run.
        std::int64_t block = now / blockFrames - 1;
        if (block * blockFrames < first)
            return false;
        // Queries that come faster than blocks reuse the levels already in the slots instead of
        // rendering again.
        if (block == measuredBlock)
            return true;
        measuredBlock = block;
        meterScratch.resize(std::size_t(blockFrames) * frameBytes());
        // Rendered after `lock` has been released, so a level query does not hold up the capture
        // thread.
        source->render(block * blockFrames, std::uint32_t(blockFrames), meterScratch.data());
        auto const ch = format.channelsPerFrame;
        double const full = format.bitsPerChannel == 16 ? 32768.0 : 2147483648.0;
        for (std::uint32_t c = 0; c < ch; ++c) {
            double sum = 0, top = 0;
            for (std::int64_t i = 0; i < blockFrames; ++i) {
                auto k = std::size_t(i) * ch + c;
                double v = (format.bitsPerChannel == 16 ? reinterpret_cast<std::int16_t const*>(meterScratch.data())[k]
                                                        : reinterpret_cast<std::int32_t const*>(meterScratch.data())[k])
                    / full;
                sum += v * v;
                top = std::max(top, std::fabs(v));
            }
            slotAverage[c].store(toDb(std::sqrt(sum / double(blockFrames))), std::memory_order_relaxed);
            slotPeak[c].store(toDb(top), std::memory_order_relaxed);
        }
        return true;
    }

    void releaseFrames(std::int64_t frames) override
    {
        std::unique_lock held(lock);
        released += frames;
        // Frames released while the queue is not running are skipped, not saved up: nextFrame
        // moves past them and a later start() goes on from there.
        if (state != RunState::Running)
            nextFrame = std::max(nextFrame, released);
        wake.notify_all();
        // Returns only when the released frames have been rendered as far as buffers allow and
        // their callbacks are over, so the caller can look at the result at once.
        done.wait(held, [&] { return caughtUp() && !busy && !flushRequested; });
    }

    void scheduleTick()
    {
        if (!synthetic || pacing != SyntheticPacing::Clock || !clock->isManual())
            return;
        auto& loop = fnd::RunLoop::main();
        double block = double(blockFrames) / format.sampleRate;
        // Aims at the next block boundary after everything already released, rendered or elapsed.
        // With blocks of 441 and from at 500, the tick is due at frame 882. The delay is kept
        // between zero and one block.
        auto from = std::max(std::max(released, nextFrame), frameAt(clock->now()));
        double next = startTime + double((from / blockFrames + 1) * blockFrames) / format.sampleRate;
        tick = loop.after(std::max(0.0, std::min(block, next - clock->now())), [this] { onTick(); }, this);
    }

    void onTick()
    {
        // The token is spent once the tick fires. If the queue is no longer running, no new tick
        // is set; start() begins the chain again.
        tick = 0;
        {
            std::unique_lock held(lock);
            if (state != RunState::Running)
                return;
            released = frameAt(clock->now());
            wake.notify_all();
            done.wait(held, [&] { return caughtUp() && !busy; });
        }
        scheduleTick();
    }

    void cancelTick()
    {
        if (tick)
            fnd::RunLoop::main().cancel(tick);
        tick = 0;
    }

    // Waits until the capture thread is outside its callback and reads; with the lock held.
    void quiesce(std::unique_lock<std::mutex>& held)
    {
        // The caller must already have set a state other than Running. Otherwise the thread could
        // begin another read as soon as the interrupted one returned.
        source->interrupt();
        done.wait(held, [&] { return !busy; });
    }
};

CaptureQueue::CaptureQueue() : m_impl(std::make_unique<Impl>()) {}

// Must run on the controlling thread, since dispose() refuses the capture thread and so could not
// join it.
CaptureQueue::~CaptureQueue() { dispose(); }

std::unique_ptr<CaptureQueue> CaptureQueue::make(StreamDescription const& format, Callback callback, OSStatus* status)
{
    OSStatus ignored;
    if (!status)
        status = &ignored;
    auto source = detail::makeDeviceCaptureSource(status);
    if (!source)
        return nullptr;
    return make(format, std::move(callback), std::move(source), status);
}

std::unique_ptr<CaptureQueue> CaptureQueue::make(StreamDescription const& format, Callback callback,
                                                 std::shared_ptr<CaptureSource> source, OSStatus* status)
{
    OSStatus ignored;
    if (!status)
        status = &ignored;
    *status = kNoErr;
    if (!source) {
        *status = kErrNoDevice;
        return nullptr;
    }
    if (!callback) {
        *status = kErrInvalidParameter;
        return nullptr;
    }
    if (!format.isSignedPackedPCM()) {
        *status = kErrFormatUnsupported;
        return nullptr;
    }
    // The source's checks and open() come before the queue exists, so a failure here leaves no
    // thread to clean up.
    if (auto f = source->failureFor(QueueCall::NewInput)) {
        *status = f;
        return nullptr;
    }
    if (auto s = source->open(format)) {
        *status = s;
        return nullptr;
    }
    std::unique_ptr<CaptureQueue> queue(new CaptureQueue());
    auto& impl = *queue->m_impl;
    impl.self = queue.get();
    impl.format = format;
    impl.callback = std::move(callback);
    impl.source = std::move(source);
    impl.clock = &fnd::RunLoop::main().clock();
    double block = 0.01;
    // Only a synthetic source brings its own pacing and block length. It also gets a pointer to
    // the Impl, through which it can release frames; dispose() takes that pointer back.
    if ((impl.synthetic = dynamic_cast<SyntheticSource*>(impl.source.get()))) {
        impl.pacing = detail::SyntheticAccess::pacing(*impl.synthetic);
        block = detail::SyntheticAccess::meterBlockSeconds(*impl.synthetic);
        detail::SyntheticAccess::attach(*impl.synthetic, &impl);
    }
    // 0.01 s at 44100 Hz makes 441 frames. The minimum of 1 keeps the later divisions by
    // blockFrames valid at very low rates.
    impl.blockFrames = std::max<std::int64_t>(1, std::llround(format.sampleRate * block));
    // The fields that run() reads are set before the thread starts. The state is still Stopped, so
    // the thread waits until start().
    impl.thread = std::thread([&impl] {
        impl.run();
    });
    impl.captureThreadId = impl.thread.get_id();
    return queue;
}

StreamDescription CaptureQueue::streamDescription() const { return m_impl->format; }

OSStatus CaptureQueue::streamDescription(StreamDescription* format) const
{
    if (!format)
        return kErrInvalidParameter;
    if (auto f = m_impl->injected(QueueCall::GetProperty))
        return f;
    *format = m_impl->format;
    return kNoErr;
}

OSStatus CaptureQueue::allocateBuffer(std::uint32_t byteCapacity, QueueBuffer** buffer)
{
    auto& impl = *m_impl;
    // A buffer must hold at least one frame, or it could never take in anything.
    if (!buffer || byteCapacity < impl.frameBytes())
        return kErrInvalidParameter;
    *buffer = nullptr;
    if (auto f = impl.injected(QueueCall::AllocateBuffer))
        return f;
    std::lock_guard held(impl.lock);
    if (impl.disposed)
        return kErrInvalidState;
    auto b = std::make_unique<Impl::Buffer>();
    b->storage.assign(byteCapacity, 0);
    // The storage is never resized after this, so the pointer given to the caller stays good.
    b->header.audioData = b->storage.data();
    b->header.audioDataBytesCapacity = byteCapacity;
    *buffer = &b->header;
    impl.buffers.push_back(std::move(b));
    return kNoErr;
}

OSStatus CaptureQueue::enqueueBuffer(QueueBuffer* buffer)
{
    auto& impl = *m_impl;
    if (auto f = impl.injected(QueueCall::EnqueueBuffer))
        return f;
    std::lock_guard held(impl.lock);
    if (impl.disposed)
        return kErrInvalidState;
    // Looks the buffer up by address, so null or another queue's buffer is simply not found.
    // Buffers may be enqueued before start() and from within the callback.
    auto it = std::find_if(impl.buffers.begin(), impl.buffers.end(),
                           [&](auto const& b) { return &b->header == buffer; });
    if (it == impl.buffers.end() || (*it)->queued || impl.current == it->get())
        return kErrInvalidBuffer;
    (*it)->queued = true;
    (*it)->header.audioDataByteSize = 0;
    impl.queued.push_back(it->get());
    impl.wake.notify_all();
    return kNoErr;
}

OSStatus CaptureQueue::start()
{
    auto& impl = *m_impl;
    if (impl.onCaptureThread())
        return kErrInvalidState;
    if (auto f = impl.injected(QueueCall::Start))
        return f;
    {
        std::unique_lock held(impl.lock);
        if (impl.disposed)
            return kErrInvalidState;
        if (impl.state == RunState::Running)
            return kNoErr;
        // begin() comes before any change of state, so when it fails the queue stays as it was and
        // start() can be tried again.
        if (auto s = impl.source->begin())
            return s;
        impl.deviceFailed = false;
        double now = impl.clock->now();
        // The first start fixes the time origin for good. After a clock-paced pause the numbering
        // jumps to the present: started at 10 s and resumed at 13 s at 44100 Hz, it goes on at
        // frame 132300 and the paused time is not recorded. The maximum keeps it from running
        // backwards.
        if (!impl.started) {
            impl.started = true;
            impl.startTime = now;
            impl.nextFrame = impl.released = 0;
        } else if (!impl.synthetic || impl.pacing == SyntheticPacing::Clock) {
            impl.nextFrame = impl.released = std::max(impl.nextFrame, impl.frameAt(now));
        } else {
            impl.nextFrame = std::max(impl.nextFrame, impl.released);
        }
        impl.state = RunState::Running;
        impl.runFirstFrame = impl.nextFrame;
        impl.wake.notify_all();
    }
    // Any tick still pending is cancelled first, so that two chains of ticks never run side by
    // side.
    impl.cancelTick();
    impl.scheduleTick();
    return kNoErr;
}

OSStatus CaptureQueue::pause()
{
    auto& impl = *m_impl;
    if (impl.onCaptureThread())
        return kErrInvalidState;
    if (auto f = impl.injected(QueueCall::Pause))
        return f;
    impl.cancelTick();
    std::unique_lock held(impl.lock);
    if (impl.disposed)
        return kErrInvalidState;
    if (impl.state != RunState::Running)
        return kNoErr;
    impl.catchUp(held);
    // The state changes before quiesce(), and the source ends only once no read is in progress. A
    // partly filled buffer stays current: start() goes on filling it, flush() hands it over.
    impl.state = RunState::Paused;
    impl.quiesce(held);
    impl.source->end();
    return kNoErr;
}

OSStatus CaptureQueue::flush()
{
    auto& impl = *m_impl;
    if (impl.onCaptureThread())
        return kErrInvalidState;
    if (auto f = impl.injected(QueueCall::Flush))
        return f;
    std::unique_lock held(impl.lock);
    if (impl.disposed)
        return kErrInvalidState;
    // Hands over just what is already in the current buffer; bringing a generated source up to the
    // present is left to pause() and stop().
    impl.flushRequested = true;
    impl.wake.notify_all();
    // A read waiting for frames returns with those it has, which still go into the buffer handed over.
    if (impl.state == RunState::Running && !impl.source->isGenerated())
        impl.source->interrupt();
    // Handled after the callback it made returned; a read begun after it (a running queue) is not waited for.
    impl.done.wait(held, [&] { return !impl.flushRequested; });
    return kNoErr;
}

OSStatus CaptureQueue::stop(bool immediate)
{
    auto& impl = *m_impl;
    if (impl.onCaptureThread())
        return kErrInvalidState;
    if (auto f = impl.injected(QueueCall::Stop))
        return f;
    // Either stop first hands over everything captured up to now, the partly filled buffer included, so that a
    // recording keeps its last moments; the immediate one then drops only what the device had not yet delivered.
    (void)immediate;
    if (impl.inRealTime()) {
        std::unique_lock held(impl.lock);
        impl.catchUp(held);
    } else if (impl.synthetic && impl.pacing == SyntheticPacing::Clock && impl.clock->isManual()) {
        // With a manual clock, frames since the last tick are released here, because the next tick
        // would come too late for them.
        std::unique_lock held(impl.lock);
        if (impl.state == RunState::Running) {
            impl.released = impl.frameAt(impl.clock->now());
            impl.wake.notify_all();
            impl.done.wait(held, [&] { return impl.caughtUp() && !impl.busy; });
        }
    }
    // The queue is still running here, so a flush failure other than kErrInvalidState leaves it
    // running. A disposed queue is reported by the check below.
    if (auto s = flush(); s && s != kErrInvalidState)
        return s;
    impl.cancelTick();
    std::unique_lock held(impl.lock);
    if (impl.disposed)
        return kErrInvalidState;
    bool wasCapturing = impl.state == RunState::Running;
    impl.state = RunState::Stopped;
    impl.quiesce(held);
    // The thread may have begun another buffer after the flush. Its frames are dropped and it goes
    // back to the front of the queue, so the enqueued order holds for the next start().
    if (impl.current) {
        impl.current->queued = true;
        impl.queued.push_front(impl.current);
        impl.current = nullptr;
        impl.filledFrames = 0;
    }
    // end() pairs with the begin() in start(); a paused queue has already called it.
    if (wasCapturing)
        impl.source->end();
    return kNoErr;
}

OSStatus CaptureQueue::dispose()
{
    auto& impl = *m_impl;
    if (impl.onCaptureThread())
        return kErrInvalidState;
    if (impl.disposed)
        return kNoErr;
    // An injected failure is only reported at the end; the teardown is still carried out in full.
    OSStatus injected = impl.injected(QueueCall::Dispose);
    impl.cancelTick();
    {
        std::unique_lock held(impl.lock);
        bool wasCapturing = impl.state == RunState::Running;
        impl.state = RunState::Stopped;
        // Set under the lock before the thread is woken, so the thread cannot miss it. A partly
        // filled buffer is not handed over here; call stop() first to keep it.
        impl.exiting = true;
        impl.quiesce(held);
        impl.wake.notify_all();
        if (wasCapturing)
            impl.source->end();
    }
    // Joined without holding the lock, which the thread needs in order to leave its loop. Only
    // then is the source detached and closed, since nothing can be reading from it any more.
    if (impl.thread.joinable())
        impl.thread.join();
    if (impl.synthetic)
        detail::SyntheticAccess::attach(*impl.synthetic, nullptr);
    impl.source->close();
    std::lock_guard held(impl.lock);
    impl.disposed = true;
    impl.queued.clear();
    impl.current = nullptr;
    return injected;
}

bool CaptureQueue::isRunning() const
{
    std::lock_guard held(m_impl->lock);
    // After a device failure this is false although the state is still Running, so pause() or
    // stop() still ends the source.
    return m_impl->state == RunState::Running && !m_impl->deviceFailed;
}

OSStatus CaptureQueue::setLevelMeteringEnabled(bool enabled)
{
    if (auto f = m_impl->injected(QueueCall::SetProperty))
        return f;
    m_impl->metering.store(enabled);
    return kNoErr;
}

bool CaptureQueue::isLevelMeteringEnabled() const { return m_impl->metering.load(); }

OSStatus CaptureQueue::currentLevelMeterDB(LevelMeterState* levels, std::uint32_t* count) const
{
    auto& impl = *m_impl;
    if (!levels || !count)
        return kErrInvalidParameter;
    if (auto f = impl.injected(QueueCall::LevelQuery))
        return f;
    if (!impl.metering.load())
        return kErrInvalidState;
    // Writes no more than the caller has room for: a mono queue asked for 2 writes 1 pair and sets
    // the count to 1.
    auto n = std::min(*count, impl.format.channelsPerFrame);
    std::lock_guard measuring(impl.meterLock);
    // If no whole block has been captured in this run yet, the slots keep their previous levels,
    // at first the floor.
    if (impl.inRealTime())
        impl.measureLastBlock();
    for (std::uint32_t c = 0; c < n; ++c)
        levels[c] = { impl.slotAverage[c].load(std::memory_order_relaxed), impl.slotPeak[c].load(std::memory_order_relaxed) };
    *count = n;
    return kNoErr;
}

}
