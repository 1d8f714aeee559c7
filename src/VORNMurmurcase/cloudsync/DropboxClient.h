#pragma once
#include <functional>
#include <memory>
#include <string>

// What the library asks of the Dropbox client: a signed-in check, and the move and the deletion of a remote path,
// each answered once on the main thread. The Dropbox sync provides the client; until one is set the app is
// signed out. Main thread only.
class DropboxClient {
public:
    struct Reply {
        bool ok = false;
        int httpStatus = 0;   // of a failed request; 409 is an endpoint error such as a missing path
        std::string error;
    };
    using Completion = std::function<void(Reply const&)>;

    virtual ~DropboxClient() = default;
    virtual bool isSignedIn() const = 0;
    virtual void moveV2(std::string const& fromPath, std::string const& toPath, Completion completion) = 0;
    virtual void deleteV2(std::string const& path, Completion completion) = 0;
};

namespace svc {
class DropboxApi;
}

namespace cloudsync {

// The app's one client, or null while there is none (signed out).
std::shared_ptr<DropboxClient> sharedDropboxClient();
void setSharedDropboxClient(std::shared_ptr<DropboxClient> client);

// Where the Dropbox API is spoken to: the service settings' addresses (empty: the public service).
struct DropboxEndpoints {
    std::string apiURL;
    std::string contentURL;
    std::string caFile;
};

// Makes the shared client follow the Dropbox session: a client over the API with the session's token while it is
// linked, none after unlink. Call once at start-up, after the session is set up.
void installDropboxClient(DropboxEndpoints endpoints);
// The API of the shared client, for the transfers and the sync; null while signed out.
std::shared_ptr<svc::DropboxApi> sharedDropboxApi();

}
