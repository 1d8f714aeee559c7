#pragma once
#include <string>

#include "foundation/Status.h"

namespace testing_support {

// Another device of the same iCloud account, acting on the stand-in's container folder: what it writes appears
// whole (written beside, then renamed in). Paths are below the container ("Documents/Rec.mp3").
class OtherDevice {
public:
    explicit OtherDevice(std::string container) : m_container(std::move(container)) {}

    fnd::Status add(std::string const& rel, std::string const& bytes) const;   // also a change
    fnd::Status remove(std::string const& rel) const;
    // The item leaves this device: its content waits in the stand-in's evicted store.
    fnd::Status evict(std::string const& rel) const;
    // A version of the item from this other device that conflicts with the current one.
    fnd::Status conflict(std::string const& rel, std::string const& bytes) const;
    fnd::Status resolve(std::string const& rel) const;

private:
    std::string m_container;
};

}
