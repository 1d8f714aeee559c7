#pragma once
#include <functional>
#include <optional>
#include <string>

#include "foundation/Status.h"
#include "security/PasscodeStore.h"

// The keychain service under which the app keeps its passcode item.
extern char const* const LkPasscodeKeychainServiceName;

// The passcode store and the biometric check of the lock. The passcode lives in the keychain item "LockPa" only
// as a salted hash; it can be checked but never read back, so a passed biometric check reports that the owner
// was recognised instead of handing out the passcode. A passcode an earlier version left in the clear under
// "LockPa" in the user defaults is moved into the store (hashed) on the first use of the store and removed from
// the defaults. Main thread.
class LkTouchIDManager {
public:
    // `keychainServiceName` must not be empty.
    explicit LkTouchIDManager(std::string keychainServiceName);
    std::string const& keychainServiceName() const { return m_keychainServiceName; }

    // The passcode store; the first use moves a passcode left in the defaults.
    static sec::PasscodeStore& passcodeStore();
    static bool hasStoredPasscode();
    // Exact, case-sensitive comparison with the stored passcode.
    static bool verifyPasscode(std::string const& passcode);
    // The same check on a worker: `done` gets the answer on the main thread, later (never before this returns).
    static void verifyPasscodeInBackground(std::string const& passcode, std::function<void(bool)> done);
    // Stores a new passcode; nullopt or an empty one removes it. A passcode left in the defaults goes either way.
    static fnd::Status storePasscode(std::optional<std::string> const& passcode);
    // The stored passcode is exactly four digits (what a simple passcode is); kept beside the hash when stored.
    static bool storedPasscodeIsSimple();
    // Tests: forget the store, so that the next use reads the current sandbox.
    static void resetForTesting();

    // Biometrics can be evaluated now.
    static bool canUseTouchID();
    // Runs the biometric check; `completion` gets true on the main loop when the owner passed and a passcode is
    // stored, false when the check failed or was cancelled, and false at once when biometrics are unavailable.
    void loadPasscodeWithCompletionBlock2(std::function<void(bool ownerPassed)> completion);

private:
    std::string m_keychainServiceName;
};
