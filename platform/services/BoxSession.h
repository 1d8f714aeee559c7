#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Status.h"
#include "foundation/Value.h"

namespace net {
class HttpTask;
class ChainedTask;
struct HttpRequest;
struct HttpResponse;
struct HttpProgress;
}

namespace svc {

// An entry of a Box folder.
struct BoxItem {
    std::string type;   // "folder", "file", "web_link"
    std::string name;
    std::string id;
};

// The Box account's OAuth 2 session: the build's client identifier and secret, the access token with its expiry
// and the refresh token, kept in memory only (whoever wants the refresh token kept stores it in the keychain on
// the notifications below). Requests go through net::HttpClient to the base URLs, which default to the public
// service and are settings for tests. Without a client identifier the session is not configured and sends
// nothing. Main thread; notifications are posted on the main thread with the session as object.
class BoxSession {
public:
    static constexpr char const* kDidBecomeAuthenticated = "BoxOAuth2SessionDidBecomeAuthenticated";
    static constexpr char const* kDidRefreshTokens = "BoxOAuth2SessionDidRefreshTokens";
    static constexpr char const* kDidReceiveAuthenticationError = "BoxOAuth2SessionDidReceiveAuthenticationError";
    static constexpr char const* kDidReceiveRefreshError = "BoxOAuth2SessionDidReceiveRefreshError";
    static constexpr char const* kDidLogOut = "BoxOAuth2SessionDidLogOut";
    // The tokens a signed-out session holds in place of real ones.
    static constexpr char const* kInvalidAccessToken = "INVALID_ACCESS_TOKEN";
    static constexpr char const* kInvalidRefreshToken = "INVALID_REFRESH_TOKEN";

    static constexpr char const* kDefaultAPIBaseURL = "https://api.box.com/2.0";
    static constexpr char const* kDefaultTokenURL = "https://api.box.com/oauth2/token";
    static constexpr char const* kDefaultAuthorizeURL = "https://account.box.com/api/oauth2/authorize";
    static constexpr char const* kDefaultUploadBaseURL = "https://upload.box.com/api/2.0";
    static constexpr int kPageSize = 1000;

    // Failure codes in fnd::Status::code, beside the service's HTTP status of a refused request. kNotSignedIn
    // (no sign-in, or the service refused it) is the code a send run ends on without a message; an exchange that
    // timed out or whose connection failed or broke off carries kTimedOut or kConnectionLost, any other failure of
    // the exchange its net::HttpError code.
    enum Error : int {
        kNotSignedIn = 1,
        kTimedOut = -1001,
        kConnectionLost = -1005,
        kNotConfigured = -2000,
        kBadReply = -2001,
    };

    static BoxSession& shared();
    // Tests: the shared session as new, with any request in flight dropped.
    static void resetSharedForTesting();

    BoxSession();
    ~BoxSession();
    BoxSession(BoxSession const&) = delete;
    BoxSession& operator=(BoxSession const&) = delete;

    void setClientID(std::string clientID, std::string clientSecret);
    bool isConfigured() const;
    std::string const& clientID() const;

    void setAPIBaseURL(std::string url);
    void setTokenURL(std::string url);
    void setAuthorizeURL(std::string url);
    void setUploadBaseURL(std::string url);
    // Seconds without a byte moving either way before a request gives up as timed out (60).
    void setIdleTimeout(double seconds);
    // Where the sign-in page sends the person back; empty: the address registered with the service.
    void setRedirectURI(std::string uri);
    std::string const& redirectURI() const;

    std::string const& accessToken() const;
    void setAccessToken(std::string token);
    fnd::Date accessTokenExpiration() const;
    void setAccessTokenExpiration(fnd::Date date);
    std::string const& refreshToken() const;
    void setRefreshToken(std::string token);
    // An access token that has not expired.
    bool isAuthorized() const;
    // Signs out: the invalid tokens take the real ones' places, expired, and kDidLogOut is posted.
    void logOut();

    // The sign-in page's address, carrying a fresh state that the redirect must bring back.
    std::string authorizeURL();
    // Takes the sign-in page's redirect: when it is ours (redirect address and state match) its code is exchanged
    // for tokens, which ends in kDidBecomeAuthenticated or kDidReceiveAuthenticationError. Answers whether the URL
    // was taken; a foreign URL changes nothing.
    bool performAuthorizationCodeGrant(std::string const& redirectURL);

    // Exchanges the refresh token for new tokens: kDidRefreshTokens, or kDidReceiveRefreshError on a refusal (not
    // on a time-out or a lost connection).
    // Refreshes asked for while one runs share its outcome. When the refresh token is replaced while the request
    // runs (a sign-out), its answer is dropped and the waiters fail.
    void refreshTokens(std::function<void(fnd::Status)> done = {});

    // GET folders/<id>: the folder's information as the service answers it. An expired access token is
    // refreshed first; without any token kDidReceiveRefreshError is posted (the sign-in page answers it).
    void folderInfo(std::string const& folderID, std::function<void(fnd::Value)> success = {},
                    std::function<void(fnd::Status)> failure = {});

    // A failure of the calls below: the exchange's own (the codes above) or the service's refusal, whose HTTP
    // status is then `httpStatus` (0 otherwise).
    using Failure = std::function<void(fnd::Status status, long httpStatus)>;

    // Every entry of the folder, page after page, in the service's order. The returned task cancels whichever
    // request runs; callbacks come on the main thread unless it was cancelled.
    std::shared_ptr<net::HttpTask> folderItems(std::string const& folderID,
                                               std::function<void(std::vector<BoxItem>)> success, Failure failure);
    // A folder `name` in `parentID`; success gets the new folder.
    std::shared_ptr<net::HttpTask> createFolder(std::string const& name, std::string const& parentID,
                                                std::function<void(BoxItem)> success, Failure failure);
    // The file at `path` into `parentID` under `name`, streamed from disk in a multipart body; progress gets the
    // body's length and the bytes sent.
    std::shared_ptr<net::HttpTask> uploadFile(std::string const& path, std::string const& name,
                                              std::string const& parentID, std::function<void()> success,
                                              Failure failure,
                                              std::function<void(std::uint64_t total, std::uint64_t sent)> progress = {});

private:
    void sendAuthorized(std::shared_ptr<net::ChainedTask> task,
                        std::function<net::HttpRequest(std::string const& token)> make,
                        std::function<void(net::HttpResponse)> done,
                        std::function<void(net::HttpProgress const&)> progress = {});

    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}
