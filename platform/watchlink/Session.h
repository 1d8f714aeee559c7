#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"
#include "foundation/Value.h"

namespace watchlink {

class Session;

enum class Role { Phone, Watch };

// The largest frame either side sends or accepts (its CBOR body, without the four-byte length in front).
inline constexpr std::size_t kMaxFrameSize = 1024 * 1024;
// The most CBOR items (values, keys and containers) one frame may hold; a frame past it closes the connection.
inline constexpr std::size_t kMaxItemsPerFrame = 16384;
// The most frames, and bytes, waiting to go out; a counterpart that does not read them is disconnected.
inline constexpr std::size_t kMaxQueuedFrames = 1024;
inline constexpr std::size_t kMaxQueuedBytes = 8 * kMaxFrameSize;
// Seconds a message with a reply handler waits for its answer, on the main run loop's clock.
inline constexpr double kDefaultReplyTimeout = 10.0;

// A file received from the counterpart. It lives in the session's staging folder only while didReceiveFile runs;
// the session removes it afterwards, so the delegate copies or moves it there.
struct SessionFile {
    std::string fileURL;   // a path whose last component is the sender's own file name
    fnd::Value metadata;   // null or a dictionary
};

// A file on its way to the counterpart: the sender's path and metadata, and the transfer's number.
struct SessionFileTransfer {
    std::uint64_t identifier = 0;
    SessionFile file;
};

// Answers a received message; any thread may call it, once. Dropping it without calling it lets the sender's
// time-out fire.
using ReplyHandler = std::function<void(fnd::Value reply)>;
using ErrorHandler = std::function<void(fnd::Status const& error)>;

// What the session tells its delegate. Every call arrives on the session's own serial queue, never on the thread
// that called the session. All operations do nothing unless overridden.
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;

    virtual void didReceiveMessage(Session&, fnd::Value const& /*message*/) {}
    virtual void didReceiveMessage_replyHandler(Session&, fnd::Value const& /*message*/, ReplyHandler /*reply*/) {}
    virtual void didReceiveApplicationContext(Session&, fnd::Value const& /*applicationContext*/) {}
    virtual void didReceiveUserInfo(Session&, fnd::Value const& /*userInfo*/) {}
    virtual void didReceiveFile(Session&, SessionFile const& /*file*/) {}
    // A file the counterpart sent that could not be taken (an unacceptable name, a write failure, a short file).
    virtual void didFailToReceiveFile(Session&, std::string const& /*fileName*/, fnd::Status const& /*error*/) {}
    // The end of one of our transfers: `error` is a success when the counterpart holds the whole file.
    virtual void didFinishFileTransfer(Session&, SessionFileTransfer const& /*transfer*/, fnd::Status const& /*error*/)
    {
    }
    virtual void sessionReachabilityDidChange(Session&) {}
};

struct SessionOptions {
    Role role = Role::Phone;
    std::string socketPath;      // "" for defaultSocketPath()
    std::string stagingFolder;   // where received files are written; "" for WatchLink/ in the sandbox's tmp
    double replyTimeout = kDefaultReplyTimeout;
    double reconnectInterval = 1.0;   // the watch's seconds between connection attempts
    // The user the socket's folder must belong to, and the user the counterpart must run as; -1 for our own
    // effective user. Tests name another to see each refusal without a second account.
    long folderOwnerUid = -1;
    long peerUid = -1;
};

// The phone-watch session over a Unix socket. The phone listens, the watch connects and keeps trying while the
// phone is away; each side accepts only a counterpart running as its own user. Frames are length-prefixed
// CBOR-encoded Values; a bad frame closes that connection.
//
// Any thread may call the session; no call waits for the session's queue or the counterpart. Delegate calls,
// reply handlers and error handlers run on the session's serial queue. Destroying the session stops further
// deliveries without waiting for that queue; a delegate call already running finishes, so a delegate must outlive
// it.
class Session {
public:
    static bool isSupported() { return true; }
    // $XDG_RUNTIME_DIR/murmurcase/watchlink.sock, else /tmp/murmurcase-<uid>/watchlink.sock.
    static std::string defaultSocketPath();

    explicit Session(SessionOptions options);
    ~Session();
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    void setDelegate(SessionDelegate* delegate);   // not owned
    SessionDelegate* delegate() const;

    // The phone starts listening (its socket folder made private to the user), the watch starts connecting.
    // Activating an active session changes nothing. Fails when the phone cannot listen.
    fnd::Status activateSession();
    bool isActivated() const;
    // The counterpart is connected and has introduced itself.
    bool isReachable() const;

    // `message` must be a dictionary and the counterpart reachable, else `errorHandler` gets the reason. With a
    // reply handler, the answer goes to it, or the error handler is told after the reply time-out or when the
    // connection ends first.
    void sendMessage(fnd::Value message, ReplyHandler replyHandler, ErrorHandler errorHandler);

    // The latest dictionary wins: it is sent now when the counterpart is reachable and again at every connection.
    fnd::Status updateApplicationContext(fnd::Value applicationContext);
    fnd::Value applicationContext() const;
    fnd::Value receivedApplicationContext() const;

    // Queued in order and delivered when the counterpart is reachable, kept until it has confirmed each.
    fnd::Status transferUserInfo(fnd::Value userInfo);

    // Streams the file's bytes with `metadata` (null or a dictionary) when the counterpart is reachable, one
    // transfer after the other; a connection lost midway starts that file again. didFinishFileTransfer reports
    // the end.
    SessionFileTransfer transferFile(std::string const& path, fnd::Value metadata = {});

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

}
