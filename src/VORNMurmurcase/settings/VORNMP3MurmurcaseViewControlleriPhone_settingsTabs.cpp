// The settings tab bar of the main screen: settingsButton, actionSettings and runWhenAudioStopped.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/settings/AboutViewController.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "foundation/Analytics.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// How often a step waiting for the audio to stop looks again.
constexpr double kStoppedCheckInterval = 0.5;

ui::ViewControllerPtr inNavigation(ui::ViewControllerPtr root)
{
    auto nav = ui::make<ui::NavigationController>(root);
    nav->tabBarItem() = root->tabBarItem();
    return nav;
}

}

void C::settingsButton(ui::BarButtonItem*)
{
    if (isAppendActive) {
        trimButton();
        return;
    }
    fnd::Analytics::logEvent("SettingsButton");
    actionSettings();
}

void C::actionSettings()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    auto tabBar = ui::make<ui::TabBarController>();
    tabBar->setViewControllers({ inNavigation(ui::make<Tab1ControllerMain>()), inNavigation(ui::make<Tab2Controller>()),
                                 inNavigation(ui::make<AboutViewController>()) });
    tabBar->loadViewIfNeeded();
    tabBar->tabBar().setName("settingsTabBar");
    nav->present(tabBar, true, [] {});
}

void C::runWhenAudioStopped(std::function<void()> step)
{
    if (eAudioState() == 0 && waitingSettingsSteps.empty()) {
        step();
        return;
    }
    waitingSettingsSteps.push_back(std::move(step));
    if (waitingSettingsTimer)
        return;
    waitingSettingsTimer = fnd::Timer::scheduled(kStoppedCheckInterval, true, [this](fnd::Timer& timer) {
        if (eAudioState() != 0)
            return;
        timer.invalidate();
        waitingSettingsTimer.reset();
        auto steps = std::move(waitingSettingsSteps);
        waitingSettingsSteps.clear();
        for (auto& s : steps)
            s();
    });
}
