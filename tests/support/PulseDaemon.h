#pragma once
#include <string>
#include <sys/types.h>

namespace testing_support {

// A private PulseAudio daemon in `runtimeDir` (mode 0700): a null sink "out" (playback really plays, to nowhere) and
// a pipe source "mic" (what a test writes into fifo() is what the microphone hears, 16-bit mono at 44100 Hz). While
// started, XDG_RUNTIME_DIR, PULSE_SERVER, PULSE_SINK and PULSE_SOURCE point at it; stop() and the destructor end
// the daemon and unset them. start() again after kill() brings a new daemon on the same socket.
class PulseDaemon {
public:
    explicit PulseDaemon(std::string runtimeDir);
    ~PulseDaemon();
    PulseDaemon(PulseDaemon const&) = delete;
    PulseDaemon& operator=(PulseDaemon const&) = delete;

    // Starts the daemon and waits (bounded) until its socket and the FIFO are there; false when it did not come.
    bool start();
    // Ends it at once (SIGKILL), as a crashing sound server goes; the environment stays.
    void kill();
    void stop();
    std::string const& fifo() const { return m_fifo; }

private:
    std::string m_dir;
    std::string m_fifo;
    pid_t m_pid = -1;
};

}
