#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Value.h"
#include "watchlink/Session.h"

namespace linktest {

// Seconds any wait in these tests allows before it gives up; the work itself takes milliseconds.
inline constexpr double kDeadline = 10.0;

struct ReceivedFile {
    std::string path;
    std::string bytes;   // read while didReceiveFile ran
    fnd::Value metadata;
};

// Records every delegate call, with the thread it came on. Tests read the fields under `mutex`, or through
// waitFor, which also runs the main loop so time-outs can be scheduled.
class Recorder : public watchlink::SessionDelegate {
public:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fnd::Value> messages;
    std::vector<fnd::Value> messagesWithReply;
    std::vector<fnd::Value> contexts;
    std::vector<fnd::Value> userInfos;
    std::vector<ReceivedFile> files;
    std::vector<std::pair<std::string, fnd::Status>> failedFiles;
    std::vector<std::pair<watchlink::SessionFileTransfer, fnd::Status>> finishedTransfers;
    std::vector<bool> reachability;   // isReachable() as each change was reported
    std::set<std::thread::id> threads;
    // What to do with a message that wants a reply; the default drops the handler.
    std::function<void(fnd::Value const&, watchlink::ReplyHandler)> answer;

    // Runs the main loop and waits on delegate calls until `done` holds (checked under the mutex).
    bool waitFor(std::function<bool()> const& done, double seconds = kDeadline);
    void note();   // wakes waiters after a change made outside a delegate call

    void didReceiveMessage(watchlink::Session&, fnd::Value const& message) override;
    void didReceiveMessage_replyHandler(watchlink::Session&, fnd::Value const& message,
                                        watchlink::ReplyHandler reply) override;
    void didReceiveApplicationContext(watchlink::Session&, fnd::Value const& context) override;
    void didReceiveUserInfo(watchlink::Session&, fnd::Value const& userInfo) override;
    void didReceiveFile(watchlink::Session&, watchlink::SessionFile const& file) override;
    void didFailToReceiveFile(watchlink::Session&, std::string const& name, fnd::Status const& error) override;
    void didFinishFileTransfer(watchlink::Session&, watchlink::SessionFileTransfer const& transfer,
                               fnd::Status const& error) override;
    void sessionReachabilityDidChange(watchlink::Session& session) override;

private:
    void record();
};

// Results of handlers passed to sendMessage, filled on the session's queue. Make it with make_shared: the
// handlers keep it alive.
struct Outcome : std::enable_shared_from_this<Outcome> {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<fnd::Value> reply;
    std::optional<fnd::Status> error;
    std::optional<std::thread::id> thread;

    watchlink::ReplyHandler replyHandler();
    watchlink::ErrorHandler errorHandler();
    bool waitForAny(double seconds = kDeadline);   // runs the main loop while it waits
    bool hasAny();
};

// A hand-made counterpart on a plain socket: sends raw bytes or frames and reads what comes back.
class RawPeer {
public:
    explicit RawPeer(std::string const& socketPath);
    explicit RawPeer(int connectedFd) : m_fd(connectedFd) {}
    ~RawPeer();
    RawPeer(RawPeer const&) = delete;
    RawPeer& operator=(RawPeer const&) = delete;

    bool connected() const { return m_fd >= 0; }
    void close();
    void sendBytes(fnd::Data const& bytes);
    void send(fnd::Value const& frame);
    // The next frame, or nullopt at the end of the stream or the deadline.
    std::optional<fnd::Value> receive(double seconds = kDeadline);
    // Skips frames until the other side closes; false when it is still open at the deadline.
    bool closedByOtherSide(double seconds = kDeadline);

private:
    int m_fd = -1;
    fnd::Data m_buffer;
};

// A hand-made phone: listens where a watch session will connect and hands over each connection.
class RawListener {
public:
    explicit RawListener(std::string const& socketPath);
    ~RawListener();
    RawListener(RawListener const&) = delete;
    RawListener& operator=(RawListener const&) = delete;

    bool listening() const { return m_fd >= 0; }
    // The next connection, or null at the deadline.
    std::unique_ptr<RawPeer> accept(double seconds = kDeadline);

private:
    int m_fd = -1;
};

fnd::Data frameBytes(fnd::Value const& frame);   // four-byte big-endian length, then CBOR
fnd::Value watchHello();

}
