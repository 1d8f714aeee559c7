/*
 * Builds the lock settings table and acts as delegate to the passcode controller it presents.
 * Tapping the first row opens that controller; its entries come back here to be checked, and a
 * wrong one raises a failure count that sets the end of a lockout. A finished entry is stored
 * first, and the flags, switches and counters change once that has succeeded. The count and the
 * lockout date are members of this screen, so they carry over from one presented passcode
 * controller to the next.
 */
#include "VORNMurmurcase/settings/LkPasscodeView/MainViewController.h"

#include <algorithm>

#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"
#include "foundation/Locale.h"
#include "foundation/UserDefaults.h"

using fnd::localized;

namespace {

constexpr char kReuseIdentifier[] = "reuseIdentifier";

bool isFourDigits(std::string const& s)
{
    return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}

// The store is asked once, here; afterwards the flag changes when a new passcode has been saved.
MainViewController::MainViewController(ui::TableViewStyle style)
    : ui::TableViewController(style), m_hasPasscode(LkTouchIDManager::hasStoredPasscode())
{
}

void MainViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    setTitle(localized("Lock settings"));
    auto& defaults = fnd::UserDefaults::standard();

    m_isLock = ui::make<ui::Switch>();
    m_isLock->setName("isLock");
    m_isLock->setOn(defaults.boolForKey("isLock"));
    // There is nothing to lock with until a passcode exists; saving the first one enables this
    // switch.
    m_isLock->setEnabled(m_hasPasscode);
    m_isLock->addTarget(this, [this](ui::Control& c) { switchLockChanged(c); }, ui::ValueChanged);

    m_simplePasscodeSwitch = ui::make<ui::Switch>();
    m_simplePasscodeSwitch->setName("simplePasscodeSwitch");
    // This setting and "notUseTouchID" are stored negated, so a setting that reads false shows its
    // switch on.
    m_simplePasscodeSwitch->setOn(!defaults.boolForKey("nosimplePasscodeSwitch"));
    m_simplePasscodeSwitch->addTarget(this, [this](ui::Control& c) { switchSimpleLockChanged(c); }, ui::ValueChanged);

    m_useTouchIDSwitch = ui::make<ui::Switch>();
    m_useTouchIDSwitch->setName("useTouchIDSwitch");
    m_useTouchIDSwitch->setOn(!defaults.boolForKey("notUseTouchID"));
    m_useTouchIDSwitch->addTarget(this, [this](ui::Control& c) { useTouchIDChanged(c); }, ui::ValueChanged);

    // The stored passcode cannot be read back; whether it is four digits is kept beside its hash.
    m_simplePasscodeSwitch->setEnabled(!m_hasPasscode || LkTouchIDManager::storedPasscodeIsSimple());
}

void MainViewController::applySimplePasscodeRule(std::string const& passcode)
{
    // After "1234" is saved the switch stays usable; after "123456" or "12ab" it is disabled,
    // because such a passcode does not fit the simple form.
    m_simplePasscodeSwitch->setEnabled(passcode.empty() || isFourDigits(passcode));
}

std::shared_ptr<ui::TableViewCell> MainViewController::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto cell = table.dequeueReusableCell(kReuseIdentifier);
    if (!cell)
        cell = ui::make<ui::TableViewCell>(ui::CellStyle::Default, kReuseIdentifier);
    // A reused cell may still carry another row's switch and selection style, so both are reset
    // before the section sets its own.
    cell->setAccessoryView(nullptr);
    cell->setSelectionStyle(ui::CellSelectionStyle::None);
    switch (indexPath.section) {
    case 0:
        cell->textLabel().setText(localized(m_hasPasscode ? "Change passcode" : "Set passcode"));
        cell->setSelectionStyle(ui::CellSelectionStyle::Default);
        cell->setName("passcodeRow");
        break;
    case 1:
        cell->textLabel().setText(localized("Lock"));
        cell->setAccessoryView(m_isLock);
        break;
    case 2:
        cell->textLabel().setText(localized("Simple passcode"));
        cell->setAccessoryView(m_simplePasscodeSwitch);
        break;
    default:
        cell->textLabel().setText(localized("Use Touch ID"));
        cell->setAccessoryView(m_useTouchIDSwitch);
        break;
    }
    return cell;
}

void MainViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    table.deselectRow(indexPath, true);
    if (indexPath.section != 0)
        return;
    auto passcode = createPasscodeViewController();
    passcode->setDelegate(this);
    // An existing passcode makes this a change, which involves the current passcode; otherwise the
    // controller just sets one. The entry style is read from the settings at this moment, so
    // flipping the simple switch affects the next presentation.
    passcode->setType(m_hasPasscode ? LkPasscodeType::Change : LkPasscodeType::Set);
    passcode->setPasscodeStyle(fnd::UserDefaults::standard().boolForKey("nosimplePasscodeSwitch")
                                   ? LkPasscodeStyle::Normal
                                   : LkPasscodeStyle::Numeric);
    auto cancel = std::make_shared<ui::BarButtonItem>(ui::BarButtonItem::SystemItem::Cancel,
                                                      [this](ui::BarButtonItem&) { passcodeViewCloseButtonPressed(); });
    cancel->setName("passcodeCancelButton");
    passcode->navigationItem().setLeftBarButtonItem(cancel);
    present(ui::make<ui::NavigationController>(passcode), true);
}

std::shared_ptr<LkPasscodeViewController> MainViewController::createPasscodeViewController()
{
    return ui::make<LkPasscodeViewController>();
}

void MainViewController::passcodeViewCloseButtonPressed()
{
    dismiss(true);
}

void MainViewController::switchLockChanged(ui::Control&)
{
    fnd::UserDefaults::standard().setBool("isLock", m_isLock->isOn());
}

void MainViewController::switchSimpleLockChanged(ui::Control&)
{
    fnd::UserDefaults::standard().setBool("nosimplePasscodeSwitch", !m_simplePasscodeSwitch->isOn());
}

void MainViewController::useTouchIDChanged(ui::Control&)
{
    fnd::UserDefaults::standard().setBool("notUseTouchID", !m_useTouchIDSwitch->isOn());
}

void MainViewController::passcodeViewController_authenticatePasscode(LkPasscodeViewController&,
                                                                    std::string const& passcode,
                                                                    std::function<void(bool)> resultHandler)
{
    // The hash check runs on a worker; the answer comes back on the main thread.
    LkTouchIDManager::verifyPasscodeInBackground(passcode, [weak = weak_from_this(),
                                                            resultHandler = std::move(resultHandler)](bool right) {
        // The worker may answer after this screen is gone; the weak pointer then ends the check
        // without calling resultHandler.
        auto self = std::static_pointer_cast<MainViewController>(weak.lock());
        if (!self)
            return;
        if (right) {
            // Cleared before the handler runs, so a handler that asks for the failure count or
            // lockout date already sees 0 and none.
            self->m_lockUntilDate.reset();
            self->m_failedAttempts = 0;
        }
        resultHandler(right);
    });
}

std::optional<double> MainViewController::lockoutSeconds(std::uint32_t n)
{
    if (n < 3)
        return std::nullopt;
    if (n <= 6)
        return 60;
    // Failure 7 gives 2100 - 1800 = 300 seconds and failure 8 gives 600; the cap of 86400 is
    // reached at failure 294.
    return std::min(300.0 * double(n) - 1800.0, 86400.0);
}

void MainViewController::passcodeViewControllerDidFailAttempt(LkPasscodeViewController&)
{
    // The count is raised before the lockout is worked out, so the third failure is looked up as 3
    // and locks entry until 60 seconds from now. The first two leave the date as it was.
    ++m_failedAttempts;
    if (auto seconds = lockoutSeconds(m_failedAttempts))
        m_lockUntilDate = fnd::Date::now().adding(*seconds);
}

std::uint32_t MainViewController::passcodeViewControllerNumberOfFailedAttempts(LkPasscodeViewController&)
{
    return m_failedAttempts;
}

std::optional<fnd::Date> MainViewController::passcodeViewControllerLockUntilDate(LkPasscodeViewController&)
{
    // The date is returned even when it has already passed; comparing it with the clock is left to
    // the caller.
    return m_lockUntilDate;
}

void MainViewController::passcodeViewController_didFinishWithPasscode(LkPasscodeViewController&,
                                                                      std::string const& passcode)
{
    // Saving comes before any member changes, so a failure can return early with the flag, the
    // switches and the counters untouched.
    auto status = LkTouchIDManager::storePasscode(passcode);
    if (!status) {
        // Nothing changes: the old passcode (or none) stays in force and the person is told.
        dismiss(true);
        auto alert = std::make_shared<ui::AlertView>(localized("Error"), localized("The passcode could not be saved."),
                                                     nullptr, localized("Ok"));
        alert->show();
        return;
    }
    m_hasPasscode = true;
    applySimplePasscodeRule(passcode);
    m_isLock->setEnabled(true);
    // The reload turns the first row from "Set passcode" into "Change passcode"; before the view
    // is loaded there is no table to refresh.
    if (isViewLoaded())
        tableView()->reloadData();
    // The failures counted against the previous passcode do not carry over to the new one.
    m_failedAttempts = 0;
    m_lockUntilDate.reset();
    dismiss(true);
}
