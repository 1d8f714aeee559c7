#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "foundation/Value.h"

// The category map: category names in map order, each with the file names (with extension) of its records in the
// order they were added. A record stands in at most one category; the localized "All" and "Uncategorized" are
// never categories, and no name that could not be a path component is taken. Names are the same when the
// locale-aware comparison answers equal; look-ups go through hash indexes kept beside the ordered lists. Owned by
// the main screen controller; main thread only.
class MyMap {
public:
    MyMap() = default;   // init

    // addObject:forKey: false for a reserved or unsafe category, an unsafe file name, or a file that already has a
    // category; otherwise appends the file, creating the category at the end when there is none of that name.
    bool addObject(std::string const& file, std::string const& category);
    // addKey: an empty category at the end, unless the name is reserved, unsafe or taken.
    void addKey(std::string const& category);
    bool isTheKey(std::string const& category) const;
    // "" when the index is not below size().
    std::string keyByIndex(std::int64_t index) const;
    // The first category that holds the file; "" when none does.
    std::string findKeyByValue(std::string const& file) const;
    // belongsTheValue:toKey: for the localized "Uncategorized", whether no category holds the file.
    bool belongsTheValue(std::string const& file, std::string const& category) const;
    std::int64_t quantityByKey(std::string const& category) const;
    // countAllTracks minus the records filed in categories.
    std::int64_t untitledTracks() const;
    // First occurrence only; nothing when absent.
    void removeValue(std::string const& file);
    // changeValue:with: the first occurrence takes the new name; nothing when absent or the new name is unsafe.
    void changeValue(std::string const& file, std::string const& newFile);
    void deleteValueByKey(std::string const& category);
    // renameKey:withNewName: false when no category has the name, and when the new name is reserved, unsafe or
    // the name of another category (the map never holds one name twice).
    bool renameKey(std::string const& name, std::string const& newName);
    // By name, case-insensitively; each category keeps its files.
    void sort();

    // Removes every file name that is not among `existing`; answers how many.
    std::size_t removeValuesNotIn(lib::detail::NameIndex<bool> const& existing);

    std::vector<std::string> const& keyArr() const { return m_keyArr; }
    void setKeyArr(std::vector<std::string> keys);
    std::vector<std::vector<std::string>> const& valueArr() const { return m_valueArr; }
    void setValueArr(std::vector<std::vector<std::string>> values);
    std::int64_t size() const { return std::int64_t(m_keyArr.size()); }
    std::int64_t countAllTracks() const { return m_countAllTracks; }
    void setCountAllTracks(std::int64_t v) { m_countAllTracks = v; }
    bool needDelete() const { return m_needDelete; }
    void setNeedDelete(bool v) { m_needDelete = v; }

    // encodeWithCoder: / initWithCoder: the archive holds the class name and "keyArr" and "valueArr" only.
    // Decoding answers nullopt for anything else than a list of strings and a list of string lists of the same
    // length; reserved, unsafe and repeated category names are dropped with their lists, and unsafe or repeated
    // file names are dropped.
    fnd::Data encode() const;
    static std::optional<MyMap> decode(fnd::Data const& archive);

private:
    std::optional<std::size_t> indexOfKey(std::string const& category) const;
    std::optional<std::size_t> categoryOfFile(std::string const& file) const;
    void invalidate() { m_indexValid = false; }
    void buildIndexes() const;

    std::vector<std::string> m_keyArr;
    std::vector<std::vector<std::string>> m_valueArr;
    std::int64_t m_countAllTracks = 0;
    bool m_needDelete = false;

    // Name -> first index in map order.
    mutable lib::detail::NameIndex<std::size_t> m_keyIndex;
    mutable lib::detail::NameIndex<std::size_t> m_fileIndex;
    mutable bool m_indexValid = true;
    mutable bool m_repeatedFiles = false;   // a file stands twice (only after setValueArr)
};

namespace lib {

// The localized reserved names.
std::string allCategoryName();
std::string uncategorizedName();
bool isReservedCategoryName(std::string const& name);

}
