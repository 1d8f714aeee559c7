/*
 * Checks the shared Application: life cycle, background tasks, remote control events, local
 * notifications, URLs, quick actions and the status bar. The fixture installs a recording delegate
 * and observes the life cycle notifications, and both write to one log, so a test can see how
 * delegate calls and notifications interleave. Time moves only through run(), which lets the tests
 * stop just before and just after a deadline. Application is a singleton, so the observers have to
 * be taken off again after each test.
 */
#include <cfloat>

#include "UiTest.h"

#include "foundation/NotificationCenter.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// Life cycle calls go through a pointer into the fixture's log, each with the state the
// application reports at that moment. URLs and notification texts are kept apart, so they don't
// disturb the order checks.
struct Delegate : ApplicationDelegate {
    std::vector<std::string>* log;
    std::vector<std::string> opened;
    std::vector<std::string> notes;
    explicit Delegate(std::vector<std::string>* l) : log(l) {}
    bool didFinishLaunching(Application&, fnd::Dictionary const&) override { log->push_back("d.launch"); return true; }
    void willResignActive(Application& a) override { log->push_back("d.resign " + state(a)); }
    void didEnterBackground(Application& a) override { log->push_back("d.background " + state(a)); }
    void willEnterForeground(Application& a) override { log->push_back("d.foreground " + state(a)); }
    void didBecomeActive(Application& a) override { log->push_back("d.active " + state(a)); }
    bool openURL(Application&, std::string const& url, fnd::Dictionary const&) override
    {
        opened.push_back(url);
        return url.rfind("vornmurmurcase://", 0) == 0;
    }
    void performActionForShortcutItem(Application&, ShortcutItem const& item, std::function<void(bool)> done) override
    {
        log->push_back("d.shortcut " + item.type);
        // Answers before returning, so the result is already known when performShortcutItem comes
        // back to the test.
        done(item.type == "Record");
    }
    void didReceiveLocalNotification(Application&, LocalNotification const& n) override { notes.push_back(n.alertBody); }

    static std::string state(Application& a)
    {
        switch (a.applicationState()) {
        case ApplicationState::Active: return "active";
        case ApplicationState::Inactive: return "inactive";
        case ApplicationState::Background: return "background";
        }
        return "?";
    }
};

class UiApplicationTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        app().setDelegate(&delegate);
        // The fixture's address is the observer key for all five names, so one
        // removeObserver(this) drops them together. The name is captured by value because the loop
        // variable is gone when a notification arrives.
        for (auto name : { Application::kDidFinishLaunching, Application::kWillResignActive, Application::kDidEnterBackground,
                           Application::kWillEnterForeground, Application::kDidBecomeActive })
            fnd::NotificationCenter::defaultCenter().addObserver(this, name, [this, name](auto const&) {
                log.push_back(std::string("n.") + name);
            });
    }
    void TearDown() override
    {
        // The handlers capture this and the default center outlives the fixture, so they must go
        // before the fixture is destroyed.
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        UiTest::TearDown();
    }
    static Application& app() { return Application::shared(); }

    // Declared ahead of the delegate that points to it, and so destroyed after it.
    std::vector<std::string> log;
    Delegate delegate { &log };
};

}

TEST_F(UiApplicationTest, LifeCycleRunsInThePhonesOrder)
{
    app().launch();
    app().enterBackground();
    app().becomeActive();
    // The delegate comes before the notification at every step. The state texts show when the
    // state changes: resigning still reads "active", entering the background already reads
    // "background", and entering the foreground still reads "background" until the application
    // becomes active.
    EXPECT_EQ(log, (std::vector<std::string> {
                       "d.launch", std::string("n.") + Application::kDidFinishLaunching,
                       "d.active active", std::string("n.") + Application::kDidBecomeActive,
                       "d.resign active", std::string("n.") + Application::kWillResignActive,
                       "d.background background", std::string("n.") + Application::kDidEnterBackground,
                       "d.foreground background", std::string("n.") + Application::kWillEnterForeground,
                       "d.active active", std::string("n.") + Application::kDidBecomeActive,
                   }));
}

TEST_F(UiApplicationTest, BackgroundTaskExpiresWhenTheTimeRunsOut)
{
    app().launch();
    app().setBackgroundTimeAllowanceForTesting(30);
    int expired = 0;
    // Declared before the call and captured by reference, since the handler needs the identifier
    // that is assigned only after beginBackgroundTask returns.
    BackgroundTaskIdentifier id = kBackgroundTaskInvalid;
    id = app().beginBackgroundTask([&] {
        ++expired;
        app().endBackgroundTask(id);
    });
    EXPECT_NE(id, kBackgroundTaskInvalid);
    EXPECT_EQ(app().backgroundTimeRemaining(), DBL_MAX);   // in front: no limit
    // Well over the allowance of 30, yet nothing expires, because time in front doesn't count.
    run(100);
    EXPECT_EQ(expired, 0);

    app().enterBackground();
    run(10);
    EXPECT_DOUBLE_EQ(app().backgroundTimeRemaining(), 20);
    // The background time is now 10 + 19.9 = 29.9 of 30; the next 0.2 takes it to 30.1 and the
    // handler runs once.
    run(19.9);
    EXPECT_EQ(expired, 0);
    run(0.2);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(app().isBackgroundTaskRunning(id));
    EXPECT_EQ(app().backgroundTimeRemaining(), 0);
    // No time left: no new task.
    EXPECT_EQ(app().beginBackgroundTask({}), kBackgroundTaskInvalid);
}

TEST_F(UiApplicationTest, EndedTasksNeverExpireAndForegroundResetsTheClock)
{
    app().launch();
    app().setBackgroundTimeAllowanceForTesting(10);
    int expired = 0;
    auto a = app().beginBackgroundTask([&] { ++expired; });
    app().endBackgroundTask(a);
    app().endBackgroundTask(a);                         // twice: ignored
    app().endBackgroundTask(kBackgroundTaskInvalid);   // invalid: ignored
    app().enterBackground();
    BackgroundTaskIdentifier b = kBackgroundTaskInvalid;
    // Started in the background with 10 seconds allowed. Five pass, then coming to the front stops
    // the countdown, so the 20 seconds after that expire nothing.
    b = app().beginBackgroundTask([&] { ++expired; app().endBackgroundTask(b); });
    run(5);
    app().becomeActive();
    run(20);
    EXPECT_EQ(expired, 0);
    app().enterBackground();
    // A full 10 again, not the 5 that were left. After 10.1 seconds only b expires, as a was ended
    // at the start, so the count is 1.
    EXPECT_DOUBLE_EQ(app().backgroundTimeRemaining(), 10);
    run(10.1);
    EXPECT_EQ(expired, 1);
}

TEST_F(UiApplicationTest, RemoteControlEventsGoToTheFirstResponderChain)
{
    struct Player : ViewController {
        std::vector<RemoteControlEvent> got;
        bool canBecomeFirstResponder() const override { return true; }
        bool remoteControlReceived(RemoteControlEvent e) override
        {
            got.push_back(e);
            return true;
        }
    };
    auto player = make<Player>();
    // Two conditions are needed and are met one at a time: the application must be receiving
    // events, and a first responder must be there to take them.
    EXPECT_FALSE(app().sendRemoteControlEvent(RemoteControlEvent::TogglePlayPause));   // not receiving
    app().beginReceivingRemoteControlEvents();
    EXPECT_FALSE(app().sendRemoteControlEvent(RemoteControlEvent::TogglePlayPause));   // nobody first
    player->becomeFirstResponder();
    EXPECT_TRUE(app().sendRemoteControlEvent(RemoteControlEvent::NextTrack));
    EXPECT_EQ(player->got, (std::vector<RemoteControlEvent> { RemoteControlEvent::NextTrack }));
    // Gives up its place before the local player goes away.
    player->resignFirstResponder();
}

TEST_F(UiApplicationTest, LocalNotificationsReachTheDelegateInFrontAndThePersonBehind)
{
    app().launch();
    // The clock is pinned so that the fire date is exactly 60 seconds off: run(59) stops at 1059,
    // and run(2) passes it at 1061.
    fnd::Date::setNowForTesting(fnd::Date { 1000 });
    LocalNotification later;
    later.alertBody = "Recording stopped";
    later.fireDate = fnd::Date { 1060 };
    app().scheduleLocalNotification(later);
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 1u);
    run(59);
    EXPECT_TRUE(delegate.notes.empty());
    run(2);
    EXPECT_EQ(delegate.notes, (std::vector<std::string> { "Recording stopped" }));
    EXPECT_TRUE(app().scheduledLocalNotifications().empty());

    app().enterBackground();
    LocalNotification now;
    now.alertBody = "Upload failed";
    // Without registered settings the notification is dropped, not held back: after registering,
    // the second call leaves one delivered, not two.
    app().presentLocalNotificationNow(now);
    EXPECT_TRUE(app().deliveredNotifications().empty());   // not allowed yet
    app().registerUserNotificationSettings(NotificationAlert | NotificationSound);
    app().presentLocalNotificationNow(now);
    ASSERT_EQ(app().deliveredNotifications().size(), 1u);
    EXPECT_EQ(app().deliveredNotifications()[0].alertBody, "Upload failed");
    // Still the one from the foreground; in the background the notification goes to the delivered
    // list and not to the delegate.
    EXPECT_EQ(delegate.notes.size(), 1u);
    // The pinned date is static state, so it is cleared before other tests run.
    fnd::Date::setNowForTesting(std::nullopt);
}

TEST_F(UiApplicationTest, UrlsAndQuickActionsGoToTheDelegate)
{
    EXPECT_TRUE(app().handleOpenURL("vornmurmurcase://oauth?code=1"));
    EXPECT_FALSE(app().handleOpenURL("file:///tmp/a.mp3"));
    // The delegate notes a URL before it judges it, so the refused one counts too.
    EXPECT_EQ(delegate.opened.size(), 2u);
    EXPECT_TRUE(app().performShortcutItem({ "Record", "Record", "", "", {} }));
    EXPECT_FALSE(app().performShortcutItem({ "Play", "Play", "", "", {} }));
    EXPECT_FALSE(app().openURL("https://example.invalid/"));   // no opener installed
    std::vector<std::string> outgoing;
    // The opener's own answer becomes the result of openURL.
    app().setURLOpener([&](std::string const& u) { outgoing.push_back(u); return true; });
    EXPECT_TRUE(app().openURL("https://example.invalid/"));
    EXPECT_EQ(outgoing.size(), 1u);
}

TEST_F(UiApplicationTest, StatusBarFrameFollowsHiddenAndOrientation)
{
    EXPECT_EQ(app().statusBarFrame(), (Rect { 0, 0, 320, 20 }));
    app().setStatusBarHidden(true);
    EXPECT_EQ(app().statusBarHeight(), 0);
    app().setStatusBarHidden(false);
    app().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    // Orientation wins over the setStatusBarHidden(false) just before it.
    EXPECT_TRUE(app().isStatusBarHidden());   // the phone hides it in landscape
    Device::configure(DeviceModel::Pad768x1024, true);
    // On the pad the bar is there in landscape too, as wide as the longer side of 768 by 1024.
    EXPECT_EQ(app().statusBarFrame(), (Rect { 0, 0, 1024, 20 }));
    EXPECT_EQ(Device::current().systemVersion(), "10.3");
}
