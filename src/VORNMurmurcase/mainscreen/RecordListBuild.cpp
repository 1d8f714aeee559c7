#include "VORNMurmurcase/mainscreen/RecordListBuild.h"

#include <cctype>
#include <optional>
#include <unordered_set>

#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

namespace {

std::string asciiLower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether file names belong to one category, as MyMap::belongsTheValue answers, without a collation key per
// name of the folder: distinct texts of printable ASCII never compare equal (every such character has its own
// primary or case weight), so those names are matched by their bytes, and only the others by their keys.
class Membership {
public:
    Membership(MyMap const& map, std::string const& category)
        : m_uncategorized(fnd::Locale::compare(category, lib::uncategorizedName()) == 0)
    {
        auto const& keys = map.keyArr();
        auto const& values = map.valueArr();
        for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
            if (!m_uncategorized && fnd::Locale::compare(keys[i], category) != 0)
                continue;
            for (auto const& file : values[i])
                add(file);
            if (!m_uncategorized)
                break;
        }
    }

    bool belongs(std::string const& file) const
    {
        return held(file) != m_uncategorized;
    }

private:
    static bool plainAscii(std::string const& s)
    {
        for (char c : s) {
            if (c < 0x20 || c > 0x7e)
                return false;
        }
        return true;
    }

    void add(std::string const& file)
    {
        if (plainAscii(file)) {
            m_exact.insert(file);
        } else {
            std::string key = fnd::Locale::collationKey(file);
            m_otherKeys.insert(key);
        }
    }

    bool held(std::string const& file) const
    {
        if (m_exact.count(file))
            return true;
        if (plainAscii(file))
            return !m_otherKeys.empty() && m_otherKeys.count(fnd::Locale::collationKey(file));
        std::string key = fnd::Locale::collationKey(file);
        if (m_otherKeys.count(key))
            return true;
        // A name outside plain ASCII may still equal a plain one (an ignorable character inside it): their keys
        // are made the first time such a name comes.
        if (!m_exactKeys) {
            m_exactKeys.emplace();
            for (auto const& name : m_exact)
                m_exactKeys->insert(fnd::Locale::collationKey(name));
        }
        return m_exactKeys->count(key) != 0;
    }

    bool m_uncategorized;
    std::unordered_set<std::string> m_exact;       // plain ASCII names of the held files
    std::unordered_set<std::string> m_otherKeys;   // keys of the other held names
    mutable std::optional<std::unordered_set<std::string>> m_exactKeys;
};

}

RecordListBuild buildRecordList(std::string const& folder, std::string const& category, MyMap const& map)
{
    RecordListBuild build;
    bool all = fnd::Locale::compare(category, lib::allCategoryName()) == 0;
    std::optional<Membership> membership;
    if (!all)
        membership.emplace(map, category);
    // Only the records at the top of the folder: no entry is descended into, so Bookmarks, Deleted and a folder
    // that happens to be named like a record are never walked.
    fnd::FileManager::enumerate(folder, [&](std::string const& relativePath, fnd::FileAttributes const& attributes) {
        std::string ext = asciiLower(fnd::path::pathExtension(relativePath));
        if ((ext != "mp3" && ext != "wav") || !attributes.isRegularFile)
            return fnd::Enumerate::SkipDescendants;
        ++build.total;
        std::string name = fnd::path::lastPathComponent(relativePath);
        if (!all && !membership->belongs(name))
            return fnd::Enumerate::SkipDescendants;
        auto item = std::make_shared<TTrackrInfo>(std::move(name), folder, std::move(ext));
        item->setSize(float(attributes.size));
        item->setCreationDate(attributes.creationDate);
        build.items.push_back(std::move(item));
        return fnd::Enumerate::SkipDescendants;
    });
    return build;
}
