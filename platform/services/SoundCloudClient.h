#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Status.h"
#include "net/HttpClient.h"

namespace svc {

// The SoundCloud account: the build's client identifier and secret and the app's redirect address
// ("vornmurmurcase://oauth"), a browser sign-in whose code comes back on that address and is exchanged for an
// access token, kept in the keychain item "soundcloud_access_token" only. Without the identifier and secret the
// client is not configured and sends nothing. Main thread; completions on the main thread.
class SoundCloudClient {
public:
    static constexpr char const* kKeychainItem = "soundcloud_access_token";
    static constexpr char const* kDefaultAuthorizeURL = "https://secure.soundcloud.com/authorize";
    static constexpr char const* kDefaultTokenURL = "https://secure.soundcloud.com/oauth/token";
    static constexpr char const* kDefaultApiURL = "https://api.soundcloud.com";

    // kRefused (1, the code that ends a send run without an alert): the user declined or SoundCloud refused the
    // sign-in or the account's token.
    enum Error : int { kRefused = 1, kDeclined = kRefused, kNotConfigured = 2, kStore = 4 };
    using Completion = std::function<void(fnd::Status)>;

    // A request parameter: a text field, or, with `isFile`, a file whose path is `value`, streamed from disk.
    struct Parameter {
        std::string name;
        std::string value;
        bool isFile = false;
    };
    using ProgressHandler = std::function<void(std::uint64_t sent, std::uint64_t total)>;
    using ResponseHandler = std::function<void(net::HttpResponse)>;

    static SoundCloudClient& shared();
    static void resetSharedForTesting();

    SoundCloudClient();
    ~SoundCloudClient();

    void setClientID(std::string clientID, std::string secret, std::string redirectURL);
    bool isConfigured() const;
    std::string const& redirectURL() const;
    // The address the next sign-in comes back on (a loopback listener's).
    void setRedirectURL(std::string url);
    void setAuthorizeURL(std::string url);
    void setTokenURL(std::string url);
    // The API's base address; resources are relative to it.
    void setApiURL(std::string url);

    // Opens the sign-in page through `openURL`; `done` runs once the redirect was taken and the code exchanged.
    bool requestAccess(std::function<bool(std::string const&)> const& openURL, Completion done);
    // Takes the redirect when it is the configured address with the running sign-in's state.
    bool handleRedirectURL(std::string const& url);

    bool hasAccount() const;
    std::string accessToken() const;
    void removeAccess();

    // Sends `parameters` as multipart form data with `method` to `resource` of the API, signed with the account's
    // token (in a header only). Both handlers run on the main thread; after the handle's cancel() neither runs.
    // Without an account the response handler gets a failure at once and no handle comes back. An answer 401 (the
    // token refused) comes as a failure with kRefused.
    std::shared_ptr<net::HttpTask> performMethod(std::string const& method, std::string const& resource,
                                                 std::vector<Parameter> const& parameters, ProgressHandler progress,
                                                 ResponseHandler response);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
