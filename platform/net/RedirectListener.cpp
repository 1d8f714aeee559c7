/*
 * Runs a short-lived HTTP server on the loopback address that waits for one GET of a given path
 * and passes its full URL to a callback on the main thread. The server thread only matches the
 * path and claims the request; the callback, the answer page and the shutdown follow from the main
 * queue. One timer slot serves first as the timeout and then as the short delay before closing.
 */
#include "net/RedirectListener.h"

#include <atomic>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "net/HttpServer.h"

namespace net {

namespace {

std::string page(bool ok)
{
    std::string const text = ok ? "VORN Murmurcase has the sign-in's answer. You can close this page and go back to it."
                                : "The sign-in did not work. Close this page and try again in VORN Murmurcase.";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>VORN Murmurcase</title></head><body><p>" + text
           + "</p></body></html>\n";
}

}

// What the server's threads share with the main thread. `taken` and `expired` are touched on the main thread only.
struct RedirectListener::Impl : HttpHandler {
    std::string path;
    std::string base;   // http://127.0.0.1:PORT
    Taken taken;
    std::function<void()> expired;
    std::unique_ptr<HttpServer> server;
    fnd::RunLoop::Token timer = 0;
    std::atomic<bool> answered { false };
    // Lets queued work and timers refer to this object without keeping it alive.
    std::weak_ptr<Impl> self;

    std::optional<ServerResponse> headersReceived(ServerRequest const& r, std::unique_ptr<RequestBody>&) override
    {
        if (r.method != "GET" || r.path != path)
            return ServerResponse::empty(404);
        // Tests and sets in one atomic step, so only the first matching request goes on; later
        // ones get 410.
        if (answered.exchange(true))
            return ServerResponse::text(410, page(false), { { "Content-Type", "text/html; charset=utf-8" } });
        return std::nullopt;
    }

    void requestComplete(ServerRequest const& r, RequestBody*, std::shared_ptr<Reply> reply) override
    {
        // Path and query are used as they arrived, so the callback sees the URL still
        // percent-encoded.
        std::string url = base + r.path + (r.query.empty() ? "" : "?" + r.query);
        fnd::DispatchQueue::main().async([weak = self, url = std::move(url), reply] {
            auto impl = weak.lock();
            bool ok = false;
            // When the listener is closed or gone, `ok` stays false and the waiting request is
            // still given the 400 page.
            if (impl && impl->taken) {
                // Moved out so that it runs once and survives a callback that closes the listener,
                // since `stop` clears the member.
                auto taken = std::move(impl->taken);
                impl->expired = nullptr;
                ok = taken(url);
                impl->finish();
            }
            ServerResponse response = ServerResponse::text(ok ? 200 : 400, page(ok),
                                                           { { "Content-Type", "text/html; charset=utf-8" } });
            response.close = true;
            reply->send(std::move(response));
        });
    }

    // Closes once the answer has had its moment to leave.
    void finish()
    {
        // Replaces the timeout. This runs before the reply is sent, so stopping right here would
        // end the server ahead of its answer.
        fnd::RunLoop::main().cancel(timer);
        timer = fnd::RunLoop::main().after(1.0, [weak = self] {
            if (auto impl = weak.lock())
                impl->stop();
        });
    }

    void stop()
    {
        fnd::RunLoop::main().cancel(timer);
        timer = 0;
        taken = nullptr;
        expired = nullptr;
        // The server holds this handler: letting it go breaks the cycle.
        if (server)
            server->stop();
        server.reset();
    }
};

std::shared_ptr<RedirectListener> RedirectListener::make(std::string path, Taken taken, std::function<void()> expired,
                                                         double timeout, fnd::Status* status)
{
    std::shared_ptr<RedirectListener> listener(new RedirectListener);
    auto impl = std::make_shared<Impl>();
    impl->self = impl;
    // "callback" becomes "/callback" and "" becomes "/", to match the path a request carries.
    impl->path = path.empty() || path[0] != '/' ? "/" + path : path;
    impl->taken = std::move(taken);
    impl->expired = std::move(expired);
    impl->server = std::make_unique<HttpServer>(HttpServerOptions { "127.0.0.1", 0, 1 }, impl);
    if (auto started = impl->server->start(); !started) {
        if (status)
            *status = started;
        return nullptr;
    }
    // Port 0 let the system choose, so the number is known only once the server has started.
    impl->base = "http://127.0.0.1:" + std::to_string(impl->server->port());
    impl->timer = fnd::RunLoop::main().after(timeout, [weak = std::weak_ptr<Impl>(impl)] {
        auto self = weak.lock();
        // `expired` is empty after an answer or a close, and the timeout then does nothing.
        if (!self || !self->expired)
            return;
        // Taken out before `stop` clears it, and called last, when the server is already down.
        auto expired = std::move(self->expired);
        self->stop();
        expired();
    });
    listener->m_impl = std::move(impl);
    listener->m_redirectURI = listener->m_impl->base + listener->m_impl->path;
    return listener;
}

// Server and handler hold each other, so dropping `m_impl` alone would not end them.
RedirectListener::~RedirectListener()
{
    close();
}

// Turns false after a timeout or an answered request too, since `stop` lets go of the server.
bool RedirectListener::isOpen() const
{
    return m_impl && m_impl->server && m_impl->server->isRunning();
}

void RedirectListener::close()
{
    if (m_impl)
        m_impl->stop();
}

}
