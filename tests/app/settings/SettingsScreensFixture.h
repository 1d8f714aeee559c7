/*
 * Shows a single settings screen without the main screen behind it and lets a test tap its
 * controls by name. A test calls show() first, since the root and window that the other helpers
 * use are created there. After a tap the main loop runs for a second so that transitions finish
 * before the test looks at the result.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "SettingsFixture.h"
#include "audio/AudioSession.h"
#include "audio/Device.h"
#include "foundation/RunLoop.h"
#include "ui/UI.h"

// One settings screen in a navigation controller presented over a plain root, as the tab bar holds it.
class SettingsScreens : public SettingsTest {
public:
    // The window goes first and the loop then runs its transitions out. The URL opener is shared
    // by the application, so it is emptied for the next test.
    ~SettingsScreens() override
    {
        window.reset();
        fnd::RunLoop::main().runFor(1);
        ui::Application::shared().setURLOpener({});
    }

    // The callback runs before the screen enters the window, so a test can prepare it there. The
    // type identity keeps T from being deduced from the callback, which lets a plain lambda be
    // passed.
    template <typename T> T& show(std::shared_ptr<T> screen, std::type_identity_t<std::function<void(T&)>> before = {})
    {
        if (before)
            before(*screen);
        root = ui::make<ui::ViewController>();
        window = ui::make<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto tabBar = ui::make<ui::TabBarController>();
        tabBar->setViewControllers({ ui::make<ui::NavigationController>(screen) });
        root->present(tabBar, false);
        fnd::RunLoop::main().runFor(1);
        return *screen;
    }

    // Needs an earlier show(), because the root is null until then.
    bool closed() const { return root->presentedViewController() == nullptr; }

    // Scrolls only when the scroll view is the direct parent. A control at y 500 gives offset 400,
    // and one at y 60 gives 0 instead of -40.
    void tapNamed(std::string const& name)
    {
        auto* view = window->viewNamed(name);
        ASSERT_NE(view, nullptr) << name;
        // Below the bars on a small screen: scrolled into sight first, as a person would.
        if (auto* scroll = dynamic_cast<ui::ScrollView*>(view->superview()))
            scroll->setContentOffset({ 0, std::max(0.0, view->frame().y() - 100) });
        ASSERT_TRUE(ui::tap(*view)) << name;
        fnd::RunLoop::main().runFor(1);
    }

    // Starts from the current device choice and changes two properties, so the rest of an earlier
    // configuration is kept.
    static void modeAnswer(std::optional<audio::SessionMode> answer, bool gainSettable = false)
    {
        audio::DeviceChoice choice = audio::Device::current();
        choice.properties.modeAnswer = answer;
        choice.properties.inputGainSettable = gainSettable;
        audio::Device::configure(choice);
        audio::AudioSession::resetSharedForTesting();
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

