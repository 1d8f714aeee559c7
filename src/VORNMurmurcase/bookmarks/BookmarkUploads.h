#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/LibraryState.h"

// The Dropbox upload queue as the main screen controller keeps it, bound for one call: the sync phase
// (`stateFileEN` -1 when none), the sync and transfer flags, the queue and its counters. Main thread only.
namespace bm {

struct UploadQueue {
    std::int32_t stateFileEN;
    bool isSyncingDrBox;
    bool isDownlodingOrUploaDrBox;
    std::vector<std::string>& mainArr;
    std::int64_t& countToSendInit;
    std::int64_t& currentSendingInit;
};

enum class UploadStep { Nothing, Start, Appended };

// Idle: the queue becomes `files` and the caller starts the upload (Start). A plain upload running: the files not
// already waiting in the queue are appended and the count follows (Appended). A sync phase: Nothing.
UploadStep queueUploads(UploadQueue queue, std::vector<std::string> const& files);

// What the auto-save of a record sends, in this order: the record, then its bookmark file and the bookmark file's
// existing notes and photos (full paths); only the record when `bookmarkFile` does not exist.
std::vector<std::string> recordUploadFiles(LibraryState const& state, std::string const& recordPath,
                                           std::string const& bookmarkFile);

}
