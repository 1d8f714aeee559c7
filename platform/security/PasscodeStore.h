#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Date.h"
#include "foundation/Status.h"
#include "security/Keychain.h"

namespace sec {

// The app's one passcode, kept in a keychain item only as a salted Argon2id hash (a fresh random salt each time it
// is set), never in the clear. Beside the hash the item keeps the count of wrong entries and the end of a running
// lockout, so that a restart neither forgets them nor starts the count again. Main thread in practice; every
// call reads or writes the keychain at once.
class PasscodeStore {
public:
    // `identifier` names the keychain item, `service` is recorded as its "service" attribute.
    PasscodeStore(std::string identifier, std::string service);

    bool hasPasscode() const;
    // Exact comparison with the stored passcode; false when none is stored or the stored hash is unusable.
    bool verify(std::string_view passcode) const;
    // The stored hash, taken now, with a check that may run on any thread (the check is the slow part).
    std::function<bool(std::string_view)> verifier() const;
    // Stores a new passcode (hashed) and clears the wrong-entry count and lockout; an empty passcode removes it.
    fnd::Status setPasscode(std::string_view passcode);
    // Forgets the passcode, the count and the lockout. Removing what was never stored succeeds.
    fnd::Status remove();

    // Wrong entries since the last right one, and the end of the running lockout (nullopt when none).
    std::uint32_t failedAttempts() const;
    std::optional<fnd::Date> lockUntilDate() const;
    fnd::Status setFailedAttempts(std::uint32_t count, std::optional<fnd::Date> lockUntil);

private:
    KeychainItem m_item;
    std::string m_service;
};

}
