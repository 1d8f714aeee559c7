/*
 * Runs a browser sign-in and keeps the token it yields in the keychain. authorize() stores a fresh
 * random state and opens the page; handleRedirectURL() takes a redirect only while a state is
 * pending and clears it on a match, so a sign-in is answered once. Without a loopback address the
 * token is read from the redirect itself; with one, exchangeCode() posts the code and the
 * verifier, and the token comes in the reply. Both ways end in Impl::link(), which stores the
 * token before it posts the change.
 */
#include "services/DropboxSession.h"

#include "foundation/NotificationCenter.h"
#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "security/Pkce.h"
#include "services/detail/Url.h"

namespace svc {

struct DropboxSession::Impl {
    std::string appKey;
    std::string authorizeURL = kDefaultAuthorizeURL;
    std::string tokenURL = kDefaultTokenURL;
    std::string loopbackRedirect;
    // Empty while no sign-in waits for its redirect.
    std::string pendingState;
    // Made by authorize() for the loopback way and sent with the code; the page's address carries
    // only its S256 challenge.
    std::string verifier;
    sec::KeychainItem keychain { kKeychainItem };
    std::shared_ptr<net::HttpTask> exchange;

    // Keeps the token and tells the clients.
    bool link(DropboxSession* session, std::string const& token, std::string const& account)
    {
        // A missing token arrives here as an empty one and fails before the keychain is touched,
        // so a token stored earlier stays.
        if (token.empty() || !keychain.setData(token))
            return false;
        if (!account.empty())
            keychain.setAttribute("account", account);
        fnd::NotificationCenter::defaultCenter().post(kLinkDidChange, session);
        return true;
    }
};

DropboxSession& DropboxSession::shared()
{
    static DropboxSession session;
    return session;
}

void DropboxSession::resetSharedForTesting()
{
    shared().m_impl = std::make_unique<Impl>();
}

DropboxSession::DropboxSession() : m_impl(std::make_unique<Impl>()) {}
DropboxSession::~DropboxSession()
{
    if (m_impl->exchange)
        m_impl->exchange->cancel();
}

void DropboxSession::setupWithAppKey(std::string appKey)
{
    m_impl->appKey = std::move(appKey);
    // The redirect address can contain the app key, so a sign-in begun with the old key is
    // dropped.
    m_impl->pendingState.clear();
}

bool DropboxSession::isConfigured() const { return !m_impl->appKey.empty(); }
void DropboxSession::setAuthorizeURL(std::string url) { m_impl->authorizeURL = std::move(url); }
void DropboxSession::setTokenURL(std::string url) { m_impl->tokenURL = std::move(url); }
void DropboxSession::setRedirectURL(std::string url)
{
    m_impl->loopbackRedirect = std::move(url);
    m_impl->pendingState.clear();
}

std::string DropboxSession::redirectURL() const
{
    return m_impl->loopbackRedirect.empty() ? "db-" + m_impl->appKey + "://2/token" : m_impl->loopbackRedirect;
}

bool DropboxSession::authorize(std::function<bool(std::string const&)> const& openURL)
{
    if (!isConfigured() || !openURL)
        return false;
    m_impl->pendingState = detail::randomToken();
    std::vector<std::pair<std::string, std::string>> fields { { "client_id", m_impl->appKey },
                                                              { "response_type", "token" },
                                                              { "redirect_uri", redirectURL() },
                                                              { "state", m_impl->pendingState } };
    if (!m_impl->loopbackRedirect.empty()) {
        m_impl->verifier = sec::makeCodeVerifier();
        // Index 1 is response_type, so the order of the fields above matters.
        fields[1].second = "code";
        fields.push_back({ "code_challenge", sec::codeChallengeS256(m_impl->verifier) });
        fields.push_back({ "code_challenge_method", "S256" });
    }
    std::string const url = m_impl->authorizeURL + "?" + detail::formEncode(fields);
    if (!openURL(url)) {
        m_impl->pendingState.clear();
        return false;
    }
    return true;
}

DropboxSession::Redirect DropboxSession::handleRedirectURL(std::string const& text,
                                                           std::function<void(fnd::Status)> exchanged)
{
    auto& impl = *m_impl;
    // Without the second test, a redirect that lacks a state would match an empty pendingState.
    if (!isConfigured() || impl.pendingState.empty())
        return Redirect::NotOurs;
    if (!impl.loopbackRedirect.empty())
        return exchangeCode(text, std::move(exchanged));
    auto url = detail::Url::parse(text);
    if (!url || url->scheme != detail::lowercased("db-" + impl.appKey) || url->host != "2" || url->path != "/token")
        return Redirect::NotOurs;
    // The token comes in the fragment; an error may come in either part.
    auto fields = detail::parseForm(url->fragment);
    // emplace keeps an existing entry, so a name found in both parts has the fragment's value.
    for (auto const& [name, value] : detail::parseForm(url->query))
        fields.emplace(name, value);
    // Returning before the state is cleared lets the running sign-in go on after a foreign
    // redirect.
    if (!detail::sameSecret(fields["state"], impl.pendingState))
        return Redirect::NotOurs;
    // Cleared before link() posts its notice, so that a new sign-in started by a client in answer
    // to it keeps its own state.
    impl.pendingState.clear();
    if (fields.count("error") || !impl.link(this, fields["access_token"], fields["uid"]))
        return Redirect::NotLinked;
    return Redirect::Linked;
}

DropboxSession::Redirect DropboxSession::exchangeCode(std::string const& text, std::function<void(fnd::Status)> exchanged)
{
    auto& impl = *m_impl;
    auto found = detail::redirectFields(text, impl.loopbackRedirect, impl.pendingState);
    if (!found)
        return Redirect::NotOurs;
    impl.pendingState.clear();
    std::string const code = (*found)["code"];
    auto refused = fnd::Status::failure("The Dropbox sign-in was declined", 1);
    if (code.empty() || found->count("error")) {
        if (exchanged)
            exchanged(refused);
        return Redirect::NotLinked;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = impl.tokenURL;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } };
    // The token service expects the client_id and redirect_uri of the authorize request; they
    // still match, since both setters clear the pending state.
    request.body = detail::formEncode({ { "grant_type", "authorization_code" },
                                        { "code", code },
                                        { "client_id", impl.appKey },
                                        { "redirect_uri", impl.loopbackRedirect },
                                        { "code_verifier", impl.verifier } });
    impl.verifier.clear();
    if (impl.exchange)
        impl.exchange->cancel();
    impl.exchange = net::HttpClient::shared().send(std::move(request), [this, refused, exchanged](net::HttpResponse response) {
        m_impl->exchange.reset();
        auto reply = response.isSuccess() ? detail::parseTokenReply(response.body) : std::nullopt;
        // A failed exchange passes its own status on; an error answer, an unreadable reply or a
        // token that can't be stored gives `refused`. The empty account leaves the keychain
        // attribute as it is.
        auto status = !response.status.ok ? response.status
                      : reply && m_impl->link(this, reply->accessToken, "")
                          ? fnd::Status::success()
                          : refused;
        if (exchanged)
            exchanged(status);
    });
    return Redirect::Exchanging;
}

bool DropboxSession::isLinked() const { return m_impl->keychain.hasData(); }
std::string DropboxSession::accessToken() const { return m_impl->keychain.data(); }

void DropboxSession::unlink()
{
    m_impl->keychain.reset();
    // With no state pending, the redirect of a sign-in page still open at this point is NotOurs.
    m_impl->pendingState.clear();
    fnd::NotificationCenter::defaultCenter().post(kLinkDidChange, this);
}

}
