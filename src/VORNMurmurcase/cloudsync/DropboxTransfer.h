#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"

namespace svc {
class DropboxApi;
class DropboxTask;
struct DropboxError;
struct DropboxMetadata;
}

namespace cloudsync {

// The main screen's fields that a Dropbox transfer reads and changes, bound for the transfer's life: the send
// queue and its counters, the transfer flag other screens read, and the sync's state.
struct DropboxScreenFields {
    std::vector<std::string>& mainArr;
    std::int64_t& countToSendInit;
    std::int64_t& currentSendingInit;
    std::int32_t& sendingIndex;
    bool& isDownlodingOrUploaDrBox;
    bool& isAutoDropBox;
    bool& isSyncingDrBox;
    std::int32_t& stateFileEN;
};

// What a transfer asks of the screen that runs it. Texts arrive as they are shown. Main thread.
class DropboxTransferScreen {
public:
    virtual ~DropboxTransferScreen() = default;
    virtual bool internetActive() = 0;
    // The category the category map gives for a record's file name; "" when none.
    virtual std::string categoryOfFile(std::string const& fileName) = 0;
    virtual void setTitle(std::string const& title) = 0;
    // The send button's stop image while a transfer runs, its own image after.
    virtual void showSendImage(bool stop) = 0;
    virtual void updateToolBar() = 0;
    // A sync returned to idle: the idle timer is allowed again and the segment control enabled.
    virtual void syncEnded() = 0;
    // An alert with "Ok".
    virtual void showAlert(std::string const& title, std::string const& message) = 0;
    // "Need to login into DropBox in the Settings" with "Settings" and "Ok".
    virtual void showLoginAlert() = 0;
    // A local notification with the message when the app is in the background and notifications are allowed,
    // else an alert with the title, the message and "Ok".
    virtual void showEndMessage(std::string const& title, std::string const& message) = 0;
    // An action sheet with this title, no message and these buttons; `answer` gets the pressed button's index.
    virtual void askUser(std::string const& title, std::vector<std::string> const& buttons,
                         std::function<void(std::size_t)> answer) = 0;
    // The stored Dropbox authorisation is dropped.
    virtual void signOut() = 0;
};

// What the two-way sync adds to a transfer: the next entry of an upload phase, and the listing of the next phase.
class DropboxSyncSteps {
public:
    virtual ~DropboxSyncSteps() = default;
    virtual void checkForDestinationFileUpload(std::string const& localPath, std::string const& folder) = 0;
    virtual void getDBList(std::vector<std::string> const& extensions, int stateSync) = 0;
};

// The "for all" answers of the upload prompts; each, once set, answers its prompt without showing it.
struct DropboxUploadAnswers {
    bool isRenameUploadAll = false;
    bool isOverUploadAll = false;
    bool isKeepBothUploadAll = false;
    bool isSkipUploadAll = false;
    void clear() { *this = {}; }
};

// Moves the send queue's local files into the Dropbox app folder one at a time, for exports, auto-saves and the
// sync's upload phases: destination by path or phase, the export's existing-file check, one request up to
// kSingleUploadLimit bytes and an upload session of kChunkSize chunks above, transport failures retried after 2,
// 4, 8, 16 and 32 s, progress in the title, and the end of the queue, a stop or a failure. Main thread only; the
// requests of the file under way are kept so that a stop cancels them.
class DropboxTransfer : public std::enable_shared_from_this<DropboxTransfer> {
public:
    static constexpr std::int64_t kSingleUploadLimit = 100'000'000;
    static constexpr std::int64_t kChunkSize = 20'971'520;
    static constexpr int DROPBOX_MAX_UPLOAD_FAILURES2 = 5;

    using ApiSource = std::function<std::shared_ptr<svc::DropboxApi>()>;   // null while signed out

    static std::shared_ptr<DropboxTransfer> make(DropboxScreenFields fields, DropboxTransferScreen& screen,
                                                 ApiSource api);
    ~DropboxTransfer();

    void setSyncSteps(DropboxSyncSteps* steps) { m_sync = steps; }   // not owned
    // Runs soon after an upload list or a sync has ended (posted, so that a next phase begun at once comes first).
    void setIdleObserver(std::function<void()> observer) { m_idleObserver = std::move(observer); }
    DropboxUploadAnswers& answers() { return m_answers; }

    // The entry of mainArr at currentSendingInit, as an export or auto-save, and as a sync upload.
    void sendDropBox2WithoutAutoSync();
    void sendDropBox2();
    // One file: by its path with the existing-file check, and by the sync phase without it. `keepCount` is for a
    // repetition after a transport failure.
    void writeFileToDropBox2WithoutAutoSync(std::string const& localPath, bool keepCount = false);
    void writeFileToDropBox2(std::string const& localPath, bool keepCount = false);
    void uploadingHasFinishedOk();

    void freeUploadResources();
    void freeDownloadResources();
    void freeResources();
    // Cancels the requests of the upload under way (and a retry waiting for its delay, which then ends the transfer
    // as a cancel does unless `endWaitingRetry` is false).
    void stopSendingToDropBox2(bool endWaitingRetry = true);
    void stopDownloadingFromDropBox2();
    void stopSendingControls(bool showAlert);
    void showErrorMessage(std::string const& message, std::string const& title);
    // HTTP 401: the transfer stops, the sign-in and auto sync go, and the person is told.
    void signOutAfterInvalidToken();
    // The existing-file decision of an export or auto-save: equal sizes pass the file over, another size asks.
    void parseMetadataResponseUpload(svc::DropboxMetadata const& metadata, std::string const& localPath);

    // Keeps a request of the file under way so that stopSendingToDropBox2 cancels it.
    void keepUploadTask(std::shared_ptr<svc::DropboxTask> task) { keep(std::move(task)); }
    // The end of an upload list: the transfer flag, the title, the queue and the send image back to idle.
    void endQueueDisplay(bool touchToolBar = true);
    // Keeps a request of the running download so that stopDownloadingFromDropBox2 cancels it.
    void addDownloadTask(std::shared_ptr<svc::DropboxTask> task);
    // The request created last (it is not cleared when the transfer ends).
    std::shared_ptr<svc::DropboxTask> const& taskUpload() const { return m_taskUpload; }
    int uploadErrorCount2() const { return m_uploadErrorCount; }
    bool isRetryWaiting() const;

    // "/<folder>/<name>": an export's folder by the local path, a sync upload's by the phase.
    std::string destinationByPath(std::string const& localPath);
    std::string destinationByPhase(std::string const& localPath);
    // The integer percentage of done/total, 0 when the total is unknown, within 0 to 100.
    static int percent(std::int64_t done, std::int64_t total);
    // "37%", or "2/5-37%" with two or more entries in the queue.
    std::string progressTitle(int percent) const;

private:
    enum class Mode { Export, Sync };
    enum class Step { Single, First, Next };

    DropboxTransfer(DropboxScreenFields fields, DropboxTransferScreen& screen, ApiSource api);
    void startEntry(Mode mode);
    std::string beginFile(Mode mode, std::string const& localPath, bool keepCount);
    void writeFile(Mode mode, std::string const& localPath, std::string const& dest, std::int64_t size);
    void startUploadingFileChunks(std::string const& localPath, std::string const& dest);
    void uploadFirstChunk(std::string const& dest);
    void uploadNextChunk(std::string const& dest);
    bool readChunk(std::string const& dest);
    std::shared_ptr<svc::DropboxApi> sessionStep(std::string const& dest);
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> sessionProgress();
    void stepFailed(Step step, std::string const& localPath, std::string const& dest, svc::DropboxError const& e);
    void failWith(std::string const& description);
    void cancelled();
    std::shared_ptr<svc::DropboxApi> currentApi();
    void lostSignIn();
    void nextExportEntry(bool skipped);
    void keep(std::shared_ptr<svc::DropboxTask> task);
    std::string folderForCategory(std::string const& fileName);
    void announceEnd();

    DropboxScreenFields m_f;
    DropboxTransferScreen& m_screen;
    ApiSource m_api;
    std::shared_ptr<svc::DropboxApi> m_apiInUse;   // the client of the queue under way
    DropboxSyncSteps* m_sync = nullptr;
    DropboxUploadAnswers m_answers;

    Mode m_mode = Mode::Export;
    std::string m_localPath;
    std::int64_t m_fullSize = 0;
    int m_fileHandle = -1;
    std::string m_dataToUpload;
    std::int64_t m_offset = 0;
    std::string m_sessionId;
    int m_uploadErrorCount = 0;
    std::vector<std::shared_ptr<svc::DropboxTask>> m_arrMut;
    std::vector<std::shared_ptr<svc::DropboxTask>> m_arrMutDownload;
    std::shared_ptr<svc::DropboxTask> m_taskUpload;
    fnd::RunLoop::Token m_retry = 0;
    std::function<void()> m_idleObserver;
};

}
