/*
 * Lists, creates and uploads Google Drive files over HTTP with JSON answers, handling sign-in
 * renewal and retries beneath the public methods. Each request is a Call, which builds itself with
 * the current token, renews the sign-in on expiry or a 401, and waits and resends on transient
 * failures before it hands the final response to its handler. Listings and uploads run several
 * Calls in a row, and a ChainTicket follows the current one so that a single cancel stops the
 * sequence. The Calls share the service's m_authorizer, so tokens renewed by one serve the next.
 */
#include "services/DriveService.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "services/detail/Url.h"

namespace svc {

namespace {

// Has to name whatever fileFromJson reads, because the service answers only the fields asked for.
// Without "id" every entry would be rejected.
constexpr char const* kFileFields = "id,name,mimeType,trashed";
constexpr double kTokenSlack = 60;   // seconds before expiry at which a token counts as expired

using json = nlohmann::json;

// Only a string id is required; an absent name or type becomes "" and an absent trashed flag
// false. A body that failed to parse is not an object, so callers can pass the parse result
// straight in and get nullopt.
std::optional<DriveFile> fileFromJson(json const& j)
{
    if (!j.is_object() || !j.contains("id") || !j["id"].is_string())
        return std::nullopt;
    DriveFile f;
    f.identifier = j["id"].get<std::string>();
    f.name = j.value("name", "");
    f.mimeType = j.value("mimeType", "");
    f.trashed = j.value("trashed", false);
    return f;
}

// The service's own message when it gave one, else the status line.
fnd::Status failureOf(net::HttpResponse const& response)
{
    // No usable HTTP answer exists in this case, so the transport's own status and code are passed
    // on unchanged.
    if (!response.status.ok)
        return response.status;
    std::string message = "The Drive answered " + std::to_string(response.statusCode);
    // Parsing without exceptions gives a discarded value for a non-JSON body, which fails the
    // is_object test and leaves the plain message. A 404 whose error message is "File not found"
    // reads "The Drive answered 404: File not found".
    auto body = json::parse(response.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        auto const& error = body["error"];
        if (error.contains("message") && error["message"].is_string())
            message += ": " + error["message"].get<std::string>();
    }
    return fnd::Status::failure(message, response.statusCode == 401 ? DriveService::kRefused : int(response.statusCode));
}

// Transport failures are retried unless a repeat would meet the same obstacle: a cancellation, a
// local file problem, an insecure connection or a malformed request. Among HTTP answers 503 and
// 429 are retried, while 404 is final.
bool worthRetrying(net::HttpResponse const& response)
{
    if (!response.status.ok)
        return response.status.code != net::kHttpCancelled && response.status.code != net::kHttpFile &&
               response.status.code != net::kHttpInsecure && response.status.code != net::kHttpBadRequest;
    return response.statusCode >= 500 || response.statusCode == 429;
}

}

// One logical request: built afresh for every attempt with the current access token, refreshed once on a 401,
// tried again after the service's pauses on transient failures.
struct DriveService::Call : DriveTicket, std::enable_shared_from_this<Call> {
    using Build = std::function<net::HttpRequest(std::string const& accessToken)>;
    using Done = std::function<void(net::HttpResponse)>;

    // Held by reference and read on each attempt, so the service has to outlive its calls.
    DriveService& service;
    Build build;
    // Runs at most once: it is moved out before it is invoked, and cancel clears it.
    Done done;
    net::HttpClient::ProgressHandler progress;
    std::shared_ptr<net::HttpTask> task;
    // The timer of a pending retry; 0 when no retry is waiting.
    fnd::RunLoop::Token pause = 0;
    // Index of the next pause in m_retryDelays. A token renewal does not reset it, so the pauses
    // are a budget for the whole call.
    std::size_t attempt = 0;
    // Set by a renewal before the first send as well as by one after a 401, which limits each call
    // to one renewal and keeps a repeated 401 from looping.
    bool refreshed = false;
    bool cancelled = false;
    bool authorized = true;   // sends the Bearer token

    Call(DriveService& s, Build b, Done d) : service(s), build(std::move(b)), done(std::move(d)) {}

    // The flag is set first, so an answer that arrives during or after the cancellation is dropped
    // by answered or by the renewal's handler. The completion does not run for a cancelled call.
    void cancel() override
    {
        cancelled = true;
        // The handlers may hold the ticket that holds this call: let them go.
        done = nullptr;
        progress = nullptr;
        if (task)
            task->cancel();
        if (pause)
            fnd::RunLoop::main().cancel(pause);
        pause = 0;
    }

    void start()
    {
        if (cancelled)
            return;
        // An empty token, or one within kTokenSlack of its expiry, is renewed before sending: with
        // 30 seconds left it is renewed, with 90 it is used. An expiration of 0 or less means the
        // expiry is unknown, and the token is used until the service answers 401.
        auto const& auth = service.m_authorizer;
        if (authorized && auth && (auth->accessToken.empty() ||
                                   (auth->expiration.seconds > 0 &&
                                    auth->expiration.seconds < fnd::Date::now().seconds + kTokenSlack))) {
            refresh();
            return;
        }
        send();
    }

    void send()
    {
        // The token is read at each attempt, so a resend after a renewal carries the new one.
        auto request = build(authorized && service.m_authorizer ? service.m_authorizer->accessToken : "");
        // The client's callback holds the call only weakly: once the last ticket is gone, a late
        // answer finds nothing to run.
        std::weak_ptr<Call> weak = weak_from_this();
        task = net::HttpClient::shared().send(
            std::move(request),
            [weak](net::HttpResponse response) {
                if (auto self = weak.lock())
                    self->answered(std::move(response));
            },
            progress);
    }

    void answered(net::HttpResponse response)
    {
        if (cancelled)
            return;
        // Tested before the retry rule, since a 401 calls for a new token and not for a pause. A
        // second 401 falls through to the handler, where failureOf turns it into kRefused.
        if (authorized && response.status.ok && response.statusCode == 401 && !refreshed) {
            refresh();
            return;
        }
        // With pauses of 1 and 2 seconds, a service that keeps answering 503 is asked three times,
        // and the third answer goes to the handler.
        if (worthRetrying(response) && attempt < service.m_retryDelays.size()) {
            double delay = service.m_retryDelays[attempt++];
            std::weak_ptr<Call> weak = weak_from_this();
            pause = fnd::RunLoop::main().after(delay, [weak] {
                if (auto self = weak.lock()) {
                    self->pause = 0;
                    self->send();
                }
            });
            return;
        }
        // Moved to a local first, because the handler may cancel this call, which clears done
        // while it runs. The move also breaks the ownership circle between a ChainTicket, its call
        // and the handler that holds the ticket.
        auto finish = std::move(done);
        if (finish)
            finish(std::move(response));
    }

    // Exchanges the refresh token for a new access token and then sends the original request. The
    // exchange bypasses answered, so it is not retried: a failure here ends the call.
    void refresh()
    {
        refreshed = true;
        auto const& auth = service.m_authorizer;
        if (!auth || auth->refreshToken.empty()) {
            fail(fnd::Status::failure("The Google sign-in has expired", kRefused));
            return;
        }
        net::HttpRequest request;
        request.method = "POST";
        request.url = service.m_endpoints.tokenURL;
        request.headers = { { "Content-Type", "application/x-www-form-urlencoded" } };
        request.body = detail::formEncode({ { "grant_type", "refresh_token" },
                                            { "refresh_token", auth->refreshToken },
                                            { "client_id", service.m_endpoints.clientID } });
        std::weak_ptr<Call> weak = weak_from_this();
        task = net::HttpClient::shared().send(std::move(request), [weak](net::HttpResponse response) {
            auto self = weak.lock();
            if (!self || self->cancelled)
                return;
            auto body = json::parse(response.body, nullptr, false);
            // A transport failure keeps its own code, so a lost connection is not reported as a
            // refused sign-in.
            if (!response.status) {
                self->fail(response.status);
                return;
            }
            // 400 (invalid_grant) and 401 (invalid_client) are Google's refusals of the sign-in.
            bool const refused = response.statusCode == 400 || response.statusCode == 401;
            if (!response.isSuccess() || !body.is_object() || !body.contains("access_token") ||
                !body["access_token"].is_string()) {
                self->fail(fnd::Status::failure("The Google sign-in could not be renewed",
                                                refused ? kRefused : int(response.statusCode)));
                return;
            }
            auto& stored = *self->service.m_authorizer;
            stored.accessToken = body["access_token"].get<std::string>();
            // The answer may leave out the refresh token, in which case the stored one stays in
            // use.
            if (body.contains("refresh_token") && body["refresh_token"].is_string())
                stored.refreshToken = body["refresh_token"].get<std::string>();
            // Lifetime in seconds, taken as an hour when absent. With 3599 and the 60 second
            // slack, start renews the token again after 3539 seconds.
            double expiresIn = body.contains("expires_in") && body["expires_in"].is_number()
                                   ? body["expires_in"].get<double>()
                                   : 3600;
            stored.expiration = fnd::Date { fnd::Date::now().seconds + expiresIn };
            // A keychain failure is only logged: the tokens in memory still serve this request and
            // the later ones of this run.
            if (auto s = sec::KeychainItem("GoogleAuthorization").setData(stored.toKeychainData()); !s)
                fnd::log("The renewed Google sign-in could not be kept: %@", s.message);
            self->send();
        });
    }

    // Ends the call with a response that carries only a status, which failureOf passes on as it
    // is. With no refresh token this runs inside start, so a completion can come before the public
    // method has returned its ticket.
    void fail(fnd::Status status)
    {
        net::HttpResponse response;
        response.status = std::move(status);
        if (response.status.ok)
            response.status = fnd::Status::failure("failed");
        auto finish = std::move(done);
        if (finish)
            finish(std::move(response));
    }
};

namespace {

// A ticket over the call that is under way now (a chain of calls moves it along).
class ChainTicket : public DriveTicket {
public:
    // The local copy keeps the call alive while it cancels, since dropping its handlers may
    // release other references to it.
    void cancel() override
    {
        m_cancelled = true;
        if (auto current = m_current)
            current->cancel();
    }
    bool cancelled() const { return m_cancelled; }
    // Replaces the finished call with the next one. It does not look at m_cancelled, so handlers
    // check cancelled() before they start another step.
    void follow(std::shared_ptr<DriveTicket> call) { m_current = std::move(call); }

private:
    bool m_cancelled = false;
    std::shared_ptr<DriveTicket> m_current;
};

std::string fieldsQuery(std::string const& fields) { return "fields=" + net::urlEncode(fields); }

}

DriveService& DriveService::shared()
{
    static DriveService service;
    return service;
}

// Calls under way are not restarted; they read the new authorization at their next attempt.
void DriveService::setAuthorizer(std::optional<GoogleAuthorization> authorization)
{
    m_authorizer = std::move(authorization);
}

// Gathers the pages in one shared vector and completes once, after the last. With 2500 matches and
// full pages, three calls bring 1000, 1000 and 500 entries and the completion gets all 2500.
std::shared_ptr<DriveTicket> DriveService::listFiles(std::string const& query, ListCompletion completion)
{
    auto ticket = std::make_shared<ChainTicket>();
    auto files = std::make_shared<std::vector<DriveFile>>();
    // One page, then the next until the answer carries no page token.
    auto page = std::make_shared<std::function<void(std::string)>>();
    std::weak_ptr<std::function<void(std::string)>> weakPage = page;
    *page = [this, query, ticket, files, completion, weakPage](std::string pageToken) {
        // nextPageToken has to be among the requested fields, or the service would leave it out
        // and the listing would end after one page.
        std::string url = m_endpoints.apiURL + "/files?q=" + net::urlEncode(query) + "&" +
                          fieldsQuery(std::string("nextPageToken,files(") + kFileFields + ")") + "&pageSize=1000";
        if (!pageToken.empty())
            url += "&pageToken=" + net::urlEncode(pageToken);
        auto call = std::make_shared<Call>(
            *this,
            [url](std::string const& token) {
                net::HttpRequest r;
                r.url = url;
                r.headers = { { "Authorization", "Bearer " + token } };
                return r;
            },
            [ticket, files, completion, weakPage](net::HttpResponse response) {
                if (ticket->cancelled())
                    return;
                auto body = json::parse(response.body, nullptr, false);
                if (!response.isSuccess() || !body.is_object()) {
                    // A failure on a later page discards what the earlier pages brought: the
                    // caller gets an empty list with the error.
                    completion({}, response.isSuccess() ? fnd::Status::failure("The Drive's list cannot be read")
                                                        : failureOf(response));
                    return;
                }
                // Entries without a string id are skipped and do not fail the listing.
                if (body.contains("files") && body["files"].is_array())
                    for (auto const& item : body["files"])
                        if (auto f = fileFromJson(item))
                            files->push_back(std::move(*f));
                std::string next = body.contains("nextPageToken") && body["nextPageToken"].is_string()
                                       ? body["nextPageToken"].get<std::string>()
                                       : "";
                auto self = weakPage.lock();
                if (next.empty() || !self) {
                    completion(std::move(*files), fnd::Status::success());
                    return;
                }
                (*self)(next);
            });
        // Once this function returns, the ticket is what keeps the call alive and what a cancel
        // goes through.
        ticket->follow(call);
        call->start();
    };
    // The page function keeps itself alive through the ticket's chain until the last page.
    auto keep = page;
    (*page)("");
    // The ticket handed to the caller. It also owns the page function, which the closures refer to
    // only weakly because a strong reference from the function to itself would never be released.
    struct Holder : DriveTicket {
        std::shared_ptr<ChainTicket> ticket;
        std::shared_ptr<std::function<void(std::string)>> page;
        void cancel() override { ticket->cancel(); }
    };
    auto holder = std::make_shared<Holder>();
    holder->ticket = ticket;
    holder->page = keep;
    return holder;
}

std::shared_ptr<DriveTicket> DriveService::createFolder(std::string const& name,
                                                        std::vector<std::string> const& parents,
                                                        FileCompletion completion)
{
    json metadata { { "name", name }, { "mimeType", kDriveFolderMimeType } };
    // Left out when empty; Drive then places the folder in the root of My Drive.
    if (!parents.empty())
        metadata["parents"] = parents;
    std::string url = m_endpoints.apiURL + "/files?" + fieldsQuery(kFileFields);
    std::string body = metadata.dump();
    auto call = std::make_shared<Call>(
        *this,
        [url, body](std::string const& token) {
            net::HttpRequest r;
            r.method = "POST";
            r.url = url;
            r.headers = { { "Authorization", "Bearer " + token }, { "Content-Type", "application/json; charset=UTF-8" } };
            r.body = body;
            return r;
        },
        [completion](net::HttpResponse response) {
            auto file = response.isSuccess() ? fileFromJson(json::parse(response.body, nullptr, false)) : std::nullopt;
            if (!file) {
                completion(std::nullopt, response.isSuccess() ? fnd::Status::failure("The Drive's answer cannot be read")
                                                              : failureOf(response));
                return;
            }
            completion(std::move(file), fnd::Status::success());
        });
    call->start();
    // The call is its own ticket here, and its handler holds no reference back to it. The caller's
    // ticket therefore keeps it alive until the answer comes.
    return call;
}

// Uploads in two steps: a POST with the metadata opens a resumable session, then a PUT sends the
// bytes to the address it returned. Both steps hang on one ticket, and the completion runs once,
// at the first failure or after the PUT.
std::shared_ptr<DriveTicket> DriveService::uploadFile(std::string const& path, std::string const& name,
                                                      std::string const& mimeType,
                                                      std::vector<std::string> const& parents,
                                                      UploadProgress progress, FileCompletion completion)
{
    auto ticket = std::make_shared<ChainTicket>();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Posted to the run loop, so the caller has its ticket before the failure arrives and can
        // still cancel it.
        fnd::RunLoop::main().post([ticket, completion, name] {
            if (!ticket->cancelled())
                completion(std::nullopt, fnd::Status::failure("The file cannot be opened: " + name));
        });
        return ticket;
    }
    // Measured once and used for the announced length, the PUT's body length and the progress
    // total, so the three agree.
    auto const size = std::uint64_t(st.st_size);
    json metadata { { "name", name } };
    if (!parents.empty())
        metadata["parents"] = parents;
    std::string url = m_endpoints.uploadURL + "/files?uploadType=resumable&" + fieldsQuery(kFileFields);
    std::string body = metadata.dump();

    // The bytes go to the session address without the Bearer token (the address itself is the session's key).
    auto sendBytes = [this, ticket, path, mimeType, size, progress, completion](std::string const& session) {
        auto call = std::make_shared<Call>(
            *this,
            [session, path, mimeType, size](std::string const&) {
                net::HttpRequest r;
                r.method = "PUT";
                r.url = session;
                r.headers = { { "Content-Type", mimeType } };
                r.bodyFile = path;
                r.bodyLength = std::int64_t(size);
                return r;
            },
            [ticket, completion](net::HttpResponse response) {
                if (ticket->cancelled())
                    return;
                auto file = response.isSuccess() ? fileFromJson(json::parse(response.body, nullptr, false))
                                                 : std::nullopt;
                if (!file) {
                    completion(std::nullopt, response.isSuccess()
                                                 ? fnd::Status::failure("The Drive's answer cannot be read")
                                                 : failureOf(response));
                    return;
                }
                completion(std::move(file), fnd::Status::success());
            });
        // start then skips the expiry check, the builder gets an empty token, and a 401 goes to
        // the handler without a renewal.
        call->authorized = false;
        if (progress)
            call->progress = [progress, size](net::HttpProgress const& p) {
                // Falls back to the file's size while the client reports no total: 1000 bytes sent
                // of a 5000 byte file is reported as 1000 of 5000.
                progress(p.sent, p.sendTotal ? p.sendTotal : size);
            };
        ticket->follow(call);
        call->start();
    };

    auto open = std::make_shared<Call>(
        *this,
        [url, body, mimeType, size](std::string const& token) {
            net::HttpRequest r;
            r.method = "POST";
            r.url = url;
            r.headers = { { "Authorization", "Bearer " + token },
                          { "Content-Type", "application/json; charset=UTF-8" },
                          { "X-Upload-Content-Type", mimeType },
                          { "X-Upload-Content-Length", std::to_string(size) } };
            r.body = body;
            return r;
        },
        [ticket, completion, sendBytes](net::HttpResponse response) {
            if (ticket->cancelled())
                return;
            // The session address comes in this header, not in the body. A successful answer
            // without it still fails the upload, as there is nowhere to send the bytes.
            auto location = response.header("Location");
            if (!response.isSuccess() || !location || location->empty()) {
                completion(std::nullopt, response.isSuccess() ? fnd::Status::failure("The Drive gave no upload address")
                                                              : failureOf(response));
                return;
            }
            sendBytes(*location);
        });
    // The handler holds the ticket and the ticket holds the call, so an upload goes on even if the
    // caller drops its ticket; finishing or cancelling undoes the circle.
    ticket->follow(open);
    open->start();
    return ticket;
}

}
