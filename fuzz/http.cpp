// The HTTP client's handling of a response: a loopback server answers each request with the fuzzed bytes and
// closes. The first byte chooses whether the answer goes to memory or to a file.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "FuzzInput.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "net/HttpClient.h"

namespace {

int listenFd = -1;
// Picked by the kernel at bind time and kept in host byte order.
int port = 0;

// Serves one connection on the server thread. The input goes out raw, status line and headers
// included, so the client's whole parser sees fuzzed bytes.
void answerOnce(std::uint8_t const* data, std::size_t size)
{
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Bounds each recv to two seconds, so a silent client cannot hold up the join for good.
    timeval limit { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request;
    char buf[4096];
    // Searches all the text so far, because the blank line may arrive split over two reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, std::size_t(n));
    }
    std::size_t done = 0;
    while (done < size) {
        // The client may hang up early; without MSG_NOSIGNAL that would raise SIGPIPE and end the
        // process.
        auto n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}

// Opens the one listening socket that all inputs share. The port in the address stays 0, which
// lets the kernel choose a free one.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fnd::RunLoop::resetMainForTesting(false);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listenFd, 4) != 0
        || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        std::abort();
    port = ntohs(a.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // libFuzzer calls the initializer itself; a plain main that only calls this function gets it
    // done on the first input.
    if (listenFd < 0)
        LLVMFuzzerInitialize(nullptr, nullptr);
    fuzz::Input in(data, size);
    bool toFile = in.take<std::uint8_t>() & 1;
    std::thread server(answerOnce, in.data(), in.size());
    net::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/answer";
    request.connectTimeout = 2;
    request.idleTimeout = 2;
    std::string file = fuzz::scratchFolder() + "/answer";
    if (toFile)
        request.responseFile = file;
    bool done = false;
    net::HttpResponse response;
    // The callback writes to locals of this call, so it must have run before the function returns.
    auto task = net::HttpClient::shared().send(request, [&](net::HttpResponse r) {
        response = std::move(r);
        done = true;
    });
    fnd::waitUntilIdle();
    server.join();
    if (!done)
        std::abort();
    // An answer kept in memory never exceeds the cap, and a failed exchange leaves no file behind.
    if (response.body.size() > net::kHttpMaxBodyInMemory)
        std::abort();
    if (toFile && !response.status.ok && ::access(file.c_str(), F_OK) == 0)
        std::abort();
    ::unlink(file.c_str());
    return 0;
}
