#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"
#include "foundation/Value.h"
#include "watchlink/Session.h"

namespace watch {

// What the watch's default session tells the controller that made itself its delegate last. Every call runs on
// the main thread: the session's queue only posts it there, and a delegate gone meanwhile hears nothing.
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;
    virtual void sessionReachabilityDidChange() {}
    virtual void didReceiveApplicationContext(fnd::Value const& context) { (void)context; }
    virtual void didReceiveUserInfo(fnd::Value const& userInfo) { (void)userInfo; }
    virtual void didFinishFileTransfer(watchlink::SessionFileTransfer const& transfer, fnd::Status const& error)
    {
        (void)transfer;
        (void)error;
    }
};

// The watch's one session with the phone (the watch role of watchlink::Session). Reply and error handlers are
// handed to the main thread the same way, each dropped when the object it was sent for (`owner`) is gone.
// Main thread, except where noted.
class DefaultSession {
public:
    static DefaultSession& shared();
    // Tests: a fresh session to that socket, with that reply time-out; "" goes back to the default socket.
    static void useSocketForTesting(std::string const& socketPath, double replyTimeout = watchlink::kDefaultReplyTimeout);

    void setDelegate(std::weak_ptr<SessionDelegate> delegate);
    std::shared_ptr<SessionDelegate> delegate() const;
    fnd::Status activateSession();
    bool isReachable() const;   // any thread

    using Reply = std::function<void(fnd::Value const& reply)>;
    using Failure = std::function<void(fnd::Status const& error)>;
    // Sends the message; `onReply` or `onError` runs later on the main thread while `owner` lives. With neither,
    // nothing is asked back.
    void sendMessage(fnd::Value message, std::weak_ptr<void> owner, Reply onReply, Failure onError);
    watchlink::SessionFileTransfer transferFile(std::string const& path);

    watchlink::Session& link();

private:
    DefaultSession() = default;
    struct Relay;
    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<watchlink::Session> m_session;
};

}
