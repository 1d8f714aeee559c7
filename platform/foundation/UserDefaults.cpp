/*
 * Keeps settings in memory and saves the stored ones, whole, to one JSON file. A read looks in the
 * stored values and then in the registered defaults; a change bumps a generation number and posts
 * a write to the main loop unless one is already waiting. The write copies the values under the
 * mutex but does its file work outside it, so readers do not wait for the disk. Comparing the
 * generation with the one last written tells whether there is anything to save.
 */
#include "foundation/UserDefaults.h"

#include <cerrno>
#include <mutex>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"

namespace fnd {

namespace {

Value const kNull;

}

// The state lives in a shared Core so that a write posted to the main loop can outlive the store safely.
struct UserDefaults::Impl {
    struct Core {
        std::string path;
        mutable std::mutex mutex;      // values, registered, generations, writePosted
        std::mutex writeMutex;         // one write at a time, in the order of their snapshots
        Dictionary values;
        Dictionary registered;
        std::uint64_t generation = 0;  // bumps on every change
        std::uint64_t written = 0;     // generation on disk
        bool writePosted = false;

        // Answers true when the disk is already up to date as well as after a save. A failed save
        // leaves `written` behind, so the next call tries again. Lock order is writeMutex, then
        // mutex.
        bool write()
        {
            std::lock_guard writing(writeMutex);
            Dictionary snapshot;
            std::uint64_t snapshotGeneration;
            {
                std::lock_guard lock(mutex);
                // Cleared under the same lock as the copy: a change made before this point is in
                // the snapshot, and one made after it posts a new write.
                writePosted = false;
                if (generation == written)
                    return true;
                snapshot = values;
                snapshotGeneration = generation;
            }
            auto folder = path::deletingLastPathComponent(path);
            if (!folder.empty() && !FileManager::isDirectory(folder))
                FileManager::createDirectory(folder, Intermediates::Yes);
            auto status = FileManager::writeAtomically(path, Value(std::move(snapshot)).toJson(true), 0600);
            if (!status) {
                logLine("Settings not saved: " + status.message);
                return false;
            }
            // A change during the file work stays pending: with snapshot 5 saved and the
            // generation now 6, `written` becomes 5 and the next write sees a difference.
            std::lock_guard lock(mutex);
            if (snapshotGeneration > written)
                written = snapshotGeneration;
            return true;
        }
    };
    std::shared_ptr<Core> core = std::make_shared<Core>();

    void changed()
    {
        bool post = false;
        {
            std::lock_guard lock(core->mutex);
            ++core->generation;
            // Ten changes before the loop gets to run share a single posted write.
            if (!core->writePosted)
                post = core->writePosted = true;
        }
        if (post) {
            // The weak pointer keeps the task from extending the Core's life; if the Core is gone,
            // the store's destructor has already made its own write.
            RunLoop::main().post([weak = std::weak_ptr<Core>(core)] {
                if (auto c = weak.lock())
                    c->write();
            });
        }
    }
};

namespace {

std::mutex g_standardMutex;
std::unique_ptr<UserDefaults> g_standard;   // guarded by g_standardMutex

}

UserDefaults& UserDefaults::standard()
{
    std::lock_guard lock(g_standardMutex);
    if (!g_standard)
        g_standard = std::make_unique<UserDefaults>(Locations::preferences() + "/settings.json");
    return *g_standard;
}

void UserDefaults::resetStandardForTesting()
{
    // Declared before the lock so that it is destroyed after the unlock; the old store's final
    // write then runs without holding g_standardMutex.
    std::unique_ptr<UserDefaults> old;
    std::lock_guard lock(g_standardMutex);
    old = std::move(g_standard);
}

UserDefaults::UserDefaults(std::string path) : m_impl(std::make_unique<Impl>())
{
    auto& core = *m_impl->core;
    core.path = std::move(path);
    Status status;
    auto text = FileManager::readFile(core.path, &status);
    if (!text) {
        // A missing file is the normal first run and is not logged.
        if (status.code != ENOENT)
            logLine("Settings not read: " + status.message);
        return;
    }
    auto parsed = Value::fromJson(*text);
    if (parsed && parsed->isDictionary()) {
        // The generation stays 0, equal to `written`, so a store that is loaded and never changed
        // writes nothing.
        core.values = parsed->dictionaryValue();
        return;
    }
    // Keep an unreadable file for inspection instead of overwriting it with the next change.
    auto aside = core.path + ".unreadable";
    FileManager::move(core.path, aside, Replace::Yes);
    logLine("Settings file unreadable, kept as " + aside);
}

UserDefaults::~UserDefaults()
{
    m_impl->core->write();
}

// Answers a copy, because another thread may replace the stored value once the lock is released.
Value UserDefaults::objectForKey(std::string const& key) const
{
    auto& core = *m_impl->core;
    std::lock_guard lock(core.mutex);
    if (auto it = core.values.find(key); it != core.values.end())
        return it->second;
    if (auto it = core.registered.find(key); it != core.registered.end())
        return it->second;
    return kNull;
}

bool UserDefaults::boolForKey(std::string const& key) const
{
    return objectForKey(key).boolValue();
}

std::int64_t UserDefaults::integerForKey(std::string const& key) const
{
    return objectForKey(key).intValue();
}

float UserDefaults::floatForKey(std::string const& key) const
{
    return objectForKey(key).floatValue();
}

double UserDefaults::doubleForKey(std::string const& key) const
{
    return objectForKey(key).doubleValue();
}

std::string UserDefaults::stringForKey(std::string const& key) const
{
    return objectForKey(key).stringValue();
}

// dataValue() refers into the temporary Value, so the result has to be returned by value.
Data UserDefaults::dataForKey(std::string const& key) const
{
    return objectForKey(key).dataValue();
}

Array UserDefaults::arrayForKey(std::string const& key) const
{
    return objectForKey(key).arrayValue();
}

Dictionary UserDefaults::dictionaryForKey(std::string const& key) const
{
    return objectForKey(key).dictionaryValue();
}

void UserDefaults::setObject(std::string const& key, Value value)
{
    {
        auto& core = *m_impl->core;
        std::lock_guard lock(core.mutex);
        if (value.isNull())
            core.values.erase(key);
        else
            core.values[key] = std::move(value);
    }
    // Called after the inner block has released the mutex, since changed() locks it again and
    // std::mutex is not recursive.
    m_impl->changed();
}

void UserDefaults::removeObject(std::string const& key)
{
    setObject(key, Value());
}

// Merges over earlier registrations key by key. The generation does not move, because registered
// defaults are not part of the file.
void UserDefaults::registerDefaults(Dictionary defaults)
{
    auto& core = *m_impl->core;
    std::lock_guard lock(core.mutex);
    for (auto& [key, value] : defaults)
        core.registered[key] = std::move(value);
}

Dictionary UserDefaults::dictionaryRepresentation() const
{
    auto& core = *m_impl->core;
    std::lock_guard lock(core.mutex);
    Dictionary out = core.registered;
    for (auto const& [key, value] : core.values)
        out[key] = value;
    return out;
}

bool UserDefaults::synchronize()
{
    return m_impl->core->write();
}

// Needs no lock: the path is set in the constructor and not changed afterwards.
std::string const& UserDefaults::path() const
{
    return m_impl->core->path;
}

}
