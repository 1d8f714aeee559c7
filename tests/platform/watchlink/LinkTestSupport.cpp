/*
 * Lets tests observe a link from outside and speak its wire format by hand. Delegate callbacks and
 * reply handlers store what they get under a mutex and notify; waiting tests run the main loop and
 * look again until their condition holds. The raw peer and listener work on Unix sockets directly,
 * so a test can play one side with frames, or arbitrary bytes, of its own. Waits here are measured
 * in real time, not on the main loop's manual clock.
 */
#include "LinkTestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/RunLoop.h"

namespace linktest {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Polls `done` under `mutex`, running the main loop between looks, until it holds or the deadline passes.
bool waitOn(std::mutex& mutex, std::condition_variable& changed, std::function<bool()> const& done, double seconds)
{
    auto deadline = deadlineAfter(seconds);
    for (;;) {
        // The loop runs before the lock is taken: callbacks on it lock the same mutex, which would
        // deadlock if it were held here.
        fnd::RunLoop::main().runUntilIdle();
        std::unique_lock lock(mutex);
        // The condition is tested before the deadline, so even a wait of zero seconds gets one
        // look.
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Work queued on the main loop does not signal this variable, so the sleep is capped at 20
        // ms to give the loop another turn.
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

}

// The condition runs with the mutex held. It may read the recorded lists directly but must not
// lock the recorder again.
bool Recorder::waitFor(std::function<bool()> const& done, double seconds)
{
    return waitOn(mutex, changed, done, seconds);
}

void Recorder::note()
{
    changed.notify_all();
}

// Callers already hold the mutex, which guards the thread ids as well.
void Recorder::record()
{
    threads.insert(std::this_thread::get_id());
}

void Recorder::didReceiveMessage(watchlink::Session&, fnd::Value const& message)
{
    std::lock_guard lock(mutex);
    record();
    messages.push_back(message);
    changed.notify_all();
}

// The answer function is copied under the lock but called after it is released, so it can take its
// time or use the recorder. Without one, the reply handler is dropped unused. Waiters are notified
// only after the answer has run.
void Recorder::didReceiveMessage_replyHandler(watchlink::Session&, fnd::Value const& message,
                                              watchlink::ReplyHandler reply)
{
    std::function<void(fnd::Value const&, watchlink::ReplyHandler)> how;
    {
        std::lock_guard lock(mutex);
        record();
        messagesWithReply.push_back(message);
        how = answer;
    }
    if (how)
        how(message, std::move(reply));
    changed.notify_all();
}

void Recorder::didReceiveApplicationContext(watchlink::Session&, fnd::Value const& context)
{
    std::lock_guard lock(mutex);
    record();
    contexts.push_back(context);
    changed.notify_all();
}

void Recorder::didReceiveUserInfo(watchlink::Session&, fnd::Value const& userInfo)
{
    std::lock_guard lock(mutex);
    record();
    userInfos.push_back(userInfo);
    changed.notify_all();
}

// The contents are read during the callback, so a test can compare them whatever happens to the
// file later. Reading happens before locking, so waiters are not held up. A file that cannot be
// opened is recorded with empty bytes, just like an empty one.
void Recorder::didReceiveFile(watchlink::Session&, watchlink::SessionFile const& file)
{
    std::string bytes;
    if (FILE* f = std::fopen(file.fileURL.c_str(), "rb")) {
        char buffer[8192];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    std::lock_guard lock(mutex);
    record();
    files.push_back({ file.fileURL, std::move(bytes), file.metadata });
    changed.notify_all();
}

void Recorder::didFailToReceiveFile(watchlink::Session&, std::string const& name, fnd::Status const& error)
{
    std::lock_guard lock(mutex);
    record();
    failedFiles.emplace_back(name, error);
    changed.notify_all();
}

void Recorder::didFinishFileTransfer(watchlink::Session&, watchlink::SessionFileTransfer const& transfer,
                                     fnd::Status const& error)
{
    std::lock_guard lock(mutex);
    record();
    finishedTransfers.emplace_back(transfer, error);
    changed.notify_all();
}

void Recorder::sessionReachabilityDidChange(watchlink::Session& session)
{
    std::lock_guard lock(mutex);
    record();
    reachability.push_back(session.isReachable());
    changed.notify_all();
}

// The handler shares ownership of the outcome, so a late reply still has somewhere to go after the
// test has let go of it. This requires the outcome to be held by a shared_ptr.
watchlink::ReplyHandler Outcome::replyHandler()
{
    return [self = shared_from_this()](fnd::Value reply) {
        std::lock_guard lock(self->mutex);
        self->reply = std::move(reply);
        self->thread = std::this_thread::get_id();
        self->changed.notify_all();
    };
}

watchlink::ErrorHandler Outcome::errorHandler()
{
    return [self = shared_from_this()](fnd::Status const& status) {
        std::lock_guard lock(self->mutex);
        self->error = status;
        self->thread = std::this_thread::get_id();
        self->changed.notify_all();
    };
}

// Either a reply or an error ends the wait; the caller checks which one came.
bool Outcome::waitForAny(double seconds)
{
    return waitOn(mutex, changed, [this] { return reply.has_value() || error.has_value(); }, seconds);
}

// A single look without waiting, for showing that nothing has arrived yet. The loop is drained
// first so that handlers queued there count.
bool Outcome::hasAny()
{
    fnd::RunLoop::main().runUntilIdle();
    std::lock_guard lock(mutex);
    return reply.has_value() || error.has_value();
}

RawPeer::RawPeer(std::string const& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that a zero byte from the cleared address still
    // ends it.
    if (socketPath.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawPeer::~RawPeer()
{
    close();
}

void RawPeer::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marking the descriptor as closed keeps the destructor from closing the same number again,
    // which might belong to another file by then.
    m_fd = -1;
}

void RawPeer::sendBytes(fnd::Data const& bytes)
{
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
        // closed socket into an error instead of a signal that would end the test process.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // the other side closed; a test sees it through closedByOtherSide
        sent += std::size_t(n);
    }
}

void RawPeer::send(fnd::Value const& frame)
{
    sendBytes(frameBytes(frame));
}

// Bytes beyond the first frame stay in the buffer for the next call, and buffered frames are
// looked for before the deadline. Length bytes 0, 0, 1, 44 mean 256 + 44 = 300, so the frame is
// taken once 304 bytes are there. A timeout or a closed socket gives nullopt.
std::optional<fnd::Value> RawPeer::receive(double seconds)
{
    auto deadline = deadlineAfter(seconds);
    for (;;) {
        if (m_buffer.size() >= 4) {
            std::size_t length = (std::size_t(m_buffer[0]) << 24) | (std::size_t(m_buffer[1]) << 16)
                | (std::size_t(m_buffer[2]) << 8) | m_buffer[3];
            if (m_buffer.size() >= 4 + length) {
                fnd::Data body(m_buffer.begin() + 4, m_buffer.begin() + std::ptrdiff_t(4 + length));
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(4 + length));
                return fnd::Value::fromCbor(body);
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (m_fd < 0 || left <= 0)
            return std::nullopt;
        pollfd p { m_fd, POLLIN, 0 };
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out afresh.
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        std::uint8_t buffer[65536];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        m_buffer.insert(m_buffer.end(), buffer, buffer + n);
    }
}

// Incoming data is read and thrown away until the end of the stream shows up, so frames still
// expected must be received first. A timeout gives false, and so does a socket this side has
// already closed.
bool RawPeer::closedByOtherSide(double seconds)
{
    auto deadline = deadlineAfter(seconds);
    while (m_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { m_fd, POLLIN, 0 };
        if (::poll(&p, 1, int(left)) <= 0)
            continue;
        std::uint8_t buffer[65536];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A reset counts as closing too: it is reported when the other side closes with unread
        // data left.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

RawListener::RawListener(std::string const& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding needs an existing folder and a path not yet taken. On failure the descriptor becomes
    // -1, and accept then returns null at once.
    if (m_fd >= 0
        && (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 4) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawListener::~RawListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<RawPeer> RawListener::accept(double seconds)
{
    pollfd p { m_fd, POLLIN, 0 };
    if (m_fd < 0 || ::poll(&p, 1, int(seconds * 1000)) <= 0)
        return nullptr;
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // The new peer takes over the descriptor and closes it when destroyed.
    return fd < 0 ? nullptr : std::make_unique<RawPeer>(fd);
}

// Writes the same layout RawPeer::receive reads, with no limit checks of its own. A 300-byte body
// gets 0, 0, 1, 44 in front.
fnd::Data frameBytes(fnd::Value const& frame)
{
    fnd::Data body = frame.toCbor();
    fnd::Data out { std::uint8_t(body.size() >> 24), std::uint8_t(body.size() >> 16), std::uint8_t(body.size() >> 8),
                    std::uint8_t(body.size()) };
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

fnd::Value watchHello()
{
    return fnd::Dictionary { { "t", "hello" }, { "role", "watch" }, { "version", 1 } };
}

}
