/*
 * Sends the queue in m_f.mainArr to Dropbox one file after another, either as an export, which
 * asks before replacing a file of a different size, or as a sync, which replaces without asking.
 * startEntry checks the connection and the client, then the file goes out in one request or, when
 * large, through an upload session in chunks. Completions lead either to uploadingHasFinishedOk,
 * which moves to the next entry, or to stepFailed, which repeats the step after a delay or ends
 * the queue. m_fullSize, m_offset, m_dataToUpload and m_uploadErrorCount carry the current file
 * from step to step, so only one file may be under way. endQueueDisplay and stopSendingControls
 * clear the queue and the transfer flag.
 */
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "services/DropboxApi.h"

namespace cloudsync {

namespace {

using svc::DropboxError;

constexpr char kFailedTitle[] = "";

// Uses lstat, so a symbolic link is not followed: a link, a folder or an absent path gives
// nullopt, which stays distinct from an empty file's 0.
std::optional<std::int64_t> regularFileSize(std::string const& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::int64_t(st.st_size);
}

// Only these two failures are worth repeating in stepFailed. An answer from the server's route is
// final and ends the queue, whatever systemCode holds.
bool isTransportFailure(DropboxError const& e)
{
    return !e.isRouteError && (e.systemCode == DropboxError::kTimedOut || e.systemCode == DropboxError::kConnectionLost);
}

bool isCancel(DropboxError const& e)
{
    return !e.isRouteError && e.systemCode == DropboxError::kCancelled;
}

std::string changedFileMessage(std::string const& localPath)
{
    return fnd::stringWithFormat("The file %@ could not be read as it was when its upload began.",
                                 fnd::path::lastPathComponent(localPath));
}

}

// The object must be owned by a shared_ptr: the callbacks hold weak_from_this(), which would be
// empty for an object owned otherwise, and each completion would then return without doing
// anything.
std::shared_ptr<DropboxTransfer> DropboxTransfer::make(DropboxScreenFields fields, DropboxTransferScreen& screen,
                                                       ApiSource api)
{
    return std::shared_ptr<DropboxTransfer>(new DropboxTransfer(fields, screen, std::move(api)));
}

DropboxTransfer::DropboxTransfer(DropboxScreenFields fields, DropboxTransferScreen& screen, ApiSource api)
    : m_f(fields), m_screen(screen), m_api(std::move(api))
{
}

DropboxTransfer::~DropboxTransfer()
{
    // The waiting retry is withdrawn before the tasks are cancelled. Completions that still arrive
    // find their weak pointer expired and do nothing.
    fnd::RunLoop::main().cancelAll(this);
    for (auto const& task : m_arrMut)
        task->cancel();
    for (auto const& task : m_arrMutDownload)
        task->cancel();
    if (m_fileHandle >= 0)
        ::close(m_fileHandle);
}

bool DropboxTransfer::isRetryWaiting() const
{
    return m_retry != 0 && fnd::RunLoop::main().isScheduled(m_retry);
}

// --- Destinations ---------------------------------------------------------------------------------------------

std::string DropboxTransfer::folderForCategory(std::string const& fileName)
{
    // A file without a category goes to the localized "Uncategorized" folder, so the folder's name
    // on the server follows the app's language.
    std::string category = m_screen.categoryOfFile(fileName);
    return category.empty() ? fnd::localized("Uncategorized") : category;
}

// The export's destination, read from where the file lies, because an export has no phase to go
// by. For example, ".../Bookmarks/Data/a.txt" gives "/Bookmarks/Data/a.txt".
std::string DropboxTransfer::destinationByPath(std::string const& localPath)
{
    std::string const name = fnd::path::lastPathComponent(localPath);
    std::string folder;
    // The longer folder is tested first: a path with "/Bookmarks/Data/" also contains
    // "/Bookmarks/" and would otherwise land one level too high.
    if (localPath.find("/Bookmarks/Data/") != std::string::npos)
        folder = "Bookmarks/Data";
    else if (localPath.find("/Bookmarks/") != std::string::npos)
        folder = "Bookmarks";
    else
        folder = folderForCategory(name);
    return fnd::stringWithFormat("/%@/%@", folder, name);
}

// The sync's destination, chosen by the phase and not by the local path: 3 takes the record's
// category, 0 takes "Bookmarks", and any other value takes "Bookmarks/Data".
// uploadingHasFinishedOk picks its folders by the same rule, so the two must change together.
std::string DropboxTransfer::destinationByPhase(std::string const& localPath)
{
    std::string const name = fnd::path::lastPathComponent(localPath);
    std::string folder = m_f.stateFileEN == 3 ? folderForCategory(name)
                         : m_f.stateFileEN == 0 ? std::string("Bookmarks")
                                                : std::string("Bookmarks/Data");
    return fnd::stringWithFormat("/%@/%@", folder, name);
}

// --- Progress -------------------------------------------------------------------------------------------------

int DropboxTransfer::percent(std::int64_t done, std::int64_t total)
{
    // An unknown or zero total gives 0 and avoids the division. Otherwise the result is cut down
    // to a whole percent and held to 0..100: 50 of 200 gives 25, and 300 of 200 gives 100.
    if (total <= 0 || done <= 0)
        return 0;
    float const ratio = float(done) / float(total);
    return std::clamp(int(ratio * 100.0f), 0, 100);
}

std::string DropboxTransfer::progressTitle(int p) const
{
    // The position counts from 0 and is shown from 1: the second of three files at 40 percent
    // reads "2/3-40%", while a single file reads just "40%".
    if (m_f.mainArr.size() >= 2)
        return fnd::stringWithFormat("%ld/%ld-%d", m_f.currentSendingInit + 1, m_f.countToSendInit, p) + "%";
    return fnd::stringWithFormat("%d%@", p, "%");
}

// --- Starting a file ------------------------------------------------------------------------------------------

void DropboxTransfer::sendDropBox2WithoutAutoSync()
{
    startEntry(Mode::Export);
}

void DropboxTransfer::sendDropBox2()
{
    startEntry(Mode::Sync);
}

void DropboxTransfer::startEntry(Mode mode)
{
    // A position outside the queue is ignored without touching any flag, so a call with nothing
    // selected to send has no effect.
    auto const index = m_f.currentSendingInit;
    if (m_f.mainArr.empty() || index < 0 || index >= std::int64_t(m_f.mainArr.size()))
        return;
    // A later file of a queue that cannot go ends the queue, so that no flag or stop image stays behind.
    bool const running = m_f.isDownlodingOrUploaDrBox;
    if (!m_screen.internetActive()) {
        m_screen.showAlert("", fnd::localized("No Internet access"));
        if (running)
            stopSendingControls(false);
        return;
    }
    // The client is asked for anew at each entry, so a sign-out between two files is noticed here
    // and not in the middle of the next one.
    m_apiInUse = m_api();
    if (!m_apiInUse) {
        m_screen.showLoginAlert();
        if (running)
            stopSendingControls(false);
        return;
    }
    m_screen.showSendImage(true);
    // A copy, because a failure further down runs stopSendingControls, which clears mainArr while
    // the path is still in use.
    std::string const path = m_f.mainArr[std::size_t(index)];
    if (mode == Mode::Export)
        writeFileToDropBox2WithoutAutoSync(path);
    else
        writeFileToDropBox2(path);
    m_screen.updateToolBar();
}

void DropboxTransfer::keep(std::shared_ptr<svc::DropboxTask> task)
{
    if (task)
        m_arrMut.push_back(std::move(task));
}

// A file's transfer begins: its destination, its size as it is now, and the transfer flag.
std::string DropboxTransfer::beginFile(Mode mode, std::string const& localPath, bool keepCount)
{
    // A retry of a whole file passes keepCount, so its failures add up. Resetting the count there
    // would let a file on a dead connection be retried without end.
    if (!keepCount)
        m_uploadErrorCount = 0;
    m_mode = mode;
    m_localPath = localPath;
    // An unreadable file counts as 0 here. writeFile measures it again and tells "no regular file"
    // from "empty", so such a file fails and is not sent as an empty one.
    m_fullSize = regularFileSize(localPath).value_or(0);
    m_f.isDownlodingOrUploaDrBox = true;
    return mode == Mode::Export ? destinationByPath(localPath) : destinationByPhase(localPath);
}

// An export first asks the server whether the destination exists. A hit goes to
// parseMetadataResponseUpload, which may ask the user, and a route error or 409 is taken as
// "nothing there" and starts the upload.
void DropboxTransfer::writeFileToDropBox2WithoutAutoSync(std::string const& localPath, bool keepCount)
{
    std::string const dest = beginFile(Mode::Export, localPath, keepCount);
    auto api = currentApi();
    if (!api) {
        lostSignIn();
        return;
    }
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    keep(api->getMetadata(dest, [weak, localPath, dest](std::optional<svc::DropboxMetadata> const& metadata,
                                                          DropboxError const& e) {
        auto self = weak.lock();
        if (!self)
            return;
        if (metadata) {
            self->m_screen.setTitle(fnd::stringWithFormat("%ld", self->m_f.currentSendingInit));
            self->parseMetadataResponseUpload(*metadata, localPath);
        } else if (isCancel(e)) {
            self->cancelled();
        } else if (e.isRouteError || e.httpStatus == 409) {
            // Passes the size measured before the request, so that writeFile notices a file that
            // changed while the answer was on its way.
            self->writeFile(Mode::Export, localPath, dest, self->m_fullSize);
        } else if (e.httpStatus == 401) {
            // A rejected token would fail every later file as well, so the user is signed out
            // instead of being shown an upload error.
            self->signOutAfterInvalidToken();
        } else {
            self->failWith(e.description);
        }
    }));
}

void DropboxTransfer::writeFileToDropBox2(std::string const& localPath, bool keepCount)
{
    // A sync makes no lookup first. An existing file shows up as a conflict in writeFile and is
    // deleted there without a question.
    std::string const dest = beginFile(Mode::Sync, localPath, keepCount);
    writeFile(Mode::Sync, localPath, dest, m_fullSize);
}

std::shared_ptr<svc::DropboxApi> DropboxTransfer::currentApi()
{
    // One client serves the whole file and is kept until the queue ends. It is fetched here when a
    // sync step enters without passing through startEntry, and the result can still be null, so
    // callers check it.
    if (!m_apiInUse)
        m_apiInUse = m_api();
    return m_apiInUse;
}

// The client went while a file was under way (a sign-out elsewhere).
void DropboxTransfer::lostSignIn()
{
    freeResources();
    stopSendingControls(false);
    m_screen.showLoginAlert();
}

// --- Single upload or session ---------------------------------------------------------------------------------

void DropboxTransfer::writeFile(Mode mode, std::string const& localPath, std::string const& dest, std::int64_t size)
{
    // What goes out is the file as it was when its transfer began, or nothing.
    if (regularFileSize(localPath) != std::optional<std::int64_t>(size)) {
        // An absent file or a link compares as nullopt and differs from any size, 0 included, so
        // it ends here too.
        failWith(changedFileMessage(localPath));
        return;
    }
    // A file of exactly the limit still goes in one request; one byte more opens a session.
    if (size > kSingleUploadLimit) {
        startUploadingFileChunks(localPath, dest);
        return;
    }
    auto api = currentApi();
    if (!api) {
        lostSignIn();
        return;
    }
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    // With Add the server does not overwrite a different file at the path but answers with a path
    // conflict, which the completion below handles by deleting and sending again.
    svc::DropboxCommit commit { dest, svc::DropboxWriteMode::Add, false };
    m_taskUpload = api->upload(
        localPath, commit,
        [weak, mode, localPath, dest](std::optional<svc::DropboxMetadata> const& stored, DropboxError const& e) {
            auto self = weak.lock();
            if (!self)
                return;
            if (stored) {
                self->uploadingHasFinishedOk();
                return;
            }
            if (e.isRouteError && e.hasTags({ "path", "conflict" })) {
                // Another file holds the path: it goes, and the file is sent again.
                auto api = self->currentApi();
                if (!api) {
                    self->lostSignIn();
                    return;
                }
                // If the deletion fails, the user sees the error of the upload that led to it, not
                // that of the deletion.
                std::string const uploadError = e.description;
                self->keep(api->deleteV2(dest, [weak, mode, localPath, uploadError](
                                                   std::optional<svc::DropboxMetadata> const& deleted,
                                                   DropboxError const& de) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (deleted) {
                        // The file starts again from the top in its own mode, so its size is
                        // measured anew and an export repeats its lookup, which now normally finds
                        // the path free.
                        if (mode == Mode::Sync)
                            self->writeFileToDropBox2(localPath);
                        else
                            self->writeFileToDropBox2WithoutAutoSync(localPath);
                    } else if (isCancel(de)) {
                        self->cancelled();
                    } else {
                        self->failWith(uploadError);
                    }
                }));
                return;
            }
            self->stepFailed(Step::Single, localPath, dest, e);
        },
        [weak](std::int64_t, std::int64_t totalWritten, std::int64_t expected) {
            if (auto self = weak.lock())
                self->m_screen.setTitle(self->progressTitle(percent(totalWritten, expected)));
        });
    keep(m_taskUpload);
}

void DropboxTransfer::startUploadingFileChunks(std::string const& localPath, std::string const& dest)
{
    if (m_fileHandle >= 0)
        ::close(m_fileHandle);
    // The descriptor stays open for the whole session, so all chunks come from one file even if
    // another takes over its path. O_NOFOLLOW matches the lstat check, which does not accept links
    // either.
    m_fileHandle = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fileHandle < 0) {
        failWith(changedFileMessage(localPath));
        return;
    }
    m_dataToUpload.clear();
    m_offset = 0;
    m_sessionId.clear();
    uploadFirstChunk(dest);
}

// Reads exactly the next min(chunk, size - offset) bytes of the file whose size is still the one read when its
// transfer began; false (with the transfer ended as failed) otherwise.
bool DropboxTransfer::readChunk(std::string const&)
{
    struct stat st {};
    // The size is checked before each new chunk, because a file that grows or shrinks during the
    // session would be stored as a mixture of two states.
    if (m_fileHandle < 0 || ::fstat(m_fileHandle, &st) != 0 || std::int64_t(st.st_size) != m_fullSize) {
        failWith(changedFileMessage(m_localPath));
        return false;
    }
    // The last chunk takes what is left: with a chunk of 4 and a size of 10 the lengths are 4, 4
    // and 2. With a size of 8 they are 4, 4 and 0, and the empty one closes the session.
    std::int64_t const length = std::min(kChunkSize, m_fullSize - m_offset);
    m_dataToUpload.assign(std::size_t(std::max<std::int64_t>(length, 0)), '\0');
    std::size_t got = 0;
    while (got < m_dataToUpload.size()) {
        // pread may return fewer bytes than asked, so the loop goes on from what it has. An
        // interrupted call is repeated, while an early end of file or another error fails the
        // transfer.
        ssize_t n = ::pread(m_fileHandle, m_dataToUpload.data() + got, m_dataToUpload.size() - got,
                            off_t(m_offset + std::int64_t(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failWith(changedFileMessage(m_localPath));
            return false;
        }
        got += std::size_t(n);
    }
    return true;
}

// A session step's client once its chunk is in memory (read anew unless the step repeats a failed one); null when
// the step cannot go (the transfer has then ended).
std::shared_ptr<svc::DropboxApi> DropboxTransfer::sessionStep(std::string const& dest)
{
    // A count above 0 means the previous attempt at this step failed and its bytes are still in
    // m_dataToUpload. This holds only because each successful step sets the count to 0 before the
    // next one begins.
    if (m_uploadErrorCount == 0 && !readChunk(dest))
        return nullptr;
    auto api = currentApi();
    if (!api)
        lostSignIn();
    return api;
}

std::function<void(std::int64_t, std::int64_t, std::int64_t)> DropboxTransfer::sessionProgress()
{
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    return [weak](std::int64_t, std::int64_t totalWritten, std::int64_t) {
        // The task counts only the bytes of its own chunk, so those already accepted are added: 2
        // written at offset 8 of 20 shows 50 percent.
        if (auto self = weak.lock())
            self->m_screen.setTitle(self->progressTitle(percent(totalWritten + self->m_offset, self->m_fullSize)));
    };
}

void DropboxTransfer::uploadFirstChunk(std::string const& dest)
{
    auto api = sessionStep(dest);
    if (!api)
        return;
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    std::int64_t const sent = std::int64_t(m_dataToUpload.size());
    m_taskUpload = api->uploadSessionStart(
        m_dataToUpload,
        [weak, dest, sent](std::optional<std::string> const& sessionId, DropboxError const& e) {
            auto self = weak.lock();
            if (!self)
                return;
            if (!sessionId) {
                self->stepFailed(Step::First, self->m_localPath, dest, e);
                return;
            }
            // The count must be 0 before uploadNextChunk runs, or that call would take the old
            // chunk for a retry and send it again at the new offset.
            self->m_uploadErrorCount = 0;
            self->m_sessionId = *sessionId;
            self->m_offset += sent;
            self->uploadNextChunk(dest);
        },
        sessionProgress());
    keep(m_taskUpload);
}

void DropboxTransfer::uploadNextChunk(std::string const& dest)
{
    auto api = sessionStep(dest);
    if (!api)
        return;
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    auto progress = sessionProgress();
    // A chunk that is not full is the last one and goes out with the commit that names the
    // destination. A file whose size is a multiple of the chunk therefore finishes with empty
    // data.
    if (std::int64_t(m_dataToUpload.size()) < kChunkSize) {
        svc::DropboxCommit commit { dest, svc::DropboxWriteMode::Add, true };
        m_taskUpload = api->uploadSessionFinish(
            m_sessionId, m_offset, commit, m_dataToUpload,
            [weak, dest](std::optional<svc::DropboxMetadata> const& stored, DropboxError const& e) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (stored)
                    self->uploadingHasFinishedOk();
                else
                    self->stepFailed(Step::Next, self->m_localPath, dest, e);
            },
            progress);
    } else {
        m_taskUpload = api->uploadSessionAppendV2(
            m_sessionId, m_offset, m_dataToUpload,
            [weak, dest](DropboxError const* e) {
                // Here a null error pointer means success, unlike the other requests, which report
                // success through their result.
                auto self = weak.lock();
                if (!self)
                    return;
                if (e) {
                    self->stepFailed(Step::Next, self->m_localPath, dest, *e);
                    return;
                }
                self->m_uploadErrorCount = 0;
                // Adding the constant is exact, as this branch runs only with a full chunk.
                self->m_offset += kChunkSize;
                self->uploadNextChunk(dest);
            },
            progress);
    }
    keep(m_taskUpload);
}

// --- Failures -------------------------------------------------------------------------------------------------

void DropboxTransfer::stepFailed(Step step, std::string const& localPath, std::string const& dest,
                                 DropboxError const& e)
{
    // A cancel is tested first, so that a stop by the user is neither retried nor reported as an
    // error.
    if (isCancel(e)) {
        cancelled();
        return;
    }
    if (isTransportFailure(e) && m_uploadErrorCount < DROPBOX_MAX_UPLOAD_FAILURES2) {
        int const n = m_uploadErrorCount++;
        // The delay doubles with each failure in a row: 2, then 4, then 8. A session step that
        // succeeds starts the row again.
        double const delay = std::pow(2.0, n + 1);
        Mode const mode = m_mode;
        std::weak_ptr<DropboxTransfer> weak = weak_from_this();
        // The session id, offset and chunk are left in place for the repeated step. Scheduling
        // under `this` lets stopSendingToDropBox2 and the destructor withdraw it through
        // cancelAll.
        m_retry = fnd::RunLoop::main().after(
            delay,
            [weak, step, mode, localPath, dest] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->m_retry = 0;
                if (step == Step::First)
                    self->uploadFirstChunk(dest);
                else if (step == Step::Next)
                    self->uploadNextChunk(dest);
                else if (mode == Mode::Sync)
                    self->writeFileToDropBox2(localPath, true);
                else
                    self->writeFileToDropBox2WithoutAutoSync(localPath, true);
            },
            this);
        return;
    }
    failWith(e.description);
}

// A request cancelled by a stop: the transfer ends with the cancel alert, unless whoever stopped it has already
// ended it (a sync stopped when auto sync goes off).
void DropboxTransfer::cancelled()
{
    if (m_f.isDownlodingOrUploaDrBox)
        stopSendingControls(true);
}

void DropboxTransfer::failWith(std::string const& description)
{
    // The message comes last, since stopSendingControls sets the title itself and would replace
    // the one showErrorMessage sets.
    freeResources();
    stopSendingControls(false);
    showErrorMessage(description, kFailedTitle);
}

void DropboxTransfer::showErrorMessage(std::string const& message, std::string const& title)
{
    m_screen.setTitle(title);
    m_screen.showEndMessage(fnd::localized("File upload failed with error"), message);
}

void DropboxTransfer::signOutAfterInvalidToken()
{
    // Runs while isAutoDropBox is still set, because only then does stopSendingControls also end
    // the sync and reset its phase.
    stopSendingControls(false);
    m_screen.signOut();
    fnd::UserDefaults::standard().removeObject("isAutoDropBox");
    // The flag follows the removed setting, so no later caller starts a sync or an auto-save with it.
    m_f.isAutoDropBox = false;
    m_screen.showAlert(fnd::localized("Invalid access token"),
                       fnd::localized("Please make the Authentication in the Settings"));
}

// --- The existing-file decision of an export --------------------------------------------------------------------

void DropboxTransfer::parseMetadataResponseUpload(svc::DropboxMetadata const& metadata, std::string const& localPath)
{
    std::int64_t const localSize = regularFileSize(localPath).value_or(0);
    // Equal sizes count as the same file and the contents are not compared. An empty or unreadable
    // local file is passed over too, so it never replaces the stored one.
    if (localSize == 0 || localSize == metadata.size) {
        nextExportEntry(false);
        return;
    }
    std::string const title = fnd::stringWithFormat(
        "%@ - %@", fnd::path::lastPathComponent(localPath),
        fnd::localized("The file with the same name exists on your Dropbox. What would you like to do with the file?"));
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    std::string const remote = metadata.pathDisplay;
    m_screen.askUser(title, { fnd::localized("Overwrite"), fnd::localized("Skip") },
                     [weak, remote, localPath](std::size_t button) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         // Button 0 is "Overwrite"; any other index leaves the server's file alone
                         // and moves on.
                         if (button != 0) {
                             self->nextExportEntry(true);
                             return;
                         }
                         auto api = self->currentApi();
                         if (!api) {
                             self->lostSignIn();
                             return;
                         }
                         self->keep(api->deleteV2(remote, [weak, localPath](
                                                              std::optional<svc::DropboxMetadata> const& deleted,
                                                              DropboxError const& e) {
                             auto self = weak.lock();
                             if (!self)
                                 return;
                             // Once the old file is gone the export of this file starts over, and
                             // its lookup then leads to the upload.
                             if (deleted)
                                 self->writeFileToDropBox2WithoutAutoSync(localPath);
                             else if (isCancel(e))
                                 self->cancelled();
                             else
                                 self->failWith(e.description);
                         }));
                     });
}

// The next entry of an export after a file passed over; at the end of the queue the display ends (after a skip
// as a stop does).
void DropboxTransfer::nextExportEntry(bool skipped)
{
    // With three files, positions 0 and 1 move on and position 2 ends the queue.
    if (m_f.currentSendingInit < m_f.countToSendInit - 1) {
        ++m_f.currentSendingInit;
        sendDropBox2WithoutAutoSync();
        return;
    }
    if (skipped) {
        freeResources();
        stopSendingControls(false);
        return;
    }
    freeUploadResources();
    endQueueDisplay();
}

// The end of a queue that ran through. Unlike stopSendingControls it leaves stateFileEN and
// isSyncingDrBox alone, so that a sync can go on to its next listing.
void DropboxTransfer::endQueueDisplay(bool touchToolBar)
{
    m_apiInUse.reset();
    m_f.isDownlodingOrUploaDrBox = false;
    m_screen.setTitle("");
    m_f.countToSendInit = 0;
    m_f.currentSendingInit = 0;
    m_f.mainArr.clear();
    m_f.sendingIndex = -1;
    m_screen.showSendImage(false);
    if (touchToolBar)
        m_screen.updateToolBar();
    announceEnd();
}

void DropboxTransfer::announceEnd()
{
    if (!m_idleObserver)
        return;
    std::weak_ptr<DropboxTransfer> weak = weak_from_this();
    // Posted and not called directly, so the observer runs after the current call has finished its
    // work, such as asking for the sync's next listing. It is tested again then, as it may have
    // been removed in between.
    fnd::RunLoop::main().post([weak] {
        if (auto self = weak.lock(); self && self->m_idleObserver)
            self->m_idleObserver();
    });
}

// --- After a stored file --------------------------------------------------------------------------------------

void DropboxTransfer::uploadingHasFinishedOk()
{
    // The finished file's descriptor, chunk and tasks are released before the next entry begins,
    // which may open a session of its own.
    freeUploadResources();
    m_uploadErrorCount = 0;
    // The count is read again: entries appended while the queue runs are sent too.
    if (m_f.currentSendingInit < m_f.countToSendInit - 1) {
        int const phase = m_f.stateFileEN;
        // A sync hands the next file to m_sync, which looks at the destination first; without auto
        // sync or outside these phases the queue goes on as an export.
        if (m_f.isAutoDropBox && m_sync && (phase == 3 || phase == 0 || phase == 4)) {
            ++m_f.currentSendingInit;
            std::string const next = m_f.mainArr[std::size_t(m_f.currentSendingInit)];
            std::string const folder = phase == 3   ? folderForCategory(fnd::path::lastPathComponent(next))
                                       : phase == 0 ? std::string("Bookmarks")
                                                    : std::string("Bookmarks/Data");
            m_sync->checkForDestinationFileUpload(next, folder);
        } else {
            ++m_f.currentSendingInit;
            sendDropBox2WithoutAutoSync();
        }
        return;
    }
    m_answers.clear();
    int const phase = m_f.stateFileEN;
    endQueueDisplay();
    if (!m_f.isAutoDropBox)
        m_screen.showEndMessage("", fnd::localized("Sending files to DropBox completed successfully"));
    // A sync does not stop with its uploads: the phase just ended decides which file types are
    // listed next. With any other phase nothing follows.
    if (m_f.isSyncingDrBox && m_sync) {
        if (phase == 3)
            m_sync->getDBList({ "mp3", "MP3", "wav", "WAV" }, 2);
        else if (phase == 0)
            m_sync->getDBList({ "bm", "BM" }, 1);
        else if (phase == 4)
            m_sync->getDBList({ "txt", "png", "TXT", "PNG" }, 5);
    }
}

// --- Releasing and stopping -----------------------------------------------------------------------------------

void DropboxTransfer::freeUploadResources()
{
    if (m_fileHandle >= 0) {
        ::close(m_fileHandle);
        m_fileHandle = -1;
    }
    m_arrMut.clear();
    m_dataToUpload.clear();
    // clear() alone keeps the string's capacity, so the memory of a whole chunk would stay taken
    // between uploads.
    m_dataToUpload.shrink_to_fit();
    m_sessionId.clear();
}

void DropboxTransfer::freeDownloadResources()
{
    m_arrMutDownload.clear();
}

void DropboxTransfer::freeResources()
{
    freeUploadResources();
    freeDownloadResources();
}

void DropboxTransfer::addDownloadTask(std::shared_ptr<svc::DropboxTask> task)
{
    if (task)
        m_arrMutDownload.push_back(std::move(task));
}

void DropboxTransfer::stopSendingToDropBox2(bool endWaitingRetry)
{
    // Read before cancelAll, which withdraws the retry and would make this false.
    bool const retryWithdrawn = isRetryWaiting();
    fnd::RunLoop::main().cancelAll(this);
    m_retry = 0;
    // Works on a copy, so the loop holds even if a completion run by cancel() releases the tasks
    // and empties m_arrMut.
    auto tasks = m_arrMut;
    for (auto const& task : tasks)
        task->cancel();
    freeUploadResources();
    // A cancelled request ends the transfer with its -999; during a retry's delay no request is in flight.
    if (endWaitingRetry && retryWithdrawn && m_f.isDownlodingOrUploaDrBox)
        stopSendingControls(true);
}

void DropboxTransfer::stopDownloadingFromDropBox2()
{
    // Copied for the same reason as in stopSendingToDropBox2. The queue and the flags are left to
    // the caller.
    auto tasks = m_arrMutDownload;
    for (auto const& task : tasks)
        task->cancel();
    freeDownloadResources();
}

// Ends the queue early, after a failure, a stop or a skipped last file. Under auto sync the whole
// sync ends with it, so no further phase starts from here.
void DropboxTransfer::stopSendingControls(bool showAlert)
{
    m_apiInUse.reset();
    m_f.isDownlodingOrUploaDrBox = false;
    m_screen.setTitle("");
    m_f.countToSendInit = 0;
    m_f.currentSendingInit = 0;
    m_f.mainArr.clear();
    m_screen.showSendImage(false);
    if (m_f.isAutoDropBox) {
        m_f.stateFileEN = -1;
        m_f.isSyncingDrBox = false;
        m_screen.syncEnded();
        m_f.sendingIndex = -1;
    }
    m_screen.updateToolBar();
    announceEnd();
    // The alert comes after the state is cleared, and its text depends on whether a sync or a
    // manual upload was stopped.
    if (showAlert)
        m_screen.showAlert("", fnd::localized(m_f.isAutoDropBox ? "Syncing is stopped"
                                                                : "Uploading to Dropbox was cancelled"));
}

}
