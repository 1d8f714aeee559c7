/*
 * Uploads a list of files one after another over FTP, FTPS, HTTP or HTTPS with libcurl. For each
 * file sendFile copies the settings into a Job and starts a thread, transfer does the upload with
 * its retries, and the outcome is posted to the main run loop, where finished starts the next file
 * or ends the run. While a thread runs, it and the main thread exchange values through the atomics
 * in Shared, which a timer reads to show progress. The posted work and the timer hold weak
 * references, so the object has to be owned by a shared_ptr; otherwise they find nothing to call.
 */
#include "VORNMurmurcase/export/SendFtpCURL.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "VORNMurmurcase/export/SendEnd.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "net/Curl.h"
#include "ui/Alert.h"
#include "ui/Application.h"

// The values the transfer thread shares with the main thread; no lock is taken.
struct SendFtpCURL::Shared {
    // Bytes of the current file handed to libcurl, counted from the offset at which the attempt
    // started.
    std::atomic<double> ulnowBeforeAppend { 0 };
    std::atomic<double> fullSize { 0 };
    std::atomic<int> gProgress { 0 };
    // Set on the main thread; the progress callback, the pauses and the retry loop look at it.
    std::atomic<bool> isCancel2 { false };
    // Raised on the transfer thread by the progress callback, taken back on the main thread.
    std::atomic<bool> needStopBackground { false };
};

// One file's transfer, copied to its thread.
struct SendFtpCURL::Job {
    std::string rawURL;   // base + "/" + category + "/" + file name, not encoded
    std::string path;
    std::string user, password, caFile;
    bool overwrite = false;
    Tuning tuning;
    std::shared_ptr<Shared> shared;
};

namespace {

constexpr char kUploadFailed[] = "File upload failed with error";
constexpr char kSent[] = "Sending files via ftp completed successfully";
constexpr char kCancelled[] = "Ftp sending was cancelled";

std::string trim(std::string const& s)
{
    auto const ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 can be in a plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Works on bytes, so a two-byte UTF-8 letter becomes two escapes. A "%" becomes "%25", so the
// input must not be encoded already.
std::string percentEncode(std::string_view segment)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string localStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y_%m_%d_%H_%M_%S", &tm);
    return buf;
}

// Lives on the stack of transfer, which also owns the file; the other pointers lead into Shared.
struct ReadState {
    FILE* f;
    std::atomic<double>* ulnow;
    std::atomic<double>* fullSize;
    std::atomic<int>* progress;
};

size_t readfunc(char* buffer, size_t size, size_t count, void* data)
{
    auto* s = static_cast<ReadState*>(data);
    // A return of 0 would tell libcurl that the file has ended, so a read error needs the abort
    // code instead.
    if (std::ferror(s->f))
        return CURL_READFUNC_ABORT;
    size_t n = std::fread(buffer, 1, size * count, s->f);
    if (n == 0 && std::ferror(s->f))
        return CURL_READFUNC_ABORT;
    double now = s->ulnow->load() + double(n);
    s->ulnow->store(now);
    double full = s->fullSize->load();
    // 300 of 1200 bytes give 25. An empty file counts as 100 at once, and the cap holds if the
    // file has grown since its size was taken.
    s->progress->store(full > 0 ? int(std::min(100.0, std::floor(now / full * 100))) : 100);
    return n;
}

size_t discardfunc(char*, size_t size, size_t count, void*)
{
    // Any other count would make libcurl stop with a write error; without this function it would
    // print server replies to standard output.
    return size * count;
}

// libcurl calls this regularly on the transfer thread, even while no data moves, so a cancel also
// works on a stalled connection. A nonzero result aborts the transfer.
int progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* shared = static_cast<SendFtpCURL::Shared*>(data);
    double remaining = ui::Application::shared().backgroundTimeRemaining();
    if (remaining > 10 && remaining < 50)
        shared->needStopBackground = true;
    return shared->isCancel2 ? 1 : 0;
}

bool isHttpScheme(std::string const& url)
{
    auto s = lower(url.substr(0, url.find("://")));
    return s == "http" || s == "https";
}

// Options every handle of a file takes: address, login, TLS always checked, limits, no signals.
void common(CURL* h, std::string const& url, SendFtpCURL::Job const& job)
{
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Without this libcurl may use signals for timeouts, which does not go together with running
    // it on a thread of its own.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, curl_version());
    curl_easy_setopt(h, CURLOPT_USERNAME, job.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, job.password.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, job.caFile.c_str());
    // Requires TLS for the control and the data connection; a server that cannot do this gives an
    // error instead of a transfer in the clear.
    if (lower(url.substr(0, 7)) == "ftps://")
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, job.tuning.connectTimeout);
    // Gives up when less than one byte per second moves for lowSpeedTime seconds. There is no
    // limit on the total time, so a large file may take as long as it needs.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, job.tuning.lowSpeedTime);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardfunc);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, discardfunc);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, job.shared.get());
    if (isHttpScheme(url))
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
}

// FAILONERROR covers codes from 400 up. Redirects are not followed, so without this check a 302
// would count as a success.
bool httpOk(CURL* h)
{
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code < 300;
}

// The size the server holds at the URL: the result, and the length (-1 when the server gave none).
struct Held {
    CURLcode code;
    curl_off_t size;
};

// Uses a handle of its own, so that the no-body option does not reach the upload handle.
Held heldSize(std::string const& url, SendFtpCURL::Job const& job)
{
    CURL* h = curl_easy_init();
    if (!h)
        return { CURLE_OUT_OF_MEMORY, -1 };
    common(h, url, job);
    // Asks about the file without fetching it; for HTTP this is a HEAD request.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    Held held { curl_easy_perform(h), -1 };
    if (held.code == CURLE_OK && isHttpScheme(url) && !httpOk(h))
        held.code = CURLE_HTTP_RETURNED_ERROR;
    if (held.code == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &held.size);
    curl_easy_cleanup(h);
    return held;
}

// A failure that no further attempt mends.
bool isFinal(CURLcode code, CURL* h, bool http)
{
    if (code == CURLE_LOGIN_DENIED || code == CURLE_REMOTE_ACCESS_DENIED || code == CURLE_SSL_CACERT_BADFILE
        || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_URL_MALFORMAT
        || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_USE_SSL_FAILED)
        return true;
    // A 404 ends the run at once, while a 503 is worth another attempt. The code is read from the
    // handle, which must therefore still be open.
    if (http && code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return status >= 400 && status < 500;
    }
    return false;
}

struct Outcome {
    bool cancelled = false;
    std::optional<std::string> error;   // none: sent
};

// Waits the pause before an attempt in short steps, so that a cancel ends it early.
void pauseBefore(int attempt, SendFtpCURL::Tuning const& t, std::atomic<bool> const& cancel)
{
    // The pause grows with each attempt: with a pause of 2 and a maximum of 5, attempts 2, 3 and 4
    // wait 2, 4 and 5 seconds.
    double wait = std::min(t.maxPause, t.pause * (attempt - 1));
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    while (!cancel && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Runs on the transfer thread and blocks until the file is sent, given up or cancelled. Each way
// out closes the file and the handle if they were opened.
Outcome transfer(SendFtpCURL::Job const& job)
{
    auto& shared = *job.shared;
    auto smart = SendFtpCURL::smartURLForString(job.rawURL);
    if (!smart)
        return { false, "The server address needs the scheme ftp, ftps, http or https" };
    std::string url = SendFtpCURL::encodePath(smart->url);

    struct stat st {};
    if (::stat(job.path.c_str(), &st) != 0) {
        fnd::logLine(fnd::stringWithFormat("Couldnt open '%s': %s", job.path.c_str(), std::strerror(errno)));
        return { false, "Couldn't read the file " + fnd::path::lastPathComponent(job.path) };
    }
    FILE* f = std::fopen(job.path.c_str(), "rb");
    if (!f)
        return { false, "Couldn't open the file " + fnd::path::lastPathComponent(job.path) };
    // Taken once; the resume offset and the announced length of each attempt are worked out from
    // this value.
    curl_off_t const size = st.st_size;
    shared.fullSize = double(size);

    if (!job.overwrite) {
        Held held = heldSize(url, job);
        // Other errors, such as a missing file, do not stop the upload; it goes on under the plain
        // name.
        if (held.code == CURLE_LOGIN_DENIED) {
            std::fclose(f);
            return { false, std::string(curl_easy_strerror(held.code)) };
        }
        // An empty file, or one whose size the server does not tell, does not count as taken. The
        // new name is chosen once, before the loop, so that retries go on with the same remote
        // file.
        if (held.code == CURLE_OK && held.size > 0)
            url = SendFtpCURL::datedURL(url, localStamp());
    }

    CURL* h = curl_easy_init();
    if (!h) {
        std::fclose(f);
        return { false, curl_easy_strerror(CURLE_OUT_OF_MEMORY) };
    }
    ReadState rs { f, &shared.ulnowBeforeAppend, &shared.fullSize, &shared.gProgress };
    common(h, url, job);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readfunc);
    curl_easy_setopt(h, CURLOPT_READDATA, &rs);
    // Creates folders missing on an FTP server, such as that of a new category.
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    bool const http = smart->isHTTP;

    CURLcode last = CURLE_GOT_NOTHING;
    bool sent = false;
    for (int attempt = 1; attempt <= job.tuning.maxAttempts && !sent && !shared.isCancel2; ++attempt) {
        curl_off_t offset = 0;
        if (attempt > 1) {
            pauseBefore(attempt, job.tuning, shared.isCancel2);
            if (shared.isCancel2)
                break;
            // An interrupted PUT starts again; an FTP file goes on from what the server holds.
            if (!http) {
                Held held = heldSize(url, job);
                // No file yet (or not even its folder): the next attempt stores it anew.
                bool const absent = held.code == CURLE_REMOTE_FILE_NOT_FOUND || held.code == CURLE_REMOTE_ACCESS_DENIED;
                // If the server holds 400 of 1000 bytes, the attempt goes on at 400. If it holds
                // more than the local file or gives no size, the offset stays 0 and the file is
                // stored from the start.
                if (held.code == CURLE_OK && held.size >= 0 && held.size <= size) {
                    offset = held.size;
                } else if (held.code != CURLE_OK && !absent) {
                    // A failed size query uses up this attempt; a refused login ends them all.
                    last = held.code;
                    if (held.code == CURLE_LOGIN_DENIED)
                        break;
                    continue;
                }
                // The earlier attempt may have failed only after the last byte had arrived.
                if (offset == size) {
                    sent = true;
                    break;
                }
            }
        }
        if (fseeko(f, offset, SEEK_SET) != 0) {
            last = CURLE_READ_ERROR;
            continue;
        }
        // fseeko does not clear the error flag, and a flag left from the last attempt would make
        // readfunc abort at once.
        std::clearerr(f);
        shared.ulnowBeforeAppend = double(offset);
        // The handle is reused and keeps its options, so append has to be switched off as well as
        // on.
        curl_easy_setopt(h, CURLOPT_APPEND, offset > 0 ? 1L : 0L);
        // Only the remaining bytes are announced: 600 when 400 of 1000 are already there.
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size - offset);
        last = curl_easy_perform(h);
        if (last == CURLE_OK && http && !httpOk(h))
            last = CURLE_HTTP_RETURNED_ERROR;
        if (last != CURLE_OK)
            fnd::logLine(fnd::stringWithFormat("ftp upload attempt %d: %d", attempt, int(last)));
        if (last == CURLE_OK)
            sent = true;
        else if (isFinal(last, h, http))
            break;
    }
    curl_easy_cleanup(h);
    std::fclose(f);
    // A cancel wins even if the file went through just before it.
    if (shared.isCancel2)
        return { true, std::nullopt };
    if (sent)
        return { false, std::nullopt };
    return { false, std::string(curl_easy_strerror(last)) };
}

}

SendFtpCURL::SendFtpCURL(std::unique_ptr<SendFtpCURLDelegate> delegate)
    : m_delegate(std::move(delegate))
    , m_shared(std::make_shared<Shared>())
{
    net::initCurl();
    // The observer captures a bare this, so the destructor has to remove it.
    fnd::NotificationCenter::defaultCenter().addObserver(this, "endAllBackgroundTasks",
                                                        [this](fnd::Notification const&) { endAllBackgroundTasks(); });
}

SendFtpCURL::~SendFtpCURL()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    // Set before the join; otherwise the destructor would wait for the whole upload. Results
    // already posted find their weak reference expired and do nothing.
    m_shared->isCancel2 = true;
    joinThread();
    fnd::invalidate(m_progressTimer);
}

void SendFtpCURL::joinThread()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<SendFtpCURL::SmartURL> SendFtpCURL::smartURLForString(std::string const& text)
{
    std::string t = trim(text);
    if (t.empty())
        return std::nullopt;
    auto sep = t.find("://");
    if (sep == std::string::npos)
        return SmartURL { "ftp://" + t, false, false };
    auto scheme = lower(t.substr(0, sep));
    if (scheme == "ftp")
        return SmartURL { t, false, false };
    if (scheme == "ftps")
        return SmartURL { t, true, false };
    if (scheme == "https")
        return SmartURL { t, true, true };
    if (scheme == "http")
        return SmartURL { t, false, true };
    return std::nullopt;
}

std::string SendFtpCURL::encodePath(std::string const& url)
{
    auto sep = url.find("://");
    auto start = sep == std::string::npos ? 0 : sep + 3;
    auto slash = url.find('/', start);
    if (slash == std::string::npos)
        return url;
    std::string out = url.substr(0, slash);
    std::string_view rest(url);
    rest.remove_prefix(slash);
    while (!rest.empty()) {
        rest.remove_prefix(1);   // the "/"
        auto next = rest.find('/');
        out += '/';
        out += percentEncode(rest.substr(0, next));
        if (next == std::string_view::npos)
            break;
        rest.remove_prefix(next);
    }
    return out;
}

// The stamp goes before the last dot: "a.tar.gz" becomes "a.tar_STAMP.gz", and a name without a
// dot gets it at the end. It may be applied to an encoded URL, because dots are not encoded and
// the stamp has only digits and underscores.
std::string SendFtpCURL::datedURL(std::string const& url, std::string const& stamp)
{
    auto slash = url.rfind('/');
    std::string name = url.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    return url.substr(0, slash) + "/" + base + "_" + stamp + ext;
}

void SendFtpCURL::send(std::vector<std::string> const& paths)
{
    // A call during a run is ignored, and its paths are not queued.
    if (m_isSending)
        return;
    m_isCancel = false;
    m_shared->isCancel2 = false;
    m_shared->gProgress = 0;
    m_shared->needStopBackground = false;
    m_shared->ulnowBeforeAppend = 0;
    m_shared->fullSize = 0;
    m_filesToSendArr = paths;
    // An empty list ends here without a message and without telling the delegate.
    if (m_filesToSendArr.empty())
        return;
    m_numSending = 0;
    m_fullToSend = int(m_filesToSendArr.size());
    m_isSending = true;
    std::string first = m_filesToSendArr.front();
    m_filesToSendArr.erase(m_filesToSendArr.begin());
    sendFile(first);
    startProgress();
}

void SendFtpCURL::sendFile(std::string const& path)
{
    Job job;
    std::string name = fnd::path::lastPathComponent(path);
    job.rawURL = m_urlString + "/";
    // The category becomes a folder between the base address and the file name.
    if (m_setThecategoryName) {
        std::string category = m_delegate->categoryOfFile(name);
        job.rawURL += (category.empty() ? fnd::localized("Uncategorized") : category) + "/";
    }
    job.rawURL += name;
    job.path = path;
    job.user = m_usernameString;
    job.password = m_passwordString;
    job.caFile = m_caFile;
    job.overwrite = m_isOverwrite;
    job.tuning = m_tuning;
    job.shared = m_shared;
    // Assigning to a std::thread that is still joinable ends the program, so the previous one is
    // joined first.
    joinThread();
    std::weak_ptr<SendFtpCURL> weak = weak_from_this();
    m_thread = std::thread([job = std::move(job), weak] {
        Outcome outcome = transfer(job);
        // Only the outcome crosses over; the object's own state is changed on the main thread.
        fnd::RunLoop::main().post([weak, outcome] {
            if (auto self = weak.lock()) {
                self->joinThread();
                self->finished(outcome.error, outcome.cancelled);
            }
        });
    });
}

void SendFtpCURL::finished(std::optional<std::string> const& error, bool cancelled)
{
    // The flag is checked as well, because a cancel can arrive after the transfer has already
    // reported success. The posted task holds a shared_ptr, so the object outlives this call even
    // if the delegate lets go of it.
    if (cancelled || m_shared->isCancel2) {
        m_filesToSendArr.clear();
        m_isSending = false;
        m_delegate->deleteFtpSender2();
        return;
    }
    _stopSendWithStatus(error);
}

void SendFtpCURL::_stopSendWithStatus(std::optional<std::string> const& error)
{
    // One failed file ends the run, and the files still waiting are dropped.
    if (error) {
        m_delegate->_updateStatus("");
        stopProgress();
        m_filesToSendArr.clear();
        m_isSending = false;
        exportend::showEndMessageText(kUploadFailed, *error);
        m_delegate->deleteFtpSender2();
        return;
    }
    if (!m_filesToSendArr.empty()) {
        // Counts finished files, while the title counts from one: after the first of three it
        // reads "2/3-0%".
        ++m_numSending;
        m_delegate->_updateStatus(fnd::stringWithFormat("%d/%d-%d", m_numSending + 1, m_fullToSend, 0) + "%");
        m_shared->ulnowBeforeAppend = 0;
        // Otherwise the timer could show the last file's 100 for the next one.
        m_shared->gProgress = 0;
        std::string next = m_filesToSendArr.front();
        m_filesToSendArr.erase(m_filesToSendArr.begin());
        sendFile(next);
        return;
    }
    m_delegate->_updateStatus("");
    stopProgress();
    m_isSending = false;
    exportend::showEndMessage("", kSent);
    m_delegate->deleteFtpSender2();
}

void SendFtpCURL::cancelSending()
{
    stopProgress();
    // Only asks for the stop and does not wait. m_isSending stays true until finished has run, so
    // a new send is refused until then.
    m_shared->isCancel2 = true;
    auto alert = std::make_shared<ui::AlertView>("", fnd::localized(kCancelled), nullptr, fnd::localized("Ok"));
    alert->show();
}

// One file gives "42%", the second of five "2/5-42%".
std::string SendFtpCURL::progressTitle() const
{
    int p = m_shared->gProgress;
    if (m_fullToSend == 1)
        return fnd::stringWithFormat("%d", p) + "%";
    return fnd::stringWithFormat("%d/%d-%d", m_numSending + 1, m_fullToSend, p) + "%";
}

void SendFtpCURL::startProgress()
{
    if (m_progressTimer)
        return;
    // The weak reference keeps the timer from holding the object alive.
    std::weak_ptr<SendFtpCURL> weak = weak_from_this();
    m_progressTimer = fnd::Timer::scheduled(0.3, true, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            self->showProgress();
    });
}

void SendFtpCURL::showProgress()
{
    m_delegate->_updateStatus(progressTitle());
    // The request is cleared only when the delegate answers true; otherwise it is repeated at the
    // next tick, 0.3 seconds later.
    if (m_shared->needStopBackground && m_delegate->endSharedBackgroundTask())
        m_shared->needStopBackground = false;
}

void SendFtpCURL::stopProgress()
{
    fnd::invalidate(m_progressTimer);
    m_shared->gProgress = 0;
    m_delegate->_updateStatus("");
}

void SendFtpCURL::endAllBackgroundTasks()
{
    // Withdraws a request still waiting for the next tick, so it no longer reaches the delegate.
    m_shared->needStopBackground = false;
}
