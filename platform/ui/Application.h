#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "ui/Responder.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"

namespace ui {

class Application;
class Window;

enum class ApplicationState { Active, Inactive, Background };

using BackgroundTaskIdentifier = std::uint64_t;
constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// A Home-screen quick action.
struct ShortcutItem {
    std::string type;            // "Record", "Play"
    std::string localizedTitle;
    std::string localizedSubtitle;
    std::string iconName;
    fnd::Dictionary userInfo;
    bool operator==(ShortcutItem const& o) const { return type == o.type && localizedTitle == o.localizedTitle; }
};

// A local notification: shown by the desktop while the app is in the background, handed to the delegate while
// it runs in front.
struct LocalNotification {
    std::optional<fnd::Date> fireDate;   // none: now
    std::string alertBody;
    std::string alertAction;
    std::string alertTitle;
    std::string soundName;
    std::int64_t applicationIconBadgeNumber = 0;
    fnd::Dictionary userInfo;
};

// User notification permission (badge 1, sound 2, alert 4).
enum NotificationType : unsigned { NotificationNone = 0, NotificationBadge = 1, NotificationSound = 2, NotificationAlert = 4 };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application&, fnd::Dictionary const& options) { (void)options; return true; }
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void willTerminate(Application&) {}
    virtual void didReceiveMemoryWarning(Application&) {}
    // An URL opened in the app (sign-in redirects, files from other apps). `options` carries
    // "sourceApplication" and "openInPlace" where known.
    virtual bool openURL(Application&, std::string const& url, fnd::Dictionary const& options)
    {
        (void)url;
        (void)options;
        return false;
    }
    virtual void performActionForShortcutItem(Application&, ShortcutItem const& item, std::function<void(bool)> completion)
    {
        (void)item;
        if (completion)
            completion(false);
    }
    virtual void didReceiveLocalNotification(Application&, LocalNotification const&) {}
    virtual void didRegisterUserNotificationSettings(Application&, unsigned types) { (void)types; }
};

// The application: life-cycle states and their notifications in the phone's order, background tasks with an
// emulated remaining time, remote-control events for the first responder, quick actions, local notifications,
// URL opening both ways, the idle-timer flag, the status bar and the key window. The host (or a test) drives the
// state changes; the app's code reads and observes them. Main thread.
class Application : public Responder {
public:
    // Notification names (object: the application).
    static constexpr char const* kDidFinishLaunching = "ApplicationDidFinishLaunchingNotification";
    static constexpr char const* kWillResignActive = "ApplicationWillResignActiveNotification";
    static constexpr char const* kDidEnterBackground = "ApplicationDidEnterBackgroundNotification";
    static constexpr char const* kWillEnterForeground = "ApplicationWillEnterForegroundNotification";
    static constexpr char const* kDidBecomeActive = "ApplicationDidBecomeActiveNotification";
    static constexpr char const* kWillTerminate = "ApplicationWillTerminateNotification";
    static constexpr char const* kDidReceiveMemoryWarning = "ApplicationDidReceiveMemoryWarningNotification";
    static constexpr char const* kDidChangeStatusBarOrientation = "ApplicationDidChangeStatusBarOrientationNotification";
    static constexpr char const* kDidChangeStatusBarFrame = "ApplicationDidChangeStatusBarFrameNotification";

    static constexpr double kStatusBarHeight = 20;
    static constexpr double kDefaultBackgroundTime = 180;

    static Application& shared();
    // Tests: a fresh application (inactive, not launched, no windows, tasks, notifications or delegate).
    static void resetForTesting();

    ApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(ApplicationDelegate* d) { m_delegate = d; }   // not owned
    ApplicationState applicationState() const { return m_state; }
    bool isLaunched() const { return m_launched; }

    // Life cycle, driven by the host or a test. Each posts its notification after telling the delegate.
    // launch: didFinishLaunching (delegate, then the notification), then becomeActive.
    bool launch(fnd::Dictionary options = {});
    void resignActive();       // Active -> Inactive
    void enterBackground();    // -> Inactive first when Active, then Background; starts the background clock
    void enterForeground();    // Background -> Inactive
    void becomeActive();       // -> Active (from Background through enterForeground)
    void terminate();
    void simulateMemoryWarning();   // the delegate, the notification, and every loaded controller

    // Background tasks. In the background the remaining time runs down from the allowance on the run loop's
    // clock; at 0 every task still running has its expiration handler run (on the main loop) and the handler is
    // expected to end it. In front the remaining time is effectively unlimited (DBL_MAX).
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expirationHandler, std::string name = {});
    void endBackgroundTask(BackgroundTaskIdentifier identifier);   // unknown or invalid identifiers are ignored
    double backgroundTimeRemaining() const;   // any thread
    std::size_t backgroundTaskCount() const;
    bool isBackgroundTaskRunning(BackgroundTaskIdentifier identifier) const;
    void setBackgroundTimeAllowanceForTesting(double seconds);
    void expireBackgroundTimeForTesting();

    // Remote control: delivered to the first responder (and up its chain) while receiving; answers delivery.
    void beginReceivingRemoteControlEvents() { m_receivingRemote = true; }
    void endReceivingRemoteControlEvents() { m_receivingRemote = false; }
    bool isReceivingRemoteControlEvents() const { return m_receivingRemote; }
    bool sendRemoteControlEvent(RemoteControlEvent event);

    // Quick actions.
    std::vector<ShortcutItem> const& shortcutItems() const { return m_shortcuts; }
    void setShortcutItems(std::vector<ShortcutItem> items) { m_shortcuts = std::move(items); }
    // The person chose a quick action (the host's desktop action); answers the delegate's completion value.
    bool performShortcutItem(ShortcutItem const& item);

    // Local notifications.
    void registerUserNotificationSettings(unsigned types);
    unsigned currentUserNotificationTypes() const { return m_notificationTypes; }
    void scheduleLocalNotification(LocalNotification notification);
    void presentLocalNotificationNow(LocalNotification notification);
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    void cancelAllLocalNotifications();
    // Notifications that reached the person (shown while in the background), oldest first; the host shows them.
    std::vector<LocalNotification> const& deliveredNotifications() const { return m_delivered; }
    void clearDeliveredNotificationsForTesting() { m_delivered.clear(); }
    void setNotificationPresenter(std::function<void(LocalNotification const&)> presenter) { m_presenter = std::move(presenter); }
    // Whether the desktop's notification server answers now; the host installs the check (none: false).
    bool notificationServerAnswers() const { return m_serverCheck && m_serverCheck(); }
    void setNotificationServerCheck(std::function<bool()> check) { m_serverCheck = std::move(check); }
    std::int64_t applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(std::int64_t n) { m_badge = n; }

    // URLs. Incoming: the host hands URLs and files given to the app; answers the delegate's answer.
    bool handleOpenURL(std::string const& url, fnd::Dictionary options = {});
    // Outgoing: the host installs the opener (the desktop's); without one nothing can be opened.
    bool canOpenURL(std::string const& url) const;
    bool openURL(std::string const& url);
    void setURLOpener(std::function<bool(std::string const&)> opener) { m_opener = std::move(opener); }
    std::vector<std::string> const& openedURLs() const { return m_openedURLs; }
    // Outgoing files ("Open In"): the host installs the opener; without one nothing can be opened.
    bool openDocument(std::string const& path) { return m_documentOpener && m_documentOpener(path); }
    void setDocumentOpener(std::function<bool(std::string const&)> opener) { m_documentOpener = std::move(opener); }

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    // The host hands a change on to the desktop (the screen saver held off while disabled).
    void setIdleTimerDisabled(bool d)
    {
        bool const changed = d != m_idleTimerDisabled;
        m_idleTimerDisabled = d;
        if (changed && m_idleTimerHandler)
            m_idleTimerHandler(d);
    }
    void setIdleTimerHandler(std::function<void(bool disabled)> handler) { m_idleTimerHandler = std::move(handler); }
    bool isNetworkActivityIndicatorVisible() const { return m_networkIndicator; }
    void setNetworkActivityIndicatorVisible(bool v) { m_networkIndicator = v; }
    void beginIgnoringInteractionEvents() { ++m_ignoring; }
    void endIgnoringInteractionEvents()
    {
        if (m_ignoring > 0)
            --m_ignoring;
    }
    bool isIgnoringInteractionEvents() const { return m_ignoring > 0; }

    // The status bar: hidden, style, orientation (1 to 4) and its frame (20 points across the top, none when
    // hidden; hidden on the phone in landscape).
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden, bool animated = false);
    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false) { (void)animated; m_statusBarStyle = s; }
    InterfaceOrientation statusBarOrientation() const { return m_orientation; }
    void setStatusBarOrientation(InterfaceOrientation o);
    Rect statusBarFrame() const;
    double statusBarHeight() const { return statusBarFrame().height(); }

    // Windows.
    Window* keyWindow() const { return m_keyWindow; }
    std::vector<Window*> const& windows() const { return m_windows; }
    void setKeyWindow(Window* w);
    void addWindow(Window* w);
    void removeWindow(Window* w);

    Responder* nextResponder() const override { return nullptr; }

private:
    void setState(ApplicationState s);
    void scheduleExpiry();
    void deliver(LocalNotification const& n);
    void forEachController(std::function<void(ViewController&)> const& f);

    ApplicationDelegate* m_delegate = nullptr;
    // These three are read from any thread by backgroundTimeRemaining.
    std::atomic<ApplicationState> m_state { ApplicationState::Inactive };
    bool m_launched = false;

    struct Task {
        BackgroundTaskIdentifier id;
        std::string name;
        std::function<void()> expiration;
        bool expired = false;
    };
    std::vector<Task> m_tasks;
    BackgroundTaskIdentifier m_nextTask = 1;
    std::atomic<double> m_allowance { kDefaultBackgroundTime };
    std::atomic<double> m_backgroundSince { 0 };
    bool m_expiredAll = false;
    fnd::RunLoop::Token m_expiryToken = 0;

    bool m_receivingRemote = false;
    std::vector<ShortcutItem> m_shortcuts;
    unsigned m_notificationTypes = NotificationNone;
    struct Scheduled {
        LocalNotification notification;
        fnd::RunLoop::Token token;
    };
    std::vector<Scheduled> m_scheduled;
    std::vector<LocalNotification> m_delivered;
    std::function<void(LocalNotification const&)> m_presenter;
    std::function<bool()> m_serverCheck;
    std::function<bool(std::string const&)> m_documentOpener;
    std::int64_t m_badge = 0;
    std::function<bool(std::string const&)> m_opener;
    std::vector<std::string> m_openedURLs;
    std::function<void(bool)> m_idleTimerHandler;
    bool m_idleTimerDisabled = false;
    bool m_networkIndicator = false;
    int m_ignoring = 0;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    Window* m_keyWindow = nullptr;
    std::vector<Window*> m_windows;
};

// The lock screen's Now Playing information: a dictionary with the phone's keys.
class NowPlayingInfoCenter {
public:
    static constexpr char const* kTitle = "title";
    static constexpr char const* kArtist = "artist";
    static constexpr char const* kAlbumTitle = "albumTitle";
    static constexpr char const* kPlaybackDuration = "playbackDuration";
    static constexpr char const* kElapsedPlaybackTime = "elapsedPlaybackTime";
    static constexpr char const* kPlaybackRate = "playbackRate";
    static constexpr char const* kArtwork = "artwork";

    static NowPlayingInfoCenter& defaultCenter();
    fnd::Dictionary const& nowPlayingInfo() const { return m_info; }
    void setNowPlayingInfo(fnd::Dictionary info) { m_info = std::move(info); }

private:
    fnd::Dictionary m_info;
};

}
