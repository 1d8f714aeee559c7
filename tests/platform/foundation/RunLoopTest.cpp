/*
 * Checks the main run loop with its delayed calls, timers and display link, and the dispatch
 * queues that hand work back to it. Most tests use a manual clock that runFor moves forward, so an
 * hour passes without sleeping and due times can be compared closely; one test switches to real
 * time. The loop is shared, so the fixture resets it before and after each test. Handlers capture
 * local variables by reference, which is why repeating timers are invalidated before a test ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"

using fnd::RunLoop;
using fnd::Timer;

namespace {

struct ManualLoop : ::testing::Test {
    void SetUp() override { RunLoop::resetMainForTesting(true); }
    void TearDown() override { RunLoop::resetMainForTesting(true); }
    // Bound while the fixture is constructed, before SetUp runs, so the reset must keep the same
    // loop object for this reference to stay good.
    RunLoop& loop = RunLoop::main();
};

}

TEST_F(ManualLoop, FiresByDueTimeThenBySchedulingOrder)
{
    std::vector<std::string> fired;
    double start = loop.now();
    loop.after(0.5, [&] { fired.push_back("b@0.5"); });
    loop.after(0.2, [&] { fired.push_back("a@0.2"); });
    loop.after(0.5, [&] { fired.push_back("c@0.5"); });
    // Elapsed time is logged in tenths of a second. Adding 0.5 before the cut to int rounds it, so
    // 2.9999 is logged as t@3 and not as t@2.
    auto timer = Timer::scheduled(0.3, true, [&](Timer&) { fired.push_back("t@" + std::to_string(int((loop.now() - start) * 10 + 0.5))); });
    loop.runFor(1.0);
    EXPECT_EQ(fired, (std::vector<std::string> { "a@0.2", "t@3", "b@0.5", "c@0.5", "t@6", "t@9" }));
    // The clock must end at the full second although the last event was at 0.9; the timer's next
    // turn, at 1.2, lies beyond the run.
    EXPECT_NEAR(loop.now() - start, 1.0, 1e-9);
    timer->invalidate();
}

TEST_F(ManualLoop, HandlersSeeTheirOwnDueTime)
{
    double start = loop.now();
    double seen = 0;
    loop.after(2.5, [&] { seen = loop.now() - start; });
    loop.runFor(10);
    // Not 10: the clock stands at an item's due time while its handler runs, not at the end of the
    // span.
    EXPECT_DOUBLE_EQ(seen, 2.5);
}

TEST_F(ManualLoop, CancelledPerformNeverRuns)
{
    int a = 0, b = 0, c = 0;
    int owner1 = 0, owner2 = 0;
    // A token cancels one call, an owner pointer cancels the calls that carry it. Both calls of
    // owner1, due at 1 and 2, must go, while the call of owner2 stays.
    auto token = loop.after(1, [&] { ++a; });
    loop.after(1, [&] { ++b; }, &owner1);
    loop.after(2, [&] { ++b; }, &owner1);
    loop.after(1, [&] { ++c; }, &owner2);
    loop.cancel(token);
    loop.cancelAll(&owner1);
    EXPECT_FALSE(loop.isScheduled(token));
    loop.runFor(5);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
}

TEST_F(ManualLoop, PerformCancelledByAnEarlierOneDoesNotRun)
{
    int ran = 0;
    RunLoop::Token later = loop.after(1.0, [&] { ++ran; });
    // The cancellation happens within the same runFor that would reach 1.0, so the loop cannot
    // work from a list fixed when the run began.
    loop.after(0.5, [&] { loop.cancel(later); });
    loop.runFor(2);
    EXPECT_EQ(ran, 0);
}

TEST_F(ManualLoop, TimerThatReschedulesItselfAndInvalidation)
{
    // A one-shot timer that schedules its successor, as a hold-to-seek or a retry does.
    std::vector<double> times;
    double start = loop.now();
    std::function<void()> arm;
    std::shared_ptr<Timer> current;
    arm = [&] {
        // arm() replaces `current` while the old timer's handler is still running, so the loop has
        // to hold that timer itself until the handler returns.
        current = Timer::scheduled(0.25, false, [&](Timer& t) {
            EXPECT_FALSE(t.isValid());
            times.push_back(loop.now() - start);
            if (times.size() < 4)
                arm();
        });
    };
    arm();
    loop.runFor(3);
    EXPECT_EQ(times, (std::vector<double> { 0.25, 0.5, 0.75, 1.0 }));

    int repeats = 0;
    auto repeating = Timer::scheduled(0.1, true, [&](Timer& t) {
        if (++repeats == 3)
            t.invalidate();
    });
    loop.runFor(5);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(ManualLoop, ARepeatingTimerTakesItsNextPlaceAsIfScheduledWhenItFired)
{
    // Due at the same time: work scheduled before the timers fired runs first, work scheduled after them last.
    std::vector<std::string> fired;
    auto a = Timer::scheduled(0.25, true, [&](Timer& t) {
        fired.push_back("a");
        // The next fire date is already set when the handler runs, so a handler sees the coming
        // time and not its own.
        EXPECT_DOUBLE_EQ(t.fireDate() - loop.now(), 0.25);
    });
    auto b = Timer::scheduled(0.25, true, [&](Timer&) { fired.push_back("b"); });
    loop.after(0.5, [&] { fired.push_back("early"); });
    // Stopping at 0.25 lets "late" be scheduled after both timers have taken their places for 0.5,
    // while "early" took its place before they first fired. The tie at 0.5 therefore runs early,
    // a, b, late.
    loop.runFor(0.25);
    loop.after(0.25, [&] { fired.push_back("late"); });
    loop.runFor(0.25);
    EXPECT_EQ(fired, (std::vector<std::string> { "a", "b", "early", "a", "b", "late" }));
    a->invalidate();
    b->invalidate();
}

TEST_F(ManualLoop, TimersInvalidatedFromInsideAHandler)
{
    // b is due with a, but a stops it first; c is held by the loop alone and stops itself.
    std::vector<std::string> fired;
    // Declared ahead of a because the handler of a captures it by reference, and filled in only
    // afterwards.
    std::shared_ptr<Timer> b;
    auto a = Timer::scheduled(0.125, true, [&](Timer&) {
        fired.push_back("a");
        fnd::invalidate(b);
    });
    b = Timer::scheduled(0.125, true, [&](Timer&) { fired.push_back("b"); });
    Timer::scheduled(0.125, true, [&](Timer& self) {
        self.invalidate();
        fired.push_back(self.isValid() ? "c still valid" : "c");
    });
    loop.runFor(0.5);
    // The run covers 0.125, 0.25, 0.375 and 0.5: a fires four times, c once, and b not at all.
    EXPECT_EQ(fired, (std::vector<std::string> { "a", "c", "a", "a", "a" }));
    a->invalidate();
}

TEST_F(ManualLoop, AnHourOfTenMillisecondTimersWithoutSleeping)
{
    long ticks = 0;
    auto t = Timer::scheduled(0.01, true, [&](Timer&) { ++ticks; });
    loop.runFor(3600);
    t->invalidate();
    // 3600 / 0.01 gives 360000; the tolerance of one allows for rounding that puts the last tick
    // on either side of the end.
    EXPECT_NEAR(ticks, 360000, 1);
}

TEST_F(ManualLoop, DisplayLinkPausesAndResumes)
{
    int ticks = 0;
    // At 30 ticks a second the first second gives about 30, the paused one none, and the half
    // second after it about 15, hence 45 below.
    auto link = fnd::DisplayLink::make([&](double) { ++ticks; }, 30);
    loop.runFor(1.0);
    EXPECT_NEAR(ticks, 30, 1);
    link->setPaused(true);
    loop.runFor(1.0);
    EXPECT_NEAR(ticks, 30, 1);
    link->setPaused(false);
    loop.runFor(0.5);
    EXPECT_NEAR(ticks, 45, 1);
    link->invalidate();
    loop.runFor(1.0);
    EXPECT_NEAR(ticks, 45, 1);
}

TEST_F(ManualLoop, BackgroundWorkComesBackToMain)
{
    std::atomic<int> background { 0 };
    std::vector<int> onMain;
    auto serial = fnd::DispatchQueue::makeSerial("test");
    for (int i = 0; i < 20; ++i) {
        serial->async([&, i] {
            ++background;
            fnd::DispatchQueue::global().async([&, i] {
                fnd::DispatchQueue::main().async([&, i] { onMain.push_back(i); });
            });
        });
    }
    // Each number passes from the serial queue through the global one to main, so the wait must
    // cover work that other work queues up. onMain needs no lock because only tasks on main append
    // to it, and its order is left unchecked as tasks on the global queue may overtake each other.
    fnd::waitUntilIdle();
    EXPECT_EQ(background.load(), 20);
    EXPECT_EQ(onMain.size(), 20u);
    EXPECT_TRUE(fnd::DispatchQueue::main().isCurrent());
}

TEST(SteadyLoop, ALateRepeatingTimerFiresOnceAndSkipsTheTimesThatPassed)
{
    RunLoop::resetMainForTesting(false);
    auto& loop = RunLoop::main();
    int ticks = 0;
    auto timer = Timer::scheduled(0.01, true, [&](Timer&) { ++ticks; });
    double first = timer->fireDate();
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
    double untilNext = loop.runOnce(0);
    EXPECT_EQ(ticks, 1);
    // Five periods went by, yet one tick was counted. If the first was due at 0.01 and the loop
    // woke at 0.055, the next is due at 0.06, which is 0.05 after the first.
    EXPECT_GE(timer->fireDate() - first, 0.05 - 1e-9);
    // The remainder is the distance to the nearest multiple of 0.01, so this holds however long
    // the sleep really took, as long as the timer keeps to its original rhythm.
    EXPECT_NEAR(std::remainder(timer->fireDate() - first, 0.01), 0, 1e-9);
    EXPECT_GE(untilNext, 0);
    EXPECT_LE(untilNext, 0.01 + 1e-9);
    timer->invalidate();
    RunLoop::resetMainForTesting(true);
}

TEST(SerialQueue, RunsInOrderAndSurvivesItsLastReferenceInsideATask)
{
    std::vector<int> order;
    std::mutex m;
    auto q = fnd::DispatchQueue::makeSerial("order");
    for (int i = 0; i < 100; ++i)
        q->async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
        });
    // The empty task waits behind the hundred before it, so once sync returns the list is
    // complete.
    q->sync([] {});
    EXPECT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    std::atomic<bool> done { false };
    // Kept on the heap so that the task can drop the last outside reference to the queue it is
    // running on. A queue that waited for its own worker thread at that point would hang.
    auto* holder = new std::shared_ptr<fnd::DispatchQueue>(fnd::DispatchQueue::makeSerial("self"));
    (*holder)->async([holder, &done] {
        delete holder;
        done = true;
    });
    fnd::waitUntilIdle();
    EXPECT_TRUE(done.load());
}
