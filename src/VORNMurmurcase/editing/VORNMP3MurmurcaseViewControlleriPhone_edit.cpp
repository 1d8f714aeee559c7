// Audio-edit mode of the main screen (loadEditBarItems, appendButton, appendButtonPressed,
// setAnimationForEditAppendState, refreshTimesForAppendState, showEditButtons, showInsertButton, updateAppendTimes,
// refreshAppendStateDuringScroll, insertButton, isTheSameFile, segmentControlEnable), recording over a record
// (setAppendState, startProgressAppend, updateAppendProgressTime, stopAppendRecord) and inserting a take
// (setInsertState, startProgressInsert, updateInsertProgressTime, stopProgressInsert, stopInsertRecord,
// setStopStateForInsert, insertInFile).
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/audio/editor/AudioEditor.h"
#include "VORNMurmurcase/editing/EditFlow.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "VORNMurmurcase/library/RecordNaming.h"
#include "VORNMurmurcase/mainscreen/ButtonMode.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"
#include "audio/FileInfo.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/Path.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

namespace {

// Seconds between ticks of the append and insert progress timers.
constexpr double kProgressInterval = 0.01;
// Free space is read again only after more than this many counted ticks, which at 0.01 s a tick is
// never sooner than about ten seconds.
constexpr int kFreeSpaceCheckTicks = 1000;

// Positions in the left bar items. They must match the order in loadEditBarItems; the insert item
// exists only after appendButtonPressed(true) has added it at the end.
enum Item : std::size_t { kSettingsItem = 0, kToolsItem = 1, kAppendItem = 2, kInsertItem = 3 };

// Builds the image file name for the current skin: "trim" gives "trim1.png" when skin_number is 1
// and "trim.png" otherwise.
std::string skinned(std::string const& base)
{
    return base + (skin_number == 1 ? "1" : "") + ".png";
}

// Bar images are drawn in their own colours; a plain image takes the bar's tint.
ui::Image untinted(std::string const& base)
{
    return ui::Image::named(skinned(base)).withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal);
}

ui::Image plain(std::string const& base)
{
    return ui::Image::named(skinned(base));
}

// Gives null when the bar has no item at that index; the setItem helpers accept that. The
// navigation item owns the result, so don't keep the pointer across a call that replaces the bar
// items.
ui::BarButtonItem* leftItem(C& screen, std::size_t index)
{
    auto const& items = screen.navigationItem().leftBarButtonItems();
    return index < items.size() ? items[index].get() : nullptr;
}

ui::Button* itemButton(ui::BarButtonItem* item)
{
    return item ? dynamic_cast<ui::Button*>(item->customView()) : nullptr;
}

// makeItem gives the image to both the item and its button, so both have to change together or
// they would disagree.
void setItemImage(ui::BarButtonItem* item, ui::Image const& image)
{
    if (!item)
        return;
    item->setImage(image);
    if (auto* button = itemButton(item))
        button->setImage(image);
}

// As with the image, the enabled state is held by the item and by its button, and the two are kept
// in step here.
void setItemEnabled(ui::BarButtonItem* item, bool enabled)
{
    if (!item)
        return;
    item->setEnabled(enabled);
    if (auto* button = itemButton(item))
        button->setEnabled(enabled);
}

// A bar item shown as an image button that carries the accessibility label and the outlet name; a click on the
// button and the item's own press take the same action.
ui::BarButtonItemPtr makeItem(C& screen, std::string const& image, std::string const& label, std::string const& name,
                              void (C::*action)(ui::BarButtonItem*))
{
    auto button = ui::make<ui::Button>();
    button->setImage(untinted(image));
    button->setName(name);
    button->setAccessibilityLabel(label);
    button->setFrame({ 0, 0, 32, 32 });
    auto item = std::make_shared<ui::BarButtonItem>(button);
    item->setImage(untinted(image));
    item->setName(name);
    // The action keeps a plain pointer to the screen, so the screen must outlive the item.
    C* self = &screen;
    item->setAction([self, action](ui::BarButtonItem& sender) { (self->*action)(&sender); });
    // The item owns the button as its custom view. A strong pointer back to the item in the
    // button's handler would form a cycle, and neither would ever be freed.
    std::weak_ptr<ui::BarButtonItem> weak = item;
    button->addTarget(item.get(), [weak](ui::Control&) {
        if (auto it = weak.lock())
            it->press();
    }, ui::TouchUpInside);
    return item;
}

using Mode = ButtonMode;

void set(std::shared_ptr<ui::Button> const& button, Mode mode)
{
    setButtonMode(button, mode);
}

void enable(std::shared_ptr<ui::Button> const& button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

void show(ui::View* view, bool shown)
{
    if (view)
        view->setHidden(!shown);
}

// With needToShowExtantionFile off, "talk.mp3" is shown as "talk"; the stored name is untouched.
std::string displayName(C const& screen, std::string const& fileName)
{
    return screen.needToShowExtantionFile ? fileName : fnd::path::deletingPathExtension(fileName);
}

// One marker's text: "m:ss,cc", or "hh:mm:ss,cc" above an hour.
std::string markerText(double ms, bool left)
{
    double const s = ms / 1000;
    auto const t = std::int64_t(s);
    // Whole hundredths, cut and not rounded: 83450 ms leaves 450, then 45, and the text is
    // "1:23,45".
    auto const hundredths = (std::int64_t(ms) % 1000) / 10;
    // The hour form starts strictly above 3600 s, so exactly one hour still reads "60:00,00".
    if (s > 3600)
        return fnd::stringWithFormat(left ? "%02d:%02d:%02d,%2.2d" : "%02d:%02d:%02d,%02d", t / 3600, (t % 3600) / 60,
                                     t % 60, hundredths);
    return fnd::stringWithFormat("%d:%02d,%02d", t / 60, t % 60, hundredths);
}

// The total alone picks the layout, so both halves match: 5 s of 3725 s gives "00:00:05/01:02:05",
// and 65 s of 130 s gives "1:05/2:10".
std::string takeTimeText(double takeSeconds, double totalSeconds)
{
    auto const p = std::int64_t(takeSeconds);
    auto const t = std::int64_t(totalSeconds);
    if (totalSeconds > 3600)
        return fnd::stringWithFormat("%02d:%02d:%02d/%02d:%02d:%02d", p / 3600, (p % 3600) / 60, p % 60, t / 3600,
                                     (t % 3600) / 60, t % 60);
    return fnd::stringWithFormat("%d:%02d/%d:%02d", p / 60, p % 60, t / 60, t % 60);
}

// The screen of a recording into an existing record: overwriting (`item` found by the engine's path) or a take
// (`item` the record inserted into).
void showEditRecording(C& screen, std::shared_ptr<TTrackrInfo> const& item, bool take)
{
    if (screen.isAdvancedMode) {
        show(screen.shresholdSlider.get(), true);
        show(screen.thresholdSwitch.get(), true);
        screen.updateRecordingControls();
    }
    // The remaining-space text is hidden while recording inside the old length;
    // updateAppendProgressTime brings it back once an overwrite passes the record's end.
    if (screen.remainSpaseText) {
        screen.remainSpaseText->setEnabled(false);
        screen.remainSpaseText->setHidden(true);
    }
    set(screen.pausePlayButton, Mode::Hidden);
    set(screen.playButton, Mode::Off);
    enable(screen.stopButton, true);
    set(screen.recordButton, Mode::Hidden);
    // A take cannot be paused.
    set(screen.pauseRecordButton, take ? Mode::Off : Mode::On);
    show(screen.levelRecord.get(), true);
    show(screen.levelPlay.get(), false);
    set(screen.speedButton, Mode::Hidden);
    if (auto* slider = screen.progressBar2.get()) {
        slider->setHidden(false);
        slider->setEnabled(true);
    }
    if (screen.playRecPauseInd) {
        screen.playRecPauseInd->setImage(ui::Image::named(C::stateImageName("ind_record")));
        screen.playRecPauseInd->setHidden(false);
    }
    show(screen.indHowToPlay.get(), false);
    // The bar with the edit items is out of reach while recording; after a take,
    // setStopStateForInsert shows it again.
    if (auto* nav = screen.navigationController())
        nav->setNavigationBarHidden(true, true);
    screen.recordAnimateControls();

    // The item can be null when no record was found or it has gone. The screen still switches to
    // recording then, but no row is marked.
    if (item) {
        item->setRecFlag(true);
        // The old length no longer holds while recording. After a take, finishMerge reads the real
        // duration back from the file and clears the recording flag.
        item->setDuration(0);
        if (take)
            item->setIsInsertState(true);
        // The row is looked up by path, and -1 means the record isn't in the list now shown; the
        // selection is left alone in that case.
        if (std::int64_t row = screen.getIndTrackByPath(item->getFileName()); row != -1) {
            screen.selected = row;
            if (screen.listView)
                screen.listView->reloadRows({ ui::IndexPath::make(row) }, ui::RowAnimation::None);
            screen.selectItem(row);
        }
    }
    // Both modes use the same progressTimer, so exactly one of the two is started.
    if (take)
        screen.startProgressInsert();
    else
        screen.startProgressAppend();
    screen.showRecordName(screen.strRecordingPathName());
    screen.showInfoLine(false);
    screen.setAnimationForCellButtonsRecPlay();
}

}

// --- The navigation bar's edit items ------------------------------------------------------------------------------

void C::loadEditBarItems()
{
    // This order is what the Item indexes rely on. Replacing the whole set also drops an insert
    // item that was there.
    navigationItem().setLeftBarButtonItems({
        makeItem(*this, "settings", fnd::localized("Settings"), "settingsButton", &C::settingsButton),
        makeItem(*this, "controls_tool", fnd::localized("Tools"), "toolsButton", &C::toolsButton),
        makeItem(*this, isAppendActive ? "append_active" : "append", fnd::localized("Audio edit"), "appendButton",
                 &C::appendButton),
    });
    // The new set has no insert item, so the flag must say so, or appendButtonPressed(true) would
    // refuse to add one.
    isInsertButton = false;
}

// Adds or removes the insert item. isInsertButton records whether it is there, so repeating a call
// with the same value changes nothing.
void C::appendButtonPressed(bool add)
{
    auto items = navigationItem().leftBarButtonItems();
    if (add && !isInsertButton) {
        items.push_back(makeItem(*this, "insert", fnd::localized("insert"), "insertButton", &C::insertButton));
        navigationItem().setLeftBarButtonItems(items);
        isInsertButton = true;
    } else if (!add && isInsertButton) {
        // The insert item was added last, so taking off the last item removes it and leaves the
        // other three in their places.
        if (!items.empty())
            items.pop_back();
        navigationItem().setLeftBarButtonItems(items);
        isInsertButton = false;
    }
}

// In edit mode the settings and tools items serve as trim and cut. Without showTrim both are off;
// with it, trim is on and cut is on unless partly is set. An enabled item mostly gets its own
// colours, a disabled one the bar's tint.
void C::showEditButtons(bool showTrim, bool partly)
{
    ui::BarButtonItem* trim = leftItem(*this, kSettingsItem);
    ui::BarButtonItem* cut = leftItem(*this, kToolsItem);
    if (showTrim) {
        setItemImage(trim, untinted("trim"));
        setItemEnabled(trim, true);
        setItemImage(cut, partly ? plain("delete_midl") : untinted("delete_midl"));
        setItemEnabled(cut, !partly);
    } else {
        setItemImage(trim, plain("trim"));
        setItemEnabled(trim, false);
        setItemImage(cut, plain("delete_midl"));
        setItemEnabled(cut, false);
    }
}

void C::showInsertButton(bool enabled)
{
    // The insert item is reached as the last one in the bar. Without this check the last item
    // would be the audio edit button, and that would be disabled instead.
    if (!isInsertButton)
        return;
    ui::BarButtonItem* insert = leftItem(*this, navigationItem().leftBarButtonItems().size() - 1);
    setItemImage(insert, enabled ? untinted("insert") : plain("insert"));
    setItemEnabled(insert, enabled);
}

// Sets the edit, play, tools and previous/next buttons from the selection, the audio state and the
// sync state. It leaves everything alone in edit modes, where showEditButtons and showInsertButton
// control the same bar items.
void C::segmentControlEnable()
{
    if (editMode || isAppendActive || className() == std::string("BookmarkViewController"))
        return;
    ui::BarButtonItem* append = leftItem(*this, kAppendItem);
    std::int32_t const state = eAudioState();
    setItemImage(append, untinted("append"));
    if (!i_files.isValidRow(selected)) {
        setItemEnabled(append, false);
        enable(playButton, false);
    } else {
        // A record can't be opened for editing while automatic sync is running; appendButton makes
        // the same check itself.
        setItemEnabled(append, !(isAutoDropBox && isSyncingDrBox));
        // Play is turned back on only from the stopped state; in other states its setting is left
        // as it was.
        if (state == kAudioStopped)
            enable(playButton, true);
    }
    // During a sync the tools item turns into a disabled sync sign, and the next call after the
    // sync restores it.
    if (isAutoDropBox) {
        ui::BarButtonItem* tools = leftItem(*this, kToolsItem);
        setItemImage(tools, untinted(isSyncingDrBox ? "sync_nav" : "controls_tool"));
        setItemEnabled(tools, !isSyncingDrBox);
    }

    auto arrows = [this](bool prev, bool next) {
        enable(prevButton, prev);
        enable(nextButton, next);
    };
    std::int64_t const count = std::int64_t(i_files.size());
    if (state == kAudioPlaying || state == kAudioPlaybackPaused) {
        // During playback both arrows work wherever the selection is. When the playback belongs to
        // a paused recording they keep their present state.
        if (!isPlayStateForRecordPauseActive())
            arrows(true, true);
    } else if (state == kAudioRecordingPaused || state == kAudioRecording || count == 0) {
        arrows(false, false);
    } else if (!i_files.isValidRow(selected)) {
        arrows(false, false);
    } else if (selected == 0) {
        // Row 0 is tested before the last row, so a single record, which is both, gets neither
        // arrow. With three records row 0 gets only next, row 1 both and row 2 only previous.
        arrows(false, count >= 2);
    } else if (selected == count - 1) {
        arrows(true, false);
    } else {
        arrows(true, true);
    }
}

// --- Switching the mode ---------------------------------------------------------------------------------------------

void C::appendButton(ui::BarButtonItem*)
{
    fnd::Analytics::logEvent("AppendButton");
    SliderWithProgress* slider = progressBar2.get();
    auto category = navigationItem().rightBarButtonItem();
    // The same button enters and leaves edit mode. Only entering is refused without a valid
    // selection or during a sync; leaving always goes through.
    if (!isAppendActive) {
        if (!i_files.isValidRow(selected) || (isAutoDropBox && isSyncingDrBox))
            return;
        appendButtonPressed(true);
        setItemImage(leftItem(*this, kAppendItem), untinted("append_active"));
        // Must be set before refreshTimesForAppendState below, which returns at once while the
        // mode is off.
        isAppendActive = true;
        auto const& item = i_files[std::size_t(selected)];
        double const duration = item->duration();
        if (slider) {
            slider->setHidden(false);
            slider->setEnabled(true);
            slider->reinit();
            slider->setMinValue(0);
            // In edit mode the slider works in milliseconds, the unit of the record's duration, so
            // marker values can be used as times directly.
            slider->setMaxValue(duration);
            // Both at the end, also for a record shorter than the span reinit leaves.
            slider->setLeftAndRight(duration, duration);
        }
        setItemImage(leftItem(*this, kSettingsItem), untinted("trim"));
        setItemImage(leftItem(*this, kToolsItem), untinted("delete_midl"));
        // Both markers stand at the end here, so trim, cut and insert all start disabled until the
        // user moves a marker.
        refreshTimesForAppendState();
        // The right bar item is disabled for as long as edit mode lasts and gets its accent colour
        // back on leaving.
        if (category) {
            category->setEnabled(false);
            category->setTintColor(skin_number == 1 ? ui::Color::darkGrayColor() : ui::Color::white(0.9));
        }
        if (slider)
            slider->setDisplayMode(1);
        updateAppendTimes();
        if (songLable)
            songLable->setText(displayName(*this, item->name()));
        // The labels are copied into the animation, so its block doesn't need the screen object.
        auto time = currentTime;
        auto name = songLable;
        ui::View::animate(0.5, [time, name] {
            if (time)
                time->setAlpha(1);
            if (name)
                name->setAlpha(1);
        });
        setAnimationForEditAppendState(true);
        return;
    }

    appendButtonPressed(false);
    setItemImage(leftItem(*this, kAppendItem), untinted("append"));
    // Cleared before setStopState and selectItem, so that code they reach sees the ordinary mode;
    // segmentControlEnable, for one, does nothing while it is set.
    isAppendActive = false;
    didSelectItemAndMemorize(false);
    if (slider) {
        slider->reinit();
        slider->setMinValue(0);
        // Takes the slider from milliseconds back to a 0 to 1 range, with the markers at its two
        // ends, before hiding it.
        slider->setMaxValue(1.0);
        slider->setLeftValue(0);
        slider->setRightValue(slider->maxValue());
        slider->setCurrentProgressValue(0);
        slider->setHidden(true);
        slider->setEnabled(false);
    }
    setStopState();
    setItemImage(leftItem(*this, kSettingsItem), untinted("settings"));
    setItemImage(leftItem(*this, kToolsItem), untinted("controls_tool"));
    // Needed because showEditButtons may have disabled these two items as trim and cut; otherwise
    // settings and tools would stay dead after leaving.
    setItemEnabled(leftItem(*this, kSettingsItem), true);
    setItemEnabled(leftItem(*this, kToolsItem), true);
    if (category) {
        category->setEnabled(true);
        category->setTintColor(accentColor());
    }
    if (i_files.isValidRow(selected))
        selectItem(selected);
    setAnimationForEditAppendState(false);
}

// Cross-fades the edit times button and the share button in the selected row. Nothing happens when
// the list has no cell for that row, for example when it is scrolled out of view.
void C::setAnimationForEditAppendState(bool showEdit)
{
    if (!listView || !i_files.isValidRow(selected))
        return;
    auto* cell = dynamic_cast<ViewCelliPadMain*>(listView->cellForRow(ui::IndexPath::make(selected)));
    if (!cell)
        return;
    ui::Button* edit = &cell->editTimesButton();
    ui::Button* share = &cell->shareButton();
    // Shown first at the fade's starting alpha, since a hidden view wouldn't show the animation.
    edit->setHidden(false);
    edit->setAlpha(showEdit ? 0 : 1);
    // Weak pointers, because the cell may be gone before the 0.7 s fade ends.
    std::weak_ptr<ui::View> weakEdit = edit->shared_from_this();
    std::weak_ptr<ui::View> weakShare = share->shared_from_this();
    ui::View::animate(0.7, [weakEdit, weakShare, showEdit] {
        if (auto e = weakEdit.lock())
            e->setAlpha(showEdit ? 1 : 0);
        if (auto s = weakShare.lock())
            s->setAlpha(showEdit ? 0 : 1);
    }, [weakEdit, showEdit](bool) {
        if (auto e = weakEdit.lock()) {
            // Hidden only after the fade-out has finished, so the fade is seen and the invisible
            // button takes no touches afterwards.
            e->setHidden(!showEdit);
            if (showEdit)
                e->setAlpha(1);
        }
    });
}

// --- Markers and edit times ----------------------------------------------------------------------------------

void C::refreshTimesForAppendState()
{
    // Turns the marker positions into startAppendTime and stopAppendTime and enables the edit
    // items to match. It has to run after each marker change, because recording and inserting work
    // from these two times.
    SliderWithProgress* slider = progressBar2.get();
    if (!isAppendActive || !slider || !i_files.isValidRow(selected))
        return;
    // A value of -1 means not set. With the markers together only the start is filled in, and the
    // stop stays at -1.
    startAppendTime = -1;
    stopAppendTime = -1;
    double const L = slider->leftValue();
    double const R = slider->rightValue();
    double const D = double(i_files[std::size_t(selected)]->duration());
    bool trim = false, cut = false, insert = false;
    if (L == R) {
        startAppendTime = float(L == D ? D : L);
        // One point, in a record of 60000 ms: markers at 20000 allow an insert there, while
        // markers at 60000 are the end and do not.
        insert = L != D;
    } else {
        startAppendTime = float(L);
        stopAppendTime = float(R);
        trim = true;
        // In the same record, 10000 to 20000 allows both trim and cut. 0 to 60000 is the whole
        // record, so cut is refused, as it would leave nothing.
        cut = L > 0 || R < D;
    }
    showEditButtons(trim, trim && !cut);
    // No take while a merge still reads the record.
    showInsertButton(insert && !isMergingInsert);
}

void C::updateAppendTimes()
{
    SliderWithProgress* slider = progressBar2.get();
    if (!slider || !currentTime)
        return;
    double const L = slider->leftValue();
    double const R = slider->rightValue();
    std::string text = markerText(L, true);
    // The second time appears only for a real range: markers at 10000 and 20000 give
    // "0:10,00-0:20,00", and both at 10000 give "0:10,00".
    if (L / 1000 != R / 1000)
        text += fnd::stringWithFormat("-%@", markerText(R, false));
    currentTime->setText(text);
}

// Lays the slider over the selected record with both markers at its end. The edit times and the
// time text aren't updated here; the caller has to do that, as refreshAppendStateDuringScroll
// does.
void C::spanRangeSliderOverSelected()
{
    SliderWithProgress* slider = progressBar2.get();
    if (!slider || !i_files.isValidRow(selected))
        return;
    double const duration = i_files[std::size_t(selected)]->duration();
    slider->setHidden(false);
    slider->setEnabled(true);
    slider->reinit();
    slider->setMinValue(0);
    slider->setMaxValue(duration);
    slider->setLeftAndRight(duration, duration);
    slider->setDisplayMode(1);
}

void C::refreshAppendStateDuringScroll()
{
    if (!isAppendActive || !progressBar2 || !i_files.isValidRow(selected))
        return;
    auto const& item = i_files[std::size_t(selected)];
    // Comes first, because the time text and the edit times are both read from the markers this
    // call sets for the newly selected record.
    spanRangeSliderOverSelected();
    updateAppendTimes();
    if (songLable) {
        songLable->setAlpha(1);
        songLable->setText(displayName(*this, item->name()));
    }
    refreshTimesForAppendState();
}

void C::insertButton(ui::BarButtonItem*)
{
    // The flag and the memorized selection must be in place before recordButtonAction runs, so
    // that it can tell an insert from an ordinary recording.
    isInsertActive = true;
    didSelectItemAndMemorize(true);
    recordButtonAction(nullptr);
    fnd::Analytics::logEvent("InsertButton");
}

bool C::isTheSameFile(TTrackrInfo const& item) const
{
    // The path alone doesn't decide: the answer is true only while a recording is running or
    // paused, so an idle screen matches no record.
    std::int32_t const state = eAudioState();
    return (state == kAudioRecording || state == kAudioRecordingPaused)
        && fnd::Locale::compare(item.getFileName(), strRecordingPathName()) == 0;
}

// --- Recording over a record ---------------------------------------------------------------------------------

void C::setAppendState()
{
    showEditRecording(*this, findTrackByPath(getAudioController().getFullFileName()), false);
}

void C::startProgressAppend()
{
    // A running timer is kept, so a repeated call doesn't leave two of them ticking. The callback
    // uses this object directly, so the timer has to be stopped before the screen goes away.
    if (!fnd::isRunning(progressTimer))
        progressTimer = fnd::Timer::scheduled(kProgressInterval, true,
                                              [this](fnd::Timer&) { updateAppendProgressTime(); });
}

// Each tick moves the markers to the recording position. With needStopForAppend set, the left
// marker travels towards a fixed right one, where the recording must end; otherwise both travel
// together up to the record's old end.
void C::updateAppendProgressTime()
{
    AudioController& audio = getAudioController();
    SliderWithProgress* slider = progressBar2.get();
    if (!slider)
        return;
    float const t = float(audio.getCurrentRecordTime());
    if (needStopForAppend)
        slider->setLeftValue(t);
    else
        slider->setLeftAndRight(t, t);
    updateAppendTimes();
    if (needStopForAppend) {
        // The recorder's own end of the range counts too: its time, rounded through seconds, can stop a hair short.
        if (t >= slider->rightValue() || audio.recordRangeEnded()) {
            // Cleared before the stop, so that nothing running during or after it asks for a
            // second stop of the same range.
            needStopForAppend = false;
            audio.stop();
        }
    } else if (t >= slider->maxValue()) {
        // Past the record's old end the recording grows it: shown as an ordinary recording from here on.
        stopAppendRecord();
        // The slider covers only the old length. For a record of 30000 ms it goes away at 30000,
        // and the ordinary recording progress takes over while the engine keeps recording.
        slider->setHidden(true);
        slider->setEnabled(false);
        startProgressRecord();
        if (remainSpaseText) {
            remainSpaseText->setEnabled(true);
            remainSpaseText->setHidden(false);
        }
    }
}

// Ends only the display, that is, the timer and the slider's progress; the recording engine isn't
// touched, which updateAppendProgressTime relies on.
void C::stopAppendRecord()
{
    fnd::invalidate(progressTimer);
    if (progressBar2)
        progressBar2->setCurrentProgressValue(0);
}

// --- Inserting a take ----------------------------------------------------------------------------------------

void C::setInsertState()
{
    // Marks that the take really began. setStopStateForInsert merges only when this is set.
    isInserting = true;
    showEditRecording(*this, trInfInsert.lock(), true);
}

void C::startProgressInsert()
{
    // This is the same timer the append mode uses, so an append timer still running would keep the
    // insert one from starting.
    if (!fnd::isRunning(progressTimer))
        progressTimer = fnd::Timer::scheduled(kProgressInterval, true,
                                              [this](fnd::Timer&) { updateInsertProgressTime(); });
}

void C::updateInsertProgressTime()
{
    AudioController& audio = getAudioController();
    // Reading free space on each tick would be wasteful, so the last value is reused between
    // checks.
    if (counterToCheckFullSpace > kFreeSpaceCheckTicks) {
        counterToCheckFullSpace = 0;
        fullAvSpace = print_free_memory();
    }
    double const b = audio.bitrate();
    double const p = audio.getCurrentRecordTime();
    // The total in seconds is the take so far plus insertToFullTime. With p at 5000 and
    // insertToFullTime at 60000 it is 65, so the slider's maximum is 65000 and the label reads
    // "0:05/1:05".
    double const T = (p + insertToFullTime) / 1000;
    if (SliderWithProgress* slider = progressBar2.get()) {
        slider->setMaxValue(T * 1000);
        // The markers follow the take from the insert point: a start of 20000 and a take of 5000
        // put both at 25000. In the background they aren't moved.
        if (!inBackground)
            slider->setLeftAndRight(p + startAppendTime, p + startAppendTime);
    }
    // When the position hasn't moved since the last tick, the labels are still right. Such ticks
    // also don't count towards the next free space check.
    if (T == tempTime)
        return;
    tempTime = T;
    showRemainingTime(remainingMinutes(fullAvSpace, b, T));
    if (currentTime)
        currentTime->setText(takeTimeText(p / 1000, T));
    ++counterToCheckFullSpace;
}

void C::stopProgressInsert()
{
    fnd::invalidate(progressTimer);
    if (progressBar2)
        progressBar2->setCurrentProgressValue(0);
}

// Stops the progress display only; the merge is started from setStopStateForInsert.
void C::stopInsertRecord()
{
    stopProgressInsert();
}

// Brings the screen back from recording a take to the stopped state, then hands the take to
// insertInFile. The edit times must still hold the insert point at that moment, since it is passed
// on from startAppendTime.
void C::setStopStateForInsert()
{
    AudioController& audio = getAudioController();
    stopTimerStopPlaying();
    stopTimerStopRecording();
    if (listView) {
        // The row may be missing from the list or have no cell on screen; only an existing cell
        // has its running size display stopped.
        if (std::int64_t row = getIndTrackByPath(strRecordingPathName()); row != -1)
            if (auto* cell = dynamic_cast<ViewCelliPadMain*>(listView->cellForRow(ui::IndexPath::make(row))))
                cell->stopUpdateSize();
    }
    if (isAdvancedMode) {
        show(thresholdSwitch.get(), false);
        for (ui::View* v : std::initializer_list<ui::View*> { panIcon.get(), volumeIcon.get(), panValueLable.get(),
                                                              volumeValueLable.get() })
            show(v, true);
    }
    // Only a range is restored. For a single insert point stopAppendTime is -1, so the markers
    // stay where the last tick left them.
    if (progressBar2 && startAppendTime >= 0 && stopAppendTime >= 0)
        progressBar2->setLeftAndRight(startAppendTime, stopAppendTime);
    updateAppendTimes();
    showRemainingTime(std::nullopt);
    set(pausePlayButton, Mode::Hidden);
    set(playButton, Mode::On);
    enable(stopButton, false);
    set(recordButton, Mode::On);
    set(pauseRecordButton, Mode::Hidden);
    set(speedButton, Mode::Hidden);
    stopAnimateControls();
    stopProgressInsert();
    stopProgressPlay();
    stopProgressRecord();
    needUpdateSlider = true;
    if (infoTrack)
        setMultiColorAndFontText("", {}, *infoTrack, {}, {}, -1);
    playingTrackInd = -1;
    isBookmarkButtonEnabled = true;
    audio.setEPreviousAudioState(kAudioStopped);
    // Only a take the engine really recorded is merged: an armed insert that never started leaves no take of its
    // own (a file of that name may be an older one).
    if (auto track = trInfInsert.lock(); track && isInserting)
        insertInFile(track->getFileName(), startAppendTime / 1000);
    // Cleared once the merge has been requested, so another pass through this method doesn't merge
    // the same take twice.
    isInserting = false;
    audio.appendReverce();
    segmentControlEnable();
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
}

namespace {

// What the merge's completion works from, taken on the main thread.
struct MergeRun {
    // Weak, because the record may leave the list while the merge runs. The files are still
    // finished from the paths below; only the row's update is skipped then.
    std::weak_ptr<TTrackrInfo> item;
    std::string record;
    std::string take;
    std::string ext;
    // Kept because the item's size is overwritten after the merge, and the log needs the
    // difference.
    float sizeBefore;
    // The insert point in seconds, while the slider and startAppendTime use milliseconds.
    float seconds;
};

// Moves the record aside to its kept copy (with its bookmark file) and the merge output into its place; every
// step undone when a later one fails, so the record is never missing. The kept copy's path, or "" on failure.
std::string swapInMerge(C& screen, MergeRun const& run, std::string const& temporary)
{
    AudioController& audio = C::getAudioController();
    std::string const fileName = fnd::path::lastPathComponent(run.record);
    // A bookmark file is named after the full file name, extension included, so "talk.mp3" has
    // "talk.mp3.bm".
    std::string const bookmarkFile = audio.bookmarkPath() + fileName + ".bm";
    auto state = screen.libraryState();
    // The kept copy's name is the record's name, an underscore and the localized word for
    // "initial", with the same extension.
    lib::ValidName kept = lib::getValidEditName(
        state, fnd::stringWithFormat("%@_%@", fnd::path::deletingPathExtension(fileName), fnd::localized("initial")),
        fnd::path::pathExtension(run.record), lib::EditNumbering::BareFirst, screen.editNamesInFlight);
    // The record has to move first, because the merge output takes over its path. If this step
    // fails nothing has changed yet, so there is nothing to undo.
    if (!kept || !fnd::FileManager::move(run.record, kept.path).ok)
        return {};
    std::string const keptBookmark = audio.bookmarkPath() + fnd::path::lastPathComponent(kept.path) + ".bm";
    bool const hadBookmarks = fnd::FileManager::exists(bookmarkFile);
    // The old bookmarks follow the old audio to its new name, since their times fit that audio and
    // not the merged one. If they can't be moved, the record goes back to its place.
    if (hadBookmarks && !fnd::FileManager::move(bookmarkFile, keptBookmark).ok) {
        (void)fnd::FileManager::move(kept.path, run.record);
        return {};
    }
    // The last step. On failure both earlier moves are reversed, so the record and its bookmarks
    // carry their old names again.
    if (!fnd::FileManager::move(temporary, run.record).ok) {
        (void)fnd::FileManager::move(kept.path, run.record);
        if (hadBookmarks)
            (void)fnd::FileManager::move(keptBookmark, bookmarkFile);
        return {};
    }
    return kept.path;
}

// A take whose merge failed becomes a record of its own beside the record, in the category shown.
void keepTake(C& screen, MergeRun const& run)
{
    if (!fnd::FileManager::exists(run.take))
        return;
    auto state = screen.libraryState();
    // The take gets the record's name with the localized word for "insert" added, and the record's
    // extension.
    lib::ValidName name = lib::getValidEditName(
        state,
        fnd::stringWithFormat("%@_%@", fnd::path::deletingPathExtension(fnd::path::lastPathComponent(run.record)),
                              fnd::localized("insert")),
        fnd::path::pathExtension(run.record), lib::EditNumbering::BareFirst, screen.editNamesInFlight);
    // The take is imported only once it has its new name; if the move fails, the file stays where
    // it was.
    if (name && fnd::FileManager::move(run.take, name.path).ok)
        screen.importTrack2(name.path);
}

// Completes a merge, good or bad: puts the files in place, writes the new bookmarks, then updates
// the row and the edit buttons. It changes the screen, so it belongs on the main thread.
void finishMerge(C& screen, MergeRun const& run, int result, std::string const& temporary)
{
    // Cleared first, so that refreshTimesForAppendState at the end can enable the insert button
    // again.
    screen.isMergingInsert = false;
    AudioController& audio = C::getAudioController();
    std::string const bookmarkFile = audio.bookmarkPath() + fnd::path::lastPathComponent(run.record) + ".bm";
    // An empty path stands for a failed merge as well as a failed swap; in both cases the take is
    // kept as a record of its own further down.
    std::string const kept = result == 0 ? swapInMerge(screen, run, temporary) : std::string();
    // A successful swap has moved this file away, so if it still exists it is a leftover and is
    // removed.
    if (!temporary.empty() && fnd::FileManager::exists(temporary))
        (void)fnd::FileManager::remove(temporary);
    if (!kept.empty()) {
        std::string const keptName = fnd::path::lastPathComponent(kept);
        auto& map = screen.i_files_categories;
        // The record keeps its place in the count, and the kept copy of the old audio is one more
        // track.
        map.setCountAllTracks(map.countAllTracks() + 1);
        // Only a category of the user's own is recorded for the kept copy; with one of these two
        // shown there is no membership to add.
        if (screen.strCategoryName != fnd::localized("All")
            && screen.strCategoryName != fnd::localized("Uncategorized")) {
            map.addObject(keptName, screen.strCategoryName);
            screen.storeCategories();
        }
        // A list of its own: never one that a failed move may have left under the record's name.
        Bookmarks marks;
        // Marks where the take begins: an insert at 20 s is stored as 20000 ms.
        marks.insert(std::int32_t(run.seconds * 1000.0), Bookmarks::NSStringToStringW(fnd::localized("insert")));
        (void)marks.save(bookmarkFile);
        if (screen.isAutoDropBox)
            screen.autoSaveToDropBoxBookmark(bookmarkFile);
        double takeLength = 0;
        // The take's length has to be read before its file is removed below. If it can't be read
        // it counts as 0, and the second mark falls on the insert point.
        if (auto info = audio::readFileInfo(run.take))
            takeLength = info->duration;
        // Marks where the take ends and the old audio goes on: a take of 5 s inserted at 20 s
        // gives 25000 ms.
        marks.insert(std::int32_t(std::int32_t(float(takeLength * 1000)) + run.seconds * 1000.0),
                     Bookmarks::NSStringToStringW(fnd::localized("Stopped")));
        (void)marks.save(bookmarkFile);
        if (screen.isAutoDropBox) {
            screen.autoSaveToDropBoxBookmark(bookmarkFile);
            screen.autoSaveToDropBox(run.record);
        }
        (void)fnd::FileManager::remove(run.take);
    } else {
        keepTake(screen, run);
    }

    if (auto track = run.item.lock()) {
        // Size and duration are read back from disk whether or not the merge worked, because
        // showEditRecording had set the duration to 0. If the file can't be read, they become 0.
        auto attributes = fnd::FileManager::attributes(run.record);
        track->setSize(attributes ? float(attributes->size) : 0.0f);
        double duration = 0;
        if (auto info = audio::readFileInfo(run.record))
            duration = info->duration;
        // Stored as whole milliseconds, with the fraction cut off: 65.4321 s becomes 65432.
        track->setDuration(float(std::int64_t(float(duration * 1000))));
        track->setRecFlag(false);
        if (std::int64_t row = screen.getIndTrackByPath(run.record); row != -1) {
            if (screen.listView)
                screen.listView->reloadRows({ ui::IndexPath::make(row) }, ui::RowAnimation::None);
            screen.setSelected(row);
            screen.selectItem_withAnimation(row, true);
        }
        // Logged only for a completed merge; the inserted size is how much the record's file has
        // grown.
        if (!kept.empty())
            fnd::Analytics::logEvent("Insert", {
                { "sizeFirst", fnd::stringWithFormat("%0.0f kB ", run.sizeBefore / 1000) },
                { "sizeInsert", fnd::stringWithFormat("%0.0f kB ", (track->size() - run.sizeBefore) / 1000) },
                { "format", run.ext } });
    }
    if (screen.listView)
        screen.listView->reloadData();
    // The record's duration may have changed and the merge is over, so the edit times and buttons
    // are worked out anew.
    screen.refreshTimesForAppendState();
}

}

void C::insertInFile(std::string const&, float seconds)
{
    // Held for this call, so the record can't vanish while its paths are being copied. Without a
    // record there is nothing to insert into.
    std::shared_ptr<TTrackrInfo> item = trInfInsert.lock();
    if (!item)
        return;
    MergeRun run { item, item->getFileName(), item->getInsertFullPath(), item->ext(), item->size(), seconds };
    // Without a path for the take there is nothing to merge and nothing to keep.
    if (run.take.empty())
        return;
    std::optional<edit::EditorJob> job = edit::makeJob(run.record, run.take);
    std::string const temporary = job ? edit::makeUniqueTemporary(run.record) : std::string();
    // Set before the work starts and cleared by finishMerge on each path, so no new take can begin
    // while the record is being read.
    isMergingInsert = true;
    showInsertButton(false);
    // The nonzero result makes finishMerge skip the swap, so the record's file stays as it is.
    if (!job || temporary.empty()) {
        // Nothing to merge with: the take is kept as a record of its own.
        finishMerge(*this, run, AudioEditor::kResultInsertNoSource, temporary);
        return;
    }
    job->start = seconds;
    // The merge writes to a temporary file, and the record itself is replaced only in swapInMerge
    // after success.
    job->output = temporary;

    C* self = this;
    // The run is copied into the callback, so finishMerge works with the paths taken now, even if
    // trInfInsert points to another record by then.
    edit::runInBackground(*job, m_alive, [self, run, temporary](int result) { finishMerge(*self, run, result, temporary); });
}
