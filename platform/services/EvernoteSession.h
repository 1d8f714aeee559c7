#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"

namespace svc {

// The Evernote account's session: the service host and the build's consumer key and secret, the OAuth 1 sign-in
// in the browser whose callback comes back to the app as "en-<consumer key>://response?oauth_token=...&
// oauth_verifier=...", and the authentication token, kept in the keychain item "evernote_auth_token" only (the
// note store address beside it). Without the host, key and secret the session is not configured and sends
// nothing. Main thread; completions on the main thread.
class EvernoteSession {
public:
    static constexpr char const* kKeychainItem = "evernote_auth_token";

    // Code 1 for a sign-in the user left or Evernote refused, as in every service client.
    enum Error : int { kCancelled = 1, kRefused = kCancelled, kNotConfigured = 2, kStore = 4 };
    using Completion = std::function<void(fnd::Status)>;

    static EvernoteSession& shared();
    static void resetSharedForTesting();

    EvernoteSession();
    ~EvernoteSession();

    // `host` is a host name ("www.example.com", spoken to over HTTPS) or a base URL with its scheme.
    void setSharedSessionWithHost(std::string host, std::string consumerKey, std::string consumerSecret);
    bool isConfigured() const;
    std::string const& host() const;
    // "en-" followed by the consumer key; the app's URL handling hands this scheme's URLs to handleOpenURL.
    std::string callbackScheme() const;

    // A loopback way back ("http://127.0.0.1:PORT/PATH") in place of the app's scheme; empty: the scheme.
    void setCallbackURL(std::string url);

    // Asks the service for a temporary token, then opens its sign-in page through `openURL`; `done` runs when
    // the callback was taken and the token exchanged, or when the sign-in ended otherwise.
    void authenticate(std::function<bool(std::string const&)> openURL, Completion done);
    // Takes the callback of the running sign-in (our scheme and its temporary token); answers whether it did.
    bool handleOpenURL(std::string const& url);
    // The app is in front again: a sign-in still waiting for the app scheme's callback has been left by the
    // person and ends as cancelled (a later callback is refused). One coming back on a loopback callback waits on:
    // the desktop's focus comes back to the app while the browser still shows the page, and the listener ends it.
    void handleDidBecomeActive();
    // Ends a sign-in still waiting for its callback as cancelled (a later callback is refused).
    void cancelAuthentication();

    // Asks the user store (<host>/edam/user, Thrift binary) for the signed-in user: success when it answers with
    // one, otherwise the reason (kRefused for an exception or an answer without a user).
    void getUser(Completion done);

    bool isAuthenticated() const;
    std::string authenticationToken() const;
    std::string noteStoreURL() const;
    void logout();

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
