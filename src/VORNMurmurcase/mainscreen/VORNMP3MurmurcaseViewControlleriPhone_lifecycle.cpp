// The view life cycle: viewDidLoad, viewWillAppear, viewDidAppear, viewWillDisappear, and rotation:
// orientationChanged, goNewLandscape, viewWillTransitionToSize, afterRotation.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "audio/SystemSound.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "services/RatePrompt.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// The bookmark screen runs through this same life cycle. The class name tells the two apart, so
// that steps meant for the main screen alone are left out there.
bool isMainScreenItself(C const& screen)
{
    return screen.className() != std::string("BookmarkViewController");
}

// The layout's connections of the transport buttons to their actions.
void connectControls(C& screen)
{
    // A button that the layout does not have is skipped. The handler keeps a reference to the
    // screen, so the screen has to outlive the connection.
    auto connect = [&](std::shared_ptr<ui::Button> const& button, unsigned events, auto action) {
        if (button)
            button->addTarget(&screen, [&screen, action](ui::Control& c) { (screen.*action)(&c); }, events);
    };
    connect(screen.recordButton, ui::TouchUpInside, &C::recordButtonAction);
    connect(screen.playButton, ui::TouchUpInside, &C::playButtonAction);
    connect(screen.stopButton, ui::TouchUpInside, &C::stopButtonAction);
    connect(screen.pausePlayButton, ui::TouchUpInside, &C::pausePlayButtonAction);
    connect(screen.pauseRecordButton, ui::TouchUpInside, &C::pauseRecordButtonAction);
    connect(screen.speedButton, ui::TouchUpInside, &C::speedButtonAction);
    connect(screen.addBookmarkButton, ui::TouchUpInside, &C::tauchAddBookmark);
    // Previous and next need the whole press, not just the tap: TouchDown starts it, and it ends
    // in the Action method when the finger lifts inside, or in the Release method when it lifts
    // outside or the touch is cancelled. Without the last connection a press that slides off the
    // button would have no end.
    connect(screen.prevButton, ui::TouchDown, &C::prevButtonDown);
    connect(screen.prevButton, ui::TouchUpInside, &C::prevButtonAction);
    connect(screen.prevButton, ui::TouchUpOutside | ui::TouchCancel, &C::prevButtonRelease);
    connect(screen.nextButton, ui::TouchDown, &C::nextButtonDown);
    connect(screen.nextButton, ui::TouchUpInside, &C::nextButtonAction);
    connect(screen.nextButton, ui::TouchUpOutside | ui::TouchCancel, &C::nextButtonRelease);
}

}

void C::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    auto label = [](std::shared_ptr<ui::Button> const& b, char const* text) {
        if (b)
            b->setAccessibilityLabel(fnd::localized(text));
    };
    label(prevButton, "Previous");
    label(pausePlayButton, "Pause playback");
    label(playButton, "Play");
    label(stopButton, "Stop");
    label(recordButton, "Record");
    label(pauseRecordButton, "Pause recording");
    label(nextButton, "Next");
    label(addBookmarkButton, "Add bookmark");
    if (speedButton)
        speedButton->setAccessibilityLabel(fnd::localized("Playback speed") + " " + fnd::localized("1"));
    if (thresholdSwitch)
        thresholdSwitch->setAccessibilityLabel(fnd::localized("Voice activation"));

    font_clock_ipad = ui::Font::monospacedDigitSystem(27);
    font_clock_ipone = ui::Font::monospacedDigitSystem(18);
    font_time_ipad = ui::Font::monospacedDigitSystem(22);
    font_time_iphone = ui::Font::monospacedDigitSystem(18);
    font_info_ipad = ui::Font::system(12);
    font_info_iphone = ui::Font::system(12);
    font_song_ipad = ui::Font::system(27);
    font_song_iphone = ui::Font::system(18);
    font_time_bookmark_iphone = ui::Font::system(14);
    font_date_ipad = ui::Font::system(17);
    font_date_iphone = ui::Font::system(12);
    font_track_ipad = ui::Font::system(22);
    font_track_iphone = ui::Font::system(18);

    // The stored value is turned round: 1 gives skin 0, and any other number gives skin 1.
    skin_number = fnd::UserDefaults::standard().integerForKey("skin_number") == 1 ? 0 : 1;
    // The range slider under the transport, unless the view brought its own.
    if (!progressBar2 && view()) {
        progressBar2 = ui::make<SliderWithProgress>();
        progressBar2->setName("progressBar2");
        view()->addSubview(progressBar2);
    }
    setCommonAppearances();
    initNewDes();
    connectControls(*this);

    // The bookmark screen stops here, with its labels, fonts, skin, slider and button connections.
    // What follows is set up for the main screen alone.
    if (!isMainScreenItself(*this))
        return;

    svc::RatePrompt::shared().userDidSignificantEvent(true);
    liveClient = getLiveConnectClient();
    folderSkyDriveDictionary = {};
    if (progressBar2)
        progressBar2->setViewController(this);
    connectProgressSlider();
    if (currentTime)
        currentTime->setText("");
    if (addBookmarkButton)
        addBookmarkButton->setEnabled(false);
    restoreLastSelected();
    initControls();

    std::string tone = audio::bundleSoundPath("begin_record3332", "aiff");
    audio::SystemSoundID id = 0;
    // An empty path skips the registration, because the second test is then not evaluated.
    if (tone.empty() || audio::systemSoundCreate(tone, &id) != audio::kNoErr) {
        // Recording then starts without the tone.
        fnd::log("The start tone could not be registered");
        // The failed call may have written to id, so it is put back to 0 before it is stored in
        // soundFileObject.
        id = 0;
    }
    soundFileObject = id;

    if (isIcloud) {
        // The order matters: the observer is in place before synchronize, so a change reported
        // because of it already finds updateCloudItems. Passing the store as the sender limits the
        // observer to notifications from that store.
        auto& store = fnd::KeyValueStore::defaultStore();
        fnd::NotificationCenter::defaultCenter().addObserver(
            this, fnd::KeyValueStore::kDidChangeExternally,
            [this](fnd::Notification const& n) { updateCloudItems(n); }, &store);
        writeIcloudKeys();
        store.synchronize();
    }

    loadEditBarItems();
    configureToolbarItems();
    longPress = std::make_shared<ui::LongPressGestureRecognizer>();
    longPress->addTarget(this, [this](ui::GestureRecognizer& g) { onLongPress(g); });
    if (view())
        view()->addGestureRecognizer(longPress);
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, ui::MenuController::kDidHideMenu, [this](fnd::Notification const& n) { didHideEditMenu(n); });
    // The button starts with the full category name; viewWillAppear shortens it to fit.
    auto category = std::make_shared<ui::BarButtonItem>(strCategoryName, ui::BarButtonItem::Style::Plain,
                                                        [this](ui::BarButtonItem&) { actionCategory(nullptr); });
    category->setName("categoryButton");
    navigationItem().setRightBarButtonItem(category);
    if (listView)
        listView->reloadData();
    restoreLast();
    showLockScreenIfNeeded(LockMoment::ViewLoad);
}

// Applies the looks again without the one-time steps of viewDidLoad, so no second slider is added
// and the buttons are not connected twice.
void C::updateSkin()
{
    setCommonAppearances();
    initNewDesChangedSkin();
}

void C::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (isMainScreenItself(*this)) {
        isTopWindow = true;
        if (auto item = navigationItem().rightBarButtonItem()) {
            // The title is measured in the default font and cut at its end, with "..." added, to
            // fit a width of 100. When there is no result the title stays as it is.
            if (auto title = stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail,
                                                              item->title(), "..."))
                item->setTitle(*title);
        }
    }
    resize();
    if (isMainScreenItself(*this))
        segmentControlEnable();
    // The level controls and both meters start from what the audio controller has now.
    if (isMainScreenItself(*this) && isAdvancedMode)
        updatePlayingControls();
    if (levelRecord)
        levelRecord->InvalidateAll();
    if (levelPlay)
        levelPlay->InvalidateAll();
    // The transport buttons are brought in line with the audio state, which may have changed while
    // another screen was in front. States other than playing and paused playback leave the buttons
    // as they are.
    std::int32_t const state = eAudioState();
    if (state == kAudioPlaying)
        setPlayState();
    else if (state == kAudioPlaybackPaused)
        setPausePlayState();
}

void C::viewDidLayoutSubviews()
{
    ui::ViewController::viewDidLayoutSubviews();
    // Layout passes can come many times for the same frame, so resize runs only when the frame
    // differs from the one last handled here, and not while the view is off screen.
    if (!view() || !isViewVisible() || m_laidOutFrame == view()->frame())
        return;
    // Stored before resize, so that a layout pass caused by resize itself finds the frame
    // unchanged and stops there instead of going round again.
    m_laidOutFrame = view()->frame();
    resize();
}

void C::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // The audio controller reports to the screen that appeared last. The bookmark screen takes
    // this place too, so the main screen has to take it back each time it appears.
    getAudioController().setViewController(this);
    if (!isNoShowInControlCentre)
        initRemoteControls();
    if (isMainScreenItself(*this)) {
        if (isAutoDropBox) {
            if (internetActive && !wasDropBoxSyncing)
                syncStart2();
            // Once this is set, later appearances no longer start the synchronization from here.
            wasDropBoxSyncing = true;
        }
        // viewWillAppear has already called resize, but before the view was on screen. The flag
        // asks for one more pass now and is cleared so that it is used once.
        if (isNeedResizeAfterBookamrkWindow) {
            resize();
            isNeedResizeAfterBookamrkWindow = false;
        }
    }
    inBackground = false;
}

void C::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (isMainScreenItself(*this))
        isTopWindow = false;
    // The counterpart of initRemoteControls in viewDidAppear, under the same condition, so that
    // taking and giving up the remote control events stay paired.
    if (!isNoShowInControlCentre) {
        ui::Application::shared().endReceivingRemoteControlEvents();
        resignFirstResponder();
    }
}

// --- Rotation ---------------------------------------------------------------------------------------------------

void C::orientationChanged(fnd::Notification const&)
{
    goNewLandscape();
}

void C::goNewLandscape()
{
    // The flag changes only when the orientation disagrees with it. An orientation that is neither
    // landscape nor one of the two portrait ones leaves the flag as it was.
    auto orientation = ui::Application::shared().statusBarOrientation();
    if (ui::isLandscape(orientation) && !isShowingLandscapeView)
        isShowingLandscapeView = true;
    else if ((orientation == ui::InterfaceOrientation::Portrait
              || orientation == ui::InterfaceOrientation::PortraitUpsideDown)
             && isShowingLandscapeView)
        isShowingLandscapeView = false;
}

void C::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator)
{
    if (isTopWindow) {
        // The completion block runs after the animation, when the controller may be gone. Its own
        // copy of the shared flag can still be read then, and afterRotation is called only if the
        // flag says the controller lives.
        auto alive = m_alive;
        coordinator.animateAlongside([this] { resize(); }, [this, alive] {
            if (*alive)
                afterRotation();
        });
    }
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
}

void C::afterRotation()
{
    if (levelPlay)
        levelPlay->InvalidateAll();
    if (levelRecord)
        levelRecord->InvalidateAll();
    // With no selection, or a row the list no longer has, there is nothing to bring back into
    // view.
    if (!i_files.isValidRow(selected) || !listView)
        return;
    auto visible = listView->indexPathsForVisibleRows();
    // Rotation changes how many rows fit, so the selected one may have left the visible part. It
    // is selected again only in that case; a row still in view is not touched.
    if (std::find(visible.begin(), visible.end(), ui::IndexPath::make(selected)) == visible.end())
        selectItem(selected);
}
