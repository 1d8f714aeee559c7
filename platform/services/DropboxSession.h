#pragma once
#include <functional>
#include <memory>
#include <string>

namespace svc {

// The Dropbox account's sign-in: the build's app key, the browser sign-in whose redirect comes back to the app
// as "db-<app key>://2/token#access_token=...&state=...", and the access token, kept in the keychain item
// "dropbox_access_token" only. Linked means a token is stored. Without an app key the session is not configured:
// it opens nothing and takes no redirect. Main thread.
class DropboxSession {
public:
    static constexpr char const* kKeychainItem = "dropbox_access_token";
    static constexpr char const* kDefaultAuthorizeURL = "https://www.dropbox.com/oauth2/authorize";
    // Posted on the default centre, with the session as its object, when a sign-in stores a token and at unlink.
    static constexpr char const* kLinkDidChange = "DropboxSessionLinkDidChange";

    // NotLinked: our redirect, but the person declined or the token could not be stored.
    enum class Redirect { NotOurs, Linked, NotLinked };

    static DropboxSession& shared();
    static void resetSharedForTesting();

    DropboxSession();
    ~DropboxSession();

    void setupWithAppKey(std::string appKey);
    bool isConfigured() const;
    void setAuthorizeURL(std::string url);

    // The address the sign-in page sends the person back to.
    std::string redirectURL() const;
    // Opens the sign-in page through `openURL` with a fresh state; false when not configured or not opened.
    bool authorize(std::function<bool(std::string const&)> const& openURL);
    // Takes the sign-in redirect when its scheme names this app key, its path is the token path and its state is
    // the one the running sign-in sent; anything else is NotOurs and changes nothing.
    Redirect handleRedirectURL(std::string const& url);

    bool isLinked() const;
    std::string accessToken() const;   // empty when not linked
    void unlink();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
