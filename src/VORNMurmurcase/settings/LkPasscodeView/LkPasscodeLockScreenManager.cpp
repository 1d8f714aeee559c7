#include "VORNMurmurcase/settings/LkPasscodeView/LkPasscodeLockScreenManager.h"

#include <cassert>
#include <mutex>

#include "foundation/RunLoop.h"

namespace {

std::unique_ptr<LkPasscodeLockScreenManager>& instance()
{
    static std::unique_ptr<LkPasscodeLockScreenManager> shared;
    return shared;
}

std::mutex g_creation;   // the first call may come from any thread

}

void LkPasscodeDummyViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clearColor());
}

// The phone's version paused the main thread here for 0.2 s; nothing here needs that, so it does not.
void LkPasscodeDummyViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (m_delegate)
        m_delegate->dummyViewControllerWillAppear(*this);
}

void LkPasscodeDummyViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (!presentedViewController() && m_delegate)
        m_delegate->dummyViewControllerDidAppear(*this);
}

LkPasscodeLockScreenManagerDelegate::~LkPasscodeLockScreenManagerDelegate()
{
    if (auto& shared = instance(); shared && shared->delegate() == this)
        shared->setDelegate(nullptr);
}

LkPasscodeLockScreenManager& LkPasscodeLockScreenManager::sharedManager()
{
    std::lock_guard lock(g_creation);
    if (!instance())
        instance() = std::make_unique<LkPasscodeLockScreenManager>();
    return *instance();
}

void LkPasscodeLockScreenManager::resetForTesting()
{
    instance().reset();
}

void LkPasscodeLockScreenManager::showLockScreen(bool animated)
{
    assert(m_delegate && "delegate is not assigned.");
    if (!m_delegate)
        return;
    if (m_lockScreenWindow && m_lockScreenWindow->rootViewController())
        return;
    if (!m_delegate->lockScreenManagerShouldShowLockScreen(*this))
        return;

    ui::Window* key = ui::Application::shared().keyWindow();
    m_mainWindow = key ? std::static_pointer_cast<ui::Window>(key->shared_from_this()) : nullptr;
    ui::Rect bounds = m_mainWindow ? m_mainWindow->bounds() : ui::Screen::main().bounds();
    if (m_mainWindow) {
        m_blindView = ui::make<ui::View>(bounds);
        m_blindView->setName("lockBlindView");
        m_blindView->setBackgroundColor(ui::Color::whiteColor());
        m_blindView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_mainWindow->addSubview(m_blindView);
    }

    auto dummy = ui::make<LkPasscodeDummyViewController>();
    m_lockScreenWindow = ui::make<ui::Window>(bounds);
    m_lockScreenWindow->setName("lockScreenWindow");
    m_lockScreenWindow->setWindowLevel((m_mainWindow ? m_mainWindow->windowLevel() : 0) + 1);
    m_lockScreenWindow->setRootViewController(dummy);
    // Making the lock window key takes that from the main window.
    m_lockScreenWindow->makeKeyAndVisible();

    ui::ViewControllerPtr passcode = m_delegate->lockScreenManagerPasscodeViewController(*this);
    if (passcode) {
        dummy->present(passcode, animated);
        if (passcode->isViewLoaded() && passcode->view()->superview())
            passcode->view()->superview()->bringSubviewToFront(passcode->view());
    }
    // Set only now, so that the dummy's appearing while the lock comes up reaches no one.
    dummy->setDelegate(this);
}

void LkPasscodeLockScreenManager::dummyViewControllerWillAppear(LkPasscodeDummyViewController&)
{
    if (m_blindView)
        m_blindView->removeFromSuperview();
    m_blindView.reset();
}

void LkPasscodeLockScreenManager::dummyViewControllerDidAppear(LkPasscodeDummyViewController&)
{
    // The window (and with it the dummy calling here) must outlive this call.
    auto lockWindow = m_lockScreenWindow;
    if (lockWindow)
        lockWindow->setHidden(true);
    m_lockScreenWindow.reset();
    auto main = std::move(m_mainWindow);
    if (main)
        main->makeKeyAndVisible();
    else
        ui::Application::shared().setKeyWindow(nullptr);
    if (lockWindow)
        fnd::RunLoop::main().post([lockWindow] {});   // released after the dummy's call has returned
}
