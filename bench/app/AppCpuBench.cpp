// What the app costs the machine as a person runs it: the release program in a window on a private X server
// records 30 s of a 440 Hz tone to the default MP3 format on the phone screen. The CPU seconds the recording adds
// (the run's CPU less that of the same program left idle on the same screen for the same time) are set against
// the lame command encoding the same 30 s from a WAV file in the same run; the idle figure is given per minute.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

double seconds()
{
    char const* s = std::getenv("MURMURCASE_BENCH_SECONDS");
    return s && *s ? std::atof(s) : 30;
}

std::vector<std::string> gFolders;

// A new folder, removed when the program ends.
std::string tempFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/murmurcase-bench-app-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!::mkdtemp(buf.data()))
        return {};
    gFolders.push_back(buf.data());
    return buf.data();
}

void removeFolders()
{
    for (auto const& f : gFolders)
        if (std::system(("rm -rf '" + f + "'").c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", f.c_str());
}

// Starts a program with extra environment variables; `in`/`out` become its standard input and output when set.
// Descriptors without O_CLOEXEC stay open in it.
pid_t spawn(std::vector<std::string> const& args, std::vector<std::string> const& extraEnv, int in = -1, int out = -1)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (auto const& e : extraEnv)
        env.push_back(e);
    std::vector<char*> argv, envp;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto const& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, in >= 0 ? in : null, 0);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : null, 1);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    return pid;
}

// CPU seconds (user and system, all threads, the finished ones included) a running process used so far.
double cpuOf(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char buf[4096];
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    char const* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// A private X server; answers its display name.
struct XServer {
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        pid = spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-ac", "-screen", "0",
                      "1024x768x24" },
                    {});
        ::close(fds[1]);
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        display = ":" + number;
        return pid > 0 && !number.empty();
    }
    ~XServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The program on the automation channel.
class App {
public:
    App(std::string const& program, std::string const& display, std::string const& home)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = spawn({ program, "--automation", "-", "--device", "iphone" },
                      { "DISPLAY=" + display, "MURMURCASE_HOME=" + home, "MURMURCASE_AUDIO=synthetic",
                        "MURMURCASE_SYNTHETIC=sine:440:-20" },
                      in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~App()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_in);
        ::close(m_out);
    }
    pid_t pid() const { return m_pid; }

    // Sends a command and answers whether its answer said ok.
    bool ask(std::string const& command, double timeout = 30)
    {
        std::string line = command + "\n";
        if (::write(m_in, line.data(), line.size()) != ssize_t(line.size()))
            return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (true) {
            auto nl = m_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string answer = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return answer.find("\"ok\":true") != std::string::npos;
            }
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd p { m_out, POLLIN, 0 };
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            char buf[65536];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0)
                return false;
            m_buffer.append(buf, std::size_t(n));
        }
    }

    // Quits and waits for the end; false when it did not end cleanly.
    bool quit()
    {
        std::string line = "quit\n";
        if (::write(m_in, line.data(), line.size()) < 0)
            return false;
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            ::usleep(50000);
        }
        return false;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
};

// The CPU seconds the program spends over `span` seconds from its screen being up, recording or idle.
std::optional<double> appCpu(std::string const& program, std::string const& display, bool record, double span,
                             std::string* recordPath)
{
    std::string home = tempFolder();
    App app(program, display, home);
    if (app.pid() <= 0 || !app.ask("until recordButton enabled true 20", 30))
        return std::nullopt;
    double before = cpuOf(app.pid());
    if (record) {
        if (!app.ask("tap recordButton") || !app.ask("until stopButton enabled true 10", 20))
            return std::nullopt;
    }
    if (!app.ask("wait " + std::to_string(span), span + 30))
        return std::nullopt;
    if (record && (!app.ask("tap stopButton") || !app.ask("until stopButton enabled false 10", 20)))
        return std::nullopt;
    double after = cpuOf(app.pid());
    if (!app.quit() || before < 0 || after < 0)
        return std::nullopt;
    if (recordPath)
        *recordPath = home + "/Documents/Record1.mp3";
    return after - before;
}

std::string output(std::string const& command)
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

// The CPU seconds of one finished child process.
std::optional<double> childCpu(std::vector<std::string> const& args)
{
    pid_t pid = spawn(args, {});
    if (pid <= 0)
        return std::nullopt;
    int status = 0;
    rusage use {};
    if (::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    auto s = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(use.ru_utime) + s(use.ru_stime);
}

}

int main()
{
    char const* programEnv = std::getenv("MURMURCASE_PROGRAM");
    std::string program = programEnv && *programEnv ? programEnv : MURMURCASE_PROGRAM;
    double span = seconds();
    std::atexit(removeFolders);
    XServer x;
    if (!x.start()) {
        std::printf("error: no X server (Xvfb)\n");
        return 1;
    }
    std::string record;
    auto recording = appCpu(program, x.display, true, span, &record);
    auto idle = appCpu(program, x.display, false, span, nullptr);
    if (!recording || !idle) {
        std::printf("error: the program did not record or idle through the automation channel\n");
        return 1;
    }
    // The time only counts for a real recording of the span.
    double duration = std::atof(output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + record + "'").c_str());
    if (std::fabs(duration - span) > 2) {
        std::printf("error: the recording lasts %.2f s, not %.0f s\n", duration, span);
        return 1;
    }

    std::string folder = tempFolder();
    std::string wav = folder + "/tone.wav", mp3 = folder + "/tone.mp3";
    if (!childCpu({ "sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", std::to_string(span), "sine",
                    "440", "gain", "-20" })) {
        std::printf("error: sox made no WAV\n");
        return 1;
    }
    // The encoder's start-up counts too: take the fastest of three runs.
    std::optional<double> lame;
    for (int i = 0; i < 3; ++i)
        if (auto t = childCpu({ "lame", "--quiet", "-b", "128", "-m", "m", wav, mp3 }); t && (!lame || *t < *lame))
            lame = t;
    if (!lame || *lame <= 0) {
        std::printf("error: lame did not encode\n");
        return 1;
    }
    double added = *recording - *idle;
    std::printf("recording %.2f s of CPU, idle %.2f s, lame %.3f s over %.0f s\n", *recording, *idle, *lame, span);
    std::printf("ratio recording-app-cpu-vs-lame %.3f target <= 3\n", added / *lame);
    std::printf("ratio idle-app-cpu-per-minute %.3f target <= 0.2\n", *idle * 60 / span);
    return 0;
}
