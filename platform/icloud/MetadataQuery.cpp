/*
 * Lists the files of the iCloud container by walking its folders, and watches those folders with
 * inotify so that changes lead to a fresh listing. A watcher thread only turns kernel events into
 * posts to the main run loop; gathering, timing and notifications run there. Each pass rebuilds
 * the whole list from disk and swaps it in under a mutex, so events need not say what changed.
 * start() must place the watches before the thread runs, and shutDown() must join the thread
 * before it closes the descriptors. Beside the query stand free functions that map an item to its
 * evicted copy or versions folder and bring an evicted item back by renaming it.
 */
#include "icloud/MetadataQuery.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "icloud/Ubiquity.h"

namespace icloud {

namespace {

constexpr char kEvicted[] = ".evicted";
constexpr char kVersions[] = ".versions";
constexpr char kDocuments[] = "Documents";

std::atomic<double> g_downloadDelay { 0 };

// The item's path below the container, or nothing when it does not lie inside it.
std::optional<std::string> below(std::string const& container, std::string const& item)
{
    // The first test drops the container itself, with or without a trailing slash; the last one
    // drops siblings that share the prefix. With container "/c", "/c/Documents/a.txt" gives
    // "Documents/a.txt", while "/cx/a" fails because its third character is not a slash.
    if (item.size() <= container.size() + 1 || item.compare(0, container.size(), container) != 0
        || item[container.size()] != '/')
        return std::nullopt;
    std::string rel = item.substr(container.size() + 1);
    // A ".." component could lead back out of the container, so it is refused at the start, in the
    // middle and at the end. Dots inside a name, as in "a..b", pass.
    if (rel.find("/../") != std::string::npos || rel.rfind("../", 0) == 0 || rel == ".."
        || (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "/..") == 0))
        return std::nullopt;
    return rel;
}

bool isRegular(std::string const& path, struct stat* out = nullptr)
{
    struct stat st {};
    // lstat looks at a link itself, so a link to a regular file answers false. On a false answer
    // *out is left untouched.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (out)
        *out = st;
    return true;
}

bool isValidUtf8(std::string const& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
        // follows. A stray continuation byte or an impossible lead gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // A sequence cut off by the end of the string is refused here, before the loop below would
        // read past it.
        if (extra < 0 || (extra > 0 && i + std::size_t(extra) >= s.size()))
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + std::size_t(k)]) >> 6) != 0x2)
                return false;
        }
        i += std::size_t(extra) + 1;
    }
    return true;
}

// Regular files below the open folder `dirFd`, each as its path below the walk's start; links and special files
// are left alone. Calls relative to the folder keep the kernel's path walks short.
void walk(int dirFd, std::string const& folderForLog, std::string const& rel,
          std::vector<std::pair<std::string, std::int64_t>>& out)
{
    // fdopendir takes over the descriptor, so closedir closes it at the end. When it fails, the
    // descriptor is still ours and is closed by hand.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    for (auto const& name : names) {
        if (!isValidUtf8(name)) {
            fnd::logLine("iCloud query: a name that is not UTF-8 is skipped in " + folderForLog);
            continue;
        }
        std::string sub = rel.empty() ? name : rel + "/" + name;
        struct stat st {};
        // An entry that vanished since the listing is skipped. Without following links, a link is
        // neither a folder nor a regular file and falls through both branches.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the check
            // above. The recursive call owns the new descriptor.
            int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk(child, folderForLog + "/" + name, sub, out);
        } else if (S_ISREG(st.st_mode)) {
            out.emplace_back(sub, std::int64_t(st.st_size));
        }
    }
    ::closedir(dir);
}

std::vector<std::pair<std::string, std::int64_t>> walkFolder(std::string const& folder)
{
    std::vector<std::pair<std::string, std::int64_t>> out;
    // A folder that does not exist gives an empty list, so a container without evicted items or
    // versions needs no special case.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        walk(fd, folder, "", out);
    return out;
}

std::vector<MetadataItem> gather(std::string const& container)
{
    std::string const documents = container + "/" + kDocuments;
    // Items with an unresolved conflict: those whose versions folder holds a version without a record, or with a
    // record that says it is an unresolved conflict (records are few and small).
    std::unordered_set<std::string> disputed;
    std::string const versions = container + "/" + kVersions + "/" + kDocuments;
    // A version lies in a folder named after its item: "a.txt/v1" marks "a.txt" as disputed, the
    // same relative path that add() looks up below.
    for (auto const& [rel, size] : walkFolder(versions)) {
        // A record is not a version itself; it is read through the version whose name it extends.
        if (rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".json") == 0)
            continue;
        auto record = fnd::FileManager::readFile(versions + "/" + rel + ".json");
        auto value = record ? fnd::Value::fromJson(*record) : std::nullopt;
        bool unresolved = !value || !value->isDictionary()
            || ((*value)["conflict"].boolValue() && !(*value)["resolved"].boolValue());
        if (unresolved)
            disputed.insert(fnd::path::deletingLastPathComponent(rel));
    }
    std::vector<MetadataItem> items;
    auto add = [&](std::string const& rel, std::int64_t size, bool downloaded) {
        // The search for a dot starts after the last slash, so a dotted folder does not count:
        // "a.b/notes" is left out, "notes/a.txt" is kept.
        auto slash = rel.rfind('/');
        if (rel.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
            return;
        // The url is the item's place under Documents even when its content lies in the evicted
        // folder. That shared url lets the two copies be recognised as one item below.
        items.push_back({ documents + "/" + rel, rel.substr(slash == std::string::npos ? 0 : slash + 1), size,
                          disputed.count(rel) > 0, downloaded });
    };
    for (auto const& [rel, size] : walkFolder(documents))
        add(rel, size, true);
    for (auto const& [rel, size] : walkFolder(container + "/" + kEvicted + "/" + kDocuments))
        add(rel, size, false);
    // An item both present and evicted is reported once, as present (stable sort keeps the present one first).
    std::stable_sort(items.begin(), items.end(), [](MetadataItem const& a, MetadataItem const& b) { return a.url < b.url; });
    items.erase(std::unique(items.begin(), items.end(),
                            [](MetadataItem const& a, MetadataItem const& b) { return a.url == b.url; }),
                items.end());
    return items;
}

fnd::Status land(std::string const& evicted, std::string const& path)
{
    // rename needs the destination's folder to exist. The result of creating it is not looked at
    // here; if the folder is still missing, rename fails and its errno is reported.
    fnd::FileManager::createDirectory(fnd::path::deletingLastPathComponent(path));
    if (::rename(evicted.c_str(), path.c_str()) != 0)
        return fnd::Status::fromErrno("The item cannot be downloaded", errno);
    return {};
}

}

std::string evictedPath(std::string const& container, std::string const& item)
{
    // An item outside the container gives an empty string, which callers can tell from a real
    // path.
    auto rel = below(container, item);
    return rel ? container + "/" + kEvicted + "/" + *rel : std::string();
}

std::string versionsFolder(std::string const& container, std::string const& item)
{
    auto rel = below(container, item);
    return rel ? container + "/" + kVersions + "/" + *rel : std::string();
}

std::optional<bool> isDownloaded(std::string const& path)
{
    auto container = ubiquityContainerURL();
    if (!container || !below(*container, path))
        return std::nullopt;
    // The item's own path is looked at before the evicted copy, so an item with both counts as
    // downloaded, as it does in gather().
    if (isRegular(path))
        return true;
    if (isRegular(evictedPath(*container, path)))
        return false;
    return std::nullopt;
}

fnd::Status startDownloadingUbiquitousItemAtURL(std::string const& path)
{
    auto container = ubiquityContainerURL();
    if (!container || !below(*container, path))
        return fnd::Status::failure("The item is not in iCloud.");
    std::string const evicted = evictedPath(*container, path);
    if (!isRegular(evicted))
        return {};   // already here, or nothing to bring
    // With no delay the rename happens on the calling thread and its failure is returned. With a
    // delay the call has already answered success when the rename runs, so a later failure is not
    // reported.
    double delay = g_downloadDelay.load();
    if (delay <= 0)
        return land(evicted, path);
    // The timer is set from within a posted task, so after() is called on the main loop whichever
    // thread asked for the download.
    fnd::RunLoop::main().post([evicted, path, delay] {
        fnd::RunLoop::main().after(delay, [evicted, path] {
            // Both paths are looked at again because the item may have arrived, been written or
            // been removed during the delay.
            if (isRegular(evicted) && !isRegular(path))
                land(evicted, path);
        });
    });
    return {};
}

void setDownloadDelayForTesting(double seconds)
{
    g_downloadDelay.store(seconds);
}

// Shared ownership lets posted tasks and timers hold a weak pointer that stops locking once the
// query is gone, while the watcher thread holds a strong one for as long as it runs.
struct MetadataQuery::Impl : std::enable_shared_from_this<Impl> {
    MetadataQuery* owner = nullptr;
    std::string container;

    // Guards results, disabled and changedWhileDisabled, the fields that callers on other threads
    // may reach.
    mutable std::mutex mutex;
    // Replaced as a whole and not edited in place, so a caller's older pointer keeps showing the
    // list it was given.
    std::shared_ptr<std::vector<MetadataItem> const> results = std::make_shared<std::vector<MetadataItem>>();
    // A count, so disabling can nest: two disables need two enables before updates flow again.
    int disabled = 0;
    bool changedWhileDisabled = false;

    // Main thread only.
    bool started = false;
    bool updateScheduled = false;
    fnd::RunLoop::Token updateToken = 0;

    int inotifyFd = -1;
    // An eventfd whose one use is to wake the watcher out of poll so that it can end.
    int wakeFd = -1;
    std::thread watcher;
    std::map<int, std::string> watched;   // watcher thread only after start

    void watchTree(std::string const& folder)
    {
        // inotify does not look into subfolders, so each folder gets a watch of its own. It is
        // added before the folder is listed: a subfolder created in between shows up as an event,
        // in the listing, or in both. Adding a watch twice returns the same descriptor, so the map
        // entry is merely rewritten.
        int wd = ::inotify_add_watch(inotifyFd, folder.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
                                         | IN_DONT_FOLLOW | IN_ONLYDIR);
        if (wd < 0)
            return;
        watched[wd] = folder;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        std::vector<std::string> subs;
        while (auto* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            // Some file systems do not fill in d_type, so the entry has to be examined to learn
            // whether it is a folder.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isFolder)
                subs.push_back(folder + "/" + name);
        }
        ::closedir(dir);
        // The recursion starts after the directory is closed, so a deep tree does not hold one
        // open stream per level.
        for (auto const& sub : subs)
            watchTree(sub);
    }

    bool watchedTop(std::string const& name) const
    {
        return name == kDocuments || name == kEvicted || name == kVersions;
    }

    void watch()
    {
        std::vector<char> buffer(64 * 1024);
        pollfd fds[2] = { { inotifyFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The wake-up is looked at before the events, so a stop does not wait for a backlog to
            // be handled.
            if (fds[1].revents)
                return;
            ssize_t n = ::read(inotifyFd, buffer.data(), buffer.size());
            // The descriptor does not block, so a read that finds nothing fails at once and the
            // loop goes back to poll.
            if (n <= 0)
                continue;
            bool changed = false;
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer.data() + at);
                // Events vary in length with their padded names. The position moves on before any
                // continue below, or the loop would stay on the same event.
                at += ssize_t(sizeof(inotify_event) + event->len);
                // An overflow belongs to no watch, so it must be tested before the lookup. Events
                // were lost, but one change is enough because the next pass reads everything
                // again.
                if (event->mask & IN_Q_OVERFLOW) {
                    changed = true;
                    continue;
                }
                auto folder = watched.find(event->wd);
                if (folder == watched.end())
                    continue;
                std::string name = event->len ? std::string(event->name) : std::string();
                bool top = folder->second == container;
                if (top && !watchedTop(name))
                    continue;   // .coordination and the rest of the stand-in's own files
                // A folder that is created or moved in may already have content, so its whole tree
                // is watched. Inserting into a std::map leaves the iterator used here and below
                // valid.
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                    watchTree(folder->second + "/" + name);
                // The kernel sends this once a watch is gone, for instance after its folder was
                // deleted, so the entry is dropped with it.
                if (event->mask & IN_IGNORED)
                    watched.erase(folder);
                changed = true;
            }
            // One post covers everything in the buffer, however many events it held.
            if (changed) {
                std::weak_ptr<Impl> weak = weak_from_this();
                fnd::RunLoop::main().post([weak] {
                    if (auto self = weak.lock())
                        self->changed();
                });
            }
        }
    }

    // While updates are disabled a change is only noted, for one update when they are enabled again.
    bool heldWhileDisabled()
    {
        std::lock_guard lock(mutex);
        if (disabled == 0)
            return false;
        changedWhileDisabled = true;
        return true;
    }

    void changed()
    {
        if (!started || heldWhileDisabled())
            return;
        // The first change starts the timer and later ones join it without moving it: changes at
        // 0, 0.2 and 0.4 s give one update at about 0.5 s.
        if (updateScheduled)
            return;
        updateScheduled = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        updateToken = fnd::RunLoop::main().after(kCoalescing, [weak] {
            if (auto self = weak.lock())
                self->update();
        });
    }

    void update()
    {
        updateScheduled = false;
        // Asked again because the query may have been disabled while the timer ran; the change is
        // then kept for enableUpdates().
        if (!started || heldWhileDisabled())
            return;
        publish(kDidUpdate);
    }

    void publish(char const* notification)
    {
        // The disk walk runs without the lock, so results() on another thread waits for no more
        // than the pointer swap. The notification also goes out after the lock is released, which
        // lets an observer call results().
        auto items = std::make_shared<std::vector<MetadataItem> const>(gather(container));
        {
            std::lock_guard lock(mutex);
            results = std::move(items);
        }
        fnd::NotificationCenter::defaultCenter().post(notification, owner);
    }

    // Works on a query that is fully, partly or not at all started, so start() uses it to clean up
    // after a failure and a second call finds nothing left to do.
    void shutDown()
    {
        started = false;
        if (updateScheduled)
            fnd::RunLoop::main().cancel(updateToken);
        updateScheduled = false;
        // The thread must be gone before the descriptors it polls are closed and the map it uses
        // is cleared. An eventfd takes a write of eight bytes, hence the 64-bit value.
        if (watcher.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
            watcher.join();
        }
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        inotifyFd = wakeFd = -1;
        watched.clear();
    }
};

MetadataQuery::MetadataQuery() : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
}

MetadataQuery::~MetadataQuery()
{
    stop();
}

bool MetadataQuery::start()
{
    auto& impl = *m_impl;
    if (impl.started)
        return true;
    auto container = ubiquityContainerURL();
    if (!container)
        return false;
    impl.container = *container;
    // The folder must exist for its watch to be placed.
    fnd::FileManager::createDirectory(impl.container + "/" + kDocuments);
    impl.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    impl.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (impl.inotifyFd < 0 || impl.wakeFd < 0) {
        impl.shutDown();
        return false;
    }
    // Watches come first, so that nothing changed during the gathering goes unnoticed.
    impl.watchTree(impl.container + "/" + kDocuments);
    // These folders may not exist yet; the watch on the container below reports them when they
    // appear.
    for (char const* hidden : { kEvicted, kVersions }) {
        if (fnd::FileManager::isDirectory(impl.container + "/" + hidden))
            impl.watchTree(impl.container + "/" + hidden);
    }
    int top = ::inotify_add_watch(impl.inotifyFd, impl.container.c_str(),
                                  IN_CREATE | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR);
    if (top >= 0)
        impl.watched[top] = impl.container;
    // Set before the thread starts. From the next line on, the map of watches belongs to the
    // watcher until it is joined.
    impl.started = true;
    impl.watcher = std::thread([self = m_impl] { self->watch(); });
    std::weak_ptr<Impl> weak = m_impl;
    // The first gathering is posted, so start() returns before it, and a stop() that comes in
    // between cancels it through the started test.
    fnd::RunLoop::main().post([weak] {
        if (auto self = weak.lock(); self && self->started)
            self->publish(kDidFinishGathering);
    });
    return true;
}

void MetadataQuery::stop()
{
    m_impl->shutDown();
}

bool MetadataQuery::isStarted() const
{
    return m_impl->started;
}

void MetadataQuery::disableUpdates()
{
    std::lock_guard lock(m_impl->mutex);
    ++m_impl->disabled;
}

void MetadataQuery::enableUpdates()
{
    bool pending = false;
    {
        std::lock_guard lock(m_impl->mutex);
        // An enable without a matching disable is ignored, so the count stays at zero or above.
        if (m_impl->disabled > 0)
            --m_impl->disabled;
        pending = m_impl->disabled == 0 && m_impl->changedWhileDisabled;
        if (pending)
            m_impl->changedWhileDisabled = false;
    }
    if (pending) {
        std::weak_ptr<Impl> weak = m_impl;
        // changed() belongs to the main thread, while this may be called from another. Going
        // through it also applies the usual delay to the held update.
        fnd::RunLoop::main().post([weak] {
            if (auto self = weak.lock())
                self->changed();
        });
    }
}

std::shared_ptr<std::vector<MetadataItem> const> MetadataQuery::results() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->results;
}

}
