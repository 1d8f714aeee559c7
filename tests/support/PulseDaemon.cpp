/*
 * Runs pulseaudio as a child process and points this process's environment at it. start() sets the
 * variables before forking, so the daemon inherits them, and takes the appearance of the socket
 * and the FIFO as the sign that it is ready. The process id links the calls: while it is positive
 * there is a child to signal and reap.
 */
#include "support/PulseDaemon.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

PulseDaemon::PulseDaemon(std::string runtimeDir) : m_dir(std::move(runtimeDir)), m_fifo(m_dir + "/mic.fifo")
{
    ::chmod(m_dir.c_str(), 0700);
}

PulseDaemon::~PulseDaemon() { stop(); }

bool PulseDaemon::start()
{
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/pulse/native").c_str(), 1);
    setenv("PULSE_SINK", "out", 1);
    setenv("PULSE_SOURCE", "mic", 1);
    // What a daemon that was killed leaves behind would stop the next one.
    ::unlink((m_dir + "/pulse/native").c_str());
    ::unlink(m_fifo.c_str());
    m_pid = ::fork();
    if (m_pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string pipe = "module-pipe-source source_name=mic file=" + m_fifo + " format=s16le rate=44100 channels=1";
        ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=out", "-L", pipe.c_str(),
                 nullptr);
        ::_exit(127);
    }
    // The daemon answers within a second or two.
    for (int i = 0; i < 100; ++i) {
        // 100 tries with 100 ms between them give the daemon about 10 seconds.
        if (::access((m_dir + "/pulse/native").c_str(), F_OK) == 0 && ::access(m_fifo.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The child is not ended here; m_pid stays set, so stop() still reaps it.
    return false;
}

void PulseDaemon::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Keeps a later stop() from signalling an id that has been reaped.
    m_pid = -1;
}

void PulseDaemon::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    for (auto const* name : { "XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE" })
        unsetenv(name);
}

}
