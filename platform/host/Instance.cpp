#include "host/Instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Path.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "host/detail/HandOver.h"

namespace host {

namespace {

// An abstract socket: no file to leave behind, its name from the user and the sandbox.
sockaddr_un addressFor(std::string const& key, socklen_t* length)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::string name = "murmurcase-" + std::to_string(::getuid()) + "-" + std::to_string(std::hash<std::string> {}(key));
    a.sun_path[0] = '\0';
    std::memcpy(a.sun_path + 1, name.data(), std::min(name.size(), sizeof(a.sun_path) - 2));
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

bool peerIsUs(int fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool writeAll(int fd, std::string const& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads up to a newline (or end), at most `limit` bytes, waiting at most `timeoutMs` for each part.
std::optional<std::string> readLine(int fd, std::size_t limit, int timeoutMs)
{
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        pollfd p { fd, POLLIN, 0 };
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (auto nl = out.find('\n'); nl != std::string::npos)
            return out.substr(0, nl);
    }
    return std::nullopt;
}

}

struct InstanceChannel::Impl {
    int listenFd = -1;
    int wakePipe[2] = { -1, -1 };
    Handler handler;
    std::thread thread;

    void serve()
    {
        while (true) {
            pollfd p[2] = { { listenFd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
            int r = ::poll(p, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0 || (p[1].revents & POLLIN))
                return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (peerIsUs(fd)) {
                if (auto line = readLine(fd, 1 << 20, 2000)) {
                    if (auto message = detail::parseHandOver(*line)) {
                        Handler h = handler;
                        fnd::RunLoop::main().post([h, m = std::move(*message)] { h(m.files, m.actions); });
                        writeAll(fd, "ok\n");
                    }
                }
            }
            ::close(fd);
        }
    }
};

std::unique_ptr<InstanceChannel> InstanceChannel::listen(std::string const& key, Handler handler)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    socklen_t len;
    sockaddr_un a = addressFor(key, &len);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceChannel> channel(new InstanceChannel);
    channel->m_impl = std::make_unique<Impl>();
    Impl& impl = *channel->m_impl;
    impl.listenFd = fd;
    impl.handler = std::move(handler);
    if (::pipe2(impl.wakePipe, O_CLOEXEC) != 0) {
        ::close(fd);
        return nullptr;
    }
    impl.thread = std::thread([&impl] { impl.serve(); });
    return channel;
}

InstanceChannel::~InstanceChannel()
{
    if (!m_impl)
        return;
    char c = 'q';
    (void)!::write(m_impl->wakePipe[1], &c, 1);
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    ::close(m_impl->listenFd);
    ::close(m_impl->wakePipe[0]);
    ::close(m_impl->wakePipe[1]);
}

bool InstanceChannel::sendToRunning(std::string const& key, std::vector<std::string> const& files,
                                    std::vector<std::string> const& actions)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    socklen_t len;
    sockaddr_un a = addressFor(key, &len);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || !peerIsUs(fd)) {
        ::close(fd);
        return false;
    }
    fnd::Array fileList, actionList;
    for (auto const& f : files) {
        char resolved[PATH_MAX];
        fileList.push_back(std::string(::realpath(f.c_str(), resolved) ? resolved : f.c_str()));
    }
    for (auto const& act : actions)
        actionList.push_back(act);
    fnd::Dictionary message;
    message["files"] = fileList;
    message["actions"] = actionList;
    bool ok = writeAll(fd, fnd::Value(message).toJson() + "\n");
    auto reply = ok ? readLine(fd, 16, 5000) : std::nullopt;
    ::close(fd);
    return reply && *reply == "ok";
}

std::string copyIntoInbox(std::string const& path, std::string* error)
{
    std::string name = fnd::path::lastPathComponent(path);
    if (!fnd::isSafeFileName(name)) {
        *error = "not a file name: " + name;
        return {};
    }
    if (!fnd::FileManager::exists(path) || fnd::FileManager::isDirectory(path)) {
        *error = "no such file: " + path;
        return {};
    }
    std::string inbox = fnd::path::appendingPathComponent(fnd::Locations::documents(), "Inbox");
    if (auto s = fnd::FileManager::createDirectory(inbox); !s) {
        *error = s.message;
        return {};
    }
    std::string base = fnd::path::deletingPathExtension(name);
    std::string ext = fnd::path::pathExtension(name);
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = n == 1 ? name : base + "-" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        std::string to = fnd::path::appendingPathComponent(inbox, candidate);
        fnd::Status s = fnd::FileManager::copy(path, to, fnd::Replace::No);
        if (s)
            return to;
        if (s.code != EEXIST) {
            *error = s.message;
            return {};
        }
    }
    *error = "too many files named " + name + " in the inbox";
    return {};
}

}
