#include "services/DropboxSession.h"

#include "foundation/NotificationCenter.h"
#include "security/Keychain.h"
#include "services/detail/Url.h"

namespace svc {

struct DropboxSession::Impl {
    std::string appKey;
    std::string authorizeURL = kDefaultAuthorizeURL;
    std::string pendingState;
    sec::KeychainItem keychain { kKeychainItem };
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
DropboxSession::~DropboxSession() = default;

void DropboxSession::setupWithAppKey(std::string appKey)
{
    m_impl->appKey = std::move(appKey);
    m_impl->pendingState.clear();
}

bool DropboxSession::isConfigured() const { return !m_impl->appKey.empty(); }
void DropboxSession::setAuthorizeURL(std::string url) { m_impl->authorizeURL = std::move(url); }

std::string DropboxSession::redirectURL() const
{
    return "db-" + m_impl->appKey + "://2/token";
}

bool DropboxSession::authorize(std::function<bool(std::string const&)> const& openURL)
{
    if (!isConfigured() || !openURL)
        return false;
    m_impl->pendingState = detail::randomToken();
    std::string const url = m_impl->authorizeURL + "?"
                            + detail::formEncode({ { "client_id", m_impl->appKey },
                                                   { "response_type", "token" },
                                                   { "redirect_uri", redirectURL() },
                                                   { "state", m_impl->pendingState } });
    if (!openURL(url)) {
        m_impl->pendingState.clear();
        return false;
    }
    return true;
}

DropboxSession::Redirect DropboxSession::handleRedirectURL(std::string const& text)
{
    auto& impl = *m_impl;
    if (!isConfigured() || impl.pendingState.empty())
        return Redirect::NotOurs;
    auto url = detail::Url::parse(text);
    if (!url || url->scheme != detail::lowercased("db-" + impl.appKey) || url->host != "2" || url->path != "/token")
        return Redirect::NotOurs;
    // The token comes in the fragment; an error may come in either part.
    auto fields = detail::parseForm(url->fragment);
    for (auto const& [name, value] : detail::parseForm(url->query))
        fields.emplace(name, value);
    if (!detail::sameSecret(fields["state"], impl.pendingState))
        return Redirect::NotOurs;
    impl.pendingState.clear();
    std::string const token = fields["access_token"];
    if (token.empty() || fields.count("error"))
        return Redirect::NotLinked;
    if (!impl.keychain.setData(token))
        return Redirect::NotLinked;
    if (auto uid = fields.find("uid"); uid != fields.end())
        impl.keychain.setAttribute("account", uid->second);
    fnd::NotificationCenter::defaultCenter().post(kLinkDidChange, this);
    return Redirect::Linked;
}

bool DropboxSession::isLinked() const { return m_impl->keychain.hasData(); }
std::string DropboxSession::accessToken() const { return m_impl->keychain.data(); }

void DropboxSession::unlink()
{
    m_impl->keychain.reset();
    m_impl->pendingState.clear();
    fnd::NotificationCenter::defaultCenter().post(kLinkDidChange, this);
}

}
