#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"

namespace cloudsync {

// What a copy run tells the main screen; called on the main thread.
struct CopyOutScreen {
    std::function<void()> clearList;   // at the start, once the local folders are there
    std::function<void(std::string const& title)> setTitle;   // the running count: "12/3" after three of twelve
    std::function<void()> rebuild;   // once, after the title was cleared, when every record has been handled
};

// One copy of the iCloud library into the local one ("Keep a Local Copy"): the records of the iCloud list with
// their bookmark files, the bin's records (into their category folders) with theirs, and the notes and photos of
// both. Nothing in the container changes. A local file of the same name is never replaced, and each copy is
// written to a temporary beside its destination and renamed into place, so a failed copy leaves nothing under the
// name. Failures are log lines only; a failed record counts toward the progress like a copied one.
// Started on the main thread; the copies run at most four at a time on the global queue, and the progress reports
// come back to the main thread, where a report that arrives after the rebuild does nothing.
class ICloudCopyOut : public std::enable_shared_from_this<ICloudCopyOut> {
public:
    // The query's lists as its last pass left them (null lists are empty).
    struct Lists {
        FileRepresentationList files;
        FileRepresentationList deletedFiles;
        FileRepresentationList bookmarksDataFiles;
        FileRepresentationList deletedDataFiles;
    };

    // Makes the local Bookmarks, Deleted/Bookmarks, Bookmarks/Data and Deleted/Bookmarks/Data folders (a failure
    // is left to the copies into them), empties the shown list, queues every copy in the lists' order and returns.
    // The run keeps itself alive until its last copy and report are done. Main thread.
    static std::shared_ptr<ICloudCopyOut> start(Lists const& lists, std::string iCloudRoot, std::string localRoot,
                                                CopyOutScreen screen);

    // Records handled so far, copied or not. Any thread.
    std::uint64_t iter() const { return m_iter.load(); }

    ICloudCopyOut(std::string iCloudRoot, std::string localRoot, CopyOutScreen screen);

private:
    enum class Kind { Record, Binned, Data, DeletedData };
    struct Job {
        Kind kind;
        std::string name;
        std::string category;   // binned records only
    };

    void work();
    void run(Job const& job);
    void copyRecord(std::string const& name);
    void copyBinned(std::string const& name, std::string const& category);
    void report(std::string const& title);   // main thread

    std::string const m_iCloudRoot;
    std::string const m_localRoot;
    CopyOutScreen const m_screen;
    std::vector<Job> m_jobs;            // fixed before the first worker starts
    std::uint64_t m_count = 0;          // records in the iCloud list
    std::atomic<std::size_t> m_next { 0 };
    std::atomic<std::uint64_t> m_iter { 0 };
    bool m_wasUpdated = false;          // main thread only
};

// The bin category of a binned record at `url`: the folder below "Deleted" in its path relative to the iCloud root
// ("Deleted/Work/Old.wav" gives "Work"); "" when the record does not lie in a folder of the bin.
std::string getiCloudCategoryName(std::string const& url, std::string const& iCloudRoot);

}
