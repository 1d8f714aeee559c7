/*
 * Offers a set of records to a browser over Wi-Fi and takes uploads and deletions in return.
 * loadFileList turns the given paths into the served list and hands it to the server; each upload
 * or deletion runs it again. The server runs while the screen is shown and its switch is on. In
 * the background a one-second timer watches the time left, stops the server in time and leaves a
 * flag, and Foreground restarts it only if that flag is set. The background task may be shared
 * with the main screen, so it is reached through sharedTask().
 */
#include "VORNMurmurcase/export/HTTPViewControllerIphone.h"

#include <unordered_map>

#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/mainscreen/PushedScreenBar.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/Log.h"
#include "foundation/Path.h"

namespace {

// The background time left, in seconds, at which the server stops.
constexpr double kLeastBackgroundTime = 10;
constexpr double kMostBackgroundTime = 50;

}

HTTPViewControllerIphone::HTTPViewControllerIphone(std::vector<std::string> paths,
                                                   VORNMP3MurmurcaseViewControlleriPhone* delegate)
    : pViewControlleriPhone(delegate), marrArr(std::move(paths))
{
}

// The observers and the timer hold `this` in their callbacks, so both are cut off before the
// members go.
HTTPViewControllerIphone::~HTTPViewControllerIphone()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    if (checkTimer)
        checkTimer->invalidate();
    httpServer.reset();   // stops it; it no longer calls this screen
}

void HTTPViewControllerIphone::loadView()
{
    auto bounds = ui::Screen::main().bounds();
    auto root = ui::make<ui::View>(bounds);
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    double const w = bounds.width();
    urlLabel = ui::make<ui::Label>(ui::Rect { 20, 110, w - 40, 140 });
    urlLabel->setName("urlLabel");
    urlLabel->setNumberOfLines(0);
    urlLabel->setLineBreakMode(ui::LineBreakMode::WordWrap);
    urlLabel->setTextAlignment(ui::TextAlignment::Center);
    urlLabel->setFont(ui::Font::system(17));
    urlLabel->setAutoresizingMask(ui::FlexibleWidth);
    root->addSubview(urlLabel);
    // Centred by its width of 51: on a screen 375 wide, x is (375 - 51) / 2 = 162.
    serviceSwitch = ui::make<ui::Switch>(ui::Rect { (w - 51) / 2, 270, 51, 31 });
    serviceSwitch->setName("serviceSwitch");
    serviceSwitch->setOn(true);
    serviceSwitch->addTarget(this, [this](ui::Control& s) { toggleService(s); }, ui::ValueChanged);
    root->addSubview(serviceSwitch);
    closeButton = ui::make<ui::Button>(ui::Rect { 20, 330, w - 40, 44 }, ui::Button::Type::System);
    closeButton->setName("closeButton");
    closeButton->addTarget(this, [this](ui::Control& s) { stopHTTPserver(&s); }, ui::TouchUpInside);
    root->addSubview(closeButton);
    setView(root);
}

// The order matters: the server must exist before loadFileList so that it receives the files, and
// it is started before showAddress asks it for its address.
void HTTPViewControllerIphone::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    httpServer = std::make_unique<WifiTransferServer>(WifiServerSettings::fromDefaults(), this);
    loadFileList();
    sernerWasStoppedInBackground = false;
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, "endAllBackgroundTasks", [this](fnd::Notification const& n) { endAllBackgroundTasks(n); });
    startServer();
    showAddress();
    closeButton->setTitle(fnd::localized("Close"));
    registerForBackgroundNotifications();
}

void HTTPViewControllerIphone::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Colour parts are kept as 0 to 255 and scaled to 0 to 1, so 51 becomes 0.2. Set on each
    // appearance, they follow a change of skin.
    closeButton->setTintColor(ui::Color::rgba(redText / 255.0, greenText / 255.0, blueText / 255.0, 1));
    closeButton->setTitleColor(ui::Color::rgba(redText / 255.0, greenText / 255.0, blueText / 255.0, 1));
    bool const dark = skin_number == 1;
    view()->setBackgroundColor(dark ? ui::Color::blackColor() : ui::Color::whiteColor());
    urlLabel->setTextColor(dark ? ui::Color::whiteColor() : ui::Color::blackColor());
    dressPushedScreenBar(*this, dark);
}

// Stops the server whichever way the screen is left. sernerWasStoppedInBackground is not set here,
// so this stop does not lead to a restart in Foreground.
void HTTPViewControllerIphone::viewWillDisappear(bool animated)
{
    if (httpServer)
        httpServer->stop();
    urlLabel->setText("");
    ui::ViewController::viewWillDisappear(animated);
}

void HTTPViewControllerIphone::startServer()
{
    if (auto started = httpServer->start(); !started)
        fnd::logLine("Error starting HTTP Server: " + started.message);
}

void HTTPViewControllerIphone::showAddress()
{
    std::string const address = httpServer->pageAddress();
    if (address.empty())
        urlLabel->setText(fnd::localized("Have not connected to Wifi"));
    else
        urlLabel->setText(fnd::localized("Please enter in your browser this URL") + ": " + address);
}

// A sender that is not a switch is treated like a switch turned off.
void HTTPViewControllerIphone::toggleService(ui::Control& sender)
{
    auto* on = dynamic_cast<ui::Switch*>(&sender);
    if (on && on->isOn()) {
        startServer();
        showAddress();
    } else {
        httpServer->stop();
        urlLabel->setText("");
    }
}

// Stops only the timer itself; the server is stopped by viewWillDisappear as the screen closes. If
// the navigation controller was presented, it is the one to dismiss, otherwise this screen.
void HTTPViewControllerIphone::stopHTTPserver(ui::Control*)
{
    stopCheckRemainingTime();
    if (auto* nav = navigationController(); nav && nav->presentingViewController())
        nav->dismiss(true);
    else
        dismiss(true);
}

// Rebuilds m_files and fileList and passes the files to the server. If the iCloud folder is not
// available, root is empty, and so is the list that is served.
void HTTPViewControllerIphone::loadFileList()
{
    std::string root;
    bool const icloud = pViewControlleriPhone && pViewControlleriPhone->isIcloud;
    if (icloud)
        root = LibraryLocations::getRootiCloudURL().value_or("");
    else
        root = LibraryLocations::getRootLocalURL();
    // Collected once, so that each offered file costs one lookup and not a walk through all
    // tracks. A path not in the list gets a duration of 0.
    std::unordered_map<std::string, double> durations;
    if (pViewControlleriPhone) {
        durations.reserve(pViewControlleriPhone->i_files.size());
        for (auto const& track : pViewControlleriPhone->i_files)
            durations.emplace(track->getFileName(), track->duration());
    }
    m_files = root.empty() ? std::vector<WifiOfferedFile> {}
                           : buildWifiFileList(root, marrArr, [&](std::string const& path) {
                                 auto it = durations.find(path);
                                 return it == durations.end() ? 0.0 : it->second;
                             });
    // Kept in step with m_files, entry for entry, so an index means the same file in both.
    fileList.clear();
    for (auto const& f : m_files)
        fileList.push_back(f.entry);
    if (httpServer)
        httpServer->setFiles(m_files);
}

std::string HTTPViewControllerIphone::fileNameAtIndex(std::size_t index) const
{
    return index < fileList.size() ? fileList[index] : std::string();
}

// Finds a file by its exact relative path among those currently offered; an empty result means
// there is none.
std::string HTTPViewControllerIphone::filePathForFileName(std::string const& name) const
{
    for (auto const& f : m_files)
        if (f.relativePath == name)
            return f.fullPath;
    return {};
}

// Moves an upload from its temporary place into the documents folder. Only the last part of the
// name counts: "a/b/memo.m4a" ends up as memo.m4a. A file already there is not replaced; the move
// fails and is logged. Both lists are refreshed in any case.
void HTTPViewControllerIphone::newFileDidUpload(std::string const& fileName, std::string const& tempPath)
{
    if (!fileName.empty() && !tempPath.empty()) {
        std::string const name = fnd::path::lastPathComponent(fileName);
        std::string const target = fnd::path::appendingPathComponent(fnd::Locations::documents(), name);
        if (!fnd::isSafeFileName(name)) {
            fnd::logLine("can not move " + tempPath + " to " + target + " because: the name is not allowed");
        } else if (auto moved = fnd::FileManager::move(tempPath, target, fnd::Replace::No); !moved) {
            fnd::logLine("can not move " + tempPath + " to " + target + " because: " + moved.message);
        }
    }
    loadFileList();
    if (pViewControlleriPhone)
        pViewControlleriPhone->refreshList();
}

// Deletes through the main screen, so its list and bookkeeping follow. A name that is not offered,
// or a record the main list does not hold, changes nothing on disk.
void HTTPViewControllerIphone::fileShouldDelete(std::string const& fileName)
{
    std::string const path = filePathForFileName(fileName);
    if (!path.empty() && pViewControlleriPhone) {
        auto index = pViewControlleriPhone->getIndTrackByPath(path);
        if (index >= 0) {
            // Both fields are needed: the index makes deleteTracks take its single-record branch,
            // and the path names the record. Checked rows are left alone.
            pViewControlleriPhone->indexPopUpMode = std::int32_t(index);
            pViewControlleriPhone->indexPopUpPath = path;
            pViewControlleriPhone->deleteTracks();
        }
    }
    loadFileList();
}

void HTTPViewControllerIphone::registerForBackgroundNotifications()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.addObserver(this, ui::Application::kWillResignActive, [this](fnd::Notification const&) { Background(); });
    center.addObserver(this, ui::Application::kWillEnterForeground,
                       [this](fnd::Notification const&) { Foreground(); });
}

// Returns a reference so that assignments reach the shared identifier itself. The screen's own one
// serves when there is no main screen or it has nothing to share.
ui::BackgroundTaskIdentifier& HTTPViewControllerIphone::sharedTask()
{
    if (pViewControlleriPhone && pViewControlleriPhone->sharedBackgroundTask)
        return *pViewControlleriPhone->sharedBackgroundTask;
    return m_ownTask;
}

void HTTPViewControllerIphone::Background()
{
    auto& task = sharedTask();
    // A task already running is reused; beginning another would overwrite the identifier needed to
    // end the first.
    if (task == ui::kBackgroundTaskInvalid)
        task = ui::Application::shared().beginBackgroundTask([] {});
    startCheckBackgroundRemainingTime();
}

void HTTPViewControllerIphone::startCheckBackgroundRemainingTime()
{
    // Leaving the app repeatedly must not stack up timers, so a valid one is kept.
    if (checkTimer && checkTimer->isValid())
        return;
    checkTimer = fnd::Timer::scheduled(1.0, true, [this](fnd::Timer&) { checkRemainingTime(); });
}

void HTTPViewControllerIphone::checkRemainingTime()
{
    double const remaining = ui::Application::shared().backgroundTimeRemaining();
    // With 180 seconds left nothing happens; at 49 the server stops. The timer ticks once a
    // second, so the range from 10 to 50 leaves many chances to catch it.
    if (remaining > kLeastBackgroundTime && remaining < kMostBackgroundTime &&
        sharedTask() != ui::kBackgroundTaskInvalid)
        stopForBackground();
}

// The task is ended last, because the system may suspend the app once it is over. Marking it
// invalid keeps checkRemainingTime and endAllBackgroundTasks from ending it a second time.
void HTTPViewControllerIphone::stopForBackground()
{
    httpServer->stop();
    sernerWasStoppedInBackground = true;
    stopCheckRemainingTime();
    auto& task = sharedTask();
    ui::Application::shared().endBackgroundTask(task);
    task = ui::kBackgroundTaskInvalid;
}

void HTTPViewControllerIphone::stopCheckRemainingTime()
{
    if (checkTimer)
        checkTimer->invalidate();
    checkTimer.reset();
}

// Answers the notification of the same name by stopping at once, without waiting for the timer;
// with no task running there is nothing to do.
void HTTPViewControllerIphone::endAllBackgroundTasks(fnd::Notification const&)
{
    if (sharedTask() != ui::kBackgroundTaskInvalid)
        stopForBackground();
}

void HTTPViewControllerIphone::Foreground()
{
    // Set only when the server was stopped for the background. The address is shown again because
    // the network may have changed meanwhile.
    if (sernerWasStoppedInBackground) {
        sernerWasStoppedInBackground = false;
        auto started = httpServer->start();
        fnd::logLine(started ? std::string("OK") : "Error starting HTTP Server: " + started.message);
        showAddress();
    }
    // Also needed after a short absence, when the server kept running and the timer is still
    // ticking.
    stopCheckRemainingTime();
}
