/*
 * Lists, restores and settles the stored versions of an iCloud item, reading the file system anew
 * on each listing. Each version file is paired with its JSON record, and the conflict list is that
 * listing filtered. A FileVersion is a snapshot: its date and flags are read when it is made, and
 * setResolved() writes them back and updates only the object it is called on.
 */
#include "icloud/FileVersion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/FileManager.h"
#include "foundation/Path.h"
#include "foundation/Value.h"
#include "icloud/MetadataQuery.h"
#include "icloud/Ubiquity.h"

namespace icloud {

namespace {

constexpr char kRecordSuffix[] = ".json";

// Folders and missing files give nullopt, so they count neither as a current nor as another
// version.
std::optional<fnd::Date> modificationOf(std::string const& path)
{
    auto attributes = fnd::FileManager::attributes(path);
    if (!attributes || !attributes->isRegularFile)
        return std::nullopt;
    return attributes->modificationDate;
}

// Empty when there is no container; both callers test for that before using it as a path.
std::string folderOf(std::string const& url)
{
    auto container = ubiquityContainerURL();
    return container ? versionsFolder(*container, url) : std::string();
}

// sizeof includes the closing null, hence the -1. A bare ".json" is not a record, while "a.json"
// is.
bool isRecordName(std::string const& name)
{
    return name.size() > sizeof kRecordSuffix - 1
        && name.compare(name.size() - (sizeof kRecordSuffix - 1), sizeof kRecordSuffix - 1, kRecordSuffix) == 0;
}

}

std::optional<FileVersion> FileVersion::currentVersionOfItemAtURL(std::string const& url)
{
    auto date = modificationOf(url);
    if (!date)
        return std::nullopt;
    FileVersion v;
    v.m_url = url;
    v.m_date = *date;
    return v;
}

std::vector<FileVersion> FileVersion::otherVersionsOfItemAtURL(std::string const& url)
{
    std::vector<FileVersion> out;
    std::string folder = folderOf(url);
    auto names = folder.empty() ? std::nullopt : fnd::FileManager::contentsOfDirectory(folder);
    if (!names)
        return out;
    for (auto const& name : *names) {
        if (isRecordName(name))
            continue;
        std::string path = folder + "/" + name;
        auto date = modificationOf(path);
        if (!date)
            continue;
        FileVersion v;
        v.m_url = path;
        v.m_id = name;
        v.m_record = path + kRecordSuffix;
        v.m_date = *date;
        // These defaults stand when the record is missing or is not a JSON dictionary. A
        // dictionary sets both flags, but the file's date stays unless "modified" is a number.
        v.m_conflict = true;
        if (auto text = fnd::FileManager::readFile(v.m_record)) {
            auto record = fnd::Value::fromJson(*text);
            if (record && record->isDictionary()) {
                v.m_conflict = (*record)["conflict"].boolValue();
                v.m_resolved = (*record)["resolved"].boolValue();
                if ((*record)["modified"].isNumber())
                    v.m_date = fnd::Date { (*record)["modified"].doubleValue() };
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<FileVersion> FileVersion::unresolvedConflictVersionsOfItemAtURL(std::string const& url)
{
    auto all = otherVersionsOfItemAtURL(url);
    // Keeps only versions that are in conflict and not yet resolved, in the order of the listing.
    all.erase(std::remove_if(all.begin(), all.end(), [](FileVersion const& v) { return !v.m_conflict || v.m_resolved; }),
              all.end());
    return all;
}

fnd::Status FileVersion::removeOtherVersionsOfItemAtURL(std::string const& url)
{
    std::string folder = folderOf(url);
    if (folder.empty())
        return fnd::Status::failure("The item is not in iCloud.");
    // No folder means nothing to remove, so a second call succeeds as well.
    if (!fnd::FileManager::exists(folder))
        return {};
    return fnd::FileManager::remove(folder);
}

fnd::Status FileVersion::replaceItemAtURL(std::string const& url) const
{
    if (m_id.empty() && m_url == url)
        return {};   // the current version is the item already
    // Lying in the item's own folder, the temporary can be renamed over it in one step, and
    // readers never meet a half-copied file. For /a/b.txt it is /a/.b.txt.version.
    std::string temp = fnd::path::deletingLastPathComponent(url) + "/." + fnd::path::lastPathComponent(url) + ".version";
    // Clears a leftover of an interrupted run; usually there is none, so the result is ignored.
    fnd::FileManager::remove(temp);
    if (auto copied = fnd::FileManager::copy(m_url, temp); !copied)
        return copied;
    if (std::rename(temp.c_str(), url.c_str()) != 0) {
        // errno is read before the clean-up, which could change it.
        auto status = fnd::Status::fromErrno("The version cannot take the file's place", errno);
        fnd::FileManager::remove(temp);
        return status;
    }
    return {};
}

fnd::Status FileVersion::setResolved(bool resolved)
{
    if (m_record.empty())
        return {};   // the current version is never in conflict
    // The record is written whole from this object's values, so a version that had none gets one
    // that fixes its date and conflict flag.
    fnd::Dictionary record;
    record["modified"] = m_date.seconds;
    record["conflict"] = m_conflict;
    record["resolved"] = resolved;
    if (auto written = fnd::FileManager::writeAtomically(m_record, fnd::Value(record).toJson(true)); !written)
        return written;
    // Changed only after the write succeeded, so a failure leaves the object as it was.
    m_resolved = resolved;
    return {};
}

}
