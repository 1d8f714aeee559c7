#pragma once
#include <memory>
#include <string>

namespace ui {
class Application;
}

namespace host {

// The desktop's notification server, org.freedesktop.Notifications on the session bus: whether one answers, and
// showing a notification there. Main thread; each call waits at most half a second for the bus. Without a bus or
// a server both answer false.
class DesktopNotifier {
public:
    explicit DesktopNotifier(std::string applicationName);
    ~DesktopNotifier();
    DesktopNotifier(DesktopNotifier const&) = delete;
    DesktopNotifier& operator=(DesktopNotifier const&) = delete;

    bool serverAnswers();
    // The body under the application's name; `withSound` asks for the desktop's message sound.
    bool notify(std::string const& body, bool withSound);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_name;
};

// The application's notifications of the background go to the notifier, and it answers whether a server is there.
void useDesktopNotifications(ui::Application& app, DesktopNotifier& notifier);

}
