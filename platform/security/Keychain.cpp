/*
 * Keeps keychain items as entries of one JSON store, each found by identifier and access group
 * together. Getters go through findItem(), which reads the store anew, and setters through
 * editItem(), which runs a small edit inside the store's locked update. No item is cached in the
 * object, so a getter costs a file read and a setter a read and a write.
 */
#include "security/Keychain.h"

#include <algorithm>
#include <functional>

#include "foundation/Locations.h"
#include "security/detail/Store.h"

namespace sec {

namespace {

// The store is {"items": [{"identifier", "accessGroup", "data", "attributes": {name: value}}]}.
constexpr char kItems[] = "items";
constexpr char kIdentifier[] = "identifier";
constexpr char kAccessGroup[] = "accessGroup";
constexpr char kData[] = "data";
constexpr char kAttributes[] = "attributes";

detail::PrivateStore store()
{
    return detail::PrivateStore(KeychainItem::storePath());
}

bool matches(fnd::Value const& item, std::string const& identifier, std::string const& group)
{
    return item[kIdentifier].stringValue() == identifier && item[kAccessGroup].stringValue() == group;
}

// Answers a copy, since the dictionary it was found in ends with this call; without a match the
// answer is a null Value. The first match wins.
fnd::Value findItem(std::string const& identifier, std::string const& group)
{
    fnd::Value const values(store().read());
    for (auto const& item : values[kItems].arrayValue())
        if (matches(item, identifier, group))
            return item;
    return {};
}

fnd::Data bytes(std::string_view s)
{
    return fnd::Data(s.begin(), s.end());
}

// Edits the item in place, adding it first when absent; an item left with nothing in it is removed.
fnd::Status editItem(std::string const& identifier, std::string const& group,
                     std::function<void(fnd::Dictionary&)> const& edit)
{
    // The search, the edit and the clean-up run inside one update, so no other writer using the
    // store's locks can slip in between. When the store exists but cannot be read, update() fails
    // before this runs.
    return store().update([&](fnd::Dictionary& values) {
        auto& items = values[kItems].array();
        auto it = std::find_if(items.begin(), items.end(),
                               [&](fnd::Value const& item) { return matches(item, identifier, group); });
        if (it == items.end()) {
            items.push_back(fnd::Dictionary { { kIdentifier, identifier }, { kAccessGroup, group } });
            // push_back may have moved the array, so the old iterator cannot be used any more.
            it = items.end() - 1;
        }
        edit(it->dictionary());
        auto const& item = *it;
        // This also undoes the entry added above when the edit put nothing in it, as with reset()
        // on an item that was never stored.
        if (item[kData].dataValue().empty() && item[kAttributes].size() == 0)
            items.erase(it);
        // The answer is true even when nothing changed, so the store is written on each edit.
        return true;
    });
}

}

KeychainItem::KeychainItem(std::string identifier, std::string accessGroup)
    : m_identifier(std::move(identifier)), m_accessGroup(std::move(accessGroup))
{
}

std::string const& KeychainItem::identifier() const
{
    return m_identifier;
}

std::string const& KeychainItem::accessGroup() const
{
    return m_accessGroup;
}

bool KeychainItem::hasData() const
{
    return !findItem(m_identifier, m_accessGroup)[kData].dataValue().empty();
}

std::string KeychainItem::data() const
{
    // The item is kept in a local because `d` may refer into it.
    auto const item = findItem(m_identifier, m_accessGroup);
    auto const& d = item[kData].dataValue();
    return std::string(d.begin(), d.end());
}

fnd::Status KeychainItem::setData(std::string_view secret)
{
    return editItem(m_identifier, m_accessGroup, [&](fnd::Dictionary& item) {
        // An empty secret removes the key, so that hasData() turns false and editItem() can drop
        // an item without attributes.
        if (secret.empty())
            item.erase(kData);
        else
            item[kData] = bytes(secret);
    });
}

std::string KeychainItem::attribute(std::string const& name) const
{
    return findItem(m_identifier, m_accessGroup)[kAttributes][name].stringValue();
}

fnd::Status KeychainItem::setAttribute(std::string const& name, std::string_view value)
{
    return editItem(m_identifier, m_accessGroup, [&](fnd::Dictionary& item) {
        auto& attributes = item[kAttributes].dictionary();
        if (value.empty())
            attributes.erase(name);
        else
            attributes[name] = std::string(value);
        // Without this an item whose last attribute was cleared would keep an empty dictionary.
        // `attributes` refers into the erased value and must not be used afterwards.
        if (attributes.empty())
            item.erase(kAttributes);
    });
}

fnd::Status KeychainItem::reset()
{
    return editItem(m_identifier, m_accessGroup, [](fnd::Dictionary& item) {
        item.erase(kData);
        item.erase(kAttributes);
    });
}

std::string KeychainItem::storePath()
{
    return fnd::Locations::library() + "/Keychains/keychain.json";
}

}
