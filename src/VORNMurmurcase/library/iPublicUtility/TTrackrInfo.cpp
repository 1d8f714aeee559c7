#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/UserDefaults.h"

TTrackrInfo::TTrackrInfo(std::string name, std::string dir, std::string ext)
    : m_name(std::move(name)), m_dir(std::move(dir)), m_ext(std::move(ext)), m_creationDate(fnd::Date::now())
{
}

std::string TTrackrInfo::dir() const
{
    if (fnd::UserDefaults::standard().boolForKey("isIcloud")) {
        if (auto root = LibraryLocations::getRootiCloudURL())
            return *root;
    }
    return m_dir;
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
    bool mp3 = m_ext == "mp3" || m_ext == "MP3";
    return LibraryLocations::getRootLocalURL() + (mp3 ? "/insert.mp3" : "/insert.wav");
}
