#pragma once
#include <string>

#include <sys/types.h>

#include "support/TempDir.h"

// A private session bus: a dbus-daemon of our own on a socket in a temporary folder, its address in
// DBUS_SESSION_BUS_ADDRESS while the object lives. The daemon is stopped by its process id.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    std::string const& address() const { return m_address; }

private:
    testing_support::TempDir m_dir;
    std::string m_address;
    std::string m_previous;
    bool m_hadPrevious = false;
    pid_t m_pid = -1;
};

// Runs a command line of our own (no outside input) and answers its standard output and exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(std::string const& command);
