#pragma once
#include <cstdint>

// The voice-activation detector of the recording meter: a pure function of the sequence of levels (meter scale
// 0 to 1) fed to it, with the time of each step. Every fifth step is a decision on a smoothed level of the four
// before it; the gate closes at a quiet decision once 21 or more steps have passed since the last loud one, and
// opens at any loud decision. A loud decision that ends a silence longer than the bookmark interval asks for a
// bookmark. Main thread.
class VoiceActivation {
public:
    enum class Gate { Unchanged, Close, Open };
    struct Step {
        Gate gate = Gate::Unchanged;
        bool bookmark = false;
        bool operator==(Step const&) const = default;
    };

    static constexpr std::int32_t kStepsInWindow = 4;
    static constexpr std::int32_t kStepsBeforeClosing = 21;
    static constexpr std::int64_t kDefaultBookmarkInterval = 1800;

    // A fresh smoothing window and step count (attaching or detaching a queue). The silence state stays.
    void restart();
    // One level. `now` in seconds on a steady clock, `intervalBookmark` in seconds.
    Step step(float level, float threshold, double now, std::int64_t intervalBookmark);

    float everageLevel() const { return m_everageLevel; }
    std::int32_t counterForLevelStart() const { return m_counterForLevelStart; }
    std::int32_t counterForLevelStop() const { return m_counterForLevelStop; }
    bool wasStopped() const { return m_wasStopped; }
    double stopTime() const { return m_stopTime; }
    void setStopTime(double t) { m_stopTime = t; }

private:
    float m_everageLevel = 0;
    std::int32_t m_counterForLevelStart = 0;
    std::int32_t m_counterForLevelStop = 0;
    bool m_wasStopped = false;
    double m_stopTime = 0;
};
