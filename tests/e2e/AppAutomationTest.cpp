// The real program, driven through its automation channel: started, tapped, dumped, photographed and quit, in a
// window (run under xvfb-run) and without a display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "graphics/Surface.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kAnswerDeadline = std::chrono::seconds(20);

std::string program()
{
    char const* p = std::getenv("MURMURCASE_BIN");
    return p ? p : "";
}

// One running murmurcase with its automation channel on a pipe.
class App {
public:
    enum class Display { Keep, Remove };

    App(std::string const& home, std::vector<std::string> args, Display display = Display::Keep)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("MURMURCASE_HOME=", 0) == 0 || v.rfind("MURMURCASE_BUNDLE=", 0) == 0)
                continue;
            if (display == Display::Remove
                && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0
                    || v.rfind("SDL_VIDEODRIVER=", 0) == 0))
                continue;
            env.push_back(v);
        }
        env.push_back("MURMURCASE_HOME=" + home);
        env.push_back("MURMURCASE_AUDIO=null");
        args.insert(args.begin(), program());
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
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }

    ~App()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }

    // Sends one command and waits for its one answer line.
    fnd::Value ask(std::string const& command)
    {
        std::string line = command + "\n";
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return {};
        auto answer = readLine();
        if (!answer)
            return {};
        return fnd::Value::fromJson(*answer).value_or(fnd::Value {});
    }

    // The exit status once the program ended, or nullopt at the deadline.
    std::optional<int> waitForExit()
    {
        auto deadline = Clock::now() + kAnswerDeadline;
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

private:
    std::optional<std::string> readLine()
    {
        auto deadline = Clock::now() + kAnswerDeadline;
        while (true) {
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
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_exited = false;
    std::string m_buffer;
};

fnd::Value findNamed(fnd::Value const& view, std::string const& name)
{
    if (view["name"].stringValue() == name)
        return view;
    for (auto const& sub : view["subviews"].arrayValue())
        if (auto found = findNamed(sub, name); !found.isNull())
            return found;
    return {};
}

int countColour(gfx::Surface const& s, int y0, int y1, int r, int g, int b)
{
    int n = 0;
    for (int y = y0; y < y1 && y < s.pixelHeight(); ++y)
        for (int x = 0; x < s.pixelWidth(); ++x) {
            gfx::Pixel p = s.pixel(x, y);
            n += std::abs(p.red - r) < 40 && std::abs(p.green - g) < 40 && std::abs(p.blue - b) < 40 ? 1 : 0;
        }
    return n;
}

void startTapDumpShotQuit(App::Display display)
{
    ASSERT_NE(program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    App app(home.path(), { "--automation", "-" }, display);
    ASSERT_TRUE(app.started());

    fnd::Value dump = app.ask("dump");
    ASSERT_TRUE(dump["ok"].boolValue()) << dump.toJson();
    fnd::Value record = findNamed(dump["tree"], "recordButton");
    ASSERT_FALSE(record.isNull()) << dump.toJson(true);
    EXPECT_EQ(record["image"].stringValue(), "record1.png");
    EXPECT_EQ(findNamed(dump["tree"], "categoryButton")["text"].stringValue(), "All");

    fnd::Value tap = app.ask("tap listView");
    EXPECT_TRUE(tap["ok"].boolValue()) << tap.toJson();
    fnd::Value miss = app.ask("tap noSuchView");
    EXPECT_FALSE(miss["ok"].boolValue()) << miss.toJson();
    EXPECT_NE(miss["error"].stringValue(), "");
    fnd::Value bad = app.ask("fly away");
    EXPECT_FALSE(bad["ok"].boolValue()) << bad.toJson();

    EXPECT_TRUE(app.ask("until categoryButton text All 5")["ok"].boolValue());
    fnd::Value timeout = app.ask("until categoryButton hidden true 0.2");
    EXPECT_FALSE(timeout["ok"].boolValue()) << timeout.toJson();
    EXPECT_TRUE(app.ask("wait 0.1")["ok"].boolValue());
    fnd::Value setting = app.ask("defaults skin_number");
    EXPECT_TRUE(setting["ok"].boolValue()) << setting.toJson();
    EXPECT_TRUE(setting["value"].isNull());

    std::string shot = home.file("root screen.png");
    fnd::Value answer = app.ask("shot " + shot);
    ASSERT_TRUE(answer["ok"].boolValue()) << answer.toJson();
    auto picture = gfx::Surface::readPng(shot);
    ASSERT_TRUE(picture);
    int scale = picture->pixelWidth() / 375;
    ASSERT_GE(scale, 1);
    EXPECT_EQ(picture->pixelWidth(), 375 * scale);
    EXPECT_EQ(picture->pixelHeight(), 667 * scale);
    // The dark skin's red record button in the transport row, nothing of its red in the empty list above it,
    // white status bar text at the top.
    EXPECT_GT(countColour(*picture, 516 * scale, 586 * scale, 255, 59, 48), 200);
    EXPECT_EQ(countColour(*picture, 100 * scale, 400 * scale, 255, 59, 48), 0);
    EXPECT_GT(countColour(*picture, 0, 20 * scale, 255, 255, 255), 20);

    // The category button pushes the categories screen, which replaces the bar's buttons under the tap; quitting
    // with it open lets go of the two screens in either order.
    fnd::Value push = app.ask("tap categoryButton");
    EXPECT_TRUE(push["ok"].boolValue()) << push.toJson();
    EXPECT_EQ(push["class"].stringValue(), "BarButton");
    EXPECT_TRUE(app.ask("wait 0.6")["ok"].boolValue());

    EXPECT_TRUE(app.ask("quit")["ok"].boolValue());
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
}

}

TEST(AppAutomation, InAWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (ctest runs this under xvfb-run)";
    startTapDumpShotQuit(App::Display::Keep);
}

TEST(AppAutomation, WithoutADisplay)
{
    startTapDumpShotQuit(App::Display::Remove);
}

TEST(AppAutomation, ASecondStartHandsItsFileToTheRunningApp)
{
    testing_support::TempDir home, outside;
    App first(home.path(), { "--automation", "-" }, App::Display::Remove);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.ask("dump")["ok"].boolValue());

    std::string talk = outside.write("talk.wav", "RIFF....WAVE");
    App second(home.path(), { talk, "--action", "Record" }, App::Display::Remove);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0));
    // The running app copied it into its inbox; the original stays where it was.
    std::string copy = home.path() + "/Documents/Inbox/talk.wav";
    fnd::Value answer = first.ask("wait 0.2");
    EXPECT_TRUE(answer["ok"].boolValue());
    EXPECT_EQ(testing_support::readAll(copy), "RIFF....WAVE");
    EXPECT_TRUE(fnd::FileManager::exists(talk));

    EXPECT_TRUE(first.ask("quit")["ok"].boolValue());
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0));
}
