#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

// One pass over a records folder: the items of a category with their sizes and creation dates, in the folder's
// order, from the attributes the walk already has (no further call per file), and the count of every record of
// the folder. Only the top of the folder is read. Any thread; the map is only read.
struct RecordListBuild {
    std::vector<std::shared_ptr<TTrackrInfo>> items;
    std::int64_t total = 0;
};
RecordListBuild buildRecordList(std::string const& folder, std::string const& category, MyMap const& map);
