/*
 * Drives the passcode settings screen as a user would, through taps and typed text in a window,
 * and then reads the outcome from the controller, LkTouchIDManager and the standard user defaults.
 * The fixture resets that shared state around each test. A test calls open() first, then
 * tapPasscodeRow() to present the passcode screen, then type(), because each step works on what
 * the one before it put up. The last test needs no screen and checks the lockout table as a plain
 * function.
 */
#include <gtest/gtest.h>

#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"
#include "VORNMurmurcase/settings/LkPasscodeView/MainViewController.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/UI.h"

namespace {

struct LockSettings : ::testing::Test {
    LockSettings()
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(dir.path());
        fnd::UserDefaults::resetStandardForTesting();
        LkTouchIDManager::resetForTesting();
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Phone375x667);
        // The date stands still while the run loop advances, so a lockout can be compared with
        // exactly 60 seconds even after several runFor() calls.
        fnd::Date::setNowForTesting(fnd::Date { 500000000 });
    }
    ~LockSettings() override
    {
        // The window and the screen go first and the loop is drained next, so work they left
        // queued still runs against the temporary sandbox and not after it has been cleared.
        window.reset();
        screen.reset();
        fnd::RunLoop::main().runUntilIdle();
        fnd::UserDefaults::resetStandardForTesting();
        LkTouchIDManager::resetForTesting();
        fnd::Locations::setSandboxForTesting("");
        fnd::Date::setNowForTesting(std::nullopt);
    }

    // A second call in a test stands for a new visit: the controller is replaced, while the stored
    // passcode and defaults stay. A reference returned earlier must not be used after it.
    MainViewController& open()
    {
        window.reset();
        screen = ui::make<MainViewController>();
        window = ui::make<ui::Window>();
        window->setRootViewController(ui::make<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        fnd::RunLoop::main().runFor(1);
        return *screen;
    }

    std::string rowText() { return screen->tableView()->cellForRow(ui::IndexPath::make(0, 0))->textLabel().text(); }

    // Gives null both when nothing is presented and when another kind of controller is on top, so
    // a null result means that the passcode screen is gone or was not reached.
    LkPasscodeViewController* passcodeScreen()
    {
        auto* nav = dynamic_cast<ui::NavigationController*>(screen->presentedViewController());
        return nav ? dynamic_cast<LkPasscodeViewController*>(nav->topViewController()) : nullptr;
    }

    void tapPasscodeRow()
    {
        ASSERT_TRUE(ui::tapRow(*screen->tableView(), ui::IndexPath::make(0, 0)));
        fnd::RunLoop::main().runFor(1);
        ASSERT_NE(passcodeScreen(), nullptr);
    }

    // The worker has to finish before the loop runs, so that its answer and the transition that
    // follows are handled by the time the test looks.
    void type(std::string const& text)
    {
        window->typeText(text);
        fnd::waitUntilIdle();   // the passcode check runs on a worker
        fnd::RunLoop::main().runFor(1);
    }

    testing_support::TempDir dir;
    std::shared_ptr<MainViewController> screen;
    std::shared_ptr<ui::Window> window;
};

}

TEST_F(LockSettings, SettingASimplePasscodeEnablesTheLockSwitchWithoutTurningItOn)
{
    open();
    EXPECT_EQ(rowText(), "Set passcode");
    EXPECT_FALSE(screen->isLock().isOn());
    EXPECT_FALSE(screen->isLock().isEnabled());
    EXPECT_TRUE(screen->simplePasscodeSwitch().isEnabled());

    tapPasscodeRow();
    EXPECT_EQ(passcodeScreen()->type(), LkPasscodeType::Set);
    type("2468");
    type("2468");
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(LkTouchIDManager::verifyPasscode("2468"));
    EXPECT_TRUE(screen->isLock().isEnabled());
    EXPECT_FALSE(screen->isLock().isOn());
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey("isLock"));
    EXPECT_TRUE(screen->simplePasscodeSwitch().isEnabled());
    EXPECT_EQ(rowText(), "Change passcode");
    // The reloaded rows still show the switch, and a tap turns the lock on.
    screen->tableView()->layoutIfNeeded();
    ASSERT_NE(window->viewNamed("isLock"), nullptr);
    ASSERT_TRUE(ui::tap(*window->viewNamed("isLock")));
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey("isLock"));
    ASSERT_TRUE(ui::tap(*window->viewNamed("isLock")));

    // A fresh visit reads what was stored.
    open();
    EXPECT_EQ(rowText(), "Change passcode");
    EXPECT_TRUE(screen->isLock().isEnabled());
    EXPECT_TRUE(screen->simplePasscodeSwitch().isEnabled());
}

TEST_F(LockSettings, AFreeTextPasscodeThatIsNotFourDigitsDisablesSimplePasscode)
{
    fnd::UserDefaults::standard().setBool("nosimplePasscodeSwitch", true);
    // Each value breaks one half of the four-digit rule: "ab12" has the length but not the digits,
    // "12345" the digits but not the length.
    for (std::string passcode : { "ab12", "12345" }) {
        SCOPED_TRACE(passcode);
        // Without this the second round would find "ab12" stored and ask for the old passcode
        // first.
        ASSERT_TRUE(LkTouchIDManager::storePasscode(std::nullopt));
        open();
        tapPasscodeRow();
        EXPECT_EQ(passcodeScreen()->passcodeStyle(), LkPasscodeStyle::Normal);
        type(passcode + "\n");
        type(passcode + "\n");
        EXPECT_TRUE(LkTouchIDManager::verifyPasscode(passcode));
        EXPECT_FALSE(screen->simplePasscodeSwitch().isEnabled());
        open();
        EXPECT_FALSE(screen->simplePasscodeSwitch().isEnabled());
    }
}

TEST_F(LockSettings, SwitchesWriteTheirKeysAtOnce)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    open();
    auto& defaults = fnd::UserDefaults::standard();
    // Two of the keys store the opposite of what their switch shows. With useTouchIDSwitch turned
    // off, isOn() is false and equals valueWhenOn, so notUseTouchID is expected to be true.
    struct Case { ui::Switch* control; char const* key; bool valueWhenOn; };
    for (auto const& c : std::vector<Case> { { &screen->isLock(), "isLock", true },
                                             { &screen->simplePasscodeSwitch(), "nosimplePasscodeSwitch", false },
                                             { &screen->useTouchIDSwitch(), "notUseTouchID", false } }) {
        SCOPED_TRACE(c.key);
        bool const was = c.control->isOn();
        ASSERT_TRUE(ui::tap(*c.control));
        EXPECT_EQ(c.control->isOn(), !was);
        EXPECT_EQ(defaults.boolForKey(c.key), c.control->isOn() == c.valueWhenOn);
    }
}

TEST_F(LockSettings, ChangingChecksTheCurrentPasscodeWithItsOwnLockoutAndCancelKeepsIt)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    open();
    tapPasscodeRow();
    EXPECT_EQ(passcodeScreen()->type(), LkPasscodeType::Change);
    type("0000");
    type("0000");
    EXPECT_FALSE(screen->lockUntilDate());
    type("0000");
    ASSERT_TRUE(screen->lockUntilDate());
    EXPECT_EQ(screen->lockUntilDate()->timeIntervalSince(fnd::Date::now()), 60);
    EXPECT_FALSE(passcodeScreen()->passcodeInputView().isEnabled());

    ASSERT_TRUE(ui::tap(*window->viewNamed("passcodeCancelButton")));
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(LkTouchIDManager::verifyPasscode("1234"));

    // A new visit starts without failures.
    open();
    // The failures and the lockout belong to the controller, so the new one accepts "1234"
    // although the date has not moved.
    EXPECT_EQ(screen->failedAttempts(), 0u);
    tapPasscodeRow();
    type("1234");
    type("5678");
    type("5678");
    EXPECT_TRUE(LkTouchIDManager::verifyPasscode("5678"));
    EXPECT_FALSE(LkTouchIDManager::verifyPasscode("1234"));
}

TEST(LockSettingsLockout, GrowsByFiveMinutesFromTheSeventhFailureUpToADay)
{
    struct Case { std::uint32_t failures; std::optional<double> seconds; };
    // From the seventh failure the wait is (failures - 6) * 300 seconds: 293 gives 287 * 300 =
    // 86100, and 294 gives 86400, where it stays. No value means no lockout.
    for (auto const& c : std::vector<Case> { { 1, std::nullopt }, { 2, std::nullopt }, { 3, 60 }, { 6, 60 },
                                             { 7, 300 }, { 8, 600 }, { 293, 86100 }, { 294, 86400 }, { 1000, 86400 } }) {
        SCOPED_TRACE(c.failures);
        EXPECT_EQ(MainViewController::lockoutSeconds(c.failures), c.seconds);
    }
}
