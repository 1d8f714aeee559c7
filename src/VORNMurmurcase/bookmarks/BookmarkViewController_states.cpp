// The bookmarks screen's controls, skin, layout and screen states: loadView, initNewDes, setCommonAppearances,
// resize, setLayoutIpad, setStopState, setPlayState, setPausePlayState, viewWillTransitionToSize,
// remoteControlReceived, becameForeground, speedImageName, setBarButtonsEnabled.
#include "VORNMurmurcase/bookmarks/BookmarkViewController.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/ButtonMode.h"
#include "foundation/Format.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

using B = BookmarkViewController;

namespace {

// The base name comes without its extension: "stop" gives "stop1.png" for skin 1 and "stop.png"
// for every other skin.
std::string skinned(std::string const& base)
{
    return base + (skin_number == 1 ? "1.png" : ".png");
}

// The pad name already carries its device part and the skin mark goes after it, so "stop_ipad"
// becomes "stop_ipad1.png" under skin 1.
std::string deviceSkinned(char const* phone, char const* pad)
{
    return skinned(ui::isPad() ? pad : phone);
}

// A null control is skipped, so setLayoutIpad can name its controls without testing each one.
template <typename V>
void place(std::shared_ptr<V> const& v, double x, double y, double w, double h)
{
    if (v)
        v->setFrame({ x, y, w, h });
}

// The pointer comes by reference, so the caller's own member ends up null and later null tests
// pass over the control. The view leaves its parent first, because a parent that still held it
// would keep it on the screen.
template <typename V>
void drop(std::shared_ptr<V>& v)
{
    if (v)
        v->removeFromSuperview();
    v.reset();
}

void fade(std::initializer_list<ui::View*> views, double alpha)
{
    for (auto* v : views)
        if (v)
            v->setAlpha(alpha);
}

}

// --- Controls -----------------------------------------------------------------------------------------------------

void B::loadView()
{
    // The settings this screen and its inherited operations consult, read when the view loads and only then.
    auto& defaults = fnd::UserDefaults::standard();
    // These fields are filled before the inherited loadView below, so whatever it calls already
    // finds the stored values.
    isAutoDropBox = defaults.boolForKey("isAutoDropBox");
    isAdvancedMode = defaults.boolForKey("isAdvancedMode");
    needToShowExtantionFile = defaults.boolForKey("needToShowExtantionFile");
    isNoShowInControlCentre = defaults.boolForKey("isNoShowInControlCentre");
    isPlayTimerOn = defaults.boolForKey("isPlayTimerOn");
    timeForPlay = std::int32_t(defaults.integerForKey("timeForPlay"));

    // The inherited method runs before the drops, since they can only remove controls that already
    // exist.
    VORNMP3MurmurcaseViewControlleriPhone::loadView();
    // The recorder's own controls are not on this screen.
    drop(prevButton);
    drop(nextButton);
    drop(recordButton);
    drop(pauseRecordButton);
    drop(thresholdSwitch);
    drop(remainSpaseText);
    drop(infoTrackLandsacape);
    drop(gainSlider);
    drop(shresholdSlider);
    drop(gainIcon);
    drop(thresholdIcon);
    drop(recordGainValueLable);
    drop(thresholdValueLable);
    // The play order is not used on this screen.
    if (indHowToPlay)
        indHowToPlay->setHidden(true);
    // The meter lets go of this controller before the pointer is dropped, in case something else
    // keeps the meter alive. A meter tied to another controller is left alone.
    if (levelRecord && levelRecord->meterViewController() == this)
        levelRecord->setViewController(nullptr);
    drop(levelRecord);
}

// Works in two parts: label colours, fonts and the play meter are set in either mode, then the
// volume and pan controls in advanced mode only.
void B::initNewDes()
{
    ui::Color panel = isIPad ? panel_color_ipad : panel_color_iphone;
    for (auto* label : { currentTime.get(), songLable.get(), infoTrack.get() }) {
        if (!label)
            continue;
        label->setTextColor(panel);
        label->setBackgroundColor(ui::Color::clearColor());
    }
    if (currentTime)
        currentTime->setFont(isIPad ? font_clock_ipad : font_clock_ipone);
    if (songLable)
        songLable->setFont(isIPad ? font_song_ipad : font_song_iphone);
    if (infoTrack)
        infoTrack->setFont(isIPad ? font_info_ipad : font_info_iphone);
    if (isIPad) {
        if (currentTime)
            currentTime->setTextAlignment(ui::TextAlignment::Right);
        if (songLable)
            songLable->setTextAlignment(ui::TextAlignment::Left);
    }
    if (levelPlay) {
        levelPlay->setUseGL(false);
        levelPlay->setBackgroundColor(isIPad ? levelbg_color_ipad : levelbg_color_iphone);
        levelPlay->setBorderColor(ui::Color::clearColor());
    }
    if (!isAdvancedMode)
        return;
    for (ui::View* v : std::initializer_list<ui::View*> { volumeSlider.get(), panSlider.get(), volumeValueLable.get(),
                                                          panValueLable.get(), volumeIcon.get(), panIcon.get() })
        if (v)
            v->setHidden(false);
    auto& defaults = fnd::UserDefaults::standard();
    // The whole text is passed as its own single part, so one font and the panel colour cover all
    // of it.
    auto write = [&](std::shared_ptr<ui::Label> const& label, std::string const& text) {
        if (label)
            setMultiColorAndFontText(text, { text }, *label, { "ArialRoundedMTBold" }, { panel }, -1);
    };
    if (volumeSlider) {
        float volume = defaults.floatForKey("volume");
        // A stored volume of 0 is replaced by 1.5, which the label below shows as 50%.
        volumeSlider->setValue(volume == 0 ? 1.5f : volume);
        // The percentage is the distance from 1, cut toward zero: 1.25 reads 25%, 1 reads 0% and
        // 0.5 reads -50%. It is taken from the slider, not from the setting, so that the text
        // agrees with the thumb.
        write(volumeValueLable, fnd::stringWithFormat("%d%@", int((volumeSlider->value() - 1) * 100), "%"));
    }
    if (panSlider) {
        panSlider->setValue(defaults.floatForKey("pan"));
        // Pan has no replacement for 0: it is shown as 0, the middle between, say, -0.5 as -50 and
        // 0.25 as 25.
        write(panValueLable, fnd::stringWithFormat("%d", int(panSlider->value() * 100)));
    }
    if (volumeIcon)
        volumeIcon->setImage(ui::Image::named(skinned("volume_face")));
    if (panIcon)
        panIcon->setImage(ui::Image::named(skinned("pan_face")));
    if (isIPad) {
        if (volumeSlider)
            volumeSlider->setMinimumValueImage(ui::Image::named(skinned("volume")));
        if (panSlider)
            panSlider->setMinimumValueImage(ui::Image::named(skinned("pan")));
    }
    // Five points at the left and right ends keep their shape and only the middle of the image
    // stretches with the track.
    if (panSlider)
        panSlider->setMaximumTrackImage(ui::Image::named(skinned("SliderCyan")).resizable({ 0, 5, 0, 5 }));
}

// The inherited appearance is applied first, so the colours and images set here win where both
// touch the same control.
void B::setCommonAppearances()
{
    VORNMP3MurmurcaseViewControlleriPhone::setCommonAppearances();
    // Only skin 1 counts as dark, the same test that skinned() uses, so colours and image names
    // change together.
    bool dark = skin_number == 1;
    ui::Color back = dark ? ui::Color::blackColor() : ui::Color::whiteColor();
    for (ui::View* v : std::initializer_list<ui::View*> { view(), listView.get(), progressBar2.get(), songLable.get() })
        if (v)
            v->setBackgroundColor(back);
    ui::Application::shared().setStatusBarStyle(dark ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
    track_color_iphone = track_color_ipad = dark ? ui::Color::white(0.8) : ui::Color::blackColor();
    time_color_ipad = dark ? ui::Color::white(0.8) : ui::Color::blackColor();
    if (playButton)
        playButton->setImage(ui::Image::named(deviceSkinned("play_gr", "play_ipad")));
    if (pausePlayButton)
        pausePlayButton->setImage(ui::Image::named(deviceSkinned("play_pause", "pause_ipad")));
    if (stopButton)
        stopButton->setImage(ui::Image::named(deviceSkinned("stop", "stop_ipad")));
    if (addBookmarkButton)
        addBookmarkButton->setImage(ui::Image::named(deviceSkinned("bookmark_add_iphone", "add_bookmark_ipad")));
}

// The device suffix goes before the skin mark: a base of X gives "X_ipad1.png" on the pad with
// skin 1 and "X.png" on the phone with another skin.
std::string B::speedImageName(double rate, bool pad, int skin)
{
    return speedImageBase(rate) + (pad ? "_ipad" : "") + (skin == 1 ? "1" : "") + ".png";
}

// --- Layout -------------------------------------------------------------------------------------------------------

void B::resize()
{
    if (isIPad) {
        setLayoutIpad();
        return;
    }
    resizeBookmarkIphone();
}

// The tablet: a row of 100-point buttons (play and pause in one place, speed, stop, add bookmark) under the list,
// spread over the width in portrait; in landscape the buttons sit in a row at the left under the name and the time
// on one line. The list is 7 rows tall in landscape, 10 in portrait.
void B::setLayoutIpad()
{
    auto* root = view();
    if (!root)
        return;
    // The orientation comes from the status bar and the width from the root view, so both must
    // already be those of the new layout when this runs.
    isLandscape = ui::isLandscape(ui::Application::shared().statusBarOrientation());
    isShowingLandscapeView = isLandscape;
    double const W = root->bounds().width();
    // Counted in the pad's plain rows of 66 points: ten of the 110-point bookmark rows would not fit the screen.
    double const rows = isLandscape ? 7 : 10;
    // That is 462 points in landscape and 660 in portrait; everything below is placed downward
    // from y, which starts 8 points under the list.
    double const listH = rows * 66;
    place(listView, 0, 0, W, listH);
    double y = listH + 8;
    // The order here is the order from left to right. The counts of 4 in the positions below must
    // follow the length of this list. The pause button is left out because it takes over the play
    // button's frame at the end.
    std::vector<std::shared_ptr<ui::Button>*> buttons { &playButton, &speedButton, &stopButton, &addBookmarkButton };
    if (isLandscape) {
        // With W = 1024 the name runs from 20 to 502 and the time from 522 to 1004, which leaves
        // 20 points at both edges and between them.
        place(songLable, 20, y, W / 2 - 30, 30);
        place(currentTime, W / 2 + 10, y, W / 2 - 30, 30);
        y += 36;
        // Each step is a 100-point button and a 20-point space, so the buttons start at 20, 140,
        // 260 and 380. The indicator after them starts at 500.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            place(*buttons[i], 20 + double(i) * 120, y, 100, 100);
        place(playRecPauseInd, 20 + 4 * 120, y + 40, 20, 20);
        place(infoTrack, 20 + 4 * 120 + 30, y + 40, W - (20 + 4 * 120 + 30) - 20, 20);
        if (isAdvancedMode) {
            // These positions are counted from the right edge, so the sliders keep their 200
            // points at any width. The volume row is the pan row moved 50 points down.
            place(panIcon, W - 330, y + 14, 24, 16);
            place(panSlider, W - 300, y + 8, 200, 30);
            place(panValueLable, W - 90, y + 12, 50, 21);
            place(volumeIcon, W - 330, y + 64, 24, 16);
            place(volumeSlider, W - 300, y + 58, 200, 30);
            place(volumeValueLable, W - 90, y + 62, 50, 21);
        }
        y += 108;
    } else {
        place(songLable, 20, y, W - 40, 30);
        place(currentTime, 20, y + 32, W - 40, 30);
        y += 70;
        // Five equal gaps: one before each button and one after the last. With W = 768 the gap is
        // 73.6 and the buttons start at 73.6, 247.2, 420.8 and 594.4.
        double gap = (W - 4 * 100) / 5;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            place(*buttons[i], gap + double(i) * (100 + gap), y, 100, 100);
        y += 108;
        place(playRecPauseInd, 20, y, 20, 20);
        place(infoTrack, 50, y, W - 70, 20);
        y += 28;
        // Pan takes the left half and volume the right half of one line. Outside advanced mode y
        // does not move, so the meter and the slider close up under the info line.
        if (isAdvancedMode) {
            place(panIcon, 20, y + 7, 24, 16);
            place(panSlider, 50, y, W / 2 - 130, 30);
            place(panValueLable, W / 2 - 75, y + 4, 50, 21);
            place(volumeIcon, W / 2 + 10, y + 7, 24, 16);
            place(volumeSlider, W / 2 + 40, y, W / 2 - 130, 30);
            place(volumeValueLable, W - 85, y + 4, 50, 21);
            y += 38;
        }
    }
    // Done after both branches, once the play button has its final frame. The two buttons share
    // one place, and the state methods show one of them at a time.
    if (pausePlayButton && playButton)
        pausePlayButton->setFrame(playButton->frame());
    place(levelPlay, 20, y, W - 40, 20);
    place(progressBar2, 20, y + 28, W - 40, 18);
    if (levelPlay) {
        levelPlay->setVertical(false);
        levelPlay->InvalidateAll();
    }
}

// The new layout is made inside the rotation's animation, and the selection is put right only when
// the animation has ended and the visible rows are settled.
void B::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator)
{
    // The copy keeps the flag itself alive, so the completion block can still read it after the
    // controller is gone and return before it touches a member.
    auto alive = m_alive;
    coordinator.animateAlongside(
        [this] {
            resize();
            // The reload does not change `selected`, from which the completion block marks the row
            // again.
            if (!isIPad && listView) {
                listView->setRowHeight(88);
                listView->reloadData();
            }
        },
        [this, alive] {
            if (!*alive)
                return;
            if (levelPlay)
                levelPlay->InvalidateAll();
            if (!isRow(selected) || !listView)
                return;
            // A row still in view is marked without scrolling, so the list does not jump; one that
            // has left the view is brought to the top.
            auto visible = listView->indexPathsForVisibleRows();
            if (std::find(visible.begin(), visible.end(), ui::IndexPath::make(selected)) != visible.end())
                selectItemWithoutScroll(selected);
            else
                selectItem(selected);
        });
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
}

// --- States -------------------------------------------------------------------------------------------------------

void B::setBarButtonsEnabled(bool enabled)
{
    // The images are chosen again on each call, so a change of skin or of isEdit shows up here
    // too. Play turns these buttons off and stop turns them on; pausing does not touch them, so
    // they stay off until the stop.
    bool dark = skin_number == 1;
    if (m_editButton) {
        m_editButton->setEnabled(enabled);
        m_editButton->setImage(ui::Image::named(isEdit ? (dark ? "edit_active1.png" : "edit_active.png")
                                                       : (dark ? "edit1.png" : "edit.png")));
    }
    if (m_deleteAllButton) {
        m_deleteAllButton->setEnabled(enabled);
        m_deleteAllButton->setImage(ui::Image::named(dark ? "delete_all1.png" : "delete_all.png"));
    }
    if (m_backButton) {
        m_backButton->setEnabled(enabled);
        m_backButton->setImage(ui::Image::named(dark ? "back_image1.png" : "back_image.png"));
    }
}

// Brings the screen to rest: timers and route end, the controls go back, and the selected row is
// shown on the slider again a little later through the main loop.
void B::setStopState()
{
    using M = ButtonMode;
    stopTimerStopPlaying();
    bool const rows = !i_bookmarks.empty();
    if (playButton) {
        // With an empty list the button stays visible but disabled; remoteControlReceived relies
        // on that flag before it starts play.
        playButton->setHidden(false);
        playButton->setEnabled(rows);
    }
    setButtonMode(pausePlayButton, M::Hidden);
    if (stopButton)
        stopButton->setEnabled(false);
    if (rows && addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    // The timer stops first, so no tick moves the slider after it is hidden. The flag is set again
    // because sliderUp sets it only during play: a drag that outlasts the play would otherwise
    // leave the thumb still in the next one.
    stopProgressPlay();
    needUpdateSlider = true;
    // Hidden only for now: the reselectItem posted below shows it again if a row is selected.
    if (progressBar2) {
        progressBar2->setHidden(true);
        progressBar2->setEnabled(false);
    }
    if (infoTrack)
        setMultiColorAndFontText("", {}, *infoTrack, {}, {}, -1);
    playingTrackInd = -1;
    if (playRecPauseInd)
        playRecPauseInd->setAlpha(0);

    auto& audio = getAudioController();
    std::int32_t const previous = audio.ePreviousAudioState();
    // A previous state of playing or paused is rewritten as stopped; any other value is kept.
    if (previous == kAudioPlaying || previous == kAudioPlaybackPaused)
        audio.setEPreviousAudioState(kAudioStopped);

    // With -1 here needSwitchForRoutePlay returns at once, and howToPlayList ends like a free
    // play. playButtonAction sets the route anew.
    startPlayRoute = currentPlayRoute = -1;
    bookmarks = nullptr;
    auto alive = m_alive;
    // The work waits for a later turn of the main loop, after the current call is over. Two stops
    // in one turn post two blocks, but the first clears the flag and the second then does nothing.
    m_reselectPending = true;
    fnd::RunLoop::main().post([this, alive] {
        if (*alive && m_reselectPending) {
            m_reselectPending = false;
            reselectItem();
        }
    });
    setBarButtonsEnabled(true);

    ui::View::animate(0.9, [this] { fade({ playRecPauseInd.get(), infoTrack.get(), levelPlay.get() }, 0); },
                      [this, alive](bool) {
                          // Play may start again within the 0.9 seconds, and then the views that
                          // setPlayState has faded in must not be hidden.
                          if (*alive && getAudioController().eAudioState() == kAudioStopped)
                              fade({ playRecPauseInd.get(), infoTrack.get(), levelPlay.get() }, 0);
                      });
}

void B::setPlayState()
{
    using M = ButtonMode;
    // The image is set each time because setPausePlayState puts the pause sign on the same
    // indicator.
    if (playRecPauseInd) {
        playRecPauseInd->setImage(ui::Image::named(stateImageName("ind_play")));
        playRecPauseInd->setHidden(false);
    }
    ui::View::animate(0.5, [this] { fade({ playRecPauseInd.get(), infoTrack.get(), levelPlay.get() }, 1); });

    setButtonMode(playButton, M::Hidden);
    setButtonMode(pausePlayButton, M::On);
    if (stopButton)
        stopButton->setEnabled(true);
    if (addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    setButtonMode(speedButton, M::On);
    // The image is built from the rate in force now, so it is right even if the rate changed while
    // nothing played.
    if (speedButton)
        speedButton->setImage(ui::Image::named(speedImageName(getAudioController().speedRate(), isIPad, skin_number)));
    if (levelPlay)
        levelPlay->setHidden(false);
    if (progressBar2) {
        progressBar2->setHidden(false);
        progressBar2->setEnabled(true);
    }
    // startProgressPlay drops any earlier timer, so coming here again after a pause does not leave
    // two running. Its ticks move the slider and also make the route's jumps.
    startProgressPlay();
    showInfoLine(true);
    setBarButtonsEnabled(false);
    needUpdateSlider = true;
    // setStopState makes the matching call that ends this timer; setPausePlayState does not.
    startTimerStopPlaying();
}

// Changes only buttons and indicator. The route, the progress timer and the disabled bar buttons
// stay as setPlayState left them, since a pause does not end the play.
void B::setPausePlayState()
{
    using M = ButtonMode;
    setButtonMode(playButton, M::On);
    setButtonMode(pausePlayButton, M::Hidden);
    if (stopButton)
        stopButton->setEnabled(true);
    if (addBookmarkButton)
        addBookmarkButton->setEnabled(true);
    if (playRecPauseInd) {
        playRecPauseInd->setImage(ui::Image::named(stateImageName("ind_pause")));
        playRecPauseInd->setHidden(false);
    }
}

// --- Outside the screen -------------------------------------------------------------------------------------------

bool B::remoteControlReceived(ui::RemoteControlEvent event)
{
    using E = ui::RemoteControlEvent;
    // The main screen guards its stopped-state play with its record button, which this screen does not have.
    if ((event == E::Play || event == E::TogglePlayPause) && eAudioState() == kAudioStopped) {
        // setStopState enables this button only when there are rows, so a remote play command on
        // an empty list starts nothing, yet is still reported as handled.
        if (playButton && playButton->isEnabled())
            playButtonAction(nullptr);
        updateRemoteControls();
        return true;
    }
    // Track changes are reported as handled and go no further, so the inherited handler cannot
    // leave the file whose bookmarks are shown.
    if (event == E::NextTrack || event == E::PreviousTrack)
        return true;
    return VORNMP3MurmurcaseViewControlleriPhone::remoteControlReceived(event);
}

// Clears the flag and nothing else, so the route, slider and buttons stay as they were in the
// background.
void B::becameForeground(fnd::Notification const&)
{
    inBackground = false;
}
