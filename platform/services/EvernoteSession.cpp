#include "services/EvernoteSession.h"

#include <ctime>

#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "services/detail/Url.h"

namespace svc {

namespace {

enum class Step { Idle, AskingTemporaryToken, WaitingForCallback, ExchangingToken };

}

struct EvernoteSession::Impl {
    std::string host, consumerKey, consumerSecret;
    Step step = Step::Idle;
    std::string temporaryToken, temporarySecret;
    Completion done;
    std::shared_ptr<net::HttpTask> task;
    sec::KeychainItem keychain { kKeychainItem };

    std::string baseURL() const
    {
        return host.find("://") == std::string::npos ? "https://" + host : host;
    }

    // An OAuth 1 request with the PLAINTEXT signature (the transport is what protects it).
    std::string oauthURL(std::vector<std::pair<std::string, std::string>> fields, std::string const& tokenSecret) const
    {
        fields.emplace_back("oauth_consumer_key", consumerKey);
        fields.emplace_back("oauth_signature_method", "PLAINTEXT");
        fields.emplace_back("oauth_signature", consumerSecret + "&" + tokenSecret);
        fields.emplace_back("oauth_timestamp", std::to_string(std::time(nullptr)));
        fields.emplace_back("oauth_nonce", detail::randomToken());
        fields.emplace_back("oauth_version", "1.0");
        return baseURL() + "/oauth?" + detail::formEncode(fields);
    }

    void finish(fnd::Status status)
    {
        step = Step::Idle;
        temporaryToken.clear();
        temporarySecret.clear();
        auto callback = std::move(done);
        done = nullptr;
        if (callback)
            callback(std::move(status));
    }
};

EvernoteSession& EvernoteSession::shared()
{
    static EvernoteSession session;
    return session;
}

void EvernoteSession::resetSharedForTesting()
{
    if (shared().m_impl->task)
        shared().m_impl->task->cancel();
    shared().m_impl = std::make_shared<Impl>();
}

EvernoteSession::EvernoteSession() : m_impl(std::make_shared<Impl>()) {}

EvernoteSession::~EvernoteSession()
{
    if (m_impl->task)
        m_impl->task->cancel();
}

void EvernoteSession::setSharedSessionWithHost(std::string host, std::string consumerKey, std::string consumerSecret)
{
    m_impl->host = std::move(host);
    m_impl->consumerKey = std::move(consumerKey);
    m_impl->consumerSecret = std::move(consumerSecret);
}

bool EvernoteSession::isConfigured() const
{
    return !m_impl->host.empty() && !m_impl->consumerKey.empty() && !m_impl->consumerSecret.empty();
}

std::string const& EvernoteSession::host() const { return m_impl->host; }

std::string EvernoteSession::callbackScheme() const
{
    return "en-" + m_impl->consumerKey;
}

void EvernoteSession::authenticate(std::function<bool(std::string const&)> openURL, Completion done)
{
    auto& impl = *m_impl;
    if (!isConfigured() || !openURL) {
        if (done)
            done(fnd::Status::failure("Evernote is not configured", kNotConfigured));
        return;
    }
    if (impl.task)
        impl.task->cancel();
    impl.finish(fnd::Status::failure("Another sign-in was started", kCancelled));
    impl.done = std::move(done);
    impl.step = Step::AskingTemporaryToken;
    net::HttpRequest request;
    request.url = impl.oauthURL({ { "oauth_callback", callbackScheme() + "://response" } }, "");
    std::weak_ptr<Impl> weak = m_impl;
    impl.task = net::HttpClient::shared().send(std::move(request), [weak, openURL](net::HttpResponse response) {
        auto self = weak.lock();
        if (!self || self->step != Step::AskingTemporaryToken)
            return;
        auto fields = response.isSuccess() ? detail::parseForm(response.body) : std::map<std::string, std::string>();
        if (fields["oauth_token"].empty())
            return self->finish(response.status.ok ? fnd::Status::failure("Evernote refused the sign-in", kRefused)
                                                   : response.status);
        self->temporaryToken = fields["oauth_token"];
        self->temporarySecret = fields["oauth_token_secret"];
        self->step = Step::WaitingForCallback;
        std::string const page = self->baseURL() + "/OAuth.action?"
                                 + detail::formEncode({ { "oauth_token", self->temporaryToken } });
        if (!openURL(page))
            self->finish(fnd::Status::failure("The sign-in page could not be opened", kCancelled));
    });
}

bool EvernoteSession::handleOpenURL(std::string const& text)
{
    auto& impl = *m_impl;
    if (!isConfigured() || impl.step != Step::WaitingForCallback)
        return false;
    auto url = detail::Url::parse(text);
    if (!url || url->scheme != detail::lowercased(callbackScheme()))
        return false;
    auto fields = detail::parseForm(url->query);
    if (!detail::sameSecret(fields["oauth_token"], impl.temporaryToken))
        return false;
    std::string const verifier = fields["oauth_verifier"];
    if (verifier.empty()) {
        impl.finish(fnd::Status::failure("The sign-in was declined", kCancelled));
        return true;
    }
    impl.step = Step::ExchangingToken;
    net::HttpRequest request;
    request.url = impl.oauthURL({ { "oauth_token", impl.temporaryToken }, { "oauth_verifier", verifier } },
                                impl.temporarySecret);
    std::weak_ptr<Impl> weak = m_impl;
    impl.task = net::HttpClient::shared().send(std::move(request), [weak](net::HttpResponse response) {
        auto self = weak.lock();
        if (!self || self->step != Step::ExchangingToken)
            return;
        auto fields = response.isSuccess() ? detail::parseForm(response.body) : std::map<std::string, std::string>();
        if (fields["oauth_token"].empty())
            return self->finish(response.status.ok ? fnd::Status::failure("Evernote refused the sign-in", kRefused)
                                                   : response.status);
        if (!self->keychain.setData(fields["oauth_token"]))
            return self->finish(fnd::Status::failure("The Evernote account cannot be stored", kStore));
        self->keychain.setAttribute("noteStoreUrl", fields["edam_noteStoreUrl"]);
        self->finish(fnd::Status::success());
    });
    return true;
}

void EvernoteSession::handleDidBecomeActive()
{
    if (m_impl->step == Step::WaitingForCallback)
        m_impl->finish(fnd::Status::failure("The sign-in was left unfinished", kCancelled));
}

bool EvernoteSession::isAuthenticated() const { return m_impl->keychain.hasData(); }
std::string EvernoteSession::authenticationToken() const { return m_impl->keychain.data(); }
std::string EvernoteSession::noteStoreURL() const { return m_impl->keychain.attribute("noteStoreUrl"); }
void EvernoteSession::logout() { m_impl->keychain.reset(); }

}
