/*
 * Keeps a single passcode store for the whole process, created on first use, and sends checks,
 * changes and removals through it. Creating the store first moves in a passcode found in the user
 * defaults, so the static methods see it as an ordinary stored one. After a successful save, a
 * mark beside the keychain item records whether the passcode is simple.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "foundation/DispatchQueue.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "security/LocalAuthentication.h"

char const* const LkPasscodeKeychainServiceName = "AXKXEqenzyjkaqMlei";

namespace {

// The user-defaults key under which earlier versions kept the passcode in the clear.
constexpr char keyPassw[] = "LockPa";

constexpr char kSimpleAttribute[] = "simple";

bool isFourDigits(std::string const& s)
{
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void noteSimple(std::string const& passcode)
{
    // "1234" is marked "1", while "12345" and "12a4" get the empty mark, so an earlier passcode's
    // mark does not outlive it.
    sec::KeychainItem(keyPassw).setAttribute(kSimpleAttribute, isFourDigits(passcode) ? "1" : "");
}

std::unique_ptr<sec::PasscodeStore>& storeSlot()
{
    static std::unique_ptr<sec::PasscodeStore> store;
    return store;
}

void moveLegacyPasscode(sec::PasscodeStore& store)
{
    auto& defaults = fnd::UserDefaults::standard();
    fnd::Value legacy = defaults.objectForKey(keyPassw);
    if (legacy.isNull())
        return;
    // An entry that is not a string, is empty, or meets a store that already has a passcode is
    // dropped unmoved, so an old value cannot overwrite a newer one.
    if (legacy.isString() && !legacy.stringValue().empty() && !store.hasPasscode()) {
        if (auto status = store.setPasscode(legacy.stringValue()); !status) {
            // Keep the old entry until it can be moved, or the app would be left without its passcode.
            fnd::logLine("The passcode could not be moved into the keychain: " + status.message);
            return;
        }
        noteSimple(legacy.stringValue());
    }
    defaults.removeObject(keyPassw);
    defaults.synchronize();
}

}

LkTouchIDManager::LkTouchIDManager(std::string keychainServiceName)
    : m_keychainServiceName(std::move(keychainServiceName))
{
    assert(!m_keychainServiceName.empty() && "Invalid parameter not satisfying: serviceName");
}

sec::PasscodeStore& LkTouchIDManager::passcodeStore()
{
    auto& store = storeSlot();
    if (!store) {
        // The move runs once for each store created; if it fails, the store stays in the slot and
        // the old entry waits until a store is next created.
        store = std::make_unique<sec::PasscodeStore>(keyPassw, LkPasscodeKeychainServiceName);
        moveLegacyPasscode(*store);
    }
    return *store;
}

bool LkTouchIDManager::hasStoredPasscode()
{
    return passcodeStore().hasPasscode();
}

bool LkTouchIDManager::verifyPasscode(std::string const& passcode)
{
    return passcodeStore().verify(passcode);
}

void LkTouchIDManager::verifyPasscodeInBackground(std::string const& passcode, std::function<void(bool)> done)
{
    // The verifier is fetched on the calling thread, so the worker does not touch the lazily
    // created store. The passcode is captured by copy because the caller's reference may not
    // outlive this call.
    fnd::DispatchQueue::global().async([check = passcodeStore().verifier(), passcode, done = std::move(done)] {
        bool const right = check(passcode);
        fnd::DispatchQueue::main().async([done, right] { done(right); });
    });
}

fnd::Status LkTouchIDManager::storePasscode(std::optional<std::string> const& passcode)
{
    auto& store = passcodeStore();
    auto status = passcode && !passcode->empty() ? store.setPasscode(*passcode) : store.remove();
    // Written after the save has succeeded, so a failed change leaves the mark describing the
    // passcode still in force.
    if (status && passcode && !passcode->empty())
        noteSimple(*passcode);
    // An entry left here after a removal would be moved into the empty store at its next creation,
    // bringing the removed passcode back.
    if (status && !fnd::UserDefaults::standard().objectForKey(keyPassw).isNull()) {
        fnd::UserDefaults::standard().removeObject(keyPassw);
        fnd::UserDefaults::standard().synchronize();
    }
    return status;
}

bool LkTouchIDManager::storedPasscodeIsSimple()
{
    return hasStoredPasscode() && sec::KeychainItem(keyPassw).attribute(kSimpleAttribute) == "1";
}

void LkTouchIDManager::resetForTesting()
{
    storeSlot().reset();
}

bool LkTouchIDManager::canUseTouchID()
{
    return sec::LocalAuthentication::shared().canEvaluateBiometrics();
}

void LkTouchIDManager::loadPasscodeWithCompletionBlock2(std::function<void(bool ownerPassed)> completion)
{
    if (!canUseTouchID()) {
        completion(false);
        return;
    }
    // The store is asked when the answer arrives, so a passcode removed during the prompt gives
    // false. The callback does not capture the manager.
    sec::LocalAuthentication::shared().evaluateBiometrics(
        fnd::localized("Unlock access to the locked VORN Murmurcase"),
        [completion = std::move(completion)](bool passed) { completion(passed && hasStoredPasscode()); });
}
