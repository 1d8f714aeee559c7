/*
 * Signs the user in to OneDrive with the authorization code flow, renews the access token and
 * sends authorized GET requests. login opens the sign-in page and leaves a pending SignIn;
 * handleRedirectURL matches the browser's answer to it and trades the code for tokens; getWithPath
 * uses the stored access token or renews it first. These steps share the keychain, so a request
 * works with what the last sign-in, refresh or sign-out left there. Failures reach the callbacks
 * as false, an empty optional or a LiveOperation with an error code. Addresses and client settings
 * come from a JSON file of service keys.
 */
#include "VORNMurmurcase/export/LiveConnectClient.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/ChainedTask.h"
#include "net/HttpClient.h"
#include "net/HttpServer.h"
#include "security/Keychain.h"
#include "security/Pkce.h"

#ifndef MURMURCASE_SERVICE_KEYS_FILE
// The guard lets a build supply its own path; this definition applies when none was given.
#define MURMURCASE_SERVICE_KEYS_FILE ""
#endif

namespace {

// Reads the keychain on each call and keeps no copy here, which is what lets refresh notice that
// the refresh token changed while its request was out.
std::string keychainValue(char const* key)
{
    return sec::KeychainItem(key).data();
}

}

std::string serviceKeysFilePath()
{
    // A variable that is set but empty counts as unset.
    if (char const* path = std::getenv("MURMURCASE_SERVICE_KEYS"); path && *path)
        return path;
    return MURMURCASE_SERVICE_KEYS_FILE;
}

std::map<std::string, std::string> serviceKeyTexts(std::string const& path)
{
    std::map<std::string, std::string> texts;
    if (path.empty())
        return texts;
    std::ifstream in(path);
    if (!in)
        return texts;
    // With exceptions switched off, a syntax error gives a discarded value, which is not an
    // object, so a damaged file ends like a missing one: with an empty map.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return texts;
    // Numbers, booleans and nested values are skipped, so a key holding one looks absent to the
    // caller.
    for (auto const& [name, value] : json.items())
        if (value.is_string())
            texts[name] = value.get<std::string>();
    return texts;
}

OneDriveSettings OneDriveSettings::fromServiceKeys()
{
    return fromServiceKeysFile(serviceKeysFilePath());
}

OneDriveSettings OneDriveSettings::fromServiceKeysFile(std::string const& path)
{
    OneDriveSettings settings;
    auto const texts = serviceKeyTexts(path);
    auto take = [&](char const* name) -> std::string {
        auto it = texts.find(name);
        return it == texts.end() ? std::string() : it->second;
    };
    settings.clientId = take("oneDriveClientId");
    settings.clientSecret = take("oneDriveClientSecret");
    settings.storageDomain = take("oneDriveStorageDomain");
    // One host fills both endpoints. This has to run before the whole-address keys are read, or
    // the host would overwrite them.
    if (auto host = take("oneDriveTokenHost"); !host.empty()) {
        settings.tokenURL = "https://" + host + "/oauth20_token.srf";
        settings.authorizeURL = "https://" + host + "/oauth20_authorize.srf";
    }
    // Whole addresses (a test server) take the place of the host's.
    if (auto url = take("oneDriveAuthorizeURL"); !url.empty())
        settings.authorizeURL = url;
    if (auto url = take("oneDriveTokenURL"); !url.empty())
        settings.tokenURL = url;
    settings.storageURL = take("oneDriveStorageURL");
    // getWithPath appends its path directly, so the root must end in a slash: with a root ending
    // in "v5.0", the path "me" would give "v5.0me" instead of "v5.0/me". Without this key the
    // default root of the struct stays.
    if (auto api = take("oneDriveApiURL"); !api.empty())
        settings.apiURL = api.back() == '/' ? api : api + "/";
    return settings;
}

LiveConnectClient::LiveConnectClient(OneDriveSettings settings, std::string userState)
    : m_settings(std::move(settings)), m_userState(std::move(userState))
{
}

LiveConnectClient::~LiveConnectClient()
{
    // The callback of the code exchange holds a bare this, so it must not run after the client is
    // gone. The callbacks of refresh and getWithPath hold copies instead and need no such step.
    if (m_exchange)
        m_exchange->cancel();
}

bool LiveConnectClient::hasSession() const
{
    // The refresh token decides, not the access token: an access token that has run out can still
    // be replaced with its help.
    return !keychainValue(kRefreshTokenKey).empty();
}

void LiveConnectClient::logout(std::string userState)
{
    m_userState = std::move(userState);
    // Removing the refresh token also makes a refresh under way drop its answer, because the token
    // it sent no longer matches the stored one.
    for (char const* key : { kTokenKey, kRefreshTokenKey, kExpiresKey, kScopesKey })
        sec::KeychainItem(key).reset();
}

std::string LiveConnectClient::accessToken() const
{
    return keychainValue(kTokenKey);
}

std::optional<fnd::Date> LiveConnectClient::accessTokenExpires() const
{
    std::string text = keychainValue(kExpiresKey);
    if (text.empty())
        return std::nullopt;
    // The whole text must be a number: strtod leaves end at the start when it read nothing and
    // before the terminator when something follows, as in "12x". Either case gives no date, and
    // getWithPath then refreshes.
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    return fnd::Date { seconds };
}

std::string LiveConnectClient::buildRefreshTokenBodyData(std::string const& clientId, std::string const& refreshToken,
                                                         std::string const& scope, std::string const& clientSecret)
{
    std::string body;
    // Values are encoded and names are not, since the names are plain literals; an "&" or "="
    // inside a token therefore cannot split the form. A pair with an empty value is still written,
    // as "scope=".
    auto pair = [&](char const* name, std::string const& value) {
        if (!body.empty())
            body += '&';
        body += name;
        body += '=';
        body += net::urlEncode(value);
    };
    pair("client_id", clientId);
    pair("refresh_token", refreshToken);
    pair("scope", scope);
    pair("grant_type", "refresh_token");
    pair("client_secret", clientSecret);
    return body;
}

std::optional<LiveConnectClient::Tokens> LiveConnectClient::parseTokenAnswer(std::string const& body)
{
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    auto text = [&](char const* name) -> std::string {
        if (auto it = json.find(name); it != json.end() && it->is_string())
            return it->get<std::string>();
        return {};
    };
    Tokens tokens;
    tokens.accessToken = text("access_token");
    tokens.refreshToken = text("refresh_token");
    // The lifetime is accepted as a number or as text, so 3600 and "3600" give the same result.
    // Text that is no number becomes 0 and fails the check below.
    if (auto it = json.find("expires_in"); it != json.end()) {
        if (it->is_number())
            tokens.expiresIn = it->get<double>();
        else if (it->is_string())
            tokens.expiresIn = std::strtod(it->get<std::string>().c_str(), nullptr);
    }
    // The negated comparison also turns down NaN, which "<=" would let through. With a margin of
    // 30, a lifetime of 30 is refused and 31 is accepted.
    if (tokens.accessToken.empty() || tokens.refreshToken.empty() || !(tokens.expiresIn > kOneDriveTokenMargin))
        return std::nullopt;
    return tokens;
}

std::shared_ptr<net::HttpTask> LiveConnectClient::refreshAccessToken(std::function<void(std::optional<std::string>)> done)
{
    // Drops the refused flag, which this interface has no place for; getWithPath calls refresh
    // directly because it needs it.
    return refresh([done = std::move(done)](std::optional<std::string> token, bool) { done(std::move(token)); });
}

std::shared_ptr<net::HttpTask> LiveConnectClient::refresh(RefreshDone done)
{
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_settings.tokenURL;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded;charset=UTF-8" },
                        { "Cache-Control", "no-cache" } };
    // The token is kept beside the request so that the answer can be compared with what is stored
    // by then. The client id, scopes and secret also come from the keychain, so a session is
    // renewed with the values saved at its sign-in, not with the present settings.
    std::string sent = keychainValue(kRefreshTokenKey);
    request.body = buildRefreshTokenBodyData(keychainValue(kClientIdKey), sent, keychainValue(kScopesKey),
                                             keychainValue(kSecretKey));
    request.connectTimeout = 30;
    request.idleTimeout = 30;
    request.caFile = m_settings.caFile;
    return net::HttpClient::shared().send(std::move(request), [done = std::move(done), sent = std::move(sent)](
                                                                  net::HttpResponse response) {
        std::optional<Tokens> tokens;
        if (response.isSuccess())
            tokens = parseTokenAnswer(response.body);
        // A sign-out (or another refresh) replaced the refresh token meanwhile: this answer is stale.
        if (tokens && keychainValue(kRefreshTokenKey) != sent) {
            fnd::log("The OneDrive token answer came after the session changed; dropped");
            done(std::nullopt, true);
            return;
        }
        if (!tokens) {
            fnd::log("The OneDrive token could not be refreshed (%d)", int(response.statusCode));
            // status.ok tells whether the exchange itself worked. An answer that arrived without
            // usable tokens is passed on as refused, and a failed connection is not.
            done(std::nullopt, response.status.ok);
            return;
        }
        // The service gives a lifetime, but a point in time is stored, so that the expiry still
        // holds after a restart.
        fnd::Date expires = fnd::Date::now().adding(tokens->expiresIn);
        bool stored = sec::KeychainItem(kTokenKey).setData(tokens->accessToken).ok
            && sec::KeychainItem(kRefreshTokenKey).setData(tokens->refreshToken).ok
            && sec::KeychainItem(kExpiresKey).setData(fnd::stringWithFormat("%.3f", expires.seconds)).ok;
        if (!stored) {
            fnd::log("The refreshed OneDrive token could not be stored");
            done(std::nullopt, false);
            return;
        }
        fnd::log("Token updated. Expires in %@", fnd::stringWithFormat("%.0f", expires.seconds));
        done(tokens->accessToken, false);
    });
}

bool LiveConnectClient::login(std::vector<std::string> const& scopes, std::string redirectURI,
                              std::function<bool(std::string const&)> const& openURL, std::string userState,
                              std::function<void(bool)> done)
{
    m_userState = std::move(userState);
    // Cancelled before anything new starts, so that a late answer to the earlier code cannot store
    // its tokens over the new session.
    if (m_exchange)
        m_exchange->cancel();
    m_exchange.reset();
    // The callback is taken out before it is called, so the pending sign-in no longer holds it and
    // it cannot be run from there again.
    if (m_signIn && m_signIn->done)
        std::exchange(m_signIn->done, nullptr)(false);   // an earlier sign-in never came back
    m_signIn.reset();
    // When login returns false, done has already been called with false, inside this call; a
    // caller should handle the failure in one of the two places.
    if (m_settings.clientId.empty() || m_settings.authorizeURL.empty() || m_settings.tokenURL.empty() || !openURL) {
        if (done)
            done(false);
        return false;
    }
    SignIn signIn;
    signIn.redirectURI = std::move(redirectURI);
    signIn.state = sec::randomState();
    signIn.verifier = sec::makeCodeVerifier();
    // Scopes are joined by one blank, "a" and "b" becoming "a b". The same text is stored after
    // the exchange and sent again with a refresh.
    for (auto const& scope : scopes)
        signIn.scopes += (signIn.scopes.empty() ? "" : " ") + scope;
    signIn.done = std::move(done);
    // Only the challenge derived from the verifier goes to the browser; the verifier itself
    // follows in the token request, which ties the code to this client. The challenge is base64url
    // text and needs no further encoding.
    std::string const url = m_settings.authorizeURL + "?client_id=" + net::urlEncode(m_settings.clientId)
                            + "&scope=" + net::urlEncode(signIn.scopes) + "&response_type=code&redirect_uri="
                            + net::urlEncode(signIn.redirectURI) + "&state=" + net::urlEncode(signIn.state)
                            + "&code_challenge=" + sec::codeChallengeS256(signIn.verifier)
                            + "&code_challenge_method=S256";
    // Set before the page is opened, so that a redirect finds its state and verifier in place.
    m_signIn = std::move(signIn);
    if (!openURL(url)) {
        auto finished = std::exchange(m_signIn->done, nullptr);
        m_signIn.reset();
        if (finished)
            finished(false);
        return false;
    }
    return true;
}

bool LiveConnectClient::handleRedirectURL(std::string const& url)
{
    // The "?" belongs to the prefix, so an address that merely begins like the redirect address,
    // with a longer path, does not match.
    if (!m_signIn || url.rfind(m_signIn->redirectURI + "?", 0) != 0)
        return false;
    std::map<std::string, std::string> fields;
    std::string_view query = std::string_view(url).substr(m_signIn->redirectURI.size() + 1);
    // Splits the query at "&" and each pair at its first "=": "code=x&flag" gives code "x" and
    // flag "". A pair that cannot be decoded is left out, and emplace keeps the first value when a
    // name is repeated.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        auto eq = pair.find('=');
        auto key = net::percentDecode(pair.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                  : net::percentDecode(pair.substr(eq + 1), true);
        if (key && value)
            fields.emplace(*key, *value);
    }
    // A missing state reads as empty and does not match the random one. The pending sign-in is
    // left untouched, so a stray redirect cannot end it.
    if (!sec::sameSecret(fields["state"], m_signIn->state))
        return false;
    // Taken out before the exchange starts, so a second delivery of the same redirect finds
    // nothing pending and the code is sent once.
    SignIn signIn = std::move(*m_signIn);
    m_signIn.reset();
    std::string const code = fields["code"];
    // The state matched but no code came, as when the user declines. The redirect still belonged
    // to this sign-in, so the result is true while done gets false.
    if (code.empty()) {
        if (signIn.done)
            signIn.done(false);
        return true;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_settings.tokenURL;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded;charset=UTF-8" },
                        { "Cache-Control", "no-cache" } };
    request.body = "client_id=" + net::urlEncode(m_settings.clientId) + "&redirect_uri="
                   + net::urlEncode(signIn.redirectURI) + "&code=" + net::urlEncode(code)
                   + "&grant_type=authorization_code&code_verifier=" + net::urlEncode(signIn.verifier);
    if (!m_settings.clientSecret.empty())
        request.body += "&client_secret=" + net::urlEncode(m_settings.clientSecret);
    request.connectTimeout = 30;
    request.idleTimeout = 30;
    request.caFile = m_settings.caFile;
    m_exchange = net::HttpClient::shared().send(std::move(request), [this, signIn = std::move(signIn)](
                                                                        net::HttpResponse response) {
        // Cleared first, since done may start another login, which would otherwise find and cancel
        // this finished task.
        m_exchange.reset();
        auto tokens = response.isSuccess() ? parseTokenAnswer(response.body) : std::nullopt;
        bool stored = false;
        if (tokens) {
            fnd::Date const expires = fnd::Date::now().adding(tokens->expiresIn);
            // Success is reported only if each write worked. Client id and scopes are saved along
            // with the tokens because refresh reads them back from the keychain.
            stored = sec::KeychainItem(kTokenKey).setData(tokens->accessToken).ok
                && sec::KeychainItem(kRefreshTokenKey).setData(tokens->refreshToken).ok
                && sec::KeychainItem(kScopesKey).setData(signIn.scopes).ok
                && sec::KeychainItem(kExpiresKey).setData(fnd::stringWithFormat("%.3f", expires.seconds)).ok
                && sec::KeychainItem(kClientIdKey).setData(m_settings.clientId).ok
                && (m_settings.clientSecret.empty()
                    || sec::KeychainItem(kSecretKey).setData(m_settings.clientSecret).ok);
        }
        if (!stored)
            fnd::log("The OneDrive sign-in got no session (%d)", int(response.statusCode));
        if (signIn.done)
            signIn.done(stored);
    });
    return true;
}

namespace {

// Turns a response into a LiveOperation. The order of the checks matters: a failed connection has
// no status to judge, a rejected sign-in is recognized whatever the body holds, and the body
// counts as a result only after a success status.
LiveOperation answerOf(std::string const& path, std::string const& userState, net::HttpResponse const& response)
{
    LiveOperation op { path, userState, {}, false, 0, {} };
    auto fail = [&](std::int64_t code, std::string text) {
        op.failed = true;
        op.errorCode = code;
        op.errorDescription = std::move(text);
    };
    if (!response.status.ok) {
        fail(LiveOperation::kTransport, response.status.message);
        return op;
    }
    nlohmann::json json = nlohmann::json::parse(response.body, nullptr, false);
    if (response.statusCode == 401 || response.statusCode == 403) {
        fail(LiveOperation::kAuthorizationFailed, "The OneDrive sign-in is no longer valid.");
        return op;
    }
    if (!response.isSuccess()) {
        std::string message = fnd::stringWithFormat("The OneDrive service answered %d.", int(response.statusCode));
        // The service's own message is used when error.message is text; the null default makes a
        // missing message fail the test, and the status text above stays.
        if (json.is_object() && json.contains("error") && json["error"].is_object()
            && json["error"].value("message", nlohmann::json()).is_string())
            message = json["error"]["message"].get<std::string>();
        fail(LiveOperation::kBadAnswer, message);
        return op;
    }
    // A success status is not enough: an empty body, broken JSON or a top-level array is reported
    // as a bad answer, so callers can rely on an object in result.
    if (!json.is_object()) {
        fail(LiveOperation::kBadAnswer, "The OneDrive service sent an answer that cannot be read.");
        return op;
    }
    op.result = std::move(json);
    return op;
}

}

std::shared_ptr<net::HttpTask> LiveConnectClient::getWithPath(std::string const& path, std::string const& userState,
                                                              std::function<void(LiveOperation const&)> done)
{
    // One handle stands for both the refresh and the GET after it, so cancelling works in either
    // phase. The callbacks hold it weakly: once nobody owns the task they return without calling
    // done, so the caller must keep it until the answer comes.
    auto task = std::make_shared<net::ChainedTask>();
    std::weak_ptr<net::ChainedTask> weakTask = task;
    // Holds copies, including the settings, because after a refresh it runs when getWithPath has
    // long returned; a later setSettings does not change this request.
    auto get = [settings = m_settings, path, userState, done, weakTask](std::string const& token) {
        auto task = weakTask.lock();
        if (!task || task->cancelled())
            return;
        net::HttpRequest request;
        request.method = "GET";
        request.url = settings.apiURL + path;
        request.headers = { { "Authorization", "Bearer " + token }, { "Accept", "application/json" } };
        request.connectTimeout = 30;
        request.idleTimeout = 60;
        request.caFile = settings.caFile;
        task->setCurrent(net::HttpClient::shared().send(std::move(request), [path, userState, done, weakTask](
                                                                                 net::HttpResponse response) {
            auto task = weakTask.lock();
            if (!task || task->cancelled())
                return;
            task->finish();
            done(answerOf(path, userState, response));
        }));
    };
    auto expires = accessTokenExpires();
    // A token is used while more than 30 seconds remain, so one issued for 3600 seconds serves for
    // just under 3570. A missing or unreadable expiry leads to a refresh.
    if (!accessToken().empty() && expires && expires->seconds > fnd::Date::now().seconds + kOneDriveTokenMargin) {
        get(accessToken());
        return task;
    }
    task->setCurrent(refresh([path, userState, done, weakTask, get](std::optional<std::string> token, bool refused) {
        auto task = weakTask.lock();
        if (!task || task->cancelled())
            return;
        if (!token) {
            task->finish();
            // Only a refusal is the sign-in's end; a token endpoint out of reach is a failure to report.
            done(LiveOperation { path, userState, {}, true,
                                 refused ? LiveOperation::kAuthorizationFailed : LiveOperation::kTransport,
                                 "The OneDrive sign-in could not be renewed." });
            return;
        }
        get(*token);
    }));
    return task;
}
