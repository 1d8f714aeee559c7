// Creation and restore, the process-wide globals, the observers, the outlets and the small operations.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "VORNMurmurcase/settings/LegacyCredentials.h"

#include <limits>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"

// Skin 1 is in force until something else is set; image names then end in "1.png", as in
// "record_ipad1.png".
std::int32_t skin_number = 1;
ui::Font const defaultFont = ui::Font::system(ui::Font::kLabelFontSize);
std::shared_ptr<LiveConnectClient> liveClient;

namespace {

// Never released: the audio controller lives as long as the process.
AudioController* audioController = nullptr;

// In bytes, and the same size as split choice 3.
constexpr std::uint64_t kDefaultChunkSize = 15000000;

}

// --- Creation ---------------------------------------------------------------------------------------------------

VORNMP3MurmurcaseViewControlleriPhone::VORNMP3MurmurcaseViewControlleriPhone(VORNMP3MurmurcaseAppDelegate* delegate)
{
    wasloaded = false;
    wasImport = false;
    // This has to come before registerObservers, which reads the isIPad set here. It runs inside
    // the base constructor, so a virtual call made from it reaches this class's version and not
    // the tablet's override.
    awakeFromNib2();
    registerObservers();
    // Set last, so the delegate pointer is still null during the two calls above, and nothing they
    // run may count on it.
    mVORNMP3MurmurcaseAppDelegate = delegate;
}

VORNMP3MurmurcaseViewControlleriPhone::~VORNMP3MurmurcaseViewControlleriPhone()
{
    *m_alive = false;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observer blocks capture this as a raw pointer, so they have to go before the fields they
    // use.
    center.removeObserver(this);
    // The run loop can keep a scheduled timer alive after the screen drops its pointer, and it
    // would then fire into a destroyed object. Null entries are timers that are not running.
    for (auto* timer : { &progressTimer, &rewTimer, &ffwTimer, &fastRewindScrollTimer, &fastForwardScrollTimer,
                         &startRevForw, &timerPlay, &timerRecord, &checkForFtpEndedTimer, &timerDrBox }) {
        if (*timer)
            (*timer)->invalidate();
    }
    // The global is read directly because getAudioController would create a controller just to
    // detach from it. The comparison leaves the link alone when another screen has taken it over.
    if (audioController && audioController->viewController() == this)
        audioController->setViewController(nullptr);
    // Something else may still hold the table through its shared pointer, so its plain pointers
    // back to this screen are cleared.
    if (listView) {
        listView->setDataSource(nullptr);
        listView->setDelegate(nullptr);
    }
    clearList();
}

AudioController& VORNMP3MurmurcaseViewControlleriPhone::getAudioController()
{
    // There is no lock, so the first call belongs on the main thread. The pointer is set only
    // after the constructor returns; an AudioController constructor that called this function
    // would start a second one, without end.
    if (!audioController)
        audioController = new AudioController();
    return *audioController;
}

std::mutex& VORNMP3MurmurcaseViewControlleriPhone::mutexCloud()
{
    // The language makes the first initialisation of a local static thread-safe, so concurrent
    // first callers get the same mutex.
    static std::mutex mutex;
    return mutex;
}

void VORNMP3MurmurcaseViewControlleriPhone::awakeFromNib2()
{
    // Called only for its side effect of creating the mutex; the result is dropped on purpose.
    mutexCloud();
    activateWatchSession();
    getAudioController().setViewController(this);
    isIPad = ui::isPad();

    auto& defaults = fnd::UserDefaults::standard();
    isAutoDropBox = defaults.boolForKey("isAutoDropBox");
    if (defaults.boolForKey("isLock"))
        becomeLockScreenDelegate();
    settings::moveLegacyCredentials();
    readSettings();

    // The observer is in place before the notifier starts, so that no early change is missed.
    // Other monitors may post the same notification, hence the comparison with this screen's own
    // object; the null test covers a post that arrives before internetReachable is assigned.
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, net::kReachabilityChangedNotification, [this](fnd::Notification const& n) {
            if (internetReachable && n.object == internetReachable.get())
                checkNetworkStatus(internetReachable->currentReachabilityStatus());
        });
    internetReachable = net::Reachability::reachabilityForInternetConnection();
    internetReachable->startNotifier();
    // The starting state is written straight to the flag instead of going through
    // checkNetworkStatus, which would also call syncStart2 when isAutoDropBox is on.
    auto const reach = internetReachable->currentReachabilityStatus();
    internetActive = reach == net::ReachableViaWiFi || reach == net::ReachableViaWWAN;
    registerForBackgroundNotifications();

    // The key itself is tested, so a missing choice becomes "All" while a stored one is taken as
    // it stands.
    if (defaults.objectForKey("currentCategory").isNull())
        strCategoryName = fnd::localized("All");
    else
        strCategoryName = defaults.stringForKey("currentCategory");
    // The default goes in first and only a stored 1 to 5 replaces it: a stored 0 or 9 leaves
    // sorting by name.
    setEHowToSort(1);
    if (auto sort = defaults.integerForKey("howToSort"); sort >= 1 && sort <= 5)
        setEHowToSort(std::int32_t(sort));
    isReverseSelf = defaults.boolForKey("isReverse");
    isIcloud = defaults.boolForKey("isIcloud");
    // iCloud mode needs both keys. When the second is off, the mode is also cleared in the store,
    // so the next start agrees with this one.
    if (isIcloud && !defaults.boolForKey("isFullIcloud")) {
        isIcloud = false;
        defaults.setBool("isIcloud", false);
    }

    // updateTrackList2 appends, so the list must be empty before it runs. The 100 is only reserved
    // capacity, not a limit on records.
    i_files.clear();
    i_files.reserve(100);

    // In iCloud mode the list is filled later, by the metadata query. The local branch loads at
    // once and restores the categories first, because the records are picked by category.
    if (isIcloud) {
        initializeiCloudAccess();
    } else {
        restoreCategories();
        strFolderName = LibraryLocations::getRootLocalURL();
        sweepingCategories();
        updateTrackList2(strFolderName, strCategoryName);
    }

    // -1 is a valid stored choice: splitNum keeps it, and chunkSizeForSplit answers it with the
    // default of 15000000.
    std::int64_t split = defaults.integerForKey("splitNum");
    if (split >= -1 && split <= 5)
        splitNum = std::int32_t(split);
    chunkSizeSplit = chunkSizeForSplit(split);
    isAppendActive = defaults.boolForKey("isAppendActive");
    isRecordingToneOFF = defaults.boolForKey("isRecordingToneOFF");
    isNetworkAlert = defaults.boolForKey("isNetworkAlert");
    // The stored archive choices hold from the start, as the Send tab shows them.
    isSendMailAsZip = defaults.boolForKey("isSendMailAsZip");
    isSendGoogleDriveAsZip = defaults.boolForKey("isSendGoogleDriveAsZip");
    screenON = defaults.boolForKey("screenON");
    // The system's idle timer would otherwise dim and lock the screen. It is switched off only
    // when the setting is on and is left untouched when it is off.
    if (screenON)
        ui::Application::shared().setIdleTimerDisabled(true);
    // A stored 0 counts as no choice and becomes 10 seconds.
    backTimeRecord = defaults.integerForKey("backTime");
    if (backTimeRecord == 0)
        backTimeRecord = 10;

    loadDriveAuthorization();
}

void VORNMP3MurmurcaseViewControlleriPhone::readSettings()
{
    // This refreshes only part of the mirrored settings. Others, such as splitNum, screenON and
    // backTimeRecord, are read in awakeFromNib2, so calling this function again does not update
    // them.
    auto& defaults = fnd::UserDefaults::standard();
    isNotFirstTimeRecord = defaults.boolForKey("isNotFirstTimeRecord");
    needToAskNameFile = defaults.boolForKey("needToAskNameFile");
    timeForPlay = std::int32_t(defaults.integerForKey("timeForPlay"));
    isPlayTimerOn = defaults.boolForKey("isPlayTimerOn");
    timeForRecord = std::int32_t(defaults.integerForKey("timeForRecord"));
    isRecordTimerOn = defaults.boolForKey("isRecordTimerOn");
    needToShowExtantionFile = defaults.boolForKey("needToShowExtantionFile");
    isAutoRecording = defaults.boolForKey("isAutoRecording");
    setIsPlayOtherApps(defaults.boolForKey("isPlayOtherApps"));
    isAdvancedMode = defaults.boolForKey("isAdvancedMode");
    isNoShowInControlCentre = defaults.boolForKey("isNoShowInControlCentre");
}

std::uint64_t VORNMP3MurmurcaseViewControlleriPhone::chunkSizeForSplit(std::int64_t n)
{
    // Sizes are decimal: choice 2 is 10000000 bytes, not 10485760.
    switch (n) {
    case 0: return 1000000;
    case 1: return 5000000;
    case 2: return 10000000;
    case 3: return 15000000;
    case 4: return 25000000;
    // No file reaches this size, so a comparison against it never calls for a second part.
    case 5: return std::numeric_limits<std::uint64_t>::max();
    default: return kDefaultChunkSize;
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::registerObservers()
{
    auto& center = fnd::NotificationCenter::defaultCenter();
    using Handler = void (VORNMP3MurmurcaseViewControlleriPhone::*)(fnd::Notification const&);
    // The handler is captured by value because the block runs long after this call has returned.
    // The captured this stays valid until the destructor removes the observers.
    auto observe = [&](char const* name, Handler handler) {
        center.addObserver(this, name, [this, handler](fnd::Notification const& n) { (this->*handler)(n); });
    };
    observe("settingsWasChanged", &VORNMP3MurmurcaseViewControlleriPhone::settingsWasChanged);
    observe("setDefaultSettings", &VORNMP3MurmurcaseViewControlleriPhone::setDefaultSettings);
    observe("proceedMailSending2", &VORNMP3MurmurcaseViewControlleriPhone::proceedMailSending2);
    observe("editTimesWasSent", &VORNMP3MurmurcaseViewControlleriPhone::editTimesWasSent);
    observe("bookmarkSaved", &VORNMP3MurmurcaseViewControlleriPhone::bookmarkSaved);
    observe("endAllBackgroundTasks", &VORNMP3MurmurcaseViewControlleriPhone::endAllBackgroundTasks);
    observe("becameForeground2", &VORNMP3MurmurcaseViewControlleriPhone::becameForeground2);
    observe("ImportFile", &VORNMP3MurmurcaseViewControlleriPhone::importFile);
    observe("conflictMessage", &VORNMP3MurmurcaseViewControlleriPhone::conflictMessage);
    // isIPad must already be set here; otherwise the tablet would never hear the request to close
    // its popover.
    if (isIPad)
        observe("dissmisPopOver", &VORNMP3MurmurcaseViewControlleriPhone::dissmisPopOver);
    observe("reloadMainList", &VORNMP3MurmurcaseViewControlleriPhone::reloadMainList);
    observe("addSpecialBookmark", &VORNMP3MurmurcaseViewControlleriPhone::addSpecialBookmark);
    observe("startRecordCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startRecordCommandWatch);
    observe("stopCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::stopCommandWatch);
    observe("startPlayCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startPlayCommandWatch);
    observe("startNextCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startNextCommandWatch);
    observe("startPrevCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startPrevCommandWatch);
    observe("startPlayPauseCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startPlayPauseCommandWatch);
    observe("startRecordPauseCommandWatch", &VORNMP3MurmurcaseViewControlleriPhone::startRecordPauseCommandWatch);
    observe("renameCategory", &VORNMP3MurmurcaseViewControlleriPhone::renameCategory);
}

// --- Small operations -------------------------------------------------------------------------------------------

std::int32_t VORNMP3MurmurcaseViewControlleriPhone::eAudioState() const
{
    return getAudioController().eAudioState();
}

void VORNMP3MurmurcaseViewControlleriPhone::reinitAudioSession()
{
    getAudioController().reinitAudioSession();
}

bool VORNMP3MurmurcaseViewControlleriPhone::isStopState() const
{
    return eAudioState() == kAudioStopped && !isPlayStateForRecordPauseActive() && !isAppendActive;
}

void VORNMP3MurmurcaseViewControlleriPhone::checkNetworkStatus(int status)
{
    // Any other status value changes nothing.
    if (status == 1 || status == 2) {
        // The previous value is not compared, so a switch from Wi-Fi to cellular calls syncStart2
        // again while isAutoDropBox is on.
        internetActive = true;
        if (isAutoDropBox)
            syncStart2();
    } else if (status == 0) {
        // Going offline only lowers the flag; nothing is stopped here.
        internetActive = false;
    }
}

void VORNMP3MurmurcaseViewControlleriPhone::dissmisPopOver(fnd::Notification const&)
{
    // The notification can arrive with no popover open. The reset below makes a second one end
    // here as well.
    if (!popoverController)
        return;
    popoverController->dismiss(true);
    popoverController.reset();
}

float VORNMP3MurmurcaseViewControlleriPhone::print_free_memory()
{
    // Unknown free space counts as 0. A float has 24 significant bits, so large values are
    // rounded: around 64000000000 bytes the steps are 4096 bytes.
    return float(fnd::FileManager::freeSpace(fnd::Locations::sandbox()).value_or(0));
}

void VORNMP3MurmurcaseViewControlleriPhone::setMultiColorAndFontText(std::string const& text,
                                                                     std::vector<std::string> const& ranges,
                                                                     ui::Label& label,
                                                                     std::vector<std::string> const& fonts,
                                                                     std::vector<ui::Color> const& colors,
                                                                     int alignment)
{
    ui::Layer& layer = label.layer();
    // A label can be drawn again, and without this the new text would lie over the old. Every
    // sublayer goes, not just the text layer, so nothing else may be kept in this label's layer.
    while (!layer.sublayers().empty())
        layer.sublayers().back()->removeFromSuperlayer();

    double baseSize = ui::isPad() ? 14 : 12;
    ui::Font base = ui::Font::system(baseSize);
    ui::AttributedString attributed { text, {} };
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // From system 10 on every range takes the base font's name.
        (void)fonts;
        ui::Font font = base;
        // The last occurrence wins: in "1:05 / 1:05" the range "1:05" marks position 7, not 0. An
        // empty range would match at the very end of the text, so it is treated as not found.
        std::size_t at = ranges[i].empty() ? std::string::npos : text.rfind(ranges[i]);
        // Skipping by index keeps the pairing with colors: if range 0 is not found, range 1 still
        // takes colour 1.
        if (at == std::string::npos)
            continue;
        ui::TextRun run;
        // Location and length count the bytes of the std::string, not characters, so whatever
        // reads the runs must use the same unit.
        run.location = at;
        run.length = ranges[i].size();
        run.font = font;
        // There may be fewer colours than ranges; the runs beyond them keep the default colour of
        // TextRun.
        if (i < colors.size())
            run.color = colors[i];
        attributed.runs.push_back(run);
    }
    // Only the height of this measurement is used. The layer's width comes from the label's
    // bounds, so the label needs its frame before this call.
    double height = ui::TextMeasure::size(text, base, 86, 0, ui::LineBreakMode::Clip).height;
    auto textLayer = std::make_shared<ui::TextLayer>(ui::Rect { 0, 4, label.bounds().width(), height + 4 });
    // A text layer does not take the screen's scale by itself and would look blurred on a
    // high-resolution display.
    textLayer->setContentsScale(ui::Screen::main().scale());
    textLayer->setAttributedString(attributed);
    textLayer->setFont(base);
    textLayer->setOpacity(1);
    textLayer->setWrapped(true);
    textLayer->setAlignmentMode(alignment == -1  ? ui::TextLayer::Alignment::Left
                                : alignment == 1 ? ui::TextLayer::Alignment::Right
                                                 : ui::TextLayer::Alignment::Center);
    layer.addSublayer(textLayer);
    // The label's own text would be drawn along with the layer, so it is emptied. Reading it back
    // gives "", so a caller that needs the text has to keep it.
    label.setText("");
}

// --- Outlets ----------------------------------------------------------------------------------------------------

void VORNMP3MurmurcaseViewControlleriPhone::loadView()
{
    ui::Rect screen = ui::Screen::main().bounds();
    auto root = ui::make<ui::View>(ui::Rect { 0, 0, screen.width(), screen.height() });
    root->setName("mainView");
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);

    // The list is added first and therefore lies beneath the controls added after it.
    listView = ui::make<ui::TableView>(root->bounds());
    listView->setName("listView");
    listView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // rowHeight is virtual and this runs after construction, so the tablet's override applies: 66
    // instead of 44.
    listView->setRowHeight(rowHeight(false));
    listView->setDelegate(this);
    listView->setDataSource(this);
    root->addSubview(listView);

    // Buttons are created without a frame and get one from the layout. The order of the calls
    // below is also the stacking order: where playButton and pausePlayButton share a frame,
    // playButton is on top.
    auto button = [&](std::shared_ptr<ui::Button>& out, char const* name) {
        out = ui::make<ui::Button>();
        out->setName(name);
        root->addSubview(out);
    };
    button(prevButton, "prevButton");
    button(pausePlayButton, "pausePlayButton");
    button(playButton, "playButton");
    button(stopButton, "stopButton");
    button(recordButton, "recordButton");
    button(pauseRecordButton, "pauseRecordButton");
    button(nextButton, "nextButton");
    button(speedButton, "speedButton");
    button(addBookmarkButton, "addBookmarkButton");
    thresholdSwitch = ui::make<ui::Switch>();
    thresholdSwitch->setName("thresholdSwitch");
    root->addSubview(thresholdSwitch);
    auto label = [&](std::shared_ptr<ui::Label>& out, char const* name) {
        out = ui::make<ui::Label>();
        out->setName(name);
        root->addSubview(out);
    };
    label(currentTime, "currentTime");
    label(songLable, "songLable");
    label(infoTrack, "infoTrack");
    label(infoTrackLandsacape, "infoTrackLandsacape");
    label(remainSpaseText, "remainSpaseText");
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(this, [this](ui::GestureRecognizer& g) {
        // Acting only on the ended state runs the action once for each completed tap.
        if (g.state() == ui::GestureRecognizer::State::Ended)
            tauchsongLable();
    });
    // Labels ignore touches by default, so without this the recognizer would never fire.
    songLable->setUserInteractionEnabled(true);
    songLable->addGestureRecognizer(tap);
    auto clock = std::make_shared<ui::TapGestureRecognizer>();
    clock->addTarget(this, [this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureRecognizer::State::Ended)
            tauchClock();
    });
    currentTime->setUserInteractionEnabled(true);
    currentTime->addGestureRecognizer(clock);
    auto image = [&](std::shared_ptr<ui::ImageView>& out, char const* name) {
        out = ui::make<ui::ImageView>();
        out->setName(name);
        root->addSubview(out);
    };
    image(indHowToPlay, "indHowToPlay");
    image(playRecPauseInd, "playRecPauseInd");
    // This comes last, when the root view and the other outlets exist, because it adds the level
    // controls the view still lacks and links the meters to this screen.
    loadLevelControls();
}
