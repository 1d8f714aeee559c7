#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/DropboxSyncDownload.h"
#include "VORNMurmurcase/cloudsync/DropboxTransfer.h"

namespace svc {
struct DropboxListResult;
}

namespace cloudsync {

// Remote paths by file name under the locale-aware equality, kept current as paths are added.
class DropboxNameIndex {
public:
    void clear();
    void add(std::string const& path);
    // Every path whose last component equals `name`, in the order they were added.
    std::vector<std::string> pathsFor(std::string const& name) const;
    // add(path), then pathsFor its name, with the name's key made once.
    std::vector<std::string> addAndFind(std::string const& path);
    std::vector<std::string> const& paths() const { return m_paths; }

private:
    std::vector<std::string> m_paths;
    std::vector<std::string> pathsForKey(std::string const& key) const;
    std::multimap<std::string, std::size_t> m_byKey;   // collation key of the name -> index in m_paths
};

// The remote paths of every local record name that more than one remote path holds (checkForCopiesOnDB:).
std::vector<std::string> checkForCopiesOnDB(DropboxNameIndex const& remote, std::vector<std::string> const& localNames);
// File name -> the folders (first path component) that hold it, for each name of `paths` (textMessage:). The key
// is the name as its first path spells it.
std::map<std::string, std::set<std::string>> textMessage(std::vector<std::string> const& paths);
// The same-name alert's message, names in numeric order.
std::string sameNameMessage(std::map<std::string, std::set<std::string>> const& folders);
// "<base>_<stamp>.<ext>" of a record's file name, the stamp being "yyyyMMddHH:mm:ss".
std::string keepBothName(std::string const& fileName, std::string const& stamp);

// What the sync asks of the library and the screen beyond the transfer's own needs. Main thread.
class DropboxSyncScreen {
public:
    virtual ~DropboxSyncScreen() = default;
    // The local documents folder (records at its top, "Bookmarks", "Bookmarks/Data").
    virtual std::string localFolder() = 0;
    // The bookmark file and its existing data files, local paths or Dropbox paths; none when it does not exist.
    virtual std::vector<std::string> dataFilesLinkedToBookmark(std::string const& path, bool local) = 0;
    // A record's remote copies: /<category>/<name>, its bookmark file and data files.
    virtual std::vector<std::string> filesToDeleteOnDropBox(std::string const& recordName) = 0;
    virtual bool isLocalAudioFileDorBookmark(std::string const& bookmarkPath) = 0;
    // The note and photo file names a local bookmark file names, read once; nullopt when it cannot be read (and so,
    // for a screen that reads none, the clean-up deletes nothing).
    virtual std::optional<std::vector<std::string>> dataFileNamesOfBookmark(std::string const&) { return std::nullopt; }
    // Renames the local record with its bookmark file and category entry (alerts of its own when refused).
    virtual void renameTrackLocalWithoutDropBoxSync(std::string const& oldPath, std::string const& newName) = 0;
    // The current local time as "yyyyMMddHH:mm:ss".
    virtual std::string timeStamp() = 0;
    // A sync began: the screen shows it and the device is kept awake.
    virtual void syncBegan() = 0;
    virtual void log(std::string const& line) = 0;
};

// The two-way Dropbox sync's driver and its upload phases: the phases 3, 2, 0, 1, 4, 5 over paged listings of the
// app folder, the uploads of local records, bookmark files and their data files that Dropbox lacks, the prompts at
// a file of another size and at a record whose name other remote folders hold, and the same-name stop, and the
// download phases of the server's records, bookmark files and data files (DropboxSyncDownload.cpp). Main thread
// only.
class DropboxSync : public DropboxSyncSteps, public std::enable_shared_from_this<DropboxSync> {
public:
    static std::shared_ptr<DropboxSync> make(DropboxScreenFields fields, DropboxTransferScreen& screen,
                                             DropboxSyncScreen& syncScreen, DropboxTransfer& transfer,
                                             DropboxTransfer::ApiSource api);
    ~DropboxSync() override;

    void syncStart2();
    void syncStop2();
    void getDBList(std::vector<std::string> const& extensions, int stateSync) override;
    void checkForDestinationFileUpload(std::string const& localPath, std::string const& folder) override;

    void syncUploadStartAudio2();
    void syncUploadStartBookmarks2();
    void syncUploadStartData2();
    // Deletes the remote paths one after the other (409 counts as done), then runs `done` either way.
    void deleteDBfiles(std::vector<std::string> paths, std::function<void()> done);
    // The clean-up at the end of a sync that downloaded data files: notes and photos (lower-case "txt" and "png")
    // of Bookmarks/Data that no local bookmark file names go locally and on Dropbox. Nothing goes when this sync
    // left a bookmark file of another size unsettled or a local bookmark file cannot be read.
    void checkForDBDataFilePresent();

    // A bookmark file of another size was left as it was (skipped) on one side: the local bookmark files then need
    // not name every note and photo the server's still use, so the clean-up at the sync's end deletes nothing.
    void noteUnsettledBookmarkFile() { m_unsettledBookmarkFile = true; }
    bool hasUnsettledBookmarkFile() const { return m_unsettledBookmarkFile; }

    // A server file of a download phase's listing.
    struct Remote {
        std::string path;
        std::int64_t size;
    };
    // A download phase (2, 1 or 5) over the server files of its complete listing, from the first.
    void beginDownloadPhase(int phase, std::vector<Remote> files);
    // The record list the download phases keep current; without one (none set) records arrive unlisted.
    void setDownloadScreen(DropboxDownloadScreen* screen) { m_down = screen; }   // not owned
    // The download phases: examine the entry at currentSendingInit of phase 2, 1 or 5.
    void checkForLocalPresentFileToDownloadAudio2();
    void checkForLocalPresentFileToDownloadBookmark2();
    void checkForLocalPresentFileToDownloadData2();
    // After a placed or settled entry: the next entry, or the phase's end.
    void advanceDownload();
    // Leftover "<name>.download" files of the three local folders go.
    void removeStaleDownloads();
    // The orphan check of a bookmark file the device did not have, just put in place: without its record it goes,
    // with its server copy and those of its data files. Then the walk goes on.
    void checkForDBfilePresent(std::string const& bookmarkPath);

    DropboxNameIndex const& listDBfiles() const { return m_listDBfiles; }
    bool isOverDownloadAll = false;
    bool isSkipDownloadAll = false;
    bool needToCheckData = false;

private:
    DropboxSync(DropboxScreenFields fields, DropboxTransferScreen& screen, DropboxSyncScreen& syncScreen,
                DropboxTransfer& transfer, DropboxTransfer::ApiSource api);
    void listPage(std::optional<svc::DropboxListResult> const& page, bool first, std::vector<std::string> exts,
                  int phase, std::string const& failure, long status, bool routeError, bool notFound);
    void listingDone(int phase);
    void endSync();
    void startPhase(int phase, std::vector<std::string> entries);
    std::string folderOf(std::string const& localPath) const;
    void parseMetadataResponseUpload(std::int64_t remoteSize, std::string const& remotePath,
                                     std::string const& localPath);
    void sameNameCheck(std::string const& localPath, std::string const& folder, std::string const& dest);
    void checkingLocalFileForDBCopiesInAllCategories(std::set<std::string> const& folders,
                                                     std::string const& localPath);
    void goOn();
    void overWriteAudio(std::string const& fileName);
    void overWriteBookmark(std::string const& localPath);
    void keepBothAudio(std::string const& localPath);
    void skip(bool touchToolBar);
    void recordPrompt(std::string const& localPath, std::string const& remoteName);
    void bookmarkPrompt(std::string const& localPath);
    void askOneOrSkip(std::string const& title, std::string const& action, bool DropboxUploadAnswers::*forAll,
                      std::function<void(DropboxSync&)> act, std::function<void(DropboxSync&)> skipIt);
    void nextListingAfter(int phase);
    void clearAnswers();
    std::shared_ptr<svc::DropboxApi> api() const { return m_api(); }
    void examineDownload();
    std::string downloadFolder() const;
    void downloadNewFile(std::string const& name, std::string const& category);
    void overwriteSubDownload();
    void askDownload(std::string const& name, std::int64_t localSize, std::int64_t serverSize);
    void overwriteDownload();
    void skipDownload();
    void download(std::string const& temporary, bool newRecord);
    void downloadingHasFinishedOk(std::string const& temporary, bool newRecord);
    void downloadFailed(std::string const& temporary, bool newRecord, std::string const& message);
    bool placeDownloadedFile(std::string const& temporary, std::string const& finalPath, std::string& failure);
    void endDownloadPhase(int phase);
    bool listShows(std::string const& category);
    // A prompt's answer still belongs to the entry it was shown for.
    bool answerIsDue(std::uint64_t serial, int phase) const
    {
        return m_f.isSyncingDrBox && m_f.stateFileEN == phase && m_downloadSerial == serial;
    }

    DropboxScreenFields m_f;
    DropboxTransferScreen& m_screen;
    DropboxSyncScreen& m_sync;
    DropboxTransfer& m_transfer;
    DropboxTransfer::ApiSource m_api;
    DropboxNameIndex m_listDBfiles;
    std::vector<Remote> m_remote;   // the listing of a download phase
    bool m_unsettledBookmarkFile = false;   // since this sync began
    DropboxDownloadScreen* m_down = nullptr;
    DropboxLocalNames m_localNames;   // of the running download phase's folder
    std::uint64_t m_downloadSerial = 0;   // the download (or prompt) whose answer is awaited
    std::string m_conflictPath;           // the local file the current entry was found equal to by name
};

}
