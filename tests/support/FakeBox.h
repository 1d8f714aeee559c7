#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/LoopbackServer.h"

namespace testing_support {

// A Box account kept in memory on 127.0.0.1: folder listings in pages, folder creation, and the multipart file
// upload, all with the bearer token checked, and a token endpoint that hands out that token. Items have ids; the root folder is "0". A name taken in a folder
// (any type) answers 409. An upload is read piece by piece; each file's size and SHA-1 are kept (and shown in
// listings, as the service does), and its bytes unless told otherwise.
class FakeBox {
public:
    struct Item {
        std::string id, parent, type, name;
        std::string bytes;   // files
        std::uint64_t size = 0;
        std::string sha1;    // hex
    };
    // A status for fail(): the answer announces a body and the connection drops partway through it.
    static constexpr int kHangUp = -1;

    explicit FakeBox(std::string token, int pageSize = 3);
    std::string apiURL() const { return m_server.url("/2.0"); }
    std::string uploadURL() const { return m_server.url("/api/2.0"); }
    std::string tokenURL() const { return m_server.url("/oauth2/token"); }

    std::string add(std::string const& parent, std::string const& type, std::string const& name);
    std::vector<Item> items() const;
    // The items of `parent` named `name`.
    std::vector<Item> find(std::string const& parent, std::string const& name) const;
    // "GET /2.0/folders/0/items?offset=0", "POST /2.0/folders", "POST /api/2.0/files/content" ...
    std::vector<std::string> requests() const;
    // Requests whose line starts with `prefix`, fixed answer `status` (0: served again; kHangUp).
    void fail(std::string const& prefix, int status);
    // Uploads keep no bytes (a benchmark's large files).
    void setKeepBytes(bool keep);
    // Runs before an upload is answered, on the server's thread (a test holds it there).
    void setBeforeUpload(std::function<void()> hook);
    // Runs before a folder creation is looked at, on the server's thread, with the new folder's parent and name
    // (another client of the account may make it just then).
    void setBeforeCreateFolder(std::function<void(std::string const& parent, std::string const& name)> hook);

private:
    void record(std::string line);
    bool failed(std::string const& line, httplib::Response& res);

    mutable std::mutex m_mutex;
    std::map<std::string, Item> m_items;
    std::vector<std::string> m_requests;
    std::map<std::string, int> m_failures;
    std::function<void()> m_beforeUpload;
    std::function<void(std::string const&, std::string const&)> m_beforeCreateFolder;
    std::string m_token;
    int m_pageSize;
    bool m_keepBytes = true;
    int m_next = 100;
    LoopbackServer m_server;
};

}
