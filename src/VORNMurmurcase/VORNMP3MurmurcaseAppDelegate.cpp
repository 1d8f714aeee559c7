// The application delegate's start-up, URLs, life cycle, watchdog, notifications and quick actions.
#include "VORNMurmurcase/VORNMP3MurmurcaseAppDelegate.h"

#include "VORNMurmurcase/cloudsync/DropboxClient.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/Analytics.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/BoxSession.h"
#include "services/DropboxSession.h"
#include "services/EvernoteSession.h"
#include "services/GoogleAuthorization.h"
#include "services/RatePrompt.h"
#include "services/ScreenSaverInhibitor.h"
#include "services/SoundCloudClient.h"
#include "ui/Alert.h"
#include "ui/Appearance.h"

#ifndef MURMURCASE_SERVICE_KEYS_FILE
// Used only when the MURMURCASE_SERVICE_KEYS environment variable is unset or empty; a build can
// define its own path ahead of this.
#define MURMURCASE_SERVICE_KEYS_FILE ""
#endif

namespace {

constexpr char const* kFileScheme = "file://";
constexpr char const* kSoundCloudRedirect = "vornmurmurcase://oauth";
constexpr char const* kBoxKeychainItem = "box_api_refresh_token";

std::string lowercased(std::string text)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 may have.
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// An URL's scheme, lower-cased; "" when it has none.
std::string schemeOf(std::string const& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    // One character outside letters, digits, plus, minus and dot before the colon means there is
    // no scheme. "EN-Key:x" gives "en-key", while "/a b:c" gives "".
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        if (!std::isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return lowercased(url.substr(0, colon));
}

// Set once in didFinishLaunchingBase, when reportUncaughtException is installed, and called at the
// end of that report.
std::terminate_handler g_previousTerminate = nullptr;

// The uncaught-exception report: which library mode the app ran in; the crash handler it hands on to reports the
// exception itself.
[[noreturn]] void reportUncaughtException()
{
    static std::atomic<bool> reported { false };
    // The exchange lets a single caller write the report. A second thread that terminates at the
    // same time goes straight on to the previous handler.
    if (!reported.exchange(true)) {
        bool const isIcloud = fnd::UserDefaults::standard().boolForKey("isIcloud");
        fnd::Analytics::logError("UncaughtEx", fnd::stringWithFormat("isIcloud: %d", isIcloud ? 1 : 0));
    }
    if (g_previousTerminate)
        g_previousTerminate();
    // Reached when there was no previous handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

// The path of a file URL; "" for any other URL.
std::string filePathOf(std::string const& url)
{
    if (url.rfind(kFileScheme, 0) != 0)
        return {};
    std::string path;
    for (std::size_t i = std::char_traits<char>::length(kFileScheme); i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit((unsigned char)url[i + 1])
            && std::isxdigit((unsigned char)url[i + 2])) {
            path.push_back(char(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(url[i]);
        }
    }
    return path;
}

// Only files the host copied into the app's own inbox are imported; nothing outside the app's folders is moved.
bool isInboxFile(std::string const& path)
{
    std::string const inbox = fnd::path::appendingPathComponent(fnd::Locations::documents(), "Inbox");
    std::string const name = fnd::path::lastPathComponent(path);
    // The parent must equal the inbox itself, so a file in a subfolder does not pass. The names
    // "." and ".." are ruled out because they stand for folders although their parent part would
    // match.
    return fnd::path::deletingLastPathComponent(path) == inbox && !name.empty() && name != "." && name != ".."
        && fnd::FileManager::exists(path);
}

}

// --- Service keys -----------------------------------------------------------------------------------------------

std::string ServiceKeys::serviceKeysPath()
{
    // The environment wins over the path built into the program, and a variable that is set but
    // empty counts as unset.
    if (char const* path = std::getenv("MURMURCASE_SERVICE_KEYS"); path && *path)
        return path;
    return MURMURCASE_SERVICE_KEYS_FILE;
}

// Never reports a failure: without a path, a readable file or a JSON object at the top, the caller
// gets the default keys and start-up goes on.
ServiceKeys ServiceKeys::load(std::string const& path)
{
    ServiceKeys keys;
    if (path.empty())
        return keys;
    std::ifstream in(path);
    if (!in)
        return keys;
    // With exceptions switched off, a syntax error yields a discarded value, which the is_object
    // test below turns away like any other non-object.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return keys;
    // An entry that is missing or not a string leaves the field's default in place, so the file
    // may name just some of the keys.
    auto take = [&](char const* name, std::string& out) {
        if (auto it = json.find(name); it != json.end() && it->is_string())
            out = it->get<std::string>();
    };
    take("analytics", keys.analyticsKey);
    take("dropboxAppKey", keys.dropboxAppKey);
    take("boxClientId", keys.boxClientId);
    take("boxClientSecret", keys.boxClientSecret);
    take("soundCloudClientId", keys.soundCloudClientId);
    take("soundCloudClientSecret", keys.soundCloudClientSecret);
    take("evernoteConsumerKey", keys.evernoteConsumerKey);
    take("evernoteConsumerSecret", keys.evernoteConsumerSecret);
    take("evernoteHost", keys.evernoteHost);
    take("appStoreId", keys.appStoreId);
    take("boxApiURL", keys.boxAPIURL);
    take("boxUploadURL", keys.boxUploadURL);
    take("boxTokenURL", keys.boxTokenURL);
    take("boxAuthorizeURL", keys.boxAuthorizeURL);
    take("boxRedirectURI", keys.boxRedirectURI);
    take("dropboxAuthorizeURL", keys.dropboxAuthorizeURL);
    take("dropboxTokenURL", keys.dropboxTokenURL);
    take("dropboxApiURL", keys.dropboxApiURL);
    take("dropboxContentURL", keys.dropboxContentURL);
    take("soundCloudAuthorizeURL", keys.soundCloudAuthorizeURL);
    take("soundCloudTokenURL", keys.soundCloudTokenURL);
    take("soundCloudApiURL", keys.soundCloudApiURL);
    return keys;
}

// --- Start-up ---------------------------------------------------------------------------------------------------

VORNMP3MurmurcaseAppDelegate::VORNMP3MurmurcaseAppDelegate() = default;

// Cuts every tie through which something could still call or point to this object: the repeating
// timer, the pending sign-in, the delayed main-loop calls registered with this as owner, the
// observers, and the two pointers the main screen holds. A new callback that captures this has to
// be undone here too.
VORNMP3MurmurcaseAppDelegate::~VORNMP3MurmurcaseAppDelegate()
{
    stopBackgroundTimer();
    if (currentAuthorizationFlow)
        currentAuthorizationFlow->cancel();
    fnd::RunLoop::main().cancelAll(this);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (pv) {
        pv->mVORNMP3MurmurcaseAppDelegate = nullptr;
        pv->sharedBackgroundTask = nullptr;
    }
}

bool VORNMP3MurmurcaseAppDelegate::didFinishLaunching(ui::Application& app, fnd::Dictionary const&)
{
    wasBackGround = false;
    photoPostBackgroundTaskId = ui::kBackgroundTaskInvalid;
    // The keys come first, because the rate prompt, Dropbox and everything in
    // didFinishLaunchingBase read them from serviceKeys.
    serviceKeys = ServiceKeys::load(ServiceKeys::serviceKeysPath());
    setUpRatePrompt();
    // "Keep Screen ON" holds the desktop's screen saver off.
    static svc::ScreenSaverInhibitor screenSaver("VORN Murmurcase");
    // The inhibitor is static, so the handler needs no capture and can still be called after this
    // method has returned.
    app.setIdleTimerHandler([](bool disabled) { screenSaver.setInhibited(disabled); });
    auto screen = makeMainScreen();
    // The Dropbox client is there before the main screen first appears, which may start a sync.
    auto& dropbox = svc::DropboxSession::shared();
    // Here and for the other services, an empty URL entry skips the setter and leaves the address
    // the session already has.
    if (!serviceKeys.dropboxAuthorizeURL.empty())
        dropbox.setAuthorizeURL(serviceKeys.dropboxAuthorizeURL);
    if (!serviceKeys.dropboxTokenURL.empty())
        dropbox.setTokenURL(serviceKeys.dropboxTokenURL);
    dropbox.setupWithAppKey(serviceKeys.dropboxAppKey);
    cloudsync::installDropboxClient({ serviceKeys.dropboxApiURL, serviceKeys.dropboxContentURL, {} });
    showMainScreen(screen);
    didFinishLaunchingBase(app);
    return true;
}

void VORNMP3MurmurcaseAppDelegate::setUpRatePrompt()
{
    auto& prompt = svc::RatePrompt::shared();
    prompt.setAppStoreID(serviceKeys.appStoreId);
    prompt.setSignificantEventsUntilPrompt(2);
    // The setting is read each time the prompt asks, not once at launch, so a lock switched on
    // later counts as well.
    prompt.setHold([] { return fnd::UserDefaults::standard().boolForKey("isLock"); });
    prompt.appLaunched(true);
}

void VORNMP3MurmurcaseAppDelegate::showMainScreen(std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> screen)
{
    // pv only borrows the screen; the navigation controller created below holds the shared
    // ownership.
    pv = screen.get();
    // The screen gets the address of the delegate's own field, so both work on one task id.
    // Whoever ends the task must set the field to invalid for the other to notice. The destructor
    // clears this pointer.
    pv->sharedBackgroundTask = &photoPostBackgroundTaskId;
    naviController = std::make_shared<ui::NavigationController>(screen);
    // An existing window is kept and just receives the new root controller.
    if (!window)
        window = std::make_shared<ui::Window>();
    window->setRootViewController(naviController);
    window->makeKeyAndVisible();
}

void VORNMP3MurmurcaseAppDelegate::didFinishLaunchingBase(ui::Application& app)
{
    auto& bar = ui::Appearance::shared().navigationBar;
    bar.backgroundImage = ui::Image();
    app.registerUserNotificationSettings(ui::NotificationAlert | ui::NotificationBadge | ui::NotificationSound);

    // This has to precede set_terminate below: the handler in place at that moment is the one
    // saved and later handed the exception.
    fnd::Analytics::installCrashHandler();
    static std::once_flag handlerInstalled;
    // The once flag guards against a second launch in the same process. Installing again would
    // save reportUncaughtException as its own predecessor, and a crash would then call it without
    // end.
    std::call_once(handlerInstalled, [] { g_previousTerminate = std::set_terminate(reportUncaughtException); });
    fnd::Analytics::configure(serviceKeys.analyticsKey);
    backgroundTimer.reset();


    auto& box = svc::BoxSession::shared();
    if (!serviceKeys.boxAPIURL.empty())
        box.setAPIBaseURL(serviceKeys.boxAPIURL);
    if (!serviceKeys.boxUploadURL.empty())
        box.setUploadBaseURL(serviceKeys.boxUploadURL);
    if (!serviceKeys.boxTokenURL.empty())
        box.setTokenURL(serviceKeys.boxTokenURL);
    if (!serviceKeys.boxAuthorizeURL.empty())
        box.setAuthorizeURL(serviceKeys.boxAuthorizeURL);
    box.setRedirectURI(serviceKeys.boxRedirectURI);
    box.setClientID(serviceKeys.boxClientId, serviceKeys.boxClientSecret);
    auto& soundCloud = svc::SoundCloudClient::shared();
    if (!serviceKeys.soundCloudAuthorizeURL.empty())
        soundCloud.setAuthorizeURL(serviceKeys.soundCloudAuthorizeURL);
    if (!serviceKeys.soundCloudTokenURL.empty())
        soundCloud.setTokenURL(serviceKeys.soundCloudTokenURL);
    if (!serviceKeys.soundCloudApiURL.empty())
        soundCloud.setApiURL(serviceKeys.soundCloudApiURL);
    soundCloud.setClientID(serviceKeys.soundCloudClientId, serviceKeys.soundCloudClientSecret, kSoundCloudRedirect);

    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observers are added before the stored token is restored and the first request goes out,
    // so a token renewed by that request reaches the keychain. Passing the session as sender
    // filters out posts from other objects.
    for (char const* name :
         { svc::BoxSession::kDidBecomeAuthenticated, svc::BoxSession::kDidRefreshTokens, svc::BoxSession::kDidLogOut })
        center.addObserver(this, name, [this](fnd::Notification const& n) { boxAPITokensDidRefresh(n); }, &box);

    keychain = std::make_unique<sec::KeychainItem>(kBoxKeychainItem);
    // Without a stored item the session's token is left alone, as on a first launch.
    if (keychain->hasData())
        box.setRefreshToken(keychain->data());
    // Folder "0" is the root of a Box account. The request goes last because it needs the
    // addresses, the client id and the token set above.
    box.folderInfo("0");

    svc::EvernoteSession::shared().setSharedSessionWithHost(serviceKeys.evernoteHost, serviceKeys.evernoteConsumerKey,
                                                            serviceKeys.evernoteConsumerSecret);
}

// --- Box tokens and the Google flow -------------------------------------------------------------------------------

void VORNMP3MurmurcaseAppDelegate::boxAPITokensDidRefresh(fnd::Notification const&)
{
    // Serves sign-in, refresh and log-out alike: the notification is ignored and whatever token
    // the session holds now is written, so the stored copy follows the session.
    setRefreshTokenInKeychain(svc::BoxSession::shared().refreshToken());
}

void VORNMP3MurmurcaseAppDelegate::setRefreshTokenInKeychain(std::string const& token)
{
    // The item is normally made in didFinishLaunchingBase; creating it on demand lets this method
    // work before that too.
    if (!keychain)
        keychain = std::make_unique<sec::KeychainItem>(kBoxKeychainItem);
    keychain->setAttribute("service", "VORNMurmurcase");
    // A failed write is logged and not retried here. The next token notification brings another
    // attempt.
    if (auto status = keychain->setData(token); !status)
        fnd::logLine("The Box sign-in cannot be kept: " + status.message);
}

void VORNMP3MurmurcaseAppDelegate::logoutFromBox()
{
    // The keychain follows on kDidLogOut.
    svc::BoxSession::shared().logOut();
}

// The flow waits here until openURL passes it the redirect that it accepts, or until the
// destructor cancels it.
void VORNMP3MurmurcaseAppDelegate::setCurrentAuthorizationFlow(std::shared_ptr<svc::GoogleAuthorizationFlow> flow)
{
    currentAuthorizationFlow = std::move(flow);
}

// --- URLs -------------------------------------------------------------------------------------------------------

bool VORNMP3MurmurcaseAppDelegate::openURL(ui::Application&, std::string const& url, fnd::Dictionary const& options)
{
    // A file the host could not take in (not a regular file, a name too long): the import says why.
    if (auto refused = options.find("importRefused"); refused != options.end()) {
        // The refusal travels under the same notification name as a successful import. Observers
        // tell the two apart by the "refused" entry, which importrecMessage does not set.
        fnd::Dictionary info;
        info["import"] = filePathOf(url);
        info["refused"] = refused->second;
        if (auto code = options.find("importRefusedCode"); code != options.end())
            info["refusedCode"] = code->second;
        fnd::NotificationCenter::defaultCenter().post("ImportFile", this, fnd::Value(info));
        return false;
    }
    // A waiting Google flow is asked before the other services. Once it has accepted a URL it is
    // dropped, so that later URLs are not offered to a finished flow.
    if (currentAuthorizationFlow && currentAuthorizationFlow->resumeExternalUserAgentFlowWithURL(url)) {
        currentAuthorizationFlow.reset();
        return true;
    }
    if (openDropboxURL(url))
        return true;
    // An empty optional means the URL is not Evernote's and the search goes on. A contained false
    // is Evernote's own answer and ends it.
    if (auto answer = openEvernoteURL(url))
        return *answer;
    // The result is false even for a file that is accepted; the import is made known by the
    // ImportFile notification instead.
    openFileURL(url);
    return false;
}

bool VORNMP3MurmurcaseAppDelegate::openURL_sourceApplication(ui::Application& app, std::string const& url,
                                                             std::string const&, fnd::Value const&)
{
    if (openDropboxURL(url))
        return true;
    if (auto answer = openEvernoteURL(url))
        return *answer;
    // A file URL must stop here. Passing it on to openURL would schedule the same import a second
    // time.
    if (openFileURL(url))
        return false;
    // What is left may belong to the Google flow, which is asked only in openURL.
    return openURL(app, url, {});
}

// The shortest of the three entry points: it knows Dropbox redirects and files, and asks neither
// Evernote nor the Google flow.
bool VORNMP3MurmurcaseAppDelegate::handleOpenURL(ui::Application&, std::string const& url)
{
    if (openDropboxURL(url))
        return true;
    openFileURL(url);
    return false;
}

// True means that the URL was a Dropbox redirect, whether or not the sign-in succeeded, so callers
// stop looking for another taker.
bool VORNMP3MurmurcaseAppDelegate::openDropboxURL(std::string const& url)
{
    auto const result = svc::DropboxSession::shared().handleRedirectURL(url);
    if (result == svc::DropboxSession::Redirect::NotOurs)
        return false;
    // Never the URL itself: it carries the access token.
    fnd::logLine(result == svc::DropboxSession::Redirect::Linked ? "Dropbox sign-in redirect: the app is linked"
                                                                 : "Dropbox sign-in redirect: the app is not linked");
    return true;
}

std::optional<bool> VORNMP3MurmurcaseAppDelegate::openEvernoteURL(std::string const& url)
{
    auto& evernote = svc::EvernoteSession::shared();
    // Without a consumer key the scheme to compare would be a bare "en-", so no URL is claimed.
    // Both sides are lower-cased because URL schemes ignore case: the key "Abc" matches "en-abc:"
    // and "EN-ABC:".
    if (serviceKeys.evernoteConsumerKey.empty()
        || schemeOf(url) != lowercased("en-" + serviceKeys.evernoteConsumerKey))
        return std::nullopt;
    return evernote.handleOpenURL(url);
}

// True says only that this was a file URL with a path. One that lies outside the inbox also
// returns true but starts no import.
bool VORNMP3MurmurcaseAppDelegate::openFileURL(std::string const& url)
{
    std::string const path = filePathOf(url);
    if (path.empty())
        return false;
    // The file is checked now and announced a second later. Passing this as owner lets the
    // destructor cancel the call while it is still waiting.
    if (isInboxFile(path))
        fnd::RunLoop::main().after(1.0, [this, path] { importrecMessage(path); }, this);
    return true;
}

void VORNMP3MurmurcaseAppDelegate::importrecMessage(std::string const& path)
{
    fnd::Dictionary info;
    info["import"] = path;
    fnd::NotificationCenter::defaultCenter().post("ImportFile", this, fnd::Value(info));
}

// --- Life cycle -------------------------------------------------------------------------------------------------

VORNMP3MurmurcaseViewControlleriPhone* VORNMP3MurmurcaseAppDelegate::mainScreen() const
{
    if (!naviController || !pv)
        return nullptr;
    for (auto const& controller : naviController->viewControllers()) {
        // The exact dynamic types are compared, so a screen of a class derived from pv's is passed
        // over. The first match on the stack is returned, and null when there is none, which
        // callers have to expect.
        if (controller && typeid(*controller) == typeid(*pv))
            return static_cast<VORNMP3MurmurcaseViewControlleriPhone*>(controller.get());
    }
    return nullptr;
}

void VORNMP3MurmurcaseAppDelegate::willResignActive(ui::Application& app)
{
    // Media controls stay connected while the app is in the background, unless the screen has
    // opted out; didBecomeActive decides anew on return.
    if (pv && !pv->isNoShowInControlCentre)
        app.beginReceivingRemoteControlEvents();
    // The watchdog runs from here until didBecomeActive, watching the background time that
    // remains.
    startBackgroundTimer();
}

void VORNMP3MurmurcaseAppDelegate::didEnterBackground(ui::Application&)
{
    // Remembered for didBecomeActive, which renews the audio set-up only after a real stay in the
    // background, not after a mere loss of focus.
    wasBackGround = true;
    if (auto* screen = mainScreen())
        screen->storeLast();
}

void VORNMP3MurmurcaseAppDelegate::willTerminate(ui::Application&)
{
    if (auto* screen = mainScreen())
        screen->storeLast();
}

void VORNMP3MurmurcaseAppDelegate::didBecomeActive(ui::Application& app)
{
    // The desktop's media controls (its panel, the media keys) are used while the window has the focus, unlike
    // the lock screen's: reception stays on while a recorder screen that switched it on is on show.
    auto* shown = naviController && !naviController->presentedViewController()
        ? dynamic_cast<VORNMP3MurmurcaseViewControlleriPhone*>(naviController->topViewController())
        : nullptr;
    // shown is null when another controller is presented on top or the top one is not a recorder
    // screen; in both cases reception ends.
    if (!shown || shown->isNoShowInControlCentre)
        app.endReceivingRemoteControlEvents();
    svc::EvernoteSession::shared().handleDidBecomeActive();
    stopBackgroundTimer();
    // The task is no longer needed in the foreground. Resetting the id keeps the watchdog and the
    // screen, which share it, from ending the task again.
    if (photoPostBackgroundTaskId != ui::kBackgroundTaskInvalid) {
        app.endBackgroundTask(photoPostBackgroundTaskId);
        photoPostBackgroundTaskId = ui::kBackgroundTaskInvalid;
    }
    fnd::NotificationCenter::defaultCenter().post("becameForeground", this);
    // Cancelling the waiting call first means that quick changes of focus lead to one
    // becameForeground2, half a second after the last activation.
    fnd::RunLoop::main().cancel(m_becameForeground);
    m_becameForeground = fnd::RunLoop::main().after(0.5, [this] { becameForeground(); }, this);

    // A bookmarks screen on the stack decides first: the audio set-up is renewed through it.
    VORNMP3MurmurcaseViewControlleriPhone* screen = nullptr;
    // The loop does not stop at a match, so with several bookmarks screens the one latest in the
    // stack is used.
    if (naviController)
        for (auto const& controller : naviController->viewControllers())
            if (controller && controller->className() == std::string("BookmarkViewController"))
                screen = static_cast<VORNMP3MurmurcaseViewControlleriPhone*>(controller.get());
    if (!screen)
        screen = mainScreen();
    // The flag is cleared only when the renewal happens. Returning during playback or recording
    // leaves it set, so a later activation with the audio stopped still renews the session.
    if (screen && wasBackGround && screen->eAudioState() == kAudioStopped) {
        screen->reinitAudioSession();
        wasBackGround = false;
    }
}

void VORNMP3MurmurcaseAppDelegate::willEnterForeground(ui::Application&)
{
    svc::RatePrompt::shared().appEnteredForeground(true);
}

// The second, delayed stage of the return: didBecomeActive posts becameForeground at once and
// schedules this call.
void VORNMP3MurmurcaseAppDelegate::becameForeground()
{
    fnd::NotificationCenter::defaultCenter().post("becameForeground2", this);
}

// --- Background watchdog ----------------------------------------------------------------------------------------

void VORNMP3MurmurcaseAppDelegate::startBackgroundTimer()
{
    // Losing the focus twice without an activation in between would otherwise leave two timers
    // running.
    stopBackgroundTimer();
    backgroundTimer = fnd::Timer::scheduled(1.0, true, [this](fnd::Timer&) { checkRemainigTime(); });
}

void VORNMP3MurmurcaseAppDelegate::stopBackgroundTimer()
{
    // The timer is invalidated before the pointer is dropped, so its callback, which captures
    // this, does not fire again. Calling this with no timer is harmless.
    if (backgroundTimer)
        backgroundTimer->invalidate();
    backgroundTimer.reset();
}

void VORNMP3MurmurcaseAppDelegate::checkRemainigTime()
{
    auto& app = ui::Application::shared();
    double const remaining = app.backgroundTimeRemaining();
    // Acts once inside the window between 10 and 50 seconds. At 45 seconds left the task is ended
    // and the id reset, so the tick at 44 does nothing; at 60 or at 8 nothing happens either.
    if (remaining > 10 && remaining < 50 && photoPostBackgroundTaskId != ui::kBackgroundTaskInvalid) {
        // Observers are told before the task ends, while the app still has its background time to
        // finish their work.
        fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks", this);
        app.endBackgroundTask(photoPostBackgroundTaskId);
        photoPostBackgroundTaskId = ui::kBackgroundTaskInvalid;
    }
}

// --- The older watch extension -----------------------------------------------------------------------------------

void VORNMP3MurmurcaseAppDelegate::handleWatchKitExtensionRequest(fnd::Dictionary const& request,
                                                                  std::function<void(fnd::Dictionary)> reply)
{
    auto& app = ui::Application::shared();
    // The id is shared by the expiration handler and the delayed end in answer. Whichever runs
    // first ends the task and sets the id to invalid, and the other then finds nothing to do.
    auto task = std::make_shared<ui::BackgroundTaskIdentifier>(ui::kBackgroundTaskInvalid);
    *task = app.beginBackgroundTask([task] {
        if (*task != ui::kBackgroundTaskInvalid)
            ui::Application::shared().endBackgroundTask(*task);
        *task = ui::kBackgroundTaskInvalid;
    });
    auto answer = [task, reply = std::move(reply)](fnd::Dictionary const& dictionary) {
        if (reply)
            reply(dictionary);
        // The task is kept for two more seconds after the reply, which gives the work started by
        // the command time to get going. The callback holds only the shared id, so it does not
        // depend on the delegate still existing.
        fnd::RunLoop::main().after(2.0, [task] {
            if (*task != ui::kBackgroundTaskInvalid)
                ui::Application::shared().endBackgroundTask(*task);
            *task = ui::kBackgroundTaskInvalid;
        });
    };
    auto& center = fnd::NotificationCenter::defaultCenter();
    auto it = request.find("Command");
    std::string const command = it == request.end() ? std::string() : it->second.stringValue();

    if (command == "Record") {
        // The confirmation says that the command was understood, not that recording has started:
        // it goes out before the notification is posted.
        answer({ { "Confirmation", "Record" } });
        center.post("startRecordCommandWatch", this);
        return;
    }
    if (command == "Stop") {
        center.post("stopCommandWatch", this);
        answer({ { "Confirmation", "Stop" } });
        return;
    }
    // Commands that need no more than a confirmation and a notification are rows of this table,
    // and the answer repeats the command's own name. Record and Stop are handled above.
    static std::map<std::string, char const*> const posts { { "Play", "startPlayCommandWatch" },
                                                            { "Next", "startNextCommandWatch" },
                                                            { "Prev", "startPrevCommandWatch" },
                                                            { "PlayPause", "startPlayPauseCommandWatch" },
                                                            { "RecordPause", "startRecordPauseCommandWatch" } };
    if (auto post = posts.find(command); post != posts.end()) {
        answer({ { "Confirmation", command } });
        center.post(post->second, this);
        return;
    }
    // From here on the answer is read from the screen itself, which may be missing; the commands
    // above reach it through notifications.
    VORNMP3MurmurcaseViewControlleriPhone* screen = mainScreen();
    if (command == "categories") {
        fnd::Array names;
        // Without a main screen the list stays empty, and the watch still gets an answer.
        if (screen) {
            for (std::int64_t i = 0; i < std::int64_t(screen->i_files_categories.size()); ++i)
                names.push_back(screen->i_files_categories.keyByIndex(i));
        }
        answer({ { "categoriesKey", names } });
        return;
    }
    // A state request without a main screen is answered like an unknown command, so everything
    // below can use screen unchecked.
    if (command != "updateWatchState" || !screen) {
        answer({ { "Confirmation", "Unknown" } });
        return;
    }

    auto& audio = VORNMP3MurmurcaseViewControlleriPhone::getAudioController();
    // The watch shows names as the app's list setting demands: "memo.mp3" is sent as "memo" unless
    // extensions are switched on.
    auto name = [screen](std::string const& path) {
        std::string last = fnd::path::lastPathComponent(path);
        return screen->needToShowExtantionFile ? last : fnd::path::deletingPathExtension(last);
    };
    std::int64_t const count = std::int64_t(screen->i_files.size());
    std::int32_t const state = audio.eAudioState();
    fnd::Dictionary out;
    // Recording and its pause report the file being written. The recorded time is divided by 1000
    // and cut to a whole number, so 65400 is sent as 65.
    if (state == kAudioRecording || state == kAudioRecordingPaused) {
        out = { { "trackName", name(audio.getFullFileName()) }, { "countTracks", count },
                { "selected", screen->selected },
                { "recordedTime", std::int64_t(audio.getCurrentRecordTime() / 1000) }, { "audioState", state } };
    } else if (state == kAudioPlaying || state == kAudioPlaybackPaused) {
        // Unlike the recorded time, these two values are sent without a division. The name comes
        // from the path being played, not from the selected row, which can be a different one.
        out = { { "playTime", std::int64_t(audio.getCurrentPlayDuration()) },
                { "duration", std::int64_t(audio.getMaxPlayDuration()) },
                { "trackName", name(screen->strPlayPathName) }, { "countTracks", count },
                { "selected", screen->selected }, { "audioState", state } };
    } else if (state == kAudioStopped) {
        // With files in the list but no valid selection, the first row is selected and the play
        // button made usable, so the watch gets a track it can play. A state request can therefore
        // change what the main screen shows.
        if (count > 0 && !screen->i_files.isValidRow(screen->selected)) {
            screen->setStopState();
            screen->selected = 0;
            screen->selectItem_withAnimation(0, false);
            if (screen->playButton) {
                screen->playButton->setEnabled(true);
                screen->playButton->setHidden(false);
            }
        }
        // Checked again after the repair above, because an empty list still has no valid row.
        bool const has = screen->i_files.isValidRow(screen->selected);
        // item is null when has is false, so the expressions below test has before they use it.
        auto const& item = has ? screen->i_files[std::size_t(screen->selected)] : nullptr;
        // For an empty list this sends an empty name, a count of 0, a selection of -1 and a
        // duration of 0, so the watch receives the same entries in either case.
        out = { { "trackName", has ? name(item->getFileName()) : std::string() }, { "countTracks", count },
                { "selected", has ? screen->selected : std::int64_t(-1) },
                { "duration", has ? std::int64_t(item->duration() / 1000) : std::int64_t(0) },
                { "audioState", state }, { "categoryName", screen->strCategoryName } };
    } else {
        // A closed recording pause: no reply; the task ends by expiration.
        return;
    }
    answer(out);
}

// --- Notifications and quick actions ----------------------------------------------------------------------------

void VORNMP3MurmurcaseAppDelegate::didReceiveLocalNotification(ui::Application&,
                                                               ui::LocalNotification const& notification)
{
    auto alert = std::make_shared<ui::AlertView>("VORN Murmurcase", notification.alertBody, nullptr, "OK");
    alert->show();
}

void VORNMP3MurmurcaseAppDelegate::performActionForShortcutItem(ui::Application&, ui::ShortcutItem const& item,
                                                                std::function<void(bool)>)
{
    moveThrough3DTouch(item);
}

void VORNMP3MurmurcaseAppDelegate::moveThrough3DTouch(ui::ShortcutItem const& item)
{
    // The action is recognised by its displayed title, which must match exactly; other titles do
    // nothing. The call waits 0.2 seconds and is cancelled with the delegate.
    if (item.localizedTitle == "Record")
        fnd::RunLoop::main().after(0.2, [this] { startRecordCommand(); }, this);
    else if (item.localizedTitle == "Play")
        fnd::RunLoop::main().after(0.2, [this] { startPlayCommand(); }, this);
}

void VORNMP3MurmurcaseAppDelegate::startRecordCommand()
{
    // The screen is looked up when the delay is over, not when the action arrives, and without one
    // the command is dropped. It calls the watch command's handler directly with an empty
    // notification.
    if (auto* screen = mainScreen())
        screen->startRecordCommandWatch(fnd::Notification {});
}

void VORNMP3MurmurcaseAppDelegate::startPlayCommand()
{
    // Works like startRecordCommand, through the handler for the watch's Play command.
    if (auto* screen = mainScreen())
        screen->startPlayCommandWatch(fnd::Notification {});
}
