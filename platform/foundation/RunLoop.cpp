#include "foundation/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

namespace fnd {

struct RunLoop::Impl {
    struct Entry {
        Task task;                      // a perform, or empty for a timer
        std::shared_ptr<Timer> timer;   // the loop holds a timer while it is scheduled
        void const* owner;
        Token token;
    };
    using Key = std::pair<double, std::uint64_t>;   // due time, then scheduling order

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::unique_ptr<Clock> clock = std::make_unique<SteadyClock>();
    std::deque<Task> posted;
    std::map<Key, Entry> scheduled;
    std::unordered_map<Token, Key> byToken;   // performs; a timer knows its own key
    std::uint64_t sequence = 0;   // tokens and scheduling order
    bool stopRequested = false;
    std::function<void()> wakeHandler;
};

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop;   // never destroyed: background threads may still post at exit
    return *loop;
}

void RunLoop::resetMainForTesting(bool manualClock)
{
    auto& impl = *main().m_impl;
    std::map<Impl::Key, Impl::Entry> dropped;
    std::deque<Task> droppedPosts;
    {
        std::lock_guard lock(impl.mutex);
        dropped.swap(impl.scheduled);
        droppedPosts.swap(impl.posted);
        impl.byToken.clear();
        if (manualClock)
            impl.clock = std::make_unique<ManualClock>();
        else
            impl.clock = std::make_unique<SteadyClock>();
        impl.stopRequested = false;
    }
    // Dropped tasks may own timers whose destructors touch the loop: release them outside the lock.
}

RunLoop::RunLoop() : m_impl(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

Clock& RunLoop::clock()
{
    return *m_impl->clock;
}

double RunLoop::now() const
{
    return m_impl->clock->now();
}

bool RunLoop::hasManualClock() const
{
    return m_impl->clock->isManual();
}

void RunLoop::post(Task task)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->posted.push_back(std::move(task));
        handler = m_impl->wakeHandler;
    }
    m_impl->wake.notify_all();
    if (handler)
        handler();
}

void RunLoop::setWakeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->wakeHandler = std::move(handler);
}

RunLoop::Token RunLoop::schedule(double due, Task task, void const* owner)
{
    std::lock_guard lock(m_impl->mutex);
    Token token = ++m_impl->sequence;
    Impl::Key key { due, token };
    m_impl->scheduled.emplace(key, Impl::Entry { std::move(task), nullptr, owner, token });
    m_impl->byToken.emplace(token, key);
    m_impl->wake.notify_all();
    return token;
}

void RunLoop::scheduleTimer(std::shared_ptr<Timer> const& timer)
{
    std::lock_guard lock(m_impl->mutex);
    timer->m_order = ++m_impl->sequence;
    m_impl->scheduled.emplace(Impl::Key { timer->m_due, timer->m_order }, Impl::Entry { {}, timer, timer.get(), timer->m_order });
    m_impl->wake.notify_all();
}

void RunLoop::cancelTimer(Timer& timer)
{
    Impl::Entry dropped;
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->scheduled.find({ timer.m_due, timer.m_order });
    if (it != m_impl->scheduled.end() && it->second.timer.get() == &timer) {
        dropped = std::move(it->second);
        m_impl->scheduled.erase(it);
    }
    // `dropped` may hold the last reference to the timer: it dies after the lock is released.
}

RunLoop::Token RunLoop::after(double delay, Task task, void const* owner)
{
    return schedule(now() + std::max(0.0, delay), std::move(task), owner);
}

void RunLoop::cancel(Token token)
{
    Impl::Entry dropped;
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->byToken.find(token);
    if (it == m_impl->byToken.end())
        return;
    auto entry = m_impl->scheduled.find(it->second);
    if (entry != m_impl->scheduled.end()) {
        dropped = std::move(entry->second);
        m_impl->scheduled.erase(entry);
    }
    m_impl->byToken.erase(it);
    // `dropped` dies after the lock is released (declared first, destroyed last).
}

void RunLoop::cancelAll(void const* owner)
{
    std::vector<Impl::Entry> dropped;
    std::lock_guard lock(m_impl->mutex);
    for (auto it = m_impl->scheduled.begin(); it != m_impl->scheduled.end();) {
        if (it->second.owner == owner) {
            m_impl->byToken.erase(it->second.token);
            dropped.push_back(std::move(it->second));
            it = m_impl->scheduled.erase(it);
        } else {
            ++it;
        }
    }
}

bool RunLoop::isScheduled(Token token) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->byToken.count(token) != 0;
}

bool RunLoop::fireNext(double limit)
{
    Task task;
    std::shared_ptr<Timer> timer;   // kept while its handler runs, which may invalidate it
    bool fire = true;
    {
        std::lock_guard lock(m_impl->mutex);
        auto& scheduled = m_impl->scheduled;
        if (scheduled.empty())
            return false;
        auto it = scheduled.begin();
        double due = it->first.first;
        if (due > limit)
            return false;
        // Under the steady clock `limit` is the time just read; the manual clock moves to the due time.
        double now = limit;
        if (m_impl->clock->isManual()) {
            auto& manual = static_cast<ManualClock&>(*m_impl->clock);
            if (due > manual.now())
                manual.setNow(due);
            now = manual.now();
        }
        timer = it->second.timer;
        fire = !timer || timer->m_valid;
        if (timer && fire && timer->m_repeats) {
            // Re-scheduled in place before its handler runs (which may invalidate it): the same node, a new
            // place in the order, as if scheduled now.
            double next = due + timer->m_interval;
            if (next <= now)
                next += std::ceil((now - next) / timer->m_interval + 1e-9) * timer->m_interval;
            if (next <= now)
                next = now + timer->m_interval;
            auto node = scheduled.extract(it);
            timer->m_due = next;
            timer->m_order = ++m_impl->sequence;
            node.key() = { next, timer->m_order };
            scheduled.insert(std::move(node));
        } else {
            if (timer) {
                timer->m_valid = false;
            } else {
                task = std::move(it->second.task);
                m_impl->byToken.erase(it->second.token);
            }
            scheduled.erase(it);
        }
    }
    if (timer) {
        if (fire)
            timer->m_handler(*timer);
    } else {
        task();
    }
    return true;
}

bool RunLoop::drainPosted()
{
    // Asked several times a turn, mostly with nothing posted: an empty deque still allocates.
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->posted.empty())
            return false;
    }
    std::deque<Task> tasks;
    {
        std::lock_guard lock(m_impl->mutex);
        tasks.swap(m_impl->posted);
    }
    for (auto& t : tasks)
        t();
    return true;
}

// Runs posted tasks and what is due, reading the clock once and again only after something ran (its work took
// time, so more may be due). Answers the time last read.
double RunLoop::runDue()
{
    double t = now();
    for (;;) {
        bool ran = drainPosted();
        while (fireNext(t)) {
            ran = true;
            drainPosted();
        }
        if (!ran) {
            std::lock_guard lock(m_impl->mutex);
            if (m_impl->posted.empty())
                return t;
            continue;
        }
        t = now();
    }
}

void RunLoop::runUntilIdle()
{
    runDue();
}

bool RunLoop::isIdle() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->posted.empty();
}

void RunLoop::runFor(double seconds)
{
    double target = now() + std::max(0.0, seconds);
    if (hasManualClock()) {
        for (;;) {
            drainPosted();
            if (!fireNext(target))
                break;
        }
        static_cast<ManualClock&>(clock()).setNow(std::max(now(), target));
        runUntilIdle();
        return;
    }
    while (now() < target) {
        double next = runOnce(target - now());
        (void)next;
    }
    runUntilIdle();
}

double RunLoop::runOnce(double maxWait)
{
    double t = runDue();
    if (hasManualClock())
        return -1;
    std::unique_lock lock(m_impl->mutex);
    double wait = std::max(0.0, maxWait);
    if (!m_impl->scheduled.empty())
        wait = std::min(wait, std::max(0.0, m_impl->scheduled.begin()->first.first - t));
    if (!m_impl->posted.empty() || (!m_impl->stopRequested && wait > 0)) {
        if (m_impl->posted.empty())
            m_impl->wake.wait_for(lock, std::chrono::duration<double>(wait));
        lock.unlock();
        t = runDue();
        lock.lock();
    }
    if (m_impl->scheduled.empty())
        return -1;
    return std::max(0.0, m_impl->scheduled.begin()->first.first - t);
}

void RunLoop::run()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopRequested = false;
    }
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            if (m_impl->stopRequested)
                return;
        }
        runOnce(1.0);
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopRequested = true;
    }
    m_impl->wake.notify_all();
}

// Timer

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler handler, RunLoop& loop)
{
    std::shared_ptr<Timer> timer(new Timer(loop, interval, repeats, std::move(handler)));
    timer->m_due = loop.now() + timer->m_interval;
    loop.scheduleTimer(timer);
    return timer;
}

Timer::Timer(RunLoop& loop, double interval, bool repeats, Handler handler)
    : m_loop(loop), m_interval(std::max(interval, 0.0001)), m_repeats(repeats), m_handler(std::move(handler))
{
}

Timer::~Timer() = default;

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    m_loop.cancelTimer(*this);
}

void Timer::fire()
{
    if (!m_valid)
        return;
    auto keep = shared_from_this();
    if (!m_repeats)
        invalidate();
    m_handler(*this);
}

// DisplayLink

std::shared_ptr<DisplayLink> DisplayLink::make(std::function<void(double)> tick, double fps, RunLoop& loop)
{
    std::shared_ptr<DisplayLink> link(new DisplayLink(loop, std::move(tick), fps));
    link->restart();
    return link;
}

DisplayLink::DisplayLink(RunLoop& loop, std::function<void(double)> tick, double fps)
    : m_loop(loop), m_tick(std::move(tick)), m_fps(fps > 0 ? fps : 60)
{
}

DisplayLink::~DisplayLink()
{
    if (m_timer)
        m_timer->invalidate();
}

void DisplayLink::restart()
{
    auto keep = weak_from_this().lock();   // dropping the old timer may drop the last outside reference
    if (m_timer)
        m_timer->invalidate();
    m_timer.reset();
    if (!m_valid || m_paused)
        return;
    // The loop holds the link through its timer until invalidate(), as the phone's run loop does.
    m_timer = Timer::scheduled(1.0 / m_fps, true, [self = shared_from_this()](Timer&) {
        self->m_tick(self->m_loop.now());
    }, m_loop);
}

void DisplayLink::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    restart();
}

void DisplayLink::setFramesPerSecond(double fps)
{
    m_fps = fps > 0 ? fps : 60;
    restart();
}

void DisplayLink::invalidate()
{
    m_valid = false;
    restart();
}

}
