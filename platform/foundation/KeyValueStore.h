#pragma once
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace fnd {

// The iCloud key-value store: the same reads and writes as UserDefaults, kept in
// <iCloud root>/KeyValueStore/<store>.json, shared by every "device" (process) that uses that root. When another
// process changes the file, kDidChangeExternally is posted on the main thread with userInfo
// {"changeReason": 0 (server change), "changedKeys": [keys]}. Our own writes merge key by key with what another
// device wrote meanwhile. Any thread; notifications on main.
class KeyValueStore {
public:
    static constexpr char const* kDidChangeExternally = "KeyValueStoreDidChangeExternally";

    static KeyValueStore& defaultStore();
    static void resetDefaultForTesting();

    explicit KeyValueStore(std::string path);
    ~KeyValueStore();

    Value objectForKey(std::string const& key) const;
    bool boolForKey(std::string const& key) const;
    std::int64_t longLongForKey(std::string const& key) const;
    double doubleForKey(std::string const& key) const;
    std::string stringForKey(std::string const& key) const;
    Data dataForKey(std::string const& key) const;
    Array arrayForKey(std::string const& key) const;
    Dictionary dictionaryForKey(std::string const& key) const;

    void setObject(std::string const& key, Value value);   // null removes
    void removeObject(std::string const& key);
    Dictionary dictionaryRepresentation() const;
    bool synchronize();   // writes local changes and reads other devices' changes
    std::string const& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
