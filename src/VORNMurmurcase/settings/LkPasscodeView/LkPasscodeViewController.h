#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeInputView.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkShiftingView.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"
#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "ui/UI.h"

class LkPasscodeViewController;

// What the passcode screen asks of its owner: it checks passcodes, counts failures, decides lockouts and takes the
// result. Every operation but the first has a default: no check (a controller that must check asserts), no
// count, no lockout.
class LkPasscodeViewControllerDelegate {
public:
    virtual ~LkPasscodeViewControllerDelegate() = default;
    // The entry was accepted (set, change), or the check passed (check).
    virtual void passcodeViewController_didFinishWithPasscode(LkPasscodeViewController&,
                                                              std::string const& passcode) = 0;
    // Checks `passcode` against the current one; `resultHandler` must be called on the main thread.
    virtual void passcodeViewController_authenticatePasscode(LkPasscodeViewController&, std::string const& passcode,
                                                             std::function<void(bool)> resultHandler);
    virtual void passcodeViewControllerDidFailAttempt(LkPasscodeViewController&) {}
    virtual std::uint32_t passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&) { return 0; }
    virtual std::optional<fnd::Date> passcodeViewControllerLockUntilDate(LkPasscodeViewController&)
    {
        return std::nullopt;
    }
    // The device's owner passed the biometric check in place of typing (check type only); the controller then
    // finishes with an empty passcode.
    virtual void passcodeViewControllerDidAuthenticateOwner(LkPasscodeViewController&) {}
};

enum class LkPasscodeType : unsigned { Set = 0, Change = 1, Check = 2 };

// The one screen on which a passcode is set, changed or checked: up to three entry steps, one input view at a time
// sliding in over the last, the failures and lockouts the delegate decides, and on the lock screen the biometric
// check. It owns no passcode. Main thread.
class LkPasscodeViewController : public ui::ViewController, public LkPasscodeInputViewDelegate {
public:
    enum State : unsigned { NotStarted = 0, EnterCurrent = 1, EnterNew = 2, ReenterNew = 3 };

    LkPasscodeViewController();
    ~LkPasscodeViewController() override;
    char const* className() const override { return "LkPasscodeViewController"; }

    LkPasscodeViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LkPasscodeViewControllerDelegate* d) { m_delegate = d; }   // not owned
    LkPasscodeType type() const { return m_type; }
    void setType(LkPasscodeType t) { m_type = t; }
    unsigned currentState() const { return m_currentState; }
    LkPasscodeStyle passcodeStyle() const { return m_passcodeInputView->passcodeStyle(); }
    void setPasscodeStyle(LkPasscodeStyle s) { m_passcodeInputView->setPasscodeStyle(s); }
    ui::KeyboardType keyboardType() const { return m_passcodeInputView->keyboardType(); }
    void setKeyboardType(ui::KeyboardType k) { m_passcodeInputView->setKeyboardType(k); }
    LkTouchIDManager* touchIDManager() const { return m_touchIDManager.get(); }
    void setTouchIDManager(std::shared_ptr<LkTouchIDManager> manager) { m_touchIDManager = std::move(manager); }
    LkPasscodeInputView& passcodeInputView() { return *m_passcodeInputView; }
    LkShiftingView& shiftingView() { return *m_shiftingView; }
    double keyboardHeight() const { return m_keyboardHeight; }
    bool isPromptingTouchID() const { return m_promptingTouchID; }
    bool isLockStateTimerRunning() const { return m_lockStateUpdateTimer != nullptr; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Called for every new input view before it shows; does nothing here.
    virtual void customizePasscodeInputView(LkPasscodeInputView&) {}
    void passcodeInputViewDidFinish(LkPasscodeInputView& inputView) override;
    void updatePasscodeInputViewTitle(LkPasscodeInputView& inputView);
    void showFailedAttemptsCount(std::uint32_t count, LkPasscodeInputView& inputView);
    // Shows a running lockout; true when it did.
    bool lockIfNeeded();
    void showLockMessageWithLockUntilDate(fnd::Date date);
    void updateLockMessageOrUnlockIfNeeded();
    void lockStateUpdateTimerFired();
    void startTouchIDAuthenticationIfPossible();
    void didReceiveKeyboardWillShowHideNotification(fnd::Notification const& notification);
    void didReceiveApplicationWillEnterForegroundNotification(fnd::Notification const&);

private:
    void replaceInputView(unsigned direction, std::string const& message = {});
    void stopLockStateTimer();
    std::weak_ptr<LkPasscodeViewController> weakSelf();

    LkPasscodeViewControllerDelegate* m_delegate = nullptr;
    LkPasscodeType m_type = LkPasscodeType::Set;
    unsigned m_currentState = NotStarted;
    std::shared_ptr<LkPasscodeInputView> m_passcodeInputView;
    std::shared_ptr<LkShiftingView> m_shiftingView;
    std::shared_ptr<LkTouchIDManager> m_touchIDManager;
    std::string m_oldPasscode;
    std::string m_theNewPasscode;
    std::shared_ptr<fnd::Timer> m_lockStateUpdateTimer;
    double m_keyboardHeight = 216;
    bool m_promptingTouchID = false;
};
