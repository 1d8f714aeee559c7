/*
 * Runs an HTTP server on libmicrohttpd and lets a handler answer a request at once, part way
 * through its body, or later from another thread. The library's callbacks build one exchange per
 * request, pass it through headers, body and completion, and free it at the end. A shared slot
 * carries the answer: when none is ready the connection is suspended, and sending one resumes it.
 * The slot's mutex orders sending, suspending and ending against each other, and stopping answers
 * all suspended requests before the daemon is shut down. Small parsing helpers for
 * percent-encoding, queries and cookies serve the handlers.
 */
#include "net/HttpServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "net/detail/Text.h"

namespace net {

using detail::equalsNoCase;
using detail::trimmed;

namespace {

// Returns -1 for a character that is not a hex digit, so the caller can tell it from a digit of
// value 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

// Fails as a whole on a malformed escape rather than passing it through. With plusIsSpace,
// "a%2Fb+c" gives "a/b c"; without it the plus stays.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4" at index 0, 0 + 2 >= 2 holds and
            // decoding fails, while "%41" has size 3 and passes.
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // For "%2F" this is 2 * 16 + 15 = 47, the slash.
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The first match wins when a header is repeated, unlike HttpResponse::header, which gives the
// last.
std::optional<std::string> ServerRequest::header(std::string_view name) const
{
    for (auto const& [k, v] : headers)
        if (equalsNoCase(k, name))
            return v;
    return std::nullopt;
}

// Scans the raw query and decodes each key before comparing, so an encoded "&" or "=" cannot split
// a pair. In "a=1&b&a=2", "a" gives "1", "b" gives an empty string and "c" gives nothing. A key
// that does not decode is skipped; a matching key whose value does not decode gives nothing.
std::optional<std::string> ServerRequest::queryValue(std::string_view name) const
{
    std::string_view rest = query;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        auto eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        if (key && *key == name)
            return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

// Searches all Cookie headers in order and returns the first match as sent, without
// percent-decoding. Only the first "=" splits a pair, so in "a=1;b=x=y" the value of "b" is "x=y";
// a piece without "=" is skipped.
std::optional<std::string> ServerRequest::cookie(std::string_view name) const
{
    for (auto const& [k, v] : headers) {
        if (!equalsNoCase(k, "Cookie"))
            continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            auto semi = rest.find(';');
            std::string_view pair = trimmed(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            auto eq = pair.find('=');
            if (eq != std::string_view::npos && trimmed(pair.substr(0, eq)) == name)
                return std::string(trimmed(pair.substr(eq + 1)));
        }
    }
    return std::nullopt;
}

ServerResponse::ServerResponse(ServerResponse&& o) noexcept
    : status(o.status), headers(std::move(o.headers)), body(std::move(o.body)), fileDescriptor(o.fileDescriptor),
      fileOffset(o.fileOffset), length(o.length), producer(std::move(o.producer)), close(o.close)
{
    // Exactly one object may own the descriptor; leaving it here would make both destructors close
    // it.
    o.fileDescriptor = -1;
}

ServerResponse& ServerResponse::operator=(ServerResponse&& o) noexcept
{
    // Without this check a self-assignment would close the descriptor and then keep its stale
    // number.
    if (this != &o) {
        if (fileDescriptor >= 0)
            ::close(fileDescriptor);
        status = o.status;
        headers = std::move(o.headers);
        body = std::move(o.body);
        fileDescriptor = o.fileDescriptor;
        fileOffset = o.fileOffset;
        length = o.length;
        producer = std::move(o.producer);
        close = o.close;
        o.fileDescriptor = -1;
    }
    return *this;
}

ServerResponse::~ServerResponse()
{
    // Still set only when the response was never handed to the library, for instance an answer
    // dropped because another came first.
    if (fileDescriptor >= 0)
        ::close(fileDescriptor);
}

ServerResponse ServerResponse::text(int status, std::string body, HttpHeaders headers)
{
    ServerResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

ServerResponse ServerResponse::empty(int status, HttpHeaders headers)
{
    return text(status, {}, std::move(headers));
}

// Takes ownership of fd: it is closed by the response object or, once queued, by the library.
ServerResponse ServerResponse::file(int status, int fd, std::uint64_t offset, std::uint64_t length,
                                    HttpHeaders headers)
{
    ServerResponse r;
    r.status = status;
    r.fileDescriptor = fd;
    r.fileOffset = offset;
    r.length = length;
    r.headers = std::move(headers);
    return r;
}

namespace {

// The answer slot of one request, shared by the connection and the Reply handed to the handler.
struct Slot : Reply {
    std::mutex mutex;
    std::optional<ServerResponse> response;
    MHD_Connection* connection = nullptr;
    // True only while the connection is parked in the library and nobody has resumed it; whoever
    // clears it must make the one matching resume call.
    bool suspended = false;
    // Set once an answer was taken or the exchange ended; from then on send() does nothing and the
    // connection must not be touched.
    bool dead = false;

    void send(ServerResponse r) override
    {
        // Held through the resume, so completed() cannot clear the connection between the check
        // and the call.
        std::lock_guard lock(mutex);
        if (dead || response)
            return;
        response = std::move(r);
        // When the handler answers from inside requestComplete, the connection is not suspended
        // yet; the answer is just stored and access() picks it up right after.
        if (suspended) {
            suspended = false;
            MHD_resume_connection(connection);
        }
    }
};

// State of one request, created in uriLog and deleted in completed(). The slot is shared because a
// handler may keep its Reply longer than the exchange lives; the request and body do not outlive
// it.
struct Exchange {
    ServerRequest request;
    std::unique_ptr<RequestBody> body;
    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    // An answer given before the request was complete, by headersReceived or by the body's write;
    // it bypasses the slot.
    std::optional<ServerResponse> early;
    bool earlyQueued = false;
    bool started = false;
    // Tells that requestComplete was called, so the call to access() that follows a resume does
    // not run the handler again.
    bool completed = false;
};

}

struct HttpServer::Impl {
    HttpServerOptions options;
    std::shared_ptr<HttpHandler> handler;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
    std::mutex slotsMutex;
    // Slots of the exchanges under way, so that stop() can find the suspended ones.
    std::set<std::shared_ptr<Slot>> slots;
    std::atomic<bool> stopping { false };   // no connection is suspended any more

    static void* uriLog(void* cls, char const* uri, MHD_Connection*);
    static MHD_Result access(void* cls, MHD_Connection* connection, char const* url, char const* method,
                             char const* version, char const* uploadData, std::size_t* uploadSize, void** state);
    static void completed(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode);
    static ssize_t produce(void* cls, std::uint64_t pos, char* buf, std::size_t max);
    static void freeProducer(void* cls);

    MHD_Result queue(MHD_Connection* connection, ServerResponse& r);
};

// Called with the request target before the library decodes or splits it, so path and query stay
// percent-encoded. The returned pointer becomes the *state that access() and completed() receive.
void* HttpServer::Impl::uriLog(void*, char const* uri, MHD_Connection*)
{
    auto* exchange = new Exchange;
    std::string_view u = uri ? uri : "";
    auto q = u.find('?');
    exchange->request.path = std::string(u.substr(0, q));
    if (q != std::string_view::npos)
        exchange->request.query = std::string(u.substr(q + 1));
    return exchange;
}

ssize_t HttpServer::Impl::produce(void* cls, std::uint64_t pos, char* buf, std::size_t max)
{
    auto* producer = static_cast<std::function<std::int64_t(std::uint64_t, char*, std::size_t)>*>(cls);
    std::int64_t n = (*producer)(pos, buf, max);
    // Zero or a negative count ends the reply with an error, so the client does not take a cut-off
    // body for a whole one.
    return n > 0 ? ssize_t(n) : ssize_t(MHD_CONTENT_READER_END_WITH_ERROR);
}

void HttpServer::Impl::freeProducer(void* cls)
{
    delete static_cast<std::function<std::int64_t(std::uint64_t, char*, std::size_t)>*>(cls);
}

// Turns the answer into a library response and uses r up: the descriptor and the producer move out
// of it. If both are set, the descriptor wins over the producer, and either wins over the body.
MHD_Result HttpServer::Impl::queue(MHD_Connection* connection, ServerResponse& r)
{
    MHD_Response* response = nullptr;
    if (r.fileDescriptor >= 0) {
        response = MHD_create_response_from_fd_at_offset64(r.length, r.fileDescriptor, r.fileOffset);
        if (response)
            r.fileDescriptor = -1;   // the response closes it
    } else if (r.producer) {
        auto* producer = new std::function<std::int64_t(std::uint64_t, char*, std::size_t)>(std::move(r.producer));
        // The library asks for at most 64 KiB at a time and calls freeProducer when the last
        // reference to the response goes.
        response = MHD_create_response_from_callback(r.length, 64 * 1024, &Impl::produce, producer,
                                                     &Impl::freeProducer);
        if (!response)
            delete producer;
    } else {
        // The body is copied because r may be destroyed before the bytes have been sent.
        response = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response)
        return MHD_NO;
    for (auto const& [k, v] : r.headers)
        MHD_add_response_header(response, k.c_str(), v.c_str());
    if (r.close)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result result = MHD_queue_response(connection, unsigned(r.status), response);
    // Drops only this function's reference; a queued response is kept alive by the connection
    // until it is sent.
    MHD_destroy_response(response);
    return result;
}

// The library calls this repeatedly for one request: first with the headers alone, then with each
// piece of body, then with no data once the body is in, and again after a resume. The flags in the
// exchange tell these calls apart.
MHD_Result HttpServer::Impl::access(void* cls, MHD_Connection* connection, char const*, char const* method,
                                    char const* version, char const* uploadData, std::size_t* uploadSize,
                                    void** state)
{
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange)
        return MHD_NO;
    if (!exchange->started) {
        exchange->started = true;
        auto& req = exchange->request;
        req.method = method ? method : "";
        req.version = version ? version : "";
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* c, MHD_ValueKind, char const* key, char const* value) -> MHD_Result {
                static_cast<HttpHeaders*>(c)->emplace_back(key ? key : "", value ? value : "");
                return MHD_YES;
            },
            &req.headers);
        exchange->slot->connection = connection;
        {
            std::lock_guard lock(self->slotsMutex);
            // Registered before the handler sees the request, so no connection can be suspended
            // without stop() being able to find it.
            self->slots.insert(exchange->slot);
        }
        exchange->early = self->handler->headersReceived(req, exchange->body);
        if (exchange->early) {
            exchange->earlyQueued = true;
            // An answer before the body: the connection cannot be used again once a body was announced.
            auto length = req.header("Content-Length");
            if ((length && *length != "0") || req.header("Transfer-Encoding"))
                exchange->early->close = true;
            return self->queue(connection, *exchange->early);
        }
        return MHD_YES;
    }
    // Setting the size to zero tells the library the whole piece was consumed; otherwise it would
    // offer the same bytes again.
    if (*uploadSize > 0) {
        std::size_t n = *uploadSize;
        *uploadSize = 0;
        // An answer can be queued only once the body is in: after a body's own answer the rest is dropped.
        if (exchange->early)
            return MHD_YES;
        if (exchange->body)
            exchange->early = exchange->body->write(std::string_view(uploadData, n));
        return MHD_YES;
    }
    // Reached with the body in: an answer from headersReceived is already queued, one from the
    // body's write is queued now.
    if (exchange->early) {
        if (exchange->earlyQueued)
            return MHD_YES;
        exchange->earlyQueued = true;
        exchange->early->close = true;
        return self->queue(connection, *exchange->early);
    }
    if (!exchange->completed) {
        exchange->completed = true;
        // Called without the slot's mutex, since the handler may call send() at once and send()
        // takes that mutex.
        self->handler->requestComplete(exchange->request, exchange->body.get(), exchange->slot);
    }
    auto& slot = *exchange->slot;
    std::unique_lock lock(slot.mutex);
    if (slot.response) {
        ServerResponse r = std::move(*slot.response);
        slot.response.reset();
        slot.dead = true;   // answered; a second answer is dropped
        lock.unlock();
        return self->queue(connection, r);
    }
    if (self->stopping) {
        // The server is going: no new wait, the request is answered at once.
        slot.dead = true;
        lock.unlock();
        ServerResponse gone = ServerResponse::empty(503);
        gone.close = true;
        return self->queue(connection, gone);
    }
    // The flag and the suspension change under one lock, so a send() from another thread comes
    // either before, and its answer is found above, or after, and resumes a connection that really
    // is suspended.
    slot.suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
}

void HttpServer::Impl::completed(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange)
        return;
    {
        // After this block a late send() returns early instead of resuming a connection that no
        // longer exists.
        std::lock_guard lock(exchange->slot->mutex);
        exchange->slot->dead = true;
        exchange->slot->connection = nullptr;
    }
    {
        std::lock_guard lock(self->slotsMutex);
        self->slots.erase(exchange->slot);
    }
    delete exchange;
    *state = nullptr;
}

// Only stores the settings; nothing listens until start().
HttpServer::HttpServer(HttpServerOptions options, std::shared_ptr<HttpHandler> handler)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    m_impl->handler = std::move(handler);
}

HttpServer::~HttpServer()
{
    stop();
}

// Does nothing when already running. The handler is called on the daemon's threads, so with more
// than one thread it may be entered for several requests at once.
fnd::Status HttpServer::start()
{
    if (m_impl->daemon)
        return fnd::Status::success();
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_impl->options.port);
    if (inet_pton(AF_INET, m_impl->options.address.c_str(), &address.sin_addr) != 1)
        return fnd::Status::failure("not an IPv4 address: " + m_impl->options.address, EINVAL);
    unsigned const threads = std::max(1u, m_impl->options.threads);
    std::vector<MHD_OptionItem> options {
        { MHD_OPTION_SOCK_ADDR, 0, &address },
        { MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&Impl::uriLog), m_impl.get() },
        { MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&Impl::completed), m_impl.get() },
        { MHD_OPTION_CONNECTION_TIMEOUT, 60, nullptr },
        { MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, nullptr },
    };
    if (threads > 1)   // one thread is the daemon's own: a pool of one is refused with a warning
        options.push_back({ MHD_OPTION_THREAD_POOL_SIZE, intptr_t(threads), nullptr });
    options.push_back({ MHD_OPTION_END, 0, nullptr });
    m_impl->daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG,
                                      m_impl->options.port, nullptr, nullptr, &Impl::access, m_impl.get(),
                                      MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!m_impl->daemon)
        return fnd::Status::failure("the server could not listen on " + m_impl->options.address + ":" +
                                        std::to_string(m_impl->options.port),
                                    EADDRINUSE);
    // With port 0 the system picks a free port, so the real one is asked from the daemon.
    MHD_DaemonInfo const* info = MHD_get_daemon_info(m_impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_impl->port = info ? info->port : m_impl->options.port;
    return fnd::Status::success();
}

void HttpServer::stop()
{
    if (!m_impl->daemon)
        return;
    // Waiting requests are answered now, so that the daemon finds no suspended connection and no handler is waited
    // for; their late answers are dropped.
    m_impl->stopping = true;
    std::vector<std::shared_ptr<Slot>> resumed;
    {
        std::lock_guard lock(m_impl->slotsMutex);
        for (auto const& slot : m_impl->slots) {
            // Taken inside slotsMutex; no other code here holds a slot's mutex while taking
            // slotsMutex, and it must stay so to avoid a deadlock.
            std::lock_guard slotLock(slot->mutex);
            if (slot->suspended) {
                slot->response = ServerResponse::empty(503);
                slot->response->close = true;
                slot->suspended = false;
                MHD_resume_connection(slot->connection);
                resumed.push_back(slot);
            }
        }
    }
    // A resume takes effect on the daemon's own thread; stopping before it has taken the answers would find the
    // connections still suspended, which the library treats as a fatal error. Bounded: a slot the daemon never
    // reaches again is given two seconds.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The deadline is shared by all slots, so the whole wait is about two seconds at most, not two
    // per slot. A slot turns dead when access() takes its answer or the exchange ends.
    for (auto const& slot : resumed) {
        for (;;) {
            {
                std::lock_guard slotLock(slot->mutex);
                if (slot->dead)
                    break;
            }
            if (std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    MHD_stop_daemon(m_impl->daemon);
    m_impl->daemon = nullptr;
    m_impl->port = 0;
    // Cleared only after the daemon is gone, so that start() can be called again on the same
    // object.
    m_impl->stopping = false;
}

bool HttpServer::isRunning() const
{
    return m_impl->daemon != nullptr;
}

std::uint16_t HttpServer::port() const
{
    return m_impl->port;
}

// Gives the first IPv4 address of an interface that is up and not loopback, in the order the
// system lists them, or an empty string when there is none or the list cannot be read.
std::string firstNonLoopbackIPv4()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // An interface can be listed without an address, so the pointer is checked before its
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto const* in = reinterpret_cast<sockaddr_in const*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

}
