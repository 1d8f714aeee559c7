// The real program and a watch in this process over the real socket: remote recording, the state and category
// replies, a recording handed over and acknowledged, and a file name that tries to leave the staging folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "audio/FileInfo.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "watch/shared/WatchProtocol.h"
#include "watchlink/Session.h"

// POSIX leaves it to the program to declare this variable; App copies the child's environment from
// it.
extern char** environ;

namespace {

namespace wp = watchprotocol;
using fnd::Value;
using Clock = std::chrono::steady_clock;

// murmurcase running with its own home and runtime folder, fed a tone as the microphone.
class App {
public:
    // Starts the program with a filtered copy of this process's environment. When MURMURCASE_BIN
    // is unset or the spawn fails, m_pid stays or becomes -1, which started() reports as false.
    App(std::string const& home, std::string const& runtime)
    {
        char const* bin = std::getenv("MURMURCASE_BIN");
        if (!bin)
            return;
        std::vector<std::string> env;
        // Inherited settings with these prefixes are dropped, so the values appended below are the
        // only ones the child can find. The rfind call at position 0 tests for a prefix:
        // "MURMURCASE_HOME=/x" goes, "PATH=/bin" stays.
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("MURMURCASE_", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("MURMURCASE_HOME=" + home);
        env.push_back("MURMURCASE_AUDIO=synthetic");
        env.push_back("MURMURCASE_SYNTHETIC=sine:440:-12");
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
        std::vector<std::string> args { bin };
        // These arrays point into the strings of args and env, so both vectors must be complete by
        // now: a later push_back could move the strings and leave the pointers dangling. Each
        // array needs its closing null.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns an error number and may leave the pid unspecified on failure, hence
        // the explicit -1. It does not search PATH, so MURMURCASE_BIN has to be a path.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
    }
    // Asks the child to end and polls every 20 ms for up to 10 s before killing it. The guard
    // matters because kill() with -1 or 0 would signal whole sets of processes.
    ~App()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && ::waitpid(m_pid, nullptr, WNOHANG) == 0)
            ::usleep(20000);
        // Zero means the child still runs. If the loop above already reaped it, this call returns
        // -1 and the kill is skipped, so no reused pid is signalled.
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// The temporary folder is declared first and so is removed last, after the program has ended. The
// watch session keeps a pointer to events, so it is declared after it and goes first.
class WatchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr) << "MURMURCASE_BIN is not set";
        ::mkdir(dir.file("run").c_str(), 0700);
        app = std::make_unique<App>(dir.file("home"), dir.file("run"));
        ASSERT_TRUE(app->started());
        // The spawn returns before the program listens, so the socket file's appearance is the
        // sign that it is ready.
        ASSERT_TRUE(events.waitFor([&] { return fnd::FileManager::exists(socketPath()); }, 60));
    }
    std::string socketPath() const { return dir.file("run/murmurcase/watchlink.sock"); }
    void connectWatch()
    {
        watchlink::SessionOptions o;
        o.role = watchlink::Role::Watch;
        o.socketPath = socketPath();
        o.stagingFolder = dir.file("watch-inbox");
        o.reconnectInterval = 0.1;
        watch = std::make_unique<watchlink::Session>(o);
        // The delegate is set before activation so that the recorder is in place for whatever the
        // first connection brings.
        watch->setDelegate(&events);
        ASSERT_TRUE(watch->activateSession().ok);
        ASSERT_TRUE(events.waitFor([&] { return watch->isReachable(); }, 60));
    }
    void TearDown() override
    {
        // The watch closes before the program it talks to is stopped.
        watch.reset();
        app.reset();
    }

    std::optional<Value> ask(Value message)
    {
        // Turns the callback interface into a blocking call: it waits up to 30 s for either
        // handler, and a timeout gives nullopt. The reply is copied under the outcome's mutex.
        auto outcome = std::make_shared<linktest::Outcome>();
        watch->sendMessage(std::move(message), outcome->replyHandler(), outcome->errorHandler());
        if (!outcome->waitForAny(30))
            return std::nullopt;
        std::lock_guard lock(outcome->mutex);
        return outcome->reply;
    }
    // Polls the phone's state until `done` holds for it.
    bool pollState(std::function<bool(wp::PhoneState const&)> const& done, double seconds)
    {
        // The deadline is checked only between questions, so an unanswered ask() can overrun it by
        // up to 30 s.
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (auto reply = ask(wp::makeCommand(wp::Command::UpdateWatchState)); reply && done(wp::readStateReply(*reply)))
                return true;
            // The condition never holds, so this is simply a pause of 0.2 s between questions.
            events.waitFor([] { return false; }, 0.2);
        }
        return false;
    }

    testing_support::TempDir dir;
    std::unique_ptr<App> app;
    linktest::Recorder events;
    std::unique_ptr<watchlink::Session> watch;
};

std::vector<std::string> recordsNamed(std::string const& folder, std::string const& prefix)
{
    std::vector<std::string> out;
    // A folder that can't be read counts as empty, so the caller sees a wrong count instead of a
    // crash.
    for (auto const& name : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {}))
        if (name.rfind(prefix, 0) == 0)
            out.push_back(name);
    return out;
}

}

TEST_F(WatchEndToEnd, RemoteRecordingStateCategoriesAndAHandedOverRecording)
{
    connectWatch();
    auto confirmed = ask(wp::makeCommand(wp::Command::Record));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ((*confirmed)["Confirmation"], Value("Record"));
    EXPECT_TRUE(pollState([](wp::PhoneState const& s) {
        return s.audioState == wp::AudioState::Recording && s.recordedTime >= 1;
    }, 60));
    confirmed = ask(wp::makeCommand(wp::Command::Stop));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ((*confirmed)["Confirmation"], Value("Stop"));
    // The home folder is new, so the recording just stopped is the only track and has index 0.
    EXPECT_TRUE(pollState([](wp::PhoneState const& s) {
        return s.audioState == wp::AudioState::Stopped && s.countTracks == 1 && s.selected == 0;
    }, 30));
    auto categories = ask(wp::makeCommand(wp::Command::Categories));
    ASSERT_TRUE(categories);
    EXPECT_TRUE((*categories).contains("categoriesKey"));

    std::string m4a = dir.file("watch/20261219-0519.mp4");
    fnd::FileManager::createDirectory(dir.file("watch"));
    std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=330:sample_rate=22050:duration=1.5' -c:a aac "
                          "-f mp4 '" + m4a + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    watch->transferFile(m4a);
    ASSERT_TRUE(events.waitFor([&] { return !events.contexts.empty(); }, 60));
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(wp::deleteLastTrackFileName(events.contexts.back()), "20261219-0519.mp4");
    }
    // Looked up only after the acknowledgement has arrived; by then the converted record must be
    // in place, and exactly once.
    auto made = recordsNamed(dir.file("home/Documents"), "Recordaw");
    ASSERT_EQ(made.size(), 1u);
    auto info = audio::readFileInfo(dir.file("home/Documents/" + made[0]));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, audio::AudioFileType::Mp3);
    // Lossy encoders pad the sound to whole frames, so anything from 1.35 to 1.65 s passes.
    EXPECT_NEAR(info->duration, 1.5, 0.15);
    EXPECT_TRUE(pollState([](wp::PhoneState const& s) { return s.countTracks == 2; }, 30));
}

TEST_F(WatchEndToEnd, AFileNameThatLeavesTheStagingFolderIsRefused)
{
    // Frames are written by hand here, so the file name reaches the program exactly as given.
    linktest::RawPeer peer(socketPath());
    ASSERT_TRUE(peer.connected());
    peer.send(linktest::watchHello());
    // The announced size matches the five bytes sent below and the end frame says ok, which leaves
    // the name as the only reason for an error.
    peer.send(Value(fnd::Dictionary { { "t", "fileBegin" }, { "id", 9 }, { "name", "../x" }, { "size", 5 }, { "metadata", {} } }));
    peer.send(Value(fnd::Dictionary { { "t", "fileChunk" }, { "id", 9 }, { "data", fnd::Data { 'h', 'e', 'l', 'l', 'o' } } }));
    peer.send(Value(fnd::Dictionary { { "t", "fileEnd" }, { "id", 9 }, { "ok", true } }));
    std::optional<Value> result;
    // Other frames may come first and are skipped. When nothing arrives within 30 s the loop ends
    // with result empty and the assertion below fails.
    while (auto f = peer.receive(30)) {
        if ((*f)["t"] == Value("fileResult")) {
            result = f;
            break;
        }
    }
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains("error"));
    // "../x" leads to home/tmp/x from a folder inside home/tmp, and to home/x from a folder
    // directly in home; neither may exist.
    EXPECT_FALSE(fnd::FileManager::exists(dir.file("home/tmp/x")));
    EXPECT_FALSE(fnd::FileManager::exists(dir.file("home/x")));
}
