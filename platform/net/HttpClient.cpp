/*
 * Sends HTTP requests with libcurl, one worker queue per request, and answers on the main queue.
 * send() builds a state shared by the caller's task handle and a Transfer, which checks the
 * request, opens its files, runs curl and works out the final status. Curl's callbacks feed the
 * body, store the answer and watch for cancelling or silence; they can only abort, so they leave
 * flags that run() reads afterwards to name the cause. The completion and progress handlers are
 * called and dropped on the main thread alone, so once cancel() returns neither is called again. A
 * received file is written under a temporary name and renamed into place after success.
 */
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/DispatchQueue.h"
#include "net/Curl.h"

namespace net {

void initCurl()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the initialisation is complete, so none goes on
    // with a half-prepared library.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters alone and does not depend on the locale, which suits schemes and
        // header names.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void initCurlOnce()
{
    initCurl();
}

// Plain http is for this machine only; everything else must be https. Answers false for an address curl cannot
// read, which then fails as a bad address.
bool secureEnough(std::string const& url, bool* readable)
{
    // Curl's own parser splits the address, so the check judges the same scheme and host that the
    // transfer will use.
    CURLU* u = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    *readable = u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK
        && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
    bool ok = false;
    if (*readable) {
        std::string_view s(scheme), h(host);
        // Curl gives an IPv6 host with its brackets, hence the bracketed loopback. For IPv4 the
        // top byte of the address in host order must be 127, which admits the whole loopback
        // block; a name that merely begins with those digits is not parsed by inet_pton and fails.
        in_addr v4 {};
        ok = equalsIgnoringCase(s, "https")
            || (equalsIgnoringCase(s, "http")
                && (equalsIgnoringCase(h, "localhost") || h == "[::1]"
                    || (::inet_pton(AF_INET, host, &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)));
    }
    // The views above point into these strings, so they are freed after the comparison. Both curl
    // calls accept null, which covers an address that failed to parse.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

double steadyNow()
{
    // A monotonic clock, so setting the system time neither triggers nor hides an idle timeout.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the worker and the main thread share for one request. The handlers are touched on the main thread only.
struct TaskState {
    // Written on the main thread and read by curl's callbacks on the worker, so it is atomic;
    // finished stays on the main thread and needs no such care.
    std::atomic<bool> cancelled { false };
    bool finished = false;
    HttpClient::Completion completion;
    HttpClient::ProgressHandler progress;

    // Guards latest and progressPosted, which both threads use.
    std::mutex progressMutex;
    HttpProgress latest;
    // True while a progress block waits on the main queue, so that there is at most one at a time.
    bool progressPosted = false;
};

// The caller's handle. Dropping it does not stop the transfer, because the worker holds the shared
// state too; only cancel() does.
class Task final : public HttpTask {
public:
    explicit Task(std::shared_ptr<TaskState> state) : m_state(std::move(state)) {}
    void cancel() override
    {
        // The flag makes the worker abort at its next callback, which may take a moment. Marking
        // the task finished and dropping the handlers takes effect at once, so an answer already
        // on its way is discarded, and whatever the handlers had captured is released.
        m_state->cancelled = true;
        m_state->finished = true;
        m_state->completion = nullptr;
        m_state->progress = nullptr;
    }
    bool isFinished() const override { return m_state->finished; }

private:
    std::shared_ptr<TaskState> m_state;
};

// One transfer on the worker thread.
class Transfer {
public:
    Transfer(HttpRequest request, std::shared_ptr<TaskState> state)
        : m_request(std::move(request)), m_state(std::move(state))
    {
    }
    // Cleans up after each way out of run(). The temporary file is removed unless its path was
    // cleared, which happens when it was renamed into place or could not be created.
    ~Transfer()
    {
        if (m_bodyFd >= 0)
            ::close(m_bodyFd);
        for (auto const& part : m_parts)
            if (part.fd >= 0)
                ::close(part.fd);
        if (m_outFd >= 0)
            ::close(m_outFd);
        if (!m_tempPath.empty())
            ::unlink(m_tempPath.c_str());
    }

    HttpResponse run();

private:
    static size_t readBody(char* buffer, size_t size, size_t count, void* self);
    static size_t writeBody(char* data, size_t size, size_t count, void* self);
    static size_t readHeader(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    fnd::Status openBody();
    fnd::Status openParts();
    size_t readParts(char* buffer, size_t want);
    fnd::Status openResponseFile();
    void postProgress(HttpProgress const& p);

    HttpRequest m_request;
    std::shared_ptr<TaskState> m_state;
    CURL* m_curl = nullptr;
    HttpResponse m_response;

    // The size announced to curl and the bytes handed over so far; the callbacks keep the second
    // from passing the first.
    std::uint64_t m_bodySize = 0;
    std::uint64_t m_bodySent = 0;
    int m_bodyFd = -1;

    // The body's parts: memory bytes (fd -1) or open file ranges; the part being read and the bytes read of it.
    struct Part {
        // Points into m_request, which must therefore stay unchanged while the parts are in use.
        std::string const* bytes = nullptr;
        int fd = -1;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    std::vector<Part> m_parts;
    std::size_t m_partIndex = 0;
    std::uint64_t m_partRead = 0;

    int m_outFd = -1;
    // Not empty while a temporary file exists that the destructor has to remove.
    std::string m_tempPath;
    bool m_toFile = false;
    // Whether the choice between file and memory was made; it is made once, at the first piece of
    // the body.
    bool m_decided = false;
    bool m_writeFailed = false;
    bool m_tooLarge = false;
    bool m_bodyChanged = false;

    double m_lastMoved = 0;
    // Starts at -1 so that the first progress call, even with zero bytes moved, counts as movement
    // and starts the idle clock.
    curl_off_t m_lastBytes = -1;
    bool m_timedOut = false;
};

fnd::Status Transfer::openParts()
{
    m_bodySize = 0;
    for (auto const& given : m_request.bodyParts) {
        Part part;
        if (given.file.empty()) {
            part.bytes = &given.bytes;
            part.size = given.bytes.size();
        } else {
            part.fd = ::open(given.file.c_str(), O_RDONLY | O_CLOEXEC);
            // Stored before the checks so that the destructor closes the descriptor on an early
            // return. It is taken out again below, once the range is known to be good, and stored
            // with its offset and size.
            m_parts.push_back(part);
            if (part.fd < 0)
                return fnd::Status::failure("The file to send cannot be opened: " + std::string(std::strerror(errno)),
                                            kHttpFile);
            struct stat st {};
            if (::fstat(part.fd, &st) != 0)
                return fnd::Status::failure("The file to send cannot be read.", kHttpFile);
            auto fileSize = std::uint64_t(st.st_size);
            // The offset is tested first so that the subtraction cannot wrap, and the length is
            // compared with what remains rather than added to the offset, which could overflow. In
            // a file of 100 bytes, offset 80 with length 30 fails because 30 is more than 20.
            if (given.offset > fileSize
                || (given.length >= 0 && std::uint64_t(given.length) > fileSize - given.offset))
                return fnd::Status::failure("The range to send lies outside the file.", kHttpFile);
            m_parts.pop_back();
            part.offset = given.offset;
            // A negative length means everything from the offset to the end of the file.
            part.size = given.length < 0 ? fileSize - given.offset : std::uint64_t(given.length);
        }
        m_bodySize += part.size;
        m_parts.push_back(part);
    }
    return {};
}

size_t Transfer::readParts(char* buffer, size_t want)
{
    size_t filled = 0;
    // Fills the buffer across part borders. With parts of 3 and 5 bytes and room for 6, it takes 3
    // from the first and 3 from the second; the next call goes on with the 2 that are left.
    while (filled < want && m_partIndex < m_parts.size()) {
        Part const& part = m_parts[m_partIndex];
        std::uint64_t left = part.size - m_partRead;
        // Moves past a part that is used up, and also past one that was empty from the start.
        if (left == 0) {
            ++m_partIndex;
            m_partRead = 0;
            continue;
        }
        size_t n = size_t(std::min<std::uint64_t>(left, want - filled));
        if (part.fd < 0) {
            std::memcpy(buffer + filled, part.bytes->data() + m_partRead, n);
        } else {
            // pread takes its position from the counters and not from the descriptor. It may
            // deliver less than asked, in which case the loop comes round for the rest.
            ssize_t got = ::pread(part.fd, buffer + filled, n, off_t(part.offset + m_partRead));
            if (got <= 0) {   // the file shrank or failed under us
                m_bodyChanged = true;
                return CURL_READFUNC_ABORT;
            }
            n = size_t(got);
        }
        m_partRead += n;
        filled += n;
    }
    m_bodySent += filled;
    return filled;
}

fnd::Status Transfer::openBody()
{
    // When several kinds of body are given, the parts win over the file, and the file over the
    // bytes in memory.
    if (!m_request.bodyParts.empty())
        return openParts();
    if (m_request.bodyFile.empty()) {
        m_bodySize = m_request.body.size();
        return {};
    }
    m_bodyFd = ::open(m_request.bodyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_bodyFd < 0)
        return fnd::Status::failure("The file to send cannot be opened: " + std::string(std::strerror(errno)), kHttpFile);
    struct stat st {};
    if (::fstat(m_bodyFd, &st) != 0)
        return fnd::Status::failure("The file to send cannot be read.", kHttpFile);
    auto fileSize = std::uint64_t(st.st_size);
    if (m_request.bodyOffset > fileSize)
        return fnd::Status::failure("The range to send lies outside the file.", kHttpFile);
    // Compared by what remains after the offset, as for the parts, so a large length cannot
    // overflow the sum.
    std::uint64_t rest = fileSize - m_request.bodyOffset;
    if (m_request.bodyLength < 0)
        m_bodySize = rest;
    else if (std::uint64_t(m_request.bodyLength) > rest)
        return fnd::Status::failure("The range to send lies outside the file.", kHttpFile);
    else
        m_bodySize = std::uint64_t(m_request.bodyLength);
    return {};
}

fnd::Status Transfer::openResponseFile()
{
    if (m_request.responseFile.empty())
        return {};
    // The temporary file lies beside its target, so the final rename stays within one file system
    // and replaces the target in one step.
    m_tempPath = m_request.responseFile + ".part-XXXXXX";
    m_outFd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_outFd < 0) {
        // errno is kept before other calls can change it. The path is cleared because no file was
        // created for the destructor to remove.
        int err = errno;
        m_tempPath.clear();
        return fnd::Status::failure("The received file cannot be created: " + std::string(std::strerror(err)), kHttpFile);
    }
    return {};
}

size_t Transfer::readBody(char* buffer, size_t size, size_t count, void* p)
{
    auto* self = static_cast<Transfer*>(p);
    if (self->m_state->cancelled)
        return CURL_READFUNC_ABORT;
    size_t want = size * count;
    std::uint64_t left = self->m_bodySize - self->m_bodySent;
    // Capped at the announced size, so a file that grew since it was measured does not send extra
    // bytes.
    if (want > left)
        want = size_t(left);
    // Zero tells curl that the body is complete.
    if (want == 0)
        return 0;
    if (!self->m_parts.empty())
        return self->readParts(buffer, want);
    if (self->m_bodyFd < 0) {
        std::memcpy(buffer, self->m_request.body.data() + self->m_bodySent, want);
        self->m_bodySent += want;
        return want;
    }
    ssize_t got = ::pread(self->m_bodyFd, buffer, want, off_t(self->m_request.bodyOffset + self->m_bodySent));
    if (got <= 0) {   // the file shrank or failed under us: never send less than announced as if complete
        self->m_bodyChanged = true;
        return CURL_READFUNC_ABORT;
    }
    self->m_bodySent += std::uint64_t(got);
    return size_t(got);
}

size_t Transfer::writeBody(char* data, size_t size, size_t count, void* p)
{
    auto* self = static_cast<Transfer*>(p);
    size_t n = size * count;
    if (!self->m_decided) {
        // Only a successful answer goes into the file; an error page stays in memory for the caller to read.
        long code = 0;
        // The status line has arrived before the first piece of the body, so the code is known
        // here.
        curl_easy_getinfo(self->m_curl, CURLINFO_RESPONSE_CODE, &code);
        self->m_toFile = self->m_outFd >= 0 && code >= 200 && code < 300;
        self->m_decided = true;
    }
    if (!self->m_toFile) {
        // Written as a subtraction so that the sum cannot overflow; this same test keeps the body
        // at or below the limit, so the difference is not negative. Returning less than n makes
        // curl abort, and the flag lets run() say why.
        if (n > kHttpMaxBodyInMemory - self->m_response.body.size()) {
            self->m_tooLarge = true;
            return 0;
        }
        self->m_response.body.append(data, n);
        return n;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(self->m_outFd, data + done, n - done);
        // A signal may interrupt the write before anything was stored, so it is tried again. A
        // short write is continued from where it ended.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            self->m_writeFailed = true;
            return 0;
        }
        done += size_t(w);
    }
    return n;
}

size_t Transfer::readHeader(char* data, size_t size, size_t count, void* p)
{
    auto* self = static_cast<Transfer*>(p);
    size_t n = size * count;
    // Curl passes one whole header line at a time, with its line ending and no terminating zero,
    // so the length has to come from n.
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {   // a new response (after 100 Continue or a redirect) starts afresh
        self->m_response.headers.clear();
        return n;
    }
    auto colon = line.find(':');
    // The empty line that ends the headers has no colon and is passed over like any other line
    // without one.
    if (colon == std::string_view::npos)
        return n;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // Repeated headers are kept as separate entries in the order they arrived.
    self->m_response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

int Transfer::onProgress(void* p, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* self = static_cast<Transfer*>(p);
    // Curl calls this regularly even while no bytes move, so cancelling works during a stall too.
    // Any value other than zero aborts the transfer.
    if (self->m_state->cancelled)
        return 1;
    double now = steadyNow();
    curl_off_t moved = dlNow + ulNow;
    // Bytes in either direction count as a sign of life. With an idle timeout of 30 s and the last
    // movement at 10 s, the first call after 40 s aborts; a timeout of zero or less turns this
    // off.
    if (moved != self->m_lastBytes) {
        self->m_lastBytes = moved;
        self->m_lastMoved = now;
        self->postProgress({ std::uint64_t(ulNow), std::uint64_t(ulTotal), std::uint64_t(dlNow), std::uint64_t(dlTotal) });
    } else if (self->m_request.idleTimeout > 0 && now - self->m_lastMoved > self->m_request.idleTimeout) {
        self->m_timedOut = true;
        return 1;
    }
    return 0;
}

void Transfer::postProgress(HttpProgress const& p)
{
    std::lock_guard lock(m_state->progressMutex);
    m_state->latest = p;
    // A block that is already waiting will pick up the value just stored, so a fast transfer does
    // not flood the main queue.
    if (m_state->progressPosted)
        return;
    m_state->progressPosted = true;
    fnd::DispatchQueue::main().async([state = m_state] {
        HttpProgress latest;
        {
            std::lock_guard lock(state->progressMutex);
            // The value is read and the flag cleared under one lock, so a report that comes later
            // posts a block of its own and the last value is not lost.
            latest = state->latest;
            state->progressPosted = false;
        }
        if (state->finished || !state->progress)
            return;
        auto handler = state->progress;   // the handler may cancel, which drops state->progress
        handler(latest);
    });
}

fnd::Status statusFor(CURLcode code)
{
    std::string detail = curl_easy_strerror(code);
    // Reached when no flag of ours explains the failure. The timeout here is that of the
    // connecting phase, since idle time is measured in onProgress().
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return fnd::Status::failure("The server did not answer in time.", kHttpTimedOut);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return fnd::Status::failure("The server could not be reached (" + detail + ").", kHttpCannotConnect);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
        return fnd::Status::failure("The secure connection failed (" + detail + ").", kHttpTls);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return fnd::Status::failure("The address is not a valid web address.", kHttpBadRequest);
    case CURLE_PARTIAL_FILE:
        return fnd::Status::failure("The server's answer was cut short.", kHttpIncomplete);
    default:
        return fnd::Status::failure("The transfer failed (" + detail + ").", kHttpTransport);
    }
}

HttpResponse failed(fnd::Status status)
{
    // For failures before curl has run, when there is no status code or header to pass on.
    HttpResponse response;
    response.status = std::move(status);
    return response;
}

HttpResponse Transfer::run()
{
    // The characters are given with an explicit length of 3 because the last one is a zero, which
    // would otherwise end the string early. A colon in the name is refused too, as it would move
    // the point where the value begins.
    for (auto const& [name, value] : m_request.headers) {
        // A line break inside a header would start another header or the body.
        if (name.empty() || (name + value).find_first_of(std::string("\r\n\0", 3)) != std::string::npos
            || name.find(':') != std::string::npos)
            return failed(fnd::Status::failure("A request header holds a line break or a bad name.", kHttpBadRequest));
    }
    bool readable = false;
    if (!secureEnough(m_request.url, &readable)) {
        if (!readable)
            return failed(fnd::Status::failure("The address is not a valid web address.", kHttpBadRequest));
        return failed(fnd::Status::failure("The address must use https.", kHttpInsecure));
    }
    // The body is opened first, so a request whose file is missing fails without creating a
    // temporary file for the answer.
    if (auto s = openBody(); !s)
        return failed(s);
    if (auto s = openResponseFile(); !s)
        return failed(s);

    m_curl = curl_easy_init();
    if (!m_curl)
        return failed(fnd::Status::failure("The transfer could not start.", kHttpTransport));
    CURL* c = m_curl;
    std::string const& method = m_request.method;
    // True for these methods when no body was given. A POST or PUT without a body is not included,
    // so it still announces a length of zero.
    bool bodyless = m_request.body.empty() && m_request.bodyFile.empty() && m_request.bodyParts.empty()
        && (method == "GET" || method == "HEAD" || method == "DELETE" || method == "OPTIONS");

    // Following redirects is not switched on, so a 3xx answer goes back to the caller as it is.
    curl_easy_setopt(c, CURLOPT_URL, m_request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which act on the whole process and do not
    // suit worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_request.caFile.empty()) {
        // Only these certificates: the system's folder of certificates is not consulted as well.
        curl_easy_setopt(c, CURLOPT_CAINFO, m_request.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Curl wants whole milliseconds: 2.5 s becomes 2500. This limits connecting alone; a silence
    // after that is caught by onProgress().
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_request.connectTimeout * 1000));
    // HEAD needs its own option so that curl does not wait for a body. GET is curl's default, and
    // PUT and POST come from the body options below; other methods replace just the word in the
    // request line.
    if (method == "HEAD")
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET" && method != "PUT" && method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!bodyless) {
        if (method == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_bodySize));
        } else {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_bodySize));
        }
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::readBody);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
    }
    curl_slist* headers = nullptr;
    for (auto const& [name, value] : m_request.headers) {
        // Curl's way of sending a header without a value is a semicolon after the name; with a
        // colon and nothing behind it, the header would be removed instead.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    // A name with a bare colon removes the header curl would add, so a larger body is sent without
    // first waiting for the server's 100 Continue.
    headers = curl_slist_append(headers, "Expect:");
    // curl would call every POST a form; the body's type is the caller's to say.
    bool typed = false;
    for (auto const& [name, value] : m_request.headers)
        typed = typed || equalsIgnoringCase(name, "Content-Type");
    if (!typed)
        headers = curl_slist_append(headers, "Content-Type:");
    // Curl keeps a pointer to this list and does not copy it, so it is freed after the transfer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    // Progress calls are off by default, and without them neither cancelling during a stall nor
    // the idle timeout would work.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);

    m_lastMoved = steadyNow();
    CURLcode result = curl_easy_perform(c);
    // The status code is read while the handle still exists. It stays in the response even when
    // the transfer failed.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &m_response.statusCode);
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    m_curl = nullptr;

    // Our own flags come before curl's result, because an abort from a callback reaches us as a
    // general curl error: an answer over the size limit would otherwise read as a failed write.
    // Cancelling comes first and holds even when the transfer had completed.
    if (m_state->cancelled)
        m_response.status = fnd::Status::failure("The transfer was cancelled.", kHttpCancelled);
    else if (m_timedOut)
        m_response.status = fnd::Status::failure("The server did not answer in time.", kHttpTimedOut);
    else if (m_writeFailed)
        m_response.status = fnd::Status::failure("The received file cannot be written.", kHttpFile);
    else if (m_tooLarge)
        m_response.status = fnd::Status::failure("The server's answer is too large.", kHttpTooLarge);
    else if (m_bodyChanged)
        m_response.status = fnd::Status::failure("The file to send changed while it was sent.", kHttpBodyChanged);
    else if (result != CURLE_OK)
        m_response.status = statusFor(result);
    if (!m_response.status.ok)
        return m_response;

    // Runs for an empty successful answer too, which leaves an empty file at the target. After any
    // other status the target is not touched and the destructor removes the temporary file.
    if (m_outFd >= 0 && m_response.statusCode >= 200 && m_response.statusCode < 300) {
        // The data is flushed before the rename, so the final name does not come to stand for
        // content that is not yet on disk. The close is written first in its expression so that it
        // runs even when the flush failed.
        bool ok = ::fsync(m_outFd) == 0;
        ok = ::close(m_outFd) == 0 && ok;
        // Marks the descriptor as closed, so the destructor does not close the number a second
        // time.
        m_outFd = -1;
        if (!ok || ::rename(m_tempPath.c_str(), m_request.responseFile.c_str()) != 0) {
            m_response.status = fnd::Status::failure("The received file cannot be written.", kHttpFile);
            return m_response;
        }
        // The file now has its final name; clearing the path stops the destructor from trying to
        // remove it.
        m_tempPath.clear();
    }
    return m_response;
}

}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    // The search runs to the end, so the last of several headers with the same name is the answer.
    // Names are compared without regard to case.
    std::optional<std::string> found;
    for (auto const& [n, v] : headers) {
        if (equalsIgnoringCase(n, name))
            found = v;
    }
    return found;
}

HttpClient& HttpClient::shared()
{
    // Created at first use and not destroyed, so it stays usable while other static objects are
    // torn down at exit.
    static HttpClient* client = new HttpClient;
    return *client;
}

std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request, Completion completion, ProgressHandler progress)
{
    initCurlOnce();
    auto state = std::make_shared<TaskState>();
    state->completion = std::move(completion);
    state->progress = std::move(progress);
    // Each request has a serial queue of its own, so a slow transfer does not hold up the others.
    auto queue = fnd::DispatchQueue::makeSerial("net.http");
    // The task holds its queue, so the queue's thread ends once the transfer is over.
    queue->async([queue, state, request = std::move(request)]() mutable {
        HttpResponse response;
        {
            // The inner scope ends the transfer before the answer is posted, so its files are
            // closed and a leftover temporary file is gone by the time the completion runs.
            Transfer transfer(std::move(request), state);
            response = transfer.run();
        }
        fnd::DispatchQueue::main().async([state, response = std::move(response)]() mutable {
            // Already finished here means the caller cancelled, so the answer is dropped.
            if (state->finished)
                return;
            state->finished = true;
            state->progress = nullptr;
            // The completion is moved out before it is called, so a cancel() from inside it does
            // not destroy the function that is running. It also runs once at most, and a request
            // without one is accepted.
            if (auto done = std::move(state->completion)) {
                state->completion = nullptr;
                done(std::move(response));
            }
        });
    });
    return std::make_shared<Task>(state);
}

std::string urlEncode(std::string_view text)
{
    static char const kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned bytes keep the shift below from giving a negative index for bytes of 0x80 and
    // above.
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            // Each byte outside the unreserved set becomes a percent sign and two hex digits: a
            // space, 0x20, gives "%20", and a two-byte UTF-8 letter gives two such groups. A slash
            // is encoded too, so a whole path must be passed piece by piece to keep its
            // separators.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}
