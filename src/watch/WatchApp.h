#pragma once
#include <memory>
#include <string>

#include "ui/Application.h"
#include "ui/Window.h"
#include "watch/kit/WatchKit.h"

namespace watch {

// Registers the watch's screens by their identifiers: "main", "glance", "settingsAW" and "categories".
void registerControllers(wk::Interface& interface);

// The watch program's application delegate: one window of the watch's size with the interface in it, starting on
// the main screen (or the glance), the menu on a deep press, and the shown screen deactivated while the window is
// minimised. Main thread.
class WatchAppDelegate : public ui::ApplicationDelegate {
public:
    explicit WatchAppDelegate(std::string firstScreen) : m_firstScreen(std::move(firstScreen)) {}
    ~WatchAppDelegate() override;

    bool didFinishLaunching(ui::Application& app, fnd::Dictionary const& options) override;
    void didEnterBackground(ui::Application&) override;
    void willEnterForeground(ui::Application&) override;

    wk::Interface* interface() const { return m_interface.get(); }

private:
    std::string m_firstScreen;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<wk::Interface> m_interface;
};

}
