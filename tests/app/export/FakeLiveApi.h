#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/LoopbackServer.h"

// The OneDrive REST listings on 127.0.0.1: "me", "me/skydrive/files" and "<id>/files", each with
// "?filter=folders" keeping folders only. Items are kept in memory with ids; a path may be given a fixed answer.
class FakeLiveApi {
public:
    static constexpr char kRoot[] = "root";

    FakeLiveApi();
    std::string apiURL() const { return m_server.url("/"); }
    void setUserId(std::string id);   // "me" answers {"id": id}
    // Adds a folder or file under `parent` (kRoot for the top) and answers its id.
    std::string add(std::string const& parent, std::string const& name, bool folder);
    // `path` as requested, without the leading "/" (query included).
    void setAnswer(std::string const& path, int status, std::string body);
    // Requests in order: the path with its query, and the Authorization header.
    std::vector<std::pair<std::string, std::string>> requests() const;
    std::vector<std::string> paths() const;

private:
    mutable std::mutex m_mutex;
    struct Item {
        std::string parent, name;
        bool folder;
    };
    std::map<std::string, Item> m_items;
    std::map<std::string, std::pair<int, std::string>> m_answers;
    std::vector<std::pair<std::string, std::string>> m_requests;
    std::string m_userId;
    int m_next = 1;
    testing_support::LoopbackServer m_server;
};
