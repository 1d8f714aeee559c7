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

namespace net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One piece of a body made of parts: `bytes`, or, when `file` is set, `length` bytes of that file from `offset`
// (-1: to the end).
struct HttpBodyPart {
    std::string bytes;
    std::string file;
    std::uint64_t offset = 0;
    std::int64_t length = -1;
};

// One HTTP exchange. The body comes from `body`, or, when `bodyFile` is set, from `bodyLength` bytes of that file
// starting at `bodyOffset` (-1: to the end), or, when `bodyParts` is not empty, from those parts in order. The response goes to memory, or into `responseFile` when it is set
// (written to a temporary beside it and renamed only when the exchange completed).
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::string bodyFile;
    std::uint64_t bodyOffset = 0;
    std::int64_t bodyLength = -1;
    std::vector<HttpBodyPart> bodyParts;
    std::string responseFile;
    double connectTimeout = 30;   // seconds to establish the connection
    double idleTimeout = 60;      // seconds with no byte moving either way; 0: none
    std::string caFile;           // trusted certificates instead of the system's; peers are always verified
};

// The outcome. `status` fails only when the exchange itself failed (refused, timed out, TLS, file error); an
// HTTP error such as 404 is a completed exchange with `statusCode` 404.
struct HttpResponse {
    fnd::Status status;
    long statusCode = 0;
    HttpHeaders headers;          // as received, names as the server spelled them
    std::string body;             // empty when the response went to a file

    // The last header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    bool isSuccess() const { return status.ok && statusCode >= 200 && statusCode < 300; }
};

struct HttpProgress {
    std::uint64_t sent = 0;
    std::uint64_t sendTotal = 0;       // 0 when unknown
    std::uint64_t received = 0;
    std::uint64_t receiveTotal = 0;    // 0 when unknown
};

// Codes in HttpResponse::status.code for failures of the exchange.
enum HttpError : int {
    kHttpCancelled = 1,
    kHttpTimedOut = 2,
    kHttpCannotConnect = 3,
    kHttpTls = 4,
    kHttpFile = 5,           // the file to send cannot be read, or the received file cannot be written
    kHttpBadRequest = 6,
    kHttpTransport = 7,
    kHttpIncomplete = 8,     // the server closed before the whole answer came
    kHttpTooLarge = 9,       // an answer kept in memory grew past kHttpMaxBodyInMemory
    kHttpBodyChanged = 10,   // the file being sent shrank or failed while it was sent
    kHttpInsecure = 11,      // plain http to a host other than this machine
};

// The most an answer kept in memory may hold; larger answers belong in a response file.
inline constexpr std::size_t kHttpMaxBodyInMemory = 4 * 1024 * 1024;

// A request in flight. Main thread only. After cancel() returns, neither the completion nor the progress
// handler runs.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;   // the completion has run, or the task was cancelled
};

// Runs requests over libcurl, each on a thread of its own. Only https reaches other hosts; plain http is allowed
// to this machine's loopback addresses alone. Call from the main thread; the progress handler and
// the completion run on the main run loop.
class HttpClient {
public:
    using Completion = std::function<void(HttpResponse)>;
    using ProgressHandler = std::function<void(HttpProgress const&)>;

    static HttpClient& shared();

    std::shared_ptr<HttpTask> send(HttpRequest request, Completion completion, ProgressHandler progress = {});
};

// Percent-encodes everything but unreserved characters (RFC 3986), for query values and path segments.
std::string urlEncode(std::string_view text);

}
