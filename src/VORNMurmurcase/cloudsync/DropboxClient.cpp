/*
 * Holds the shared client in one process-wide slot and keeps it in step with the Dropbox session.
 * Installing stores the endpoints, subscribes once to the session's link notification and fills
 * the slot; each later notification runs followSession, which builds or removes the API-backed
 * client. A client set from outside uses the same slot: an unlink leaves it there, a link replaces
 * it.
 */
#include "VORNMurmurcase/cloudsync/DropboxClient.h"

#include "foundation/NotificationCenter.h"
#include "services/DropboxApi.h"
#include "services/DropboxSession.h"

namespace cloudsync {

namespace {

std::shared_ptr<DropboxClient>& slot()
{
    static std::shared_ptr<DropboxClient> client;
    return client;
}

// The library's moves and deletions over the API, answered as the library reads them (a route error as 409).
class ApiDropboxClient final : public DropboxClient {
public:
    explicit ApiDropboxClient(std::shared_ptr<svc::DropboxApi> api) : m_api(std::move(api)) {}

    // Asks the session on each call, so a client still held after an unlink answers false.
    bool isSignedIn() const override { return svc::DropboxSession::shared().isLinked(); }
    void moveV2(std::string const& fromPath, std::string const& toPath, Completion completion) override
    {
        m_api->moveV2(fromPath, toPath, answer(std::move(completion)));
    }
    void deleteV2(std::string const& path, Completion completion) override
    {
        m_api->deleteV2(path, answer(std::move(completion)));
    }
    std::shared_ptr<svc::DropboxApi> const& api() const { return m_api; }

private:
    // Adapts the API's result and error pair to a Reply. A route error becomes 409 whatever status
    // it carries, success leaves httpStatus at 0, and an empty completion is allowed.
    static svc::DropboxApi::Handler<svc::DropboxMetadata> answer(Completion completion)
    {
        return [completion = std::move(completion)](std::optional<svc::DropboxMetadata> const& result,
                                                    svc::DropboxError const& error) {
            Reply reply;
            reply.ok = result.has_value();
            if (!reply.ok) {
                reply.httpStatus = error.isRouteError ? 409 : error.httpStatus;
                reply.error = error.description;
            }
            if (completion)
                completion(reply);
        };
    }

    std::shared_ptr<svc::DropboxApi> m_api;
};

struct Installed {
    DropboxEndpoints endpoints;
    bool active = false;
};

Installed& installed()
{
    static Installed state;
    return state;
}

void followSession()
{
    auto& session = svc::DropboxSession::shared();
    if (!session.isLinked()) {
        if (std::dynamic_pointer_cast<ApiDropboxClient>(slot()))
            slot().reset();
        return;
    }
    // A repeated link notification keeps the present client and any work using its API.
    if (std::dynamic_pointer_cast<ApiDropboxClient>(slot()))
        return;
    auto const& endpoints = installed().endpoints;
    svc::DropboxApi::Config config;
    // An empty address leaves the default of Config in place.
    if (!endpoints.apiURL.empty())
        config.apiURL = endpoints.apiURL;
    if (!endpoints.contentURL.empty())
        config.contentURL = endpoints.contentURL;
    config.caFile = endpoints.caFile;
    // Reads the token from the session whenever it is called, so no copy can go stale here.
    config.token = [] { return svc::DropboxSession::shared().accessToken(); };
    slot() = std::make_shared<ApiDropboxClient>(std::make_shared<svc::DropboxApi>(std::move(config)));
}

}

std::shared_ptr<DropboxClient> sharedDropboxClient()
{
    return slot();
}

void setSharedDropboxClient(std::shared_ptr<DropboxClient> client)
{
    slot() = std::move(client);
}

void installDropboxClient(DropboxEndpoints endpoints)
{
    auto& state = installed();
    state.endpoints = std::move(endpoints);
    if (!state.active) {
        state.active = true;
        fnd::NotificationCenter::defaultCenter().addObserver(
            &state, svc::DropboxSession::kLinkDidChange, [](fnd::Notification const&) { followSession(); });
    }
    // Emptied first, since followSession would otherwise keep a client built with the former
    // endpoints.
    slot().reset();
    followSession();
}

std::shared_ptr<svc::DropboxApi> sharedDropboxApi()
{
    // Null also when the slot holds a client of another type.
    auto client = std::dynamic_pointer_cast<ApiDropboxClient>(slot());
    return client ? client->api() : nullptr;
}

}
