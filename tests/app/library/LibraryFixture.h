#pragma once
#include <string>

#include "VORNMurmurcase/library/LibraryState.h"
#include "support/TempDir.h"

namespace testing_support {

// The controller members the library's operations bind, over a fresh sandbox (Documents, settings, iCloud
// container) in a temporary folder, with a strings table for the naming tokens and the reserved names.
struct LibraryFixture {
    LibraryFixture();
    ~LibraryFixture();

    LibraryState state();
    std::string documents() const;
    std::string icloudDocuments() const;
    // Creates an empty file (and its folders) below the local root.
    void touch(std::string const& relativePath) const;
    // Simulates a restart of the settings and key-value stores: both are read back from disk.
    void restartStores() const;

    TempDir sandbox;
    TempDir bundle;
    bool isIcloud = false;
    bool isAutoDropBox = false;
    std::string strFolderName;
    std::string strCategoryName;
    MyMap i_files_categories;
    std::string strRecordingPathName;
    FileRepresentationList iCloudFiles;
    FileRepresentationList iCloudDeletedFiles;
};

}
