#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/LoopbackServer.h"

using testing_support::Gate;

// A OneDrive stand-in on 127.0.0.1: the BITS fragment upload under /users/... and the OAuth token endpoint.
// It keeps what each session received and, once closed, the file under its path. Requests are served on the
// server's threads; read the recorded state after the client's work is done.
class FakeBitsServer {
public:
    struct Request {
        std::string path;         // decoded
        std::string packetType;   // BITS-Packet-Type
        std::string sessionId;
        std::string authorization;
        std::string contentRange;
        std::string contentName;
        std::size_t bodySize = 0;
    };
    // Answers a request instead of the service when it returns true (the test's misbehaving server).
    using Override = std::function<bool(Request const&, httplib::Response&)>;

    FakeBitsServer();
    std::string baseURL() const { return m_server.url(""); }
    void setOverride(Override o);
    // The token endpoint's answer, and the form bodies it received.
    void setTokenAnswer(int status, std::string body);
    std::vector<std::string> tokenRequests() const;

    std::vector<Request> requests() const;
    std::vector<std::string> fragmentRanges() const;
    std::map<std::string, std::string> files() const;   // decoded path -> content
    std::size_t openSessions() const;
    // Sessions count what they received but keep no bytes, and closed files are kept empty (a benchmark's).
    void setKeepBytes(bool keep);

private:
    void handleBits(httplib::Request const& req, httplib::Response& res);

    mutable std::mutex m_mutex;
    Override m_override;
    std::vector<Request> m_requests;
    struct Session {
        std::string bytes;
        std::uint64_t size = 0;   // received
    };
    std::map<std::string, Session> m_sessions;   // by id
    bool m_keepBytes = true;
    std::map<std::string, std::string> m_files;
    int m_nextSession = 1;
    int m_tokenStatus = 200;
    std::string m_tokenBody;
    std::vector<std::string> m_tokenRequests;
    testing_support::LoopbackServer m_server;
};
