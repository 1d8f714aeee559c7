#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "VORNMurmurcase/audio/AudioViews/MeterTable.h"
#include "VORNMurmurcase/audio/AudioViews/VoiceActivation.h"

namespace {

using Gate = VoiceActivation::Gate;

constexpr double kTick = 1.0 / 30;
constexpr float kThreshold = 0.06f;
MeterTable const table;

struct Event {
    double time;
    long step;
    Gate gate;
    bool bookmark;
};

// Feeds the detector as the meter does: thirty ticks a second, two steps a tick with the same level, the level a
// function of the time in dB. Answers every step that changed something.
struct Script {
    VoiceActivation detector;
    double now = 0;
    long steps = 0;
    std::int64_t interval = VoiceActivation::kDefaultBookmarkInterval;
    std::vector<Event> events;

    void run(double seconds, float db)
    {
        double const end = now + seconds;
        while (now < end - 1e-9) {
            now += kTick;
            for (int s = 0; s < 2; ++s) {
                auto const out = detector.step(table.ValueAt(db), kThreshold, now, interval);
                ++steps;
                if (out.gate != Gate::Unchanged || out.bookmark)
                    events.push_back({ now, steps, out.gate, out.bookmark });
            }
        }
    }
    int count(Gate gate) const
    {
        int n = 0;
        for (auto const& e : events)
            n += e.gate == gate;
        return n;
    }
    int bookmarks() const
    {
        int n = 0;
        for (auto const& e : events)
            n += e.bookmark;
        return n;
    }
    Event const* first(Gate gate, double after = -1) const
    {
        for (auto const& e : events)
            if (e.gate == gate && e.time > after)
                return &e;
        return nullptr;
    }
    // The gate as the messages leave it (open at the start).
    bool closedAtEnd() const
    {
        bool closed = false;
        for (auto const& e : events)
            if (e.gate != Gate::Unchanged)
                closed = e.gate == Gate::Close;
        return closed;
    }
};

constexpr float kSpeechDb = -20;
constexpr float kSilenceDb = -45;

}

TEST(VoiceActivation, SmoothsFourStepsThenDecides)
{
    struct Case {
        float level;
        Gate decision;
        float smoothed;
    };
    for (auto const& [level, decision, smoothed] : std::vector<Case> { { 0.2f, Gate::Open, 0.0833f },
                                                                      { 0.1f, Gate::Unchanged, 0.0417f } }) {
        SCOPED_TRACE(level);
        VoiceActivation d;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.step(level, kThreshold, 0, 1800), VoiceActivation::Step {});
        EXPECT_NEAR(d.everageLevel(), smoothed, 1e-4);
        EXPECT_EQ(d.counterForLevelStart(), 4);
        EXPECT_EQ(d.step(level, kThreshold, 0, 1800).gate, decision);
        EXPECT_EQ(d.counterForLevelStart(), 0);
        EXPECT_EQ(d.everageLevel(), 0);
        EXPECT_EQ(d.counterForLevelStop(), decision == Gate::Open ? 1 : 5);
    }
}

TEST(VoiceActivation, SteadySpeechKeepsTheGateOpen)
{
    Script s;
    s.run(60, kSpeechDb);
    EXPECT_EQ(s.count(Gate::Close), 0);
    // Every fifth step is a decision and every one is loud.
    EXPECT_EQ(s.count(Gate::Open), s.steps / 5);
    EXPECT_EQ(s.bookmarks(), 0);
}

TEST(VoiceActivation, LevelBelowThresholdClosesTwentyFiveStepsAfterTheLastLoudDecision)
{
    VoiceActivation d;
    std::vector<long> closes;
    for (long step = 1; step <= 60; ++step) {
        float const level = step <= 20 ? 0.2f : 0.1f;
        if (d.step(level, kThreshold, 0, 1800).gate == Gate::Close)
            closes.push_back(step);
    }
    // The last loud decision is step 20; every quiet decision from the fifth on closes again.
    EXPECT_EQ(closes, (std::vector<long> { 45, 50, 55, 60 }));
}

TEST(VoiceActivation, SpeechSilenceSpeech)
{
    Script s;
    s.run(5, kSpeechDb);
    s.run(5, kSilenceDb);
    double const silenceStart = 5;
    auto const* close = s.first(Gate::Close);
    ASSERT_NE(close, nullptr);
    // About 0.42 s of steps after the last loud decision, which falls within one window of the silence's start.
    EXPECT_GT(close->time, silenceStart + 0.4);
    EXPECT_LT(close->time, silenceStart + 0.55);
    EXPECT_TRUE(s.closedAtEnd());
    // A single loud decision opens it: within a window and a half of the voice's return.
    s.run(5, kSpeechDb);
    auto const* open = s.first(Gate::Open, 10);
    ASSERT_NE(open, nullptr);
    EXPECT_LT(open->time, 10 + 0.15);
    EXPECT_FALSE(s.closedAtEnd());
    // A short silence (below 0.42 s) never closes it.
    Script brief;
    brief.run(2, kSpeechDb);
    brief.run(0.3, kSilenceDb);
    brief.run(2, kSpeechDb);
    EXPECT_EQ(brief.count(Gate::Close), 0);
}

TEST(VoiceActivation, LongSilenceAsksForOneBookmarkWhenTheVoiceReturns)
{
    struct Case {
        std::int64_t interval;
        double silence;
        int bookmarks;
    };
    for (auto const& [interval, silence, bookmarks] : std::vector<Case> {
             { 1800, 1801, 1 }, { 1800, 1700, 0 }, { 60, 70, 1 }, { 60, 50, 0 } }) {
        SCOPED_TRACE(silence);
        Script s;
        s.interval = interval;
        s.run(2, kSpeechDb);
        s.run(silence, kSilenceDb);
        EXPECT_EQ(s.bookmarks(), 0) << "asked during the silence";
        s.run(2, kSpeechDb);
        EXPECT_EQ(s.bookmarks(), bookmarks);
        if (bookmarks) {
            // At the first loud decision after the silence.
            auto const* open = s.first(Gate::Open, 2 + silence);
            ASSERT_NE(open, nullptr);
            EXPECT_TRUE(open->bookmark);
        }
        // A second, short silence afterwards asks for nothing more.
        s.run(10, kSilenceDb);
        s.run(2, kSpeechDb);
        EXPECT_EQ(s.bookmarks(), bookmarks);
    }
}

TEST(VoiceActivation, RestartKeepsTheSilenceButStartsAFreshWindow)
{
    Script s;
    s.interval = 60;
    s.run(2, kSpeechDb);
    s.run(30, kSilenceDb);
    EXPECT_TRUE(s.detector.wasStopped());
    // Detached for a pause and attached again: the meter restarts the detector and measures from now.
    s.now += 100;
    s.detector.setStopTime(s.now);
    s.detector.restart();
    EXPECT_EQ(s.detector.counterForLevelStop(), 0);
    EXPECT_EQ(s.detector.counterForLevelStart(), 0);
    EXPECT_TRUE(s.detector.wasStopped());
    s.run(50, kSilenceDb);
    s.run(2, kSpeechDb);
    EXPECT_EQ(s.bookmarks(), 0) << "the silence before the pause counted";
    Script t;
    t.interval = 60;
    t.run(2, kSpeechDb);
    t.run(30, kSilenceDb);
    t.now += 100;
    t.detector.setStopTime(t.now);
    t.detector.restart();
    t.run(61, kSilenceDb);
    t.run(2, kSpeechDb);
    EXPECT_EQ(t.bookmarks(), 1);
}

// The steady level in dB at which the gate changes, with the default threshold: at and above it every decision
// is loud, below it the gate closes. There is no hysteresis, so it is both the open and the close level.
TEST(VoiceActivation, OpenAndCloseLevelOfASteadyInput)
{
    auto closes = [](float db) {
        Script s;
        s.run(2, db);
        return s.closedAtEnd();
    };
    float open = 0;
    for (float db = -60; db <= -10; db += 0.01f)
        if (!closes(db)) {
            open = db;
            break;
        }
    std::cout << "gate opens at a steady average power of " << open << " dBFS and closes below it\n";
    EXPECT_GT(open, -34.0f);
    EXPECT_LT(open, -33.2f);
    EXPECT_TRUE(closes(open - 0.25f));
    EXPECT_FALSE(closes(open + 0.25f));
    EXPECT_TRUE(closes(kSilenceDb));
    EXPECT_FALSE(closes(kSpeechDb));
}
