// The desktop's media controls on the real program: a private session bus, the app in a window, and playerctl
// (the client that panels and media keys use) reading what it shows and driving it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/Value.h"
#include "platform/services/SessionBus.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using Clock = std::chrono::steady_clock;

std::string playerctl(std::string const& args)
{
    CommandResult r = runCommand("playerctl --player=murmurcase " + args);
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return r.status == 0 ? out : "failed (" + std::to_string(r.status) + "): " + out;
}

double position()
{
    std::string text = playerctl("position");
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() ? v : -1;
}

// The status once it reads `expected`, or what it read last when 5 seconds went by first.
std::string statusBecomes(std::string const& expected)
{
    auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string now;
    while ((now = playerctl("status")) != expected && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return now;
}

// What the screen shows, by its transport buttons.
void expectScreen(App& app, std::string const& state)
{
    SCOPED_TRACE(state);
    if (state == "playing") {
        EXPECT_TRUE(app.ask("until pausePlayButton hidden false 5")["ok"].boolValue());
    } else if (state == "paused") {
        EXPECT_TRUE(app.ask("until pausePlayButton hidden true 5")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until playButton hidden false 5")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until stopButton enabled true 5")["ok"].boolValue());
    } else {
        EXPECT_TRUE(app.ask("until stopButton enabled false 5")["ok"].boolValue());
        EXPECT_TRUE(app.ask("until pausePlayButton hidden true 5")["ok"].boolValue());
    }
}

}

TEST(MediaControlsEndToEnd, PlayerctlSeesAndDrivesWhatTheScreenShows)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this test needs a window: ctest runs it under xvfb-run";
    SessionBus bus;
    testing_support::TempDir home;
    std::vector<std::pair<std::string, std::string>> env { { "MURMURCASE_AUDIO", "synthetic" },
                                                           { "MURMURCASE_SYNTHETIC", "sine:440:-20" } };
    {
        App app(home.path(), { "--automation", "-" }, env, App::Display::Keep, std::chrono::seconds(30));
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
        EXPECT_EQ(statusBecomes("Playing"), "Playing");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        double running = position();
        EXPECT_NEAR(running, 2.5, 0.5) << "the position stood still while recording";
        // Pausing publishes the recorded time itself: the running position was that close to it.
        ASSERT_TRUE(app.ask("tap pauseRecordButton")["ok"].boolValue());
        EXPECT_EQ(statusBecomes("Paused"), "Paused");
        double recorded = position();
        EXPECT_NEAR(running, recorded, 0.3);
        ASSERT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
        EXPECT_EQ(statusBecomes("Playing"), "Playing");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
        EXPECT_EQ(statusBecomes("Stopped"), "Stopped");
        EXPECT_NE(playerctl("metadata mpris:trackid").find("/org/mpris/MediaPlayer2/TrackList/NoTrack"), std::string::npos);
        expectScreen(app, "stopped");

        // The new record is selected and the app stopped: the four commands act on the screen.
        EXPECT_EQ(playerctl("play"), "");
        EXPECT_EQ(statusBecomes("Playing"), "Playing");
        expectScreen(app, "playing");
        double before = position();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double after = position();
        EXPECT_NEAR(after - before, 1.0, 0.25) << before << " then " << after;

        EXPECT_EQ(playerctl("pause"), "");
        EXPECT_EQ(statusBecomes("Paused"), "Paused");
        expectScreen(app, "paused");
        EXPECT_EQ(playerctl("play-pause"), "");
        EXPECT_EQ(statusBecomes("Playing"), "Playing");
        expectScreen(app, "playing");
        EXPECT_EQ(playerctl("stop"), "");
        EXPECT_EQ(statusBecomes("Stopped"), "Stopped");
        expectScreen(app, "stopped");
        EXPECT_TRUE(app.quit());
    }

    // Started again with the record selected from before: Play plays it.
    App again(home.path(), { "--automation", "-" }, env, App::Display::Keep, std::chrono::seconds(30));
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(again.ask("dump")["ok"].boolValue());
    EXPECT_EQ(statusBecomes("Stopped"), "Stopped");
    EXPECT_EQ(playerctl("play"), "");
    EXPECT_EQ(statusBecomes("Playing"), "Playing");
    expectScreen(again, "playing");
    EXPECT_TRUE(again.quit());
}
