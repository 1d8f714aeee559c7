#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// The running copy of the program for one sandbox. The first start listens on a local socket (the user's own,
// peer uid checked); a later start hands its files and actions to it and exits, as a second launch of a phone
// app reaches the app already running.
class InstanceChannel {
public:
    // Called on the main run loop with absolute file paths and action names.
    using Handler = std::function<void(std::vector<std::string> files, std::vector<std::string> actions)>;

    // Listens for `key` (the sandbox path); nullptr when another process already listens.
    static std::unique_ptr<InstanceChannel> listen(std::string const& key, Handler handler);
    // Gives files and actions to the process listening for `key`; false when none took them. Relative file paths
    // are made absolute first.
    static bool sendToRunning(std::string const& key, std::vector<std::string> const& files,
                              std::vector<std::string> const& actions);

    ~InstanceChannel();

private:
    InstanceChannel() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Copies a file given to the app from outside into Documents/Inbox, under its own name or, when that is taken,
// "name-2.ext", "name-3.ext"...; the original is never moved or changed. Answers the copy's path, or "" with
// `error` set.
std::string copyIntoInbox(std::string const& path, std::string* error);

}
