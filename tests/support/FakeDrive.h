#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class LoopbackServer;

// A Google Drive on 127.0.0.1 kept in memory, speaking the v3 routes the app calls: files.list with the two query
// forms the app sends ("mimeType='application/vnd.google-apps.folder' and 'root' in parents and trashed=false" and
// "'ID' in parents"), two items a page; files.create of folders; resumable uploads (a session, then the bytes);
// and the token endpoint's refresh. The Bearer token is checked. Faults and a held upload can be scripted.
// Thread-safe; the server answers on its own threads.
class FakeDrive {
public:
    struct Item {
        std::string id, name, mimeType;
        std::vector<std::string> parents;   // "root" for the top
        bool trashed = false;
        std::string bytes;
        std::size_t size = 0;
    };

    explicit FakeDrive(std::string token);
    ~FakeDrive();

    bool start();
    std::string apiURL() const;      // http://127.0.0.1:PORT/drive/v3
    std::string uploadURL() const;   // http://127.0.0.1:PORT/upload/drive/v3
    std::string tokenURL() const;    // http://127.0.0.1:PORT/token

    // Items put there before the app looks; the new item's id.
    std::string add(Item item);
    std::vector<Item> items() const;
    // The item at "A/B/c" walking names from the top through items that are not trashed.
    std::optional<Item> at(std::string const& path) const;

    // The next answers of a route ("list", "create", "session", "upload", "token") are these statuses.
    void fail(std::string const& route, std::vector<int> statuses);
    // The access token stops being accepted; a refresh hands out `next`.
    void expireToken(std::string next);
    // The n-th upload of bytes (1-based) waits in the server until release().
    void holdUpload(int n);
    void release();
    bool holding() const;

    // Uploads keep only their size, not their bytes (for the benchmark's large files).
    void setKeepBytes(bool keep);
    // A session for an upload of `name`, as the session request would open it; its address.
    std::string openSession(std::string const& name);

    int count(std::string const& route) const;   // requests seen per route
    int refreshes() const { return count("token"); }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::unique_ptr<LoopbackServer> m_server;
};

}
