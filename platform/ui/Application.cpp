/*
 * Runs the life cycle of the one Application object, along with its background tasks, local
 * notifications, URL opening, status bar and window list. Each life cycle step tells the delegate
 * first and then posts its notification. The state changes after both when leaving Active or
 * Background, but before both when entering them. Task expiry and delayed notifications are timers
 * on the main run loop, and their tokens are kept so that they can be cancelled.
 */
#include "ui/Application.h"

#include <algorithm>
#include <cfloat>
#include <memory>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "ui/Window.h"

namespace ui {

namespace {

std::unique_ptr<Application>& instance()
{
    static std::unique_ptr<Application> app;
    return app;
}

void post(char const* name, Application const* app)
{
    fnd::NotificationCenter::defaultCenter().post(name, app);
}

// Goes depth first: the controller, its children, then whatever it presents. Both are read after f
// has run on the controller, so children that f adds are visited too.
void visit(ViewController& vc, std::function<void(ViewController&)> const& f)
{
    f(vc);
    auto children = vc.childViewControllers();
    for (auto& c : children)
        visit(*c, f);
    if (auto* p = vc.presentedViewController())
        visit(*p, f);
}

}

Application& Application::shared()
{
    auto& app = instance();
    if (!app)
        app.reset(new Application());
    return *app;
}

// Replaces the object, so references taken earlier from shared() must not be used afterwards.
void Application::resetForTesting()
{
    auto& app = instance();
    if (app) {
        // The timer callbacks capture the old object's this, so they have to be cancelled before
        // it is destroyed.
        if (app->m_expiryToken)
            fnd::RunLoop::main().cancel(app->m_expiryToken);
        for (auto& s : app->m_scheduled)
            fnd::RunLoop::main().cancel(s.token);
    }
    // Screen keeps its own landscape setting and is not reset here, so the orientation is carried
    // over to keep the two in step.
    auto orientation = app ? app->m_orientation : InterfaceOrientation::Portrait;
    app.reset(new Application());
    app->m_orientation = orientation;
}

void Application::setState(ApplicationState s)
{
    m_state = s;
}

bool Application::launch(fnd::Dictionary options)
{
    if (m_launched)
        return true;
    // Set before the delegate runs, so a nested launch returns at once. Repeated calls answer true
    // whatever the first one returned.
    m_launched = true;
    bool ok = m_delegate ? m_delegate->didFinishLaunching(*this, options) : true;
    post(kDidFinishLaunching, this);
    becomeActive();
    return ok;
}

void Application::resignActive()
{
    if (m_state != ApplicationState::Active)
        return;
    if (m_delegate)
        m_delegate->willResignActive(*this);
    post(kWillResignActive, this);
    setState(ApplicationState::Inactive);
}

void Application::enterBackground()
{
    if (m_state == ApplicationState::Background)
        return;
    resignActive();
    setState(ApplicationState::Background);
    // The start time must be set before the delegate is told: a beginBackgroundTask made from
    // didEnterBackground reads the remaining time and is refused when it is 0.
    m_backgroundSince = fnd::RunLoop::main().now();
    m_expiredAll = false;
    if (m_delegate)
        m_delegate->didEnterBackground(*this);
    post(kDidEnterBackground, this);
    // Starts the timer for tasks begun while still in the foreground.
    scheduleExpiry();
}

void Application::enterForeground()
{
    if (m_state != ApplicationState::Background)
        return;
    if (m_delegate)
        m_delegate->willEnterForeground(*this);
    post(kWillEnterForeground, this);
    setState(ApplicationState::Inactive);
    if (m_expiryToken)
        fnd::RunLoop::main().cancel(m_expiryToken);
    m_expiryToken = 0;
    // A task that outlives this stay in the background can have its handler called again in the
    // next one.
    for (auto& t : m_tasks)
        t.expired = false;
}

void Application::becomeActive()
{
    // enterForeground leaves the state Inactive, so the code below carries on to Active.
    if (m_state == ApplicationState::Background)
        enterForeground();
    if (m_state == ApplicationState::Active)
        return;
    setState(ApplicationState::Active);
    if (m_delegate)
        m_delegate->didBecomeActive(*this);
    post(kDidBecomeActive, this);
}

void Application::terminate()
{
    if (m_delegate)
        m_delegate->willTerminate(*this);
    post(kWillTerminate, this);
}

void Application::forEachController(std::function<void(ViewController&)> const& f)
{
    auto windows = m_windows;
    for (auto* w : windows)
        if (auto* root = w->rootViewController())
            visit(*root, f);
}

void Application::simulateMemoryWarning()
{
    if (m_delegate)
        m_delegate->didReceiveMemoryWarning(*this);
    post(kDidReceiveMemoryWarning, this);
    forEachController([](ViewController& vc) { vc.didReceiveMemoryWarning(); });
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::function<void()> expirationHandler, std::string name)
{
    if (m_state == ApplicationState::Background && backgroundTimeRemaining() <= 0)
        return kBackgroundTaskInvalid;
    BackgroundTaskIdentifier id = m_nextTask++;
    m_tasks.push_back({ id, std::move(name), std::move(expirationHandler), false });
    // A new task shares the time that is left; it does not extend it.
    if (m_state == ApplicationState::Background)
        scheduleExpiry();
    return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    if (identifier == kBackgroundTaskInvalid)
        return;
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(), [&](auto const& t) { return t.id == identifier; }),
                  m_tasks.end());
    // With no task left there is nothing to expire, so the timer goes too.
    if (m_tasks.empty() && m_expiryToken) {
        fnd::RunLoop::main().cancel(m_expiryToken);
        m_expiryToken = 0;
    }
}

double Application::backgroundTimeRemaining() const
{
    if (m_state.load() != ApplicationState::Background)
        return DBL_MAX;
    // With an allowance of 30, entered at 100, this gives 25 at 105 and 0 from 130 on.
    return std::max(0.0, m_allowance.load() - (fnd::RunLoop::main().now() - m_backgroundSince.load()));
}

std::size_t Application::backgroundTaskCount() const
{
    return m_tasks.size();
}

bool Application::isBackgroundTaskRunning(BackgroundTaskIdentifier identifier) const
{
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](auto const& t) { return t.id == identifier; });
}

void Application::scheduleExpiry()
{
    if (m_state != ApplicationState::Background || m_tasks.empty())
        return;
    // At most one expiry timer is pending, and a token of 0 means none.
    if (m_expiryToken)
        fnd::RunLoop::main().cancel(m_expiryToken);
    m_expiryToken = fnd::RunLoop::main().after(backgroundTimeRemaining(), [this] {
        // The timer has already fired, so its token is cleared before the call below could try to
        // cancel it.
        m_expiryToken = 0;
        expireBackgroundTimeForTesting();
    });
}

void Application::setBackgroundTimeAllowanceForTesting(double seconds)
{
    m_allowance = seconds;
    if (m_state == ApplicationState::Background)
        scheduleExpiry();
}

void Application::expireBackgroundTimeForTesting()
{
    // Moves the start back by a whole allowance so that the remaining time reads 0 even when
    // called early: at 105 with an allowance of 30 the start becomes 75, and 30 - (105 - 75) = 0.
    // New tasks are then refused.
    if (m_state == ApplicationState::Background)
        m_backgroundSince = fnd::RunLoop::main().now() - m_allowance;
    if (m_expiryToken)
        fnd::RunLoop::main().cancel(m_expiryToken);
    m_expiryToken = 0;
    m_expiredAll = true;
    // Handlers are copied out first because they usually call endBackgroundTask, which erases from
    // m_tasks and would break a loop over it.
    std::vector<std::pair<BackgroundTaskIdentifier, std::function<void()>>> handlers;
    for (auto& t : m_tasks) {
        if (t.expired)
            continue;
        t.expired = true;
        handlers.emplace_back(t.id, t.expiration);
    }
    // An earlier handler may have ended this task as well, in which case its own handler is
    // skipped.
    for (auto& [id, h] : handlers)
        if (h && isBackgroundTaskRunning(id))
            h();
    for (auto const& t : m_tasks)
        if (t.expired)
            fnd::log("background task %@ (%llu) was not ended when its time ran out", t.name, t.id);
}

bool Application::sendRemoteControlEvent(RemoteControlEvent event)
{
    if (!m_receivingRemote)
        return false;
    if (auto* fr = Responder::firstResponder())
        return fr->remoteControlReceived(event);
    return false;
}

bool Application::performShortcutItem(ShortcutItem const& item)
{
    // Stays false unless the delegate calls the completion, which must happen before
    // performActionForShortcutItem returns because it writes to this local.
    bool handled = false;
    if (m_delegate)
        m_delegate->performActionForShortcutItem(*this, item, [&handled](bool b) { handled = b; });
    return handled;
}

void Application::registerUserNotificationSettings(unsigned types)
{
    m_notificationTypes = types;
    if (m_delegate)
        m_delegate->didRegisterUserNotificationSettings(*this, types);
}

void Application::deliver(LocalNotification const& n)
{
    // A badge number of 0 leaves the current badge alone.
    if (n.applicationIconBadgeNumber != 0)
        m_badge = n.applicationIconBadgeNumber;
    // Outside the background the delegate gets the notification directly; it is neither recorded
    // as delivered nor presented.
    if (m_state != ApplicationState::Background) {
        if (m_delegate)
            m_delegate->didReceiveLocalNotification(*this, n);
        return;
    }
    // In the background, alert or sound must be registered, but the badge above has been set
    // either way.
    if ((m_notificationTypes & (NotificationAlert | NotificationSound)) == 0)
        return;
    m_delivered.push_back(n);
    if (m_presenter)
        m_presenter(n);
}

void Application::scheduleLocalNotification(LocalNotification n)
{
    // Without a fire date, or with one already past, delivery happens inside this call.
    double delay = n.fireDate ? n.fireDate->timeIntervalSince(fnd::Date::now()) : 0;
    if (delay <= 0) {
        deliver(n);
        return;
    }
    static std::uint64_t serial = 0;
    std::uint64_t mine = ++serial;
    // The serial lets the timer find its own entry however the list has changed since. It is
    // removed before a notification is handed out.
    n.userInfo["$serial"] = fnd::Value(std::int64_t(mine));
    auto token = fnd::RunLoop::main().after(delay, [this, mine] {
        auto it = std::find_if(m_scheduled.begin(), m_scheduled.end(),
                               [&](auto const& s) { return s.notification.userInfo.at("$serial").intValue() == std::int64_t(mine); });
        if (it == m_scheduled.end())
            return;
        // Copied and erased before delivery, since the delegate may schedule or cancel
        // notifications and so change m_scheduled.
        LocalNotification fired = it->notification;
        m_scheduled.erase(it);
        fired.userInfo.erase("$serial");
        deliver(fired);
    });
    m_scheduled.push_back({ std::move(n), token });
}

void Application::presentLocalNotificationNow(LocalNotification n)
{
    deliver(n);
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const
{
    std::vector<LocalNotification> out;
    for (auto const& s : m_scheduled) {
        LocalNotification n = s.notification;
        n.userInfo.erase("$serial");
        out.push_back(std::move(n));
    }
    return out;
}

void Application::cancelAllLocalNotifications()
{
    for (auto& s : m_scheduled)
        fnd::RunLoop::main().cancel(s.token);
    m_scheduled.clear();
}

bool Application::handleOpenURL(std::string const& url, fnd::Dictionary options)
{
    return m_delegate && m_delegate->openURL(*this, url, options);
}

bool Application::canOpenURL(std::string const& url) const
{
    // Needs only an opener and a colon somewhere in the text; the opener itself is not asked.
    return m_opener && url.find(':') != std::string::npos;
}

bool Application::openURL(std::string const& url)
{
    // Recorded even when there is no opener or it refuses.
    m_openedURLs.push_back(url);
    return m_opener && m_opener(url);
}

bool Application::isStatusBarHidden() const
{
    // Off the pad, landscape hides the bar whatever the flag says.
    return m_statusBarHidden || (!Device::current().isPad() && isLandscape(m_orientation));
}

void Application::setStatusBarHidden(bool hidden, bool)
{
    if (m_statusBarHidden == hidden)
        return;
    m_statusBarHidden = hidden;
    // Containers move their bars and content under the status bar or back.
    forEachController([](ViewController& vc) { vc.layoutContent(); });
    post(kDidChangeStatusBarFrame, this);
}

void Application::setStatusBarOrientation(InterfaceOrientation o)
{
    if (o == InterfaceOrientation::Unknown || o == m_orientation)
        return;
    bool wasLandscape = isLandscape(m_orientation);
    m_orientation = o;
    // The screen turns before the windows are told, so they can read its new bounds.
    Screen::main().setLandscape(isLandscape(o));
    // A turn from one landscape side to the other keeps the size, so windows hear nothing, but the
    // notification is still posted.
    if (wasLandscape != isLandscape(o)) {
        auto windows = m_windows;
        for (auto* w : windows)
            w->screenDidChangeSize(kTransitionDuration);
    }
    post(kDidChangeStatusBarOrientation, this);
}

Rect Application::statusBarFrame() const
{
    if (isStatusBarHidden())
        return {};
    return { 0, 0, Screen::main().bounds().width(), kStatusBarHeight };
}

void Application::setKeyWindow(Window* w)
{
    // Null clears the key window and leaves the window list as it is.
    m_keyWindow = w;
    if (w)
        addWindow(w);
}

void Application::addWindow(Window* w)
{
    if (w && std::find(m_windows.begin(), m_windows.end(), w) == m_windows.end())
        m_windows.push_back(w);
}

void Application::removeWindow(Window* w)
{
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), w), m_windows.end());
    // The most recently added of the remaining windows becomes key, or none when the list is
    // empty.
    if (m_keyWindow == w)
        m_keyWindow = m_windows.empty() ? nullptr : m_windows.back();
}

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter()
{
    static NowPlayingInfoCenter c;
    return c;
}

}
