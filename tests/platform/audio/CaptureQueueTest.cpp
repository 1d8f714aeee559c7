/*
 * Tests the capture queue with synthetic microphones whose sound is known sample by sample. In
 * most tests the main run loop is reset to a clock that runFor() moves, so the number of buffers
 * due is exact. The real-time tests switch to the steady clock, sleep, and switch back at their
 * end; stepped sources ignore the clock and release frames only on step(). The counter signal
 * numbers its samples, so a lost, repeated or shifted frame shows up as a wrong value.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "audio/CaptureQueue.h"
#include "audio/Device.h"
#include "audio/SyntheticSource.h"
#include "foundation/RunLoop.h"

using namespace audio;
using audiotest::Collector;
using audiotest::makeQueue;
using audiotest::signal;
using audiotest::synthetic;
using Kind = SyntheticSignal::Kind;

namespace {

class CaptureQueueTest : public ::testing::Test {
protected:
    // Runs before each test, so none starts with the clock another one left behind.
    void SetUp() override { fnd::RunLoop::resetMainForTesting(true); }
    fnd::RunLoop& loop() { return fnd::RunLoop::main(); }
};

StreamDescription mono16() { return StreamDescription::linearPCM(44100, 1, 16); }

}

TEST_F(CaptureQueueTest, DeliversExactlyTheBuffersOfTheTimeThatPassedOnItsOwnThread)
{
    // Declared before the queue and therefore destroyed after it, so a late callback still finds
    // its target.
    Collector c;
    auto q = makeQueue(mono16(), synthetic(SyntheticConfig::forever(signal(Kind::Counter))), c);
    ASSERT_TRUE(q);
    ASSERT_EQ(q->start(), kNoErr);
    // 0.99 s is 43659 frames: enough for one buffer of 22050, but short of the 44100 that two
    // need. The next 0.01 s completes the second.
    loop().runFor(0.99);
    EXPECT_EQ(c.count, 1);
    loop().runFor(0.01);
    ASSERT_EQ(c.count, 2);
    loop().runFor(1.0);
    // The queue owns only three buffers, so a fourth delivery proves that returned ones are used
    // again.
    ASSERT_EQ(c.count, 4);

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.packets[k], 22050u);
        auto s = c.samples16(k);
        ASSERT_EQ(s.size(), 22050u);
        // A sample of every 997 is checked. The counter wraps at 16 bits: buffer 3 starts at frame
        // 66150, which reads as 614.
        for (std::size_t i = 0; i < s.size(); i += 997)
            ASSERT_EQ(s[i], std::int16_t(std::uint16_t(k * 22050 + i)));
        EXPECT_NE(c.threads[k], std::this_thread::get_id());
        EXPECT_EQ(c.enqueueResults[k], kNoErr);
    }
    EXPECT_EQ(q->stop(true), kNoErr);
}

TEST_F(CaptureQueueTest, CounterSamplesNameFrameAndChannelIn32BitStereo)
{
    Collector c;
    auto source = synthetic(SyntheticConfig::forever(signal(Kind::Counter)));
    // Two buffers of 0.25 s at 8000 Hz, so each has 2000 frames or 4000 samples.
    auto q = makeQueue(StreamDescription::linearPCM(8000, 2, 32), source, c, 2, 0.25);
    ASSERT_EQ(q->start(), kNoErr);
    loop().runFor(0.5);
    ASSERT_EQ(c.count, 2);
    auto s = c.samples32(1);
    ASSERT_EQ(s.size(), 4000u);
    for (std::size_t f = 0; f < 2000; ++f)
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            // With two channels the counter is frame * 2 + channel: the second buffer begins with
            // 4000 on the left and 4001 on the right. sampleAt() must give the same value for that
            // frame without any capture.
            ASSERT_EQ(s[f * 2 + ch], std::int32_t((2000 + f) * 2 + ch));
            ASSERT_EQ(s[f * 2 + ch], source->sampleAt(std::int64_t(2000 + f), ch, 2, 32, 8000));
        }
}

TEST_F(CaptureQueueTest, RefusesFormatsItCannotDeliver)
{
    auto pcm = [](double rate, std::uint32_t ch, std::uint32_t bits) { return StreamDescription::linearPCM(rate, ch, bits); };
    auto flagged = [&](std::uint32_t flags) {
        auto f = pcm(44100, 1, 16);
        f.formatFlags = flags;
        return f;
    };
    auto badFrame = pcm(44100, 2, 16);
    // Two 16-bit channels take 4 bytes a frame, so this description contradicts itself.
    badFrame.bytesPerFrame = 2;
    auto compressed = pcm(44100, 1, 16);
    compressed.formatId = std::uint32_t(fourCC("aac "));
    struct Case { char const* name; StreamDescription format; bool ok; };
    for (auto const& [name, format, ok] : std::vector<Case> {
             { "mono 16", pcm(44100, 1, 16), true }, { "stereo 32", pcm(64000, 2, 32), true },
             { "three channels", pcm(44100, 3, 16), false }, { "no channels", pcm(44100, 0, 16), false },
             { "8 bit", pcm(44100, 1, 8), false }, { "24 bit", pcm(44100, 1, 24), false },
             { "zero rate", pcm(0, 1, 16), false }, { "float", flagged(kFormatFlagIsFloat | kFormatFlagIsPacked), false },
             { "big-endian", flagged(kFormatFlagIsSignedInteger | kFormatFlagIsPacked | kFormatFlagIsBigEndian), false },
             { "unsigned", flagged(kFormatFlagIsPacked), false }, { "frame size", badFrame, false },
             { "compressed", compressed, false } }) {
        SCOPED_TRACE(name);
        // Starts as neither expected result, so make() has to set it on success as well as on
        // failure.
        OSStatus status = -1;
        auto q = CaptureQueue::make(format, [](CaptureQueue&, QueueBuffer*, std::uint32_t) {},
                                    synthetic(SyntheticConfig::forever({})), &status);
        EXPECT_EQ(bool(q), ok);
        EXPECT_EQ(status, ok ? kNoErr : kErrFormatUnsupported);
    }
}

TEST_F(CaptureQueueTest, PauseLosesTheFramesOfThePauseAndFlushHandsOverThePartialBuffer)
{
    Collector c;
    auto q = makeQueue(mono16(), synthetic(SyntheticConfig::forever(signal(Kind::Counter))), c);
    ASSERT_EQ(q->start(), kNoErr);
    // 13230 frames, less than the 22050 a buffer holds, so nothing is due yet.
    loop().runFor(0.3);
    EXPECT_EQ(c.count, 0);
    ASSERT_EQ(q->pause(), kNoErr);
    ASSERT_EQ(q->flush(), kNoErr);
    ASSERT_EQ(c.count, 1);   // delivered before flush() returned
    EXPECT_EQ(c.packets[0], 13230u);
    EXPECT_EQ(c.buffers[0].size(), 13230u * 2);

    loop().runFor(1.0);
    EXPECT_EQ(c.count, 1) << "no callback between flush and the next start";
    ASSERT_EQ(q->start(), kNoErr);
    // The pause covered frames 13230 to 57329, which are never delivered. A full buffer from frame
    // 57330 on is due after this half second.
    loop().runFor(0.5);
    ASSERT_EQ(c.count, 2);
    // Frame numbers went on with the clock during the pause: the next buffer starts at 1.3 s.
    EXPECT_EQ(c.samples16(1)[0], std::int16_t(std::uint16_t(57330)));
}

// The steady clock: the capture thread wakes once a buffer, and what it has not yet taken belongs to the recording
// when it pauses or stops.
TEST_F(CaptureQueueTest, InRealTimeAPauseAndAStopKeepTheFramesUpToTheirMoment)
{
    fnd::RunLoop::resetMainForTesting(false);
    Collector c;
    auto q = makeQueue(mono16(), synthetic(SyntheticConfig::forever(signal(Kind::Counter))), c);
    // Frames delivered so far, summed under the collector's lock because the capture thread may be
    // adding to it.
    auto frames = [&] {
        std::lock_guard held(c.lock);
        std::uint64_t n = 0;
        for (auto p : c.packets)
            n += p;
        return n;
    };
    // Pause comes first because the queue can be started again after it; what that round delivered
    // is subtracted through `had`.
    for (bool pause : { true, false }) {
        SCOPED_TRACE(pause ? "pause" : "stop");
        auto const had = frames();
        // start() takes effect somewhere between `before` and `started`, and the pause or stop
        // between `ending` and `ended`. The inner pair gives the fewest frames allowed and the
        // outer pair the most, so the check holds however slow the machine is.
        double const before = loop().now();
        ASSERT_EQ(q->start(), kNoErr);
        double const started = loop().now();
        // Far shorter than a half-second buffer, so no buffer fills by itself: the frames counted
        // below can come only from the partial one. 47 ms is about 2072 frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(47));
        double const ending = loop().now();
        ASSERT_EQ(pause ? q->pause() : q->stop(true), kNoErr);
        // A pause keeps the partial buffer until flush() hands it over, while stop(true) has to
        // deliver it itself.
        if (pause) {
            ASSERT_EQ(q->flush(), kNoErr);
        }
        double const ended = loop().now();
        auto const got = frames() - had;
        EXPECT_GE(double(got) + 1, std::floor((ending - started) * 44100));
        EXPECT_LE(double(got), std::ceil((ended - before) * 44100));
    }
    auto first = c.samples16(0);
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], std::int16_t(i)) << i;
    fnd::RunLoop::resetMainForTesting(true);
}

TEST_F(CaptureQueueTest, InRealTimeTheLevelsAreThoseOfTheLastWholeBlock)
{
    fnd::RunLoop::resetMainForTesting(false);
    SyntheticConfig config;
    // A length of 0 in the last segment means it goes on without end: one second of tone, then
    // silence.
    config.segments = { { 1, signal(Kind::Sine, 1000, -20), 0 }, { 0, signal(Kind::Silence), 0 } };
    Collector c;
    auto q = makeQueue(mono16(), synthetic(config), c);
    ASSERT_EQ(q->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);
    double const started = loop().now();
    // Returns the reading with the time just after it was taken, because a busy machine can wake
    // later than asked.
    auto levelsAfter = [&](double seconds) {
        while (loop().now() - started < seconds)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LevelMeterState level {};
        std::uint32_t count = 1;
        EXPECT_EQ(q->currentLevelMeterDB(&level, &count), kNoErr);
        return std::pair(level, loop().now() - started);
    };
    auto [tone, at] = levelsAfter(0.05);
    // Since the time is taken after the query, a value under 0.99 proves that the reading fell
    // within the tone. No half-second buffer is full at 0.05 s, so the levels cannot wait for a
    // delivery.
    if (at < 0.99) {
        EXPECT_NEAR(tone.averagePower, -23.01, 0.1);
        EXPECT_NEAR(tone.peakPower, -20, 0.1);
    } else {
        EXPECT_EQ(tone.peakPower, kLevelFloorDb) << "asked only at " << at << " s";
    }
    // 30 ms past the end of the tone, which leaves room for a whole block of silence; a block that
    // still held some tone would read above the floor.
    auto [quiet, later] = levelsAfter(1.03);
    EXPECT_EQ(quiet.averagePower, kLevelFloorDb) << later;
    EXPECT_EQ(quiet.peakPower, kLevelFloorDb);
    EXPECT_EQ(q->stop(true), kNoErr);
    fnd::RunLoop::resetMainForTesting(true);
}

TEST_F(CaptureQueueTest, StopReturnsAfterTheLastCallback)
{
    SyntheticConfig config = SyntheticConfig::forever(signal(Kind::Counter));
    config.pacing = SyntheticPacing::Stepped;
    auto source = synthetic(config);
    Collector c;
    auto q = makeQueue(mono16(), source, c, 3, 0.01);
    ASSERT_EQ(q->start(), kNoErr);
    std::atomic<bool> done { false };
    // Steps 441 frames at a time, exactly one buffer of 0.01 s, and keeps going while the test
    // thread calls stop(), so that the stop meets callbacks in progress.
    std::thread stepper([&] {
        while (!done)
            source->step(441);
    });
    // Waits until buffers are being recycled, so the stop does not hit an idle queue.
    while (c.count < 20)
        std::this_thread::yield();
    ASSERT_EQ(q->stop(true), kNoErr);
    EXPECT_FALSE(c.inside);
    // Taken while the other thread is still stepping: a callback that slipped in after stop()
    // returned would raise the count above it.
    int after = c.count;
    done = true;
    stepper.join();
    source->step(44100);
    EXPECT_EQ(c.count, after);
}

TEST_F(CaptureQueueTest, SteppedSourceDeliversBeforeStepReturns)
{
    SyntheticConfig config = SyntheticConfig::forever(signal(Kind::Counter));
    config.pacing = SyntheticPacing::Stepped;
    auto source = synthetic(config);
    Collector c;
    auto q = makeQueue(mono16(), source, c);
    ASSERT_EQ(q->start(), kNoErr);
    loop().runFor(5);
    EXPECT_EQ(c.count, 0) << "the clock releases nothing to a stepped source";
    // One frame short of a buffer, so the single frame stepped next must complete it.
    source->step(22049);
    EXPECT_EQ(c.count, 0);
    source->step(1);
    EXPECT_EQ(c.count, 1);
    // One step may fill several buffers, and all three must have arrived when it returns.
    source->step(22050 * 3);
    EXPECT_EQ(c.count, 4);
    // Frame 66155, read as 619 after the wrap. The 5 s that passed on the clock did not move the
    // frame numbers.
    EXPECT_EQ(c.samples16(3)[5], std::int16_t(std::uint16_t(3 * 22050 + 5)));
}

TEST_F(CaptureQueueTest, MetersAverageAndPeakPowerPerChannel)
{
    SyntheticConfig config;
    // The readings below fall at 0.25, 0.75 and 1.25 s, in the middle of each segment and away
    // from its edges.
    config.segments = { { 0.5, signal(Kind::Sine, 1000, -20), 0 }, { 0.5, signal(Kind::Silence), 0 },
                        { 0, signal(Kind::Sine, 1000, -6), 0 } };
    Collector c;
    auto q = makeQueue(StreamDescription::linearPCM(48000, 2, 16), synthetic(config), c);
    LevelMeterState levels[4];
    std::uint32_t count = 4;
    EXPECT_EQ(q->currentLevelMeterDB(levels, &count), kErrInvalidState) << "metering is off";
    ASSERT_EQ(q->setLevelMeteringEnabled(true), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);

    loop().runFor(0.25);
    // The count is the room in the array on the way in and the pairs written on the way out, so it
    // is set before each query.
    count = 4;
    ASSERT_EQ(q->currentLevelMeterDB(levels, &count), kNoErr);
    ASSERT_EQ(count, 2u) << "never more pairs than channels";
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(levels[ch].averagePower, -23.01, 0.1);   // a sine's RMS is 3 dB under its peak
        EXPECT_NEAR(levels[ch].peakPower, -20, 0.1);
    }
    loop().runFor(0.5);
    count = 1;
    // A mark that no meter reading here would give, to show whether the query writes past the one
    // pair it was allowed.
    levels[1] = { 1, 1 };
    ASSERT_EQ(q->currentLevelMeterDB(levels, &count), kNoErr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(levels[0].averagePower, kLevelFloorDb);
    EXPECT_EQ(levels[1].averagePower, 1) << "the second pair was not written";
    loop().runFor(0.5);
    count = 2;
    ASSERT_EQ(q->currentLevelMeterDB(levels, &count), kNoErr);
    EXPECT_NEAR(levels[1].peakPower, -6, 0.1);
}

TEST_F(CaptureQueueTest, InjectedFailuresReachTheCaller)
{
    OSStatus const failure = fourCC("ab01");
    for (auto call : { QueueCall::NewInput, QueueCall::AllocateBuffer, QueueCall::EnqueueBuffer, QueueCall::Start,
                       QueueCall::Pause, QueueCall::Flush, QueueCall::Stop, QueueCall::Dispose, QueueCall::SetProperty,
                       QueueCall::LevelQuery, QueueCall::GetProperty }) {
        SCOPED_TRACE(int(call));
        auto config = SyntheticConfig::forever({});
        // The last number is how many calls succeed before the failure begins; 0 fails the first
        // one.
        config.failures = { { call, failure, 0 } };
        OSStatus status = kNoErr;
        auto q = CaptureQueue::make(mono16(), [](CaptureQueue&, QueueBuffer*, std::uint32_t) {}, synthetic(config), &status);
        // The queue cannot be made at all in this case, so there is nothing to call further.
        if (call == QueueCall::NewInput) {
            EXPECT_FALSE(q);
            EXPECT_EQ(status, failure);
            continue;
        }
        ASSERT_TRUE(q);
        StreamDescription format;
        if (call == QueueCall::GetProperty) {
            EXPECT_EQ(q->streamDescription(&format), failure);
            continue;
        }
        EXPECT_EQ(q->streamDescription(&format), kNoErr);
        EXPECT_EQ(format, mono16());
        QueueBuffer* b = nullptr;
        // From here the calls are made in a working order up to the one set to fail, and `got`
        // keeps the latest result. For Pause, that is allocate, enqueue, metering on, level query,
        // start, then pause. Stopping at the failing call matters, as a later success would
        // overwrite its status.
        OSStatus got = q->allocateBuffer(4410, &b);
        if (call != QueueCall::AllocateBuffer)
            got = q->enqueueBuffer(b);
        if (call != QueueCall::EnqueueBuffer && call != QueueCall::AllocateBuffer) {
            got = q->setLevelMeteringEnabled(true);
            if (call != QueueCall::SetProperty) {
                LevelMeterState l;
                std::uint32_t n = 1;
                got = q->currentLevelMeterDB(&l, &n);
                if (call != QueueCall::LevelQuery)
                    got = q->start();
                if (call == QueueCall::Pause)
                    got = q->pause();
                if (call == QueueCall::Flush)
                    got = q->flush();
                if (call == QueueCall::Stop)
                    got = q->stop(true);
                if (call == QueueCall::Dispose)
                    got = q->dispose();
            }
        }
        EXPECT_EQ(got, failure);
    }
}

TEST_F(CaptureQueueTest, AFailingReenqueueStarvesTheQueue)
{
    auto config = SyntheticConfig::forever(signal(Kind::Counter));
    // The three enqueues of makeQueue() pass, so the first failure is the one made from the first
    // callback.
    config.failures = { { QueueCall::EnqueueBuffer, fourCC("enq!"), 3 } };
    Collector c;
    auto q = makeQueue(mono16(), synthetic(config), c);
    ASSERT_EQ(q->start(), kNoErr);
    loop().runFor(3.0);
    // Six buffers would be due in 3 s, but each of the three is delivered once and none gets back
    // into the queue.
    EXPECT_EQ(c.count, 3);
    ASSERT_EQ(c.enqueueResults.size(), 3u);
    EXPECT_EQ(c.enqueueResults[0], fourCC("enq!"));
}

TEST_F(CaptureQueueTest, RejectsForeignAndDoubleEnqueuedBuffersAndControlFromTheCallback)
{
    OSStatus fromCallback = kNoErr;
    OSStatus status;
    std::unique_ptr<CaptureQueue> q;
    q = CaptureQueue::make(mono16(), [&](CaptureQueue& queue, QueueBuffer*, std::uint32_t) {
        // A synchronous stop waits for the last callback to end, so from inside a callback it
        // would wait for itself; the queue must refuse it instead.
        fromCallback = queue.stop(true);
    }, synthetic(SyntheticConfig::forever({})), &status);
    ASSERT_TRUE(q);
    QueueBuffer* b = nullptr;
    // 882 bytes are 441 frames, or 0.01 s, so the callback is due well within the 0.02 s run
    // below.
    ASSERT_EQ(q->allocateBuffer(882, &b), kNoErr);
    ASSERT_EQ(q->enqueueBuffer(b), kNoErr);
    // The buffer is already waiting in the queue; a second entry would let it be filled twice.
    EXPECT_EQ(q->enqueueBuffer(b), kErrInvalidBuffer);
    QueueBuffer foreign;
    EXPECT_EQ(q->enqueueBuffer(&foreign), kErrInvalidBuffer);
    EXPECT_EQ(q->allocateBuffer(1, &b), kErrInvalidParameter) << "smaller than one frame";
    ASSERT_EQ(q->start(), kNoErr);
    loop().runFor(0.02);
    EXPECT_EQ(fromCallback, kErrInvalidState);
    EXPECT_EQ(q->dispose(), kNoErr);
    // Disposal is final: the object still exists, but it can no longer be started.
    EXPECT_EQ(q->start(), kErrInvalidState);
}

TEST_F(CaptureQueueTest, DeviceQueueUsesTheChosenSyntheticMicrophone)
{
    DeviceChoice choice;
    choice.backend = Backend::Synthetic;
    choice.synthetic = SyntheticConfig::forever(signal(Kind::DC, 0, 0));
    // Must come before make(): this overload is given no source and takes the one chosen here.
    Device::configure(choice);
    Collector c;
    OSStatus status = -1;
    auto q = CaptureQueue::make(mono16(), c.callback(), &status);
    ASSERT_TRUE(q);
    QueueBuffer* b;
    ASSERT_EQ(q->allocateBuffer(882, &b), kNoErr);
    ASSERT_EQ(q->enqueueBuffer(b), kNoErr);
    ASSERT_EQ(q->start(), kNoErr);
    loop().runFor(0.01);
    ASSERT_EQ(c.count, 1);
    // A constant signal at 0 dB is full scale, the largest 16-bit value.
    EXPECT_EQ(c.samples16(0)[100], 32767);

    // Without the recording permission no queue is made, and the status tells this apart from an
    // unsupported format.
    choice.properties.recordPermissionGranted = false;
    Device::configure(choice);
    EXPECT_FALSE(CaptureQueue::make(mono16(), c.callback(), &status));
    EXPECT_EQ(status, kErrPermission);
}
