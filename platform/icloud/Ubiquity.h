#pragma once
#include <optional>
#include <string>

#include "foundation/Status.h"

// The app's ubiquity container. The container is the iCloud stand-in's root folder (fnd::Locations::icloudRoot());
// it is offered while the account is signed in, which it is unless $MURMURCASE_ICLOUD_SIGNED_OUT is set to a
// non-empty value other than "0", or a test says otherwise. Any thread.
namespace icloud {

// The container's folder, or nullopt while no container is offered.
std::optional<std::string> ubiquityContainerURL();

// Whether `path` names an item that exists inside the container (the container itself included), on this device
// or not yet downloaded.
bool isUbiquitousItem(std::string const& path);

// Moves the local item `from` into the container at `to` (a path inside it), never replacing: an item already at
// `to`, on this device or not yet downloaded, fails the move with EEXIST and both stay as they were. EINVAL when
// `to` is not inside the container or `from` is; the destination's folder must exist (ENOENT otherwise). The move is
// a coordinated write of both items: never call it from inside a coordinated write of either.
fnd::Status setUbiquitous(std::string const& from, std::string const& to);

// Tests: sign the account in (true) or out (false); nullopt goes back to the environment.
void setSignedInForTesting(std::optional<bool> signedIn);

}
