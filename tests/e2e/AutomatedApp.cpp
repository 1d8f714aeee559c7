/*
 * Runs a program as a child process with its standard input and output on two pipes, and turns
 * each command line written into the JSON dictionary read back. The constructor builds the child's
 * environment and spawns it; ask() writes one command and reads through readLine(), which keeps
 * surplus bytes in m_buffer for the next call. waitForExit() reaps the child, and the destructor
 * kills one not yet reaped. Answers are matched to commands by order alone, so one command must be
 * answered before the next is sent. recordFor(), sendAllChecked(), tapWhenReady() and
 * textsTopToBottom() are short scripts of ask() calls.
 */
#include "AutomatedApp.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

std::string program()
{
    char const* p = std::getenv("MURMURCASE_BIN");
    return p ? p : "";
}

std::string watchProgram()
{
    char const* p = std::getenv("MURMURCASE_WATCH_BIN");
    return p ? p : "";
}

// The exit status is dropped and standard error is not captured; a command that prints nothing
// gives an empty string.
std::string outputOf(std::string const& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Depth first, a view before its subviews, and hidden views count too.
fnd::Value findNamed(fnd::Value const& view, std::string const& name)
{
    if (view["name"].stringValue() == name)
        return view;
    for (auto const& sub : view["subviews"].arrayValue())
        if (auto found = findNamed(sub, name); !found.isNull())
            return found;
    return {};
}

AutomatedApp::AutomatedApp(std::string const& home, std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> overrides, Display display,
                           std::chrono::seconds answerDeadline, std::string const& binary)
    : m_deadline(answerDeadline)
{
    // Close-on-exec keeps these descriptors out of other children; the copies that dup2 makes on 0
    // and 1 lack the flag and so survive the exec.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    overrides.insert(overrides.begin(), { "MURMURCASE_HOME", home });
    bool audioGiven = false;
    for (auto const& [key, value] : overrides)
        audioGiven = audioGiven || key == "MURMURCASE_AUDIO";
    if (!audioGiven)
        overrides.emplace_back("MURMURCASE_AUDIO", "null");

    // Inherited entries that are set anew below must go, or the child could find the old value
    // first. Matching "KEY=" rather than "KEY" spares longer names that begin the same way.
    // MURMURCASE_BUNDLE reaches the child only through the overrides.
    auto overridden = [&](std::string const& v) {
        for (auto const& [key, value] : overrides)
            if (v.rfind(key + "=", 0) == 0)
                return true;
        return v.rfind("MURMURCASE_BUNDLE=", 0) == 0;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (overridden(v))
            continue;
        if (display == Display::Remove
            && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0))
            continue;
        env.push_back(v);
    }
    for (auto const& [key, value] : overrides)
        env.push_back(key + "=" + value);
    args.insert(args.begin(), binary.empty() ? program() : binary);
    // These arrays point into the strings of args and env, so neither vector may change from here
    // until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        m_pid = pid;
    // The child's pipe ends must be closed here as well: while this process held out[1], reading
    // m_out would never report end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

AutomatedApp::~AutomatedApp()
{
    if (m_in >= 0)
        ::close(m_in);
    if (m_out >= 0)
        ::close(m_out);
    // A reaped pid may already belong to another process, so only an unreaped child is killed; the
    // wait then leaves no zombie.
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

fnd::Value AutomatedApp::ask(std::string const& command)
{
    std::string line = command + "\n";
    if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return {};
    // The program's own diagnostic lines on standard output (the file conversion prints some) are no answer.
    for (;;) {
        auto answer = readLine();
        if (!answer)
            return {};
        auto value = fnd::Value::fromJson(*answer);
        if (value && value->isDictionary())
            return *value;
    }
}

// Polls every 20 ms without blocking. A child ended by a signal gives 128 plus its number, so
// SIGKILL (9) gives 137.
std::optional<int> AutomatedApp::waitForExit()
{
    auto deadline = Clock::now() + m_deadline;
    while (Clock::now() < deadline) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exited = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::poll(nullptr, 0, 20);
    }
    return std::nullopt;
}

bool AutomatedApp::quit()
{
    // The answer is ignored; only the exit status decides.
    ask("quit");
    return waitForExit() == std::optional<int>(0);
}

std::optional<std::string> AutomatedApp::readLine()
{
    auto deadline = Clock::now() + m_deadline;
    while (true) {
        // One read may bring several lines or part of one: "a\nb" returns "a" and leaves "b" for
        // the next call.
        if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
            std::string line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p { m_out, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        char buf[65536];
        ssize_t n = ::read(m_out, buf, sizeof buf);
        // At end of file an unfinished last line is not returned.
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(buf, static_cast<std::size_t>(n));
    }
}

// The duplicate is taken before the body redirects descriptor 2, so the destructor can restore it.
// Nested scopes must end in reverse order.
StderrToFile::StderrToFile(std::string const& path) : m_saved(::dup(2))
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrToFile::~StderrToFile()
{
    ::dup2(m_saved, 2);
    ::close(m_saved);
}

bool recordFor(AutomatedApp& app, double seconds)
{
    auto ok = [&](std::string const& command) { return app.ask(command)["ok"].boolValue(); };
    if (!ok("until recordButton enabled true 10") || !ok("tap recordButton") || !ok("until stopButton enabled true 10"))
        return false;
    // Keep `seconds` below the app's answer deadline: an answer arriving later would be read as
    // the reply to the stop tap.
    app.ask("wait " + std::to_string(seconds));
    return ok("tap stopButton") && ok("until stopButton enabled false 10");
}

bool sendAllChecked(AutomatedApp& app)
{
    auto ok = [&](std::string const& command) { return app.ask(command)["ok"].boolValue(); };
    return ok("until recordButton enabled true 10") && ok("tap toolsButton") && ok("tap checkAllButton") &&
           tapWhenReady(app, "sendButtonTool")["ok"].boolValue();
}

namespace {

// Frames are relative to the parent, so tops add up: a view at 20 inside one at 100 is listed at
// 120.
void collectTexts(fnd::Value const& view, std::string const& name, double y,
                  std::vector<std::pair<double, std::string>>& out)
{
    auto const& frame = view["frame"].arrayValue();
    double const top = y + (frame.size() == 4 ? frame[1].doubleValue() : 0);
    if (view["name"].stringValue() == name && !view["hidden"].boolValue())
        out.emplace_back(top, view["text"].stringValue());
    for (auto const& child : view["subviews"].arrayValue())
        collectTexts(child, name, top, out);
}

}

std::vector<std::string> textsTopToBottom(AutomatedApp& app, std::string const& name)
{
    std::vector<std::pair<double, std::string>> found;
    collectTexts(app.ask("dump")["tree"], name, 0, found);
    // Stable, so views with equal tops keep their tree order.
    std::stable_sort(found.begin(), found.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

fnd::Value tapWhenReady(AutomatedApp& app, std::string const& name)
{
    fnd::Value answer;
    // Waits before the first tap too; 20 rounds of 0.25 s make the five seconds.
    for (int i = 0; i < 20 && !answer["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        answer = app.ask("tap " + name);
    }
    return answer;
}


}
