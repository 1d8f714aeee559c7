/*
 * Sets up the watch program's window and screens. Launching creates the window and the interface,
 * registers the controllers under their identifiers, and only then shows the first screen, since
 * screens are asked for by identifier. Later background and foreground calls just pass visibility
 * on to that interface.
 */
#include "watch/WatchApp.h"

#include "audio/Device.h"
#include "foundation/Log.h"
#include "watch/CategoriesInterfaceController.h"
#include "watch/GlanceInterfaceController.h"
#include "watch/InterfaceController.h"
#include "watch/SettingsInterfaceController.h"

namespace watch {

void registerControllers(wk::Interface& interface)
{
    interface.registerController("main", [] { return std::make_shared<InterfaceController>(); });
    interface.registerController("glance", [] { return std::make_shared<GlanceInterfaceController>(); });
    interface.registerController("settingsAW", [] { return std::make_shared<SettingsInterfaceController>(); });
    interface.registerController("categories", [] { return std::make_shared<CategoriesInterfaceController>(); });
}

WatchAppDelegate::~WatchAppDelegate() = default;

bool WatchAppDelegate::didFinishLaunching(ui::Application& app, fnd::Dictionary const&)
{
    app.setStatusBarHidden(true);
    // A failed audio setup is logged and the launch goes on.
    if (auto status = audio::Device::configureFromEnvironment(); !status.ok)
        fnd::log("The audio device: %@", status.message);
    m_window = ui::make<ui::Window>();
    m_interface = std::make_shared<wk::Interface>();
    registerControllers(*m_interface);
    m_window->setRootViewController(m_interface);
    // Held weakly so that the window's handler does not itself keep the interface alive; without
    // an interface the press reports false.
    std::weak_ptr<wk::Interface> weak = m_interface;
    m_window->setForcePressHandler([weak] {
        auto interface = weak.lock();
        return interface && interface->openMenu();
    });
    m_window->makeKeyAndVisible();
    // A first screen that cannot be shown falls back to the main one.
    if (!m_interface->showRoot(m_firstScreen))
        m_interface->showRoot("main");
    return true;
}

void WatchAppDelegate::didEnterBackground(ui::Application&)
{
    // The interface is null until didFinishLaunching has built it.
    if (m_interface)
        m_interface->setVisible(false);
}

void WatchAppDelegate::willEnterForeground(ui::Application&)
{
    if (m_interface)
        m_interface->setVisible(true);
}

}
