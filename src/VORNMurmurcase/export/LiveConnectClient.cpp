#include "VORNMurmurcase/export/LiveConnectClient.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/Format.h"
#include "foundation/Log.h"
#include "net/HttpClient.h"
#include "security/Keychain.h"

#ifndef MURMURCASE_SERVICE_KEYS_FILE
#define MURMURCASE_SERVICE_KEYS_FILE ""
#endif

namespace {

std::string keychainValue(char const* key)
{
    return sec::KeychainItem(key).data();
}

}

OneDriveSettings OneDriveSettings::fromServiceKeys()
{
    if (char const* path = std::getenv("MURMURCASE_SERVICE_KEYS"); path && *path)
        return fromServiceKeysFile(path);
    return fromServiceKeysFile(MURMURCASE_SERVICE_KEYS_FILE);
}

OneDriveSettings OneDriveSettings::fromServiceKeysFile(std::string const& path)
{
    OneDriveSettings settings;
    if (path.empty())
        return settings;
    std::ifstream in(path);
    if (!in)
        return settings;
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return settings;
    auto take = [&](char const* name) -> std::string {
        if (auto it = json.find(name); it != json.end() && it->is_string())
            return it->get<std::string>();
        return {};
    };
    settings.clientId = take("oneDriveClientId");
    settings.clientSecret = take("oneDriveClientSecret");
    settings.storageDomain = take("oneDriveStorageDomain");
    if (auto host = take("oneDriveTokenHost"); !host.empty())
        settings.tokenURL = "https://" + host + "/oauth20_token.srf";
    return settings;
}

LiveConnectClient::LiveConnectClient(OneDriveSettings settings, std::string userState)
    : m_settings(std::move(settings)), m_userState(std::move(userState))
{
}

bool LiveConnectClient::hasSession() const
{
    return !keychainValue(kRefreshTokenKey).empty();
}

void LiveConnectClient::logout(std::string userState)
{
    m_userState = std::move(userState);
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
    if (auto it = json.find("expires_in"); it != json.end()) {
        if (it->is_number())
            tokens.expiresIn = it->get<double>();
        else if (it->is_string())
            tokens.expiresIn = std::strtod(it->get<std::string>().c_str(), nullptr);
    }
    if (tokens.accessToken.empty() || tokens.refreshToken.empty() || !(tokens.expiresIn > kOneDriveTokenMargin))
        return std::nullopt;
    return tokens;
}

std::shared_ptr<net::HttpTask> LiveConnectClient::refreshAccessToken(std::function<void(std::optional<std::string>)> done)
{
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_settings.tokenURL;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded;charset=UTF-8" },
                        { "Cache-Control", "no-cache" } };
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
            done(std::nullopt);
            return;
        }
        if (!tokens) {
            fnd::log("The OneDrive token could not be refreshed (%d)", int(response.statusCode));
            done(std::nullopt);
            return;
        }
        fnd::Date expires = fnd::Date::now().adding(tokens->expiresIn);
        bool stored = sec::KeychainItem(kTokenKey).setData(tokens->accessToken).ok
            && sec::KeychainItem(kRefreshTokenKey).setData(tokens->refreshToken).ok
            && sec::KeychainItem(kExpiresKey).setData(fnd::stringWithFormat("%.3f", expires.seconds)).ok;
        if (!stored) {
            fnd::log("The refreshed OneDrive token could not be stored");
            done(std::nullopt);
            return;
        }
        fnd::log("Token updated. Expires in %@", fnd::stringWithFormat("%.0f", expires.seconds));
        done(tokens->accessToken);
    });
}
