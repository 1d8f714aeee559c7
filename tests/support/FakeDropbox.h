#pragma once
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class LoopbackServer;

// A Dropbox app folder on 127.0.0.1, speaking the HTTP API v2 routes the app calls, backed by a folder on disk.
// Paths are found without letter case and answered with the stored case, as the service does. The Bearer token is
// checked; upload-session offsets are checked; bodies go to and come from disk. Faults can be scripted per route
// and listings can carry extra entries. Thread-safe; the server answers on its own threads.
class FakeDropbox {
public:
    struct Fault {
        enum class Kind {
            Status,     // answer `status` with `body` (a 409's error JSON, or any other body)
            Delay,      // answer nothing for `seconds`, then answer normally
            Drop,       // answer with a body cut off in its middle (the connection closes)
            NoLength,   // a download answered without Content-Length
            Stall,      // stop moving the body (the request's, or a download's) for `seconds` after its first piece
        };
        Kind kind = Kind::Status;
        int status = 500;
        std::string body = "{}";
        double seconds = 0;
    };

    struct LoggedRequest {
        std::string route;                                   // "files/upload"
        std::vector<std::pair<std::string, std::string>> headers;   // as received
        std::string argument;                                 // the JSON argument as sent (body or header)
        std::size_t bodyBytes = 0;
    };

    FakeDropbox(std::string root, std::string token);
    ~FakeDropbox();

    // Listens on 127.0.0.1 at `port` (0: a free one). False when it could not.
    bool start(int port = 0);
    void stop();
    int port() const;
    std::string url() const;   // "http://127.0.0.1:PORT"

    // The next request of `route` ("files/upload") meets `fault` (faults of a route are met in order).
    void addFault(std::string const& route, Fault fault);
    void setPageSize(int entries);
    // Listings of the whole folder carry this entry as well (a file metadata JSON).
    void addListingEntry(nlohmann::json entry);
    std::vector<LoggedRequest> log() const;

    // A 409's body for a route error with these tags, nested as the service nests them.
    static std::string routeError(std::vector<std::string> const& tags);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
