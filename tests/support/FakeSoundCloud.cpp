/*
 * Takes track uploads over HTTP and keeps the accepted ones in memory. An upload is numbered, may
 * wait for release(), and then gets its status from the script, the token check and the field
 * check, in that order. The handler and the methods a test calls share one State under its mutex,
 * so scripts and holds have to be set before the upload they are meant for arrives.
 */
#include "support/FakeSoundCloud.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

struct FakeSoundCloud::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string token;
    std::vector<Track> tracks;
    std::deque<int> statuses;
    int uploads = 0;
    int releasedThrough = 0;
    std::set<int> holds;
    bool held = false;
};

FakeSoundCloud::FakeSoundCloud(std::string token)
    : m_state(std::make_unique<State>()), m_server(std::make_unique<LoopbackServer>())
{
    m_state->token = std::move(token);
    auto& s = *m_state;
    m_server->server().Post("/tracks.json", [&s](httplib::Request const& req, httplib::Response& res) {
        std::unique_lock lock(s.mutex);
        int const n = ++s.uploads;
        if (s.holds.count(n)) {
            s.held = true;
            s.changed.notify_all();
            // Waiting gives up the mutex, so other uploads and release() can go on. If n was
            // already released, this returns at once.
            s.changed.wait(lock, [&] { return s.releasedThrough >= n; });
            s.held = false;
        }
        int status = 201;
        // A scripted status is used up even when a check below replaces it: with 500 queued, an
        // upload without a title gets 422 and the 500 is gone.
        if (!s.statuses.empty()) {
            status = s.statuses.front();
            s.statuses.pop_front();
        }
        if (req.get_header_value("Authorization") != "OAuth " + s.token)
            status = 401;
        char const* fields[] = { "track[asset_data]", "track[sharing]", "track[created_with][name]", "track[title]" };
        // Runs after the token check and overwrites its result, so a wrong token together with a
        // missing field gives 422, not 401.
        for (char const* field : fields)
            if (!req.has_file(field))
                status = 422;
        res.status = status;
        if (status < 200 || status > 299) {
            res.set_content(R"({"errors":[{"error_message":"refused"}]})", "application/json");
            return;
        }
        auto asset = req.get_file_value("track[asset_data]");
        s.tracks.push_back({ req.get_file_value("track[title]").content, req.get_file_value("track[sharing]").content,
                             req.get_file_value("track[created_with][name]").content, asset.filename,
                             asset.content });
        // The id is the count after the push, so the first kept track is 1 and refused uploads use
        // up no id.
        res.set_content(R"({"id":)" + std::to_string(s.tracks.size()) + "}", "application/json");
    });
}

FakeSoundCloud::~FakeSoundCloud()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Frees a held upload of any number before the server is stopped; the lock ends first so
        // that the handler can wake.
        m_state->releasedThrough = std::numeric_limits<int>::max();
        m_state->changed.notify_all();
    }
    m_server->stop();
}

bool FakeSoundCloud::start()
{
    m_server->start();
    return m_server->port() > 0;
}

std::string FakeSoundCloud::apiURL() const { return m_server->url(""); }

std::vector<FakeSoundCloud::Track> FakeSoundCloud::tracks() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->tracks;
}

int FakeSoundCloud::uploads() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->uploads;
}

void FakeSoundCloud::fail(std::vector<int> statuses)
{
    std::lock_guard lock(m_state->mutex);
    m_state->statuses.assign(statuses.begin(), statuses.end());
}

void FakeSoundCloud::holdUpload(int n)
{
    std::lock_guard lock(m_state->mutex);
    m_state->holds.insert(n);
}

bool FakeSoundCloud::holding() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

void FakeSoundCloud::release()
{
    std::lock_guard lock(m_state->mutex);
    m_state->releasedThrough = m_state->uploads;
    m_state->changed.notify_all();
}

}
