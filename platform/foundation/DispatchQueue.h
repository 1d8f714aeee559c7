#pragma once
#include <functional>
#include <memory>
#include <string>

namespace fnd {

// Dispatch queues: main() posts to the main run loop, global() is a thread pool, makeSerial() runs one task at a
// time in order on a thread of its own. Any thread may submit work.
class DispatchQueue {
public:
    using Task = std::function<void()>;

    static DispatchQueue& main();
    static DispatchQueue& global();
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);

    virtual ~DispatchQueue() = default;
    virtual void async(Task task) = 0;
    // Runs `task` on the queue and waits for it. Never call it for the queue you are on, nor for main() from a
    // thread that holds a lock the main thread may take.
    void sync(Task task);
    virtual std::string const& label() const = 0;
    virtual bool isCurrent() const = 0;
};

// Tests: waits until every background queue is idle and the main loop has run what they posted, repeating until
// neither side has work left. Call it on the main thread.
void waitUntilIdle();

}
