/*
 * Wraps the single link to the phone and moves its callbacks to the main thread. The link is built
 * lazily by the first call that needs it and reports to a relay, which posts each event to the
 * delegate held weakly at that moment. Replies and errors of single messages bypass the relay and
 * are tied to their own owner instead.
 */
#include "watch/WatchSession.h"

#include <mutex>

#include "foundation/RunLoop.h"

namespace watch {

namespace {

std::string g_socketPath;                                   // main thread
double g_replyTimeout = watchlink::kDefaultReplyTimeout;    // main thread

}

// The delegate the link holds for as long as the process runs: it keeps the current delegate weakly and posts
// each call to the main thread.
struct DefaultSession::Relay : watchlink::SessionDelegate {
    // Needed because the link's callbacks read the target while the main thread may be replacing
    // it; mutable so that the const reader can lock it.
    mutable std::mutex mutex;
    std::weak_ptr<watch::SessionDelegate> target;   // guarded by mutex

    std::weak_ptr<watch::SessionDelegate> current() const
    {
        std::lock_guard lock(mutex);
        return target;
    }

    template <typename F> void post(F call)
    {
        // The receiver is chosen when the event arrives, not when the block runs, so a delegate
        // set in between does not get it. Event data is captured by value, as the block runs after
        // the link's callback may have returned.
        fnd::RunLoop::main().post([weak = current(), call = std::move(call)] {
            if (auto delegate = weak.lock())
                call(*delegate);
        });
    }

    void sessionReachabilityDidChange(watchlink::Session&) override
    {
        post([](watch::SessionDelegate& d) { d.sessionReachabilityDidChange(); });
    }
    void didReceiveApplicationContext(watchlink::Session&, fnd::Value const& context) override
    {
        post([context](watch::SessionDelegate& d) { d.didReceiveApplicationContext(context); });
    }
    void didReceiveUserInfo(watchlink::Session&, fnd::Value const& userInfo) override
    {
        post([userInfo](watch::SessionDelegate& d) { d.didReceiveUserInfo(userInfo); });
    }
    void didFinishFileTransfer(watchlink::Session&, watchlink::SessionFileTransfer const& transfer,
                               fnd::Status const& error) override
    {
        post([transfer, error](watch::SessionDelegate& d) { d.didFinishFileTransfer(transfer, error); });
    }
};

DefaultSession& DefaultSession::shared()
{
    // Never destroyed: the link's queue may still be calling the relay as the process ends.
    static DefaultSession* session = new DefaultSession;
    return *session;
}

void DefaultSession::useSocketForTesting(std::string const& socketPath, double replyTimeout)
{
    // The relay is detached before the old session is destroyed. The new path and time-out take
    // effect when link() next builds a session, and the cleared target means setDelegate must be
    // called again.
    auto& s = shared();
    if (s.m_session)
        s.m_session->setDelegate(nullptr);
    s.m_session.reset();
    g_socketPath = socketPath;
    g_replyTimeout = replyTimeout;
    if (s.m_relay) {
        std::lock_guard lock(s.m_relay->mutex);
        s.m_relay->target.reset();
    }
}

// Creates the relay once and the session whenever there is none, so a session replaced for a test
// reports to the same relay.
watchlink::Session& DefaultSession::link()
{
    if (!m_relay)
        m_relay = std::make_shared<Relay>();
    if (!m_session) {
        watchlink::SessionOptions options;
        options.role = watchlink::Role::Watch;
        options.socketPath = g_socketPath;
        options.replyTimeout = g_replyTimeout;
        m_session = std::make_unique<watchlink::Session>(options);
        m_session->setDelegate(m_relay.get());
    }
    return *m_session;
}

void DefaultSession::setDelegate(std::weak_ptr<SessionDelegate> delegate)
{
    // Called for its side effect: it makes sure the relay exists before its mutex is taken.
    link();
    std::lock_guard lock(m_relay->mutex);
    m_relay->target = std::move(delegate);
}

std::shared_ptr<SessionDelegate> DefaultSession::delegate() const
{
    if (!m_relay)
        return nullptr;
    // Gives null both before the link is first used and after the delegate has died.
    return m_relay->current().lock();
}

fnd::Status DefaultSession::activateSession()
{
    return link().activateSession();
}

bool DefaultSession::isReachable() const
{
    // Does not build the link; until something else has, the phone counts as unreachable.
    return m_session && m_session->isReachable();
}

// Wraps both handlers so that they run on the main thread, and checks the owner there, just before
// the call. An empty owner counts as gone, so its handlers would never run.
void DefaultSession::sendMessage(fnd::Value message, std::weak_ptr<void> owner, Reply onReply, Failure onError)
{
    watchlink::ReplyHandler reply;
    // Without onReply the wrapper stays empty, so the link is given no reply handler; the error
    // wrapper is passed either way and checks onError itself.
    if (onReply)
        reply = [owner, onReply](fnd::Value answer) {
            fnd::RunLoop::main().post([owner, onReply, answer = std::move(answer)] {
                if (owner.lock())
                    onReply(answer);
            });
        };
    watchlink::ErrorHandler error = [owner, onError](fnd::Status const& status) {
        if (!onError)
            return;
        fnd::RunLoop::main().post([owner, onError, status] {
            if (owner.lock())
                onError(status);
        });
    };
    link().sendMessage(std::move(message), std::move(reply), std::move(error));
}

watchlink::SessionFileTransfer DefaultSession::transferFile(std::string const& path)
{
    return link().transferFile(path);
}

}
