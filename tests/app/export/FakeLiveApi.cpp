/*
 * Serves a small in-memory OneDrive tree over loopback HTTP. A single GET handler records the
 * request, then looks for a fixed answer, then for "me", and last builds a listing from m_items,
 * with 404 for what is left. Tests fill the tree and read the log while the handler runs on the
 * server's threads, so both sides take m_mutex.
 */
#include "FakeLiveApi.h"

#include <nlohmann/json.hpp>

FakeLiveApi::FakeLiveApi()
{
    m_server.server().Get(R"(/.*)", [this](httplib::Request const& req, httplib::Response& res) {
        std::string path = req.path.substr(1);
        std::string query;
        // The query is put back together from the parsed parameters, and a key for setAnswer()
        // must match that form, as in "me/skydrive/files?filter=folders".
        for (auto const& [k, v] : req.params)
            query += (query.empty() ? "?" : "&") + k + "=" + v;
        std::lock_guard lock(m_mutex);
        m_requests.emplace_back(path + query, req.get_header_value("Authorization"));
        if (auto a = m_answers.find(path + query); a != m_answers.end()) {
            res.status = a->second.first;
            res.set_content(a->second.second, "application/json");
            return;
        }
        if (path == "me") {
            res.set_content(m_userId.empty() ? "{}" : nlohmann::json { { "id", m_userId } }.dump(), "application/json");
            return;
        }
        // Stays empty for an unknown id, a file's id or another path, which gives the 404.
        // "/files" has 6 characters and must end the path: in "folder.ab12.1/files" it is found at
        // 13, and 13 + 6 is the length, 19. count() goes first because operator[] would add an
        // unknown id to m_items.
        std::string parent;
        if (path == "me/skydrive/files")
            parent = kRoot;
        else if (auto slash = path.find("/files"); slash != std::string::npos && slash + 6 == path.size()
                 && m_items.count(path.substr(0, slash)) && m_items[path.substr(0, slash)].folder)
            parent = path.substr(0, slash);
        if (parent.empty()) {
            res.status = 404;
            res.set_content(R"({"error":{"code":"resource_not_found","message":"No such item."}})", "application/json");
            return;
        }
        bool foldersOnly = req.get_param_value("filter") == "folders";
        auto data = nlohmann::json::array();
        // The map lists by id as text, so files come before folders and "folder.ab12.10" before
        // "folder.ab12.2".
        for (auto const& [id, item] : m_items)
            if (item.parent == parent && (item.folder || !foldersOnly))
                data.push_back({ { "id", id }, { "name", item.name }, { "type", item.folder ? "folder" : "audio" } });
        res.set_content(nlohmann::json { { "data", data } }.dump(), "application/json");
    });
    m_server.start();
}

void FakeLiveApi::setUserId(std::string id)
{
    std::lock_guard lock(m_mutex);
    m_userId = std::move(id);
}

std::string FakeLiveApi::add(std::string const& parent, std::string const& name, bool folder)
{
    std::lock_guard lock(m_mutex);
    std::string id = (folder ? "folder.ab12." : "file.ab12.") + std::to_string(m_next++);
    m_items[id] = { parent, name, folder };
    return id;
}

void FakeLiveApi::setAnswer(std::string const& path, int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_answers[path] = { status, std::move(body) };
}

std::vector<std::pair<std::string, std::string>> FakeLiveApi::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeLiveApi::paths() const
{
    std::vector<std::string> out;
    for (auto const& r : requests())
        out.push_back(r.first);
    return out;
}
