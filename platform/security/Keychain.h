#pragma once
#include <string>
#include <string_view>

#include "foundation/Status.h"

namespace sec {

// A generic-password item of the app's keychain, found by its identifier (and access group).
// The items live in one file of mode 0600 in the app's private Library folder, written atomically on every
// change; nothing of an item is ever logged. A store that cannot be parsed is moved aside and reads as empty.
// Every call reads or writes the file, so two instances for one item see each other's changes. Any thread.
class KeychainItem {
public:
    explicit KeychainItem(std::string identifier, std::string accessGroup = {});
    std::string const& identifier() const;
    std::string const& accessGroup() const;
    bool hasData() const;                                  // re-reads the store
    std::string data() const;                              // the secret; empty when none
    fnd::Status setData(std::string_view secret);          // stored at once
    std::string attribute(std::string const& name) const;  // e.g. "service"; empty when unset
    fnd::Status setAttribute(std::string const& name, std::string_view value);
    fnd::Status reset();                                   // forgets the item's data and attributes

    // The store's file (Library/Keychains/keychain.json in the current sandbox).
    static std::string storePath();

private:
    std::string m_identifier;
    std::string m_accessGroup;
};

}
