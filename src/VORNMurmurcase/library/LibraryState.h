#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VORNMurmurcase/cloudsync/FileRepresentation.h"
#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"

using FileRepresentationList = std::shared_ptr<std::vector<FileRepresentation>>;

// The main screen controller's members that the record library's operations read and write: the library mode and
// folder, the category shown, the category map, the path being recorded and the iCloud lists. The controller keeps
// the members; an operation gets them bound here for the length of the call. Main thread only.
struct LibraryState {
    bool const& isIcloud;
    bool const& isAutoDropBox;
    std::string const& strFolderName;   // the library root in force; "" while not set
    std::string& strCategoryName;       // the category shown
    MyMap& i_files_categories;
    std::string& strRecordingPathName;
    // Null until the first gathering of the iCloud metadata query; replaced whole by every pass.
    FileRepresentationList const& iCloudFiles;
    FileRepresentationList const& iCloudDeletedFiles;
};
