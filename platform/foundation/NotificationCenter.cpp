/*
 * Keeps handlers by notification name and calls them synchronously from post(). post() copies the
 * list of shared registrations under the mutex and calls the handlers with it released, so a
 * handler may add, remove or post itself. Removal takes an entry out of the list and also marks
 * it, which is how a post already under way learns of it.
 */
#include "foundation/NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace fnd {

namespace {
// Held by shared_ptr so that the copy in post() outlives removal; `removed` is atomic because
// post() reads it without the mutex.
struct Registration {
    void const* observer = nullptr;
    void const* sender = nullptr;
    NotificationCenter::Handler handler;
    std::atomic<bool> removed { false };
};
}

struct NotificationCenter::Impl {
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<std::shared_ptr<Registration>>> byName;
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : m_impl(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::addObserver(void const* observer, std::string name, Handler handler, void const* sender)
{
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->sender = sender;
    r->handler = std::move(handler);
    std::lock_guard lock(m_impl->mutex);
    m_impl->byName[std::move(name)].push_back(std::move(r));
}

void NotificationCenter::removeObserver(void const* observer)
{
    // Declared before the lock and so destroyed after it: a handler's captures may run destructors
    // that call back into the center, which would deadlock on the mutex.
    std::vector<std::shared_ptr<Registration>> dropped;
    std::lock_guard lock(m_impl->mutex);
    for (auto& [name, list] : m_impl->byName) {
        std::erase_if(list, [&](auto const& r) {
            if (r->observer != observer)
                return false;
            r->removed = true;
            dropped.push_back(r);
            return true;
        });
    }
}

void NotificationCenter::removeObserver(void const* observer, std::string const& name)
{
    std::vector<std::shared_ptr<Registration>> dropped;
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->byName.find(name);
    if (it == m_impl->byName.end())
        return;
    std::erase_if(it->second, [&](auto const& r) {
        if (r->observer != observer)
            return false;
        r->removed = true;
        dropped.push_back(r);
        return true;
    });
}

void NotificationCenter::post(std::string const& name, void const* object, Value userInfo)
{
    post(Notification { name, object, std::move(userInfo) });
}

void NotificationCenter::post(Notification const& n)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(m_impl->mutex);
        auto it = m_impl->byName.find(n.name);
        if (it == m_impl->byName.end())
            return;
        // An observer added by a handler is not in this copy and misses the current notification.
        targets = it->second;
    }
    for (auto const& r : targets) {
        // Tested per target, since an earlier handler in this loop may have removed a later
        // observer.
        if (r->removed)
            continue;
        if (r->sender && r->sender != n.object)
            continue;
        r->handler(n);
    }
}

}
