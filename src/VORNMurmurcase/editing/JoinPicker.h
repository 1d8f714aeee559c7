#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

// Which records can be joined to a record: the same audio format exactly, read from the files' headers.
namespace edit {

struct RecordFormat {
    float sampleRate = 0;   // hertz; 0 when unreadable
    int bits = 0;           // bits per sample; 0 for MP3 and when unreadable
    int channels = 0;
    int bitrate = -1;       // bits per second; -1 when unreadable
    bool operator==(RecordFormat const&) const = default;
};

// From the file's headers only.
RecordFormat readRecordFormat(std::string const& path);

// The items that `checkedPath` can be joined with, in their order: not the checked record itself, the same
// extension (letter case mattering) and the same format. One header read per item.
std::vector<std::shared_ptr<TTrackrInfo>> joinCandidates(std::vector<std::shared_ptr<TTrackrInfo>> const& items,
                                                         std::string const& checkedPath);

}
