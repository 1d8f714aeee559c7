#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"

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

    enum Error : int { kNotConfigured = 1, kDeclined = 2, kRefused = 3, kStore = 4 };
    using Completion = std::function<void(fnd::Status)>;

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

    // Opens the sign-in page through `openURL`; `done` runs once the redirect was taken and the code exchanged.
    bool requestAccess(std::function<bool(std::string const&)> const& openURL, Completion done);
    // Takes the redirect when it is the configured address with the running sign-in's state.
    bool handleRedirectURL(std::string const& url);

    bool hasAccount() const;
    std::string accessToken() const;
    void removeAccess();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
