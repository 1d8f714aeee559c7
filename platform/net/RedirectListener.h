#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/Status.h"

namespace net {

// The way back of one browser sign-in: listens on 127.0.0.1 at a port of its own (redirectURI() is
// "http://127.0.0.1:PORT/PATH") and takes the first request on that path: `taken` gets its whole address on the main
// thread and answers whether it took the answer; the browser gets a short page that says so, and the listener
// closes. Requests for other paths get 404 and leave the flow waiting. With no redirect within `timeout` seconds
// `expired` runs on the main thread and the listener closes. Make, close and destroy on the main thread; neither
// callback runs once it is closed.
class RedirectListener : public std::enable_shared_from_this<RedirectListener> {
public:
    using Taken = std::function<bool(std::string const& url)>;
    static constexpr double kDefaultTimeout = 300;

    static std::shared_ptr<RedirectListener> make(std::string path, Taken taken, std::function<void()> expired,
                                                  double timeout = kDefaultTimeout, fnd::Status* status = nullptr);
    ~RedirectListener();

    std::string const& redirectURI() const { return m_redirectURI; }
    bool isOpen() const;
    void close();

private:
    RedirectListener() = default;
    struct Impl;
    std::shared_ptr<Impl> m_impl;
    std::string m_redirectURI;
};

}
