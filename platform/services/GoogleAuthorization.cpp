/*
 * Runs a Google sign-in by authorisation code with PKCE and converts the resulting tokens to and
 * from keychain text. present builds the page's URL and opens it,
 * resumeExternalUserAgentFlowWithURL recognises the redirect and sends the code to the token
 * endpoint, and the reply becomes a GoogleAuthorization for the completion. The steps share one
 * Impl: `waiting` covers the time in the browser, and a completion still held means that no result
 * has been reported. Storing the tokens is left to the caller. discover stands apart and reads an
 * issuer's endpoints, which a caller can put into a request.
 */
#include "services/GoogleAuthorization.h"

#include <nlohmann/json.hpp>

#include "net/HttpClient.h"
#include "security/Pkce.h"
#include "services/detail/Url.h"

namespace svc {

// A refresh token is enough even when the access token has run out, since it can obtain another.
// Without one, an access token expiring exactly now already counts as expired.
bool GoogleAuthorization::canAuthorize() const
{
    return !refreshToken.empty() || (!accessToken.empty() && expiration.seconds > fnd::Date::now().seconds);
}

std::string GoogleAuthorization::toKeychainData() const
{
    // A list made up of pairs that start with a string becomes a JSON object, not an array. The
    // expiration is written as Unix time, which fromKeychainData turns back with fromUnix.
    nlohmann::json json { { "access_token", accessToken },
                          { "refresh_token", refreshToken },
                          { "expiration", expiration.unix() },
                          { "scope", scope } };
    return json.dump();
}

std::optional<GoogleAuthorization> GoogleAuthorization::fromKeychainData(std::string const& data)
{
    // The last argument turns exceptions off: unreadable text gives a discarded value, which is
    // not an object and so ends in nullopt below.
    nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    GoogleAuthorization out;
    // A missing member or one of another type reads as empty text, so partly usable data still
    // loads.
    auto text = [&](char const* name) {
        auto it = json.find(name);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.accessToken = text("access_token");
    out.refreshToken = text("refresh_token");
    out.scope = text("scope");
    // Without a numeric expiration the date keeps its default of 0, so the access token alone no
    // longer authorizes.
    if (auto it = json.find("expiration"); it != json.end() && it->is_number())
        out.expiration = fnd::Date::fromUnix(it->get<double>());
    // The scope or expiration alone is of no use, so at least one token must be present.
    if (out.accessToken.empty() && out.refreshToken.empty())
        return std::nullopt;
    return out;
}

std::shared_ptr<net::HttpTask> GoogleServiceConfiguration::discover(
    std::string const& issuer, std::function<void(std::optional<GoogleServiceConfiguration>)> done)
{
    net::HttpRequest request;
    request.url = (issuer.empty() || issuer.back() != '/' ? issuer : issuer.substr(0, issuer.size() - 1))
                  + "/.well-known/openid-configuration";
    request.headers = { { "Accept", "application/json" } };
    return net::HttpClient::shared().send(std::move(request), [done = std::move(done)](net::HttpResponse response) {
        // A failed request gives a null value and malformed text a discarded one; `text` answers
        // both with empty strings, so they end in nullopt like a document lacking an endpoint.
        nlohmann::json json = response.isSuccess() ? nlohmann::json::parse(response.body, nullptr, false)
                                                   : nlohmann::json();
        auto text = [&](char const* name) {
            auto it = json.is_object() ? json.find(name) : json.end();
            return json.is_object() && it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        GoogleServiceConfiguration configuration { text("authorization_endpoint"), text("token_endpoint") };
        if (configuration.authorizationEndpoint.empty() || configuration.tokenEndpoint.empty())
            return done(std::nullopt);
        done(std::move(configuration));
    });
}

// State of one sign-in, shared with the code exchange's handler so that it can outlive the flow
// object.
struct GoogleAuthorizationFlow::Impl {
    GoogleAuthorizationRequest request;
    Completion completion;
    std::string state;
    std::string verifier;
    bool waiting = false;
    std::shared_ptr<net::HttpTask> task;

    // The completion is moved out before it runs, so it runs once even if it calls cancel() on the
    // flow, which then finds nothing left to end.
    void finish(std::optional<GoogleAuthorization> authorization, fnd::Status status)
    {
        waiting = false;
        auto done = std::move(completion);
        completion = nullptr;
        if (done)
            done(std::move(authorization), std::move(status));
    }
};

GoogleAuthorizationFlow::GoogleAuthorizationFlow(GoogleAuthorizationRequest request, Completion completion)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->request = std::move(request);
    m_impl->completion = std::move(completion);
    // The state ties the redirect to this flow, and the verifier stays here until the code
    // exchange. Both are made per flow, so a redirect meant for another sign-in does not fit this
    // one.
    m_impl->state = detail::randomToken();
    m_impl->verifier = detail::randomToken() + detail::randomToken();
}

// A code exchange under way keeps its state and runs on: whoever took the redirect may forget the flow at once.
GoogleAuthorizationFlow::~GoogleAuthorizationFlow() = default;

std::shared_ptr<GoogleAuthorizationFlow> GoogleAuthorizationFlow::present(
    GoogleAuthorizationRequest request, std::function<bool(std::string const&)> const& openURL, Completion completion)
{
    if (request.clientID.empty() || request.redirectURL.empty() || !openURL) {
        if (completion)
            completion(std::nullopt, fnd::Status::failure("Google sign-in is not configured", kCancelled));
        return nullptr;
    }
    auto flow = std::make_shared<GoogleAuthorizationFlow>(std::move(request), std::move(completion));
    auto& impl = *flow->m_impl;
    // OAuth takes the scopes as one string parted by spaces: "a" and "b" become "a b".
    std::string scopes;
    for (auto const& scope : impl.request.scopes)
        scopes += (scopes.empty() ? "" : " ") + scope;
    std::string const url = impl.request.authorizationEndpoint + "?"
                            + detail::formEncode({ { "client_id", impl.request.clientID },
                                                   { "redirect_uri", impl.request.redirectURL },
                                                   { "response_type", "code" },
                                                   { "scope", scopes },
                                                   { "state", impl.state },
                                                   { "code_challenge", sec::codeChallengeS256(impl.verifier) },
                                                   { "code_challenge_method", "S256" } });
    impl.waiting = true;
    if (!openURL(url)) {
        impl.finish(std::nullopt, fnd::Status::failure("The sign-in page could not be opened", kCancelled));
        return nullptr;
    }
    return flow;
}

// Returning false leaves the flow waiting, so the app can offer the URL elsewhere and the real
// redirect can still come.
bool GoogleAuthorizationFlow::resumeExternalUserAgentFlowWithURL(std::string const& text)
{
    auto& impl = *m_impl;
    if (!impl.waiting)
        return false;
    auto found = impl.request.redirectURL.empty()
        ? std::nullopt
        : detail::redirectFields(text, impl.request.redirectURL, impl.state);
    if (!found)
        return false;
    auto& fields = *found;
    // Cleared before the exchange starts, so a second delivery of the redirect is refused and the
    // code is sent once. The completion is still held, which is how cancel() knows that a result
    // is owed.
    impl.waiting = false;
    std::string const code = fields["code"];
    if (code.empty()) {
        impl.finish(std::nullopt, fnd::Status::failure("The sign-in was declined", kCancelled));
        return true;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = impl.request.tokenEndpoint;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } };
    // OAuth requires the redirect address here to equal the one sent to the sign-in page, so both
    // are taken from the same request field.
    request.body = detail::formEncode({ { "grant_type", "authorization_code" },
                                        { "code", code },
                                        { "redirect_uri", impl.request.redirectURL },
                                        { "client_id", impl.request.clientID },
                                        { "code_verifier", impl.verifier } });
    // The handler owns Impl until the reply comes. Dropping the task first releases Impl's hold on
    // the finished request, so the two do not keep each other.
    impl.task = net::HttpClient::shared().send(std::move(request), [self = m_impl](net::HttpResponse response) {
        self->task.reset();
        auto reply = response.isSuccess() ? detail::parseTokenReply(response.body) : std::nullopt;
        if (!reply)
            return self->finish(std::nullopt, response.status.ok
                                                  ? fnd::Status::failure("Google refused the sign-in", kRefused)
                                                  : response.status);
        GoogleAuthorization authorization;
        authorization.accessToken = reply->accessToken;
        authorization.refreshToken = reply->refreshToken;
        // The reply gives a lifetime, which is stored as a point in time: 1800 seconds received at
        // 10000 give 11800. A missing or non-positive lifetime counts as one hour, giving 13600.
        authorization.expiration = fnd::Date { fnd::Date::now().seconds + (reply->expiresIn > 0 ? reply->expiresIn : 3600) };
        std::string scopes;
        for (auto const& scope : self->request.scopes)
            scopes += (scopes.empty() ? "" : " ") + scope;
        // These are the scopes that were asked for, not a list read from the reply.
        authorization.scope = scopes;
        self->finish(authorization, fnd::Status::success());
    });
    return true;
}

void GoogleAuthorizationFlow::cancel()
{
    if (m_impl->task)
        m_impl->task->cancel();
    // During the exchange `waiting` is already false, so the held completion is tested as well.
    // After a reported result both are clear, and cancelling again does nothing.
    if (m_impl->waiting || m_impl->completion)
        m_impl->finish(std::nullopt, fnd::Status::failure("The sign-in was cancelled", kCancelled));
}

}
