#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Record, category and file names are the same when the locale-aware comparison answers equal. These helpers hash
// names under that rule. Main thread, or one thread per object.
namespace lib::detail {

// The collation key: equal keys exactly for equal names.
std::string nameKey(std::string_view name);
// The keys of many names, in their order; large lists are keyed on several threads.
std::vector<std::string> nameKeys(std::vector<std::string> const& names);

// Whether `name` is printable ASCII only, and whether, in the current locale, two different such names never
// compare equal (each printable character sorts apart from the others and none is ignored). Where both hold, a
// plain name can be hashed by its bytes.
bool isPlainName(std::string_view name);
bool plainNamesCompareByBytes();

// Names mapped to values, one entry for each set of equal names (the first one added). Plain names are hashed by
// their bytes, others by their collation keys; the keys of the plain names are made only when a name that is not
// plain is looked up, since only such a name can equal a plain one with other bytes.
template <typename V>
class NameIndex {
public:
    NameIndex() : m_bytesWork(plainNamesCompareByBytes()) {}

    // False, and nothing changes, when an equal name is present.
    bool insert(std::string const& name, V value)
    {
        // With no keyed names, a plain name can equal only the same bytes.
        if (m_keyed.empty() && usesBytes(name)) {
            bool const added = m_plain.try_emplace(name, std::move(value)).second;
            if (added && m_plainKeys)
                m_plainKeys->emplace(nameKey(name), name);
            return added;
        }
        if (find(name))
            return false;
        if (usesBytes(name)) {
            if (m_plainKeys)
                m_plainKeys->emplace(nameKey(name), name);
            m_plain.emplace(name, std::move(value));
        } else {
            m_keyed.emplace(nameKey(name), std::move(value));
        }
        return true;
    }

    V const* find(std::string const& name) const
    {
        if (usesBytes(name)) {
            if (auto it = m_plain.find(name); it != m_plain.end())
                return &it->second;
            if (m_keyed.empty())
                return nullptr;
        }
        auto [map, key] = locate(name);
        if (!map)
            return nullptr;
        return &map->find(key)->second;
    }

    bool erase(std::string const& name)
    {
        auto [map, key] = locate(name);
        if (!map)
            return false;
        if (map == &m_plain && m_plainKeys)
            m_plainKeys->erase(nameKey(key));
        const_cast<std::unordered_map<std::string, V>*>(map)->erase(key);
        return true;
    }

    void clear()
    {
        m_plain.clear();
        m_keyed.clear();
        m_plainKeys.reset();
    }

    void reserve(std::size_t n) { m_plain.reserve(n); }
    std::size_t size() const { return m_plain.size() + m_keyed.size(); }
    bool empty() const { return size() == 0; }

private:
    bool usesBytes(std::string const& name) const { return m_bytesWork && isPlainName(name); }

    // The map and the map's key that hold a name equal to `name`; {null, ""} when none does.
    std::pair<std::unordered_map<std::string, V> const*, std::string> locate(std::string const& name) const
    {
        if (usesBytes(name)) {
            if (m_plain.count(name))
                return { &m_plain, name };
            if (m_keyed.empty())
                return { nullptr, {} };
            auto key = nameKey(name);
            if (m_keyed.count(key))
                return { &m_keyed, key };
            return { nullptr, {} };
        }
        auto key = nameKey(name);
        if (m_keyed.count(key))
            return { &m_keyed, key };
        if (m_plain.empty())
            return { nullptr, {} };
        if (!m_plainKeys) {
            std::vector<std::string> plain;
            plain.reserve(m_plain.size());
            for (auto const& entry : m_plain)
                plain.push_back(entry.first);
            auto keys = nameKeys(plain);
            m_plainKeys.emplace();
            for (std::size_t i = 0; i < plain.size(); ++i)
                m_plainKeys->emplace(std::move(keys[i]), std::move(plain[i]));
        }
        if (auto it = m_plainKeys->find(key); it != m_plainKeys->end())
            return { &m_plain, it->second };
        return { nullptr, {} };
    }

    bool m_bytesWork;
    std::unordered_map<std::string, V> m_plain;    // by bytes
    std::unordered_map<std::string, V> m_keyed;    // by collation key
    mutable std::optional<std::unordered_map<std::string, std::string>> m_plainKeys;   // key -> plain name
};

}
