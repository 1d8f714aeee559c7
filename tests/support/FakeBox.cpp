#include "support/FakeBox.h"

#include <nlohmann/json.hpp>

namespace testing_support {

namespace {

nlohmann::json itemJson(FakeBox::Item const& item)
{
    return { { "type", item.type }, { "id", item.id }, { "name", item.name } };
}

}

FakeBox::FakeBox(std::string token, int pageSize) : m_token(std::move(token)), m_pageSize(pageSize)
{
    auto& s = m_server.server();
    s.set_payload_max_length(std::size_t(1) << 31);
    auto authorised = [this](httplib::Request const& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Bearer " + m_token)
            return true;
        res.status = 401;
        return false;
    };
    // The refresh-token grant hands out the account's token; the folder's own information answers the start-up.
    s.Post("/oauth2/token", [this](httplib::Request const&, httplib::Response& res) {
        record("POST /oauth2/token");
        res.set_content(nlohmann::json { { "access_token", m_token }, { "refresh_token", "box-refresh-2" },
                                         { "expires_in", 3600 }, { "token_type", "bearer" } }
                            .dump(),
                        "application/json");
    });
    s.Get(R"(/2.0/folders/([^/]+))", [=, this](httplib::Request const& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        res.set_content(nlohmann::json { { "type", "folder" }, { "id", std::string(req.matches[1]) } }.dump(),
                        "application/json");
    });
    s.Get(R"(/2.0/folders/([^/]+)/items)", [=, this](httplib::Request const& req, httplib::Response& res) {
        std::string const id = req.matches[1];
        int offset = req.has_param("offset") ? std::stoi(req.get_param_value("offset")) : 0;
        std::string line = "GET /2.0/folders/" + id + "/items?offset=" + std::to_string(offset);
        record(line);
        std::lock_guard lock(m_mutex);
        if (failed(line, res) || !authorised(req, res))
            return;
        if (id != "0" && (!m_items.count(id) || m_items[id].type != "folder")) {
            res.status = 404;
            return;
        }
        std::vector<Item const*> children;
        for (auto const& [_, item] : m_items)
            if (item.parent == id)
                children.push_back(&item);
        nlohmann::json entries = nlohmann::json::array();
        for (int i = offset; i < int(children.size()) && i < offset + m_pageSize; ++i)
            entries.push_back(itemJson(*children[std::size_t(i)]));
        res.set_content(nlohmann::json { { "total_count", children.size() }, { "entries", entries },
                                         { "offset", offset }, { "limit", m_pageSize } }
                            .dump(),
                        "application/json");
    });
    s.Post("/2.0/folders", [=, this](httplib::Request const& req, httplib::Response& res) {
        record("POST /2.0/folders");
        std::lock_guard lock(m_mutex);
        if (failed("POST /2.0/folders", res) || !authorised(req, res))
            return;
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body["name"].is_string() || !body["parent"].is_object()) {
            res.status = 400;
            return;
        }
        std::string name = body["name"], parent = body["parent"].value("id", "");
        for (auto const& [_, item] : m_items)
            if (item.parent == parent && item.name == name) {
                res.status = 409;
                res.set_content(R"({"type":"error","status":409,"code":"item_name_in_use"})", "application/json");
                return;
            }
        Item item { std::to_string(m_next++), parent, "folder", name, {} };
        m_items[item.id] = item;
        res.status = 201;
        res.set_content(itemJson(item).dump(), "application/json");
    });
    s.Post("/api/2.0/files/content", [=, this](httplib::Request const& req, httplib::Response& res) {
        record("POST /api/2.0/files/content");
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            hook = m_beforeUpload;
        }
        if (hook)
            hook();
        std::lock_guard lock(m_mutex);
        if (failed("POST /api/2.0/files/content", res) || !authorised(req, res))
            return;
        if (!req.has_file("attributes") || !req.has_file("file")) {
            res.status = 400;
            return;
        }
        auto attributes = nlohmann::json::parse(req.get_file_value("attributes").content, nullptr, false);
        if (!attributes.is_object() || !attributes["name"].is_string() || !attributes["parent"].is_object()) {
            res.status = 400;
            return;
        }
        std::string name = attributes["name"], parent = attributes["parent"].value("id", "");
        for (auto const& [_, item] : m_items)
            if (item.parent == parent && item.name == name) {
                res.status = 409;
                return;
            }
        Item item { std::to_string(m_next++), parent, "file", name,
                    m_keepBytes ? req.get_file_value("file").content : std::string() };
        m_items[item.id] = item;
        res.status = 201;
        res.set_content(nlohmann::json { { "total_count", 1 }, { "entries", { itemJson(item) } } }.dump(),
                        "application/json");
    });
    m_server.start();
}

std::string FakeBox::add(std::string const& parent, std::string const& type, std::string const& name)
{
    std::lock_guard lock(m_mutex);
    Item item { std::to_string(m_next++), parent, type, name, {} };
    m_items[item.id] = item;
    return item.id;
}

std::vector<FakeBox::Item> FakeBox::items() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Item> out;
    for (auto const& [_, item] : m_items)
        out.push_back(item);
    return out;
}

std::vector<FakeBox::Item> FakeBox::find(std::string const& parent, std::string const& name) const
{
    std::vector<Item> out;
    for (auto const& item : items())
        if (item.parent == parent && item.name == name)
            out.push_back(item);
    return out;
}

std::vector<std::string> FakeBox::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeBox::fail(std::string const& prefix, int status)
{
    std::lock_guard lock(m_mutex);
    if (status == 0)
        m_failures.erase(prefix);
    else
        m_failures[prefix] = status;
}

void FakeBox::setKeepBytes(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keepBytes = keep;
}

void FakeBox::setBeforeUpload(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeUpload = std::move(hook);
}

void FakeBox::record(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(line));
}

bool FakeBox::failed(std::string const& line, httplib::Response& res)
{
    for (auto const& [prefix, status] : m_failures)
        if (line.rfind(prefix, 0) == 0) {
            res.status = status;
            return true;
        }
    return false;
}

}
