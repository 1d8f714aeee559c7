/*
 * Leads a person through checking, setting or changing a passcode, one input view per step.
 * passcodeInputViewDidFinish is the centre: by m_currentState it asks the delegate to check the
 * entry, moves to the next step through replaceInputView, or reports the final passcode. A lock
 * date from the delegate disables entry, and a one-shot timer re-arms itself until that date has
 * passed. For a check, Touch ID can finish in place of typing. Delayed results hold the controller
 * weakly, so they do nothing once it is gone.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeViewController.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/NotificationCenter.h"

using fnd::localized;

// Stands in when a delegate does not override the check: debug builds stop at the assert, and with
// asserts compiled out the entry counts as wrong. An override must call resultHandler too, since
// the input view stays disabled until it does.
void LkPasscodeViewControllerDelegate::passcodeViewController_authenticatePasscode(
    LkPasscodeViewController&, std::string const&, std::function<void(bool)> resultHandler)
{
    assert(false && "delegate must implement passcodeViewController:authenticatePasscode:resultHandler:");
    resultHandler(false);
}

namespace {

// Moves the control to and fro for half a second, the way a refused entry is shown.
void shake(ui::View& view)
{
    // The view jumps 12 points to the right at once and the animation brings it back to its normal
    // place. The weak pointer lets the view go away in the meantime.
    view.setTransform(ui::AffineTransform::translation(12, 0));
    std::weak_ptr<ui::View> weak = view.weak_from_this();
    ui::View::animate(0.5, [weak] {
        if (auto v = weak.lock())
            v->setTransform(ui::AffineTransform::identity());
    });
}

}

LkPasscodeViewController::LkPasscodeViewController()
{
    m_shiftingView = ui::make<LkShiftingView>();
    m_shiftingView->setName("passcodeShiftingView");
    m_shiftingView->setAutoresizingMask(ui::FlexibleWidth);
    m_passcodeInputView = ui::make<LkPasscodeInputView>();
    m_passcodeInputView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_passcodeInputView->setDelegate(this);
    m_shiftingView->setCurrentView(m_passcodeInputView);

    // The observers capture a plain this, so the destructor has to remove them. Registering here
    // and not in viewDidLoad means a keyboard that appears earlier is already accounted for.
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto keyboard = [this](fnd::Notification const& n) { didReceiveKeyboardWillShowHideNotification(n); };
    center.addObserver(this, ui::TextField::kKeyboardWillShow, keyboard);
    center.addObserver(this, ui::TextField::kKeyboardWillHide, keyboard);
    center.addObserver(this, ui::Application::kWillEnterForeground,
                       [this](fnd::Notification const& n) { didReceiveApplicationWillEnterForegroundNotification(n); });
}

LkPasscodeViewController::~LkPasscodeViewController()
{
    stopLockStateTimer();
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// Needs a controller owned by a shared_ptr, so it cannot be used in the constructor or destructor.
std::weak_ptr<LkPasscodeViewController> LkPasscodeViewController::weakSelf()
{
    return std::static_pointer_cast<LkPasscodeViewController>(shared_from_this());
}

void LkPasscodeViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::rgba(0.94, 0.94, 0.96, 1));
    // The first step depends on m_type, so it is chosen here and not in the constructor: Set
    // starts with a new passcode, the other types with the current one. A state that was already
    // set is kept.
    if (m_currentState == NotStarted)
        m_currentState = m_type == LkPasscodeType::Set ? EnterNew : EnterCurrent;
    updatePasscodeInputViewTitle(*m_passcodeInputView);
    customizePasscodeInputView(*m_passcodeInputView);
    view()->addSubview(m_shiftingView);
    // Must come after the state and title are set: it acts only in EnterCurrent, and its lock
    // title would be overwritten by updatePasscodeInputViewTitle.
    lockIfNeeded();
}

void LkPasscodeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The input view is disabled during a lock or a running check, and then appearing starts no
    // Touch ID prompt.
    if (m_passcodeInputView->isEnabled())
        startTouchIDAuthenticationIfPossible();
    m_passcodeInputView->becomeFirstResponder();
}

void LkPasscodeViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    view()->endEditing(true);
}

void LkPasscodeViewController::viewDidLayoutSubviews()
{
    ui::ViewController::viewDidLayoutSubviews();
    ui::Rect b = view()->bounds();
    // The input area ends where the keyboard begins: a view 480 high with a keyboard of 216 leaves
    // 264. The lower bound of 0 covers a keyboard taller than the view.
    m_shiftingView->setFrame({ 0, 0, b.width(), std::max(0.0, b.height() - m_keyboardHeight) });
    m_shiftingView->layoutIfNeeded();
}

void LkPasscodeViewController::didReceiveKeyboardWillShowHideNotification(fnd::Notification const& notification)
{
    auto const& frame = notification.userInfo["endFrame"];
    // The frame is a list whose fourth number is the height; with fewer than four the last known
    // height stays. A height that arrives before the view is loaded is kept for its first layout.
    if (frame.size() < 4)
        return;
    m_keyboardHeight = frame.at(3).doubleValue();
    if (isViewLoaded())
        view()->setNeedsLayout();
}

void LkPasscodeViewController::updatePasscodeInputViewTitle(LkPasscodeInputView& inputView)
{
    switch (m_currentState) {
    case EnterCurrent:
        if (m_type == LkPasscodeType::Change) {
            inputView.setTitle(localized("Enter your old passcode"));
        } else if (m_type == LkPasscodeType::Check) {
            // An empty error message hides both lower labels, so the failed-attempts text shown
            // during a lock disappears when the lock ends.
            inputView.setErrorMessage("");
            inputView.setTitle(localized("Enter your passcode"));
        }
        break;
    case EnterNew:
        if (m_type == LkPasscodeType::Change)
            inputView.setTitle(localized("Enter your new passcode"));
        else if (m_type == LkPasscodeType::Set)
            inputView.setTitle(localized("Enter a passcode"));
        break;
    case ReenterNew: inputView.setTitle(localized("Re-enter your passcode")); break;
    default: break;
    }
}

// A change from 1234 to 5678 runs like this: 1234 is accepted in EnterCurrent, 1234 again is
// refused in EnterNew, 5678 leads to ReenterNew, and 5678 once more finishes. Any other entry at
// the end goes back to EnterNew.
void LkPasscodeViewController::passcodeInputViewDidFinish(LkPasscodeInputView& inputView)
{
    std::string const passcode = inputView.passcode();
    switch (m_currentState) {
    case EnterCurrent: {
        assert(m_delegate);
        if (!m_delegate)
            return;
        // The answer may come after the controller or this input view has gone, so neither is kept
        // alive for it. The handler changes views and therefore has to be called on the main
        // thread.
        auto weak = weakSelf();
        std::weak_ptr<LkPasscodeInputView> weakInput =
            std::static_pointer_cast<LkPasscodeInputView>(inputView.shared_from_this());
        // The check may take a while off the main thread: no entry meanwhile.
        inputView.setEnabled(false);
        m_delegate->passcodeViewController_authenticatePasscode(*this, passcode, [weak, weakInput,
                                                                                  passcode](bool success) {
            auto self = weak.lock();
            auto input = weakInput.lock();
            if (!self || !input || !self->m_delegate)
                return;
            // Enabled before the outcome is handled, because the failure path below may disable
            // the view again for a lock; the other order would undo that lock.
            input->setEnabled(true);
            if (success && self->m_type == LkPasscodeType::Change) {
                self->m_oldPasscode = passcode;
                self->m_currentState = EnterNew;
                self->replaceInputView(LkShiftingView::Forward);
            } else if (success) {
                self->m_delegate->passcodeViewController_didFinishWithPasscode(*self, passcode);
            } else {
                // The delegate hears of the failure before it is asked for the count and the lock
                // date, so it can include this attempt in both.
                self->m_delegate->passcodeViewControllerDidFailAttempt(*self);
                self->showFailedAttemptsCount(self->m_delegate->passcodeViewControllerNumberOfFailedAttempts(*self),
                                              *input);
                input->setPasscode("");
                shake(input->passcodeField());
                if (auto date = self->m_delegate->passcodeViewControllerLockUntilDate(*self))
                    self->showLockMessageWithLockUntilDate(*date);
            }
        });
        break;
    }
    case EnterNew:
        // Only a change has an old passcode to compare with. The state stays EnterNew, so the
        // person just types again in the same view.
        if (m_type == LkPasscodeType::Change && passcode == m_oldPasscode) {
            inputView.setPasscode("");
            inputView.setMessage(localized("Enter a different passcode. Cannot re-use the same passcode."));
        } else {
            m_theNewPasscode = passcode;
            m_currentState = ReenterNew;
            replaceInputView(LkShiftingView::Forward);
        }
        break;
    case ReenterNew:
        if (passcode == m_theNewPasscode) {
            if (m_delegate)
                m_delegate->passcodeViewController_didFinishWithPasscode(*this, passcode);
        } else {
            // A mismatch starts the new passcode over, not just its repetition: the next entry
            // overwrites m_theNewPasscode. m_oldPasscode is kept, so re-use is still refused.
            m_currentState = EnterNew;
            replaceInputView(LkShiftingView::Backward, localized("Passcodes did not match.\nTry again."));
        }
        break;
    default: break;
    }
}

// Works on a copy instead of clearing the present view, so that the shifting view has an old and a
// new one to move between. Callers change m_currentState first, as the new title is taken from it.
void LkPasscodeViewController::replaceInputView(unsigned direction, std::string const& message)
{
    auto next = m_passcodeInputView->copy();
    m_passcodeInputView = next;
    customizePasscodeInputView(*next);
    updatePasscodeInputViewTitle(*next);
    if (!message.empty())
        next->setMessage(message);
    m_shiftingView->showView(next, direction);
    next->becomeFirstResponder();
}

// One attempt has its own text because the plural form does not fit it; a count of 3 gives "3
// Failed Passcode Attempts". Translations of the last text must keep exactly one %d, matching the
// int passed.
void LkPasscodeViewController::showFailedAttemptsCount(std::uint32_t count, LkPasscodeInputView& inputView)
{
    if (count == 0)
        inputView.setErrorMessage(localized("Invalid Passcode"));
    else if (count == 1)
        inputView.setErrorMessage(localized("1 Failed Passcode Attempt"));
    else
        inputView.setErrorMessage(fnd::stringWithFormat(localized("%d Failed Passcode Attempts").c_str(), int(count)));
}

// Returns true if a lock is now shown. Only entry of the current passcode can be locked, so a Set,
// which starts in EnterNew, passes straight through.
bool LkPasscodeViewController::lockIfNeeded()
{
    if (m_currentState != EnterCurrent || !m_delegate)
        return false;
    auto date = m_delegate->passcodeViewControllerLockUntilDate(*this);
    if (!date || date->timeIntervalSince(fnd::Date::now()) <= 0)
        return false;
    showLockMessageWithLockUntilDate(*date);
    return true;
}

void LkPasscodeViewController::showLockMessageWithLockUntilDate(fnd::Date date)
{
    double const t = date.timeIntervalSince(fnd::Date::now());
    m_passcodeInputView->setEnabled(false);
    m_passcodeInputView->setTitle(localized("Try again in 1 minute"));
    std::uint32_t failures = m_delegate ? m_delegate->passcodeViewControllerNumberOfFailedAttempts(*this) : 0;
    showFailedAttemptsCount(failures, *m_passcodeInputView);
    // One timer at a time: while one is held, a further call just refreshes the texts.
    if (m_lockStateUpdateTimer)
        return;
    // At the next whole minute of the remaining time. Each firing measures the remaining time afresh, so a timer
    // that runs a little ahead of the wall clock costs a moment, not another minute.
    float const minutes = std::max(0.0f, std::ceil(float(t) / 60.0f));
    // With 150 seconds left minutes is 3, so the timer runs 150 - 120 = 30 seconds and fires with
    // 120 left. With 45 left minutes is 1 and it runs the full 45, to the end of the lock.
    double const next = std::max(0.0, t - 60.0 * (double(minutes) - 1));
    auto weak = weakSelf();
    m_lockStateUpdateTimer = fnd::Timer::scheduled(next, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock())
            self->lockStateUpdateTimerFired();
    });
}

void LkPasscodeViewController::lockStateUpdateTimerFired()
{
    updateLockMessageOrUnlockIfNeeded();
}

void LkPasscodeViewController::updateLockMessageOrUnlockIfNeeded()
{
    if (m_currentState != EnterCurrent || !m_delegate)
        return;
    // The date is asked for again at each firing, so a lock that the delegate has lifted or
    // extended meanwhile is followed.
    auto date = m_delegate->passcodeViewControllerLockUntilDate(*this);
    if (!date || date->timeIntervalSince(fnd::Date::now()) <= 0) {
        stopLockStateTimer();
        updatePasscodeInputViewTitle(*m_passcodeInputView);
        m_passcodeInputView->setEnabled(true);
        return;
    }
    // The timer that has just fired is still held, and showLockMessageWithLockUntilDate would
    // return early because of it. Without this the next one would never be scheduled.
    stopLockStateTimer();
    showLockMessageWithLockUntilDate(*date);
}

void LkPasscodeViewController::stopLockStateTimer()
{
    if (m_lockStateUpdateTimer)
        m_lockStateUpdateTimer->invalidate();
    m_lockStateUpdateTimer.reset();
}

// Applies only to a check, and only with a manager set. Both appearing and returning to the
// foreground lead here, so m_promptingTouchID keeps a second prompt from starting while one is
// open.
void LkPasscodeViewController::startTouchIDAuthenticationIfPossible()
{
    if (!m_touchIDManager || m_type != LkPasscodeType::Check || m_promptingTouchID
        || ui::Application::shared().applicationState() == ui::ApplicationState::Inactive)
        return;
    m_promptingTouchID = true;
    auto weak = weakSelf();
    m_touchIDManager->loadPasscodeWithCompletionBlock2([weak](bool ownerPassed) {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the result is looked at, so that a refused or cancelled prompt can be
        // offered again later.
        self->m_promptingTouchID = false;
        if (!ownerPassed || !self->m_delegate)
            return;
        // The passcode itself is never read back: a recognised owner counts as a passed check.
        self->m_delegate->passcodeViewControllerDidAuthenticateOwner(*self);
        // Comes second, so the delegate already knows that the owner was recognised when it is
        // told that the check is finished.
        self->m_delegate->passcodeViewController_didFinishWithPasscode(*self, {});
    });
}

void LkPasscodeViewController::didReceiveApplicationWillEnterForegroundNotification(fnd::Notification const&)
{
    startTouchIDAuthenticationIfPossible();
}
