// The controller recording from a real sound server (a private PulseAudio daemon) that goes away and comes back.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "AudioChecks.h"
#include "AudioTestEnv.h"
#include "FakeScreen.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/record/WavHeader.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "support/PulseDaemon.h"
#include "support/TempDir.h"

using namespace audio_checks;
using namespace std::chrono_literals;

namespace {

// Feeds a tone into the daemon's microphone FIFO in 10 ms pieces, opening it again whenever a daemon is there.
class Talker {
public:
    // The thread starts inside the initialiser list and reads m_fifo and m_on at once, so m_thread
    // has to stay the last member declared.
    explicit Talker(std::string fifo) : m_fifo(std::move(fifo)), m_thread([this] { talk(); }) {}
    ~Talker()
    {
        // The flag must fall before the join, or talk() would never leave its loop.
        m_on = false;
        m_thread.join();
    }

private:
    void talk()
    {
        // 441 samples at 44100 Hz are 10 ms, the same as the sleep after each write.
        std::vector<std::int16_t> piece(441);
        // Counts on across pieces and reopened pipes, so the tone's phase has no jumps.
        std::uint64_t n = 0;
        int fd = -1;
        while (m_on) {
            // Opening a FIFO this way fails at once when nobody reads it, so the thread keeps
            // polling and can still see m_on fall.
            if (fd < 0 && (fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            for (auto& v : piece)
                v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(n++) / 44100));
            // A full pipe (EAGAIN) just loses this piece. Another error means the reader is gone,
            // so the pipe is closed and opened anew on a later turn.
            if (::write(fd, piece.data(), piece.size() * 2) < 0 && errno != EAGAIN) {
                ::close(fd);
                fd = -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::string m_fifo;
    std::atomic<bool> m_on { true };
    std::thread m_thread;
};

// Runs the manual clock on while waiting (bounded, in real time) for what a real device makes true.
template <typename F>
bool eventually(AudioTestEnv& env, F done)
{
    auto const end = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The real sleep gives the server time to deliver; runFor then lets the main loop handle
        // what arrived. Each turn moves the manual clock 100 ms for about 20 ms of real time.
        std::this_thread::sleep_for(20ms);
        env.runFor(0.1);
    }
    return true;
}

std::size_t sizeOf(std::string const& path) { return readBytes(path).size(); }

bool wavIsWhole(std::string const& path)
{
    auto const file = readBytes(path);
    auto const h = rec::WavHeader::parse(file.data(), file.size());
    // The header's data size must match the bytes after it exactly, and a file with a header alone
    // does not count.
    return h && std::size_t(h->dataSize) == file.size() - 44 && file.size() > 44;
}

}

TEST(PulseRecording, AServerThatGoesAwayEndsTheRecordingAsAnInterruptionAndTheNextOneWorks)
{
    // Writing to a pipe whose reader was killed would otherwise end the whole test process.
    auto const oldPipe = std::signal(SIGPIPE, SIG_IGN);
    testing_support::TempDir runtime;
    testing_support::PulseDaemon pulse(runtime.path());
    ASSERT_TRUE(pulse.start()) << "the private sound server did not start";
    AudioTestEnv env;
    setenv("MURMURCASE_AUDIO", "pulse", 1);
    auto const configured = audio::Device::configureFromEnvironment();
    unsetenv("MURMURCASE_AUDIO");
    ASSERT_TRUE(configured.ok) << configured.message;
    // env set up the synthetic device first; after the switch to the real one the shared session
    // has to be reset again.
    audio::AudioSession::resetSharedForTesting();
    Talker talker(pulse.fifo());

    AudioController c;
    FakeScreen screen;
    c.setViewController(&screen);
    c.setCurrentFormat("WAV PCM 44kHz");
    c.setNeededSettingsByCurrFormat(c.currentFormat());
    auto start = [&](std::string const& name) {
        screen.recordingPath = env.file(name);
        c.reinitAudioSession();
        c.record(c.eRecFormat(), screen.recordingPath);
    };
    start("first.wav");
    ASSERT_EQ(c.eAudioState(), 4);
    // 88200 bytes are 44100 samples of 16 bits beyond the 44-byte header: one second in mono, half
    // a second in stereo, hence the 0.4 s bound below.
    ASSERT_TRUE(eventually(env, [&] { return sizeOf(screen.recordingPath) > 44 + 88200; })) << "nothing was heard";

    pulse.kill();
    EXPECT_TRUE(eventually(env, [&] { return c.eAudioState() == 5; })) << "the recording ends as an interruption";
    EXPECT_TRUE(c.recordingkWasInterrupted());
    EXPECT_TRUE(wavIsWhole(screen.recordingPath)) << "the file is finished and playable";
    EXPECT_GT(ffprobe(screen.recordingPath).duration, 0.4);

    ASSERT_TRUE(pulse.start());
    // Leaves the interrupted state before the same controller starts again.
    c.stop();
    start("second.wav");
    ASSERT_EQ(c.eAudioState(), 4) << "a new recording starts once a server is back";
    EXPECT_TRUE(eventually(env, [&] { return sizeOf(screen.recordingPath) > 44 + 88200; }));
    c.stop();
    EXPECT_TRUE(wavIsWhole(screen.recordingPath));
    // screen is declared after c and so destroyed first; the controller must not keep its pointer.
    c.setViewController(nullptr);
    std::signal(SIGPIPE, oldPipe);
}
