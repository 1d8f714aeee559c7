// The passcode lock of the main screen: becomeLockScreenDelegate, showLockScreenIfNeeded, the lock-screen
// manager's delegate operations and the lock screen's passcode checks.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

constexpr std::uint32_t kAttemptsBeforeLockout = 3;
constexpr double kLockoutSeconds = 60;

void keepAttempts(std::uint32_t count, std::optional<fnd::Date> lockUntil)
{
    if (auto status = LkTouchIDManager::passcodeStore().setFailedAttempts(count, lockUntil); !status)
        fnd::logLine("The count of wrong passcodes was not kept: " + status.message);
}

}

void C::becomeLockScreenDelegate()
{
    auto& manager = LkPasscodeLockScreenManager::sharedManager();
    if (!manager.delegate())
        manager.setDelegate(this);
}

void C::showLockScreenIfNeeded(LockMoment moment)
{
    auto& defaults = fnd::UserDefaults::standard();
    if (moment == LockMoment::ViewLoad) {
        // The settings are never open while the view loads: a YES was left by a run that ended with them open.
        defaults.setBool("isSettings", false);
        // The view loads as it enters its window, before that window is made key; the lock goes above it after.
        fnd::RunLoop::main().post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                static_cast<C&>(*self).showLockScreenIfNeeded(LockMoment::EnteringBackground);
        });
        return;
    }
    // The open settings are locked too: whoever finds the window must not switch the lock off there.
    if (!defaults.boolForKey("isLock") || !LkTouchIDManager::hasStoredPasscode())
        return;
    becomeLockScreenDelegate();
    LkPasscodeLockScreenManager::sharedManager().showLockScreen(false);
}

ui::ViewControllerPtr C::lockScreenManagerPasscodeViewController(LkPasscodeLockScreenManager&)
{
    auto& defaults = fnd::UserDefaults::standard();
    auto passcode = ui::make<LkPasscodeViewController>();
    passcode->setType(LkPasscodeType::Check);
    passcode->setDelegate(this);
    passcode->setPasscodeStyle(defaults.boolForKey("nosimplePasscodeSwitch") ? LkPasscodeStyle::Normal
                                                                             : LkPasscodeStyle::Numeric);
    if (!defaults.boolForKey("notUseTouchID"))
        passcode->setTouchIDManager(std::make_shared<LkTouchIDManager>(LkPasscodeKeychainServiceName));
    // No bar buttons: the lock cannot be cancelled.
    return ui::make<ui::NavigationController>(passcode);
}

void C::passcodeViewController_authenticatePasscode(LkPasscodeViewController&, std::string const& passcode,
                                                    std::function<void(bool)> resultHandler)
{
    // The hash check runs on a worker; the answer comes back on the main thread.
    LkTouchIDManager::verifyPasscodeInBackground(passcode, [weak = weak_from_this(),
                                                            resultHandler = std::move(resultHandler)](bool right) {
        if (!weak.lock())
            return;
        if (right)
            keepAttempts(0, std::nullopt);
        resultHandler(right);
    });
}

void C::passcodeViewControllerDidFailAttempt(LkPasscodeViewController&)
{
    std::uint32_t const count = LkTouchIDManager::passcodeStore().failedAttempts() + 1;
    std::optional<fnd::Date> lockUntil;
    if (count >= kAttemptsBeforeLockout)
        lockUntil = fnd::Date::now().adding(kLockoutSeconds);
    else
        lockUntil = LkTouchIDManager::passcodeStore().lockUntilDate();
    keepAttempts(count, lockUntil);
}

std::uint32_t C::passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&)
{
    return LkTouchIDManager::passcodeStore().failedAttempts();
}

std::optional<fnd::Date> C::passcodeViewControllerLockUntilDate(LkPasscodeViewController&)
{
    return LkTouchIDManager::passcodeStore().lockUntilDate();
}

void C::passcodeViewControllerDidAuthenticateOwner(LkPasscodeViewController&)
{
    keepAttempts(0, std::nullopt);
}

void C::passcodeViewController_didFinishWithPasscode(LkPasscodeViewController& controller, std::string const&)
{
    if (controller.type() == LkPasscodeType::Set || controller.type() == LkPasscodeType::Change)
        keepAttempts(0, std::nullopt);
    // The passcode controller sits in the navigation controller that was presented.
    ui::ViewController* presented = controller.navigationController();
    (presented ? presented : &controller)->dismiss(true);
}
