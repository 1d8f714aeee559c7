#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/HttpClient.h"

class OneDriveAccess;

// What went wrong with an upload: the domain and code say where ("NSCocoaErrorDomain" 3: no such local file,
// "BITS-Session-Id" 1: a session answer without its id, "ODUploader": the codes below).
struct ODUploaderError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;

    static constexpr std::int64_t kBadAnswer = 2;      // the service answered something the uploader cannot use
    static constexpr std::int64_t kNoAddress = 4;      // no upload address can be formed from the user and names
    static constexpr std::int64_t kRefused = 5;        // the service kept refusing the same request
    static constexpr std::int64_t kFileChanged = 6;    // the local file cannot be read where it was before
};

// The owner of an upload. Called on the main thread.
class ODUploaderDelegate {
public:
    virtual ~ODUploaderDelegate() = default;
    virtual void uploadingError(ODUploaderError const& error, bool wasCanceled) = 0;
    virtual void uploadingDidStart() {}
    // Bytes of the file sent so far (acknowledged ones and this fragment's), and the file's size.
    virtual void progressUploading(std::int64_t, std::int64_t) {}
    // The argument: the uploader had been stopped.
    virtual void uploadingDidEnd(bool) {}
    // One line of the upload's course, free of secrets.
    virtual void log(std::string const&) {}
    virtual void resumeUploding() {}
};

// Sends one local file at a time into a OneDrive folder with the BITS fragment protocol: Create-Session,
// fragments of at most 10 MiB each acknowledged by the service, Close-Session. The session id, the acknowledged
// offset, the name and the path are kept in the user defaults, so a paused upload (or one cut off with the
// process) continues where the service stopped. Main thread only; one request in flight at a time.
class ODUploader : public std::enable_shared_from_this<ODUploader> {
public:
    static constexpr std::uint64_t kFragmentSize = 10 * 1024 * 1024;
    // Transport failures in a row before the uploader pauses itself, and refused answers in a row before it
    // gives up.
    static constexpr std::int64_t kMaxTransportFailures = 6;
    static constexpr int kMaxRefusals = 6;

    // User-defaults keys of the resume state.
    static constexpr char kUserIdKey[] = "oneDriveUserID";                       // USER_ID_KEY
    static constexpr char kTrackNameKey[] = "oneDriveTrackName";                 // TRACK_NAME_KEY
    static constexpr char kSessionIdKey[] = "uploadSessionID";                   // UPLOAD_SESSION_ID_KEY
    static constexpr char kFileOffsetKey[] = "uploadFileOffset";                 // UPLOAD_FILE_OFFSET_KEY
    static constexpr char kSessionCompleteKey[] = "uploadSessionComplete";       // UPLOAD_SESSION_COMPLETE_KEY
    static constexpr char kFilePathKey[] = "uploadFilePath";                     // UPLOAD_FILE_PATH_KEY

    // A new uploader is paused when the defaults hold an upload that was not finished (one cut off with the
    // process): the next uploadFile of that same path continues it.
    static std::shared_ptr<ODUploader> make(std::shared_ptr<OneDriveAccess> access);
    ~ODUploader();

    void setDelegate(ODUploaderDelegate* delegate) { m_delegate = delegate; }   // not owned
    ODUploaderDelegate* delegate() const { return m_delegate; }

    // Starts the file, or continues it from the stored state when paused (and the stored path is this one).
    void uploadFile(std::string const& path, std::string const& uploadFolder, std::optional<std::string> session,
                    std::string const& newFileName);
    void pause();
    // Asks the delegate to continue (resumeUploding); the delegate calls uploadFile again.
    void resume();
    void stop();
    bool isPaused() const { return m_isPaused; }
    bool isClosed() const { return m_isClosed; }
    bool isCanceled() const { return m_isCanceled; }
    std::int64_t errorCounter() const { return m_errorCounter; }
    std::uint64_t fileOffset() const { return m_fileOffset; }
    std::optional<std::string> const& sessionID() const { return m_sessionID; }

    // https://cid-<user>.<domain>/users/0x<user>/LiveFolders/<folder>/<name> (folder and name percent-encoded,
    // the folder's "/" kept), on `base` instead of the scheme and host when given. None when the user id is not
    // plain letters and digits or there is nowhere to send to.
    static std::optional<std::string> buildUploadURL(std::string const& base, std::string const& storageDomain,
                                                     std::string const& userID, std::string const& folder,
                                                     std::string const& name);
    // The acknowledged offset of a "BITS-Received-Content-Range" value: decimal digits only.
    static std::optional<std::uint64_t> parseReceivedRange(std::string const& value);

private:
    explicit ODUploader(std::shared_ptr<OneDriveAccess> access);

    enum class Kind { CreateSession, Fragment, CloseSession };
    void createSession();
    void uploadFragment();
    void closeSession();
    bool needUpdateToken() const;
    void updateAccessToken();
    void send(Kind kind, net::HttpHeaders headers, std::string body);
    void answerReceived(Kind kind, net::HttpResponse const& response);
    void transportFailed(Kind kind, std::string const& message);
    void repeatAfterRefusal();
    void finishFile();
    void fail(ODUploaderError error);
    void cancelInFlight();
    void closeFile();
    void log(std::string const& line);
    void storeOffset();

    std::shared_ptr<OneDriveAccess> m_access;
    ODUploaderDelegate* m_delegate = nullptr;

    bool m_isPaused = false;
    bool m_isClosed = false;
    bool m_isCanceled = false;
    bool m_fileActive = false;   // from the start of a file until its end
    std::int64_t m_errorCounter = 0;
    int m_refusals = 0;

    std::string m_filePath;
    int m_fd = -1;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_fileOffset = 0;
    std::uint64_t m_length = 0;
    std::string m_folder;
    std::string m_trackName;
    std::string m_userID;
    std::string m_token;
    std::optional<std::string> m_sessionID;
    std::string m_uploadURL;
    std::shared_ptr<net::HttpTask> m_connection;
    std::uint64_t m_generation = 0;   // answers of an earlier generation are not acted on
};
