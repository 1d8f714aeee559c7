/*
 * Merges files into the caller's upload queue, whose list and counters it changes in place through
 * references, and collects the files that belong to one record.
 */
#include "VORNMurmurcase/bookmarks/BookmarkUploads.h"

#include <algorithm>

#include "VORNMurmurcase/library/BookmarkUpkeep.h"

namespace bm {

UploadStep queueUploads(UploadQueue queue, std::vector<std::string> const& files)
{
    if (queue.stateFileEN != -1 || queue.isSyncingDrBox)
        return UploadStep::Nothing;
    if (!queue.isDownlodingOrUploaDrBox) {
        queue.mainArr.clear();
        for (auto const& f : files)
            if (std::find(queue.mainArr.begin(), queue.mainArr.end(), f) == queue.mainArr.end())
                queue.mainArr.push_back(f);
        queue.countToSendInit = std::int64_t(queue.mainArr.size());
        queue.currentSendingInit = 0;
        return UploadStep::Start;
    }
    // Files already sent may be sent again; one still waiting is not queued twice.
    auto waitingFrom = std::clamp<std::int64_t>(queue.currentSendingInit, 0, std::int64_t(queue.mainArr.size()));
    // With a, b, c queued and a counter of 1, adding a and b appends just a, since b still waits,
    // and the count becomes 4.
    for (auto const& f : files)
        if (std::find(queue.mainArr.begin() + waitingFrom, queue.mainArr.end(), f) == queue.mainArr.end())
            queue.mainArr.push_back(f);
    queue.countToSendInit = std::int64_t(queue.mainArr.size());
    return UploadStep::Appended;
}

std::vector<std::string> recordUploadFiles(LibraryState const& state, std::string const& recordPath,
                                           std::string const& bookmarkFile)
{
    std::vector<std::string> files { recordPath };
    if (bookmarkFile.empty())
        return files;
    // Without a result from the lookup nothing is added, and the record goes alone.
    for (auto const& f : lib::dataFilesLinkedToBookmark(state, bookmarkFile, true).value_or(std::vector<std::string> {}))
        files.push_back(f);
    return files;
}

}
