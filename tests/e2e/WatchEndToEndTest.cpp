// The two programs together: murmurcase and murmurcase-watch in windows of their own, sharing a runtime folder,
// each driven through its automation channel. The watch drives the phone; the test checks what the phone did.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "foundation/Value.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using Env = std::vector<std::pair<std::string, std::string>>;

struct Pair {
    testing_support::TempDir dir;
    std::string home = dir.file("phone");
    std::string runtime = dir.file("run");

    Pair() { ::mkdir(runtime.c_str(), 0700); }

    Env phoneEnv() const
    {
        return { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" },
                 { "XDG_RUNTIME_DIR", runtime } };
    }
    std::unique_ptr<App> startPhone() const
    {
        return std::make_unique<App>(home, std::vector<std::string> { "--automation", "-" }, phoneEnv(),
                                     App::Display::Keep, std::chrono::seconds(30));
    }
    // The watch with the phone's home and no MURMURCASE_WATCH_HOME: its sandbox is Watch inside the phone's.
    std::unique_ptr<App> startWatch(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), { "--automation", "-" });
        return std::make_unique<App>(home, args,
                                     Env { { "XDG_RUNTIME_DIR", runtime }, { "MURMURCASE_AUDIO", "synthetic" },
                                           { "MURMURCASE_SYNTHETIC", "sine:660:-20" } },
                                     App::Display::Keep, std::chrono::seconds(30), e2e::watchProgram());
    }
    std::string watchFolder() const { return home + "/Watch/AppGroup"; }
};

bool ok(App& app, std::string const& command)
{
    auto answer = app.ask(command);
    EXPECT_TRUE(answer["ok"].boolValue()) << command << ": " << answer.toJson();
    return answer["ok"].boolValue();
}

fnd::Value view(App& app, std::string const& name)
{
    return e2e::findNamed(app.ask("dump")["tree"], name);
}

std::string text(App& app, std::string const& name)
{
    return view(app, name)["text"].stringValue();
}

// Seconds of a "m:ss" time text; -1 for anything else.
int seconds(std::string const& t)
{
    auto colon = t.find(':');
    if (colon == std::string::npos)
        return -1;
    return std::atoi(t.substr(0, colon).c_str()) * 60 + std::atoi(t.substr(colon + 1).c_str());
}

// The records in the phone's Documents folder, without their extensions (with them when `withExtension`).
std::vector<std::string> phoneRecords(std::string const& home, bool withExtension = false)
{
    std::vector<std::string> out;
    for (auto const& name : fnd::FileManager::contentsOfDirectory(home + "/Documents").value_or(std::vector<std::string> {})) {
        std::string ext = fnd::path::pathExtension(name);
        if (ext == "mp3" || ext == "wav")
            out.push_back(withExtension ? name : fnd::path::deletingPathExtension(name));
    }
    return out;
}

std::size_t filesIn(std::string const& folder)
{
    return fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {}).size();
}

// ffprobe's reading of a file's length in seconds; -1 when it cannot read it.
double probedSeconds(std::string const& path)
{
    std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[64] = {};
    bool got = std::fgets(buffer, sizeof buffer, p) != nullptr;
    int status = ::pclose(p);
    return got && status == 0 ? std::atof(buffer) : -1;
}

// Waits for `done` for up to `seconds`, looking every 100 ms.
bool eventually(std::function<bool()> const& done, double seconds = 15)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}

TEST(WatchEndToEnd, TheWatchRemoteControlsThePhone)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    ASSERT_NE(e2e::watchProgram(), "") << "MURMURCASE_WATCH_BIN is not set";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this test needs windows: ctest runs it under xvfb-run";
    Pair pair;
    auto phone = pair.startPhone();
    ASSERT_TRUE(phone->started());
    ASSERT_TRUE(ok(*phone, "until recordButton enabled true 15"));
    auto watch = pair.startWatch();
    ASSERT_TRUE(watch->started());

    // Polling: the phone's empty list is drawn as the position 0/0.
    ASSERT_TRUE(ok(*watch, "until pos text 0/0 15"));

    // Record from the watch: the phone records, the watch shows it with a rising time.
    ASSERT_TRUE(ok(*watch, "tap recordButton"));
    ASSERT_TRUE(ok(*phone, "until stopButton enabled true 10"));
    ASSERT_TRUE(ok(*watch, "until inicatorImage image ind_record_w.png 5"));
    ASSERT_TRUE(ok(*watch, "until stopButt enabled true 5"));
    int early = seconds(text(*watch, "currTime"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    int later = seconds(text(*watch, "currTime"));
    EXPECT_GE(early, 0);
    EXPECT_GE(later, early + 1) << "the recorded time stood still";

    // Stop from the watch: the phone stops, and the watch shows the new record as the phone's selected row.
    ASSERT_TRUE(ok(*watch, "tap stopButt"));
    ASSERT_TRUE(ok(*phone, "until stopButton enabled false 10"));
    ASSERT_TRUE(ok(*watch, "until stopButt enabled false 5"));
    ASSERT_TRUE(ok(*watch, "until pos text 1/1 5"));
    auto records = phoneRecords(pair.home);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(text(*watch, "tracklable"), records[0]);
    EXPECT_EQ(view(*watch, "inicatorImage")["image"], fnd::Value());

    // A second record, from the menu, then up and down move the phone's selection: up is "Next" (index - 1),
    // down "Prev".
    ASSERT_TRUE(ok(*watch, "menu Record"));
    ASSERT_TRUE(ok(*watch, "until inicatorImage image ind_record_w.png 5"));
    ASSERT_TRUE(ok(*watch, "until stopButt enabled true 5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(ok(*watch, "tap stopButt"));
    ASSERT_TRUE(ok(*phone, "until stopButton enabled false 10"));
    ASSERT_TRUE(ok(*watch, "until stopButt enabled false 5"));
    std::string at = text(*watch, "pos");
    ASSERT_TRUE(at == "1/2" || at == "2/2") << at;
    std::string shownFirst = text(*watch, "tracklable");
    if (at == "1/2") {
        ASSERT_TRUE(ok(*watch, "tap downButton"));
        ASSERT_TRUE(ok(*watch, "until pos text 2/2 5"));
        EXPECT_NE(text(*watch, "tracklable"), shownFirst);
        ASSERT_TRUE(ok(*watch, "tap upButton"));
        ASSERT_TRUE(ok(*watch, "until pos text 1/2 5"));
    } else {
        ASSERT_TRUE(ok(*watch, "tap upButton"));
        ASSERT_TRUE(ok(*watch, "until pos text 1/2 5"));
        EXPECT_NE(text(*watch, "tracklable"), shownFirst);
        ASSERT_TRUE(ok(*watch, "tap downButton"));
        ASSERT_TRUE(ok(*watch, "until pos text 2/2 5"));
    }
    EXPECT_EQ(text(*watch, "tracklable"), shownFirst);

    // The phone goes: the watch turns to its own (empty) list.
    EXPECT_TRUE(phone->quit());
    phone.reset();
    ASSERT_TRUE(ok(*watch, "until pos text \"\" 10"));
    EXPECT_EQ(text(*watch, "tracklable"), "");
    EXPECT_FALSE(view(*watch, "playButt")["enabled"].boolValue());
    EXPECT_TRUE(view(*watch, "recordButton")["enabled"].boolValue());

    // It comes back: polling resumes.
    phone = pair.startPhone();
    ASSERT_TRUE(phone->started());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text(*watch, "pos").find("/2") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(text(*watch, "pos").find("/2"), std::string::npos) << text(*watch, "pos");

    // The two programs keep separate settings files: the watch's lies in its own sandbox.
    EXPECT_EQ(watch->ask("defaults localOnly")["value"], fnd::Value());
    EXPECT_TRUE(fnd::FileManager::isDirectory(pair.home + "/Watch/Library"));
    EXPECT_TRUE(watch->quit());
    EXPECT_TRUE(phone->quit());
}

TEST(WatchEndToEnd, TheWatchRecordsByItselfAndTheGlanceAndPagesFollowThePhone)
{
    ASSERT_NE(e2e::watchProgram(), "") << "MURMURCASE_WATCH_BIN is not set";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this test needs windows: ctest runs it under xvfb-run";
    Pair pair;
    auto phone = pair.startPhone();
    ASSERT_TRUE(ok(*phone, "until recordButton enabled true 15"));
    auto watch = pair.startWatch();
    ASSERT_TRUE(ok(*watch, "until pos text 0/0 15"));

    // Three seconds recorded on the watch arrive as a record of the phone, in its format, named with "aw".
    ASSERT_TRUE(ok(*watch, "menu Record on watch"));
    ASSERT_TRUE(ok(*watch, "until recorderDone enabled true 5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_TRUE(ok(*watch, "tap recorderDone"));
    ASSERT_TRUE(eventually([&] { return phoneRecords(pair.home).size() == 1; }));
    auto records = phoneRecords(pair.home, true);
    EXPECT_NE(records[0].find("aw"), std::string::npos) << records[0];
    EXPECT_NEAR(probedSeconds(pair.home + "/Documents/" + records[0]), 3.0, 0.5);
    EXPECT_TRUE(eventually([&] { return filesIn(pair.watchFolder()) == 0; }));

    // Automatic sending off, in the watch's settings page: what is recorded next stays on the watch.
    ASSERT_TRUE(ok(*watch, "menu Settings"));
    ASSERT_TRUE(ok(*watch, "tap autoSendSwitch"));
    EXPECT_EQ(watch->ask("defaults noAutoSend")["value"], fnd::Value(true));
    ASSERT_TRUE(ok(*watch, "drag content -80 0"));
    ASSERT_TRUE(ok(*watch, "tap titleButton"));
    ASSERT_TRUE(ok(*watch, "until pos text 1/1 5"));

    // The phone away: the watch records, lists and plays by itself. The category page took the session's delegate
    // role, so the main screen learns that the phone is gone from its failed poll and its next button.
    EXPECT_TRUE(phone->quit());
    phone.reset();
    ASSERT_TRUE(ok(*watch, "until playButt enabled true 15"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(ok(*watch, "tap playButt"));
    ASSERT_TRUE(ok(*watch, "until pos text \"\" 10"));
    ASSERT_TRUE(ok(*watch, "tap recordButton"));
    ASSERT_TRUE(ok(*watch, "until recorderDone enabled true 5"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(ok(*watch, "tap recorderDone"));
    ASSERT_TRUE(ok(*watch, "until pos text 1/1 5"));
    EXPECT_EQ(filesIn(pair.watchFolder()), 1u);
    ASSERT_TRUE(ok(*watch, "tap playButt"));
    ASSERT_TRUE(ok(*watch, "until playerDone enabled true 5"));
    // It plays to its end and the player closes by itself.
    ASSERT_TRUE(eventually([&] { return view(*watch, "playerDone").isNull(); }, 10));

    // The phone back: "Share again" hands the recording over.
    phone = pair.startPhone();
    ASSERT_TRUE(ok(*phone, "until recordButton enabled true 15"));
    ASSERT_TRUE(ok(*watch, "until pos text 1/1 15"));
    ASSERT_TRUE(ok(*watch, "menu Share again"));
    EXPECT_TRUE(eventually([&] { return phoneRecords(pair.home).size() == 2; }))
        << phoneRecords(pair.home).size() << " records, " << filesIn(pair.watchFolder()) << " on the watch, "
        << filesIn(pair.home + "/Documents") << " in Documents";
    EXPECT_TRUE(eventually([&] { return filesIn(pair.watchFolder()) == 0; }));
    EXPECT_TRUE(watch->quit());
    watch.reset();

    // The glance shows the playing phone within about a second (the records are short: it is polling first).
    auto glance = pair.startWatch({ "--glance" });
    ASSERT_TRUE(eventually([&] { return text(*glance, "pos").find('/') != std::string::npos; }));
    ASSERT_TRUE(ok(*phone, "until playButton enabled true 10"));
    ASSERT_TRUE(ok(*phone, "tap playButton"));
    ASSERT_TRUE(ok(*glance, "until inicatorImage image ind_play_w.png 1.5"));
    EXPECT_FALSE(text(*glance, "tracklable").empty());
    EXPECT_NE(text(*glance, "pos").find('/'), std::string::npos) << text(*glance, "pos");

    // A tap opens the main screen; with the phone stopped, its pages choose the category the phone shows.
    ASSERT_TRUE(ok(*glance, "tap glance"));
    ASSERT_TRUE(ok(*glance, "until playButt enabled true 5"));
    ASSERT_TRUE(ok(*phone, "tap stopButton"));
    ASSERT_TRUE(ok(*glance, "until stopButt enabled false 5"));
    ASSERT_TRUE(ok(*glance, "menu Settings"));
    ASSERT_TRUE(ok(*glance, "until switchOrderRecord enabled true 5"));
    ASSERT_TRUE(ok(*glance, "drag content -80 0"));
    ASSERT_TRUE(eventually([&] {
        auto tree = glance->ask("dump")["tree"];
        return e2e::findNamed(tree, "tableCategories")["visibleRows"].arrayValue().size() >= 2;
    }, 5)) << glance->ask("dump").toJson();
    ASSERT_TRUE(ok(*glance, "row tableCategories 1"));
    ASSERT_TRUE(ok(*phone, "until categoryButton text Uncategorized 5"));
    ASSERT_TRUE(ok(*glance, "until titleButton text Uncategorized 5"));
    EXPECT_TRUE(glance->quit());
    EXPECT_TRUE(phone->quit());
}
