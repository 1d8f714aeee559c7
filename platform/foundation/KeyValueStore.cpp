/*
 * Keeps a dictionary in memory and mirrors it to a JSON file that other devices may also change.
 * Reads answer from values; a set changes values at once, records the key in local and has a
 * synchronize posted to the main loop. That pass reads the file, merges it against base, writes
 * the result and clears what it wrote from local. A watcher thread reloads when the file's name
 * shows up in folder events, and outside changes are announced on the main loop. Locks are taken
 * in the order syncMutex, file lock, mutex, and mutex is not held during disk access.
 */
#include "foundation/KeyValueStore.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"

namespace fnd {

namespace {

Value const kNull;

// Holds an exclusive lock on the store's lock file, so that one device's read-merge-write is never interleaved
// with another's.
class FileLock {
public:
    // The lock file is separate from the store file because a save renames a new file over the
    // store, and a lock held on the replaced file would not exclude anyone opening the new one.
    explicit FileLock(std::string const& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // closing releases the lock
    }
    FileLock(FileLock const&) = delete;
    FileLock& operator=(FileLock const&) = delete;

private:
    int m_fd;
};

}

struct KeyValueStore::Impl {
    // Shared with tasks posted to the main loop, which may run after the store is gone.
    struct Core {
        std::string path;
        std::string lockPath;
        void const* owner = nullptr;
        std::mutex syncMutex;      // one disk read-merge-write or reload at a time in this process
        mutable std::mutex mutex;  // values, base, local, syncPosted
        Dictionary values;         // what reads answer
        Dictionary base;           // the file as we last read or wrote it
        std::map<std::string, Value> local;   // our changes not yet written; null removes
        bool syncPosted = false;

        // The file's dictionary; an absent file is empty, an unreadable one nullopt.
        std::optional<Dictionary> readDisk() const
        {
            Status status;
            auto text = FileManager::readFile(path, &status);
            // The two answers must stay apart: empty lets a save create the file, while nullopt
            // makes synchronize move the existing one aside first.
            if (!text)
                return status.code == ENOENT ? std::optional<Dictionary>(Dictionary {}) : std::nullopt;
            auto parsed = Value::fromJson(*text);
            if (!parsed || !parsed->isDictionary()) {
                logLine("Key-value store file unreadable: " + path);
                return std::nullopt;
            }
            return parsed->dictionaryValue();
        }

        // Takes in what another device wrote since `base`. Keys we changed ourselves keep our value. Answers the
        // keys whose value changed for readers. Call with `mutex` held.
        std::vector<std::string> takeExternal(Dictionary const& disk)
        {
            // A three-way comparison. With base {a:1, b:2}, disk {a:5, c:3} and a pending local b,
            // a and c are taken over and reported, while b, gone from disk, keeps our value.
            std::vector<std::string> changed;
            auto consider = [&](std::string const& key) {
                auto before = base.find(key);
                auto after = disk.find(key);
                Value const& was = before == base.end() ? kNull : before->second;
                Value const& now = after == disk.end() ? kNull : after->second;
                if (was == now || local.count(key))
                    return;
                if (now.isNull())
                    values.erase(key);
                else
                    values[key] = now;
                changed.push_back(key);
            };
            for (auto const& [key, value] : disk)
                consider(key);
            // The first loop cannot see keys that were removed from the file, so those left only
            // in base are checked here.
            for (auto const& [key, value] : base)
                if (!disk.count(key))
                    consider(key);
            base = disk;
            return changed;
        }

        void announce(std::vector<std::string> const& keys, std::shared_ptr<Core> const& self)
        {
            if (keys.empty())
                return;
            Array changed(keys.begin(), keys.end());
            // Posting, rather than notifying here, keeps observers off the watcher thread and
            // outside syncMutex, which the callers still hold and which an observer calling
            // synchronize would need. The weak pointer lets the task do nothing once the core is
            // gone.
            RunLoop::main().post([weak = std::weak_ptr<Core>(self), changed = std::move(changed)] {
                auto core = weak.lock();
                if (!core)
                    return;
                NotificationCenter::defaultCenter().post(
                    kDidChangeExternally, core->owner,
                    Dictionary { { "changeReason", 0 }, { "changedKeys", changed } });
            });
        }

        // Called by the watcher, also after our own saves. It then waits on syncMutex until base
        // matches what was written, so our own write shows no difference and is not announced. An
        // unreadable file leaves the memory state as it was.
        void reload(std::shared_ptr<Core> const& self)
        {
            std::lock_guard syncing(syncMutex);
            auto disk = readDisk();
            if (!disk)
                return;
            std::vector<std::string> changed;
            {
                std::lock_guard lock(mutex);
                changed = takeExternal(*disk);
            }
            announce(changed, self);
        }

        bool synchronize(std::shared_ptr<Core> const& self)
        {
            std::lock_guard syncing(syncMutex);
            FileLock fileLock(lockPath);
            auto disk = readDisk();
            std::vector<std::string> changed;
            Dictionary merged;
            std::map<std::string, Value> written;
            {
                std::lock_guard lock(mutex);
                // Cleared under the same lock that copies local, so a change made after this point
                // posts another pass and is not left waiting.
                syncPosted = false;
                if (disk)
                    changed = takeExternal(*disk);
                // After an unreadable read, base still holds the last known contents, and the file
                // is rebuilt from those plus our changes.
                merged = base;
                written = local;
            }
            announce(changed, self);
            if (written.empty())
                return true;
            for (auto const& [key, value] : written) {
                if (value.isNull())
                    merged.erase(key);
                else
                    merged[key] = value;
            }
            if (!disk) {
                // Keep what we could not read instead of writing over it; when it cannot be moved away, nothing
                // is written.
                Status moved;
                if (FileManager::exists(path) && !FileManager::moveAside(path, ".unreadable", &moved)) {
                    logLine("Key-value store not saved: " + moved.message);
                    return false;
                }
            }
            auto status = FileManager::writeAtomically(path, Value(merged).toJson(true), 0600);
            // On failure local is untouched, so a later pass tries the same changes again.
            if (!status) {
                logLine("Key-value store not saved: " + status.message);
                return false;
            }
            std::lock_guard lock(mutex);
            base = std::move(merged);
            // A key changed again while we wrote stays pending.
            for (auto const& [key, value] : written) {
                // If a key was written as 1 and set to 2 meanwhile, local holds 2, the values
                // differ and the entry stays for the pass that the second set posted.
                auto it = local.find(key);
                if (it != local.end() && it->second == value)
                    local.erase(it);
            }
            return true;
        }
    };

    std::shared_ptr<Core> core = std::make_shared<Core>();
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread watcher;

    void watch()
    {
        // The folder is watched, not the file, because a save puts a new file under the name and a
        // watch on the old one would not see later saves.
        auto folder = path::deletingLastPathComponent(core->path);
        auto name = path::lastPathComponent(core->path);
        // Non-blocking, since the thread reads until nothing is left, turning a burst of events
        // into one reload, and must then get back to poll, where a stop is noticed.
        inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd < 0 || stopFd < 0
            || ::inotify_add_watch(inotifyFd, folder.c_str(),
                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE) < 0) {
            logLine("Key-value store cannot watch " + folder + ": other devices' changes arrive on synchronize");
            return;
        }
        watcher = std::thread([this, name] {
            alignas(inotify_event) char buffer[8192];
            for (;;) {
                pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                if (fds[1].revents)
                    return;
                bool ours = false;
                for (;;) {
                    ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    for (char* p = buffer; p < buffer + n;) {
                        auto* event = reinterpret_cast<inotify_event*>(p);
                        // Other files in the folder raise events too, among them the lock file
                        // that synchronize opens, so names are compared.
                        if (event->len && name == event->name)
                            ours = true;
                        p += sizeof(inotify_event) + event->len;
                    }
                }
                if (ours)
                    core->reload(core);
            }
        });
    }

    void stop()
    {
        // The thread uses this object and both descriptors, so it is woken through the eventfd and
        // joined before they are closed.
        if (watcher.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(stopFd, &one, sizeof one);
            watcher.join();
        }
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (stopFd >= 0)
            ::close(stopFd);
    }

    // Many changes in a row lead to one posted pass: the first sets syncPosted, and the others
    // find it set until synchronize clears it.
    void changed()
    {
        bool post = false;
        {
            std::lock_guard lock(core->mutex);
            if (!core->syncPosted)
                post = core->syncPosted = true;
        }
        if (post) {
            RunLoop::main().post([weak = std::weak_ptr<Core>(core)] {
                if (auto c = weak.lock())
                    c->synchronize(c);
            });
        }
    }
};

namespace {

std::mutex g_defaultMutex;
std::unique_ptr<KeyValueStore> g_default;   // guarded by g_defaultMutex

}

KeyValueStore& KeyValueStore::defaultStore()
{
    std::lock_guard lock(g_defaultMutex);
    if (!g_default)
        g_default = std::make_unique<KeyValueStore>(Locations::icloudRoot() + "/KeyValueStore/default.json");
    return *g_default;
}

void KeyValueStore::resetDefaultForTesting()
{
    // Declared before the lock so that it is destroyed after the unlock; the store's destructor
    // joins a thread and writes to disk, and g_defaultMutex is not held for that.
    std::unique_ptr<KeyValueStore> old;
    std::lock_guard lock(g_defaultMutex);
    old = std::move(g_default);
}

KeyValueStore::KeyValueStore(std::string path) : m_impl(std::make_unique<Impl>())
{
    auto& core = *m_impl->core;
    core.path = std::move(path);
    core.owner = this;
    auto folder = path::deletingLastPathComponent(core.path);
    core.lockPath = path::appendingPathComponent(folder, "." + path::lastPathComponent(core.path) + ".lock");
    if (!FileManager::isDirectory(folder))
        FileManager::createDirectory(folder, Intermediates::Yes);
    // base and values start out equal, so nothing counts as changed; an unreadable file leaves
    // both empty.
    if (auto disk = core.readDisk()) {
        core.base = *disk;
        core.values = *disk;
    }
    m_impl->watch();
}

KeyValueStore::~KeyValueStore()
{
    // The watcher goes first. The final pass then saves changes whose posted task has not run,
    // since that task will find the core gone.
    m_impl->stop();
    m_impl->core->synchronize(m_impl->core);
    m_impl->core->owner = nullptr;
}

Value KeyValueStore::objectForKey(std::string const& key) const
{
    auto& core = *m_impl->core;
    std::lock_guard lock(core.mutex);
    auto it = core.values.find(key);
    return it == core.values.end() ? kNull : it->second;
}

bool KeyValueStore::boolForKey(std::string const& key) const
{
    return objectForKey(key).boolValue();
}

std::int64_t KeyValueStore::longLongForKey(std::string const& key) const
{
    return objectForKey(key).intValue();
}

double KeyValueStore::doubleForKey(std::string const& key) const
{
    return objectForKey(key).doubleValue();
}

std::string KeyValueStore::stringForKey(std::string const& key) const
{
    auto v = objectForKey(key);
    return v.isString() ? v.stringValue() : std::string();
}

Data KeyValueStore::dataForKey(std::string const& key) const
{
    return objectForKey(key).dataValue();
}

Array KeyValueStore::arrayForKey(std::string const& key) const
{
    return objectForKey(key).arrayValue();
}

Dictionary KeyValueStore::dictionaryForKey(std::string const& key) const
{
    return objectForKey(key).dictionaryValue();
}

void KeyValueStore::setObject(std::string const& key, Value value)
{
    {
        auto& core = *m_impl->core;
        std::lock_guard lock(core.mutex);
        if (value.isNull())
            core.values.erase(key);
        else
            core.values[key] = value;
        // Null is stored rather than erased, as the mark that the key must be removed from the
        // file. The change is queued even when the value equals the old one.
        core.local[key] = std::move(value);
    }
    // Outside the block above, because changed takes the same mutex.
    m_impl->changed();
}

void KeyValueStore::removeObject(std::string const& key)
{
    setObject(key, Value());
}

Dictionary KeyValueStore::dictionaryRepresentation() const
{
    auto& core = *m_impl->core;
    std::lock_guard lock(core.mutex);
    return core.values;
}

bool KeyValueStore::synchronize()
{
    // Runs on the calling thread and may wait for another process's lock. The answer is also true
    // when nothing was pending.
    return m_impl->core->synchronize(m_impl->core);
}

std::string const& KeyValueStore::path() const
{
    return m_impl->core->path;
}

}
