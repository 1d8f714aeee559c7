/*
 * Runs closures on the main run loop or on worker threads. A background queue counts each task in
 * the shared Pending tally, puts it in a locked deque and wakes a worker, which runs it, drops it
 * and then lowers the tally. t_current tells a thread which queue it works for, and sync uses that
 * to run a task in place instead of waiting for itself. waitUntilIdle alternates between the tally
 * and the main loop.
 */
#include "foundation/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/RunLoop.h"

namespace fnd {

namespace {

// Counts tasks submitted to background queues and not yet finished, for waitUntilIdle().
struct Pending {
    std::mutex mutex;
    std::condition_variable idle;
    long count = 0;

    void add()
    {
        std::lock_guard lock(mutex);
        ++count;
    }
    void done()
    {
        std::lock_guard lock(mutex);
        if (--count == 0)
            idle.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return count == 0; });
    }
};

Pending& pending()
{
    // Never deleted, so a worker still running while the process exits can use it.
    static Pending* p = new Pending;
    return *p;
}

thread_local DispatchQueue const* t_current = nullptr;
std::thread::id const g_mainThread = std::this_thread::get_id();   // static initialisation runs on main

class MainQueue final : public DispatchQueue {
public:
    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    std::string const& label() const override { return m_label; }
    bool isCurrent() const override { return t_current == nullptr && std::this_thread::get_id() == mainThread(); }
    static std::thread::id mainThread();

private:
    std::string m_label = "main";
};

// Worker threads fed from one queue. A serial queue is a pool of one. The workers share the queue's state, so the
// last reference may go away inside one of its own tasks: that worker finishes what is queued and ends.
class ThreadQueue final : public DispatchQueue {
public:
    ThreadQueue(std::string label, unsigned threads) : m_label(std::move(label)), m_state(std::make_shared<State>())
    {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([state = m_state, self = this] { work(state, self); });
    }
    ~ThreadQueue() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->ready.notify_all();
        for (auto& t : m_threads) {
            // A thread cannot join itself, which is what would happen when a task drops the last
            // reference to its own queue.
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }
    void async(Task task) override
    {
        // Counted before a worker can see the task. Otherwise done could run first and take the
        // count from 0 to -1, and the late add would bring it back to 0 without waking a waiter.
        pending().add();
        {
            std::lock_guard lock(m_state->mutex);
            m_state->tasks.push_back(std::move(task));
        }
        m_state->ready.notify_one();
    }
    std::string const& label() const override { return m_label; }
    bool isCurrent() const override { return t_current == this; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Task> tasks;
        bool stopping = false;
    };

    static void work(std::shared_ptr<State> state, ThreadQueue const* self)
    {
        t_current = self;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state->mutex);
                state->ready.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
                // Stopping alone does not end the loop: with three tasks left, all three still
                // run, and the worker leaves once the deque is empty.
                if (state->tasks.empty())
                    return;
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
            // Destroys the task's captures before the count drops, so a waiter also sees what
            // their destructors did. This may destroy the queue itself, so the loop uses only
            // state and pending from here on.
            task = nullptr;
            pending().done();
        }
    }

    std::string m_label;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};

std::thread::id MainQueue::mainThread()
{
    return g_mainThread;
}

}

DispatchQueue& DispatchQueue::main()
{
    static MainQueue* q = new MainQueue;
    return *q;
}

DispatchQueue& DispatchQueue::global()
{
    // hardware_concurrency may return 0, hence the floor of two workers.
    static ThreadQueue* q = new ThreadQueue("global", std::max(2u, std::thread::hardware_concurrency()));
    return *q;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label)
{
    return std::make_shared<ThreadQueue>(std::move(label), 1);
}

void DispatchQueue::sync(Task task)
{
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    if (this == &main() && MainQueue::mainThread() == std::this_thread::get_id()) {
        RunLoop::main().runUntilIdle();
        return;
    }
    done.get_future().wait();
}

void waitUntilIdle()
{
    // Work on one side can make work on the other: a main-loop task that submits a background task
    // can leave the count at 1, which starts another round. After 10000 rounds it returns even if
    // work is left.
    for (int round = 0; round < 10000; ++round) {
        pending().wait();
        RunLoop::main().runUntilIdle();
        std::lock_guard lock(pending().mutex);
        if (pending().count == 0 && RunLoop::main().isIdle())
            return;
    }
}

}
