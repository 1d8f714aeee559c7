/*
 * Writes events, errors and a crash through the analytics calls and reads the resulting files
 * back. The fixture moves the sandbox into a temporary folder of its own for each test, so every
 * count covers the writes of one test. `lines` parses the events file one line at a time, which
 * turns a split or mixed record into a visible failure.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Value.h"
#include "support/TempDir.h"

namespace analytics = fnd::Analytics;
using fnd::Value;
using testing_support::TempDir;
using testing_support::readAll;

namespace {

struct AnalyticsLog : ::testing::Test {
    void SetUp() override { fnd::Locations::setSandboxForTesting(dir.path()); }
    void TearDown() override { fnd::Locations::setSandboxForTesting(""); }
    // As a member it exists before SetUp points the sandbox at it, and it outlives TearDown.
    TempDir dir;
};

std::vector<Value> lines(std::string const& file)
{
    std::vector<Value> out;
    std::istringstream in(readAll(file));
    for (std::string line; std::getline(in, line);) {
        auto v = Value::fromJson(line);
        // A line that is not JSON stays in the list as a marked string, so the count still holds
        // and the text can be seen.
        out.push_back(v ? *v : Value("unparsable: " + line));
    }
    return out;
}

}

TEST_F(AnalyticsLog, EventsAndErrorsAreKeptAsJsonLinesWithoutTheKey)
{
    std::string const key = "APPKEY-5f3a9c";
    // Capturing starts before configure, so a key printed there would be found too.
    testing::internal::CaptureStderr();
    analytics::configure(key);
    analytics::logEvent("rec");
    analytics::logEvent("AdvancedMode Ph ON", { { "format", "MP3 128 kbps 44kHz" }, { "quote", "say \"hi\"\n" } });
    analytics::logError("FTP", "login refused");
    auto stderrText = testing::internal::GetCapturedStderr();

    auto file = analytics::eventsFile();
    EXPECT_EQ(file, fnd::Locations::caches() + "/Analytics/events.jsonl");
    auto entries = lines(file);
    // Three log calls give three lines: configure adds none, and the line break inside "quote"
    // must be escaped or it would split its record in two.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["event"], Value("rec"));
    EXPECT_FALSE(entries[0].contains("parameters"));
    EXPECT_EQ(entries[1]["parameters"]["quote"], Value("say \"hi\"\n"));
    EXPECT_EQ(entries[1]["parameters"]["format"], Value("MP3 128 kbps 44kHz"));
    EXPECT_EQ(entries[2]["error"], Value("FTP"));
    EXPECT_EQ(entries[2]["message"], Value("login refused"));
    // The time itself varies, so only its length is compared: 24 characters, down to milliseconds
    // and the Z.
    EXPECT_EQ(entries[2]["time"].stringValue().size(), std::string("2016-03-05T13:07:09.250Z").size());
    EXPECT_EQ(readAll(file).find(key), std::string::npos);
    EXPECT_EQ(stderrText.find(key), std::string::npos);
}

TEST_F(AnalyticsLog, LinesFromSeveralThreadsNeverMix)
{
    std::vector<std::thread> threads;
    // 4 threads with 50 events each give the 200 lines expected below. The 300 characters of
    // padding make the records long, so that writes cutting into each other would leave broken
    // lines.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                analytics::logEvent("PlayButton", { { "thread", std::to_string(t) }, { "padding", std::string(300, 'x') } });
        });
    for (auto& t : threads)
        t.join();
    auto entries = lines(analytics::eventsFile());
    ASSERT_EQ(entries.size(), 200u);
    for (auto const& e : entries)
        ASSERT_EQ(e["event"], Value("PlayButton"));
}

TEST_F(AnalyticsLog, AnUncaughtExceptionLeavesACrashReport)
{
    GTEST_FLAG_SET(death_test_style, "fast");   // the child must share this test's sandbox
    // The handler is installed and the exception thrown in a forked child, so this process lives
    // on and can read the files the child left in the sandbox. Nothing catches an exception that
    // leaves a std::thread, so the child terminates.
    EXPECT_DEATH(
        {
            analytics::installCrashHandler();
            std::thread([] { throw std::runtime_error("disk on fire"); }).join();
        },
        "Crash report written");
    auto folder = fnd::Locations::caches() + "/CrashReports";
    auto reports = fnd::FileManager::contentsOfDirectory(folder);
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 1u);
    auto report = readAll(folder + "/" + reports->front());
    EXPECT_NE(report.find("std::runtime_error: disk on fire"), std::string::npos) << report;
    auto entries = lines(analytics::eventsFile());
    // Besides the report, the crash adds one error line to the events file.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["error"], Value("Uncaught"));
}

TEST_F(AnalyticsLog, TheFileDropsItsOlderHalfPastItsCap)
{
    std::string const padding(200, 'p');
    int const count = int(analytics::kMaxEventsFileBytes / 200) + 200;   // a good deal past the cap
    for (int i = 0; i < count; ++i)
        analytics::logEvent("e" + std::to_string(i), { { "padding", padding } });
    auto file = analytics::eventsFile();
    auto size = fnd::FileManager::attributes(file)->size;
    EXPECT_LE(size, analytics::kMaxEventsFileBytes);
    // A trim keeps about half; a quarter as the lower bound leaves some room and still catches a
    // trim that throws nearly everything away.
    EXPECT_GE(size, analytics::kMaxEventsFileBytes / 4);
    auto entries = lines(file);   // every line whole JSON: the cut fell between lines
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back()["event"], fnd::Value("e" + std::to_string(count - 1))) << "the newest is kept";
    EXPECT_NE(entries.front()["event"], fnd::Value("e0")) << "the oldest went";
    // What is kept runs without a gap up to the newest.
    int first = std::stoi(entries.front()["event"].stringValue().substr(1));
    // Each name carries its index: with count 1000 and "e700" in front, exactly 300 entries must
    // remain.
    EXPECT_EQ(entries.size(), std::size_t(count - first));
}
