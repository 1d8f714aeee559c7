/*
 * Runs a private dbus-daemon for a test and points DBUS_SESSION_BUS_ADDRESS at it. The constructor
 * forks the daemon and blocks until it reports its address; the destructor stops it and puts the
 * variable back. A separate helper runs shell commands, which inherit whatever bus address is set
 * at that moment.
 */
#include "SessionBus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

SessionBus::SessionBus()
{
    if (char const* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        m_previous = old;
        m_hadPrevious = true;
    }
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    std::string listen = "--address=unix:path=" + m_dir.file("bus");
    // pipe() sets no close-on-exec flag, so the descriptor keeps its number across exec: if fds[1]
    // is 4, the daemon gets --print-address=4.
    std::string print = "--print-address=" + std::to_string(fds[1]);
    m_pid = fork();
    if (m_pid == 0) {
        close(fds[0]);
        // Dies with the test, even when the test is killed, and keeps the test's output to itself.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(), print.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when exec fails; exiting closes the child's write end, which the parent
        // reads as EOF.
        _exit(127);
    }
    // While the parent held this end open, read() could never report EOF.
    close(fds[1]);
    // The daemon prints its address once it listens; EOF means it failed to start.
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        m_address.append(buffer, std::size_t(n));
        if (m_address.find('\n') != std::string::npos)
            break;
    }
    close(fds[0]);
    if (auto nl = m_address.find('\n'); nl != std::string::npos)
        m_address.resize(nl);
    if (m_address.empty())
        throw std::runtime_error("dbus-daemon did not start");
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

SessionBus::~SessionBus()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Reaps the child, leaving no zombie.
        waitpid(m_pid, nullptr, 0);
    }
    if (m_hadPrevious)
        setenv("DBUS_SESSION_BUS_ADDRESS", m_previous.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

CommandResult runCommand(std::string const& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    // A shell running "exit 3" yields 3; one killed by a signal yields -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
