#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Status.h"
#include "net/HttpClient.h"

namespace net {

// One request as it arrived: the method, the path exactly as sent (not percent-decoded, without the query), the
// raw query, the protocol version ("HTTP/1.1") and the header lines.
struct ServerRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string version;
    HttpHeaders headers;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    // A query parameter, percent-decoded ("+" is a space).
    std::optional<std::string> queryValue(std::string_view name) const;
    // A cookie of the "Cookie" header.
    std::optional<std::string> cookie(std::string_view name) const;
};

// An answer. The body is `body`, or `length` bytes of an open file from `fileOffset` (the response owns and
// closes `fileDescriptor`), or `length` bytes asked of `producer` piece by piece (it answers how many bytes it put
// into the buffer, 0 or less to end the connection). HEAD answers carry no body. `close` ends the connection after
// the answer.
struct ServerResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;
    int fileDescriptor = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t length = 0;
    std::function<std::int64_t(std::uint64_t position, char* buffer, std::size_t max)> producer;
    bool close = false;

    static ServerResponse text(int status, std::string body, HttpHeaders headers = {});
    static ServerResponse empty(int status, HttpHeaders headers = {});
    static ServerResponse file(int status, int fileDescriptor, std::uint64_t offset, std::uint64_t length,
                               HttpHeaders headers = {});

    ServerResponse() = default;
    ServerResponse(ServerResponse&&) noexcept;
    ServerResponse& operator=(ServerResponse&&) noexcept;
    ServerResponse(ServerResponse const&) = delete;
    ServerResponse& operator=(ServerResponse const&) = delete;
    ~ServerResponse();   // closes a file that was never sent
};

// Receives a request body as it streams in, on a server thread. A piece may end the exchange by answering a
// response (for example 413): the rest of the body is then dropped unread, and that answer closes the connection.
class RequestBody {
public:
    virtual ~RequestBody() = default;
    virtual std::optional<ServerResponse> write(std::string_view piece) = 0;
};

// The answer to one request, given once, from any thread, now or later. The connection waits (without holding a
// server thread) until it is given; a request whose connection has gone, or whose server stopped, drops it.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void send(ServerResponse response) = 0;
};

// What a server does with requests. Both calls come on server threads, several at once.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // The header is in. Answer at once (the body is then not read), or set `body` to receive it, or neither (a
    // body is read and dropped).
    virtual std::optional<ServerResponse> headersReceived(ServerRequest const& request,
                                                          std::unique_ptr<RequestBody>& body) = 0;
    // The body has been read into `body` (null when there was none to receive). Answer through `reply`.
    virtual void requestComplete(ServerRequest const& request, RequestBody* body, std::shared_ptr<Reply> reply) = 0;
};

struct HttpServerOptions {
    std::string address = "0.0.0.0";   // an IPv4 address to listen on
    std::uint16_t port = 0;             // 0: a free port chosen by the system
    unsigned threads = 4;
};

// An embedded HTTP/1.1 server over libmicrohttpd, streaming bodies both ways (files are sent without copying).
// Start and stop on one thread (the main thread in the app); requests run on the server's own threads. Stopping
// closes every connection (a request still waiting for its reply gets a 503 where it can still be sent) and
// returns once no handler runs; it never waits for a reply that has not been given.
class HttpServer {
public:
    HttpServer(HttpServerOptions options, std::shared_ptr<HttpHandler> handler);
    ~HttpServer();
    HttpServer(HttpServer const&) = delete;
    HttpServer& operator=(HttpServer const&) = delete;

    fnd::Status start();
    void stop();
    bool isRunning() const;
    // The port listened on while running (the chosen one when the options said 0), else 0.
    std::uint16_t port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Percent-decoding of a URL piece; nullopt for a "%" not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// The first IPv4 address of an interface that is up and not loopback ("" when there is none).
std::string firstNonLoopbackIPv4();

}

namespace net {

// A file as an answer: 200 with its bytes, or 206 for a "Range" header of one range (with "Content-Range") or of
// several (multipart/byteranges), 416 when no range is satisfiable; a "Range" that cannot be parsed is ignored.
// Every answer carries "Accept-Ranges: bytes". nullopt when `path` is not a non-empty regular file (a link is not
// followed).
std::optional<ServerResponse> fileResponse(std::string const& path, std::optional<std::string> const& range,
                                           HttpHeaders headers = {});

// A multipart/form-data body whose first part is streamed into a new file of `folder` (created exclusively, mode
// 0600, named by a fresh UUID). The part's field name and file name are read from its "Content-Disposition".
// The file is removed when the body is incomplete or malformed, when writing fails, and when the receiver is
// destroyed without `takeFile()`. Bodies beyond `maxBytes` are refused with 413 as they arrive. Server threads.
class MultipartFileReceiver : public RequestBody {
public:
    // nullptr when the content type is not multipart/form-data with a boundary.
    // `backslashEscapes`: a backslash in a quoted file name escapes the next character (old browsers sent raw
    // Windows paths instead).
    static std::unique_ptr<MultipartFileReceiver> make(std::string_view contentType, std::string folder,
                                                       std::uint64_t maxBytes, bool backslashEscapes = true);
    ~MultipartFileReceiver() override;

    std::optional<ServerResponse> write(std::string_view piece) override;

    // The first part was read to its closing boundary.
    bool isComplete() const { return m_state == State::Done; }
    std::string const& fieldName() const { return m_fieldName; }
    std::string const& fileName() const { return m_fileName; }
    // The file's path, handed over: the receiver no longer removes it ("" when there is none).
    std::string takeFile();

private:
    enum class State { Preamble, Headers, Data, Done, Failed };
    MultipartFileReceiver(std::string boundary, std::string folder, std::uint64_t maxBytes, bool backslashEscapes);
    std::optional<ServerResponse> fail(int status);
    bool parseHeaders(std::string_view headers);
    bool emit(std::string_view data);

    std::string m_delimiter;   // CRLF "--" boundary
    std::string m_folder;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_received = 0;
    bool m_backslashEscapes = true;
    State m_state = State::Preamble;
    std::string m_buffer;
    std::string m_fieldName, m_fileName, m_path;
    int m_fd = -1;
};

// A fresh random UUID text (version 4).
std::string randomUUID();

}
