#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Status.h"

namespace net {
class HttpTask;
}

namespace svc {

// A signed-in Google account's tokens, as the keychain keeps them (JSON text under one item). Any thread.
struct GoogleAuthorization {
    std::string accessToken;
    std::string refreshToken;
    fnd::Date expiration { 0 };
    std::string scope;

    // A refresh token, or an access token that has not expired.
    bool canAuthorize() const;
    std::string toKeychainData() const;
    // None for empty or unreadable data.
    static std::optional<GoogleAuthorization> fromKeychainData(std::string const& data);
};

// What a Google sign-in asks for.
struct GoogleAuthorizationRequest {
    std::string authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string tokenEndpoint = "https://oauth2.googleapis.com/token";
    std::string clientID;
    std::string redirectURL;          // the reversed client identifier as scheme, path "oauthredirect"
    std::vector<std::string> scopes;
};

// The endpoints an OpenID issuer names in its discovery document.
struct GoogleServiceConfiguration {
    std::string authorizationEndpoint;
    std::string tokenEndpoint;

    static constexpr char const* kIssuer = "https://accounts.google.com";
    // Reads "<issuer>/.well-known/openid-configuration"; `done` gets none when it cannot be read or names no
    // endpoints. `done` runs on the main thread unless the returned task is cancelled first.
    static std::shared_ptr<net::HttpTask> discover(std::string const& issuer,
                                                   std::function<void(std::optional<GoogleServiceConfiguration>)> done);
};

// One running Google sign-in in the browser (authorisation code with PKCE). The app's URL handling offers it every
// URL; it takes only its own redirect (same scheme and path, its state), exchanges the code and reports the
// tokens, or none with the reason. Main thread; the completion runs once, on the main thread.
class GoogleAuthorizationFlow {
public:
    using Completion = std::function<void(std::optional<GoogleAuthorization>, fnd::Status)>;
    // Code 1 for a sign-in the user left or Google refused, as in every service client.
    enum Error : int { kCancelled = 1, kRefused = kCancelled };

    // Opens the sign-in page through `openURL`; null when the request has no client identifier or redirect, or
    // the page could not be opened (the completion has then run).
    static std::shared_ptr<GoogleAuthorizationFlow> present(GoogleAuthorizationRequest request,
                                                            std::function<bool(std::string const&)> const& openURL,
                                                            Completion completion);
    ~GoogleAuthorizationFlow();

    // Answers whether the URL was this flow's redirect; after a yes the flow is done with the browser, and its code
    // exchange reports to the completion even when the flow is let go (cancel() stops it).
    bool resumeExternalUserAgentFlowWithURL(std::string const& url);
    void cancel();

    GoogleAuthorizationFlow(GoogleAuthorizationRequest request, Completion completion);

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
