/*
 * Helpers shared by the audio tests: they run command line tools, build synthetic sound sources
 * and connect a capture queue to a collector. The queue calls the collector on its own thread,
 * which copies each buffer under a lock and normally gives it back, while the test thread reads
 * the copies. The callback keeps a pointer to the collector, so the collector must outlive the
 * queue; tests declare it first.
 */
#pragma once
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/AudioFile.h"
#include "audio/CaptureQueue.h"
#include "audio/SyntheticSource.h"

namespace audiotest {

// Runs a shell command line of fixture tools (sox, ffmpeg, espeak-ng); fails the test when it fails.
inline void run(std::string const& command)
{
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    // Leaves only this function when it fails; the caller carries on.
    ASSERT_EQ(rc, 0) << command;
}

// Returns standard output alone. The exit status is ignored and a failed popen gives an empty
// string, so callers must judge the text.
inline std::string output(std::string const& command)
{
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

// Collects what a capture queue delivers and hands each buffer back.
struct Collector {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<std::uint32_t> packets;
    std::vector<std::thread::id> threads;
    // Raised only after the entries are stored and the lock is released, so a test that sees N may
    // read entries 0 to N - 1.
    std::atomic<int> count { 0 };
    // True while a callback runs, which lets a test check that none is left after stop().
    std::atomic<bool> inside { false };
    bool reenqueue = true;
    std::vector<audio::OSStatus> enqueueResults;

    audio::CaptureQueue::Callback callback()
    {
        return [this](audio::CaptureQueue& q, audio::QueueBuffer* b, std::uint32_t n) {
            inside = true;
            {
                std::lock_guard held(lock);
                auto* p = static_cast<std::uint8_t*>(b->audioData);
                // Copied before the buffer goes back, because the queue may refill it from then
                // on.
                buffers.emplace_back(p, p + b->audioDataByteSize);
                packets.push_back(n);
                threads.push_back(std::this_thread::get_id());
                if (reenqueue)
                    enqueueResults.push_back(q.enqueueBuffer(b));
            }
            ++count;
            inside = false;
        };
    }

    std::vector<std::int16_t> samples16(std::size_t i)
    {
        std::lock_guard held(lock);
        auto const& b = buffers.at(i);
        std::vector<std::int16_t> s(b.size() / 2);
        std::memcpy(s.data(), b.data(), s.size() * 2);
        return s;
    }

    std::vector<std::int32_t> samples32(std::size_t i)
    {
        std::lock_guard held(lock);
        auto const& b = buffers.at(i);
        std::vector<std::int32_t> s(b.size() / 4);
        std::memcpy(s.data(), b.data(), s.size() * 4);
        return s;
    }
};

// A queue with `count` buffers of `seconds` each, all enqueued.
inline std::unique_ptr<audio::CaptureQueue> makeQueue(audio::StreamDescription const& format,
                                                      std::shared_ptr<audio::CaptureSource> source, Collector& c,
                                                      int count = 3, double seconds = 0.5)
{
    audio::OSStatus status = -1;
    auto q = audio::CaptureQueue::make(format, c.callback(), std::move(source), &status);
    EXPECT_EQ(status, audio::kNoErr);
    if (!q)
        return q;
    // Rounded up to whole frames: 0.5 s at 44100 Hz is 22050 frames, or 44100 bytes in 16-bit
    // mono.
    auto bytes = std::uint32_t(std::ceil(seconds * format.sampleRate)) * format.bytesPerFrame;
    for (int i = 0; i < count; ++i) {
        audio::QueueBuffer* b = nullptr;
        EXPECT_EQ(q->allocateBuffer(bytes, &b), audio::kNoErr);
        EXPECT_EQ(q->enqueueBuffer(b), audio::kNoErr);
    }
    return q;
}

inline std::shared_ptr<audio::SyntheticSource> synthetic(audio::SyntheticConfig config)
{
    std::string error;
    auto s = audio::SyntheticSource::make(std::move(config), &error);
    EXPECT_TRUE(s) << error;
    return s;
}

inline audio::SyntheticSignal signal(audio::SyntheticSignal::Kind kind, double frequency = 440, double db = -20)
{
    audio::SyntheticSignal s;
    s.kind = kind;
    s.frequency = frequency;
    // For a sine this is the peak level; its average power reads about 3 dB lower.
    s.levelDbfs = db;
    return s;
}

}
