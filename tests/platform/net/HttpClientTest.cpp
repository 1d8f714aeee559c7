/*
 * Sends real requests to a server on the loopback interface and checks what the client delivers:
 * answers in memory or in files, bodies from memory and file ranges, progress, cancelling, and a
 * distinct error code for each kind of failure. Routes are registered before the server starts,
 * and their handlers run outside the main thread. The test then runs the main loop until the
 * completion has been delivered there. Most tests go through exchange(); those that need progress,
 * cancelling or a change in mid-transfer call send() themselves.
 */
#include "net/HttpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "platform/net/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using testing_support::Gate;
using testing_support::LoopbackServer;
using testing_support::TempDir;

net::HttpRequest makeRequest(std::string method, std::string url)
{
    net::HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { fnd::RunLoop::resetMainForTesting(true); }

    // Sends and runs the main loop until the completion has run there.
    net::HttpResponse exchange(net::HttpRequest request)
    {
        // An optional, so that a completion that never came can be told from an answer with
        // default values.
        std::optional<net::HttpResponse> result;
        // The callback refers to locals of this method, so the loop has to run until nothing is
        // pending before it returns.
        auto task = net::HttpClient::shared().send(std::move(request), [&](net::HttpResponse r) {
            completionOnMain = std::this_thread::get_id() == mainThread;
            result = std::move(r);
        });
        fnd::waitUntilIdle();
        EXPECT_TRUE(task->isFinished());
        // A missing completion becomes a failed status, so the calling test fails on its own
        // expectations instead of reading an empty optional.
        if (!result) {
            net::HttpResponse none;
            none.status = fnd::Status::failure("no completion");
            return none;
        }
        return *result;
    }

    // Set while the fixture is constructed, on the thread that runs the test and its main loop.
    std::thread::id mainThread = std::this_thread::get_id();
    bool completionOnMain = false;
    LoopbackServer server;
    TempDir dir;
};

TEST_F(HttpClientTest, GetBringsStatusHeadersAndBodyToMain)
{
    // Written by the server's handler and read only after the exchange has completed, when the
    // handler has finished with it.
    std::string seenAuth;
    server.server().Get("/hello", [&](httplib::Request const& req, httplib::Response& res) {
        seenAuth = req.get_header_value("Authorization");
        res.set_header("X-Answer", "42");
        res.set_content("hello there", "text/plain");
    });
    server.server().Get("/missing", [](httplib::Request const&, httplib::Response& res) {
        res.status = 404;
        res.set_content("no such thing", "text/plain");
    });
    server.start();

    auto hello = makeRequest("GET", server.url("/hello"));
    hello.headers = { { "Authorization", "Bearer abc" } };
    auto ok = exchange(hello);
    EXPECT_TRUE(ok.status.ok) << ok.status.message;
    EXPECT_TRUE(completionOnMain);
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(ok.body, "hello there");
    // Sent as "X-Answer" and looked up in lower case: header names are compared without regard to
    // case.
    EXPECT_EQ(ok.header("x-answer").value_or(""), "42");
    EXPECT_EQ(seenAuth, "Bearer abc");

    // An HTTP error is a completed exchange; the error page goes to memory even when a file was asked for.
    auto toFile = makeRequest("GET", server.url("/missing"));
    toFile.responseFile = dir.file("out.txt");
    auto missing = exchange(toFile);
    EXPECT_TRUE(missing.status.ok);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.body, "no such thing");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
}

TEST_F(HttpClientTest, SendsAByteRangeOfAFile)
{
    std::string content;
    // A repeating alphabet, so a range that starts a byte early or late gives different content.
    for (int i = 0; i < 300000; ++i)
        content += char('a' + i % 26);
    auto path = dir.write("source.bin", content);

    std::string received, method, length;
    server.server().Put("/put", [&](httplib::Request const& req, httplib::Response& res) {
        received = req.body;
        method = req.method;
        length = req.get_header_value("Content-Length");
        res.status = 201;
    });
    server.start();

    // A length of -1 means up to the end of the file.
    struct Case { std::uint64_t offset; std::int64_t length; bool ok; std::string expected; };
    // The file has 300000 bytes. From 299990 the last 10 are sent; asking for 11 reaches 300001,
    // one past the end, and fails, as does an offset already beyond it.
    for (auto const& c : std::vector<Case> {
             { 0, -1, true, content },
             { 1000, 70000, true, content.substr(1000, 70000) },
             { 299990, -1, true, content.substr(299990) },
             { 299990, 11, false, "" },
             { 300001, -1, false, "" } }) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // Cleared so that the previous case's body cannot satisfy this one.
        received.clear();
        auto put = makeRequest("PUT", server.url("/put"));
        put.bodyFile = path;
        put.bodyOffset = c.offset;
        put.bodyLength = c.length;
        auto r = exchange(put);
        EXPECT_EQ(r.status.ok, c.ok) << r.status.message;
        if (c.ok) {
            EXPECT_EQ(r.statusCode, 201);
            EXPECT_EQ(method, "PUT");
            // The length is announced exactly, so it has to be known before the first byte is
            // sent.
            EXPECT_EQ(length, std::to_string(c.expected.size()));
            EXPECT_EQ(received, c.expected);
        } else {
            // A bad range is reported as a file error, without the status of any HTTP answer.
            EXPECT_EQ(r.status.code, net::kHttpFile);
        }
    }
}

TEST_F(HttpClientTest, PostsABodyOfMemoryPartsAndFileRanges)
{
    std::string content;
    for (int i = 0; i < 200000; ++i)
        content += char('A' + i % 23);
    auto path = dir.write("part.bin", content);
    std::string received, length;
    server.server().Post("/parts", [&](httplib::Request const& req, httplib::Response& res) {
        received = req.body;
        length = req.get_header_value("Content-Length");
        res.status = 201;
    });
    server.start();

    using Part = net::HttpBodyPart;
    struct Case { std::string name; std::vector<Part> parts; bool ok; std::string expected; };
    // A part is either text from memory or a file's range, given as path, offset and length. The
    // second case sends 70000 bytes and then the last 10, so 70010 in all. In the third, 199990 +
    // 11 is one past the 200000 bytes.
    for (auto const& c : std::vector<Case> {
             { "head, whole file, tail", { { "head|", "", 0, -1 }, { "", path, 0, -1 }, { "|tail", "", 0, -1 } },
               true, "head|" + content + "|tail" },
             { "two ranges and an empty part",
               { { "", path, 5, 70000 }, { "", "", 0, -1 }, { "", path, 199990, -1 } },
               true, content.substr(5, 70000) + content.substr(199990) },
             { "range past the end", { { "x", "", 0, -1 }, { "", path, 199990, 11 } }, false, "" },
             { "missing file", { { "", dir.file("none"), 0, -1 } }, false, "" } }) {
        SCOPED_TRACE(c.name);
        received.clear();
        auto post = makeRequest("POST", server.url("/parts"));
        post.bodyParts = c.parts;
        auto r = exchange(post);
        EXPECT_EQ(r.status.ok, c.ok) << r.status.message;
        if (c.ok) {
            EXPECT_EQ(r.statusCode, 201);
            // The announced length is the sum over all parts, with the ranges that run to the
            // file's end already worked out.
            EXPECT_EQ(length, std::to_string(c.expected.size()));
            EXPECT_EQ(received, c.expected);
        } else {
            EXPECT_EQ(r.status.code, net::kHttpFile);
        }
    }
}

TEST_F(HttpClientTest, PostsFromMemoryAndSavesTheAnswerToAFile)
{
    // Just over 2 MiB and not a round size, so the answer arrives in many pieces and the last one
    // is uneven.
    std::string big(2 * 1024 * 1024 + 3, 'x');
    std::string posted;
    // Starts as true, so only a handler that really ran and saw no such header can make it false.
    bool typed = true;
    server.server().Post("/echo", [&](httplib::Request const& req, httplib::Response& res) {
        posted = req.body;
        typed = req.has_header("Content-Type");
        res.set_content(big, "application/octet-stream");
    });
    server.start();

    std::vector<net::HttpProgress> progress;
    std::optional<net::HttpResponse> result;
    auto request = makeRequest("POST", server.url("/echo"));
    request.body = "a=1&b=2";
    request.responseFile = dir.file("answer.bin");
    auto task = net::HttpClient::shared().send(
        request, [&](net::HttpResponse r) { result = std::move(r); },
        [&](net::HttpProgress const& p) {
            // Progress is delivered on the main thread, like the completion, so the vector needs
            // no lock.
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            progress.push_back(p);
        });
    fnd::waitUntilIdle();

    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isSuccess()) << result->status.message;
    EXPECT_EQ(posted, "a=1&b=2");
    EXPECT_FALSE(typed) << "a body's type is the caller's to give";
    // The answer is either in the file or in memory, not in both.
    EXPECT_TRUE(result->body.empty());
    EXPECT_EQ(testing_support::readAll(dir.file("answer.bin")), big);
    ASSERT_FALSE(progress.empty());
    // The last report covers the whole answer, and the amounts before it never go down.
    EXPECT_EQ(progress.back().received, big.size());
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].received, progress[i - 1].received);
    // Nothing but the answer is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(HttpClientTest, CancelStopsTheTransferAndSilencesTheHandlers)
{
    // Atomic because the server's thread adds to it while the test's thread reads it.
    std::atomic<std::uint64_t> served { 0 };
    // One GiB, far more than can pass before the cancel takes effect.
    constexpr std::uint64_t kTotal = 1ull << 30;
    server.server().Get("/endless", [&](httplib::Request const&, httplib::Response& res) {
        // Called again and again for the next piece, at most 64 KiB each time. Once the client has
        // hung up, the write fails and returning false ends the answer.
        res.set_content_provider(kTotal, "application/octet-stream",
                                 [&](size_t, size_t length, httplib::DataSink& sink) {
                                     std::string chunk(std::min<size_t>(length, 65536), 'z');
                                     if (!sink.write(chunk.data(), chunk.size()))
                                         return false;
                                     served += chunk.size();
                                     return true;
                                 });
    });
    server.start();

    bool completed = false;
    int progressAfterCancel = 0;
    bool cancelled = false;
    // Declared before the call so the progress handler can cancel it. The handler runs only from
    // the main loop, after send() has returned and filled it in.
    std::shared_ptr<net::HttpTask> task;
    task = net::HttpClient::shared().send(
        makeRequest("GET", server.url("/endless")), [&](net::HttpResponse) { completed = true; },
        [&](net::HttpProgress const& p) {
            // From here on, any further report is counted as one that should not have come.
            if (cancelled)
                ++progressAfterCancel;
            else if (p.received > 0) {
                task->cancel();
                cancelled = true;
            }
        });
    // Runs the loop until the first data has arrived and the handler has cancelled; only then can
    // waiting for idle show that nothing follows.
    while (!cancelled)
        fnd::RunLoop::main().runOnce(0.05);   // manual clock: runs what was posted
    fnd::waitUntilIdle();

    EXPECT_TRUE(task->isFinished());
    // A cancelled request is finished and yet its completion is not called, so whoever cancels
    // must not wait for it.
    EXPECT_FALSE(completed);
    EXPECT_EQ(progressAfterCancel, 0);
    EXPECT_LT(served.load(), kTotal);
}

TEST_F(HttpClientTest, FailuresOfTheExchangeAreClearErrors)
{
    // Keeps the server from answering until the end of the test, so the idle case has a connection
    // with no data on it.
    Gate gate;
    server.server().Get("/stall", [&](httplib::Request const&, httplib::Response& res) {
        gate.wait();
        res.set_content("late", "text/plain");
    });
    server.start();

    // A port nobody listens on: bind one, then close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one, and getsockname then reads back
    // which.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int freePort = ntohs(addr.sin_port);
    ::close(fd);

    auto idle = makeRequest("GET", server.url("/stall"));
    // Half a second without data ends the exchange, while the handler would otherwise hold it
    // until the gate opens.
    idle.idleTimeout = 0.5;
    auto missingFile = makeRequest("PUT", server.url("/stall"));
    missingFile.bodyFile = dir.file("none");
    auto injected = makeRequest("GET", server.url("/stall"));
    // Passed on as it is, the line break would end this header and start a second one.
    injected.headers = { { "Content-Name", "a.mp3\r\nX-Evil: 1" } };

    struct Case { std::string name; net::HttpRequest request; int code; };
    // The last three are turned down for what the request itself contains: its scheme, its body
    // file and its header.
    for (auto const& c : std::vector<Case> {
             { "refused", makeRequest("GET", "http://127.0.0.1:" + std::to_string(freePort) + "/"),
               net::kHttpCannotConnect },
             { "idle", idle, net::kHttpTimedOut },
             { "not http", makeRequest("GET", "file:///etc/passwd"), net::kHttpBadRequest },
             { "missing file", missingFile, net::kHttpFile },
             { "line break in a header", injected, net::kHttpBadRequest } }) {
        SCOPED_TRACE(c.name);
        auto r = exchange(c.request);
        EXPECT_FALSE(r.status.ok);
        // Each failure also carries a text, not just a code.
        EXPECT_FALSE(r.status.message.empty());
        EXPECT_EQ(r.status.code, c.code) << r.status.message;
    }
    // Lets the handler still held by the idle case return, so the server can stop.
    gate.open();
}

TEST_F(HttpClientTest, AnswersCutShortTooLargeOrUnwritableAreTheirOwnErrors)
{
    // Exactly the most an answer may hold in memory; the second route adds a single byte to it.
    std::string const limit(net::kHttpMaxBodyInMemory, 'm');
    server.server().Get("/limit", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content(limit, "application/octet-stream");
    });
    server.server().Get("/over", [&](httplib::Request const&, httplib::Response& res) {
        res.set_content(limit + "!", "application/octet-stream");
    });
    server.server().Get("/short", [](httplib::Request const&, httplib::Response& res) {
        // Announces 100 bytes, sends 10 and hangs up.
        res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
            // The first call writes 10 bytes and asks to go on. The next comes with offset 10 and
            // returns false, so the connection ends 90 bytes short.
            if (offset == 0)
                sink.write("0123456789", 10);
            return offset == 0;
        });
    });
    server.start();

    auto toFile = makeRequest("GET", server.url("/over"));
    toFile.responseFile = dir.file("over.bin");
    // The body size is compared only for the cases that succeed.
    struct Case { std::string name; net::HttpRequest request; int code; std::size_t body; };
    // The cap applies to answers kept in memory. The same oversized answer goes through when saved
    // to a file, and its body in memory is then 0 bytes long.
    for (auto const& c : std::vector<Case> {
             { "an answer of the cap itself", makeRequest("GET", server.url("/limit")), 0, limit.size() },
             { "one byte over the cap", makeRequest("GET", server.url("/over")), net::kHttpTooLarge, 0 },
             { "over the cap into a file", toFile, 0, 0 },
             { "cut short by the server", makeRequest("GET", server.url("/short")), net::kHttpIncomplete, 0 } }) {
        SCOPED_TRACE(c.name);
        auto r = exchange(c.request);
        EXPECT_EQ(r.status.ok, c.code == 0) << r.status.message;
        EXPECT_EQ(r.status.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(r.body.size(), c.body);
        }
    }
    // The whole answer is on disk, including the byte beyond the cap.
    EXPECT_EQ(std::filesystem::file_size(dir.file("over.bin")), limit.size() + 1);

    // A file system that takes no more than 1 MiB of one file: the received file cannot be written, and neither
    // it nor its temporary is left behind.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error the client can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard one stays as it was, so the old value can be set
    // again without privileges.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto unwritable = makeRequest("GET", server.url("/limit"));
    unwritable.responseFile = dir.file("full.bin");
    // The limit holds for the whole process, so it covers just this exchange and is lifted before
    // anything is checked.
    auto r = exchange(unwritable);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(r.status.ok);
    EXPECT_EQ(r.status.code, net::kHttpFile) << r.status.message;
    // over.bin comes from the earlier case and is the only file allowed to remain.
    for (auto const& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "over.bin");
}

TEST_F(HttpClientTest, AFileThatShrinksWhileSentFailsTheUpload)
{
    // 32 MiB, meant to be far more than the sockets between client and server can buffer, so the
    // client is still reading the file when it shrinks.
    auto path = dir.write("upload.bin", std::string(32 << 20, 'u'));
    std::mutex mutex;
    std::condition_variable changed;
    bool receiving = false;
    Gate gate;
    // The handler uses the locals above: it is let go and the server stops before they go, however the test ends.
    struct StopFirst {
        Gate& g;
        LoopbackServer& s;
        ~StopFirst()
        {
            // The gate opens first so that a handler waiting in it can return before the server is
            // stopped.
            g.open();
            s.stop();
        }
    } stopFirst { gate, server };
    // This form of handler gets the body piece by piece as it arrives, which lets it hold the
    // transfer up in the middle.
    server.server().Put("/upload", [&](httplib::Request const&, httplib::Response& res,
                                       httplib::ContentReader const& reader) {
        reader([&](char const*, size_t) {
            {
                // Tells the test that the upload has begun, which is the earliest moment at which
                // shrinking the file counts as a change during sending.
                std::lock_guard lock(mutex);
                receiving = true;
                changed.notify_all();
            }
            gate.wait();   // the client's sending stalls here until the file has shrunk
            return true;
        });
        res.status = 200;
    });
    server.start();

    auto put = makeRequest("PUT", server.url("/upload"));
    put.bodyFile = path;
    std::optional<net::HttpResponse> result;
    auto task = net::HttpClient::shared().send(put, [&](net::HttpResponse r) { result = std::move(r); });
    {
        std::unique_lock lock(mutex);
        // The condition is checked under the lock, so a notification sent before the wait began is
        // not lost. The 20 seconds only keep a broken run from hanging.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return receiving; }));
    }
    // Cut from 32 MiB to 1 MiB after the full length was announced, so the client runs out of data
    // before it has sent what it promised.
    std::filesystem::resize_file(path, 1 << 20);
    gate.open();
    fnd::waitUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->status.ok);
    // Has its own code, apart from kHttpFile, which stands for files that could not be used from
    // the start.
    EXPECT_EQ(result->status.code, net::kHttpBodyChanged) << result->status.message;
}

TEST_F(HttpClientTest, PlainHttpReachesOnlyThisMachine)
{
    server.server().Get("/here", [](httplib::Request const&, httplib::Response& res) {
        res.set_content("here", "text/plain");
    });
    server.start();
    auto port = std::to_string(server.port());
    struct Case { std::string url; bool insecure; };
    // The accepted cases reach this machine by number, by name and with the scheme in capitals.
    // Among the refused are a host name that merely begins like the loopback address, a private
    // network address, and one with a user name and port around the host.
    for (auto const& c : std::vector<Case> {
             { "http://127.0.0.1:" + port + "/here", false }, { "http://localhost:" + port + "/here", false },
             { "HTTP://127.0.0.1:" + port + "/here", false }, { "http://example.org/", true },
             { "HTTP://EXAMPLE.ORG/x", true }, { "http://127.0.0.1.example.org/", true },
             { "http://10.0.0.1/", true }, { "http://user@example.org:80/", true } }) {
        SCOPED_TRACE(c.url);
        auto r = exchange(makeRequest("GET", c.url));
        if (c.insecure) {
            // The code alone decides here: such a request has to be refused for its address, not
            // fail because the host was out of reach.
            EXPECT_EQ(r.status.code, net::kHttpInsecure) << r.status.message;
        } else {
            EXPECT_TRUE(r.isSuccess()) << r.status.message;
            EXPECT_EQ(r.body, "here");
        }
    }
}

TEST(UrlEncode, KeepsOnlyUnreservedCharacters)
{
    struct Case { std::string in, out; };
    // Letters, digits and the four marks - . _ ~ stay as they are. Other characters are encoded
    // byte by byte, so one accented letter of two UTF-8 bytes becomes two groups, %C3%A9, and a
    // space becomes %20, not a plus.
    for (auto const& [in, out] : std::vector<Case> {
             { "abc-._~XYZ09", "abc-._~XYZ09" }, { "a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f" },
             { "\xC3\xA9", "%C3%A9" }, { "", "" } }) {
        SCOPED_TRACE(in);
        EXPECT_EQ(net::urlEncode(in), out);
    }
}

}

namespace {

// A self-signed certificate for 127.0.0.1, made for this test run.
bool makeCertificate(std::string const& cert, std::string const& key)
{
    // The address is also given as an alternative name of type IP, because that is what a client
    // matches when a URL holds a number instead of a host name. The quotes keep each path one word
    // for the shell.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' 2>/dev/null";
    // Zero means the shell found openssl and it succeeded; its own messages are discarded, so a
    // failure shows only as false.
    return std::system(command.c_str()) == 0;
}

TEST_F(HttpClientTest, VerifiesThePeerAndTrustsOnlyTheGivenCertificates)
{
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    ASSERT_TRUE(makeCertificate(cert, key));
    // A second folder, so the other certificate can bear the same file name without overwriting
    // the first.
    TempDir otherDir;
    std::string otherCert = otherDir.file("cert.pem"), otherKey = otherDir.file("key.pem");
    ASSERT_TRUE(makeCertificate(otherCert, otherKey));

    // A server of its own, next to the fixture's plain one, which this test does not start.
    LoopbackServer tls(cert, key);
    ASSERT_TRUE(tls.isValid());
    tls.server().Get("/secret", [](httplib::Request const&, httplib::Response& res) {
        res.set_content("over tls", "text/plain");
    });
    tls.start();

    // The missing file is named as the fault, not the peer: the client did read the path it was given.
    struct Case { std::string name, caFile; bool ok; std::string detail; };
    // The other certificate is made by the same command for the same address, so only its key
    // tells it apart. That shows the client checks the signature and not just the name.
    for (auto const& c : std::vector<Case> {
             { "the system's store does not know it", "", false, "" },
             { "another certificate", otherCert, false, "" },
             { "a CA file that is missing", dir.file("none.pem"), false, "CA cert" },
             { "its own certificate", cert, true, "" } }) {
        SCOPED_TRACE(c.name);
        auto request = makeRequest("GET", tls.url("/secret"));
        request.caFile = c.caFile;
        auto r = exchange(request);
        EXPECT_EQ(r.status.ok, c.ok) << r.status.message;
        if (c.ok) {
            EXPECT_EQ(r.body, "over tls");
        } else {
            // All three refusals share one code; the message is what tells an unreadable CA file
            // from a peer that is not trusted.
            EXPECT_EQ(r.status.code, net::kHttpTls);
            EXPECT_NE(r.status.message.find(c.detail), std::string::npos) << r.status.message;
        }
    }
}

}
