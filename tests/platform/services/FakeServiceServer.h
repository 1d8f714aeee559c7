#pragma once
#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

// One request as a fake service saw it.
struct SeenRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;   // query and form fields together
    std::string authorization;
};

// A fake outside service on 127.0.0.1: every request is recorded, then answered by the route's reply (status,
// body, content type); a path without a route answers 404. Routes are set before start().
class FakeServiceServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::string location = "";   // a "Location" header when set (a redirect)
    };
    using Route = std::function<Reply(SeenRequest const&)>;

    void route(std::string method, std::string path, Route reply) { m_routes[{ method, path }] = std::move(reply); }

    void start()
    {
        auto handler = [this](httplib::Request const& request, httplib::Response& response) {
            SeenRequest seen { request.method, request.path, {}, request.get_header_value("Authorization") };
            for (auto const& [name, value] : request.params)
                seen.params.emplace(name, value);
            if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
                httplib::Params form;
                httplib::detail::parse_query_text(request.body, form);
                for (auto const& [name, value] : form)
                    seen.params.emplace(name, value);
            }
            Reply reply { 404, "{}" };
            Route route;
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(seen);
                if (auto it = m_routes.find({ request.method, request.path }); it != m_routes.end())
                    route = it->second;
            }
            if (route) {
                try {
                    reply = route(seen);
                } catch (std::exception const&) {
                    reply = { 400, "{}" };   // a field the route needs is missing
                }
            }
            response.status = reply.status;
            if (!reply.location.empty())
                response.set_header("Location", reply.location);
            response.set_content(reply.body, reply.contentType.c_str());
        };
        auto& server = m_server.server();
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Delete(".*", handler);
        m_server.start();
    }

    std::string url(std::string const& path) const { return m_server.url(path); }
    std::vector<SeenRequest> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    LoopbackServer m_server;
    std::map<std::pair<std::string, std::string>, Route> m_routes;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

}
