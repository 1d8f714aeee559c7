/*
 * Signs a user in to Evernote with OAuth 1 and keeps the resulting token in the keychain.
 * authenticate fetches a temporary token and opens the service's page, handleOpenURL takes the
 * browser's answer and trades it for the lasting token, and getUser can then send that token in a
 * Thrift call. The sign-in steps share one Impl, whose Step says which reply or URL is still
 * wanted; what arrives during another step is ignored or refused. The outcome of a sign-in is
 * reported through Impl::finish, while getUser runs beside it with its own task. The host, key and
 * secret must be set before authenticate.
 */
#include "services/EvernoteSession.h"

#include <cstdint>
#include <ctime>

#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "services/detail/Url.h"

namespace svc {

namespace {

// A sign-in moves through these from left to right, and finish returns it to Idle from wherever it
// stands. The two network replies and the callback URL are each accepted in just one of them.
enum class Step { Idle, AskingTemporaryToken, WaitingForCallback, ExchangingToken };

// Appends v with its highest byte first, as Thrift's binary protocol wants: 7 becomes 00 00 00 07.
void putI32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xff));
}

// A Thrift string is its byte count followed by the bytes, with no terminator, so "getUser" takes
// 4 + 7 = 11 bytes.
void putString(std::string& out, std::string const& text)
{
    putI32(out, std::uint32_t(text.size()));
    out += text;
}

// A strict Thrift binary call of `method` with one string argument as field 1.
std::string thriftCall(std::string const& method, std::string const& argument)
{
    std::string out;
    putI32(out, 0x80010001u);   // version 1, CALL
    putString(out, method);
    putI32(out, 0);             // sequence id
    out.push_back(char(11));    // a string
    out.push_back(char(0));
    out.push_back(char(1));     // field 1
    putString(out, argument);
    out.push_back(char(0));     // stop
    return out;
}

// Whether a strict Thrift binary reply carries its result (field 0) rather than an exception or nothing.
bool thriftReplyHasResult(std::string const& reply)
{
    // The cast to unsigned matters: where char is signed, a byte such as 0x80 would otherwise
    // widen to a negative number and spoil the shifts below.
    auto byte = [&](std::size_t at) { return std::uint8_t(reply[at]); };
    auto i32 = [&](std::size_t at) {
        return std::uint32_t(byte(at)) << 24 | std::uint32_t(byte(at + 1)) << 16 | std::uint32_t(byte(at + 2)) << 8
               | std::uint32_t(byte(at + 3));
    };
    // Twelve bytes are the version word, the name length and the sequence id around an empty name,
    // so both i32 reads stay inside the reply. The low byte of the version word is the message
    // type: 2 is a reply, while an application exception carries 3 and is turned down here.
    if (reply.size() < 12 || (i32(0) & 0xffff0000u) != 0x80010000u || (i32(0) & 0xff) != 2)
        return false;
    std::size_t const nameLength = i32(4);
    // The first field follows the name and the sequence id. For "getUser" that is 8 + 7 + 4 = 19,
    // so the reply needs at least 22 bytes to hold the field's type and its two-byte id.
    std::size_t const field = 8 + nameLength + 4;
    // The name length comes from the reply, so it is checked on its own first; a huge value could
    // wrap the sum where size_t has 32 bits.
    if (nameLength > reply.size() || field + 3 > reply.size())
        return false;
    // Type 12 is a struct and id 0 is the call's return value. Declared exceptions come back under
    // other ids, and an empty result has the stop byte 0 here.
    return byte(field) == 12 && byte(field + 1) == 0 && byte(field + 2) == 0;
}

}

// State shared by the session and its pending requests. Reply handlers hold it weakly, so a
// request does not keep it alive, and a handler that finds it gone does nothing to it.
struct EvernoteSession::Impl {
    std::string host, consumerKey, consumerSecret, callbackURL;
    Step step = Step::Idle;
    std::string temporaryToken, temporarySecret;
    Completion done;
    std::shared_ptr<net::HttpTask> task, userTask;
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
        // The PLAINTEXT signature is both secrets joined by "&". The "&" stays when there is no
        // token secret yet, as in the first request, giving "<consumer secret>&".
        fields.emplace_back("oauth_signature", consumerSecret + "&" + tokenSecret);
        fields.emplace_back("oauth_timestamp", std::to_string(std::time(nullptr)));
        fields.emplace_back("oauth_nonce", detail::randomToken());
        fields.emplace_back("oauth_version", "1.0");
        return baseURL() + "/oauth?" + detail::formEncode(fields);
    }

    // Ends the sign-in and reports it at most once. The state is cleared before the callback runs,
    // so a callback that starts a new sign-in finds the session idle and its own new state is not
    // wiped afterwards.
    void finish(fnd::Status status)
    {
        step = Step::Idle;
        temporaryToken.clear();
        temporarySecret.clear();
        auto callback = std::move(done);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly; a
        // later finish then has nothing to call.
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
    if (shared().m_impl->userTask)
        shared().m_impl->userTask->cancel();
    // A fresh Impl drops the configuration and any sign-in state. Handlers still holding the old
    // one weakly can no longer lock it, and the old completion is not run.
    shared().m_impl = std::make_shared<Impl>();
}

EvernoteSession::EvernoteSession() : m_impl(std::make_shared<Impl>()) {}

EvernoteSession::~EvernoteSession()
{
    if (m_impl->task)
        m_impl->task->cancel();
    if (m_impl->userTask)
        m_impl->userTask->cancel();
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

// The reference points into Impl, so its text changes with setSharedSessionWithHost and it dangles
// after resetSharedForTesting.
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
    // The step alone could not tell an earlier request's reply from the new one's, since both may
    // belong to AskingTemporaryToken, so the earlier request is cancelled.
    if (impl.task)
        impl.task->cancel();
    // The earlier caller hears of its cancellation before the new completion is stored; in the
    // other order this would end the new sign-in. With no earlier sign-in there is no callback,
    // and this just resets the fields.
    impl.finish(fnd::Status::failure("Another sign-in was started", kCancelled));
    impl.done = std::move(done);
    impl.step = Step::AskingTemporaryToken;
    net::HttpRequest request;
    request.url = impl.oauthURL(
        { { "oauth_callback", impl.callbackURL.empty() ? callbackScheme() + "://response" : impl.callbackURL } }, "");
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
        // Set before the page is opened, so that a callback arriving while openURL is still
        // running is already accepted.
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
    if (!url)
        return false;
    // The app scheme is compared in lower case, as URL schemes ignore case. A loopback address
    // must instead be the exact start of the text and be followed by "?", so a longer path
    // beginning the same way does not match.
    if (impl.callbackURL.empty() ? url->scheme != detail::lowercased(callbackScheme())
                                 : text.rfind(impl.callbackURL + "?", 0) != 0)
        return false;
    auto fields = detail::parseForm(url->query);
    // A URL with a missing or different token is refused and leaves the sign-in waiting, so a
    // stale callback cannot end the current one.
    if (!detail::sameSecret(fields["oauth_token"], impl.temporaryToken))
        return false;
    std::string const verifier = fields["oauth_verifier"];
    // The right token without a verifier means the person did not grant access. The URL was still
    // ours, hence the answer true.
    if (verifier.empty()) {
        impl.finish(fnd::Status::failure("The sign-in was declined", kCancelled));
        return true;
    }
    // Leaving WaitingForCallback here makes a second delivery of the same URL be refused, and
    // cancelAuthentication no longer acts from this point on.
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
        // The token is stored before success is reported, so a completion can call
        // authenticationToken or getUser at once.
        if (!self->keychain.setData(fields["oauth_token"]))
            return self->finish(fnd::Status::failure("The Evernote account cannot be stored", kStore));
        self->keychain.setAttribute("noteStoreUrl", fields["edam_noteStoreUrl"]);
        self->finish(fnd::Status::success());
    });
    return true;
}

void EvernoteSession::setCallbackURL(std::string url)
{
    m_impl->callbackURL = std::move(url);
}

// Checks the stored token by using it. The completion is captured by value and runs even if the
// session has gone by the time the reply is handled; only the task's reset needs Impl.
void EvernoteSession::getUser(Completion done)
{
    if (!isAuthenticated()) {
        if (done)
            done(fnd::Status::failure("Not signed in to Evernote", kRefused));
        return;
    }
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_impl->baseURL() + "/edam/user";
    request.headers = { { "Content-Type", "application/x-thrift" }, { "Accept", "application/x-thrift" } };
    request.body = thriftCall("getUser", authenticationToken());
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->userTask = net::HttpClient::shared().send(std::move(request), [weak, done](net::HttpResponse response) {
        if (auto self = weak.lock())
            self->userTask.reset();
        // The first failure found wins: a transport error keeps its own status, then an
        // unsuccessful HTTP answer is named by its code, and only a successful one is read as
        // Thrift.
        fnd::Status status = !response.status.ok      ? response.status
                             : !response.isSuccess()  ? fnd::Status::failure("The user store answered "
                                                                                  + std::to_string(response.statusCode),
                                                                              kRefused)
                             : thriftReplyHasResult(response.body)
                                 ? fnd::Status::success()
                                 : fnd::Status::failure("The user store gave no user", kRefused);
        if (done)
            done(status);
    });
}

void EvernoteSession::handleDidBecomeActive()
{
    if (m_impl->callbackURL.empty())
        cancelAuthentication();
}

void EvernoteSession::cancelAuthentication()
{
    if (m_impl->step == Step::WaitingForCallback)
        m_impl->finish(fnd::Status::failure("The sign-in was left unfinished", kCancelled));
}

// These read the keychain item directly and Impl holds no copy of the token, so a finished sign-in
// or a logout shows in the next call.
bool EvernoteSession::isAuthenticated() const { return m_impl->keychain.hasData(); }
std::string EvernoteSession::authenticationToken() const { return m_impl->keychain.data(); }
std::string EvernoteSession::noteStoreURL() const { return m_impl->keychain.attribute("noteStoreUrl"); }
void EvernoteSession::logout() { m_impl->keychain.reset(); }

}
