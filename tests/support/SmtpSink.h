#pragma once
#include <string>

#include <sys/types.h>

namespace testing_support {

// The SMTP sink of tests/support (smtp_sink.py, python3-aiosmtpd) on an ephemeral port of 127.0.0.1; it saves each
// message it accepts as N.eml in `folder`, or refuses every one. Stopped by its process id.
class SmtpSink {
public:
    SmtpSink(std::string const& folder, bool refuse);
    ~SmtpSink();
    SmtpSink(SmtpSink const&) = delete;
    SmtpSink& operator=(SmtpSink const&) = delete;
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port); }
    int port = 0;

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
};

// Runs a command line of the test's own making and answers its standard output.
std::string runCommand(std::string const& command);

// Python's email module reads the message: its header names, subject, recipients and each attachment's type and
// name, one line each; the attachments' decoded bytes go to <message>.<n>.
std::string parsedMail(std::string const& eml);

}
