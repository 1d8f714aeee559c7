/*
 * Puts the library's global services on a temporary folder tree and hands tests a set of state
 * members that the operations under test work on. The constructor points the sandbox and bundle
 * paths at the two temporary folders, then resets the stores, and the destructor undoes this. The
 * services are process-wide, so two fixtures must not be alive at once. The state handed out is
 * tied to the fixture's members, so it must not outlive the fixture.
 */
#include "LibraryFixture.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/FileManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "icloud/Ubiquity.h"

namespace testing_support {

LibraryFixture::LibraryFixture()
{
    fnd::RunLoop::resetMainForTesting(true);
    fnd::Locations::setSandboxForTesting(sandbox.path());
    bundle.write("strings/en.json", R"({
        "delimiter": "%", "yearFormat": "year", "monthFormat": "month", "dayFormat": "day",
        "hourFormat": "hour", "minutesFormat": "min", "secondsFormat": "sec",
        "yearFormatIOS": "yyyy", "monthFormatIOS": "MM", "dayFormatIOS": "dd",
        "hourFormatIOS": "HH", "minutesFormatIOS": "mm", "secondsFormatIOS": "ss"})");
    fnd::Locations::setBundleForTesting(bundle.path());
    icloud::setSignedInForTesting(true);
    LibraryLocations::resetForTesting();
    fnd::UserDefaults::resetStandardForTesting();
    fnd::KeyValueStore::resetDefaultForTesting();
    // Comes after the sandbox path is set and the locations are reset, because the root is derived
    // from them.
    strFolderName = documents();
    strCategoryName = "All";
}

LibraryFixture::~LibraryFixture()
{
    fnd::UserDefaults::resetStandardForTesting();
    fnd::KeyValueStore::resetDefaultForTesting();
    icloud::setSignedInForTesting(std::nullopt);
    LibraryLocations::resetForTesting();
    // The temporary folders are members, so they still exist while this body clears the paths to
    // them.
    fnd::Locations::setBundleForTesting("");
    fnd::Locations::setSandboxForTesting("");
}

LibraryState LibraryFixture::state()
{
    return { isIcloud, isAutoDropBox, strFolderName, strCategoryName, i_files_categories, strRecordingPathName,
             iCloudFiles, iCloudDeletedFiles };
}

std::string LibraryFixture::documents() const
{
    return LibraryLocations::getRootLocalURL();
}

std::string LibraryFixture::icloudDocuments() const
{
    return LibraryLocations::getRootiCloudURL().value_or("");
}

void LibraryFixture::touch(std::string const& relativePath) const
{
    auto path = documents() + "/" + relativePath;
    fnd::FileManager::createDirectory(path.substr(0, path.rfind('/')));
    fnd::FileManager::writeAtomically(path, "");
}

void LibraryFixture::restartStores() const
{
    // Both stores are written out before their instances are dropped, so that the next access
    // finds the values on disk.
    fnd::UserDefaults::standard().synchronize();
    fnd::KeyValueStore::defaultStore().synchronize();
    fnd::UserDefaults::resetStandardForTesting();
    fnd::KeyValueStore::resetDefaultForTesting();
}

}
