#pragma once
#include <atomic>

namespace fnd {

// Monotonic time in seconds for the run loop, timers and animations.
// The app uses the steady clock; tests use a manual clock that only the run loop moves.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isManual() const { return false; }
};

class SteadyClock final : public Clock {
public:
    double now() const override;
};

class ManualClock final : public Clock {
public:
    double now() const override { return m_now.load(); }
    bool isManual() const override { return true; }
    void setNow(double t) { m_now.store(t); }
    void advance(double d) { m_now.store(m_now.load() + d); }

private:
    std::atomic<double> m_now { 1000.0 };
};

}
