/*
 * Passes files and action names from one process to another that holds the same key, over a Unix
 * socket in the runtime folder. The receiving side takes a lock, binds the socket and serves one
 * connection at a time on its own thread. A request is one line of JSON, answered with "ok" or an
 * error line. Accepted files are then copied on a serial queue, and the results are posted to the
 * main run loop for the handler. The sending side checks the folder and the peer, then sends its
 * files in batches.
 */
#include "host/Instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <sys/file.h>
#include <sys/stat.h>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "host/detail/HandOver.h"

namespace host {

namespace {

// A stable name per sandbox, the same in every build.
std::string keyName(std::string const& key)
{
    // Listener and sender each compute this name, so a change to the constants would keep two
    // builds from finding each other. Hashing also gives a fixed length whatever the key's: 16 hex
    // digits, plus the final zero, fill the 17 bytes.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key)
        h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// The lock file is left on disk when the channel closes. Removing it would let one process hold a
// lock on the old file while another locks a new one under the same name.
std::string lockPathFor(std::string const& key)
{
    return fnd::path::appendingPathComponent(fnd::Locations::runtimeFolder(), "instance-" + keyName(key) + ".lock");
}

bool fillAddress(std::string const& path, sockaddr_un& a)
{
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since a byte must remain for the ending zero.
    // That zero comes from the memset, as the memcpy below copies only the characters.
    if (path.empty() || path.size() >= sizeof a.sun_path)
        return false;
    std::memcpy(a.sun_path, path.c_str(), path.size());
    return true;
}

// Compares the user the kernel recorded for the other end with our effective user. A failed lookup
// counts as a stranger.
bool peerIsUs(int fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// The steady clock keeps deadlines from moving when the system time is changed.
double secondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool writeAll(int fd, std::string const& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has
        // gone away into an error instead of a SIGPIPE, which would end the process.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to a newline (or end), at most `limit` bytes, all of it before `deadline` (secondsNow()).
std::optional<std::string> readLine(int fd, std::size_t limit, double deadline)
{
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        // Worked out anew on each pass, so a peer sending a byte at a time can't stretch the
        // deadline. The cast drops fractions: with 0.9 ms left this is 0 and the read gives up.
        int left = int((deadline - secondsNow()) * 1000);
        if (left <= 0)
            return std::nullopt;
        pollfd p { fd, POLLIN, 0 };
        int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The peer closed its end: what came so far counts as the line, even if it is empty.
        if (n == 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (auto nl = out.find('\n'); nl != std::string::npos)
            return out.substr(0, nl);
    }
    return std::nullopt;
}

// The path made absolute without resolving links, so that a link stays a link for the receiver to refuse.
std::string absolute(std::string const& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    // The receiver may run in another working directory, so a relative path has to be completed
    // here. If the directory can't be read, the path goes out as it was given.
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return fnd::path::appendingPathComponent(cwd, path);
}

// One hand-over: a connection, one line out, one line back.
bool handOver(std::string const& socket, fnd::Array files, fnd::Array actions)
{
    sockaddr_un a;
    if (!fillAddress(socket, a))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The peer is checked before anything is written, so file names don't reach a process of
    // another user.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !peerIsUs(fd)) {
        ::close(fd);
        return false;
    }
    fnd::Dictionary message;
    message["files"] = std::move(files);
    message["actions"] = std::move(actions);
    bool ok = writeAll(fd, fnd::Value(message).toJson() + "\n");
    // Five seconds is longer than the receiver's two-second limit for reading a request, so its
    // refusal of a late one can still arrive here.
    auto reply = ok ? readLine(fd, 4096, secondsNow() + 5) : std::nullopt;
    ::close(fd);
    if (reply && *reply != "ok")
        std::fprintf(stderr, "murmurcase: the running app refused the hand-over: %s\n", reply->c_str());
    return reply && *reply == "ok";
}

}

struct InstanceChannel::Impl {
    int listenFd = -1;
    int lockFd = -1;
    int wakePipe[2] = { -1, -1 };
    std::string socket;
    Handler handler;
    std::thread thread;
    // Cleared on the main thread when the channel goes, so copies finishing later are not delivered.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::shared_ptr<fnd::DispatchQueue> copies = fnd::DispatchQueue::makeSerial("instance.copies");

    // Reads one hand-over; answers the line to send back.
    std::string takeHandOver(int fd)
    {
        // Bounds what one peer can cost the serving thread: about 1 MiB of request and
        // kConnectionDeadline seconds of reading.
        auto line = readLine(fd, 1 << 20, secondsNow() + kConnectionDeadline);
        if (!line)
            return "error: no request within the deadline";
        std::string error;
        auto message = detail::parseHandOver(*line, &error);
        if (!message)
            return "error: " + error;
        auto files = std::move(message->files);
        auto actions = std::move(message->actions);
        if (files.size() > kMaxFilesPerHandOver)
            return "error: more than " + std::to_string(kMaxFilesPerHandOver) + " files";
        // Copies can take long; they run on a queue of their own, one hand-over after the other, and the main
        // thread sees only their results.
        copies->async(
            [h = handler, weak = std::weak_ptr<bool>(alive), files = std::move(files), actions = std::move(actions)] {
                std::vector<InboxCopy> copies;
                for (auto const& f : files) {
                    // A refused file stays in the list with its error and code, so the handler
                    // hears of each file, not only of those copied.
                    InboxCopy c { f, {}, {}, 0 };
                    c.copy = copyIntoInbox(f, &c.error, &c.code);
                    copies.push_back(std::move(c));
                }
                // The flag is tested on the main thread, where it is also cleared, so the channel
                // can't go between the test and the handler call. The weak pointer lets a late
                // copy job outlive the channel.
                fnd::RunLoop::main().post([h, weak, copies = std::move(copies), actions] {
                    if (auto a = weak.lock(); a && *a)
                        h(copies, actions);
                });
            });
        // Means the request was accepted, not that the copies are done; copy errors reach only the
        // handler.
        return "ok";
    }

    void serve()
    {
        while (true) {
            pollfd p[2] = { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            // The wake pipe is looked at before accepting, so a stop request wins over connections
            // still waiting.
            if (r < 0 || (p[1].revents & POLLIN))
                return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // A peer of another user is closed without an answer. For our own, the request is read
            // first and its result line sent back on the same connection.
            if (peerIsUs(fd))
                writeAll(fd, takeHandOver(fd) + "\n");
            ::close(fd);
        }
    }

    void close()
    {
        // The socket file goes while the lock is still held. With the lock released first, a new
        // process could bind its own socket at this path and lose it to our unlink.
        if (listenFd >= 0) {
            ::close(listenFd);
            ::unlink(socket.c_str());
        }
        for (int fd : { wakePipe[0], wakePipe[1], lockFd })
            if (fd >= 0)
                ::close(fd);
    }
};

std::string InstanceChannel::socketPath(std::string const& key)
{
    return fnd::path::appendingPathComponent(fnd::Locations::runtimeFolder(), "instance-" + keyName(key) + ".sock");
}

std::unique_ptr<InstanceChannel> InstanceChannel::listen(std::string const& key, Handler handler)
{
    if (auto s = fnd::FileManager::createPrivateDirectory(fnd::Locations::runtimeFolder()); !s) {
        fnd::log("second-start channel not opened: %@", s.message);
        return nullptr;
    }
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel);
    channel->m_impl = std::make_unique<Impl>();
    Impl& impl = *channel->m_impl;
    impl.handler = std::move(handler);
    impl.socket = socketPath(key);
    // The lock is held for the channel's life: whoever holds it owns the socket, so one left by a process that
    // died can go.
    auto lock = lockPathFor(key);
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock held after this process ends.
    impl.lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (impl.lockFd < 0 || ::flock(impl.lockFd, LOCK_EX | LOCK_NB) != 0) {
        // listenFd is still -1 here, so close() leaves the socket file of the process that holds
        // the lock alone.
        impl.close();
        return nullptr;
    }
    struct stat st;
    if (::lstat(impl.socket.c_str(), &st) == 0) {
        // Only a leftover socket may be removed; any other kind of file at this path is kept and
        // the channel isn't opened.
        if (!S_ISSOCK(st.st_mode)) {
            fnd::log("second-start channel not opened: something else is in the way at %@", impl.socket);
            impl.close();
            return nullptr;
        }
        ::unlink(impl.socket.c_str());
    }
    sockaddr_un a;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !fillAddress(impl.socket, a) || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        impl.close();
        return nullptr;
    }
    // From here on close() also removes the socket file, which is now ours.
    impl.listenFd = fd;
    if (::listen(fd, 8) != 0 || ::pipe2(impl.wakePipe, O_CLOEXEC) != 0) {
        impl.close();
        return nullptr;
    }
    // The reference stays valid because Impl lives on the heap and the destructor joins the thread
    // before freeing it.
    impl.thread = std::thread([&impl] { impl.serve(); });
    return channel;
}

InstanceChannel::~InstanceChannel()
{
    if (!m_impl)
        return;
    *m_impl->alive = false;
    char c = 'q';
    (void)!::write(m_impl->wakePipe[1], &c, 1);
    // serve() uses the descriptors until it returns, so they are closed only after the join. A
    // request being read can hold this up until its deadline.
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->close();
}

bool InstanceChannel::sendToRunning(std::string const& key, std::vector<std::string> const& files,
                                    std::vector<std::string> const& actions)
{
    auto folder = fnd::Locations::runtimeFolder();
    struct stat st;
    // The mode must give group and others nothing: 0700 passes, while 0750 leaves 050 and is
    // refused. lstat makes a link to a folder fail as well.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0)
        return false;
    auto socket = socketPath(key);
    fnd::Array actionList(actions.begin(), actions.end());
    std::size_t next = 0;
    // Runs at least once, so actions without files are sent too. With 130 files the batches are
    // 64, 64 and 2, and the actions travel with the first only.
    do {
        fnd::Array batch;
        for (; next < files.size() && batch.size() < kMaxFilesPerHandOver; ++next)
            batch.push_back(absolute(files[next]));
        if (!handOver(socket, std::move(batch), std::move(actionList)))
            return false;
        actionList.clear();
    } while (next < files.size());
    return true;
}

// `error` must not be null, as each refusal writes to it; `code` may be.
std::string copyIntoInbox(std::string const& path, std::string* error, int* code)
{
    int ignored;
    code = code ? code : &ignored;
    std::string name = fnd::path::lastPathComponent(path);
    if (!fnd::isSafeFileName(name)) {
        *error = "not a file name: " + name;
        *code = EINVAL;
        return {};
    }
    struct stat st;
    // lstat looks at the link itself, so a link fails the regular file test below instead of being
    // followed.
    if (::lstat(path.c_str(), &st) != 0) {
        *error = "no such file: " + path;
        *code = errno;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file: " + path;
        *code = EINVAL;
        return {};
    }
    std::string inbox = fnd::path::appendingPathComponent(fnd::Locations::documents(), "Inbox");
    if (auto s = fnd::FileManager::createDirectory(inbox); !s) {
        *error = s.message;
        *code = s.code;
        return {};
    }
    std::string base = fnd::path::deletingPathExtension(name);
    std::string ext = fnd::path::pathExtension(name);
    // Tries photo.jpg, then photo-2.jpg, up to photo-9999.jpg. The copy itself reports a taken
    // name through EEXIST, so no separate check is needed beforehand; any other error ends the
    // search.
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = n == 1 ? name : base + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        std::string to = fnd::path::appendingPathComponent(inbox, candidate);
        fnd::Status s = fnd::FileManager::copy(path, to, fnd::Replace::No);
        if (s)
            return to;
        if (s.code != EEXIST) {
            *error = s.message;
            *code = s.code;
            return {};
        }
    }
    *error = "too many files named " + name + " in the inbox";
    *code = EEXIST;
    return {};
}

}
