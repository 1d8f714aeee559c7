#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"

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

    static constexpr char const* kDefaultTokenURL = "https://api.dropboxapi.com/oauth2/token";

    // NotLinked: our redirect, but the person declined or the token could not be stored. Exchanging: our loopback
    // redirect with a code; the token request is under way.
    enum class Redirect { NotOurs, Linked, NotLinked, Exchanging };

    static DropboxSession& shared();
    static void resetSharedForTesting();

    DropboxSession();
    ~DropboxSession();

    void setupWithAppKey(std::string appKey);
    bool isConfigured() const;
    void setAuthorizeURL(std::string url);
    void setTokenURL(std::string url);
    // A loopback way back ("http://127.0.0.1:PORT/PATH"): the sign-in then asks for a code with a proof key (S256),
    // and its redirect's code is exchanged for the token. Empty: the app's own address scheme, token in the fragment.
    void setRedirectURL(std::string url);

    // The address the sign-in page sends the person back to.
    std::string redirectURL() const;
    // Opens the sign-in page through `openURL` with a fresh state; false when not configured or not opened.
    bool authorize(std::function<bool(std::string const&)> const& openURL);
    // Takes the sign-in redirect when its scheme names this app key, its path is the token path and its state is
    // the one the running sign-in sent; anything else is NotOurs and changes nothing. A loopback redirect's code
    // is exchanged, and `exchanged` gets whether a token was stored (error code 1: declined or refused).
    Redirect handleRedirectURL(std::string const& url, std::function<void(fnd::Status)> exchanged = {});

    bool isLinked() const;
    std::string accessToken() const;   // empty when not linked
    void unlink();

private:
    Redirect exchangeCode(std::string const& url, std::function<void(fnd::Status)> exchanged);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
