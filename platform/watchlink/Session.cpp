/*
 * Carries dictionaries and files between a phone and a watch over a Unix domain socket: the phone
 * listens, the watch connects and tries again. Public calls queue work under one mutex and wake a
 * single I/O thread, whose run() loop owns the sockets and moves frames both ways. What arrives
 * reaches the delegate and handlers on a serial queue. Both sides send hello first, and other
 * traffic waits until the counterpart's hello is accepted. User info stays queued until
 * acknowledged and a file until its result, so a broken connection sends them again.
 */
#include "watchlink/Session.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "watchlink/detail/Frame.h"

// Each frame is a dictionary whose "t" names its kind:
//   hello       {role: "phone" | "watch", version}      first on a connection, from both sides
//   msg         {id, body, reply: bool}                 reply / {id, body} answers it
//   ctx         {body}                                  the application context
//   info        {id, body}                              user info; infoAck {id} confirms it
//   fileBegin   {id, name, size, metadata}              then fileChunk {id, data}..., then fileEnd {id, ok}
//   fileResult  {id, error?}                            the receiver's verdict on a whole file
// Anything else, or a field of the wrong type, closes the connection.

namespace watchlink {

namespace {

using fnd::Dictionary;
using fnd::Status;
using fnd::Value;

// The largest piece of a file in one frame. With full reads, a file of 150,000 bytes goes out as
// 65,536, 65,536 and 18,928 bytes, and queued messages can pass between the pieces.
constexpr std::size_t kChunkSize = 64 * 1024;
// Must be equal on both sides: handleFrame() refuses a hello with another number, which closes the
// connection.
constexpr std::int64_t kProtocolVersion = 1;

char const* roleName(Role role)
{
    return role == Role::Phone ? "phone" : "watch";
}

bool isInt(Value const& v)
{
    return v.type() == Value::Type::Int;
}

// Seconds on a clock that never goes backwards, so setting the system time does not disturb the
// reconnect interval.
double steadyNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A negative setting means the user this process runs as.
uid_t expectedUser(long configured)
{
    return configured < 0 ? ::geteuid() : uid_t(configured);
}

// The socket's folder exists, is a real folder of the expected user's, and only that user may enter it.
Status makePrivateFolder(std::string const& folder, long expectedUid)
{
    if (auto s = fnd::FileManager::createPrivateDirectory(folder, expectedUid); !s)
        return Status::failure("The watch link folder cannot be used: " + s.message, s.code);
    return Status::success();
}

bool fillAddress(std::string const& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the memset above supplies. With Linux's
    // 108-byte sun_path, 107 characters fit and 108 are refused.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// The kernel supplies these credentials for the other end, so they do not depend on anything the
// counterpart sends. Both connecting and accepting check them before openConnection(), and a
// failed query counts as a refusal.
bool peerIsOurUser(int fd, long expectedUid)
{
    ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    if (cred.uid != expectedUser(expectedUid)) {
        fnd::log("watch link: refused a counterpart running as user %d", int(cred.uid));
        return false;
    }
    return true;
}

Value frame(char const* type, Dictionary fields = {})
{
    // Set last, so the kind wins over a "t" already among the fields.
    fields["t"] = type;
    return Value(std::move(fields));
}

}

// Held by shared_ptr apart from Session, so queued deliveries and reply handlers in the app's
// hands may outlast the Session. They hold or lock the Core and find `owner` cleared by
// shutdown().
struct Session::Core : std::enable_shared_from_this<Core> {
    // A message waiting for its reply. The reply, the time-out and the closing of the connection
    // each take the entry out of `pending` under the mutex before they use a handler, so one
    // message cannot get both an answer and an error.
    struct Pending {
        ReplyHandler reply;
        ErrorHandler error;
        // Empty until the main loop has set the time-out up, which may be after the reply has
        // come.
        std::optional<fnd::RunLoop::Token> timer;
    };
    struct OutFrame {
        fnd::Data bytes;
        // Marks the frame that updateApplicationContext() may overwrite while it still waits in
        // `out`.
        bool isContext = false;
    };
    // Keeps the body, not the encoded frame: becomeReady() encodes it afresh for each connection
    // until infoAck removes it.
    struct QueuedUserInfo {
        std::uint64_t id;
        Value body;
    };
    // Our file on its way out; the I/O thread's alone.
    struct Outgoing {
        SessionFileTransfer transfer;
        int fd = -1;
        // The size at opening. Bytes added to the file later are not sent, and a file that has
        // become shorter ends with an error.
        std::uint64_t size = 0;
        std::uint64_t sent = 0;
        // fileEnd has been produced; the transfer now waits for the counterpart's fileResult and
        // sends nothing more.
        bool ended = false;
        // Why reading failed here. It replaces the counterpart's verdict, which knows nothing of
        // the cause.
        std::optional<Status> localError;
    };
    // The counterpart's file on its way in; the I/O thread's alone.
    struct Incoming {
        std::uint64_t id = 0;
        std::string name;
        Value metadata;
        std::string folder;
        std::string path;
        int fd = -1;
        std::uint64_t size = 0;
        std::uint64_t received = 0;
        // The first thing that went wrong. Later chunks are then accepted and dropped, and the
        // sender learns the reason after its fileEnd.
        std::optional<Status> error;
    };

    explicit Core(SessionOptions o) : options(std::move(o)), queue(fnd::DispatchQueue::makeSerial("watchlink.session"))
    {
        socketPath = options.socketPath.empty() ? Session::defaultSocketPath() : options.socketPath;
        stagingFolder = options.stagingFolder.empty()
            ? fnd::path::appendingPathComponent(fnd::Locations::tmp(), "WatchLink")
            : options.stagingFolder;
        peerRole = options.role == Role::Phone ? Role::Watch : Role::Phone;
        // Non-blocking, so the loop in run() that drains it ends once the counter is zero.
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Core()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    SessionOptions options;
    std::string socketPath;
    std::string stagingFolder;
    Role peerRole;
    std::shared_ptr<fnd::DispatchQueue> queue;
    std::atomic<Session*> owner { nullptr };
    std::atomic<SessionDelegate*> delegate { nullptr };
    std::atomic<bool> reachable { false };
    std::atomic<bool> stopping { false };
    int wakeFd = -1;   // closed only when the last reference goes, so a late reply never writes to a reused fd

    mutable std::mutex mutex;   // guards what follows, up to the I/O thread's own state
    bool activated = false;
    bool ready = false;             // the counterpart's hello has arrived on the current connection
    std::uint64_t generation = 0;   // counts ready connections; replies and results name the one they belong to
    // One sequence for messages, user info and files. It runs on across connections, so a user
    // info sent again keeps its id and the acknowledgement still matches.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Pending> pending;
    Value context;
    Value receivedContext;
    std::deque<OutFrame> out;
    std::deque<QueuedUserInfo> userInfos;
    // The front is the file being sent or the next to go; it leaves in finishTransfer(), not when
    // sending starts.
    std::deque<SessionFileTransfer> files;

    // The I/O thread's own state.
    std::thread io;
    int listenFd = -1;
    int connFd = -1;
    dev_t socketDevice = 0;
    ino_t socketInode = 0;
    detail::FrameReader reader;
    // The encoded frame being written; writeOffset tells how much of it the socket has taken.
    fnd::Data writeBuffer;
    std::size_t writeOffset = 0;
    // A steadyNow() time before which the watch does not try to connect.
    double nextAttempt = 0;
    std::optional<Outgoing> outgoing;
    std::optional<Incoming> incoming;

    // --- delivery on the session's queue

    void deliver(std::function<void(SessionDelegate&, Session&)> call)
    {
        // The owner and the delegate are looked up when the call runs, not when it is queued, so
        // calls still waiting at shutdown() or after the delegate is set to null are dropped.
        queue->async([self = shared_from_this(), call = std::move(call)] {
            Session* session = self->owner.load();
            SessionDelegate* d = self->delegate.load();
            if (session && d)
                call(*d, *session);
        });
    }

    void deliverError(ErrorHandler handler, Status status)
    {
        if (!handler)
            return;
        // Needs a living Session but no delegate, since the handler came with the call itself.
        queue->async([self = shared_from_this(), handler = std::move(handler), status = std::move(status)] {
            if (self->owner.load())
                handler(status);
        });
    }

    void wake()
    {
        // Adds one to the eventfd's counter, which stays readable until run() drains it. A wake
        // sent before the thread reaches poll() is therefore kept, and several may merge into one.
        std::uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!::write(wakeFd, &one, sizeof one);
    }

    // --- calls from any thread

    Status activate()
    {
        // Held for the whole start, so two callers cannot both open the listener or start the
        // thread. A failure leaves `activated` false, and the call may be made again.
        std::lock_guard lock(mutex);
        if (activated)
            return Status::success();
        // Listening starts on the caller's thread, so a bad path or a second phone is reported as
        // the result of activation.
        if (options.role == Role::Phone) {
            if (auto s = listen(); !s)
                return s;
        }
        if (wakeFd < 0) {
            closeListener();
            return Status::failure("Could not start the watch link: no event descriptor", EMFILE);
        }
        activated = true;
        io = std::thread([this] { run(); });
        return Status::success();
    }

    void shutdown()
    {
        // The order matters: clearing these two silences deliveries still in the queue, and
        // `stopping` is set before the wake so the woken thread sees it. The join returns once
        // run() has closed the connection and the listener.
        owner.store(nullptr);
        delegate.store(nullptr);
        stopping.store(true);
        wake();
        if (io.joinable())
            io.join();
    }

    void sendMessage(Value message, ReplyHandler reply, ErrorHandler error)
    {
        if (!message.isDictionary())
            return deliverError(std::move(error), Status::failure("A message must be a dictionary", EINVAL));
        std::unique_lock lock(mutex);
        if (!ready) {
            lock.unlock();
            return deliverError(std::move(error), Status::failure("The counterpart is not reachable", ENOTCONN));
        }
        std::uint64_t id = nextId++;
        auto bytes = detail::encodeFrame(
            frame("msg", { { "id", id }, { "body", std::move(message) }, { "reply", bool(reply) } }));
        if (!bytes) {
            lock.unlock();
            return deliverError(std::move(error), Status::failure("The message is too large", EMSGSIZE));
        }
        // The entry is stored under the same lock that queues the frame, so even a very quick
        // reply finds it. Without a reply handler nothing is kept, and the error handler serves
        // just the checks above.
        bool wantsReply = bool(reply);
        if (wantsReply)
            pending[id] = Pending { std::move(reply), std::move(error), std::nullopt };
        out.push_back({ std::move(*bytes), false });
        lock.unlock();
        wake();
        if (wantsReply)
            scheduleTimeout(id);
    }

    // The time-out runs on the main loop's clock, so tests move it with runFor; the main thread only posts the
    // error handler to our queue and never waits for it.
    void scheduleTimeout(std::uint64_t id)
    {
        // The reply may arrive before this runs on the main loop. The entry is then gone and the
        // new timer is cancelled again; otherwise its token is stored for cancelTimer(). The weak
        // pointer keeps a waiting timer from holding the Core alive.
        fnd::RunLoop::main().post([weak = weak_from_this(), id, delay = options.replyTimeout] {
            auto self = weak.lock();
            if (!self)
                return;
            auto token = fnd::RunLoop::main().after(delay, [weak, id] {
                if (auto s = weak.lock())
                    s->timeOut(id);
            });
            std::unique_lock lock(self->mutex);
            auto it = self->pending.find(id);
            if (it != self->pending.end()) {
                it->second.timer = token;
                return;
            }
            lock.unlock();
            fnd::RunLoop::main().cancel(token);
        });
    }

    void cancelTimer(std::optional<fnd::RunLoop::Token> token)
    {
        // Posted because the callers are on the I/O thread, while the timers are set and cancelled
        // on the main loop.
        if (token)
            fnd::RunLoop::main().post([t = *token] { fnd::RunLoop::main().cancel(t); });
    }

    void timeOut(std::uint64_t id)
    {
        std::unique_lock lock(mutex);
        auto it = pending.find(id);
        // The reply or a closed connection got there first and has dealt with the handlers.
        if (it == pending.end())
            return;
        auto error = std::move(it->second.error);
        pending.erase(it);
        lock.unlock();
        deliverError(std::move(error), Status::failure("The counterpart did not answer in time", ETIMEDOUT));
    }

    ReplyHandler makeReplyHandler(std::uint64_t gen, std::uint64_t id)
    {
        // Copies of the handler share this flag, and exchange() lets just the first call through,
        // from whichever thread it comes. `gen` ties the answer to the connection that brought the
        // message.
        auto used = std::make_shared<std::atomic<bool>>(false);
        return [weak = weak_from_this(), gen, id, used](Value reply) {
            if (used->exchange(true))
                return;
            if (auto self = weak.lock())
                self->sendReply(gen, id, std::move(reply));
        };
    }

    void sendReply(std::uint64_t gen, std::uint64_t id, Value reply)
    {
        // The handler is spent by now, so after a refusal here the counterpart's message runs into
        // its own time-out.
        if (!reply.isDictionary()) {
            fnd::logLine("watch link: a reply must be a dictionary; none sent");
            return;
        }
        auto bytes = detail::encodeFrame(frame("reply", { { "id", id }, { "body", std::move(reply) } }));
        if (!bytes) {
            fnd::logLine("watch link: a reply was too large; none sent");
            return;
        }
        enqueueFor(gen, std::move(*bytes));
    }

    // The receiving side reads a missing "error" field as success.
    void sendFileResult(std::uint64_t gen, std::uint64_t id, Status const& status)
    {
        Dictionary fields { { "id", id } };
        if (!status)
            fields["error"] = status.message;
        if (auto bytes = detail::encodeFrame(frame("fileResult", std::move(fields))))
            enqueueFor(gen, std::move(*bytes));
    }

    // Queues a frame for the connection `gen` names; a frame for a connection that has ended is dropped.
    void enqueueFor(std::uint64_t gen, fnd::Data bytes)
    {
        {
            // Ids start again at 1 in a restarted counterpart, so a late reply sent on a new
            // connection could be taken for the answer to another message. The generation check
            // prevents that.
            std::lock_guard lock(mutex);
            if (!ready || generation != gen)
                return;
            out.push_back({ std::move(bytes), false });
        }
        wake();
    }

    Status updateApplicationContext(Value ctx)
    {
        if (!ctx.isDictionary())
            return Status::failure("An application context must be a dictionary", EINVAL);
        // Encoded before anything is stored, so a context that is too large leaves the previous
        // one in place.
        auto bytes = detail::encodeFrame(frame("ctx", { { "body", ctx } }));
        if (!bytes)
            return Status::failure("The application context is too large", EMSGSIZE);
        {
            std::lock_guard lock(mutex);
            context = std::move(ctx);
            // Without a ready connection the context is just stored, and becomeReady() sends it.
            // Two updates made before the first is written go out as one frame with the second's
            // body, in the first's place in the queue.
            if (ready) {
                // A context not yet written gives way to the newer one.
                bool replaced = false;
                for (auto& f : out) {
                    if (f.isContext) {
                        f.bytes = std::move(*bytes);
                        replaced = true;
                        break;
                    }
                }
                if (!replaced)
                    out.push_back({ std::move(*bytes), true });
            }
        }
        wake();
        return Status::success();
    }

    Status transferUserInfo(Value info)
    {
        if (!info.isDictionary())
            return Status::failure("User info must be a dictionary", EINVAL);
        {
            std::lock_guard lock(mutex);
            std::uint64_t id = nextId++;
            // Encoded even while disconnected, so the caller learns at once that the info is too
            // large. The body is what stays in userInfos.
            auto bytes = detail::encodeFrame(frame("info", { { "id", id }, { "body", info } }));
            if (!bytes)
                return Status::failure("The user info is too large", EMSGSIZE);
            userInfos.push_back({ id, std::move(info) });
            if (ready)
                out.push_back({ std::move(*bytes), false });
        }
        wake();
        return Status::success();
    }

    // Accepts the file without looking at it. Opening it, and any error in that, comes when its
    // turn is reached on a ready connection; the outcome goes to didFinishFileTransfer. Files are
    // sent one at a time in the order they were queued.
    SessionFileTransfer transferFile(std::string const& path, Value metadata)
    {
        SessionFileTransfer transfer;
        {
            std::lock_guard lock(mutex);
            transfer.identifier = nextId++;
            transfer.file = SessionFile { path, std::move(metadata) };
            files.push_back(transfer);
        }
        wake();
        return transfer;
    }

    // --- the phone's listening socket

    Status listen()
    {
        sockaddr_un address;
        if (!fillAddress(socketPath, address))
            return Status::failure("The watch link socket path is too long: " + socketPath, ENAMETOOLONG);
        if (auto s = makePrivateFolder(fnd::path::deletingLastPathComponent(socketPath), options.folderOwnerUid); !s)
            return s;
        struct stat st {};
        if (::lstat(socketPath.c_str(), &st) == 0) {
            // A file of another kind is left where it is, and activation fails.
            if (!S_ISSOCK(st.st_mode))
                return Status::failure("Something other than a socket is in the way: " + socketPath, EEXIST);
            // A socket nobody answers on is left over from an earlier run; one that answers is another phone's.
            int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (probe < 0)
                return Status::fromErrno("Could not create a socket", errno);
            bool answered = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            // Saved before close(), which may change errno.
            int err = errno;
            ::close(probe);
            if (answered)
                return Status::failure("Another phone already listens on " + socketPath, EADDRINUSE);
            // A refused connection shows that nobody listens, so the file may go. After another
            // error, such as a lack of permission, that is not known and the file stays.
            if (err != ECONNREFUSED)
                return Status::fromErrno("Could not examine " + socketPath, err);
            ::unlink(socketPath.c_str());
        }
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listenFd < 0)
            return Status::fromErrno("Could not create a socket", errno);
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listenFd, 8) != 0) {
            auto s = Status::fromErrno("Could not listen on " + socketPath, errno);
            ::close(listenFd);
            listenFd = -1;
            return s;
        }
        // Device and inode name this very socket file, so closeListener() can tell it from a later
        // one at the same path.
        if (::lstat(socketPath.c_str(), &st) == 0) {
            socketDevice = st.st_dev;
            socketInode = st.st_ino;
        }
        return Status::success();
    }

    // Closes the listener and removes its socket, unless another process has put its own in that place since.
    void closeListener()
    {
        // Also makes a second call harmless, as the descriptor is set to -1 below.
        if (listenFd < 0)
            return;
        ::close(listenFd);
        listenFd = -1;
        struct stat st {};
        if (::lstat(socketPath.c_str(), &st) == 0 && st.st_dev == socketDevice && st.st_ino == socketInode)
            ::unlink(socketPath.c_str());
    }

    // --- the I/O thread

    void run()
    {
        // Each round drops an overfull connection, connects if that is due, writes what the socket
        // takes and then sleeps in poll(). Since writing comes before sleeping, frames queued by
        // this thread while it reads need no wake().
        while (!stopping.load()) {
            if (connFd >= 0 && queueOverfull()) {
                fnd::logLine("watch link: closed a connection whose counterpart does not read what it is sent");
                closeConnection();
            }
            if (options.role == Role::Watch && connFd < 0 && steadyNow() >= nextAttempt)
                tryConnect();
            if (connFd >= 0)
                pumpWrites();

            // Built anew each round because the connection may have come or gone. The wake
            // descriptor is always at index 0.
            std::vector<pollfd> fds;
            fds.push_back({ wakeFd, POLLIN, 0 });
            int listenIndex = -1, connIndex = -1;
            if (listenFd >= 0) {
                listenIndex = int(fds.size());
                fds.push_back({ listenFd, POLLIN, 0 });
            }
            if (connFd >= 0) {
                connIndex = int(fds.size());
                short events = POLLIN;
                // Asked for only while bytes are left over; otherwise a writable socket would make
                // poll() return at once, round after round.
                if (writeOffset < writeBuffer.size())
                    events |= POLLOUT;
                fds.push_back({ connFd, events, 0 });
            }
            int timeout = -1;
            // One millisecond is added because the conversion cuts off the fraction: with 0.0004 s
            // left it would give 0 and the loop would spin, while now it waits 1 ms. In other
            // states there is no deadline and poll() waits for an event.
            if (options.role == Role::Watch && connFd < 0)
                timeout = std::max(0, int((nextAttempt - steadyNow()) * 1000) + 1);
            int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fnd::log("watch link: poll failed (%s)", std::strerror(errno));
                break;
            }
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                // The first read takes the counter back to zero and the next fails with EAGAIN. A
                // counter left standing would keep poll() from sleeping.
                while (::read(wakeFd, &count, sizeof count) > 0) {
                }
            }
            if (listenIndex >= 0 && (fds[std::size_t(listenIndex)].revents & POLLIN))
                acceptAll();
            // acceptAll() may have put a new connection in place of the polled one. These flags
            // then belong to the old one, but the new socket does not block, so a read with
            // nothing there simply returns.
            if (connIndex >= 0 && connFd >= 0
                && (fds[std::size_t(connIndex)].revents & (POLLIN | POLLHUP | POLLERR)))
                readSome();
        }
        closeConnection();
        closeListener();
    }

    // More waits to go out than a counterpart that reads would let pile up.
    bool queueOverfull()
    {
        // File chunks do not count here: refill() makes them one at a time, straight into the
        // write buffer.
        std::lock_guard lock(mutex);
        if (out.size() > kMaxQueuedFrames)
            return true;
        std::size_t bytes = 0;
        for (auto const& f : out)
            bytes += f.bytes.size();
        return bytes > kMaxQueuedBytes;
    }

    void tryConnect()
    {
        // Set before the attempt, so a failure at whichever step waits the full interval.
        nextAttempt = steadyNow() + options.reconnectInterval;
        sockaddr_un address;
        if (!fillAddress(socketPath, address))
            return;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // A Unix domain connect succeeds or fails at once even on a non-blocking socket, so there
        // is no connection in progress to wait for.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || !peerIsOurUser(fd, options.peerUid)) {
            ::close(fd);
            return;
        }
        openConnection(fd);
    }

    void acceptAll()
    {
        // Takes waiting connections until accept4() fails, which it does on an empty backlog
        // because the listener does not block.
        for (;;) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (!peerIsOurUser(fd, options.peerUid)) {
                ::close(fd);
                continue;
            }
            if (connFd >= 0) {
                bool established;
                {
                    std::lock_guard lock(mutex);
                    established = ready;
                }
                // One watch at a time; a connection that never introduced itself gives way to a newer one.
                if (established) {
                    ::close(fd);
                    continue;
                }
                closeConnection();
            }
            openConnection(fd);
        }
    }

    void openConnection(int fd)
    {
        connFd = fd;
        reader.reset();
        writeBuffer.clear();
        writeOffset = 0;
        auto hello = detail::encodeFrame(
            frame("hello", { { "role", roleName(options.role) }, { "version", kProtocolVersion } }));
        // hello goes straight into the queue although `ready` is still false. Other frames are
        // queued only once it is true, so hello is the first to leave, and refill() lets queued
        // frames out before the connection is ready.
        std::lock_guard lock(mutex);
        out.clear();
        out.push_back({ std::move(*hello), false });
    }

    void closeConnection()
    {
        if (connFd < 0)
            return;
        ::close(connFd);
        connFd = -1;
        reader.reset();
        writeBuffer.clear();
        writeOffset = 0;
        nextAttempt = steadyNow() + options.reconnectInterval;

        std::map<std::uint64_t, Pending> failed;
        bool wasReady;
        {
            std::lock_guard lock(mutex);
            wasReady = ready;
            ready = false;
            // Messages and replies still waiting are lost here, but user info and the context live
            // on in their own members, from which becomeReady() queues them again.
            out.clear();
            // Taken out under the lock and failed after it, so that a time-out or reply looking
            // for the same entries finds none.
            failed.swap(pending);
        }
        for (auto& [id, p] : failed) {
            cancelTimer(p.timer);
            deliverError(std::move(p.error), Status::failure("The counterpart went away", ENOTCONN));
        }
        if (outgoing) {
            // The transfer stays first in line and starts again at the next connection.
            ::close(outgoing->fd);
            outgoing.reset();
        }
        // A half-received file is thrown away, since the sender starts it again from the
        // beginning.
        discardIncoming();
        // A connection that never got past hello was not announced as reachable, so its end is not
        // announced either.
        if (wasReady) {
            reachable.store(false);
            deliver([](SessionDelegate& d, Session& s) { d.sessionReachabilityDidChange(s); });
        }
    }

    void becomeReady()
    {
        {
            std::lock_guard lock(mutex);
            ready = true;
            // From here on, replies and file results that belong to an earlier connection are
            // dropped by enqueueFor().
            ++generation;
            // The newest context goes first, then the user info not yet acknowledged in its
            // original order; both queue up behind our own hello if that is still waiting.
            if (!context.isNull())
                if (auto bytes = detail::encodeFrame(frame("ctx", { { "body", context } })))
                    out.push_back({ std::move(*bytes), true });
            for (auto const& info : userInfos)
                if (auto bytes = detail::encodeFrame(frame("info", { { "id", info.id }, { "body", info.body } })))
                    out.push_back({ std::move(*bytes), false });
        }
        reachable.store(true);
        deliver([](SessionDelegate& d, Session& s) { d.sessionReachabilityDidChange(s); });
    }

    void readSome()
    {
        std::uint8_t buffer[64 * 1024];
        ssize_t n = ::recv(connFd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // Zero means that the counterpart has closed its end.
        if (n <= 0) {
            closeConnection();
            return;
        }
        reader.append(buffer, std::size_t(n));
        // One read may bring several frames or part of one. Whole frames are handled in order, and
        // the rest stays in the reader for the next read.
        for (;;) {
            Value f;
            auto result = reader.next(f);
            if (result == detail::FrameReader::Result::NeedMore)
                return;
            if (result == detail::FrameReader::Result::Bad || !handleFrame(f)) {
                fnd::logLine("watch link: closed a connection after a bad frame");
                closeConnection();
                return;
            }
        }
    }

    void pumpWrites()
    {
        for (;;) {
            // The frame has gone out completely, or nothing was waiting; a new one is started only
            // now, so frames never mix on the wire.
            if (writeOffset == writeBuffer.size()) {
                writeBuffer.clear();
                writeOffset = 0;
                if (!refill())
                    return;
            }
            // With MSG_NOSIGNAL a counterpart that has gone gives an error here rather than a
            // SIGPIPE, which would end the process by default.
            ssize_t n = ::send(connFd, writeBuffer.data() + writeOffset, writeBuffer.size() - writeOffset,
                               MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // EAGAIN means the socket is full. The bytes left in the buffer make run() ask for
                // POLLOUT, and writing goes on from writeOffset.
                if (errno != EAGAIN)
                    closeConnection();
                return;
            }
            writeOffset += std::size_t(n);
        }
    }

    // The next bytes to write: queued frames first, so messages pass a file in the middle of its transfer.
    bool refill()
    {
        {
            std::lock_guard lock(mutex);
            if (!out.empty()) {
                writeBuffer = std::move(out.front().bytes);
                out.pop_front();
                return true;
            }
            // Files wait for the counterpart's hello, unlike the queued frames above.
            if (!ready)
                return false;
        }
        if (!outgoing)
            return startNextTransfer();
        if (outgoing->ended)
            return false;   // waiting for the counterpart's result
        auto& o = *outgoing;
        // True at once for an empty file, whose fileEnd follows fileBegin with no chunk between
        // them.
        if (o.sent == o.size) {
            o.ended = true;
            writeBuffer = *detail::encodeFrame(frame("fileEnd", { { "id", o.transfer.identifier }, { "ok", true } }));
            return true;
        }
        fnd::Data chunk(std::size_t(std::min<std::uint64_t>(kChunkSize, o.size - o.sent)));
        ssize_t n = ::read(o.fd, chunk.data(), chunk.size());
        if (n <= 0) {
            // The counterpart must still be told to end its half of the transfer, so fileEnd goes
            // out with ok false, and the reason is kept until its fileResult comes.
            o.localError = n < 0 ? Status::fromErrno("Could not read " + o.transfer.file.fileURL, errno)
                                 : Status::failure("The file became shorter while it was sent", EIO);
            o.ended = true;
            writeBuffer = *detail::encodeFrame(frame("fileEnd", { { "id", o.transfer.identifier }, { "ok", false } }));
            return true;
        }
        // A read may give less than was asked for; the chunk shrinks to fit, and the next one goes
        // on from there.
        chunk.resize(std::size_t(n));
        o.sent += std::uint64_t(n);
        writeBuffer = *detail::encodeFrame(
            frame("fileChunk", { { "id", o.transfer.identifier }, { "data", std::move(chunk) } }));
        return true;
    }

    // Opens the first queued file and puts its announcement in the write buffer. A file that cannot be opened
    // finishes at once with the reason.
    bool startNextTransfer()
    {
        // Goes past files that cannot be sent, finishing each with its reason, until one starts or
        // none is left.
        for (;;) {
            SessionFileTransfer transfer;
            {
                std::lock_guard lock(mutex);
                if (files.empty())
                    return false;
                // Copied, not removed: the file keeps its place at the front, so it is sent again
                // if the connection breaks.
                transfer = files.front();
            }
            auto const& path = transfer.file.fileURL;
            Status failure;
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (fd < 0) {
                failure = Status::fromErrno("Could not open " + path, errno);
            } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                // Folders, devices and pipes end up here, because the size announced and the reads
                // that follow need a regular file.
                failure = Status::failure("Not a regular file: " + path, EINVAL);
            } else if (!transfer.file.metadata.isNull() && !transfer.file.metadata.isDictionary()) {
                failure = Status::failure("File metadata must be a dictionary", EINVAL);
            } else {
                auto begin = detail::encodeFrame(frame("fileBegin", {
                    { "id", transfer.identifier },
                    { "name", fnd::path::lastPathComponent(path) },
                    { "size", std::int64_t(st.st_size) },
                    { "metadata", transfer.file.metadata },
                }));
                if (begin) {
                    // `outgoing` now owns the descriptor, which is closed on the result or with
                    // the connection. The failing paths close it below.
                    outgoing = Outgoing { transfer, fd, std::uint64_t(st.st_size), 0, false, std::nullopt };
                    writeBuffer = std::move(*begin);
                    return true;
                }
                failure = Status::failure("The file's metadata is too large", EMSGSIZE);
            }
            if (fd >= 0)
                ::close(fd);
            finishTransfer(transfer, failure);
        }
    }

    void finishTransfer(SessionFileTransfer const& transfer, Status status)
    {
        {
            std::lock_guard lock(mutex);
            // The id is compared so that a file other than the finished one is not removed.
            if (!files.empty() && files.front().identifier == transfer.identifier)
                files.pop_front();
        }
        deliver([transfer, status](SessionDelegate& d, Session& s) { d.didFinishFileTransfer(s, transfer, status); });
    }

    // --- frames from the counterpart; false closes the connection

    bool handleFrame(Value const& f)
    {
        if (!f["t"].isString())
            return false;
        std::string const type = f["t"].stringValue();
        bool established;
        std::uint64_t gen;
        {
            // Only the I/O thread changes these two once it runs, so the copies stay true while
            // this frame is handled.
            std::lock_guard lock(mutex);
            established = ready;
            gen = generation;
        }
        if (!established) {
            // The role must be the opposite of ours, so two phones or two watches do not pair up.
            // A second hello on a ready connection matches none of the kinds below and closes it.
            if (type != "hello" || f["role"].stringValue() != roleName(peerRole) || !isInt(f["version"])
                || f["version"].intValue() != kProtocolVersion)
                return false;
            becomeReady();
            return true;
        }
        Value const& id = f["id"];
        Value const& body = f["body"];
        if (type == "msg") {
            if (!isInt(id) || !body.isDictionary() || !f["reply"].isBool())
                return false;
            if (f["reply"].boolValue()) {
                // The handler carries this connection's generation, so an answer given after a
                // reconnect goes nowhere.
                auto reply = makeReplyHandler(gen, std::uint64_t(id.intValue()));
                deliver([body, reply](SessionDelegate& d, Session& s) {
                    d.didReceiveMessage_replyHandler(s, body, reply);
                });
            } else {
                deliver([body](SessionDelegate& d, Session& s) { d.didReceiveMessage(s, body); });
            }
            return true;
        }
        if (type == "reply") {
            if (!isInt(id) || !body.isDictionary())
                return false;
            std::unique_lock lock(mutex);
            auto it = pending.find(std::uint64_t(id.intValue()));
            if (it == pending.end())
                return true;   // answered after its time-out
            // Moved out and erased under the lock, so a time-out that fires at the same moment
            // finds nothing and stays quiet.
            Pending p = std::move(it->second);
            pending.erase(it);
            lock.unlock();
            cancelTimer(p.timer);
            queue->async([self = shared_from_this(), reply = std::move(p.reply), body] {
                if (self->owner.load())
                    reply(body);
            });
            return true;
        }
        if (type == "ctx") {
            if (!body.isDictionary())
                return false;
            {
                // Stored before the delegate is called, so receivedApplicationContext() gives this
                // context, or a newer one, inside the callback.
                std::lock_guard lock(mutex);
                receivedContext = body;
            }
            deliver([body](SessionDelegate& d, Session& s) { d.didReceiveApplicationContext(s, body); });
            return true;
        }
        if (type == "info") {
            if (!isInt(id) || !body.isDictionary())
                return false;
            deliver([body](SessionDelegate& d, Session& s) { d.didReceiveUserInfo(s, body); });
            // Acknowledged once the delivery is queued, without waiting for the delegate to run.
            // No wake is needed, as run() writes before it sleeps again.
            if (auto bytes = detail::encodeFrame(frame("infoAck", { { "id", id } }))) {
                std::lock_guard lock(mutex);
                out.push_back({ std::move(*bytes), false });
            }
            return true;
        }
        if (type == "infoAck") {
            if (!isInt(id))
                return false;
            std::lock_guard lock(mutex);
            std::erase_if(userInfos, [&](QueuedUserInfo const& q) { return q.id == std::uint64_t(id.intValue()); });
            return true;
        }
        if (type == "fileBegin")
            return beginIncoming(f);
        if (type == "fileChunk")
            return chunkIncoming(f);
        if (type == "fileEnd")
            return endIncoming(f, gen);
        if (type == "fileResult") {
            if (!isInt(id) || (f.contains("error") && !f["error"].isString()))
                return false;
            // A result for a transfer that is not waiting for one is ignored, and the connection
            // stays open.
            if (!outgoing || !outgoing->ended || outgoing->transfer.identifier != std::uint64_t(id.intValue()))
                return true;
            Status status = f.contains("error") ? Status::failure(f["error"].stringValue()) : Status::success();
            if (outgoing->localError)
                status = *outgoing->localError;
            ::close(outgoing->fd);
            auto transfer = outgoing->transfer;
            outgoing.reset();
            finishTransfer(transfer, status);
            return true;
        }
        return false;
    }

    bool beginIncoming(Value const& f)
    {
        Value const& metadata = f["metadata"];
        // One file at a time: a second fileBegin before fileEnd closes the connection. A negative
        // size is refused before the conversion to unsigned would make it huge.
        if (incoming || !isInt(f["id"]) || !f["name"].isString() || !isInt(f["size"]) || f["size"].intValue() < 0
            || !(metadata.isNull() || metadata.isDictionary()))
            return false;
        // From here on a failure is the receiver's own and not a bad frame, so it is kept in
        // `error` and the connection goes on.
        Incoming in;
        in.id = std::uint64_t(f["id"].intValue());
        in.name = f["name"].stringValue();
        in.metadata = metadata;
        in.size = std::uint64_t(f["size"].intValue());
        // The name becomes a path component only when it is one plain name; each transfer gets a folder of its
        // own, so the file keeps the sender's name and never meets another.
        if (!fnd::isSafeFileName(in.name)) {
            in.error = Status::failure("The file name is not acceptable", EINVAL);
        } else if (auto s = fnd::FileManager::createDirectory(stagingFolder); !s) {
            in.error = s;
        } else {
            std::string pattern = fnd::path::appendingPathComponent(stagingFolder, "in-XXXXXX");
            // mkdtemp() replaces the X's in the string itself with the name it chose, so `pattern`
            // holds the real folder afterwards.
            if (!::mkdtemp(pattern.data())) {
                in.error = Status::fromErrno("Could not make a staging folder in " + stagingFolder, errno);
            } else {
                in.folder = pattern;
                in.path = fnd::path::appendingPathComponent(in.folder, in.name);
                // Creation fails if something already has this name, a symbolic link included, and
                // the new file is open to its owner alone.
                in.fd = ::open(in.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (in.fd < 0)
                    in.error = Status::fromErrno("Could not write the received file", errno);
            }
        }
        incoming = std::move(in);
        return true;
    }

    bool chunkIncoming(Value const& f)
    {
        if (!incoming || !isInt(f["id"]) || std::uint64_t(f["id"].intValue()) != incoming->id || !f["data"].isData())
            return false;
        auto& in = *incoming;
        auto const& data = f["data"].dataValue();
        if (in.error)
            return true;
        // `received` never passes `size`, so the subtraction cannot wrap. With 100 bytes announced
        // and 80 received, a chunk of 30 is over the 20 that remain and fails the file.
        if (data.size() > in.size - in.received) {
            in.error = Status::failure("The file is longer than announced", EIO);
            return true;
        }
        std::size_t written = 0;
        // One write may take just part of the chunk, so this goes on from where it stopped.
        while (written < data.size()) {
            ssize_t n = ::write(in.fd, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                in.error = Status::fromErrno("Could not write the received file", n < 0 ? errno : EIO);
                return true;
            }
            written += std::size_t(n);
        }
        in.received += data.size();
        return true;
    }

    bool endIncoming(Value const& f, std::uint64_t gen)
    {
        if (!incoming || !isInt(f["id"]) || std::uint64_t(f["id"].intValue()) != incoming->id || !f["ok"].isBool())
            return false;
        // Moved out first, so `incoming` is free for the next fileBegin whatever becomes of this
        // file.
        Incoming in = std::move(*incoming);
        incoming.reset();
        // close() can report a write error that had been held back, so it is checked before the
        // file counts as complete. An earlier error is kept as the better reason.
        if (in.fd >= 0 && ::close(in.fd) != 0 && !in.error)
            in.error = Status::fromErrno("Could not write the received file", errno);
        in.fd = -1;
        if (!in.error && !f["ok"].boolValue())
            in.error = Status::failure("The sender could not read the whole file", EIO);
        if (!in.error && in.received != in.size)
            in.error = Status::failure("The file arrived incomplete", EIO);
        if (in.error) {
            if (!in.folder.empty())
                fnd::FileManager::remove(in.folder);
            Status error = *in.error;
            deliver([name = in.name, error](SessionDelegate& d, Session& s) {
                d.didFailToReceiveFile(s, name, error);
            });
            // Sent straight away, as there is no file for the delegate to take first.
            sendFileResult(gen, in.id, error);
            return true;
        }
        // The counterpart hears of success only after the delegate has had the file.
        queue->async([self = shared_from_this(), in = std::move(in), gen] {
            Session* session = self->owner.load();
            SessionDelegate* d = self->delegate.load();
            if (session && d)
                d->didReceiveFile(*session, SessionFile { in.path, in.metadata });
            // The folder goes as soon as the delegate returns, so a file it wants to keep must be
            // moved or copied within that call.
            fnd::FileManager::remove(in.folder);
            self->sendFileResult(gen, in.id, Status::success());
        });
        return true;
    }

    // Called when the connection closes. Neither the delegate nor the sender is told, since the
    // sender still has the file at the front of its queue.
    void discardIncoming()
    {
        if (!incoming)
            return;
        if (incoming->fd >= 0)
            ::close(incoming->fd);
        if (!incoming->folder.empty())
            fnd::FileManager::remove(incoming->folder);
        incoming.reset();
    }
};

// Where phone and watch meet when neither sets a path, so both must get the same runtime folder.
std::string Session::defaultSocketPath()
{
    return fnd::path::appendingPathComponent(fnd::Locations::runtimeFolder(), "watchlink.sock");
}

// Opens no socket and starts no thread; that waits for activateSession().
Session::Session(SessionOptions options) : m_core(std::make_shared<Core>(std::move(options)))
{
    m_core->owner.store(this);
}

// Blocks until the I/O thread has ended. Calls still in the session's queue hold the Core and find
// no owner.
Session::~Session()
{
    m_core->shutdown();
}

// The pointer is not owned. Deliveries read it as they run, so a change also applies to calls
// already queued.
void Session::setDelegate(SessionDelegate* delegate)
{
    m_core->delegate.store(delegate);
}

SessionDelegate* Session::delegate() const
{
    return m_core->delegate.load();
}

fnd::Status Session::activateSession()
{
    return m_core->activate();
}

// Stays true once activation has succeeded, whether or not a counterpart is connected.
bool Session::isActivated() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->activated;
}

// True from the counterpart's accepted hello until the connection closes. The delegate hears of a
// change later, on the queue, so the value may have changed again by then.
bool Session::isReachable() const
{
    return m_core->reachable.load();
}

void Session::sendMessage(fnd::Value message, ReplyHandler replyHandler, ErrorHandler errorHandler)
{
    m_core->sendMessage(std::move(message), std::move(replyHandler), std::move(errorHandler));
}

fnd::Status Session::updateApplicationContext(fnd::Value applicationContext)
{
    return m_core->updateApplicationContext(std::move(applicationContext));
}

// The context last set on this side, whether or not it has been sent.
fnd::Value Session::applicationContext() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->context;
}

// The last context from the counterpart, kept after the connection ends; null until the first
// arrives.
fnd::Value Session::receivedApplicationContext() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->receivedContext;
}

fnd::Status Session::transferUserInfo(fnd::Value userInfo)
{
    return m_core->transferUserInfo(std::move(userInfo));
}

SessionFileTransfer Session::transferFile(std::string const& path, fnd::Value metadata)
{
    return m_core->transferFile(path, std::move(metadata));
}

}
