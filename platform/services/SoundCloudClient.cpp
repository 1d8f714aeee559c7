/*
 * Signs the app in to SoundCloud with the OAuth authorization-code flow and sends API calls with
 * the token it gains. requestAccess() makes a random state and opens the sign-in page; the address
 * that comes back goes to handleRedirectURL(), which checks the state, exchanges the code for a
 * token and stores that in the keychain. performMethod() reads the token back for a call and sends
 * the parameters as multipart form data. One sign-in runs at a time, tracked in Impl by the
 * pending state, the pending completion and the exchange's task.
 */
#include "services/SoundCloudClient.h"

#include "foundation/Path.h"
#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "services/detail/Url.h"

namespace svc {

namespace {

// A quoted value of a part's header: quotes and backslashes escaped, line breaks dropped.
std::string quoted(std::string const& text)
{
    std::string out = "\"";
    for (char c : text) {
        // A line break would end the header line in the middle of the value.
        if (c == '\r' || c == '\n')
            continue;
        // The name a"b.wav comes out as "a\"b.wav".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The multipart form body: text fields in memory, files as whole-file parts read while sending.
std::vector<net::HttpBodyPart> formParts(std::vector<SoundCloudClient::Parameter> const& parameters,
                                         std::string const& boundary)
{
    // A text field takes one part, a file three (header, contents, line break) and the closing
    // boundary one more: one text field and one file give 1 + 3 + 1 = 5 parts. An empty list gives
    // just the closing line.
    std::vector<net::HttpBodyPart> parts;
    for (auto const& p : parameters) {
        std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(p.name);
        if (!p.isFile) {
            parts.push_back({ head + "\r\n\r\n" + p.value + "\r\n", {} });
            continue;
        }
        head += "; filename=" + quoted(fnd::path::lastPathComponent(p.value))
                + "\r\nContent-Type: application/octet-stream\r\n\r\n";
        parts.push_back({ head, {} });
        parts.push_back({ "", p.value, 0, -1 });
        parts.push_back({ "\r\n", {} });
    }
    parts.push_back({ "--" + boundary + "--\r\n", {} });
    return parts;
}

}

// Held by a shared_ptr so that the token exchange can refer to it weakly: a reply finds nothing
// once the client is gone or reset.
struct SoundCloudClient::Impl {
    std::string clientID, secret, redirectURL;
    std::string authorizeURL = kDefaultAuthorizeURL;
    std::string tokenURL = kDefaultTokenURL;
    std::string apiURL = kDefaultApiURL;
    std::string pendingState;
    Completion pendingDone;
    std::shared_ptr<net::HttpTask> task;
    sec::KeychainItem keychain { kKeychainItem };

    void finish(fnd::Status status)
    {
        // Taken out before it runs, so a completion that starts another sign-in can set its own
        // pendingDone, and this one runs once.
        auto done = std::move(pendingDone);
        pendingDone = nullptr;
        if (done)
            done(std::move(status));
    }
};

SoundCloudClient& SoundCloudClient::shared()
{
    static SoundCloudClient client;
    return client;
}

void SoundCloudClient::resetSharedForTesting()
{
    if (shared().m_impl->task)
        shared().m_impl->task->cancel();
    shared().m_impl = std::make_shared<Impl>();
}

SoundCloudClient::SoundCloudClient() : m_impl(std::make_shared<Impl>()) {}

SoundCloudClient::~SoundCloudClient()
{
    // A completion still pending is dropped without being called.
    if (m_impl->task)
        m_impl->task->cancel();
}

void SoundCloudClient::setClientID(std::string clientID, std::string secret, std::string redirectURL)
{
    m_impl->clientID = std::move(clientID);
    m_impl->secret = std::move(secret);
    m_impl->redirectURL = std::move(redirectURL);
}

bool SoundCloudClient::isConfigured() const
{
    return !m_impl->clientID.empty() && !m_impl->secret.empty() && !m_impl->redirectURL.empty();
}

std::string const& SoundCloudClient::redirectURL() const { return m_impl->redirectURL; }
// Not to be changed while a sign-in runs: the address is read again to match the redirect and to
// ask for the token, where OAuth wants the same redirect_uri as the sign-in page was given.
void SoundCloudClient::setRedirectURL(std::string url) { m_impl->redirectURL = std::move(url); }
void SoundCloudClient::setAuthorizeURL(std::string url) { m_impl->authorizeURL = std::move(url); }
void SoundCloudClient::setTokenURL(std::string url) { m_impl->tokenURL = std::move(url); }
void SoundCloudClient::setApiURL(std::string url) { m_impl->apiURL = std::move(url); }

bool SoundCloudClient::requestAccess(std::function<bool(std::string const&)> const& openURL, Completion done)
{
    auto& impl = *m_impl;
    if (!isConfigured() || !openURL) {
        if (done)
            done(fnd::Status::failure("SoundCloud is not configured", kNotConfigured));
        return false;
    }
    // An earlier exchange still under way would report to this sign-in's completion.
    if (impl.task)
        impl.task->cancel();
    impl.task.reset();
    impl.finish(fnd::Status::failure("Another sign-in was started", kDeclined));
    // Set before openURL runs, so a redirect that arrives during that call already finds its
    // sign-in.
    impl.pendingState = detail::randomToken();
    impl.pendingDone = std::move(done);
    std::string const url = impl.authorizeURL + "?"
                            + detail::formEncode({ { "client_id", impl.clientID },
                                                   { "redirect_uri", impl.redirectURL },
                                                   { "response_type", "code" },
                                                   { "state", impl.pendingState } });
    if (!openURL(url)) {
        impl.pendingState.clear();
        impl.finish(fnd::Status::failure("The sign-in page could not be opened", kDeclined));
        return false;
    }
    return true;
}

// True means that the address was taken, even when the sign-in then fails. An address that does
// not match leaves the sign-in waiting for another.
bool SoundCloudClient::handleRedirectURL(std::string const& text)
{
    auto& impl = *m_impl;
    if (!isConfigured() || impl.pendingState.empty())
        return false;
    auto found = impl.redirectURL.empty() ? std::nullopt
                                          : detail::redirectFields(text, impl.redirectURL, impl.pendingState);
    if (!found)
        return false;
    auto& fields = *found;
    // A state serves one redirect; the same address delivered twice is turned away the second
    // time.
    impl.pendingState.clear();
    std::string const code = fields["code"];
    if (code.empty()) {
        impl.finish(fnd::Status::failure("The sign-in was declined", kDeclined));
        return true;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = impl.tokenURL;
    request.headers = { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } };
    request.body = detail::formEncode({ { "grant_type", "authorization_code" },
                                        { "client_id", impl.clientID },
                                        { "client_secret", impl.secret },
                                        { "redirect_uri", impl.redirectURL },
                                        { "code", code } });
    std::weak_ptr<Impl> weak = m_impl;
    impl.task = net::HttpClient::shared().send(std::move(request), [weak](net::HttpResponse response) {
        auto self = weak.lock();
        if (!self)
            return;
        auto reply = response.isSuccess() ? detail::parseTokenReply(response.body) : std::nullopt;
        // An ok status without a usable token means that an answer came but gave none; otherwise
        // the request's own failure is passed on.
        if (!reply)
            return self->finish(response.status.ok ? fnd::Status::failure("SoundCloud refused the sign-in", kRefused)
                                                   : response.status);
        // Just the access token is kept; the reply's refresh token and lifetime are dropped.
        if (!self->keychain.setData(reply->accessToken))
            return self->finish(fnd::Status::failure("The SoundCloud account cannot be stored", kStore));
        self->finish(fnd::Status::success());
    });
    return true;
}

bool SoundCloudClient::hasAccount() const { return m_impl->keychain.hasData(); }
std::string SoundCloudClient::accessToken() const { return m_impl->keychain.data(); }
void SoundCloudClient::removeAccess() { m_impl->keychain.reset(); }

std::shared_ptr<net::HttpTask> SoundCloudClient::performMethod(std::string const& method, std::string const& resource,
                                                               std::vector<Parameter> const& parameters,
                                                               ProgressHandler progress, ResponseHandler response)
{
    if (!hasAccount()) {
        net::HttpResponse none;
        none.status = fnd::Status::failure("Not signed in to SoundCloud", kRefused);
        if (response)
            response(std::move(none));
        return nullptr;
    }
    // Random, so that it does not turn up in a file's contents by chance and cut the part short.
    std::string const boundary = "----vornmurmurcase-" + detail::randomToken();
    net::HttpRequest request;
    request.method = method;
    std::string base = m_impl->apiURL;
    // Leaves exactly one slash at the joint: a base ending in "/v1//" and the resource "tracks"
    // give "/v1/tracks".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    request.url = base + "/" + resource;
    request.headers = { { "Authorization", "OAuth " + accessToken() },
                        { "Accept", "application/json" },
                        { "Content-Type", "multipart/form-data; boundary=" + boundary } };
    request.bodyParts = formParts(parameters, boundary);
    net::HttpClient::ProgressHandler onProgress;
    if (progress)
        onProgress = [progress](net::HttpProgress const& p) { progress(p.sent, p.sendTotal); };
    auto onResponse = [response = std::move(response)](net::HttpResponse answer) {
        // The stored token stays in the keychain after a 401; removeAccess() clears it and a new
        // sign-in overwrites it.
        if (answer.status && answer.statusCode == 401)
            answer.status = fnd::Status::failure("SoundCloud refused the account's sign-in (HTTP status 401)", kRefused);
        if (response)
            response(std::move(answer));
    };
    // The task goes to the caller and is not kept here, so neither a new sign-in nor the client's
    // destruction cancels it.
    return net::HttpClient::shared().send(std::move(request), std::move(onResponse), std::move(onProgress));
}

}
