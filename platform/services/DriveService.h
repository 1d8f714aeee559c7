#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Status.h"
#include "services/GoogleAuthorization.h"

namespace svc {

// One file or folder of a Drive, as files.list and files.create answer it.
struct DriveFile {
    std::string identifier;
    std::string name;
    std::string mimeType;
    bool trashed = false;
};

inline constexpr char const* kDriveFolderMimeType = "application/vnd.google-apps.folder";

// Where the Drive is spoken to; tests point these at 127.0.0.1.
struct DriveEndpoints {
    std::string apiURL = "https://www.googleapis.com/drive/v3";
    std::string uploadURL = "https://www.googleapis.com/upload/drive/v3";
    std::string tokenURL = "https://oauth2.googleapis.com/token";
    std::string clientID;
};

// A request of the Drive service under way; cancel() stops it and its completion never runs.
class DriveTicket {
public:
    virtual ~DriveTicket() = default;
    virtual void cancel() = 0;
};

// The app's one Google Drive service, speaking version 3 of the Drive API through platform/net. Its authorizer is
// the signed-in account's authorisation; signed in means it has one. An expired or refused access token is
// refreshed once from the refresh token (the new tokens go back to the keychain item "GoogleAuthorization"); 5xx,
// 429 and network failures are tried again with growing pauses, a few times. Tokens and upload session URLs are
// never logged. Main thread; completions run on the main thread.
// A failure's code is the HTTP status, a network failure's code of platform/net, or kRefused (1, the code that ends
// a send run without an alert) when Google refused the sign-in: a 401 after the refresh, or a refresh refused or
// impossible.
class DriveService {
public:
    static constexpr int kRefused = 1;

    static DriveService& shared();

    void setAuthorizer(std::optional<GoogleAuthorization> authorization);
    std::optional<GoogleAuthorization> const& authorizer() const { return m_authorizer; }
    bool isAuthorized() const { return m_authorizer.has_value(); }

    void setEndpoints(DriveEndpoints endpoints) { m_endpoints = std::move(endpoints); }
    DriveEndpoints const& endpoints() const { return m_endpoints; }
    // The pauses before the second, third, ... attempt of a failed request.
    void setRetryDelays(std::vector<double> seconds) { m_retryDelays = std::move(seconds); }

    using ListCompletion = std::function<void(std::vector<DriveFile> files, fnd::Status status)>;
    using FileCompletion = std::function<void(std::optional<DriveFile> file, fnd::Status status)>;
    using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

    // files.list with the query `q`, every page.
    std::shared_ptr<DriveTicket> listFiles(std::string const& query, ListCompletion completion);
    // files.create of a folder; `parents` empty puts it at the top.
    std::shared_ptr<DriveTicket> createFolder(std::string const& name, std::vector<std::string> const& parents,
                                              FileCompletion completion);
    // files.create with the file's bytes as its media, in a resumable upload streamed from the file.
    std::shared_ptr<DriveTicket> uploadFile(std::string const& path, std::string const& name,
                                            std::string const& mimeType, std::vector<std::string> const& parents,
                                            UploadProgress progress, FileCompletion completion);

    struct Call;   // one request with its retries and refresh, in DriveService.cpp

private:
    std::optional<GoogleAuthorization> m_authorizer;
    DriveEndpoints m_endpoints;
    std::vector<double> m_retryDelays { 1, 2, 4 };
};

}
