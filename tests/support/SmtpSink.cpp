/*
 * Runs a Python mail server as a child process with two pipes: one brings back the line with its
 * port, the other is its standard input, held open until the destructor. The free functions help
 * to check saved messages, parsedMail() by writing a small Python script and running it through
 * runCommand().
 */
#include "support/SmtpSink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace testing_support {

SmtpSink::SmtpSink(std::string const& folder, bool refuse)
{
    int toChild[2], fromChild[2];
    // Close-on-exec drops the original pipe ends in the Python process, while the dup2 copies on 0
    // and 1 survive. Otherwise it would hold the write end of its own standard input and not see
    // it close.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        char const* source = std::getenv("MURMURCASE_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/support/smtp_sink.py";
        ::execl("/usr/bin/python3", "python3", script.c_str(), folder.c_str(), refuse ? "refuse" : "keep", nullptr);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_stdin = toChild[1];
    std::string line;
    char c;
    // Blocks until a whole line came or the child is gone; with no line the port is 0.
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(fromChild[0]);
    port = line.empty() ? 0 : std::atoi(line.c_str());
}

SmtpSink::~SmtpSink()
{
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string runCommand(std::string const& command)
{
    std::string out;
    // pclose waits for the command, but its exit status is dropped, so a failure shows only in the
    // output.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    if (!p)
        return out;
    std::array<char, 4096> buf {};
    for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p.get())) > 0;)
        out.append(buf.data(), n);
    return out;
}

std::string parsedMail(std::string const& eml)
{
    std::string script =
        "import email,sys\n"
        "from email import policy\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
        "print('headers', sorted(set(k.lower() for k in m.keys())))\n"
        "print('subject', m['subject'])\n"
        "print('to', m['to'])\n"
        "for i,p in enumerate(m.iter_attachments()):\n"
        "  print('attachment', p.get_content_type(), p.get_filename())\n"
        "  open(sys.argv[1]+'.'+str(i),'wb').write(p.get_payload(decode=True))\n";
    std::string path = eml + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return "";
    std::fputs(script.c_str(), f);
    std::fclose(f);
    return runCommand("/usr/bin/python3 '" + path + "' '" + eml + "'");
}

}
