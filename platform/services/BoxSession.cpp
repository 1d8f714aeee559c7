/*
 * Signs in to Box with OAuth and runs folder and upload requests with the access token it gets.
 * authorizeURL() makes a state, performAuthorizationCodeGrant() checks the redirect with it and
 * trades the code for tokens, and refreshTokens() renews them. Requests ask isAuthorized() first
 * and otherwise wait for a refresh, which callers share while it is under way. The state lives in
 * an Impl that callbacks hold weakly, so a token reply that outlives it is dropped. Sign-in
 * outcomes are told by notifications, request outcomes by callbacks.
 */
#include "services/BoxSession.h"

#include <utility>
#include <vector>

#include "foundation/NotificationCenter.h"
#include <nlohmann/json.hpp>

#include "foundation/FileManager.h"
#include "net/HttpClient.h"
#include "net/ChainedTask.h"
#include "services/detail/Url.h"

namespace svc {

namespace {

// A failure of the exchange itself under the session's codes: a time-out, or a connection that failed or broke off.
fnd::Status exchangeFailure(fnd::Status status)
{
    // Only the code is replaced; the message stays, and a code not listed here passes through as
    // it came. refreshTokens() relies on this to tell a lost connection from a refusal.
    switch (status.code) {
    case net::kHttpTimedOut:
        status.code = BoxSession::kTimedOut;
        break;
    case net::kHttpCannotConnect:
    case net::kHttpIncomplete:
    case net::kHttpTransport:
        status.code = BoxSession::kConnectionLost;
        break;
    default:
        break;
    }
    return status;
}

}

// The session's whole state, apart from the object so that callbacks can notice through a weak
// pointer that it is gone. Nothing in it is locked, so calls and callbacks have to take turns on
// one thread.
struct BoxSession::Impl {
    BoxSession* owner = nullptr;
    std::string clientID, clientSecret;
    std::string apiBaseURL = kDefaultAPIBaseURL;
    std::string tokenURL = kDefaultTokenURL;
    std::string authorizeURL = kDefaultAuthorizeURL;
    std::string uploadBaseURL = kDefaultUploadBaseURL;
    double idleTimeout = 60;
    std::string redirectURI;
    std::string accessToken, refreshToken;
    // Zero lies in the past, so an access token set without an expiration does not count as valid.
    fnd::Date expiration { 0 };
    // The state of the sign-in page last asked for; empty means that no redirect is expected.
    std::string pendingState;

    // The callbacks of everyone waiting for the refresh under way; entries may be null.
    std::vector<std::function<void(fnd::Status)>> refreshWaiters;
    std::shared_ptr<net::HttpTask> refreshTask;
    // The code exchange and the folderInfo() requests. Requests with a ChainedTask are not in
    // here, since the caller gets that task to cancel.
    std::vector<std::shared_ptr<net::HttpTask>> tasks;

    void post(char const* name) { fnd::NotificationCenter::defaultCenter().post(name, owner); }

    // Keeps a request for cancelling; finished ones are dropped on the way.
    void keep(std::shared_ptr<net::HttpTask> task)
    {
        std::erase_if(tasks, [](auto const& t) { return !t || t->isFinished(); });
        tasks.push_back(std::move(task));
    }

    // One POST to the token endpoint; `done` gets the reply, or why there is none.
    std::shared_ptr<net::HttpTask> tokenRequest(std::vector<std::pair<std::string, std::string>> fields,
                                                std::function<void(std::optional<detail::TokenReply>, fnd::Status)> done)
    {
        // Both grants need the client's credentials, so they are added here and callers pass only
        // the fields of their own grant.
        fields.emplace_back("client_id", clientID);
        fields.emplace_back("client_secret", clientSecret);
        net::HttpRequest request;
        request.method = "POST";
        request.url = tokenURL;
        request.headers = { { "Content-Type", "application/x-www-form-urlencoded" }, { "Accept", "application/json" } };
        request.body = detail::formEncode(fields);
        request.idleTimeout = idleTimeout;
        return net::HttpClient::shared().send(std::move(request), [done = std::move(done)](net::HttpResponse response) {
            // `done` runs once, by the first case that fits: no complete HTTP exchange, an answer
            // other than success, a body that cannot be parsed, or a usable reply.
            if (!response.status.ok)
                return done(std::nullopt, exchangeFailure(response.status));
            if (!response.isSuccess())
                return done(std::nullopt, fnd::Status::failure("The service refused the tokens", kNotSignedIn));
            auto reply = detail::parseTokenReply(response.body);
            if (!reply)
                return done(std::nullopt, fnd::Status::failure("The service's token reply cannot be read", kBadReply));
            done(reply, fnd::Status::success());
        });
    }

    void take(detail::TokenReply const& reply)
    {
        accessToken = reply.accessToken;
        // A reply may leave the refresh token out, and the one in hand then stays in use.
        if (!reply.refreshToken.empty())
            refreshToken = reply.refreshToken;
        // The lifetime is counted from the arrival of the reply: at 1000 seconds, an expiresIn of
        // 1800 gives 2800, and a missing or negative one falls back to an hour and gives 4600.
        expiration = fnd::Date { fnd::Date::now().seconds + (reply.expiresIn > 0 ? reply.expiresIn : 3600) };
    }
};

BoxSession& BoxSession::shared()
{
    static BoxSession session;
    return session;
}

void BoxSession::resetSharedForTesting()
{
    auto& session = shared();
    for (auto const& task : session.m_impl->tasks) {
        if (task)
            task->cancel();
    }
    if (session.m_impl->refreshTask)
        session.m_impl->refreshTask->cancel();
    // A fresh Impl drops tokens, addresses and waiters in one step, and callbacks holding the old
    // one weakly find nothing once it is freed. The owner has to be set again because
    // notifications are posted in its name.
    session.m_impl = std::make_shared<Impl>();
    session.m_impl->owner = &session;
}

BoxSession::BoxSession() : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
}

BoxSession::~BoxSession()
{
    for (auto const& task : m_impl->tasks) {
        if (task)
            task->cancel();
    }
    if (m_impl->refreshTask)
        m_impl->refreshTask->cancel();
}

void BoxSession::setClientID(std::string clientID, std::string clientSecret)
{
    m_impl->clientID = std::move(clientID);
    m_impl->clientSecret = std::move(clientSecret);
}

bool BoxSession::isConfigured() const { return !m_impl->clientID.empty() && !m_impl->clientSecret.empty(); }
std::string const& BoxSession::clientID() const { return m_impl->clientID; }
void BoxSession::setAPIBaseURL(std::string url) { m_impl->apiBaseURL = std::move(url); }
void BoxSession::setTokenURL(std::string url) { m_impl->tokenURL = std::move(url); }
void BoxSession::setAuthorizeURL(std::string url) { m_impl->authorizeURL = std::move(url); }
void BoxSession::setUploadBaseURL(std::string url) { m_impl->uploadBaseURL = std::move(url); }
void BoxSession::setIdleTimeout(double seconds) { m_impl->idleTimeout = seconds; }
void BoxSession::setRedirectURI(std::string uri) { m_impl->redirectURI = std::move(uri); }
std::string const& BoxSession::redirectURI() const { return m_impl->redirectURI; }
std::string const& BoxSession::accessToken() const { return m_impl->accessToken; }
void BoxSession::setAccessToken(std::string token) { m_impl->accessToken = std::move(token); }
fnd::Date BoxSession::accessTokenExpiration() const { return m_impl->expiration; }
void BoxSession::setAccessTokenExpiration(fnd::Date date) { m_impl->expiration = date; }
std::string const& BoxSession::refreshToken() const { return m_impl->refreshToken; }
void BoxSession::setRefreshToken(std::string token) { m_impl->refreshToken = std::move(token); }

bool BoxSession::isAuthorized() const
{
    // The expiration has to lie strictly in the future; there is no margin, so a token with one
    // second left is still sent.
    return !m_impl->accessToken.empty() && m_impl->expiration.seconds > fnd::Date::now().seconds;
}

std::string BoxSession::authorizeURL()
{
    // Each call replaces the pending state, so the redirect is checked with the state of the
    // newest page.
    m_impl->pendingState = detail::randomToken();
    std::vector<std::pair<std::string, std::string>> fields { { "response_type", "code" },
                                                              { "client_id", m_impl->clientID },
                                                              { "state", m_impl->pendingState } };
    if (!m_impl->redirectURI.empty())
        fields.emplace_back("redirect_uri", m_impl->redirectURI);
    return m_impl->authorizeURL + "?" + detail::formEncode(fields);
}

// Answers whether the redirect was taken as this sign-in's answer, not whether the sign-in worked:
// a declined one answers true as well. The result follows as a notification, after the token
// request unless the person declined.
bool BoxSession::performAuthorizationCodeGrant(std::string const& redirectURL)
{
    auto& impl = *m_impl;
    if (!isConfigured() || impl.pendingState.empty())
        return false;
    auto found = detail::redirectFields(redirectURL, impl.redirectURI, impl.pendingState);
    if (!found)
        return false;
    auto& fields = *found;
    // Cleared before anything else happens, so the same redirect delivered twice is refused the
    // second time.
    impl.pendingState.clear();
    std::string const code = fields["code"];
    if (code.empty()) {
        // The person declined on the sign-in page.
        impl.post(kDidReceiveAuthenticationError);
        return true;
    }
    std::vector<std::pair<std::string, std::string>> grant { { "grant_type", "authorization_code" }, { "code", code } };
    // OAuth wants the same redirect_uri here as in the authorize request, so it must not be
    // changed between the two steps.
    if (!impl.redirectURI.empty())
        grant.emplace_back("redirect_uri", impl.redirectURI);
    std::weak_ptr<Impl> weak = m_impl;
    impl.keep(impl.tokenRequest(std::move(grant), [weak](std::optional<detail::TokenReply> reply, fnd::Status) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!reply) {
            self->post(kDidReceiveAuthenticationError);
            return;
        }
        // The tokens are in place before the notification, so an observer can start a request at
        // once.
        self->take(*reply);
        self->post(kDidBecomeAuthenticated);
    }));
    return true;
}

void BoxSession::logOut()
{
    // Replacing the refresh token also matters to a refresh under way, which compares it with the
    // one it sent. The notification comes last so that observers see the session signed out.
    setAccessToken(kInvalidAccessToken);
    setAccessTokenExpiration(fnd::Date::fromUnix(0));
    setRefreshToken(kInvalidRefreshToken);
    m_impl->post(kDidLogOut);
}

// Gets new tokens and tells `done`, which may be null. Without a configuration or a refresh token
// `done` runs before this returns; otherwise it runs when the request ends.
void BoxSession::refreshTokens(std::function<void(fnd::Status)> done)
{
    auto& impl = *m_impl;
    if (!isConfigured()) {
        if (done)
            done(fnd::Status::failure("Box is not configured", kNotConfigured));
        return;
    }
    if (impl.refreshToken.empty()) {
        impl.post(kDidReceiveRefreshError);
        if (done)
            done(fnd::Status::failure("Not signed in to Box", kNotSignedIn));
        return;
    }
    // The caller joins the list before the check below, so the one who starts the request and
    // those who come later are answered alike.
    impl.refreshWaiters.push_back(std::move(done));
    // One request serves all: three calls in a row with an expired token make one POST and three
    // waiters, and the refresh token is not sent several times at once.
    if (impl.refreshTask && !impl.refreshTask->isFinished())
        return;
    std::weak_ptr<Impl> weak = m_impl;
    impl.refreshTask = impl.tokenRequest({ { "grant_type", "refresh_token" }, { "refresh_token", impl.refreshToken } },
                                         [weak, sent = impl.refreshToken](std::optional<detail::TokenReply> reply,
                                                                          fnd::Status status) {
        auto self = weak.lock();
        if (!self)
            return;
        // The list and the task are emptied before any callback runs, so a waiter that asks for
        // another refresh starts a new one and is not lost in the old list.
        auto waiters = std::move(self->refreshWaiters);
        self->refreshWaiters.clear();
        self->refreshTask.reset();
        if (self->refreshToken != sent) {
            // Signed out (or in again) meanwhile: the answer belongs to tokens that are no longer ours.
            for (auto& waiter : waiters) {
                if (waiter)
                    waiter(fnd::Status::failure("The Box sign-in changed during the refresh", kNotSignedIn));
            }
            return;
        }
        if (reply) {
            // New tokens are taken before the waiters run, because the requests they resume read
            // the access token from here.
            self->take(*reply);
            self->post(kDidRefreshTokens);
        } else if (status.code != kTimedOut && status.code != kConnectionLost) {
            // The service's refusal asks for a sign-in; a lost connection leaves the refresh token as good as it was.
            self->post(kDidReceiveRefreshError);
        }
        for (auto& waiter : waiters) {
            if (waiter)
                waiter(reply ? fnd::Status::success() : status);
        }
    });
}

// Fetches one folder's description as a plain Value. With an expired token the request waits for a
// refresh, and a failed refresh goes to `failure` with its own status.
void BoxSession::folderInfo(std::string const& folderID, std::function<void(fnd::Value)> success,
                            std::function<void(fnd::Status)> failure)
{
    if (!isConfigured()) {
        if (failure)
            failure(fnd::Status::failure("Box is not configured", kNotConfigured));
        return;
    }
    std::weak_ptr<Impl> weak = m_impl;
    // The token is read when this runs and not when it is made, so after a refresh the new one is
    // sent.
    auto send = [weak, folderID, success, failure] {
        auto self = weak.lock();
        if (!self)
            return;
        net::HttpRequest request;
        request.url = self->apiBaseURL + "/folders/" + net::urlEncode(folderID);
        request.headers = { { "Authorization", "Bearer " + self->accessToken }, { "Accept", "application/json" } };
        request.idleTimeout = self->idleTimeout;
        self->keep(net::HttpClient::shared().send(std::move(request), [success, failure](net::HttpResponse response) {
            std::optional<fnd::Value> value;
            if (response.isSuccess())
                value = fnd::Value::fromJson(response.body);
            if (value) {
                if (success)
                    success(*value);
            } else if (failure) {
                // Three cases: no complete exchange gives the session's own code, a success with
                // unreadable JSON gives kBadReply, and any other answer gives its HTTP status,
                // such as 404, as the code.
                failure(!response.status.ok ? exchangeFailure(response.status)
                        : response.isSuccess()
                            ? fnd::Status::failure("The folder reply cannot be read", kBadReply)
                            : fnd::Status::failure("Box answered " + std::to_string(response.statusCode),
                                                   int(response.statusCode)));
            }
        }));
    };
    if (isAuthorized()) {
        send();
        return;
    }
    refreshTokens([send, failure](fnd::Status status) {
        if (status.ok)
            send();
        else if (failure)
            failure(status);
    });
}

namespace {

// Meant for responses that are not a success: a 409 becomes "Box answered 409" with code 409.
fnd::Status refusal(net::HttpResponse const& response)
{
    if (!response.status.ok)
        return exchangeFailure(response.status);
    return fnd::Status::failure("Box answered " + std::to_string(response.statusCode), int(response.statusCode));
}

long httpStatusOf(net::HttpResponse const& response)
{
    // Zero tells the failure callback that there was no HTTP answer, as when the refresh before
    // the request failed.
    return response.status.ok ? response.statusCode : 0;
}

std::optional<BoxItem> itemOf(nlohmann::json const& json)
{
    // Text that did not parse arrives here as a discarded value, which is no object either, so
    // callers need no check of their own.
    if (!json.is_object())
        return std::nullopt;
    auto text = [&](char const* name) -> std::optional<std::string> {
        auto it = json.find(name);
        return it != json.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    auto type = text("type"), id = text("id");
    // Type and id are required as strings, so a numeric id is refused; a missing name only becomes
    // empty.
    if (!type || !id || id->empty())
        return std::nullopt;
    return BoxItem { *type, text("name").value_or(""), *id };
}

// What the pages of one folderItems() call share: the items gathered so far and the callbacks for
// the end.
struct Listing {
    std::string folderID;
    std::vector<BoxItem> items;
    std::function<void(std::vector<BoxItem>)> success;
    BoxSession::Failure failure;
};

}

// Runs one request under `task`, refreshing the token first when needed. `done` gets the response
// or a failed refresh in the form of one, and is not called once the task is cancelled. When the
// refresh fails at once, as without a client ID, `done` runs before this returns, so before the
// caller has its task.
void BoxSession::sendAuthorized(std::shared_ptr<net::ChainedTask> task,
                                std::function<net::HttpRequest(std::string const& token)> make,
                                std::function<void(net::HttpResponse)> done,
                                std::function<void(net::HttpProgress const&)> progress)
{
    std::weak_ptr<Impl> weak = m_impl;
    auto send = [weak, task, make, done, progress] {
        auto self = weak.lock();
        // The task may have been cancelled while the refresh ran, so this is checked again right
        // before sending.
        if (!self || task->cancelled())
            return;
        // `self` keeps the Impl alive while `make` runs; the makers below count on that when they
        // use weak.lock() without a check.
        net::HttpRequest request = make(self->accessToken);
        request.idleTimeout = self->idleTimeout;
        task->setCurrent(net::HttpClient::shared().send(
            std::move(request),
            [task, done](net::HttpResponse response) {
                if (task->cancelled())
                    return;
                task->finish();
                done(std::move(response));
            },
            progress));
    };
    if (isAuthorized()) {
        send();
        return;
    }
    refreshTokens([task, send, done](fnd::Status status) {
        if (task->cancelled())
            return;
        if (status.ok) {
            send();
            return;
        }
        task->finish();
        // A failed refresh is wrapped in a response, so that `done` has a single path for errors.
        net::HttpResponse response;
        response.status = status;
        done(std::move(response));
    });
}

// Lists a folder page by page, each page asked for by the response handler of the one before.
// `success` runs once with the items of all pages; if any page fails, `failure` runs and the items
// gathered until then are not delivered.
std::shared_ptr<net::HttpTask> BoxSession::folderItems(std::string const& folderID,
                                                       std::function<void(std::vector<BoxItem>)> success,
                                                       Failure failure)
{
    auto task = std::make_shared<net::ChainedTask>();
    auto listing = std::make_shared<Listing>(Listing { folderID, {}, std::move(success), std::move(failure) });
    std::weak_ptr<Impl> weak = m_impl;
    auto page = std::make_shared<std::function<void(std::size_t)>>();
    // The page function is held by the request under way only, so a cancelled listing frees it.
    std::weak_ptr<std::function<void(std::size_t)>> weakPage = page;
    *page = [this, weak, task, listing, weakPage](std::size_t offset) {
        // The strong pointer taken here goes into the response handler and keeps the page function
        // alive until the answer comes.
        auto page = weakPage.lock();
        if (!weak.lock() || !page)
            return;
        sendAuthorized(
            task,
            [weak, listing, offset](std::string const& token) {
                net::HttpRequest request;
                request.url = weak.lock()->apiBaseURL + "/folders/" + net::urlEncode(listing->folderID)
                              + "/items?fields=type,id,name&limit=" + std::to_string(kPageSize)
                              + "&offset=" + std::to_string(offset);
                request.headers = { { "Authorization", "Bearer " + token }, { "Accept", "application/json" } };
                return request;
            },
            [listing, page, offset](net::HttpResponse response) {
                auto fail = [&](fnd::Status status) {
                    if (listing->failure)
                        listing->failure(status, httpStatusOf(response));
                };
                if (!response.isSuccess())
                    return fail(refusal(response));
                // Parsing with exceptions off gives a discarded value for bad JSON, which the
                // object test below turns into kBadReply.
                auto json = nlohmann::json::parse(response.body, nullptr, false);
                auto entries = json.is_object() ? json.find("entries") : json.end();
                if (!json.is_object() || entries == json.end() || !entries->is_array())
                    return fail(fnd::Status::failure("The folder listing cannot be read", kBadReply));
                // An entry that is no usable item is skipped and does not fail the listing.
                for (auto const& entry : *entries)
                    if (auto item = itemOf(entry))
                        listing->items.push_back(*item);
                // Skipped entries count too, since the offset follows the service's numbering: 100
                // entries with 2 unusable ones move it by 100, not 98.
                std::size_t const next = offset + entries->size();
                auto total = json.find("total_count");
                // With 250 items in pages of 100 the next offsets are 100, 200 and 250, and 250
                // ends the listing. An empty page ends it as well, or a total_count that is too
                // high would ask for the same offset for ever.
                if (!entries->empty() && total != json.end() && total->is_number_unsigned()
                    && next < total->get<std::size_t>()) {
                    // The call runs on a local copy, so the function being run does not depend on
                    // who still holds `page`.
                    auto again = *page;
                    again(next);
                    return;
                }
                if (listing->success)
                    listing->success(std::move(listing->items));
            });
    };
    (*page)(0);
    return task;
}

std::shared_ptr<net::HttpTask> BoxSession::createFolder(std::string const& name, std::string const& parentID,
                                                        std::function<void(BoxItem)> success, Failure failure)
{
    auto task = std::make_shared<net::ChainedTask>();
    std::weak_ptr<Impl> weak = m_impl;
    // Gives {"name":"A","parent":{"id":"0"}} for name A in parent 0. dump() does the escaping and
    // throws on invalid UTF-8, so the name has to be valid.
    std::string const body = nlohmann::json { { "name", name }, { "parent", { { "id", parentID } } } }.dump();
    sendAuthorized(
        task,
        [weak, body](std::string const& token) {
            net::HttpRequest request;
            request.method = "POST";
            request.url = weak.lock()->apiBaseURL + "/folders";
            request.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" },
                                { "Accept", "application/json" } };
            request.body = body;
            return request;
        },
        [success, failure](net::HttpResponse response) {
            std::optional<BoxItem> item;
            if (response.isSuccess())
                item = itemOf(nlohmann::json::parse(response.body, nullptr, false));
            if (item) {
                if (success)
                    success(*item);
            } else if (failure) {
                // A success without a readable item is still a failure for the caller, who gets
                // kBadReply beside the HTTP status and can tell that Box had accepted the request.
                failure(response.isSuccess() ? fnd::Status::failure("The new folder cannot be read", kBadReply)
                                             : refusal(response),
                        httpStatusOf(response));
            }
        });
    return task;
}

// Sends a file as a two-part form: JSON attributes, then the content. The attributes go first
// because Box expects them before the file.
std::shared_ptr<net::HttpTask> BoxSession::uploadFile(std::string const& path, std::string const& name,
                                                      std::string const& parentID, std::function<void()> success,
                                                      Failure failure,
                                                      std::function<void(std::uint64_t, std::uint64_t)> progress)
{
    auto task = std::make_shared<net::ChainedTask>();
    std::weak_ptr<Impl> weak = m_impl;
    // A random boundary for each upload makes it very unlikely that the file's own bytes contain
    // it.
    std::string const boundary = "----murmurcase" + detail::randomToken();
    std::string const attributes = nlohmann::json { { "name", name }, { "parent", { { "id", parentID } } } }.dump();
    // The name goes into the part header as JSON-escaped text, never raw.
    std::string const head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n"
                             + attributes + "\r\n--" + boundary
                             + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"upload\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n";
    // The two dashes after the boundary close the form; without them the body would be incomplete.
    std::string const tail = "\r\n--" + boundary + "--\r\n";
    sendAuthorized(
        task,
        [weak, path, head, tail, boundary](std::string const& token) {
            net::HttpRequest request;
            request.method = "POST";
            request.url = weak.lock()->uploadBaseURL + "/files/content";
            request.headers = { { "Authorization", "Bearer " + token },
                                { "Content-Type", "multipart/form-data; boundary=" + boundary },
                                { "Accept", "application/json" } };
            // The order of the parts is the order on the wire. The file is named by its path and
            // not read into a string here, so its size does not add to the request's text.
            request.bodyParts = { net::HttpBodyPart { head, {}, 0, -1 }, net::HttpBodyPart { {}, path, 0, -1 },
                                  net::HttpBodyPart { tail, {}, 0, -1 } };
            return request;
        },
        [success, failure](net::HttpResponse response) {
            // The status alone decides; the body of a successful answer is not read.
            if (response.isSuccess()) {
                if (success)
                    success();
            } else if (failure) {
                failure(refusal(response), httpStatusOf(response));
            }
        },
        [progress](net::HttpProgress const& p) {
            // The callback takes the total first and the bytes sent second.
            if (progress)
                progress(p.sendTotal, p.sent);
        });
    return task;
}

}
