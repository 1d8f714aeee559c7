/*
 * Drives a sync as a chain of phases kept in stateFileEN. A first listing of all Dropbox records
 * fills a name index; then the upload phases for records (3), bookmark files (0) and data files
 * (4) each end in the listing of what to download (2, 1 and 5). Within an upload phase every local
 * file is looked up on Dropbox, then sent, passed over or put to the user, and goOn or skip moves
 * to the next. The transfer does the sending and holds the "for all" answers. Callbacks hold weak
 * pointers, and isSyncingDrBox tells late answers that the sync has stopped.
 */
#include "VORNMurmurcase/cloudsync/DropboxSync.h"

#include <sys/stat.h>

#include <algorithm>

#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "services/DropboxApi.h"

namespace cloudsync {

namespace {

using svc::DropboxError;

// The comparison is case-sensitive, so both spellings are listed; a name ending in "Mp3" matches
// neither.
std::vector<std::string> const kRecordExtensions { "mp3", "MP3", "wav", "WAV" };
std::vector<std::string> const kBookmarkExtensions { "bm", "BM" };
std::vector<std::string> const kDataExtensions { "txt", "png", "TXT", "PNG" };

bool hasExtension(std::string const& name, std::vector<std::string> const& extensions)
{
    std::string const ext = fnd::path::pathExtension(name);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::int64_t localSize(std::string const& path)
{
    // A missing path or anything but a regular file counts as 0, which parseMetadataResponseUpload
    // takes as nothing to send.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return std::int64_t(st.st_size);
}

// The entries of a local folder with these extensions, full paths, in the order the folder lists them.
std::vector<std::string> localFiles(std::string const& folder, std::vector<std::string> const& extensions)
{
    std::vector<std::string> out;
    // A folder that can't be read gives an empty list, so its phase simply has no entries.
    for (auto const& name : fnd::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string> {}))
        if (hasExtension(name, extensions))
            out.push_back(fnd::path::appendingPathComponent(folder, name));
    return out;
}

// What an overwrite sends again: the record, its bookmark file, and notes and photos the data phase uploads.
std::vector<std::string> resentOnly(std::vector<std::string> paths)
{
    // Takes out of the deletion list those data files the data phase would not send again. For
    // example "/Bookmarks/Data/a.png" stays in the list, while "/Bookmarks/Data/a.TXT" is removed
    // from it and so remains on Dropbox. Paths outside that folder are kept.
    std::erase_if(paths, [](std::string const& p) {
        if (p.rfind("/Bookmarks/Data/", 0) != 0)
            return false;
        std::string const ext = fnd::path::pathExtension(p);
        return ext != "txt" && ext != "png";
    });
    return paths;
}

}

// --- Names ----------------------------------------------------------------------------------------------------

void DropboxNameIndex::clear()
{
    m_paths.clear();
    m_byKey.clear();
}

void DropboxNameIndex::add(std::string const& path)
{
    // The stored value is the position the path is about to take in m_paths, so the key has to be
    // added before the push.
    m_byKey.emplace(fnd::Locale::collationKey(fnd::path::lastPathComponent(path)), m_paths.size());
    m_paths.push_back(path);
}

// The result includes the path just added, so it is never empty; more than one entry means that
// another path shares the name.
std::vector<std::string> DropboxNameIndex::addAndFind(std::string const& path)
{
    std::string key = fnd::Locale::collationKey(fnd::path::lastPathComponent(path));
    m_byKey.emplace(key, m_paths.size());
    m_paths.push_back(path);
    return pathsForKey(key);
}

std::vector<std::string> DropboxNameIndex::pathsFor(std::string const& name) const
{
    return pathsForKey(fnd::Locale::collationKey(name));
}

std::vector<std::string> DropboxNameIndex::pathsForKey(std::string const& key) const
{
    std::vector<std::size_t> at;
    auto [from, to] = m_byKey.equal_range(key);
    for (auto it = from; it != to; ++it)
        at.push_back(it->second);
    // Sorting the positions gives the paths back in the order they were added, whatever order the
    // map holds equal keys in.
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (auto i : at)
        out.push_back(m_paths[i]);
    return out;
}

// Gathers the paths of each local name that Dropbox holds more than once. A name found once, or
// one with no local file, adds nothing.
std::vector<std::string> checkForCopiesOnDB(DropboxNameIndex const& remote, std::vector<std::string> const& localNames)
{
    std::vector<std::string> out;
    for (auto const& name : localNames) {
        auto paths = remote.pathsFor(name);
        if (paths.size() > 1)
            out.insert(out.end(), paths.begin(), paths.end());
    }
    return out;
}

// Groups paths by file name and collects their top folders: "/Work/a.mp3" and "/Home/a.mp3" give
// "a.mp3" with Home and Work. A file in the root, such as "/a.mp3", still gets its entry, but with
// an empty set.
std::map<std::string, std::set<std::string>> textMessage(std::vector<std::string> const& paths)
{
    std::map<std::string, std::set<std::string>> out;
    std::map<std::string, std::string> nameByKey;   // collation key -> the name as first spelled
    for (auto const& path : paths) {
        std::string const name = fnd::path::lastPathComponent(path);
        // For a key already present, emplace returns the earlier entry, so names that collate
        // alike are gathered under the first spelling.
        auto [it, added] = nameByKey.emplace(fnd::Locale::collationKey(name), name);
        auto& folders = out[it->second];
        if (path.size() > 1 && path[0] == '/') {
            auto const slash = path.find('/', 1);
            if (slash != std::string::npos)
                folders.insert(path.substr(1, slash - 1));
        }
    }
    return out;
}

// Builds one numbered line per name, in natural order. With a.mp3 in Home and Work the first line
// is "1.a.mp3: Home,Work": the last folder brings the line break instead of a comma.
std::string sameNameMessage(std::map<std::string, std::set<std::string>> const& folders)
{
    std::vector<std::string> names;
    for (auto const& [name, set] : folders)
        names.push_back(name);
    std::sort(names.begin(), names.end(),
              [](std::string const& a, std::string const& b) { return fnd::Locale::naturalCompare(a, b) < 0; });
    std::string message = fnd::localized("-please rename or delete the recordings with the same name in the "
                                         "following folders on your Dropbox storage:\n");
    int i = 0;
    for (auto const& name : names) {
        message += fnd::stringWithFormat("%d.%@: ", ++i, name);
        auto const& set = folders.at(name);
        std::size_t n = 0;
        for (auto const& folder : set)
            message += fnd::stringWithFormat(++n < set.size() ? "%@," : "%@\n", folder);
        // Without folders the loop wrote no line break, so it is added here.
        if (set.empty())
            message += "\n";
    }
    return message;
}

// Puts the stamp before the extension: "a.mp3" with stamp "S" becomes "a_S.mp3".
std::string keepBothName(std::string const& fileName, std::string const& stamp)
{
    return fnd::stringWithFormat("%@_%@.%@", fnd::path::deletingPathExtension(fileName), stamp,
                                 fnd::path::pathExtension(fileName));
}

// --- The driver -----------------------------------------------------------------------------------------------

std::shared_ptr<DropboxSync> DropboxSync::make(DropboxScreenFields fields, DropboxTransferScreen& screen,
                                               DropboxSyncScreen& syncScreen, DropboxTransfer& transfer,
                                               DropboxTransfer::ApiSource api)
{
    auto sync = std::shared_ptr<DropboxSync>(new DropboxSync(fields, screen, syncScreen, transfer, std::move(api)));
    // The transfer gets a raw pointer, which the destructor takes back; the transfer therefore has
    // to outlive this object.
    transfer.setSyncSteps(sync.get());
    return sync;
}

DropboxSync::DropboxSync(DropboxScreenFields fields, DropboxTransferScreen& screen, DropboxSyncScreen& syncScreen,
                         DropboxTransfer& transfer, DropboxTransfer::ApiSource api)
    : m_f(fields), m_screen(screen), m_sync(syncScreen), m_transfer(transfer), m_api(std::move(api))
{
}

DropboxSync::~DropboxSync()
{
    m_transfer.setSyncSteps(nullptr);
}

void DropboxSync::clearAnswers()
{
    m_transfer.answers().clear();
    isOverDownloadAll = isSkipDownloadAll = false;
}

// Starts only when no phase is set and no sync runs. The flags and answers are reset before the
// first listing, since its callbacks already depend on them.
void DropboxSync::syncStart2()
{
    if (m_f.stateFileEN != -1 || m_f.isSyncingDrBox)
        return;
    // Without a signed-in user nothing could run: the app does not enter the syncing state at all.
    if (!api()) {
        m_sync.log("Dropbox sync not started: no user is signed in");
        return;
    }
    needToCheckData = false;
    m_unsettledBookmarkFile = false;
    // Set before the listing is asked for, because listPage drops every page that arrives while
    // this is false.
    m_f.isSyncingDrBox = true;
    clearAnswers();
    m_sync.syncBegan();
    ++m_downloadSerial;   // an answer still due from an earlier sync is not this one's
    removeStaleDownloads();
    getDBList(kRecordExtensions, 3);
}

void DropboxSync::syncStop2()
{
    m_transfer.stopSendingToDropBox2(false);
    m_transfer.stopDownloadingFromDropBox2();
    clearAnswers();
    m_transfer.stopSendingControls(false);
}

void DropboxSync::endSync()
{
    m_transfer.freeResources();
    m_transfer.stopSendingControls(false);
}

// Starts one listing. State 3 fills only the name index and leaves the phase and the counters
// alone; states 2, 1 and 5 become the current phase and collect files to download. Other values
// return before anything is changed.
void DropboxSync::getDBList(std::vector<std::string> const& extensions, int stateSync)
{
    std::string folder;
    switch (stateSync) {
    case 3:
        m_listDBfiles.clear();
        break;
    case 2:
        m_f.stateFileEN = 2;
        m_listDBfiles.clear();
        break;
    case 1:
        m_f.stateFileEN = 1;
        folder = "/Bookmarks";
        break;
    case 5:
        m_f.stateFileEN = 5;
        folder = "/Bookmarks/Data";
        break;
    default:
        return;
    }
    // The download listings start with an empty queue and zero counters, so nothing of the upload
    // phase before them is counted again.
    if (stateSync != 3) {
        m_f.mainArr.clear();
        m_f.countToSendInit = 0;
        m_f.currentSendingInit = 0;
        m_remote.clear();
    }
    auto client = api();
    if (!client) {
        endSync();
        m_screen.showLoginAlert();
        return;
    }
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    m_transfer.addDownloadTask(client->listFolder(
        folder, folder.empty(), [weak, extensions, stateSync](std::optional<svc::DropboxListResult> const& page,
                                                              DropboxError const& e) {
            if (auto self = weak.lock())
                self->listPage(page, true, extensions, stateSync, e.description, e.httpStatus, e.isRouteError,
                               e.hasTags({ "path", "not_found" }));
        }));
}

// Takes one page, keeps the matching entries and asks for the next page until the service reports
// no more; only then does listingDone run. A failed page ends the listing, and what was gathered
// so far is not acted on.
void DropboxSync::listPage(std::optional<svc::DropboxListResult> const& page, bool first,
                           std::vector<std::string> exts, int phase, std::string const& failure, long status,
                           bool routeError, bool notFound)
{
    if (!m_f.isSyncingDrBox)
        return;   // stopped meanwhile
    if (!page) {
        m_transfer.freeResources();
        // The service answers a missing folder (or a stale cursor) with a route error of status 409.
        bool const missing = status == 409 || (routeError && notFound);
        // On a later page a route error or a 409 goes without a message. On the first page a 401
        // signs the user out and other failures are shown, the second argument telling the kinds
        // apart.
        if (!first) {
            m_transfer.stopSendingControls(false);
            if (!missing && !routeError)
                m_transfer.showErrorMessage(failure, "");
        } else if (status == 401) {
            m_transfer.signOutAfterInvalidToken();
        } else {
            m_transfer.stopSendingControls(false);
            m_transfer.showErrorMessage(failure, missing ? "getDBList" : routeError ? "getDBList4" : "getDBList3");
        }
        return;
    }
    for (auto const& entry : page->entries) {
        // Folders, empty files and other extensions are passed over. The name falls back to the
        // last part of the display path when the entry carries none.
        if (entry.isFolder || entry.size <= 0 || !hasExtension(entry.name.empty() ? fnd::path::lastPathComponent(entry.pathDisplay) : entry.name, exts))
            continue;
        // The first listing needs names only; the others keep the size along with the path for the
        // download.
        if (phase == 3)
            m_listDBfiles.add(entry.pathDisplay);
        else
            m_remote.push_back({ entry.pathDisplay, entry.size });
    }
    if (page->hasMore) {
        auto client = api();
        if (!client) {
            endSync();
            return;
        }
        std::weak_ptr<DropboxSync> weak = weak_from_this();
        m_transfer.addDownloadTask(client->listFolderContinue(
            page->cursor, [weak, exts, phase](std::optional<svc::DropboxListResult> const& next, DropboxError const& e) {
                if (auto self = weak.lock())
                    self->listPage(next, false, exts, phase, e.description, e.httpStatus, e.isRouteError, false);
            }));
        return;
    }
    listingDone(phase);
}

// Decides what follows a full listing: after state 3 the record upload, otherwise the download of
// what was found. An empty download listing ends the sync here.
void DropboxSync::listingDone(int phase)
{
    m_transfer.freeDownloadResources();
    if (phase == 3) {
        syncUploadStartAudio2();
        return;
    }
    m_f.countToSendInit = std::int64_t(m_remote.size());
    m_f.currentSendingInit = 0;
    if (m_remote.empty()) {
        endSync();
        return;
    }
    // Records are downloaded only if no local name stands for several Dropbox files. With a local
    // a.mp3 and both "/Home/a.mp3" and "/Work/a.mp3" the sync stops and names the folders; a
    // double name without a local file doesn't stop it.
    if (phase == 2) {
        DropboxNameIndex remote;
        for (auto const& r : m_remote)
            remote.add(r.path);
        std::vector<std::string> localNames;
        for (auto const& path : localFiles(m_sync.localFolder(), kRecordExtensions))
            localNames.push_back(fnd::path::lastPathComponent(path));
        auto copies = checkForCopiesOnDB(remote, localNames);
        if (!copies.empty()) {
            m_screen.showAlert("", sameNameMessage(textMessage(copies)));
            syncStop2();
            m_transfer.stopSendingControls(false);
            return;
        }
    }
    beginDownloadPhase(phase, std::move(m_remote));
}

// --- The upload phases ----------------------------------------------------------------------------------------

void DropboxSync::startPhase(int phase, std::vector<std::string> entries)
{
    // Has to be set first, since folderOf chooses the remote folder by the phase.
    m_f.stateFileEN = phase;
    m_f.mainArr = std::move(entries);
    m_f.countToSendInit = 0;
    m_f.currentSendingInit = 0;
    if (!m_f.mainArr.empty()) {
        m_f.countToSendInit = std::int64_t(m_f.mainArr.size());
        std::string const first = m_f.mainArr.front();
        checkForDestinationFileUpload(first, folderOf(first));
        return;
    }
    m_f.mainArr.clear();
    if (m_f.isAutoDropBox)
        m_f.stateFileEN = -1;
    nextListingAfter(phase);
}

// Maps an ended upload phase to its download listing: 3 to 2, 0 to 1 and 4 to 5. It does nothing
// once the sync has been stopped, so a late end of a queue can't start a new listing.
void DropboxSync::nextListingAfter(int phase)
{
    if (!m_f.isSyncingDrBox)
        return;
    if (phase == 3)
        getDBList(kRecordExtensions, 2);
    else if (phase == 0)
        getDBList(kBookmarkExtensions, 1);
    else if (phase == 4)
        getDBList(kDataExtensions, 5);
}

void DropboxSync::syncUploadStartAudio2()
{
    startPhase(3, localFiles(m_sync.localFolder(), kRecordExtensions));
}

void DropboxSync::syncUploadStartBookmarks2()
{
    std::vector<std::string> entries;
    // The folder is read in full before the loop, so removing files below doesn't disturb the
    // iteration. Files without a record are left out before the queue is counted.
    for (auto const& path :
         localFiles(fnd::path::appendingPathComponent(m_sync.localFolder(), "Bookmarks"), { "bm", "BM" })) {
        if (m_sync.isLocalAudioFileDorBookmark(path)) {
            entries.push_back(path);
            continue;
        }
        // Its record is gone: the bookmark file and its notes and photos go, and nothing of it is sent.
        for (auto const& file : m_sync.dataFilesLinkedToBookmark(path, true))
            fnd::FileManager::remove(file);
    }
    startPhase(0, std::move(entries));
}

void DropboxSync::syncUploadStartData2()
{
    // These are the two extensions resentOnly keeps, so an overwrite deletes no data file of a
    // kind this phase doesn't send.
    startPhase(4, localFiles(fnd::path::appendingPathComponent(m_sync.localFolder(), "Bookmarks/Data"),
                             { "png", "txt" }));
}

// Depends on the current phase as well as on the path. A record goes to the folder of its
// category, so a.mp3 in Work is looked up as "/Work/a.mp3"; without a category the localized
// "Uncategorized" is used.
std::string DropboxSync::folderOf(std::string const& localPath) const
{
    if (m_f.stateFileEN == 0)
        return "Bookmarks";
    if (m_f.stateFileEN == 4)
        return "Bookmarks/Data";
    std::string const category = m_screen.categoryOfFile(fnd::path::lastPathComponent(localPath));
    return category.empty() ? fnd::localized("Uncategorized") : category;
}

// Asks Dropbox for the file at its destination and branches on the answer: found, the sizes are
// compared; missing, it is uploaded, for a record after a search for its name in other folders;
// 401, the user is signed out. A cancelled request leads to nothing further.
void DropboxSync::checkForDestinationFileUpload(std::string const& localPath, std::string const& folder)
{
    auto client = api();
    if (!client) {
        endSync();
        m_screen.showLoginAlert();
        return;
    }
    std::string const dest = fnd::stringWithFormat("/%@/%@", folder, fnd::path::lastPathComponent(localPath));
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    m_transfer.keepUploadTask(client->getMetadata(
        dest, [weak, localPath, folder, dest](std::optional<svc::DropboxMetadata> const& metadata, DropboxError const& e) {
            auto self = weak.lock();
            if (!self || !self->m_f.isSyncingDrBox)
                return;
            int const phase = self->m_f.stateFileEN;
            if (metadata) {
                char const* mark = phase == 3 ? "%ld(a)" : phase == 0 ? "%ld(b)" : "%ld(d)";
                self->m_screen.setTitle(fnd::stringWithFormat(mark, self->m_f.currentSendingInit));
                self->parseMetadataResponseUpload(metadata->size, metadata->pathDisplay, localPath);
            } else if (e.isRouteError || e.httpStatus == 409) {
                // A record missing at its destination may still lie in another category's folder,
                // so its name is checked first. Bookmark and data files have one fixed folder each
                // and go straight to the upload.
                if (phase == 3)
                    self->sameNameCheck(localPath, folder, dest);
                else
                    self->m_transfer.sendDropBox2();
            } else if (e.httpStatus == 401) {
                self->m_transfer.signOutAfterInvalidToken();
            } else if (e.systemCode != DropboxError::kCancelled) {
                self->m_transfer.freeResources();
                self->m_transfer.stopSendingControls(false);
                self->m_transfer.showErrorMessage(e.description, "");
            }
        }));
}

// Adds the destination to the index as well, so a later local record whose name collates the same
// finds it. If the index holds "/Home/a.mp3" and the destination is "/Work/a.mp3", two paths come
// back and the user is asked.
void DropboxSync::sameNameCheck(std::string const& localPath, std::string const&, std::string const& dest)
{
    // Only this record's name can newly hold copies: the index answers it without a scan of every path.
    auto paths = m_listDBfiles.addAndFind(dest);
    if (paths.size() > 1) {
        auto folders = textMessage(paths);
        // The paths share one collation key, so the map has a single entry and its first one is
        // the record's.
        auto it = folders.begin();
        if (it != folders.end()) {
            checkingLocalFileForDBCopiesInAllCategories(it->second, localPath);
            return;
        }
    }
    m_transfer.sendDropBox2();
}

void DropboxSync::checkingLocalFileForDBCopiesInAllCategories(std::set<std::string> const& folders,
                                                              std::string const& localPath)
{
    // Earlier "for all" answers are used before anything is asked, rename ahead of skip.
    auto& answers = m_transfer.answers();
    if (answers.isRenameUploadAll) {
        keepBothAudio(localPath);
        return;
    }
    if (answers.isSkipUploadAll) {
        skip(false);
        return;
    }
    std::string joined;
    for (auto const& folder : folders)
        joined += fnd::stringWithFormat(joined.empty() ? "%@" : ",%@", folder);
    std::string const title = fnd::stringWithFormat(
        "%@ - %@:%@. %@", fnd::path::lastPathComponent(localPath),
        fnd::localized("contains in several folders on your Dropbox"), joined,
        fnd::localized("Would you like to rename the local recording in order to upload it into Dropbox?"));
    askOneOrSkip(title, "Rename", &DropboxUploadAnswers::isRenameUploadAll,
                 [localPath](DropboxSync& self) { self.keepBothAudio(localPath); },
                 [](DropboxSync& self) { self.skip(false); });
}

// A prompt of "<action>", "Skip" and their "for all" forms; a "for all" sets its answer first.
void DropboxSync::askOneOrSkip(std::string const& title, std::string const& action, bool DropboxUploadAnswers::*forAll,
                               std::function<void(DropboxSync&)> act, std::function<void(DropboxSync&)> skipIt)
{
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    m_screen.askUser(title,
                     { fnd::localized(action), fnd::localized("Skip"), fnd::localized(action + " for all"),
                       fnd::localized("Skip for all") },
                     [weak, forAll, act, skipIt](std::size_t button) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         if (button == 2)
                             self->m_transfer.answers().*forAll = true;
                         if (button == 3)
                             self->m_transfer.answers().isSkipUploadAll = true;
                         // The buttons come in the order action, skip, action for all, skip for
                         // all, so even indexes act and odd ones skip. Button 2 sets its flag and
                         // then acts on this file too.
                         if (button % 2 == 0)
                             act(*self);
                         else
                             skipIt(*self);
                     });
}

// Size is the only thing compared: a local file of 0 bytes or of the same size as the remote one
// is passed over. Otherwise records and bookmark files follow a saved answer or ask, while data
// files are sent without a question.
void DropboxSync::parseMetadataResponseUpload(std::int64_t remoteSize, std::string const& remotePath,
                                              std::string const& localPath)
{
    std::int64_t const size = localSize(localPath);
    int const phase = m_f.stateFileEN;
    if (size == 0 || size == remoteSize) {
        goOn();
        return;
    }
    auto& answers = m_transfer.answers();
    if (phase == 3) {
        if (answers.isOverUploadAll)
            overWriteAudio(fnd::path::lastPathComponent(remotePath));
        else if (answers.isKeepBothUploadAll)
            keepBothAudio(localPath);
        else if (answers.isSkipUploadAll)
            skip(true);
        else
            recordPrompt(localPath, fnd::path::lastPathComponent(remotePath));
    } else if (phase == 0) {
        // Bookmark files have no "keep both": a saved answer of that kind doesn't count here, and
        // the prompt appears.
        if (answers.isOverUploadAll) {
            overWriteBookmark(localPath);
        } else if (answers.isSkipUploadAll) {
            // Noted before skip, which may end the list and begin the next listing at once.
            noteUnsettledBookmarkFile();
            skip(true);
        } else {
            bookmarkPrompt(localPath);
        }
    } else {
        m_transfer.sendDropBox2();
    }
}

void DropboxSync::recordPrompt(std::string const& localPath, std::string const& remoteName)
{
    std::string const title = fnd::stringWithFormat(
        "%@ - %@", fnd::path::lastPathComponent(localPath),
        fnd::localized("The recording with the same name exists on your Dropbox. What would you like to do with the "
                       "recording?"));
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    m_screen.askUser(title,
                     { fnd::localized("Overwrite"), fnd::localized("Keep both"), fnd::localized("Skip"),
                       fnd::localized("Overwrite for all"), fnd::localized("Keep both for all"),
                       fnd::localized("Skip for all") },
                     [weak, localPath, remoteName](std::size_t button) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         auto& answers = self->m_transfer.answers();
                         if (button == 3)
                             answers.isOverUploadAll = true;
                         if (button == 4)
                             answers.isKeepBothUploadAll = true;
                         if (button == 5)
                             answers.isSkipUploadAll = true;
                         // The "for all" buttons repeat the first three in the same order, so the
                         // remainder gives the action: button 4 sets keep both for all, and 4 % 3
                         // = 1 keeps both for this record.
                         switch (button % 3) {
                         case 0: self->overWriteAudio(remoteName); break;
                         case 1: self->keepBothAudio(localPath); break;
                         default: self->skip(true); break;
                         }
                     });
}

void DropboxSync::bookmarkPrompt(std::string const& localPath)
{
    std::string const title = fnd::stringWithFormat(
        "%@ - %@", fnd::path::lastPathComponent(localPath),
        fnd::localized("The bookmark file with the same name exists on your Dropbox. What would you like to do with "
                       "the bookmark file?"));
    askOneOrSkip(title, "Overwrite", &DropboxUploadAnswers::isOverUploadAll,
                 [localPath](DropboxSync& self) { self.overWriteBookmark(localPath); },
                 [](DropboxSync& self) {
                     self.noteUnsettledBookmarkFile();
                     self.skip(true);
                 });
}

void DropboxSync::goOn()
{
    // Read before the phase may be reset to -1 below, because nextListingAfter needs the phase
    // that has just ended.
    int const phase = m_f.stateFileEN;
    // With three files the index goes 0, 1, 2; at 2 the test 2 < 2 fails and the list ends with
    // the index still on the last file.
    if (m_f.currentSendingInit < m_f.countToSendInit - 1) {
        ++m_f.currentSendingInit;
        std::string const next = m_f.mainArr[std::size_t(m_f.currentSendingInit)];
        checkForDestinationFileUpload(next, folderOf(next));
        return;
    }
    if (phase == 3)
        m_transfer.answers().clear();
    m_transfer.endQueueDisplay();
    if (m_f.isAutoDropBox)
        m_f.stateFileEN = -1;
    nextListingAfter(phase);
}

// Passes over the current file. Unlike goOn it raises the index before the test, so after the last
// of three files it stands at 3.
void DropboxSync::skip(bool touchToolBar)
{
    int const phase = m_f.stateFileEN;
    ++m_f.currentSendingInit;
    if (m_f.currentSendingInit < m_f.countToSendInit) {
        std::string const next = m_f.mainArr[std::size_t(m_f.currentSendingInit)];
        checkForDestinationFileUpload(next, folderOf(next));
        return;
    }
    // The end of the list: as when it ends with a file found equal, so that no flag or stop image stays behind.
    m_transfer.endQueueDisplay(touchToolBar);
    if (m_f.isAutoDropBox)
        m_f.stateFileEN = -1;
    nextListingAfter(phase);
}

void DropboxSync::overWriteAudio(std::string const& fileName)
{
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    // The upload waits for the deletions, so it never meets one half done.
    deleteDBfiles(resentOnly(m_sync.filesToDeleteOnDropBox(fileName)), [weak] {
        // The sync may have been stopped while the deletions ran; then nothing is sent.
        if (auto self = weak.lock(); self && self->m_f.isSyncingDrBox)
            self->m_transfer.sendDropBox2();
    });
}

void DropboxSync::overWriteBookmark(std::string const& localPath)
{
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    deleteDBfiles(resentOnly(m_sync.dataFilesLinkedToBookmark(localPath, false)), [weak] {
        if (auto self = weak.lock(); self && self->m_f.isSyncingDrBox)
            self->m_transfer.sendDropBox2();
    });
}

// Renames the local record and looks it up again under its new name, at the same place in the
// queue. The new name goes through the whole check, so it is compared and searched for like any
// other.
void DropboxSync::keepBothAudio(std::string const& localPath)
{
    std::string const name = fnd::path::lastPathComponent(localPath);
    std::string const newName = keepBothName(name, m_sync.timeStamp());
    std::string const newPath =
        fnd::path::appendingPathComponent(fnd::path::deletingLastPathComponent(localPath), newName);
    auto const index = m_f.currentSendingInit;
    bool const inList = index >= 0 && index < std::int64_t(m_f.mainArr.size());
    if (inList)
        m_f.mainArr[std::size_t(index)] = newPath;
    m_sync.renameTrackLocalWithoutDropBoxSync(localPath, newName);
    // Success is read from the disk: the new file has to exist and the old one has to be gone.
    if (!fnd::FileManager::exists(newPath) || fnd::FileManager::exists(localPath)) {
        // Refused (its own alert said why): the entry keeps its old path and the record is passed over.
        if (inList)
            m_f.mainArr[std::size_t(index)] = localPath;
        skip(true);
        return;
    }
    checkForDestinationFileUpload(newPath, folderOf(newPath));
}

// Deletes the paths one after the other, each answer starting the next, and then calls done. It
// also calls done at once for an empty list or when signed out. A cancelled request or a destroyed
// sync ends the chain without it.
void DropboxSync::deleteDBfiles(std::vector<std::string> paths, std::function<void()> done)
{
    if (paths.empty()) {
        done();
        return;
    }
    auto client = api();
    if (!client) {
        done();
        return;
    }
    // Copied out before the rest of the list is moved into the callback, which hands it on to the
    // next round.
    std::string const path = paths.front();
    paths.erase(paths.begin());
    std::weak_ptr<DropboxSync> weak = weak_from_this();
    m_transfer.keepUploadTask(client->deleteV2(
        path, [weak, paths = std::move(paths), done](std::optional<svc::DropboxMetadata> const& deleted,
                                                     DropboxError const& e) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            // A path that is already missing counts as deleted, so the chain goes on.
            if (deleted || e.isRouteError || e.httpStatus == 409)
                self->deleteDBfiles(std::move(paths), done);
            else if (e.systemCode != DropboxError::kCancelled)
                done();   // another failure ends the deletions; the upload meets what is left
        }));
}

}
