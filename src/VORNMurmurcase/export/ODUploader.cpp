/*
 * Moves one file through a chain of POST requests, each started by the answer to the one before.
 * uploadFile restores or resets the state, then createSession, uploadFragment and closeSession
 * send through send, and answerReceived or transportFailed picks the next step from the file
 * offset. The offset follows what the service acknowledges, not what was sent, and is written to
 * the user defaults at each acknowledgement. Every cancel raises m_generation, which makes late
 * callbacks drop out. After pause the upload moves again only through a new uploadFile.
 */
#include "VORNMurmurcase/export/ODUploader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr char kBitsProtocol[] = "{7df0354d-249b-430f-820d-3d2a9bef4931}";

// Percent-encodes a folder path segment by segment, keeping its "/".
std::string encodeFolder(std::string const& folder)
{
    // The "/" is put back by hand because each segment is encoded on its own; empty segments from
    // a leading or doubled "/" stay empty.
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t slash = folder.find('/', start);
        out += net::urlEncode(folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

// The id goes into the host name and the path without encoding, so anything but ASCII letters and
// digits, or an empty id, is turned down.
bool isPlainId(std::string const& id)
{
    if (id.empty())
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

fnd::UserDefaults& defaults()
{
    return fnd::UserDefaults::standard();
}

}

std::optional<std::string> ODUploader::buildUploadURL(std::string const& base, std::string const& storageDomain,
                                                      std::string const& userID, std::string const& folder,
                                                      std::string const& name)
{
    if (!isPlainId(userID) || name.empty())
        return std::nullopt;
    std::string origin = base;
    if (origin.empty()) {
        if (storageDomain.empty())
            return std::nullopt;
        origin = "https://cid-" + userID + "." + storageDomain;
    }
    // Trailing slashes go, because the path added next begins with one. User "ab12", folder
    // "Music" and name "a.wav" end in "/users/0xab12/LiveFolders/Music/a.wav".
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    return origin + "/users/0x" + userID + "/LiveFolders/" + encodeFolder(folder) + "/" + net::urlEncode(name);
}

std::optional<std::uint64_t> ODUploader::parseReceivedRange(std::string const& value)
{
    // Nineteen digits are at most 9,999,999,999,999,999,999, which still fits in 64 unsigned bits,
    // so the sum below cannot overflow.
    if (value.empty() || value.size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

std::shared_ptr<ODUploader> ODUploader::make(std::shared_ptr<OneDriveAccess> access)
{
    // The constructor is private, which rules out make_shared; a shared owner is needed because
    // requests take weak_from_this.
    auto uploader = std::shared_ptr<ODUploader>(new ODUploader(std::move(access)));
    auto& d = defaults();
    // The session id is part of the test: an upload cut off before the service gave it one has
    // nothing to continue and starts anew.
    uploader->m_isPaused = !d.boolForKey(kSessionCompleteKey) && !d.stringForKey(kFilePathKey).empty()
        && !d.stringForKey(kSessionIdKey).empty() && !d.stringForKey(kTrackNameKey).empty();
    return uploader;
}

ODUploader::ODUploader(std::shared_ptr<OneDriveAccess> access) : m_access(std::move(access)) {}

ODUploader::~ODUploader()
{
    cancelInFlight();
    closeFile();
}

void ODUploader::log(std::string const& line)
{
    if (m_delegate)
        m_delegate->log(line);
}

void ODUploader::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// The generation rises before cancel is called, so even a callback that arrives during the cancel
// is already out of date and is ignored.
void ODUploader::cancelInFlight()
{
    ++m_generation;
    if (m_connection)
        m_connection->cancel();
    m_connection.reset();
}

// The stored session, path and offset are left in the defaults. m_isPaused is false here, so the
// next uploadFile on this object starts afresh, while a new uploader from make can still continue
// them. The delegate is told last, when the request and the file are already closed.
void ODUploader::fail(ODUploaderError error)
{
    // The file is over: nothing more is sent for it until the owner starts one again.
    cancelInFlight();
    m_fileActive = false;
    closeFile();
    if (m_delegate)
        m_delegate->uploadingError(error, m_isCanceled);
}

void ODUploader::storeOffset()
{
    defaults().setObject(kFileOffsetKey, fnd::Value(std::int64_t(m_fileOffset)));
    defaults().synchronize();
}

// --- Start ------------------------------------------------------------------------------------------------------

void ODUploader::uploadFile(std::string const& path, std::string const& uploadFolder,
                            std::optional<std::string> session, std::string const& newFileName)
{
    // The request and descriptor of an earlier file go first, so that no answer to it can act on
    // the state set below.
    cancelInFlight();
    closeFile();
    m_isCanceled = false;
    m_isClosed = false;
    m_refusals = 0;
    m_folder = uploadFolder;
    auto& d = defaults();
    // A stored session belongs to the stored path: another file must not continue it.
    bool continuing = m_isPaused && d.stringForKey(kFilePathKey) == path && !d.stringForKey(kSessionIdKey).empty();
    // Cleared only after `continuing` has been worked out from it; left set, it would make the
    // callbacks in send ignore their answers.
    m_isPaused = false;
    // When continuing, the stored session and name win and the `session` and `newFileName`
    // arguments are not used.
    if (continuing) {
        m_sessionID = d.stringForKey(kSessionIdKey);
        m_trackName = d.stringForKey(kTrackNameKey);
        std::int64_t offset = d.integerForKey(kFileOffsetKey);
        m_fileOffset = offset > 0 ? std::uint64_t(offset) : 0;
    } else {
        m_trackName = newFileName;
        m_sessionID = session;
        m_fileOffset = 0;
        d.setString(kTrackNameKey, newFileName);
        d.setString(kFilePathKey, path);
        d.setBool(kSessionCompleteKey, false);
        // The old offset and session are removed together with the change of path, so they cannot
        // be taken for those of the new file.
        d.removeObject(kFileOffsetKey);
        if (session)
            d.setString(kSessionIdKey, *session);
        else
            d.removeObject(kSessionIdKey);
        d.synchronize();
    }

    m_userID = d.stringForKey(kUserIdKey);
    m_token = m_access->accessToken();
    m_filePath = path;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The check runs on the open descriptor and not on the path, so it describes the very file
    // that will be read.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFile();
        if (m_delegate)
            m_delegate->uploadingError({ "NSCocoaErrorDomain", 3, fnd::stringWithFormat("File %@ not found!", path) },
                                       m_isCanceled);
        return;
    }
    m_fileSize = std::uint64_t(st.st_size);
    if (m_fileOffset > m_fileSize)   // the stored offset is of another version of the file
        m_fileOffset = 0;

    auto url = buildUploadURL(m_access->settings().storageURL, m_access->settings().storageDomain, m_userID, m_folder,
                              m_trackName);
    if (!url) {
        fnd::log("Error: URL not valid!");
        fail({ "ODUploader", ODUploaderError::kNoAddress, "The OneDrive upload address cannot be formed." });
        return;
    }
    m_uploadURL = *url;
    m_fileActive = true;
    // A session given by the caller or restored skips Create-Session; otherwise the fragments
    // start once the 201 answer brings an id.
    if (m_sessionID)
        uploadFragment();
    else
        createSession();
    // uploadFragment may already have failed on reading the file; the owner has then had
    // uploadingError and is not told of a start.
    if (m_delegate && m_fileActive)
        m_delegate->uploadingDidStart();
}

// --- Requests ---------------------------------------------------------------------------------------------------

void ODUploader::send(Kind kind, net::HttpHeaders headers, std::string body)
{
    // Ends whatever is in flight and raises the generation, which is captured below for this
    // request's own callbacks.
    cancelInFlight();
    net::HttpRequest request;
    request.method = "POST";
    request.url = m_uploadURL;
    request.headers = { { "X-Http-Method-Override", "BITS_POST" }, { "Authorization", "Bearer {" + m_token + "}" } };
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.body = std::move(body);
    request.caFile = m_access->settings().caFile;

    // A weak pointer keeps a pending request from holding the uploader alive; the callback does
    // nothing once it is gone.
    std::weak_ptr<ODUploader> weak = weak_from_this();
    std::uint64_t generation = m_generation;
    std::uint64_t offset = m_fileOffset;
    std::uint64_t size = m_fileSize;
    net::HttpClient::ProgressHandler progress;
    // Only fragments carry file bytes. Their progress is counted from the start of the file: 1,000
    // bytes sent of a fragment at offset 10,485,760 are reported as 10,486,760.
    if (kind == Kind::Fragment) {
        progress = [weak, generation, offset, size](net::HttpProgress const& p) {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || self->m_isPaused || self->m_isCanceled)
                return;
            if (self->m_delegate)
                self->m_delegate->progressUploading(std::int64_t(offset + p.sent), std::int64_t(size));
        };
    }
    m_connection = net::HttpClient::shared().send(
        std::move(request),
        [weak, generation, kind](net::HttpResponse response) {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || self->m_isPaused || self->m_isCanceled)
                return;
            // Released before the answer is handled, because handling it usually starts the next
            // request, which is kept in the same member.
            self->m_connection.reset();
            if (!response.status.ok)
                self->transportFailed(kind, response.status.message);
            else
                self->answerReceived(kind, response);
        },
        std::move(progress));
}

void ODUploader::createSession()
{
    send(Kind::CreateSession, { { "BITS-Packet-Type", "Create-Session" }, { "BITS-Supported-Protocols", kBitsProtocol } },
         {});
    log("Add task: Create Session");
}

bool ODUploader::needUpdateToken() const
{
    auto expires = m_access->accessTokenExpires();
    // An unknown expiry time counts as expired, and a token within the margin is renewed before it
    // runs out.
    return !expires || expires->timeIntervalSince(fnd::Date::now()) < kOneDriveTokenMargin;
}

void ODUploader::updateAccessToken()
{
    cancelInFlight();
    std::weak_ptr<ODUploader> weak = weak_from_this();
    std::uint64_t generation = m_generation;
    // The refresh takes the place of the request in m_connection, so pause and stop cancel it in
    // the same way.
    m_connection = m_access->refreshAccessToken([weak, generation](std::optional<std::string> token) {
        auto self = weak.lock();
        if (!self || self->m_generation != generation || self->m_isPaused || self->m_isCanceled)
            return;
        self->m_connection.reset();
        if (!token)
            return;   // the upload waits until it is paused and resumed, or stopped
        self->m_token = *token;
        self->uploadFragment();
    });
}

// Each call checks in order the token, the session and the bytes left, and returns after starting
// what is lacking. The callbacks of those steps come back here, so a caller may ask for a fragment
// without knowing whether a session exists yet.
void ODUploader::uploadFragment()
{
    if (needUpdateToken()) {
        updateAccessToken();
        return;
    }
    if (!m_sessionID) {
        createSession();
        return;
    }
    if (m_fileOffset >= m_fileSize) {   // an empty file, or everything acknowledged already
        closeSession();
        return;
    }
    // A file of 26,214,400 bytes goes as 10,485,760, 10,485,760 and 5,242,880 bytes.
    m_length = std::min<std::uint64_t>(kFragmentSize, m_fileSize - m_fileOffset);
    std::string bytes(m_length, '\0');
    std::uint64_t got = 0;
    while (got < m_length) {
        // pread may give fewer bytes than asked for, hence the loop. It takes its own offset, so a
        // repeated fragment needs no seek.
        ssize_t n = ::pread(m_fd, bytes.data() + got, m_length - got, off_t(m_fileOffset + got));
        if (n <= 0)
            break;
        got += std::uint64_t(n);
    }
    // Too few bytes means a read error or a file that has become shorter; the fragment would no
    // longer match its Content-Range.
    if (got != m_length) {
        fail({ "ODUploader", ODUploaderError::kFileChanged,
               fnd::stringWithFormat("File %@ cannot be read any more.", m_filePath) });
        return;
    }
    // The end in the range is inclusive, hence the - 1: the second of those fragments reads "bytes
    // 10485760-20971519/26214400".
    std::string range = fnd::stringWithFormat("bytes %lu-%lu/%lu", m_fileOffset, m_fileOffset + m_length - 1, m_fileSize);
    send(Kind::Fragment,
         { { "BITS-Packet-Type", "Fragment" }, { "BITS-Session-Id", *m_sessionID },
           { "BITS-Supported-Protocols", kBitsProtocol }, { "Content-Range", range }, { "Content-Name", m_trackName } },
         std::move(bytes));
    log("Add task: " + range);
}

void ODUploader::closeSession()
{
    // An empty file that has no session yet gets one first; the 201 answer then leads through
    // uploadFragment back here.
    if (!m_sessionID) {
        createSession();
        return;
    }
    // answerReceived takes a 200 to Close-Session as the end of the file only while this is set.
    m_isClosed = true;
    m_isCanceled = false;
    send(Kind::CloseSession, { { "BITS-Packet-Type", "Close-Session" }, { "BITS-Session-Id", *m_sessionID } }, {});
    log("Add task: Close session");
}

// --- Answers ----------------------------------------------------------------------------------------------------

void ODUploader::answerReceived(Kind kind, net::HttpResponse const& response)
{
    fnd::log("httpResponse: %ld", response.statusCode);
    log(fnd::stringWithFormat("Code: %ld Complete task", response.statusCode));
    long status = response.statusCode;

    // A new session answers only a Create-Session; elsewhere it would start the file over and over.
    if (status == 201 && kind == Kind::CreateSession) {
        auto session = response.header("BITS-Session-Id");
        if (!session || session->empty()) {
            fail({ "BITS-Session-Id", 1, "BITS session ID is null 201" });
            return;
        }
        m_sessionID = *session;
        // Stored at once, so that an upload cut off from here on can be continued by a later
        // uploader.
        defaults().setString(kSessionIdKey, *session);
        defaults().synchronize();
        uploadFragment();
        return;
    }
    if (status == 200 && m_isClosed && kind == Kind::CloseSession) {
        // The state is cleared before the delegate is called, so the owner can start the next file
        // from within uploadingDidEnd.
        finishFile();
        if (auto id = response.header("X-Resource-Id"))
            fnd::log("ID: %@", *id);
        if (m_delegate)
            m_delegate->uploadingDidEnd(m_isCanceled);
        return;
    }
    if (status == 200 && kind == Kind::Fragment) {
        auto received = parseReceivedRange(response.header("BITS-Received-Content-Range").value_or(""));
        // An offset beyond the end of the file cannot be right and would make the upload look
        // complete.
        if (!received || *received > m_fileSize) {
            fail({ "ODUploader", ODUploaderError::kBadAnswer,
                   "The OneDrive answer to a fragment does not say how much of the file it holds." });
            return;
        }
        if (auto session = response.header("BITS-Session-Id"); session && !session->empty())
            m_sessionID = *session;
        // An acknowledgement that does not move forward is a refusal: it must not repeat the fragment for ever.
        if (*received <= m_fileOffset) {
            // Falls back to what the service holds. If 20,971,520 bytes were thought acknowledged
            // and it reports 10,485,760, sending goes on from 10,485,760 and the step counts as a
            // refusal.
            m_fileOffset = *received;
            storeOffset();
            repeatAfterRefusal();
            return;
        }
        // Progress clears the count, so only refusals without an advance in between add up.
        m_refusals = 0;
        m_fileOffset = *received;
        storeOffset();
        if (m_fileOffset < m_fileSize)
            uploadFragment();
        else
            closeSession();
        return;
    }
    // Reached by any answer not handled above, whatever its status; the step is repeated up to the
    // limit.
    log("Ошибка при передаче файла");
    repeatAfterRefusal();
}

void ODUploader::repeatAfterRefusal()
{
    // Counted before the comparison: six refusals are answered with another try, the seventh ends
    // the file.
    if (++m_refusals > kMaxRefusals) {
        fail({ "ODUploader", ODUploaderError::kRefused, "OneDrive keeps refusing the upload." });
        return;
    }
    if (m_fileOffset < m_fileSize)
        uploadFragment();
    else
        closeSession();
}

// The kind of request is not needed: the offset decides what to repeat. A failed Create-Session
// comes round again because uploadFragment or closeSession finds no session id.
void ODUploader::transportFailed(Kind, std::string const& message)
{
    log("Transfer failed: " + message);
    // Below 6 a failure is counted and the step repeated; at 6 the uploader pauses and the counter
    // returns to 0, so a resumed upload has its tries again.
    if (m_errorCounter >= kMaxTransportFailures) {
        pause();
        m_errorCounter = 0;
        return;
    }
    ++m_errorCounter;
    // A Close-Session that keeps failing counts like any other request, so a dead server pauses the upload.
    if (m_fileOffset < m_fileSize)
        uploadFragment();
    else
        closeSession();
}

// Marks the stored upload as complete and removes its session and path, so that make does not take
// it for one to continue.
void ODUploader::finishFile()
{
    m_fileActive = false;
    closeFile();
    m_fileOffset = 0;
    m_filePath.clear();
    m_sessionID.reset();
    auto& d = defaults();
    d.removeObject(kSessionIdKey);
    d.removeObject(kFilePathKey);
    d.setObject(kFileOffsetKey, fnd::Value(std::int64_t(0)));
    d.setBool(kSessionCompleteKey, true);
    d.synchronize();
}

// --- Pause, resume, stop ----------------------------------------------------------------------------------------

void ODUploader::pause()
{
    // Without an active file there is nothing to continue, and the paused flag would mislead the
    // next uploadFile.
    if (!m_fileActive)
        return;
    m_isPaused = true;
    // The answer to a fragment in flight is dropped, so its bytes are sent again from the last
    // stored offset when the upload continues.
    cancelInFlight();
}

void ODUploader::resume()
{
    // m_isPaused stays set here; uploadFile needs it to recognise that the stored upload is to be
    // continued.
    if (m_delegate)
        m_delegate->resumeUploding();
}

// Ends the file without calling uploadingError or uploadingDidEnd, and leaves the stored session
// and offset in the defaults.
void ODUploader::stop()
{
    m_isCanceled = true;
    m_isClosed = true;
    m_fileActive = false;
    cancelInFlight();
    closeFile();
}
