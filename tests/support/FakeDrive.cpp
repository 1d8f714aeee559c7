/*
 * Serves a small Drive from one State behind one mutex: the route handlers run on the server's
 * threads, the test's own calls on theirs, and both lock before touching it. Under the lock a
 * handler asks for a scripted fault first, then checks the bearer token on the list, create and
 * session routes, then does its work. An upload takes two requests: the first files metadata under
 * a session id and answers with an address, the second sends the bytes there and turns the session
 * into an item. A held upload sleeps on the condition variable until release() or the destructor
 * wakes it.
 */
#include "support/FakeDrive.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <regex>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

using json = nlohmann::json;

// The methods here take no lock themselves; the caller holds `mutex`.
struct FakeDrive::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    // `token` is the one accepted now. `nextToken` takes its place at the next refresh; while it
    // is empty a refresh hands out `token` again.
    std::string token, nextToken;
    std::vector<Item> items;
    // Shared by items and sessions, so an added item "id1" may be followed by session "s2".
    int nextId = 1;
    std::map<std::string, json> sessions;   // session id -> metadata
    std::map<std::string, std::deque<int>> faults;
    std::map<std::string, int> counts;
    // 0 holds nothing, because `uploads` is raised to at least 1 before the two are compared.
    int holdAt = 0;
    int uploads = 0;
    bool held = false;
    bool released = false;
    bool keepBytes = true;

    // Counts the request and answers its scripted fault, if any (0 for none).
    int fault(std::string const& route)
    {
        // Counted before the fault and token checks, so refused requests show up in count() too.
        ++counts[route];
        auto& q = faults[route];
        if (q.empty())
            return 0;
        int status = q.front();
        q.pop_front();
        return status;
    }
    bool authorized(httplib::Request const& r) const { return r.get_header_value("Authorization") == "Bearer " + token; }
    json itemJson(Item const& i) const
    {
        return { { "id", i.id }, { "name", i.name }, { "mimeType", i.mimeType }, { "trashed", i.trashed } };
    }
    std::string add(Item item)
    {
        // An id given by the test is kept as it is and not compared with those already there.
        if (item.id.empty())
            item.id = "id" + std::to_string(nextId++);
        items.push_back(item);
        return item.id;
    }
};

namespace {

void answer(httplib::Response& res, int status, json const& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status)
{
    answer(res, status, { { "error", { { "code", status }, { "message", "scripted failure" } } } });
}

}

FakeDrive::FakeDrive(std::string token) : m_state(std::make_unique<State>()), m_server(std::make_unique<LoopbackServer>())
{
    m_state->token = std::move(token);
    // The handlers keep this reference after the constructor returns. It stays valid because
    // m_server is declared after m_state and so is destroyed before it.
    auto& s = *m_state;
    auto& server = m_server->server();

    server.Get("/drive/v3/files", [&s](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(s.mutex);
        // A scripted 0 reads as no fault, so fail("list", {0, 500}) lets one listing through and
        // breaks the second.
        if (int f = s.fault("list"))
            return refuse(res, f);
        if (!s.authorized(req))
            return refuse(res, 401);
        std::string q = req.get_param_value("q");
        std::smatch m;
        // These point into `items`, which may move when it grows, so they hold only while the lock
        // does.
        std::vector<Item const*> hits;
        static std::regex const children("^'([^']+)' in parents$");
        if (q == "mimeType='application/vnd.google-apps.folder' and 'root' in parents and trashed=false") {
            // The parents must be exactly {"root"}; a folder with a second parent is not listed
            // here.
            for (auto const& i : s.items)
                if (i.mimeType == "application/vnd.google-apps.folder" && !i.trashed && i.parents == std::vector<std::string> { "root" })
                    hits.push_back(&i);
        } else if (std::regex_match(q, m, children)) {
            // Trashed items are kept in this form, and the caller tells them by the "trashed"
            // field.
            for (auto const& i : s.items)
                for (auto const& p : i.parents)
                    if (p == m[1].str())
                        hits.push_back(&i);
        } else {
            return refuse(res, 400);
        }
        // The page token is the index of the next hit in decimal. Five hits go out as 0-1 with
        // token "2", 2-3 with token "4", then the last one with no token.
        std::size_t from = req.has_param("pageToken") ? std::stoul(req.get_param_value("pageToken")) : 0;
        json files = json::array();
        for (std::size_t k = from; k < hits.size() && k < from + 2; ++k)
            files.push_back(s.itemJson(*hits[k]));
        json body { { "files", files } };
        if (from + 2 < hits.size())
            body["nextPageToken"] = std::to_string(from + 2);
        answer(res, 200, body);
    });

    server.Post("/drive/v3/files", [&s](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(s.mutex);
        if (int f = s.fault("create"))
            return refuse(res, f);
        if (!s.authorized(req))
            return refuse(res, 401);
        // Parsing without exceptions turns a malformed body into a discarded value, which is not
        // an object and so ends as 400.
        auto meta = json::parse(req.body, nullptr, false);
        if (!meta.is_object() || !meta.contains("name"))
            return refuse(res, 400);
        Item item { "", meta["name"].get<std::string>(), meta.value("mimeType", "application/octet-stream"),
                    meta.value("parents", std::vector<std::string> { "root" }), false, "", 0 };
        s.add(item);
        // add() gives the id to its own copy, so the answer is built from the stored item and not
        // from `item`.
        answer(res, 200, s.itemJson(s.items.back()));
    });

    server.Post("/upload/drive/v3/files", [this, &s](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(s.mutex);
        if (int f = s.fault("session"))
            return refuse(res, f);
        if (!s.authorized(req))
            return refuse(res, 401);
        auto meta = json::parse(req.body, nullptr, false);
        if (req.get_param_value("uploadType") != "resumable" || !meta.is_object() || !meta.contains("name"))
            return refuse(res, 400);
        // The header's type replaces one named in the metadata.
        meta["mimeType"] = req.get_header_value("X-Upload-Content-Type");
        std::string id = "s" + std::to_string(s.nextId++);
        s.sessions[id] = meta;
        res.set_header("Location", m_server->url("/upload/session/" + id));
        answer(res, 200, json::object());
    });

    // The body is read piece by piece, so a large upload needs no copy of itself in memory when bytes are not kept.
    server.Put(R"(/upload/session/(\w+))", [&s](httplib::Request const& req, httplib::Response& res,
                                               httplib::ContentReader const& content) {
        // The setting is copied and the lock dropped, so other routes can answer while a long body
        // comes in.
        bool keep = false;
        {
            std::lock_guard lock(s.mutex);
            keep = s.keepBytes;
        }
        std::string body;
        std::size_t size = 0;
        content([&](char const* data, std::size_t length) {
            size += length;
            if (keep)
                body.append(data, length);
            return true;
        });
        std::unique_lock lock(s.mutex);
        // The script is asked after the whole body was read. A faulted upload is counted for its
        // route but does not raise `uploads`, and its session stays open for another try.
        if (int f = s.fault("upload"))
            return refuse(res, f);
        ++s.uploads;
        if (s.uploads == s.holdAt) {
            s.held = true;
            s.changed.notify_all();
            // The wait gives up the mutex while it sleeps, so holding(), release() and other
            // requests can get in. If release() has already run, it returns at once.
            s.changed.wait(lock, [&] { return s.released; });
        }
        // Looked up after the wait, since the sessions may have changed while the lock was given
        // up.
        auto it = s.sessions.find(req.matches[1].str());
        if (it == s.sessions.end())
            return refuse(res, 404);
        auto const& meta = it->second;
        Item item { "", meta["name"].get<std::string>(), meta.value("mimeType", ""),
                    meta.value("parents", std::vector<std::string> { "root" }), false, std::move(body), size };
        s.add(item);
        // Erased last because `meta` refers into this entry. A second upload to the same address
        // then gets 404.
        s.sessions.erase(it);
        answer(res, 200, s.itemJson(s.items.back()));
    });

    server.Post("/token", [&s](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(s.mutex);
        if (int f = s.fault("token"))
            return refuse(res, f);
        if (req.get_param_value("grant_type") != "refresh_token" || req.get_param_value("refresh_token").empty())
            return refuse(res, 400);
        // The new token is accepted from here on; between expireToken() and this refresh both the
        // old and the new one get 401.
        if (!s.nextToken.empty())
            s.token = s.nextToken;
        answer(res, 200, { { "access_token", s.token }, { "expires_in", 3600 }, { "token_type", "Bearer" } });
    });
}

FakeDrive::~FakeDrive()
{
    // A handler asleep in a held upload could not end, so it is woken before the server is
    // stopped.
    release();
    m_server->stop();
}

bool FakeDrive::start()
{
    m_server->start();
    return m_server->port() > 0;
}

std::string FakeDrive::apiURL() const { return m_server->url("/drive/v3"); }
std::string FakeDrive::uploadURL() const { return m_server->url("/upload/drive/v3"); }
std::string FakeDrive::tokenURL() const { return m_server->url("/token"); }

std::string FakeDrive::add(Item item)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->add(std::move(item));
}

std::vector<FakeDrive::Item> FakeDrive::items() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->items;
}

// Looks up each name among the children of the item found before it: "A/B/c" finds A under "root",
// B under A's id, c under B's. Among siblings with the same name the one added last wins, as the
// loop does not stop at a match.
std::optional<FakeDrive::Item> FakeDrive::at(std::string const& path) const
{
    std::lock_guard lock(m_state->mutex);
    std::string parent = "root";
    std::optional<Item> found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        found.reset();
        for (auto const& i : m_state->items)
            if (!i.trashed && i.name == name && std::find(i.parents.begin(), i.parents.end(), parent) != i.parents.end())
                found = i;
        if (!found)
            return std::nullopt;
        parent = found->id;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return found;
}

void FakeDrive::fail(std::string const& route, std::vector<int> statuses)
{
    std::lock_guard lock(m_state->mutex);
    for (int s : statuses)
        m_state->faults[route].push_back(s);
}

void FakeDrive::expireToken(std::string next)
{
    std::lock_guard lock(m_state->mutex);
    m_state->nextToken = std::move(next);
    // The prefix makes the old Authorization header stop matching.
    m_state->token = "expired-" + m_state->token;
}

void FakeDrive::setKeepBytes(bool keep)
{
    std::lock_guard lock(m_state->mutex);
    m_state->keepBytes = keep;
}

std::string FakeDrive::openSession(std::string const& name)
{
    std::lock_guard lock(m_state->mutex);
    std::string id = "s" + std::to_string(m_state->nextId++);
    // No parents are given, so the finished upload lands under "root".
    m_state->sessions[id] = json { { "name", name }, { "mimeType", "audio/mpeg" } };
    return m_server->url("/upload/session/" + id);
}

void FakeDrive::holdUpload(int n)
{
    std::lock_guard lock(m_state->mutex);
    // `n` counts from the start of the fake, not from this call: after two uploads, 3 holds the
    // next one.
    m_state->holdAt = n;
}

void FakeDrive::release()
{
    std::lock_guard lock(m_state->mutex);
    m_state->released = true;
    m_state->changed.notify_all();
}

bool FakeDrive::holding() const
{
    std::lock_guard lock(m_state->mutex);
    // Stays true after release(); it tells that an upload has reached the hold.
    return m_state->held;
}

int FakeDrive::count(std::string const& route) const
{
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->counts.find(route);
    return it == m_state->counts.end() ? 0 : it->second;
}

}
