#pragma once
#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// A cpp-httplib server on 127.0.0.1 at a free port, serving on its own thread until the object dies; with a
// certificate and key it speaks HTTPS. Set the routes on server() before start().
class LoopbackServer {
public:
    LoopbackServer() : m_server(std::make_unique<httplib::Server>()) {}
    LoopbackServer(std::string const& certFile, std::string const& keyFile)
        : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), m_tls(true)
    {
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;

    httplib::Server& server() { return *m_server; }
    bool isValid() const { return m_server->is_valid(); }
    // At `port`, or at a free one when it is 0.
    void start(int port = 0)
    {
        m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                           : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // A stop before the server loop runs would be lost and the loop would never end: wait for it to run.
        while (m_port > 0 && !m_server->is_running())
            std::this_thread::yield();
    }
    void stop()
    {
        m_server->stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    std::string url(std::string const& path) const
    {
        return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = 0;
    std::thread m_thread;
};

// Holds a server handler until the test lets it go (at the latest when the gate dies).
class Gate {
public:
    ~Gate() { open(); }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}
