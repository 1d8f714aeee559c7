#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Clock.h"

namespace fnd {

class Timer;
class DisplayLink;

// The main thread's loop: posted tasks, timers, delayed performs and display links, fired by due time and then by
// the order they were scheduled in. Everything but post() is for the main thread only; post() may be called from
// any thread.
//
// Under a manual clock (tests), runFor(d) moves the clock from one due time to the next and fires each in turn,
// without sleeping, so a test of an hour of 10 ms timers takes as long as the timers' own work.
class RunLoop {
public:
    using Token = std::uint64_t;
    using Task = std::function<void()>;

    static RunLoop& main();
    // Tests: replace the main loop's clock with a fresh manual clock and drop everything scheduled.
    static void resetMainForTesting(bool manualClock = true);

    RunLoop();
    ~RunLoop();

    Clock& clock();
    double now() const;
    bool hasManualClock() const;

    void post(Task task);

    // performSelector:afterDelay: — `owner` groups performs for cancelAll (cancelPreviousPerformRequests).
    Token after(double delay, Task task, void const* owner = nullptr);
    void cancel(Token token);
    void cancelAll(void const* owner);
    bool isScheduled(Token token) const;

    // Runs what is due, waiting (steady clock) or moving the clock (manual) until `seconds` have passed.
    void runFor(double seconds);
    // Runs posted tasks and everything due now, without moving a manual clock or waiting.
    void runUntilIdle();
    // No posted task is waiting (scheduled items may be).
    bool isIdle() const;
    // Runs due work and then waits up to `maxWait` seconds for more (steady clock). Answers the seconds until the
    // next due item, or a negative number when nothing is scheduled. The window host calls this between events.
    double runOnce(double maxWait);
    // Until stop(); the app's loop when there is no window host.
    void run();
    void stop();
    // Called whenever post() adds work from another thread, so a host waiting on its own events can wake.
    void setWakeHandler(std::function<void()> handler);

private:
    friend class Timer;
    friend class DisplayLink;
    Token schedule(double due, Task task, void const* owner);
    void scheduleTimer(std::shared_ptr<Timer> const& timer);
    void cancelTimer(Timer& timer);
    bool fireNext(double limit);
    bool drainPosted();
    double runDue();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A timer on the main run loop. The loop holds it while it is valid; invalidate() stops it for good.
// A repeating timer's next fire is its previous due time plus the interval, skipping times already passed.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Handler = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Handler handler, RunLoop& loop = RunLoop::main());
    ~Timer();

    void invalidate();
    bool isValid() const { return m_valid; }
    double interval() const { return m_interval; }
    double fireDate() const { return m_due; }
    void fire();   // fires now; a one-shot timer becomes invalid

private:
    friend class RunLoop;
    Timer(RunLoop& loop, double interval, bool repeats, Handler handler);

    RunLoop& m_loop;
    double m_interval;
    bool m_repeats;
    Handler m_handler;
    bool m_valid = true;
    double m_due = 0;
    std::uint64_t m_order = 0;   // with m_due, its place in the loop's schedule
};

// Stops the timer `timer` holds, if any, and lets go of it.
inline void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

// Whether `timer` holds a timer that will still fire.
inline bool isRunning(std::shared_ptr<Timer> const& timer)
{
    return timer && timer->isValid();
}

// A tick at a given rate on the main loop (the screen's refresh), paused or resumed at will.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    static std::shared_ptr<DisplayLink> make(std::function<void(double timestamp)> tick, double framesPerSecond = 60,
                                             RunLoop& loop = RunLoop::main());
    ~DisplayLink();

    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void setFramesPerSecond(double fps);
    double framesPerSecond() const { return m_fps; }
    void invalidate();
    bool isValid() const { return m_valid; }

private:
    DisplayLink(RunLoop& loop, std::function<void(double)> tick, double fps);
    void restart();

    RunLoop& m_loop;
    std::function<void(double)> m_tick;
    double m_fps;
    bool m_paused = false;
    bool m_valid = true;
    std::shared_ptr<Timer> m_timer;
};

}
