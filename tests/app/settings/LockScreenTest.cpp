/*
 * Runs the passcode lock from the app's start to its end, with windows, clock and biometrics under
 * the test's control. A test stores a passcode and sets the lock keys, calls start, which may
 * raise the lock window over the main one, and then types, lets time pass or enters the
 * background. Calling quit and start again plays a restart: memory is dropped while the defaults
 * and the keychain stay. The passcode check runs on a worker and its answer returns on the main
 * loop, so results are read only after both have run.
 */
#include <gtest/gtest.h>

#include "FakeLocalAuthentication.h"
#include "MainScreenFixture.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeLockScreenManager.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeViewController.h"
#include "VORNMurmurcase/settings/LkPasscodeView/LkTouchIDManager.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "ui/TreeDump.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

class LockScreen : public MainScreenTest {
protected:
    LockScreen()
    {
        ui::Application::resetForTesting();
        ui::Application::shared().becomeActive();
        LkPasscodeLockScreenManager::resetForTesting();
        LkTouchIDManager::resetForTesting();
        // A fixed clock makes the lockout times exact; from here the date moves only through
        // pass().
        fnd::Date::setNowForTesting(fnd::Date { 500000000 });
        // Off by default, so that only a typed passcode can open the lock unless a test switches
        // biometrics on.
        biometrics.available = false;
        // The shared slot points at a member of this fixture, so the destructor has to clear it
        // before the member goes.
        sec::LocalAuthentication::setSharedForTesting(&biometrics);
    }
    ~LockScreen() override
    {
        // Quits while the fake is still in place, as the lock manager may be holding a lock screen
        // until then.
        quit();
        sec::LocalAuthentication::setSharedForTesting(nullptr);
        fnd::Date::setNowForTesting(std::nullopt);
    }

    // The app's start: the main screen at the root of the key window.
    void start()
    {
        m_screen = std::make_shared<C>(nullptr);
        mainWindow = ui::make<ui::Window>();
        mainWindow->setRootViewController(ui::make<ui::NavigationController>(m_screen));
        mainWindow->makeKeyAndVisible();
        settle();
    }

    // The app's end: everything in memory goes; the sandbox stays.
    void quit()
    {
        LkPasscodeLockScreenManager::resetForTesting();
        mainWindow.reset();
        m_screen.reset();
        fnd::RunLoop::main().runUntilIdle();
        // Saved before the shared defaults are dropped, so the next start() reads the same
        // settings, as after a real restart.
        fnd::UserDefaults::standard().synchronize();
        fnd::UserDefaults::resetStandardForTesting();
        LkTouchIDManager::resetForTesting();
    }

    void setKeys(bool isLock, bool isSettings)
    {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setBool("isLock", isLock);
        defaults.setBool("isSettings", isSettings);
    }

    // Asks for both the manager's state and its window being the key window, since typed text goes
    // to the key window. A lock that is up but doesn't take the input does not count.
    bool locked() const
    {
        auto& manager = LkPasscodeLockScreenManager::sharedManager();
        return manager.isLocked() && ui::Application::shared().keyWindow() == manager.lockScreenWindow();
    }

    // Follows the lock window to its root, the navigation controller presented on it, and the top
    // screen there. Returns nullptr where a link is missing, so tests assert on it before use.
    LkPasscodeViewController* passcodeScreen() const
    {
        auto* window = LkPasscodeLockScreenManager::sharedManager().lockScreenWindow();
        if (!window || !window->rootViewController() || !window->rootViewController()->presentedViewController())
            return nullptr;
        auto* nav = dynamic_cast<ui::NavigationController*>(window->rootViewController()->presentedViewController());
        return nav ? dynamic_cast<LkPasscodeViewController*>(nav->topViewController()) : nullptr;
    }

    // Types into whichever window is key and waits for the outcome. The worker has to finish
    // first, because only then is its answer on the main loop to be run.
    void type(std::string const& text)
    {
        ui::Application::shared().keyWindow()->typeText(text);
        fnd::waitUntilIdle();   // the passcode check runs on a worker
        fnd::RunLoop::main().runFor(1);   // shakes, slides and the dismissal
    }

    // Moves both clocks: the date, which a lockout's end is compared with, and the run loop, which
    // fires the timers. The date goes first, so a timer that fires already sees the time as
    // passed.
    void pass(double seconds)
    {
        fnd::Date::setNowForTesting(fnd::Date::now().adding(seconds));
        fnd::RunLoop::main().runFor(seconds);
    }

    // Changes the application's state and also posts the notification by hand, so that its
    // observers run.
    void enterBackground()
    {
        ui::Application::shared().enterBackground();
        fnd::NotificationCenter::defaultCenter().post(ui::Application::kDidEnterBackground);
        settle();
    }

    FakeLocalAuthentication biometrics;
    std::shared_ptr<ui::Window> mainWindow;
};

}

// The rule behind the table: the lock shows exactly when isLock is set and a passcode is stored;
// isSettings has no say. Each row is tried twice, once with the keys set before the start and once
// with them set while the app runs.
TEST_F(LockScreen, ShownAtLoadAndOnEnteringTheBackgroundWhenLockedWithAPasscodeEvenWithSettingsOpen)
{
    struct Case { bool isLock; bool stored; bool isSettings; bool atLoad; bool onBackground; };
    // Rows with a stored passcode first, so that it is hashed once.
    std::vector<Case> const cases {
        { true, true, false, true, true },
        { true, true, true, true, true },   // open settings are locked too; a YES left by an earlier run changes nothing
        { false, true, false, false, false },
        { false, true, true, false, false },
        { true, false, false, false, false },
        { true, false, true, false, false },
        { false, false, false, false, false },
    };
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "isLock " << c.isLock << " stored " << c.stored << " isSettings "
                                          << c.isSettings);
        if (!c.stored) {
            // The first row without a passcode removes it for good, which is why rows that need
            // one must stay above.
            ASSERT_TRUE(LkTouchIDManager::storePasscode(std::nullopt));
        }
        setKeys(c.isLock, c.isSettings);
        start();
        EXPECT_EQ(locked(), c.atLoad) << "at load";
        quit();

        // On entering the background, with the keys set while the app runs.
        setKeys(false, false);
        start();
        // Proves the app started open, so a lock seen after the next step comes from entering the
        // background.
        ASSERT_FALSE(locked());
        setKeys(c.isLock, c.isSettings);
        enterBackground();
        EXPECT_EQ(locked(), c.onBackground) << "on entering the background";
        quit();
    }
}

TEST_F(LockScreen, RightPasscodeUnlocksAndGivesTheMainWindowBackUncovered)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    setKeys(true, false);
    start();
    ASSERT_TRUE(locked());
    EXPECT_NE(mainWindow->viewNamed("lockBlindView"), nullptr) << "the app is covered under the lock";
    ASSERT_NE(passcodeScreen(), nullptr);
    EXPECT_EQ(passcodeScreen()->passcodeInputView().title(), "Enter your passcode");
    EXPECT_EQ(passcodeScreen()->type(), LkPasscodeType::Check);

    type("1234");
    EXPECT_FALSE(LkPasscodeLockScreenManager::sharedManager().isLocked());
    EXPECT_EQ(ui::Application::shared().keyWindow(), mainWindow.get());
    EXPECT_EQ(mainWindow->viewNamed("lockBlindView"), nullptr);
    // After unlocking, the manager no longer holds on to the window it had covered.
    EXPECT_EQ(LkPasscodeLockScreenManager::sharedManager().mainWindow(), nullptr);
}

// Two wrong passcodes leave the entry open and the third closes it for a minute. Count and closing
// time are kept in the passcode store, so they must survive quit() and start().
TEST_F(LockScreen, WrongPasscodesCountTowardsALockoutThatARestartKeeps)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    setKeys(true, false);
    start();
    type("0000");
    type("9999");
    ASSERT_NE(passcodeScreen(), nullptr);
    EXPECT_EQ(passcodeScreen()->passcodeInputView().errorMessage(), "2 Failed Passcode Attempts");
    EXPECT_TRUE(passcodeScreen()->passcodeInputView().isEnabled());
    type("1111");
    EXPECT_EQ(passcodeScreen()->passcodeInputView().title(), "Try again in 1 minute");
    EXPECT_FALSE(passcodeScreen()->passcodeInputView().isEnabled());

    // Quitting and starting again neither opens the lock nor starts the count afresh.
    quit();
    start();
    ASSERT_TRUE(locked());
    ASSERT_NE(passcodeScreen(), nullptr);
    EXPECT_FALSE(passcodeScreen()->passcodeInputView().isEnabled());
    EXPECT_EQ(passcodeScreen()->passcodeInputView().errorMessage(), "3 Failed Passcode Attempts");
    // The right passcode, typed while the entry is closed, must not open the lock.
    type("1234");
    EXPECT_TRUE(locked());

    // One second more than the minute, so the closing time has surely passed.
    pass(61);
    EXPECT_TRUE(passcodeScreen()->passcodeInputView().isEnabled());
    type("5555");   // the fourth wrong one locks for another minute
    EXPECT_FALSE(passcodeScreen()->passcodeInputView().isEnabled());
    pass(61);
    type("1234");
    EXPECT_FALSE(LkPasscodeLockScreenManager::sharedManager().isLocked());
    // A right passcode clears both the count and the closing time, so later mistakes start from
    // zero.
    EXPECT_EQ(LkTouchIDManager::passcodeStore().failedAttempts(), 0u);
    EXPECT_FALSE(LkTouchIDManager::passcodeStore().lockUntilDate());
}

TEST_F(LockScreen, EnteringTheBackgroundWhileLockedAddsNoSecondLockWindow)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    setKeys(true, false);
    start();
    ASSERT_TRUE(locked());
    ui::Window* lockWindow = LkPasscodeLockScreenManager::sharedManager().lockScreenWindow();
    // Counted with the lock already up, so two more trips to the background must leave the number
    // as it is.
    auto windows = ui::Application::shared().windows().size();
    enterBackground();
    enterBackground();
    EXPECT_EQ(LkPasscodeLockScreenManager::sharedManager().lockScreenWindow(), lockWindow);
    EXPECT_EQ(ui::Application::shared().windows().size(), windows);
    // Counts the covering views directly, because viewNamed would find the first and not show a
    // second.
    int blinds = 0;
    for (auto const& v : mainWindow->subviews())
        blinds += v->name() == "lockBlindView";
    EXPECT_EQ(blinds, 1);
}

// The third row would pass the biometric check, so only the switch can keep it locked, and no
// prompt may appear. The second row shows that a failed check leaves the lock up and is not asked
// again by itself.
TEST_F(LockScreen, BiometricsOpenTheLockUnlessSwitchedOff)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("1234"));
    biometrics.available = true;
    struct Case { bool notUseTouchID; bool passes; bool unlocked; std::size_t prompts; };
    for (auto const& c : std::vector<Case> { { false, true, true, 1 }, { false, false, false, 1 }, { true, true, false, 0 } }) {
        SCOPED_TRACE(::testing::Message() << "notUseTouchID " << c.notUseTouchID << " passes " << c.passes);
        biometrics.reasons.clear();
        // Set before start(), because the fake copies its answer at the moment it is asked.
        biometrics.passes = c.passes;
        fnd::UserDefaults::standard().setBool("notUseTouchID", c.notUseTouchID);
        setKeys(true, false);
        start();
        // The fake replies on a later turn of the main loop, so the loop has to run before the
        // lock is checked.
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(!LkPasscodeLockScreenManager::sharedManager().isLocked(), c.unlocked);
        EXPECT_EQ(biometrics.reasons.size(), c.prompts);
        quit();
    }
}

// Nothing is stored through LkTouchIDManager here; the start alone has to find the passcode in the
// defaults, move it and lock with it.
TEST_F(LockScreen, PasscodeLeftInTheDefaultsIsMovedIntoTheStoreAndLocksTheApp)
{
    fnd::UserDefaults::standard().setString("LockPa", "4321");
    setKeys(true, false);
    start();
    EXPECT_TRUE(locked());
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("LockPa").isNull());
    // Written out first, so the file searched below reflects the removal.
    fnd::UserDefaults::standard().synchronize();
    // Neither the defaults file nor the keychain file may hold the passcode in plain digits.
    for (auto const& file : { fnd::UserDefaults::standard().path(), sec::KeychainItem::storePath() }) {
        SCOPED_TRACE(file);
        EXPECT_EQ(testing_support::readAll(file).find("4321"), std::string::npos);
    }
    // The moved passcode still has to open the lock, so the move kept its value.
    type("4321");
    EXPECT_FALSE(LkPasscodeLockScreenManager::sharedManager().isLocked());
}

namespace {

TEST_F(LockScreen, OpenSettingsAreCoveredByTheLockOnEnteringTheBackground)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("2580"));
    setKeys(true, false);
    start();
    ASSERT_TRUE(locked());
    // The app starts locked, so it is opened first; the settings can then be reached as a user
    // would reach them.
    type("2580");
    ASSERT_FALSE(locked());

    m_screen->settingsButton();
    settle();
    fnd::RunLoop::main().runFor(1);
    auto* tabBar = dynamic_cast<ui::TabBarController*>(m_screen->navigationController()->presentedViewController());
    ASSERT_NE(tabBar, nullptr) << "the settings are open";
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey("isSettings"));

    enterBackground();
    ASSERT_TRUE(locked()) << "whoever finds the window must not reach the lock switch";
    auto* lockWindow = LkPasscodeLockScreenManager::sharedManager().lockScreenWindow();
    // The lock must lie above the main window, since the settings remain presented there and are
    // only covered.
    EXPECT_GT(lockWindow->windowLevel(), mainWindow->windowLevel());
    EXPECT_NE(m_screen->navigationController()->presentedViewController(), nullptr) << "the settings stay under it";
}

}

namespace {

TEST_F(LockScreen, PasscodeCheckAnswersLaterWithEntryClosedMeanwhile)
{
    ASSERT_TRUE(LkTouchIDManager::storePasscode("2580"));
    setKeys(true, false);
    start();
    ASSERT_NE(passcodeScreen(), nullptr);
    // Typed directly instead of through type(), which would wait for the answer and hide the state
    // in between.
    ui::Application::shared().keyWindow()->typeText("2580");
    // The hash check is off the main thread: the lock is still up and takes no entry until it answers.
    EXPECT_TRUE(locked());
    EXPECT_FALSE(passcodeScreen()->passcodeInputView().isEnabled());
    // Now the worker finishes, and the main loop then delivers its answer and runs the dismissal.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runFor(1);
    EXPECT_FALSE(locked());
}

}
