#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

// A file given to the app from outside: where it was, and its copy in Documents/Inbox, or why there is none.
struct InboxCopy {
    std::string source;
    std::string copy;    // "" when refused
    std::string error;   // the reason, when refused
    int code = 0;        // its errno: EINVAL for what is not a regular file, ENAMETOOLONG...
};

// The running copy of the program for one sandbox. The first start listens on a socket in the user's private
// runtime folder (folder owner and mode checked, peer uid checked); a later start hands its files and actions to
// it and exits, as a second launch of a phone app reaches the app already running.
class InstanceChannel {
public:
    // The most files one hand-over carries; a later start sends more in several.
    static constexpr std::size_t kMaxFilesPerHandOver = 64;
    // Seconds one connection may take, from its acceptance to its answer.
    static constexpr double kConnectionDeadline = 2.0;

    // Called on the main run loop with the files, already copied into the inbox off the main thread, and the
    // action names.
    using Handler = std::function<void(std::vector<InboxCopy> files, std::vector<std::string> actions)>;

    // Listens for `key` (the sandbox path); nullptr when another process already listens or the runtime folder is
    // not the user's own.
    static std::unique_ptr<InstanceChannel> listen(std::string const& key, Handler handler);
    // Gives files and actions to the process listening for `key`; false when none took them. Relative file paths
    // are made absolute first (links are not resolved: the receiver refuses them).
    static bool sendToRunning(std::string const& key, std::vector<std::string> const& files,
                              std::vector<std::string> const& actions);
    // The socket's path for `key`.
    static std::string socketPath(std::string const& key);

    ~InstanceChannel();

private:
    InstanceChannel() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Copies a file given to the app from outside into Documents/Inbox, under its own name or, when that is taken,
// "name-2.ext", "name-3.ext"...; the original is never moved or changed. Only a regular file's content is taken:
// a link, folder, device or FIFO is refused without waiting on it. Answers the copy's path, or "" with `error` set.
std::string copyIntoInbox(std::string const& path, std::string* error, int* code = nullptr);

}
