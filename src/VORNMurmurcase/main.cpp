// The recorder app's entry point: the command line, the device, and the window host around the application.
#include <cstdio>
#include <string>
#include <vector>

#include "host/Host.h"
#include "ui/Appearance.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Label.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

constexpr char const* kAppName = "VORN Murmurcase";

// Stands at the root until the main screen exists: the app's name on the dark skin.
class PlaceholderController : public ui::ViewController {
public:
    char const* className() const override { return "PlaceholderController"; }

    void viewDidLoad() override
    {
        setTitle(kAppName);
        ui::View* root = view();
        root->setName("placeholderView");
        root->setBackgroundColor(ui::Color::blackColor());
        auto label = ui::make<ui::Label>(ui::Rect { 0, 0, root->bounds().width(), 40 });
        label->setName("appNameLabel");
        label->setText(kAppName);
        label->setFont(ui::Font::boldSystem(24));
        label->setTextColor(ui::Color::rgb255(90, 200, 250));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setCenter(root->bounds().center());
        label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
        root->addSubview(label);
    }

    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
};

class PlaceholderDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunching(ui::Application& app, fnd::Dictionary const&) override
    {
        ui::Appearance::shared().navigationBar.barStyle = ui::BarStyle::Black;
        ui::Appearance::shared().navigationBar.translucent = false;
        m_window = std::make_shared<ui::Window>();
        auto navigation = std::make_shared<ui::NavigationController>(std::make_shared<PlaceholderController>());
        m_window->setRootViewController(navigation);
        m_window->makeKeyAndVisible();
        app.setStatusBarStyle(ui::StatusBarStyle::LightContent);
        return true;
    }

private:
    std::shared_ptr<ui::Window> m_window;
};

}

#if defined(__SANITIZE_ADDRESS__)
// Font and display libraries keep caches for the life of the process.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libglib\nleak:libharfbuzz\n"
           "leak:libSDL2\nleak:libX11\nleak:libdbus\n";
}
#endif

int main(int argc, char** argv)
{
    auto parsed = host::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    host::Options const& options = *parsed.options;
    if (host::handOffToRunningInstance(options))
        return 0;

    host::configureDevice(options);
    PlaceholderDelegate delegate;
    ui::Application::shared().setDelegate(&delegate);
    host::Host host(options);
    int status = host.run();
    ui::Application::shared().setDelegate(nullptr);
    return status;
}
