// The real program's second-start channel and its file intake, met by hostile input: a deep line, a FIFO, links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using testing_support::TempDir;
using testing_support::readAll;

// The one instance socket the app made in its runtime folder, once it is there.
std::string waitForSocket(std::string const& runtime)
{
    auto folder = runtime + "/murmurcase";
    for (int i = 0; i < 200; ++i) {
        if (auto names = fnd::FileManager::contentsOfDirectory(folder))
            for (auto const& n : *names)
                if (n.rfind("instance-", 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0)
                    return folder + "/" + n;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Sends one line on the socket and answers what came back before the connection ended ("" on no answer).
std::string sendLine(std::string const& socket, std::string const& line)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[256];
    pollfd p { fd, POLLIN, 0 };
    while (::poll(&p, 1, 10000) > 0) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out;
}

// Polls the app's view tree until some text in it holds `text`, or about five seconds pass.
bool showsText(App& app, std::string const& text)
{
    for (int i = 0; i < 50; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.1");
    }
    return false;
}

bool isLinkOrMissing(std::string const& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

}

TEST(SecondStart, ADeepLineAndAFifoNeitherCrashNorFreezeTheRunningApp)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    TempDir home, outside, runtime;
    std::vector<std::pair<std::string, std::string>> env { { "XDG_RUNTIME_DIR", runtime.path() } };
    App first(home.path(), { "--automation", "-" }, env);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.ask("dump")["ok"].boolValue());
    std::string socket = waitForSocket(runtime.path());
    ASSERT_NE(socket, "");
    struct stat st;
    ASSERT_EQ(::stat((runtime.path() + "/murmurcase").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // 600 KB of brackets: refused with a reason, and the app goes on answering.
    std::string deep = sendLine(socket, "{\"files\":" + std::string(600000, '[') + "\n");
    EXPECT_EQ(deep, "error: nested deeper than 64 levels\n");
    ASSERT_TRUE(first.ask("dump")["ok"].boolValue());

    // A FIFO handed over by a second start: refused with the import's alert, never opened to wait for a writer.
    std::string fifo = outside.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    App second(home.path(), { fifo }, env, App::Display::Remove);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0));
    EXPECT_TRUE(showsText(first, "Format is not supported"));
    EXPECT_TRUE(first.ask("alert Ok")["ok"].boolValue());
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1) << "the app holds the FIFO open";
    EXPECT_EQ(errno, ENXIO);
    EXPECT_FALSE(fnd::FileManager::exists(home.path() + "/Documents/Inbox/pipe.wav"));

    EXPECT_TRUE(first.ask("quit")["ok"].boolValue());
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0));
}

TEST(SecondStart, ALinkGivenToTheAppNeverLeadsOutOfTheSandbox)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    TempDir home, outside, runtime;
    std::vector<std::pair<std::string, std::string>> env { { "XDG_RUNTIME_DIR", runtime.path() } };
    static char const header[] = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x44\xac\0\0\x88\x58\1\0\2\0\x10\0data\0\0\0\0";
    std::string const wav(header, sizeof header - 1);
    std::string secret = outside.write("secret.wav", wav);
    std::string link = outside.file("link.wav");
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    // And one placed in Documents by hand.
    ASSERT_TRUE(fnd::FileManager::createDirectory(home.path() + "/Documents"));
    ASSERT_EQ(::symlink(secret.c_str(), (home.path() + "/Documents/handplaced.wav").c_str()), 0);

    App app(home.path(), { "--automation", "-", link }, env);
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(showsText(app, "Format is not supported"));
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    EXPECT_EQ(app.ask("dump").toJson().find("handplaced"), std::string::npos) << "a link is listed as a record";
    EXPECT_TRUE(isLinkOrMissing(home.path() + "/Documents/link.wav"));
    EXPECT_FALSE(fnd::FileManager::exists(home.path() + "/Documents/link.wav"));
    EXPECT_FALSE(fnd::FileManager::exists(home.path() + "/Documents/Inbox/link.wav"));

    // Recording goes on as usual, and nothing of it reaches the outside file.
    EXPECT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
    EXPECT_TRUE(app.ask("wait 1")["ok"].boolValue());
    EXPECT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
    EXPECT_TRUE(app.ask("quit")["ok"].boolValue());
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
    EXPECT_EQ(readAll(secret), wav);

    // What the app made is the user's alone: the sandbox and its folders 0700, the new record 0600.
    auto modeOf = [](std::string const& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    for (auto const* folder : { "", "/Documents", "/Library", "/tmp" })
        EXPECT_EQ(modeOf(home.path() + folder), 0700u) << folder;
    int records = 0;
    for (auto const& name : fnd::FileManager::contentsOfDirectory(home.path() + "/Documents").value_or(std::vector<std::string> {})) {
        std::string path = home.path() + "/Documents/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        ++records;
        EXPECT_EQ(modeOf(path), 0600u) << name;
    }
    EXPECT_EQ(records, 1) << "the recording made above";
}
