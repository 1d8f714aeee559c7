// The settings tab bar of the main screen: settingsButton, actionSettings, showSendSettingsTabs and
// runWhenAudioStopped.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/settings/AboutViewController.h"
#include "VORNMurmurcase/settings/Tab1ControllerMain.h"
#include "VORNMurmurcase/settings/Tab2Controller.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "foundation/Analytics.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// How often a step waiting for the audio to stop looks again.
constexpr double kStoppedCheckInterval = 0.5;

// The tab bar shows the item of its direct child, which is the new navigation controller, so
// root's item is handed up to it.
ui::ViewControllerPtr inNavigation(ui::ViewControllerPtr root)
{
    auto nav = ui::make<ui::NavigationController>(root);
    nav->tabBarItem() = root->tabBarItem();
    return nav;
}

void presentSettings(ui::NavigationController& from, std::vector<ui::ViewControllerPtr> tabs)
{
    auto tabBar = ui::make<ui::TabBarController>();
    tabBar->setViewControllers(std::move(tabs));
    tabBar->loadViewIfNeeded();
    tabBar->tabBar().setName("settingsTabBar");
    from.present(tabBar, true, [] {});
}

}

void C::settingsButton(ui::BarButtonItem*)
{
    // While appending is active the button trims instead: no settings open and no event is logged.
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
    presentSettings(*nav, { inNavigation(ui::make<Tab1ControllerMain>()), inNavigation(ui::make<Tab2Controller>()),
                            inNavigation(ui::make<Tab3Controller>()), inNavigation(ui::make<AboutViewController>()) });
}

void C::showSendSettingsTabs()
{
    if (auto* nav = navigationController())
        presentSettings(*nav, { inNavigation(ui::make<Tab3Controller>()), inNavigation(ui::make<AboutViewController>()) });
}

void C::runWhenAudioStopped(std::function<void()> step)
{
    // The queue must be empty too: a step that arrives after the audio stopped but before the
    // timer's next look lines up behind the earlier ones and does not overtake them.
    if (eAudioState() == 0 && waitingSettingsSteps.empty()) {
        step();
        return;
    }
    waitingSettingsSteps.push_back(std::move(step));
    // One timer serves the whole queue, so a further waiting step only joins it.
    if (waitingSettingsTimer)
        return;
    waitingSettingsTimer = fnd::Timer::scheduled(kStoppedCheckInterval, true, [this](fnd::Timer& timer) {
        if (eAudioState() != 0)
            return;
        // Timer and queue are cleared before a step runs. A step may call runWhenAudioStopped
        // again: it then finds an empty queue and runs at once or starts a new timer, and the
        // vector being looped over stays unchanged.
        timer.invalidate();
        waitingSettingsTimer.reset();
        auto steps = std::move(waitingSettingsSteps);
        waitingSettingsSteps.clear();
        for (auto& s : steps)
            s();
    });
}
