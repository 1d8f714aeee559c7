#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "VORNMurmurcase/library/iPublicUtility/TTrackrInfo.h"

// The record list's items in display order: shared references, so that a row or a pass that still holds an item
// keeps it valid after the list was cleared. Reads look like a vector's; every change goes through a member
// that counts it, so that the path index knows when to rebuild, and counts apart the changes that may move an
// item to another row (all but adding or removing the last one), so that it knows when to rebuild all of
// itself. Main thread only.
class TrackList {
public:
    using TrackPtr = std::shared_ptr<TTrackrInfo>;
    using const_iterator = std::vector<TrackPtr>::const_iterator;

    std::size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    TrackPtr const& operator[](std::size_t i) const { return m_items[i]; }
    TrackPtr const& at(std::size_t i) const { return m_items.at(i); }
    TrackPtr const& front() const { return m_items.front(); }
    TrackPtr const& back() const { return m_items.back(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    std::vector<TrackPtr> const& items() const { return m_items; }
    // Whether `row` names an item (a signed row, as the screen keeps it).
    bool isValidRow(std::int64_t row) const { return row >= 0 && std::uint64_t(row) < m_items.size(); }

    void reserve(std::size_t n) { m_items.reserve(n); }
    void push_back(TrackPtr item) { m_items.push_back(std::move(item)); ++m_version; }
    void pop_back() { m_items.pop_back(); ++m_version; }
    void insert(std::size_t at, TrackPtr item)
    {
        if (at != m_items.size())
            ++m_layoutVersion;
        m_items.insert(m_items.begin() + std::ptrdiff_t(at), std::move(item));
        ++m_version;
    }
    void erase(std::size_t at)
    {
        if (at + 1 != m_items.size())
            ++m_layoutVersion;
        m_items.erase(m_items.begin() + std::ptrdiff_t(at));
        ++m_version;
    }
    void set(std::size_t at, TrackPtr item) { m_items[at] = std::move(item); ++m_version; ++m_layoutVersion; }
    void clear() { m_items.clear(); ++m_version; ++m_layoutVersion; }
    // Stable: items whose keys are equal keep their order.
    void sort(std::function<bool(TTrackrInfo const&, TTrackrInfo const&)> const& less)
    {
        std::stable_sort(m_items.begin(), m_items.end(),
                         [&](TrackPtr const& a, TrackPtr const& b) { return less(*a, *b); });
        ++m_version;
        ++m_layoutVersion;
    }
    // Say so after changing an item's name or folder in place: its path changed without the list changing.
    void pathsChanged() { ++m_version; ++m_layoutVersion; }
    std::uint64_t version() const { return m_version; }
    std::uint64_t layoutVersion() const { return m_layoutVersion; }

private:
    std::vector<TrackPtr> m_items;
    std::uint64_t m_version = 0;
    std::uint64_t m_layoutVersion = 0;
};
