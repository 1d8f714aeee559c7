/*
 * Imitates a small part of the Box HTTP API, with its items held in memory. The constructor
 * registers the routes and then starts the server, so no request can arrive before its route
 * exists. Handlers and test code may run on different threads and share the items, the request
 * log, the failures and the hooks under one mutex. A typical handler logs the request, takes the
 * lock, applies a configured failure, checks the token and only then touches the items. Logging
 * and hooks come before the lock because record, add and items take it themselves.
 */
#include "support/FakeBox.h"

#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "support/FakeSecrets.h"

namespace testing_support {

namespace {

nlohmann::json itemJson(FakeBox::Item const& item)
{
    nlohmann::json json { { "type", item.type }, { "id", item.id }, { "name", item.name } };
    if (item.type == "file") {
        json["size"] = item.size;
        json["sha1"] = item.sha1;
    }
    return json;
}

// SHA-1 over bytes that come piece by piece.
class RunningSha1 {
public:
    RunningSha1() : m_ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) { EVP_DigestInit_ex(m_ctx.get(), EVP_sha1(), nullptr); }
    void add(char const* data, std::size_t length) { EVP_DigestUpdate(m_ctx.get(), data, length); }
    // Ends the digest, so call it once and after the last add. Each byte gives two digits, high
    // half first: 0xa7 becomes "a7".
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx.get(), digest, &length);
        static char const digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 15];
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
};

}

FakeBox::FakeBox(std::string token, int pageSize) : m_token(std::move(token)), m_pageSize(pageSize)
{
    auto& s = m_server.server();
    s.set_payload_max_length(std::size_t(1) << 31);
    // The header must equal "Bearer " plus the token exactly. On a mismatch the status is already
    // set to 401 and the handler has only to return.
    auto authorised = [this](httplib::Request const& req, httplib::Response& res) {
        if (req.get_header_value("Authorization") == "Bearer " + m_token)
            return true;
        res.status = 401;
        return false;
    };
    // The refresh-token grant hands out the account's token; the folder's own information answers the start-up.
    s.Post("/oauth2/token", [this](httplib::Request const&, httplib::Response& res) {
        record("POST /oauth2/token");
        std::lock_guard lock(m_mutex);
        if (failed("POST /oauth2/token", res))
            return;
        res.set_content(nlohmann::json { { "access_token", m_token },
                                         { "refresh_token", std::string(kFakeSecretMark) + "-box-refresh-2" },
                                         { "expires_in", 3600 }, { "token_type", "bearer" } }
                            .dump(),
                        "application/json");
    });
    // The id pattern takes no slash, so the /items path falls to the next route. This route is not
    // logged and ignores configured failures.
    s.Get(R"(/2.0/folders/([^/]+))", [=, this](httplib::Request const& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        res.set_content(nlohmann::json { { "type", "folder" }, { "id", std::string(req.matches[1]) } }.dump(),
                        "application/json");
    });
    s.Get(R"(/2.0/folders/([^/]+)/items)", [=, this](httplib::Request const& req, httplib::Response& res) {
        std::string const id = req.matches[1];
        int offset = req.has_param("offset") ? std::stoi(req.get_param_value("offset")) : 0;
        // The offset is written out even when the client sent none, so the first page is logged as
        // offset=0 and fail can target a page. Prefixes still overlap: offset=1 also matches
        // offset=10.
        std::string line = "GET /2.0/folders/" + id + "/items?offset=" + std::to_string(offset);
        record(line);
        std::lock_guard lock(m_mutex);
        if (failed(line, res) || !authorised(req, res))
            return;
        // Id 0 is the root folder and needs no item of its own; count comes first so that
        // operator[] does not insert an empty item for an unknown id.
        if (id != "0" && (!m_items.count(id) || m_items[id].type != "folder")) {
            res.status = 404;
            return;
        }
        std::vector<Item const*> children;
        for (auto const& [_, item] : m_items)
            if (item.parent == id)
                children.push_back(&item);
        nlohmann::json entries = nlohmann::json::array();
        // total_count below is the number of children, not of entries sent: with 5 children, a
        // page size of 2 and offset 4, one entry goes out and total_count is 5. An offset past the
        // end gives an empty page.
        for (int i = offset; i < int(children.size()) && i < offset + m_pageSize; ++i)
            entries.push_back(itemJson(*children[std::size_t(i)]));
        res.set_content(nlohmann::json { { "total_count", children.size() }, { "entries", entries },
                                         { "offset", offset }, { "limit", m_pageSize } }
                            .dump(),
                        "application/json");
    });
    s.Post("/2.0/folders", [=, this](httplib::Request const& req, httplib::Response& res) {
        record("POST /2.0/folders");
        // With exceptions turned off, invalid JSON gives a discarded value, which fails is_object
        // before operator[] is used on it.
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        bool const wellFormed = body.is_object() && body["name"].is_string() && body["parent"].is_object();
        std::string const name = wellFormed ? body["name"].get<std::string>() : std::string();
        std::string const parent = wellFormed ? body["parent"].value("id", "") : std::string();
        std::function<void(std::string const&, std::string const&)> hook;
        {
            std::lock_guard lock(m_mutex);
            // Copied under the lock and called without it, so the hook may call add or items, for
            // instance to create the same name first and force a 409.
            hook = m_beforeCreateFolder;
        }
        if (hook && wellFormed)
            hook(parent, name);
        std::lock_guard lock(m_mutex);
        if (failed("POST /2.0/folders", res) || !authorised(req, res))
            return;
        if (!wellFormed) {
            res.status = 400;
            return;
        }
        // A name is taken if a file or a folder has it in the same parent; the comparison respects
        // case.
        for (auto const& [_, item] : m_items)
            if (item.parent == parent && item.name == name) {
                res.status = 409;
                res.set_content(R"({"type":"error","status":409,"code":"item_name_in_use"})", "application/json");
                return;
            }
        Item item { std::to_string(m_next++), parent, "folder", name, {}, 0, {} };
        m_items[item.id] = item;
        res.status = 201;
        res.set_content(itemJson(item).dump(), "application/json");
    });
    s.Post("/api/2.0/files/content", [=, this](httplib::Request const& req, httplib::Response& res,
                                               httplib::ContentReader const& content) {
        record("POST /api/2.0/files/content");
        std::function<void()> hook;
        bool keep = false;
        {
            std::lock_guard lock(m_mutex);
            hook = m_beforeUpload;
            keep = m_keepBytes;
        }
        if (hook)
            hook();
        // The body piece by piece: the attributes kept (they are small), the file hashed and counted as it comes.
        std::string part, attributesText, bytes;
        bool sawAttributes = false, sawFile = false;
        std::uint64_t size = 0;
        RunningSha1 sha1;
        if (req.is_multipart_form_data()) {
            content(
                [&](httplib::MultipartFormData const& header) {
                    part = header.name;
                    sawAttributes = sawAttributes || part == "attributes";
                    sawFile = sawFile || part == "file";
                    return true;
                },
                [&](char const* data, std::size_t length) {
                    if (part == "attributes") {
                        attributesText.append(data, length);
                        // Returning false stops the reading once the attributes pass 65536 bytes.
                        return attributesText.size() <= 64 * 1024;
                    }
                    if (part == "file") {
                        sha1.add(data, length);
                        size += length;
                        if (keep)
                            bytes.append(data, length);
                    }
                    return true;
                });
        } else {
            // Reads and discards a body that is not multipart. The flags stay false, so the answer
            // is 400 unless a configured failure or a bad token comes first.
            content([](char const*, std::size_t) { return true; });
        }
        // Taken only after the body has been read, so a slow upload does not block other requests.
        std::lock_guard lock(m_mutex);
        if (failed("POST /api/2.0/files/content", res) || !authorised(req, res))
            return;
        if (!sawAttributes || !sawFile) {
            res.status = 400;
            return;
        }
        auto attributes = nlohmann::json::parse(attributesText, nullptr, false);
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
        // bytes is empty unless setKeepBytes was on when the upload began, while size and hash
        // come from the file data either way.
        Item item { std::to_string(m_next++), parent, "file", name, std::move(bytes), size, sha1.hex() };
        m_items[item.id] = item;
        res.status = 201;
        res.set_content(nlohmann::json { { "total_count", 1 }, { "entries", { itemJson(item) } } }.dump(),
                        "application/json");
    });
    m_server.start();
}

// Adds without a duplicate check or a log entry, and leaves size at 0 and the hash empty even for
// a file. The returned id can serve as the parent of further items.
std::string FakeBox::add(std::string const& parent, std::string const& type, std::string const& name)
{
    std::lock_guard lock(m_mutex);
    Item item { std::to_string(m_next++), parent, type, name, {}, 0, {} };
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

// Takes no lock itself because items does. Several results are possible, as add allows equal
// names.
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

// The prefix is compared with the logged line, such as "POST /2.0/folders". An entry stays in
// force for later requests until a status of 0 removes it.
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

void FakeBox::setBeforeCreateFolder(std::function<void(std::string const&, std::string const&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeCreateFolder = std::move(hook);
}

void FakeBox::record(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(line));
}

// Call with the lock held, as it reads m_failures. On true the answer is already set up and the
// handler must return at once.
bool FakeBox::failed(std::string const& line, httplib::Response& res)
{
    for (auto const& [prefix, status] : m_failures)
        if (line.rfind(prefix, 0) == 0) {
            if (status != kHangUp) {
                res.status = status;
                return true;
            }
            // 100 bytes announced, 10 sent, then the connection is closed.
            res.status = 200;
            res.set_content_provider(100, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first call sends 10 bytes and asks to go on; the next, at offset 10, returns
                // false, which breaks off the answer.
                if (offset == 0)
                    sink.write(R"({"total_co)", 10);
                return offset == 0;
            });
            return true;
        }
    return false;
}

}
