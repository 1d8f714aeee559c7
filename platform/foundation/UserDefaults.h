#pragma once
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace fnd {

// The settings store: Values under string keys, kept in one JSON file (standard(): Library/Preferences/
// settings.json in the sandbox), written atomically. Absent keys answer 0, false or empty, unless registered
// defaults give a value. Changes are written on synchronize(), shortly after a change on the main loop, and when
// the store is destroyed. Any thread.
class UserDefaults {
public:
    static UserDefaults& standard();
    // Tests: make standard() read a fresh store from the current sandbox.
    static void resetStandardForTesting();

    explicit UserDefaults(std::string path);
    ~UserDefaults();

    Value objectForKey(std::string const& key) const;
    bool boolForKey(std::string const& key) const;
    std::int64_t integerForKey(std::string const& key) const;
    float floatForKey(std::string const& key) const;
    double doubleForKey(std::string const& key) const;
    std::string stringForKey(std::string const& key) const;
    Data dataForKey(std::string const& key) const;
    Array arrayForKey(std::string const& key) const;
    Dictionary dictionaryForKey(std::string const& key) const;

    void setObject(std::string const& key, Value value);   // a null value removes the key
    void setBool(std::string const& key, bool v) { setObject(key, v); }
    void setInteger(std::string const& key, std::int64_t v) { setObject(key, v); }
    void setFloat(std::string const& key, float v) { setObject(key, v); }
    void setDouble(std::string const& key, double v) { setObject(key, v); }
    void setString(std::string const& key, std::string v) { setObject(key, std::move(v)); }
    void removeObject(std::string const& key);

    void registerDefaults(Dictionary defaults);
    Dictionary dictionaryRepresentation() const;   // stored values over registered defaults
    bool synchronize();
    std::string const& path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
