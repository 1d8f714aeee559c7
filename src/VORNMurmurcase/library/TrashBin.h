#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"
#include "VORNMurmurcase/library/LibraryState.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfoDeleted.h"

// The bin: deleting records into it with their bookmark files and data, listing it, putting records back and
// deleting them for ever. Records lie in Deleted/<category>/, their bookmark files in Deleted/Bookmarks and the
// data in Deleted/Bookmarks/Data. Local forms run wholly on the main thread; the iCloud forms move and remove
// files on background queues under file coordination and hand every change of the lists and the map to the main
// thread.
namespace lib {

// The bin folder of records in no category; it does not follow the language, the screens show the localized
// "Uncategorized" for it.
inline constexpr char const* kUncategorizedBinFolder = "Uncategorized";

// The bin folder for a category of the map ("" for none).
std::string binFolderForCategory(std::string const& category);
// The category a bin folder stands for: the localized "Uncategorized" for the fixed folder (and for a folder
// named like the localized text), the folder's name otherwise.
std::string categoryOfBinFolder(std::string const& folder);
bool isUncategorizedBinCategory(std::string const& category);

// The controller's list of Dropbox paths waiting for deletion (its own, not the upload queue).
struct DropboxDeleteQueue {
    std::vector<std::string>& paths;
};

// Local deletion of the record at `path` (a file directly in the library root). False when the record could not
// be moved into the bin; nothing else changes then. With Dropbox auto-save on, the record's remote copies are
// queued; `startDeletions` tells whether the caller should start the Dropbox deletions.
bool deleteTrackLocal(LibraryState& state, std::string const& path, DropboxDeleteQueue queue, bool& startDeletions);

// iCloud deletion: returns at once. `category` is the record's category ("" for none). On the main thread,
// `recordMoved(name)` follows the record's move (remove it from the map and store), then `finished(name)` follows
// the moves of its bookmark file and data (drop it from the iCloud list and the record list). Neither runs when the
// record could not be moved.
void deleteTrackiCloud(std::string const& path, std::string const& category,
                       std::function<void(std::string const& name)> recordMoved,
                       std::function<void(std::string const& name)> finished);

using BinList = std::vector<std::shared_ptr<TTrackrInfoDeleted>>;

// The local bin: the mp3 and wav files (lower case only) one folder or more below Deleted, each with its bookmark
// file of Deleted/Bookmarks, dated by the binned file's modification date, newest first.
BinList gettingDeletetInfo();
// The iCloud bin from the metadata lists: `deleted` the bin's records, `bookmarks` every bookmark file.
BinList gettingDeletetIcloudInfo(std::vector<FileRepresentation> const& deleted,
                                 std::vector<FileRepresentation> const& bookmarks);
// Newest first; entries without a date (0) last.
void sortBinNewestFirst(BinList& list);

// What putting a record back asks of the main screen: create a category again and file the record in the list.
struct PutBackHost {
    MyMap& categories;
    std::function<void(std::string const& path, std::string const& category)> importTrackToCategory;
};

// Local put back of one entry into the local root. False when the record could not be moved back (a record of
// that name is in the library); the record, its bookmark file and its data then stay in the bin.
bool putBackTrack(TTrackrInfoDeleted const& entry, PutBackHost const& host);
// Moves the data of a bookmark file just put back from the local bin data folder to Bookmarks/Data. A data file
// another binned bookmark file still names is copied, so that one keeps it.
void putBackDataFromBookmarkLocal(std::string const& bookmarkPath);
// Local deletion for ever of one entry: its data, its bookmark file, its record. False when the record is still
// there afterwards.
bool deleteBinnedTrack(TTrackrInfoDeleted const& entry);
// Removes the data of a binned bookmark file from the bin data folder, except files another binned bookmark file
// names.
void deleteDataForBookmarkLocal(std::string const& bookmarkPath);

// Local put back and delete of every checked entry, last to first. An entry that succeeds leaves the list; one that
// fails stays, still checked. Both answer how many failed.
int putBackChecked(BinList& list, PutBackHost const& host);
int deleteChecked(BinList& list);

// The iCloud twins, one checked entry per step, each step's files on a background queue, the next step started
// from the main thread. The run holds the list (shared with the screen) and goes on after the screen closes. Its
// first failure ends it with that entry still in the list and checked.
class BinRun : public std::enable_shared_from_this<BinRun> {
public:
    enum class Kind { PutBack, Delete };
    struct Host {
        // Main thread, after an entry's files were put back (`destination` the record's new path) or deleted:
        // re-create the category and import the record (put back only), drop the entry from the iCloud bin list.
        std::function<void(TTrackrInfoDeleted const& entry, std::string const& destination)> entryDone;
        // Main thread, once: `failed` when the run stopped at an entry.
        std::function<void(bool failed)> finished;
    };

    static std::shared_ptr<BinRun> start(Kind kind, std::shared_ptr<BinList> list, Host host);

private:
    BinRun(Kind kind, std::shared_ptr<BinList> list, Host host);
    void step();
    void stepDone(std::shared_ptr<TTrackrInfoDeleted> entry, std::string destination, bool ok);

    Kind m_kind;
    std::shared_ptr<BinList> m_list;
    Host m_host;
};

// The iCloud list without its first entry whose last path component is `name`: a new list, so that holders of the
// old one keep what they read.
FileRepresentationList removingByName(FileRepresentationList const& list, std::string const& name);

}
