/*
 * Answers BITS uploads and token requests over loopback HTTP and records both for the test. The
 * server's threads and the test's accessors share the recorded state, so access to it goes through
 * m_mutex and the getters hand out copies. An upload is one Create-Session, then Fragments in
 * order, then a Close-Session that turns the session's bytes into an entry of m_files. An override
 * sees a request before these rules are applied.
 */
#include "FakeBitsServer.h"

#include <regex>

FakeBitsServer::FakeBitsServer()
{
    m_server.server().set_payload_max_length(64 * 1024 * 1024);
    m_server.server().Post(R"(/users/.*)", [this](httplib::Request const& req, httplib::Response& res) {
        handleBits(req, res);
    });
    m_server.server().Post("/oauth20_token.srf", [this](httplib::Request const& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        m_tokenRequests.push_back(req.get_header_value("Content-Type") + "\n" + req.body);
        res.status = m_tokenStatus;
        res.set_content(m_tokenBody, "application/json");
    });
    m_server.start();
}

void FakeBitsServer::setOverride(Override o)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(o);
}

void FakeBitsServer::setTokenAnswer(int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_tokenStatus = status;
    m_tokenBody = std::move(body);
}

std::vector<std::string> FakeBitsServer::tokenRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenRequests;
}

std::vector<FakeBitsServer::Request> FakeBitsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeBitsServer::fragmentRanges() const
{
    std::vector<std::string> ranges;
    // requests() takes the lock itself; holding m_mutex here as well would deadlock, as std::mutex
    // is not recursive.
    for (auto const& r : requests()) {
        if (r.packetType == "Fragment")
            ranges.push_back(r.contentRange);
    }
    return ranges;
}

std::map<std::string, std::string> FakeBitsServer::files() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::size_t FakeBitsServer::openSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

// To be set before a session opens: if bytes are kept only from a later fragment on, resize() in
// handleBits fills the earlier part with zero bytes.
void FakeBitsServer::setKeepBytes(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keepBytes = keep;
}

void FakeBitsServer::handleBits(httplib::Request const& req, httplib::Response& res)
{
    Request r;
    r.path = req.path;
    r.packetType = req.get_header_value("BITS-Packet-Type");
    r.sessionId = req.get_header_value("BITS-Session-Id");
    r.authorization = req.get_header_value("Authorization");
    r.contentRange = req.get_header_value("Content-Range");
    r.contentName = req.get_header_value("Content-Name");
    r.bodySize = req.body.size();

    Override override;
    {
        // Recorded before the override and the checks, so refused requests show up in requests()
        // too.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(r);
        override = m_override;
    }
    // Outside the lock: an override may hold the request as long as the test wants.
    if (override && override(r, res))
        return;
    std::lock_guard lock(m_mutex);
    if (req.get_header_value("X-Http-Method-Override") != "BITS_POST" || r.authorization.rfind("Bearer {", 0) != 0) {
        res.status = 400;
        return;
    }
    if (r.packetType == "Create-Session") {
        std::string id = "session-" + std::to_string(m_nextSession++);
        m_sessions[id];
        res.status = 201;
        res.set_header("BITS-Session-Id", id);
        return;
    }
    // Every packet but Create-Session must name an open session, so an unknown or closed id gives
    // 404 before the packet type is looked at.
    auto session = m_sessions.find(r.sessionId);
    if (session == m_sessions.end()) {
        res.status = 404;
        return;
    }
    if (r.packetType == "Fragment") {
        std::smatch m;
        static std::regex const range(R"(bytes (\d+)-(\d+)/(\d+))");
        if (!std::regex_match(r.contentRange, m, range)) {
            res.status = 400;
            return;
        }
        std::size_t first = std::stoull(m[1]), last = std::stoull(m[2]);
        // The range must match the body's length and may overlap what is held, but leave no gap.
        // With 100 bytes held, "bytes 60-159/200" and a 100-byte body pass (159 + 1 - 60 = 100, 60
        // <= 100), and the session then holds 160.
        if (last + 1 - first != req.body.size() || first > session->second.size) {
            res.status = 416;
            return;
        }
        // Bytes already held are taken once; the answer says how much the session now holds.
        session->second.size = first + req.body.size();
        if (m_keepBytes) {
            // Cutting back to first drops the overlap before the new body is appended; in the
            // example above, bytes 60 to 99 are replaced.
            session->second.bytes.resize(first);
            session->second.bytes += req.body;
        }
        res.status = 200;
        res.set_header("BITS-Received-Content-Range", std::to_string(session->second.size));
        return;
    }
    if (r.packetType == "Close-Session") {
        // Moved out before erase() destroys the session. A later close for the same path replaces
        // the file.
        m_files[r.path] = std::move(session->second.bytes);
        m_sessions.erase(session);
        res.status = 200;
        res.set_header("X-Resource-Id", "resource-1");
        return;
    }
    res.status = 400;
}
