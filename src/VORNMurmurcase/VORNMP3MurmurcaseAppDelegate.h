#pragma once
#include <functional>
#include <memory>
#include <string>

#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The keys of the outside services: settings of the build, read from a JSON file that lives outside the source
// tree (see serviceKeysPath). Absent keys are empty. Never logged.
struct ServiceKeys {
    std::string analyticsKey;
    std::string dropboxAppKey;
    std::string boxClientId, boxClientSecret;
    std::string soundCloudClientId, soundCloudClientSecret;
    std::string evernoteConsumerKey, evernoteConsumerSecret, evernoteHost;
    std::string appStoreId;

    // The build's file (MURMURCASE_SERVICE_KEYS_FILE), or the environment's MURMURCASE_SERVICE_KEYS when set.
    static std::string serviceKeysPath();
    // A missing or unreadable file gives empty keys: the services then stay signed out.
    static ServiceKeys load(std::string const& path);
};

// The application delegate: start-up, URLs opened in the app, the life-cycle events, the background watchdog
// that ends the shared background task in time, local notifications and quick actions. The iPhone and iPad
// subclasses create the main screen controller of their device. Main thread.
class VORNMP3MurmurcaseAppDelegate : public ui::ApplicationDelegate {
public:
    VORNMP3MurmurcaseAppDelegate();
    ~VORNMP3MurmurcaseAppDelegate() override;

    bool didFinishLaunching(ui::Application& app, fnd::Dictionary const& options) override;
    void willResignActive(ui::Application& app) override;
    void didEnterBackground(ui::Application& app) override;
    void didBecomeActive(ui::Application& app) override;
    // On the desktop a quit comes straight from the front, without a stay in the background: the last selection
    // is stored here as well, or it would be lost.
    void willTerminate(ui::Application& app) override;
    bool openURL(ui::Application& app, std::string const& url, fnd::Dictionary const& options) override;
    void performActionForShortcutItem(ui::Application& app, ui::ShortcutItem const& item,
                                      std::function<void(bool)> completion) override;
    void didReceiveLocalNotification(ui::Application& app, ui::LocalNotification const& notification) override;

    // Posts "ImportFile" with {"import": path}.
    void importrecMessage(std::string const& path);
    void becameForeground();
    void startBackgroundTimer();
    void stopBackgroundTimer();
    void checkRemainigTime();
    void moveThrough3DTouch(ui::ShortcutItem const& item);
    void startRecordCommand();
    void startPlayCommand();

    // The older watch extension's request: its "Command" runs and `reply` gets the answer; audio state 5 gets none.
    // A background task covers the request until 2 s after the reply.
    void handleWatchKitExtensionRequest(fnd::Dictionary const& request, std::function<void(fnd::Dictionary)> reply);

    // The main screen controller of the device's class in the navigation stack, or null.
    VORNMP3MurmurcaseViewControlleriPhone* mainScreen() const;

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> naviController;
    VORNMP3MurmurcaseViewControlleriPhone* pv = nullptr;   // not owned: the navigation controller holds it
    bool wasBackGround = false;
    ui::BackgroundTaskIdentifier photoPostBackgroundTaskId = ui::kBackgroundTaskInvalid;
    std::shared_ptr<fnd::Timer> backgroundTimer;
    std::function<void()> backgroundSessionCompletionHandler;
    ServiceKeys serviceKeys;

protected:
    // The subclass's start-up: the main screen of its device inside the navigation controller, shown.
    void showMainScreen(std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> screen);
    virtual std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeMainScreen() = 0;
    // The base start-up after the main screen exists: appearance, notifications, analytics, the service keys.
    void didFinishLaunchingBase(ui::Application& app);

private:
    fnd::RunLoop::Token m_becameForeground = 0;
};
