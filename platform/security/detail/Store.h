#pragma once
#include <functional>
#include <string>

#include "foundation/Status.h"
#include "foundation/Value.h"

namespace sec::detail {

// One private JSON file holding a dictionary, read and written under a process mutex and an advisory file lock
// so that read-modify-write cycles of several instances (or processes) do not lose each other's changes.
// The file has mode 0600 and its folder 0700. A file that cannot be parsed is moved aside (".unreadable") and
// reads as empty; a file that cannot be read for another reason makes reads empty and writes fail.
class PrivateStore {
public:
    explicit PrivateStore(std::string path);

    // Reads the dictionary; an absent file is an empty dictionary.
    fnd::Dictionary read(fnd::Status* status = nullptr) const;
    // Reads, lets `change` edit the dictionary, writes it back atomically when `change` answers true.
    fnd::Status update(std::function<bool(fnd::Dictionary&)> const& change);

    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

}
