// The view life cycle: viewDidLoad, viewWillAppear, viewDidAppear, viewWillDisappear.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "audio/SystemSound.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

bool isMainScreenItself(C const& screen)
{
    return screen.className() != std::string("BookmarkViewController");
}

// The layout's connections of the transport buttons to their actions.
void connectControls(C& screen)
{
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

    skin_number = fnd::UserDefaults::standard().integerForKey("skin_number") == 1 ? 0 : 1;
    setCommonAppearances();
    initNewDes();
    connectControls(*this);

    if (!isMainScreenItself(*this))
        return;

    if (currentTime)
        currentTime->setText("");
    if (addBookmarkButton)
        addBookmarkButton->setEnabled(false);
    restoreLastSelected();
    initControls();

    std::string tone = audio::bundleSoundPath("begin_record3332", "aiff");
    audio::SystemSoundID id = 0;
    if (tone.empty() || audio::systemSoundCreate(tone, &id) != audio::kNoErr) {
        // Recording then starts without the tone.
        fnd::log("The start tone could not be registered");
        id = 0;
    }
    soundFileObject = id;

    // FIXME: the iCloud key-value mirror of the settings, the left navigation-bar buttons (settings, tools, audio
    // edit), the edit toolbar and the long press come with their screens.
    auto category = std::make_shared<ui::BarButtonItem>(strCategoryName, ui::BarButtonItem::Style::Plain,
                                                        [this](ui::BarButtonItem&) { actionCategory(nullptr); });
    category->setName("categoryButton");
    navigationItem().setRightBarButtonItem(category);
    if (listView)
        listView->reloadData();
    restoreLast();
}

void C::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (isMainScreenItself(*this)) {
        isTopWindow = true;
        if (auto item = navigationItem().rightBarButtonItem()) {
            if (auto title = stringByTruncatingStringWithFont(defaultFont, 100, ui::LineBreakMode::TruncateTail,
                                                              item->title(), "..."))
                item->setTitle(*title);
        }
    }
    resize();
    if (isMainScreenItself(*this))
        segmentControlEnable();
    std::int32_t const state = eAudioState();
    if (state == kAudioPlaying)
        setPlayState();
    else if (state == kAudioPlaybackPaused)
        setPausePlayState();
}

void C::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    getAudioController().setViewController(this);
    if (!isNoShowInControlCentre)
        initRemoteControls();
    if (isMainScreenItself(*this)) {
        if (isAutoDropBox) {
            if (internetActive && !wasDropBoxSyncing)
                syncStart2();
            wasDropBoxSyncing = true;
        }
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
    if (!isNoShowInControlCentre) {
        ui::Application::shared().endReceivingRemoteControlEvents();
        resignFirstResponder();
    }
}
