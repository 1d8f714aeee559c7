#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

class VORNMP3MurmurcaseViewControlleriPhone;
namespace sec {
class KeychainItem;
}
namespace svc {
class GoogleAuthorizationFlow;
}

// The keys of the outside services: settings of the build, read from a JSON file that lives outside the source
// tree (see serviceKeysPath). Absent keys are empty. Never logged.
struct ServiceKeys {
    std::string analyticsKey;
    std::string dropboxAppKey;
    std::string boxClientId, boxClientSecret;
    std::string soundCloudClientId, soundCloudClientSecret;
    std::string evernoteConsumerKey, evernoteConsumerSecret, evernoteHost;
    std::string appStoreId;
    // Where the services are spoken to; empty: the public service. Tests point them at 127.0.0.1.
    std::string boxAPIURL, boxUploadURL, boxTokenURL, boxAuthorizeURL, boxRedirectURI;
    std::string dropboxAuthorizeURL, dropboxTokenURL, dropboxApiURL, dropboxContentURL;
    std::string soundCloudAuthorizeURL, soundCloudTokenURL, soundCloudApiURL;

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
    void willEnterForeground(ui::Application& app) override;
    // On the desktop a quit comes straight from the front, without a stay in the background: the last selection
    // is stored here as well, or it would be lost.
    void willTerminate(ui::Application& app) override;
    // The three ways the app is opened with an URL, newest first: a sign-in redirect of the running Google flow,
    // Dropbox or Evernote, or an audio file in the app's inbox (imported 1 s later; the answer is then NO).
    bool openURL(ui::Application& app, std::string const& url, fnd::Dictionary const& options) override;
    bool openURL_sourceApplication(ui::Application& app, std::string const& url, std::string const& sourceApplication,
                                   fnd::Value const& annotation);
    bool handleOpenURL(ui::Application& app, std::string const& url);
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

    // The Box session's completed sign-in and refreshed tokens: its refresh token goes to the keychain.
    void boxAPITokensDidRefresh(fnd::Notification const& notification);
    void setRefreshTokenInKeychain(std::string const& token);
    // Box sign-out: the session's tokens and the kept refresh token become invalid values.
    void logoutFromBox();
    // The Google sign-in of the settings keeps its running flow here, so that its redirect reaches it.
    void setCurrentAuthorizationFlow(std::shared_ptr<svc::GoogleAuthorizationFlow> flow);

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
    std::shared_ptr<svc::GoogleAuthorizationFlow> currentAuthorizationFlow;
    std::unique_ptr<sec::KeychainItem> keychain;   // "box_api_refresh_token"

protected:
    // The subclass's start-up: the main screen of its device inside the navigation controller, shown.
    void showMainScreen(std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> screen);
    virtual std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeMainScreen() = 0;
    // The subclass's start-up before the main screen: the rate-this-app prompt.
    void setUpRatePrompt();
    // The base start-up after the main screen exists: appearance, notifications, analytics, then the outside
    // service clients with the build's keys and the Box refresh token from the keychain.
    void didFinishLaunchingBase(ui::Application& app);

private:
    // The steps of the URL handling. Dropbox: whether its sign-in took the URL. Evernote: the session's answer
    // when the URL has its scheme, else none. File: whether the URL names a file; an inbox file is imported 1 s
    // later.
    bool openDropboxURL(std::string const& url);
    std::optional<bool> openEvernoteURL(std::string const& url);
    bool openFileURL(std::string const& url);
    fnd::RunLoop::Token m_becameForeground = 0;
};
