#pragma once
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Status.h"

namespace icloud {

// The versions of an item of the container. The current version is the item's file itself; every other version
// is a file in the stand-in's versions folder of the item (.versions/<path below the container>/<id>) with a small
// record beside it (<id>.json: modification date, conflict, resolved). A version file without a record is an
// unresolved conflict from another device, dated by its file. Main thread (the screens call it there).
class FileVersion {
public:
    static std::optional<FileVersion> currentVersionOfItemAtURL(std::string const& url);
    // In the order the store lists them (by identifier).
    static std::vector<FileVersion> otherVersionsOfItemAtURL(std::string const& url);
    static std::vector<FileVersion> unresolvedConflictVersionsOfItemAtURL(std::string const& url);
    static fnd::Status removeOtherVersionsOfItemAtURL(std::string const& url);

    // Makes this version the item's content: copied to a temporary beside the item, then renamed over it.
    fnd::Status replaceItemAtURL(std::string const& url) const;
    std::string const& URL() const { return m_url; }
    fnd::Date modificationDate() const { return m_date; }
    bool isConflict() const { return m_conflict; }
    bool isResolved() const { return m_resolved; }
    fnd::Status setResolved(bool resolved);
    // The same version of the same item.
    bool operator==(FileVersion const& other) const { return m_url == other.m_url && m_id == other.m_id; }

private:
    std::string m_url;     // where its content lies
    std::string m_id;      // "" for the current version
    std::string m_record;  // the record's path; "" for the current version
    fnd::Date m_date;
    bool m_conflict = false;
    bool m_resolved = false;
};

}
