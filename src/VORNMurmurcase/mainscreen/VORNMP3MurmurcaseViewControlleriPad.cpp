// The tablet's main screen: creation, the view life cycle and rotation, its rows, the taps on them, the bookmark
// button of a row, the popovers, the volume display and the skin set-up (the layout is in the _layout file).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPad.h"

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/cloudsync/LibraryLocations.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "audio/AudioSession.h"
#include "foundation/Analytics.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"
#include "foundation/UserDefaults.h"

using P = VORNMP3MurmurcaseViewControlleriPad;

namespace {

std::string const kValueFont = "ArialRoundedMTBold";

// Skin 1 has its own set of pictures, told apart by a trailing 1: "pan_face" becomes
// "pan_face1.png" there and "pan_face.png" under every other skin number.
std::string skinned(char const* base)
{
    return std::string(base) + (skin_number == 1 ? "1.png" : ".png");
}

// Writes the whole text as a single run in the value font and one colour. A null label is passed
// over, so callers need not test for it.
void write(std::shared_ptr<ui::Label> const& label, std::string const& text, ui::Color color)
{
    if (label)
        P::setMultiColorAndFontText(text, { text }, *label, { kValueFont }, { color }, -1);
}

// The percent sign goes in as the argument of %@, so it can't be taken for the start of a format
// mark: 50 gives "50%".
std::string percent(int p)
{
    return fnd::stringWithFormat("%d%@", p, "%");
}

}

// --- Creation ---------------------------------------------------------------------------------------------------

P::VORNMP3MurmurcaseViewControlleriPad(VORNMP3MurmurcaseAppDelegate* delegate)
    : VORNMP3MurmurcaseViewControlleriPhone(delegate)
{
    isShowingLandscapeView = false;
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
    // The callback holds a bare this, so the observer has to be removed before the object is gone;
    // the destructor does that.
    fnd::NotificationCenter::defaultCenter().addObserver(
        this, ui::Device::kOrientationDidChange, [this](fnd::Notification const& n) { orientationChanged(n); });
}

// Undoes the constructor's registrations, pairing its begin call for orientation notifications
// with an end. The popover is shared and may outlive this screen, so its delegate is cleared, but
// only while it still points here.
P::~VORNMP3MurmurcaseViewControlleriPad()
{
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    ui::Device::current().endGeneratingDeviceOrientationNotifications();
    if (popoverController && popoverController->delegate() == this)
        popoverController->setDelegate(nullptr);
}

// --- View life cycle and rotation -------------------------------------------------------------------------------

void P::viewDidLoad()
{
    VORNMP3MurmurcaseViewControlleriPhone::viewDidLoad();
    if (thresholdSwitch)
        thresholdSwitch->setOn(fnd::UserDefaults::standard().boolForKey("isSmartPause"));
}

void P::viewWillAppear(bool animated)
{
    VORNMP3MurmurcaseViewControlleriPhone::viewWillAppear(animated);
    // The stored volume is read again on each appearance, so a value changed while another screen
    // was up shows here.
    showVolume();
}

void P::viewDidAppear(bool animated)
{
    VORNMP3MurmurcaseViewControlleriPhone::viewDidAppear(animated);
    resize();
}

void P::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator)
{
    // The new layout is handed to the coordinator to run alongside the transition's animation, so
    // the controls move together with the rotation.
    coordinator.animateAlongside([this] { resize(); });
    VORNMP3MurmurcaseViewControlleriPhone::viewWillTransitionToSize(size, coordinator);
}

void P::showVolume()
{
    if (!volumeSlider)
        return;
    float volume = fnd::UserDefaults::standard().floatForKey("volume");
    // A stored 0 counts as no choice and becomes 1.5. The label shows the part above 1, so a
    // slider at 1.5 reads "50%".
    volumeSlider->setValue(volume == 0 ? 1.5f : volume);
    write(volumeValueLable, percent(int((volumeSlider->value() - 1) * 100)), panel_color_ipad);
}

// --- Rows and taps ------------------------------------------------------------------------------------------------

std::shared_ptr<ui::TableViewCell> P::cellForRow(ui::TableView& table, ui::IndexPath indexPath)
{
    auto cell = VORNMP3MurmurcaseViewControlleriPhone::cellForRow(table, indexPath);
    // The phone's method builds the cell; one that is not a tablet cell has no button strip and is
    // returned as it came.
    auto* row = dynamic_cast<ViewCelliPadMain*>(cell.get());
    if (!row)
        return cell;
    // The selected row shows its strip in every mode (edit-times as the phone's rule left it); others show none.
    ui::Button* four[] = { &row->shareButton(), &row->addPhotoButton(), &row->addNoteButton(), &row->addTimeButton() };
    // Same order as the buttons in four, because the loop pairs the two arrays by position.
    char const* images[] = { "cell_share_ipad", "cell_photo_ipad", "cell_note_ipad", "cell_time_ipad" };
    for (int i = 0; i < 4; ++i)
        four[i]->setImage(ui::Image::named(skinned(images[i])));
    row->editTimesButton().setImage(ui::Image::named(skinned("cell_edit_times_ipad")));
    if (editMode)
        row->editTimesButton().setHidden(true);
    bool shown = indexPath.row == selected;
    // Set in both directions, so a cell that showed the strip earlier loses it once its row is not
    // the selected one.
    for (ui::Button* b : four)
        b->setHidden(!shown);
    // This button is only ever hidden here, never shown, so that a reason the phone's rule had for
    // hiding it on the selected row still holds.
    if (!shown)
        row->editTimesButton().setHidden(true);
    return cell;
}

// In edit mode a tap toggles the row's check mark and doesn't expand the cell. Outside it the cell
// expands. In both modes an active append range may move first and the segment control is
// refreshed.
void P::didSelectRow(ui::TableView& table, ui::IndexPath indexPath)
{
    std::int32_t state = eAudioState();
    // Checking rows goes on while a transfer runs: the check list only chooses, it moves nothing.
    if (editMode) {
        toggleCheck(table, indexPath, skinned("check_list_ipad"));
        updateToolBar();
        table.deselectRow(indexPath, true);
    }
    // Paused recording and paused playback count as busy too, so an append range stays where it is
    // until the audio has left all four states.
    bool busy = state == kAudioRecording || state == kAudioRecordingPaused || state == kAudioPlaying
        || state == kAudioPlaybackPaused;
    if (isAppendActive && i_files.isValidRow(selected) && !busy)
        moveAppendRangeToTapped();
    segmentControlEnable();
    if (!editMode)
        expandCell();
}

// Needs selected to be a valid row, since the item is read by an unchecked index; didSelectRow
// tests this before the call. The slider, the append times and the song label are then all brought
// to that one item, the label following the same extension setting as the screen.
void P::moveAppendRangeToTapped()
{
    TrackPtr const& item = i_files[std::size_t(selected)];
    isAppendActive = true;
    spanRangeSliderOverSelected();
    updateAppendTimes();
    if (songLable) {
        songLable->setAlpha(1);
        songLable->setText(needToShowExtantionFile ? item->name() : fnd::path::deletingPathExtension(item->name()));
    }
}

// A row outside the list, -1 included, gives nullopt, so callers must test the result. Otherwise
// the path is built from the item's name alone, in the iCloud or the local bookmarks folder
// according to isIcloud.
std::optional<std::string> P::bookmarkPathForRow(std::int64_t row) const
{
    if (!i_files.isValidRow(row))
        return std::nullopt;
    std::string const& name = i_files[std::size_t(row)]->name();
    if (isIcloud)
        return LibraryLocations::getBookmarksURL(name);
    return LibraryLocations::getLocalBookmarksURL(name);
}

// Opens the bookmarks of the row whose button was tapped. The button carries no row number here:
// the row is found from the cell around it. Taps are ignored unless the audio is stopped and edit
// mode is off.
void P::cellButtonPressed(ui::Control& sender)
{
    if (eAudioState() != kAudioStopped || editMode || !listView)
        return;
    ViewCelliPadMain* rowView = nullptr;
    // Climbs from the button to the nearest enclosing tablet cell; the walk ends with null when
    // there is none, and the tap is dropped.
    for (ui::View* v = sender.superview(); v && !rowView; v = v->superview())
        rowView = dynamic_cast<ViewCelliPadMain*>(v);
    if (!rowView)
        return;
    // Stays -1 when no row of the list currently has this cell. Comparing cell pointers row by row
    // takes time in proportion to the length of the list.
    std::int64_t row = -1;
    for (std::int64_t i = 0; i < std::int64_t(i_files.size()); ++i) {
        if (listView->cellForRow(ui::IndexPath::make(i)) == rowView) {
            row = i;
            break;
        }
    }
    if (row == -1)
        return;
    // The selection moves before the bookmarks screen opens, so that the selected row and the row
    // being opened are the same.
    selected = row;
    selectItem(row);
    segmentControlEnable();
    openBookmarksScreen(row);
}

// --- Popovers -----------------------------------------------------------------------------------------------------

void P::presentPopover(ui::ViewControllerPtr content, ui::Rect rect, ui::View* view)
{
    // A popover still on show is dismissed without animation before its pointer is replaced, so
    // two are never up together from here. One that is already closed is simply released by the
    // assignment below.
    if (popoverController && popoverController->isPopoverVisible())
        popoverController->dismiss(false);
    popoverController = std::make_shared<ui::PopoverController>(std::move(content));
    // The popover points back to this screen, which is why the destructor has to clear the link.
    popoverController->setDelegate(this);
    popoverController->presentFromRect(rect, view, ui::ArrowAny, true);
}

// --- Design -------------------------------------------------------------------------------------------------------

void P::initNewDes()
{
    // The first set-up also gives the meters their drawing mode and colours; a change of skin
    // passes false and leaves those as they are.
    dressControls(true);
}

void P::initNewDesChangedSkin()
{
    dressControls(false);
}

// Applies the skin's colours, then shows or hides the advanced controls and loads them from the
// stored settings. It does more than paint: where the input gain can be set, a stored level is
// also sent to the audio session, so each call can change the recording gain.
void P::dressControls(bool meters)
{
    // Every skin but 0 gets the dark look, while only skin 1 gets the pictures with the trailing
    // 1.
    bool dark = skin_number != 0;
    ui::Color back = dark ? ui::Color::blackColor() : ui::Color::whiteColor();
    for (ui::View* v : std::initializer_list<ui::View*> { view(), listView.get(), progressBar2.get(), songLable.get() })
        if (v)
            v->setBackgroundColor(back);
    setExtendsLayoutUnderBars(false);
    ui::Application::shared().setStatusBarStyle(dark ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
    if (auto* nav = navigationController()) {
        auto& bar = nav->navigationBar();
        bar.setBarStyle(dark ? ui::BarStyle::Black : ui::BarStyle::Default);
        bar.setTranslucent(false);
        bar.setTintColor(ui::Color::grayColor());
    }
    if (meters) {
        if (levelRecord) {
            levelRecord->setUseGL(false);
            levelRecord->setBackgroundColor(levelbg_color_ipad);
            levelRecord->setBorderColor(ui::Color::clearColor());
        }
        if (levelPlay) {
            levelPlay->setUseGL(false);
            levelPlay->setBackgroundColor(levelbg_color_ipad);
            levelPlay->setBorderColor(ui::Color::clearColor());
        }
    }

    dressPanelLabels(panel_color_ipad, font_clock_ipad, font_song_ipad, font_info_ipad);
    // Outside the meters test, so a change of skin hides both meters as well.
    if (levelRecord)
        levelRecord->setHidden(true);
    if (levelPlay)
        levelPlay->setHidden(true);

    std::vector<ui::View*> controls { volumeIcon.get(), volumeSlider.get(), volumeValueLable.get(), panIcon.get(),
                                      panSlider.get(), panValueLable.get(), thresholdIcon.get(),
                                      thresholdValueLable.get(), shresholdSlider.get(), gainIcon.get(),
                                      gainSlider.get(), recordGainValueLable.get(), thresholdSwitch.get() };
    // Both directions are handled, so leaving advanced mode hides the same controls that entering
    // it shows.
    for (auto* v : controls)
        if (v)
            v->setHidden(!isAdvancedMode);
    // Logged at each dressing, a change of skin included, and not just when the mode changes.
    fnd::Analytics::logEvent(isAdvancedMode ? "AdvancedMode Pa ON" : "AdvancedMode Pa OFF");
    // FIXME: the images at the sliders' minimum ends ("volume", "pan", "gain_control", "voice_activation") wait
    // for the platform slider to draw one; the icons beside the sliders carry the same pictures meanwhile.
    if (!isAdvancedMode || !volumeSlider || !panSlider || !gainSlider || !shresholdSlider)
        return;

    // From here on the four sliders are known to exist and are used without tests; the icons and
    // value labels may still be null.
    auto& defaults = fnd::UserDefaults::standard();
    float volume = defaults.floatForKey("volume");
    volumeSlider->setValue(volume == 0 ? 1.5f : volume);
    write(volumeValueLable, percent(int((volumeSlider->value() - 1) * 100)), panel_color_ipad);
    if (volumeIcon)
        volumeIcon->setImage(ui::Image::named(skinned("volume_face")));

    float pan = defaults.floatForKey("pan");
    panSlider->setValue(pan);
    // The sign is kept and no percent mark is added: 0.5 reads "50" and -0.25 reads "-25".
    write(panValueLable, fnd::stringWithFormat("%d", int(pan * 100)), panel_color_ipad);
    if (panIcon)
        panIcon->setImage(ui::Image::named(skinned("pan_face")));

    auto& session = audio::AudioSession::shared();
    float maximum = gainSlider->maximumValue();
    // Amounts to the value's share of the slider's maximum: with a maximum of 20, a value of 5
    // gives 1 - 15/20 = 0.25, shown as 25.
    auto gainPercent = [&](float value) { return int(100 * (1 - (maximum - value) / maximum)); };
    // The two cases keep their levels under separate keys. Without a settable input gain only the
    // slider and its label change here, and the session is not touched.
    if (!session.isInputGainSettable()) {
        float level = defaults.floatForKey("gainLevel");
        if (level >= 1 && level <= 20) {
            gainSlider->setValue(level);
            // The slider's lowest position stands for automatic gain, so it reads as the word and
            // not as a percentage.
            write(recordGainValueLable, gainSlider->value() == gainSlider->minimumValue()
                                            ? fnd::localized("auto")
                                            : percent(gainPercent(gainSlider->value())), panel_color_ipad);
        } else {
            gainSlider->setValue(1);
            write(recordGainValueLable, fnd::localized("auto"), panel_color_ipad);
        }
    } else {
        // The gain label keeps its text until the slider moves.
        float level = defaults.floatForKey("gainSettableLevel");
        // A level from 1 to 20 is sent to the session as a fraction of the maximum, so 10 of 20
        // sets 0.5. Any other stored value leaves the session alone, and the slider takes its
        // position from the session's own gain.
        if (level >= 1 && level <= 20) {
            gainSlider->setValue(level);
            session.setInputGain(1 - (maximum - level) / maximum);
        } else {
            gainSlider->setValue(session.inputGain() * maximum);
        }
    }
    if (gainIcon)
        gainIcon->setImage(ui::Image::named(skinned("gain_control_face")));

    float threshold = defaults.floatForKey("thresholdLevel");
    // Both ends are excluded: a stored 0, 1 or anything beyond them falls back to 0.06.
    shresholdSlider->setValue(threshold > 0 && threshold < 1 ? threshold : 0.06f);
    // The cast drops the fraction, so a share below one percent becomes 0 and reads as "none":
    // with a maximum of 1, 0.005 does so, while 0.25 reads "25%".
    int thresholdPercent = int(shresholdSlider->value() / shresholdSlider->maximumValue() * 100);
    write(thresholdValueLable, thresholdPercent == 0 ? fnd::localized("none") : percent(thresholdPercent),
          panel_color_ipad);
    if (thresholdIcon)
        thresholdIcon->setImage(ui::Image::named(skinned("voice_activation_face")));
}
