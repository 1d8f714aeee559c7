#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Date.h"

namespace net {
class HttpTask;
}

// An access token is refreshed when it runs out within this many seconds.
inline constexpr double kOneDriveTokenMargin = 30;

// The build's service keys file: $MURMURCASE_SERVICE_KEYS, else the build's file.
std::string serviceKeysFilePath();
// The text values of a service keys file; empty when it is missing or unreadable. Never logged.
std::map<std::string, std::string> serviceKeyTexts(std::string const& path);

// Where the OneDrive pieces send their requests: settings of the build, read from the service keys file.
struct OneDriveSettings {
    std::string clientId;        // the app's OneDrive client id
    std::string clientSecret;
    std::string storageDomain;   // uploads go to https://cid-<user id>.<storageDomain>
    std::string storageURL;      // replaces that scheme and host when set (a test server)
    std::string tokenURL;        // the OAuth 2 token endpoint, https://<host>/oauth20_token.srf
    std::string authorizeURL;    // the sign-in page, https://<host>/oauth20_authorize.srf
    std::string caFile;          // certificates to trust instead of the system's (tests only)
    std::string apiURL = "https://apis.live.net/v5.0/";   // the REST API root, ending in "/"

    // The keys "oneDriveClientId", "oneDriveClientSecret", "oneDriveStorageDomain", "oneDriveTokenHost" (or the
    // whole addresses "oneDriveAuthorizeURL" and "oneDriveTokenURL"), "oneDriveApiURL" and "oneDriveStorageURL" (a
    // test server in place of the storage host) of the service keys file
    // ($MURMURCASE_SERVICE_KEYS, else the build's file); absent keys are empty.
    static OneDriveSettings fromServiceKeys();
    static OneDriveSettings fromServiceKeysFile(std::string const& path);
};

// What the fragment uploader needs of the OneDrive sign-in: the settings, the stored access token with its expiry,
// and the refresh-token grant. Main thread.
class OneDriveAccess {
public:
    virtual ~OneDriveAccess() = default;
    virtual OneDriveSettings const& settings() const = 0;
    virtual std::string accessToken() const = 0;
    virtual std::optional<fnd::Date> accessTokenExpires() const = 0;
    // Asks the token endpoint for a new access token with the stored refresh token. On success the new tokens and
    // their expiry are stored and `done` gets the access token; on any failure `done` gets nothing. `done` runs on
    // the main thread unless the returned task is cancelled first.
    virtual std::shared_ptr<net::HttpTask> refreshAccessToken(std::function<void(std::optional<std::string>)> done) = 0;
};

// The answer to one REST request: the user state it was sent with, and either the answer's JSON object or an
// error (code kAuthorizationFailed when the sign-in did not hold).
struct LiveOperation {
    static constexpr std::int64_t kAuthorizationFailed = 1;
    static constexpr std::int64_t kBadAnswer = 2;
    static constexpr std::int64_t kTransport = 3;

    std::string path;
    std::string userState;
    nlohmann::json result;   // an object on success
    bool failed = false;
    std::int64_t errorCode = 0;
    std::string errorDescription;
};

// The app-wide OneDrive client. Its tokens live in the keychain under the keys below; none is ever logged.
// Main thread.
class LiveConnectClient : public OneDriveAccess {
public:
    static constexpr char kTokenKey[] = "oneDriveToken";                 // USER_TOKEN_KEY
    static constexpr char kRefreshTokenKey[] = "oneDriveRefreshToken";   // USER_REFRESH_TOKEN_KEY
    static constexpr char kExpiresKey[] = "oneDriveExpires";             // USER_EXPIRES_KEY
    static constexpr char kScopesKey[] = "oneDriveScopes";               // USER_SCOPES_KEY
    static constexpr char kClientIdKey[] = "oneDriveClientID";           // USER_CLIENT_ID_KEY
    static constexpr char kSecretKey[] = "oneDriveSecret";               // USER_SECRET_KEY

    LiveConnectClient(OneDriveSettings settings, std::string userState);
    ~LiveConnectClient() override;

    std::string const& userState() const { return m_userState; }
    // The user counts as signed in while a refresh token is stored.
    bool hasSession() const;
    // Signs out: forgets the session's tokens, their expiry and scopes (the client identifier and secret stay).
    void logout(std::string userState);
    // Signs in: opens the sign-in page through `openURL` (the code flow with a proof key, S256, and a fresh state)
    // asking for `scopes` in their order; the answer comes back to handleRedirectURL at `redirectURI`. Once the code
    // is exchanged the session's items are stored: the tokens, the scopes joined by one blank, the expiry, the
    // client id and, only when the settings hold one, the secret (a public client sends none). `done` gets whether
    // a session came back, on the main thread.
    bool login(std::vector<std::string> const& scopes, std::string redirectURI,
               std::function<bool(std::string const&)> const& openURL, std::string userState,
               std::function<void(bool)> done);
    // Takes the answer of the sign-in under way, once: the redirect address and the state must be its own. False
    // for anything else, and the sign-in then goes on waiting.
    bool handleRedirectURL(std::string const& url);
    // Tests: point the client at other servers.
    void setSettings(OneDriveSettings settings) { m_settings = std::move(settings); }

    // GET of `path` relative to the API root with the access token (refreshed first when it runs out). `done` gets
    // the answer on the main thread unless the returned task is cancelled first.
    std::shared_ptr<net::HttpTask> getWithPath(std::string const& path, std::string const& userState,
                                               std::function<void(LiveOperation const&)> done);

    OneDriveSettings const& settings() const override { return m_settings; }
    std::string accessToken() const override;
    std::optional<fnd::Date> accessTokenExpires() const override;
    std::shared_ptr<net::HttpTask> refreshAccessToken(std::function<void(std::optional<std::string>)> done) override;

    // The form body of the refresh-token grant: five pairs joined by "&", each value form-encoded.
    static std::string buildRefreshTokenBodyData(std::string const& clientId, std::string const& refreshToken,
                                                 std::string const& scope, std::string const& clientSecret);
    // The answer of the token endpoint: both tokens and a lifetime beyond kOneDriveTokenMargin (a shorter one would
    // ask for a refresh before every request); otherwise nothing.
    struct Tokens {
        std::string accessToken, refreshToken;
        double expiresIn = 0;   // seconds
    };
    static std::optional<Tokens> parseTokenAnswer(std::string const& body);

private:
    // The refresh-token grant; `refused` tells a refusal of the service (or a session changed meanwhile) from a
    // failure to reach it or to keep the new tokens.
    using RefreshDone = std::function<void(std::optional<std::string> token, bool refused)>;
    std::shared_ptr<net::HttpTask> refresh(RefreshDone done);

    OneDriveSettings m_settings;
    std::string m_userState;
    struct SignIn {
        std::string redirectURI, state, verifier, scopes;
        std::function<void(bool)> done;
    };
    std::optional<SignIn> m_signIn;
    std::shared_ptr<net::HttpTask> m_exchange;
};
