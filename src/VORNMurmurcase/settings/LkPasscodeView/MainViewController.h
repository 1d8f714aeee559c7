#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeViewController.h"
#include "ui/UI.h"

// The lock settings screen: set or change the passcode, and the "Lock", "Simple passcode" and "Use Touch ID"
// switches, each written to the settings the moment it is flipped. Setting and changing run the passcode
// controller with this screen as its owner, which checks the current passcode and locks entry after repeated
// failures for as long as this screen lives. Main thread.
class MainViewController : public ui::TableViewController, public LkPasscodeViewControllerDelegate {
public:
    explicit MainViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);
    char const* className() const override { return "MainViewController"; }

    bool hasPasscode() const { return m_hasPasscode; }
    ui::Switch& isLock() { return *m_isLock; }
    ui::Switch& simplePasscodeSwitch() { return *m_simplePasscodeSwitch; }
    ui::Switch& useTouchIDSwitch() { return *m_useTouchIDSwitch; }
    std::uint32_t failedAttempts() const { return m_failedAttempts; }
    std::optional<fnd::Date> lockUntilDate() const { return m_lockUntilDate; }

    void viewDidLoad() override;
    std::int64_t numberOfSections(ui::TableView&) override { return 4; }
    std::int64_t numberOfRows(ui::TableView&, std::int64_t) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    void switchLockChanged(ui::Control& sender);
    void switchSimpleLockChanged(ui::Control& sender);
    void useTouchIDChanged(ui::Control& sender);
    std::shared_ptr<LkPasscodeViewController> createPasscodeViewController();
    void passcodeViewCloseButtonPressed();

    void passcodeViewController_authenticatePasscode(LkPasscodeViewController&, std::string const& passcode,
                                                     std::function<void(bool)> resultHandler) override;
    void passcodeViewControllerDidFailAttempt(LkPasscodeViewController&) override;
    std::uint32_t passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&) override;
    std::optional<fnd::Date> passcodeViewControllerLockUntilDate(LkPasscodeViewController&) override;
    void passcodeViewController_didFinishWithPasscode(LkPasscodeViewController&, std::string const&) override;

    // The lockout of this screen after `failures` wrong entries: none for 1 and 2, a minute for 3 to 6, then five
    // minutes more at each failure up to a day.
    static std::optional<double> lockoutSeconds(std::uint32_t failures);

private:
    // The "Simple passcode" switch is usable without a passcode or with one of exactly four digits.
    void applySimplePasscodeRule(std::string const& passcode);

    // The passcode itself is never kept here: only whether one exists, and the check goes to the store.
    bool m_hasPasscode = false;
    std::shared_ptr<ui::Switch> m_isLock;
    std::shared_ptr<ui::Switch> m_simplePasscodeSwitch;
    std::shared_ptr<ui::Switch> m_useTouchIDSwitch;
    std::uint32_t m_failedAttempts = 0;
    std::optional<fnd::Date> m_lockUntilDate;
};
