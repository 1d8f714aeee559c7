#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace svc {

// One file or folder entry of the account's app folder.
struct DropboxMetadata {
    bool isFolder = false;
    std::string name;
    std::string pathDisplay;
    std::string pathLower;
    std::string rev;
    std::int64_t size = 0;
};

// A request's failure. A route error is the service's answer 409 with its tags ("path", "not_found"); a request
// error has the HTTP status of any other failed answer, or, for a failure of the exchange itself, a system code:
// kCancelled for our own cancel, kTimedOut, kConnectionLost, kCannotConnect, kSecureConnection, kLocalFile, kBadURL
// (an address refused before sending) or kBadAnswer (an answer that is not what the route promises).
struct DropboxError {
    static constexpr int kCancelled = -999;
    static constexpr int kBadURL = -1000;
    static constexpr int kTimedOut = -1001;
    static constexpr int kCannotConnect = -1004;
    static constexpr int kConnectionLost = -1005;
    static constexpr int kBadAnswer = -1017;
    static constexpr int kSecureConnection = -1200;
    static constexpr int kLocalFile = -3001;

    bool isRouteError = false;
    std::vector<std::string> routeTags;   // outermost first
    long httpStatus = 0;
    int systemCode = 0;
    std::string description;              // for the person; never holds a header or the token

    // The route error's tags begin with these.
    bool hasTags(std::vector<std::string> const& prefix) const;
};

struct DropboxListResult {
    std::vector<DropboxMetadata> entries;
    std::string cursor;
    bool hasMore = false;
};

enum class DropboxWriteMode { Add, Overwrite };

struct DropboxCommit {
    std::string path;
    DropboxWriteMode mode = DropboxWriteMode::Add;
    bool autorename = false;
};

// A request in flight. cancel() makes its completion run once, later on the main loop, with kCancelled, and no
// progress after it.
class DropboxTask {
public:
    virtual ~DropboxTask() = default;
    virtual void cancel() = 0;
};

// Progress of a transfer: the bytes of this call, their running total, and the total expected (0 when unknown).
using DropboxProgress = std::function<void(std::int64_t written, std::int64_t totalWritten, std::int64_t expected)>;

// The Dropbox HTTP API v2 of the signed-in account: RPC routes as JSON posts to the API address, content routes
// with their argument in the Dropbox-API-Arg header to the content address. Every handler runs once, on the main
// loop, with either a result or an error. Addresses must be https, or http to 127.0.0.1 (the test servers).
// Main thread.
class DropboxApi {
public:
    static constexpr char const* kDefaultApiURL = "https://api.dropboxapi.com";
    static constexpr char const* kDefaultContentURL = "https://content.dropboxapi.com";
    static constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

    struct Config {
        std::string apiURL = kDefaultApiURL;
        std::string contentURL = kDefaultContentURL;
        std::function<std::string()> token;   // read at each request
        std::string caFile;                   // trusted certificates instead of the system's
        double connectTimeout = 30;
        double idleTimeout = 60;
    };

    template <class T> using Handler = std::function<void(std::optional<T> const&, DropboxError const&)>;
    using Done = std::function<void(DropboxError const*)>;   // null: success

    explicit DropboxApi(Config config);
    ~DropboxApi();

    // An address that is neither https nor http to 127.0.0.1 is refused; the handlers then fail at once.
    static bool isAllowedBaseURL(std::string const& url);
    // The Dropbox-API-Arg value: JSON with \uXXXX for DEL, every control character and every non-ASCII one.
    static std::string headerArgument(std::string const& json);

    std::shared_ptr<DropboxTask> getMetadata(std::string const& path, Handler<DropboxMetadata> handler);
    std::shared_ptr<DropboxTask> upload(std::string const& localFile, DropboxCommit const& commit,
                                        Handler<DropboxMetadata> handler, DropboxProgress progress = {});
    std::shared_ptr<DropboxTask> uploadSessionStart(std::string data, Handler<std::string> handler,
                                                    DropboxProgress progress = {});
    std::shared_ptr<DropboxTask> uploadSessionAppendV2(std::string const& sessionId, std::int64_t offset,
                                                       std::string data, Done handler, DropboxProgress progress = {});
    std::shared_ptr<DropboxTask> uploadSessionFinish(std::string const& sessionId, std::int64_t offset,
                                                     DropboxCommit const& commit, std::string data,
                                                     Handler<DropboxMetadata> handler, DropboxProgress progress = {});
    std::shared_ptr<DropboxTask> deleteV2(std::string const& path, Handler<DropboxMetadata> handler);
    std::shared_ptr<DropboxTask> moveV2(std::string const& from, std::string const& to,
                                        Handler<DropboxMetadata> handler);
    // Into `localFile`; an existing file there is replaced only with `mayReplace` (else the download fails with
    // kLocalFile before anything is sent). Nothing is left at `localFile` unless the download completed.
    std::shared_ptr<DropboxTask> download(std::string const& path, std::string const& localFile, bool mayReplace,
                                          Handler<DropboxMetadata> handler, DropboxProgress progress = {});
    std::shared_ptr<DropboxTask> listFolder(std::string const& path, bool recursive,
                                            Handler<DropboxListResult> handler);
    std::shared_ptr<DropboxTask> listFolderContinue(std::string const& cursor, Handler<DropboxListResult> handler);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
