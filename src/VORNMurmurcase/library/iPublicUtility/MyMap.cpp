/*
 * Keeps categories as two parallel lists, names and their files, where the same position in both
 * means the same category. Two hash indexes beside them map a category name or a file name to that
 * position. Look-ups rebuild the indexes first when they are marked stale; small changes update
 * them in place, while changes that move positions or replace a list only mark them stale.
 * Encoding writes the two lists alone, and decoding files each entry again through the same checks
 * as a normal addition.
 */
#include "VORNMurmurcase/library/iPublicUtility/MyMap.h"

#include <algorithm>
#include <numeric>

#include "VORNMurmurcase/library/detail/NameKeys.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"


namespace lib {

// The app's language does not change while it runs, so the two names are looked up once.
std::string allCategoryName()
{
    static std::string const name = fnd::localized("All");
    return name;
}

std::string uncategorizedName()
{
    static std::string const name = fnd::localized("Uncategorized");
    return name;
}

bool isReservedCategoryName(std::string const& name)
{
    return fnd::Locale::compare(name, allCategoryName()) == 0 || fnd::Locale::compare(name, uncategorizedName()) == 0;
}

}

namespace {

// A category name also serves as a folder name in the bin, and a reserved one could not be told
// from the screens' own "All" and "Uncategorized".
bool acceptableCategory(std::string const& name)
{
    return fnd::isSafeFileName(name) && !lib::isReservedCategoryName(name);
}

// The file's place in its category's list: the same bytes are found first, so that a long list is keyed only when
// the file is stored under another spelling of its name.
std::vector<std::string>::iterator findFile(std::vector<std::string>& list, std::string const& file)
{
    auto it = std::find(list.begin(), list.end(), file);
    if (it != list.end())
        return it;
    return std::find_if(list.begin(), list.end(), [&](std::string const& f) { return fnd::Locale::compare(f, file) == 0; });
}

}

// Const because the const look-ups call it; it changes only the mutable index members. It hashes
// every category and file name again, so a loop that alternates invalidating changes with look-ups
// pays for the whole map each time.
void MyMap::buildIndexes() const
{
    m_keyIndex.clear();
    m_fileIndex.clear();
    m_repeatedFiles = false;
    // insert refuses an equal name, so a repeated name keeps its first position.
    for (std::size_t i = 0; i < m_keyArr.size(); ++i)
        m_keyIndex.insert(m_keyArr[i], i);
    for (std::size_t i = 0; i < m_valueArr.size(); ++i) {
        for (auto const& file : m_valueArr[i])
            if (!m_fileIndex.insert(file, i))
                m_repeatedFiles = true;
    }
    m_indexValid = true;
}

std::optional<std::size_t> MyMap::indexOfKey(std::string const& category) const
{
    if (!m_indexValid)
        buildIndexes();
    auto const* index = m_keyIndex.find(category);
    return index ? std::optional<std::size_t>(*index) : std::nullopt;
}

std::optional<std::size_t> MyMap::categoryOfFile(std::string const& file) const
{
    if (!m_indexValid)
        buildIndexes();
    auto const* index = m_fileIndex.find(file);
    if (!index || *index >= m_valueArr.size())
        return std::nullopt;
    return *index;
}

// Every check comes before the first change, so a refusal leaves the map as it was.
bool MyMap::addObject(std::string const& file, std::string const& category)
{
    if (!acceptableCategory(category) || !fnd::isSafeFileName(file))
        return false;
    if (categoryOfFile(file))
        return false;
    // Both look-ups have now run, so the indexes are up to date and can be extended in place
    // below.
    auto index = indexOfKey(category);
    if (!index) {
        index = m_keyArr.size();
        m_keyArr.push_back(category);
        m_keyIndex.insert(category, *index);
    }
    // The list of lists can be shorter than the names, as for a new category: with 2 categories
    // the new one gets index 2, and the lists grow to 3.
    if (*index >= m_valueArr.size())
        m_valueArr.resize(*index + 1);
    m_valueArr[*index].push_back(file);
    m_fileIndex.insert(file, *index);
    return true;
}

void MyMap::addKey(std::string const& category)
{
    if (!acceptableCategory(category) || indexOfKey(category))
        return;
    // Taken before the name is appended, the size is the position the name is about to get. The
    // indexOfKey call above has already refreshed the index.
    m_keyIndex.insert(category, m_keyArr.size());
    m_keyArr.push_back(category);
    if (m_valueArr.size() < m_keyArr.size())
        m_valueArr.resize(m_keyArr.size());
}

bool MyMap::isTheKey(std::string const& category) const
{
    return indexOfKey(category).has_value();
}

std::string MyMap::keyByIndex(std::int64_t index) const
{
    if (index < 0 || index >= size())
        return {};
    return m_keyArr[std::size_t(index)];
}

std::string MyMap::findKeyByValue(std::string const& file) const
{
    auto index = categoryOfFile(file);
    // The position comes from the file lists, which can outnumber the names when the two were set
    // separately; such a list has no name to answer.
    return index && *index < m_keyArr.size() ? m_keyArr[*index] : std::string();
}

bool MyMap::belongsTheValue(std::string const& file, std::string const& category) const
{
    // Looked up first for the reserved name too; the look-up also refreshes m_repeatedFiles, which
    // is read below.
    auto fileIndex = categoryOfFile(file);
    if (fnd::Locale::compare(category, lib::uncategorizedName()) == 0)
        return !fileIndex;
    if (!fileIndex)
        return false;
    // With no repeats, the indexed category is the only one that can hold the file, so one
    // comparison settles it.
    if (!m_repeatedFiles)
        return fnd::Locale::compare(m_keyArr[*fileIndex], category) == 0;
    // A file that stands twice: look in every category of that name.
    for (std::size_t i = 0; i < m_keyArr.size() && i < m_valueArr.size(); ++i) {
        if (fnd::Locale::compare(m_keyArr[i], category) != 0)
            continue;
        for (auto const& f : m_valueArr[i])
            if (fnd::Locale::compare(f, file) == 0)
                return true;
    }
    return false;
}

std::int64_t MyMap::quantityByKey(std::string const& category) const
{
    auto index = indexOfKey(category);
    return index && *index < m_valueArr.size() ? std::int64_t(m_valueArr[*index].size()) : 0;
}

// With 10 records counted and categories of 3 and 4 files, 3 are left. The total is whatever
// setCountAllTracks last stored, so it has to be set before this answer means anything.
std::int64_t MyMap::untitledTracks() const
{
    std::int64_t filed = 0;
    for (std::size_t i = 0; i < m_keyArr.size(); ++i)
        filed += quantityByKey(m_keyArr[i]);
    return m_countAllTracks - filed;
}

void MyMap::removeValue(std::string const& file)
{
    auto index = categoryOfFile(file);
    if (!index)
        return;
    auto& list = m_valueArr[*index];
    auto it = findFile(list, file);
    if (it == list.end())
        return;
    list.erase(it);
    // The index finds the entry by equality, so it goes even when the list held another spelling
    // than `file`.
    m_fileIndex.erase(file);
    // Another copy may still stand in a list while the index has just dropped the name; the
    // rebuild finds that copy.
    if (m_repeatedFiles)
        invalidate();
}

void MyMap::changeValue(std::string const& file, std::string const& newFile)
{
    if (!fnd::isSafeFileName(newFile))
        return;
    auto index = categoryOfFile(file);
    if (!index)
        return;
    auto& list = m_valueArr[*index];
    auto it = findFile(list, file);
    if (it == list.end())
        return;
    *it = newFile;
    if (m_repeatedFiles) {
        invalidate();
        return;
    }
    // Erased before the insert: a new name that compares equal to the old one would otherwise be
    // refused as already present.
    m_fileIndex.erase(file);
    if (!m_fileIndex.insert(newFile, *index))
        invalidate();   // the new name was filed already; the rebuild finds its first place
}

// The category's files are not moved elsewhere; they simply have no category afterwards.
void MyMap::deleteValueByKey(std::string const& category)
{
    auto index = indexOfKey(category);
    if (!index)
        return;
    m_keyArr.erase(m_keyArr.begin() + std::ptrdiff_t(*index));
    if (*index < m_valueArr.size())
        m_valueArr.erase(m_valueArr.begin() + std::ptrdiff_t(*index));
    // Categories behind the removed one move up: after deleting position 1 of 3, the former
    // position 2 is 1, and the indexes still hold the old number.
    invalidate();
}

bool MyMap::renameKey(std::string const& name, std::string const& newName)
{
    auto index = indexOfKey(name);
    if (!index || !acceptableCategory(newName))
        return false;
    // A new spelling that compares equal to the old name finds the category itself, so it is
    // allowed.
    if (auto other = indexOfKey(newName); other && *other != *index)
        return false;
    m_keyArr[*index] = newName;
    invalidate();
    return true;
}

// Sorts positions rather than names, so that one order can be applied to both lists: "b", "a", "c"
// gives 1, 0, 2. Names equal but for case keep their order because the sort is stable. The strings
// are moved out only after sorting, since the comparison reads them.
void MyMap::sort()
{
    std::vector<std::size_t> order(m_keyArr.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fnd::Locale::caseInsensitiveCompare(m_keyArr[a], m_keyArr[b]) < 0;
    });
    std::vector<std::string> keys;
    std::vector<std::vector<std::string>> values;
    for (auto i : order) {
        keys.push_back(std::move(m_keyArr[i]));
        values.push_back(i < m_valueArr.size() ? std::move(m_valueArr[i]) : std::vector<std::string> {});
    }
    m_keyArr = std::move(keys);
    m_valueArr = std::move(values);
    invalidate();
}

// Only the presence of a name in `existing` counts; the bool stored with it is not read.
// Categories left without files stay in the map.
std::size_t MyMap::removeValuesNotIn(lib::detail::NameIndex<bool> const& existing)
{
    std::size_t removed = 0;
    for (auto& list : m_valueArr) {
        auto keep = std::remove_if(list.begin(), list.end(),
                                   [&](std::string const& f) { return !existing.find(f); });
        removed += std::size_t(list.end() - keep);
        list.erase(keep, list.end());
    }
    if (removed)
        invalidate();
    return removed;
}

// Taken as given, without the checks of addKey. Between this call and setValueArr the two lists
// can differ in length, which is why other methods compare a position with the size of the list
// they read.
void MyMap::setKeyArr(std::vector<std::string> keys)
{
    m_keyArr = std::move(keys);
    invalidate();
}

void MyMap::setValueArr(std::vector<std::vector<std::string>> values)
{
    m_valueArr = std::move(values);
    invalidate();
}

fnd::Data MyMap::encode() const
{
    fnd::Array keys(m_keyArr.begin(), m_keyArr.end());
    fnd::Array values;
    for (std::size_t i = 0; i < m_keyArr.size(); ++i) {
        fnd::Array files;
        if (i < m_valueArr.size())
            files.assign(m_valueArr[i].begin(), m_valueArr[i].end());
        // A category without a list still gets an empty one, because decode refuses an archive
        // whose two arrays differ in length.
        values.push_back(std::move(files));
    }
    auto json = fnd::Value(fnd::Dictionary { { "$class", "MyMap" }, { "keyArr", std::move(keys) },
                                             { "valueArr", std::move(values) } })
                    .toJson();
    return fnd::Data(json.begin(), json.end());
}

std::optional<MyMap> MyMap::decode(fnd::Data const& archive)
{
    auto parsed = fnd::Value::fromJson(std::string_view(reinterpret_cast<char const*>(archive.data()), archive.size()));
    if (!parsed || !parsed->isDictionary() || (*parsed)["$class"] != fnd::Value("MyMap"))
        return std::nullopt;
    auto const& keys = (*parsed)["keyArr"];
    auto const& values = (*parsed)["valueArr"];
    if (!keys.isArray() || !values.isArray() || keys.size() != values.size())
        return std::nullopt;
    // The types are checked throughout before anything is built: a single entry of the wrong type
    // rejects the whole archive, whereas an unacceptable name further down costs only itself or
    // its category.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys.at(i).isString() || !values.at(i).isArray())
            return std::nullopt;
        for (auto const& file : values.at(i).arrayValue())
            if (!file.isString())
                return std::nullopt;
    }
    // The archive may come from another device: keep only what addKey and addObject would take.
    MyMap map;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto const& name = keys.at(i).stringValue();
        // The repeat has to be skipped here: addKey would ignore it, but addObject would then add
        // its files to the first category of that name.
        if (!acceptableCategory(name) || map.isTheKey(name))
            continue;
        map.addKey(name);
        for (auto const& file : values.at(i).arrayValue())
            map.addObject(file.stringValue(), name);
    }
    return map;
}
