/*
 * Composes a record's paths from its name and a folder. In iCloud mode the folder is the shared
 * iCloud root, otherwise the one stored in the record; the setting is read at each call, so a
 * switch of mode shows without touching the records.
 */
#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/UserDefaults.h"

TTrackrInfo::TTrackrInfo(std::string name, std::string dir, std::string ext)
    : m_name(std::move(name)), m_dir(std::move(dir)), m_ext(std::move(ext)), m_creationDate(fnd::Date::now())
{
}

std::optional<std::string> TTrackrInfo::folderForAll()
{
    if (fnd::UserDefaults::standard().boolForKey("isIcloud"))
        return LibraryLocations::getRootiCloudURL();
    return std::nullopt;
}

std::string TTrackrInfo::dir() const
{
    if (auto root = folderForAll())
        return *root;
    return m_dir;
}

// Reuses the capacity of `out`, so a loop over many records need not allocate a string for each.
void TTrackrInfo::fileNameInto(std::string& out, std::optional<std::string> const& folder) const
{
    out.assign(folder ? *folder : m_dir);
    out += '/';
    out += m_name;
}

std::string TTrackrInfo::getFileName() const
{
    return dir() + "/" + m_name;
}

std::string TTrackrInfo::getLocalFileName() const
{
    return LibraryLocations::getRootLocalURL() + "/" + m_name;
}

std::string TTrackrInfo::getInsertFullPath() const
{
    if (!m_isInsertState)
        return {};
    // Only these two spellings count: "Mp3" leads to insert.wav.
    bool mp3 = m_ext == "mp3" || m_ext == "MP3";
    return LibraryLocations::getRootLocalURL() + (mp3 ? "/insert.mp3" : "/insert.wav");
}
