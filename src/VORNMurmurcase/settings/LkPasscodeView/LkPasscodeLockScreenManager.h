#pragma once
#include <memory>

#include "ui/UI.h"

class LkPasscodeDummyViewController;
class LkPasscodeLockScreenManager;

// The dummy controller tells the manager when it comes on screen again, which is when the passcode controller it
// presented has gone.
class LkPasscodeDummyViewControllerDelegate {
public:
    virtual ~LkPasscodeDummyViewControllerDelegate() = default;
    virtual void dummyViewControllerWillAppear(LkPasscodeDummyViewController&) = 0;
    virtual void dummyViewControllerDidAppear(LkPasscodeDummyViewController&) = 0;
};

// The empty root of the lock window; it presents the passcode controller. Main thread.
class LkPasscodeDummyViewController : public ui::ViewController {
public:
    char const* className() const override { return "LkPasscodeDummyViewController"; }
    LkPasscodeDummyViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LkPasscodeDummyViewControllerDelegate* d) { m_delegate = d; }   // not owned

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    LkPasscodeDummyViewControllerDelegate* m_delegate = nullptr;
};

// Supplies the passcode controller the lock shows, and may refuse a showing. A delegate that goes away leaves
// the manager without one.
class LkPasscodeLockScreenManagerDelegate {
public:
    virtual ~LkPasscodeLockScreenManagerDelegate();
    virtual ui::ViewControllerPtr lockScreenManagerPasscodeViewController(LkPasscodeLockScreenManager&) = 0;
    virtual bool lockScreenManagerShouldShowLockScreen(LkPasscodeLockScreenManager&) { return true; }
};

// Covers the whole app with the passcode lock: a white blind over the main window and, above it, a window of its
// own whose empty root presents the passcode controller. The lock stays until the passcode controller is
// dismissed; then the lock window goes and the main window is key again. One shared instance. Main thread.
class LkPasscodeLockScreenManager : public LkPasscodeDummyViewControllerDelegate {
public:
    static LkPasscodeLockScreenManager& sharedManager();
    // Tests: drop the shared manager with its windows.
    static void resetForTesting();

    LkPasscodeLockScreenManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LkPasscodeLockScreenManagerDelegate* d) { m_delegate = d; }   // not owned

    // Shows the lock unless it is up already or the delegate refuses. A delegate must be set.
    void showLockScreen(bool animated);
    bool isLocked() const { return m_lockScreenWindow != nullptr; }

    ui::Window* mainWindow() const { return m_mainWindow.get(); }
    ui::Window* lockScreenWindow() const { return m_lockScreenWindow.get(); }
    ui::View* blindView() const { return m_blindView.get(); }

    void dummyViewControllerWillAppear(LkPasscodeDummyViewController&) override;
    void dummyViewControllerDidAppear(LkPasscodeDummyViewController&) override;

private:
    LkPasscodeLockScreenManagerDelegate* m_delegate = nullptr;
    std::shared_ptr<ui::Window> m_mainWindow;
    std::shared_ptr<ui::Window> m_lockScreenWindow;
    std::shared_ptr<ui::View> m_blindView;
};
