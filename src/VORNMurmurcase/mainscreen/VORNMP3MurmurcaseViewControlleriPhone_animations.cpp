// Control animations: playAnimateControls, recordAnimateControls, stopAnimateControls,
// setAnimationForCellButtonsRecPlay, setAnimationForCellButtonsStop.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

#include <cmath>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/mainscreen/ViewCelliPadMain.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// A control that does not exist is skipped, so callers can list views without testing them one by
// one.
template <typename V>
void alpha(std::shared_ptr<V> const& v, double a)
{
    if (v)
        v->setAlpha(a);
}

// The list slides under the status bar while the navigation bar is hidden, and back.
void shiftList(C& s, bool down)
{
    if (!s.listView)
        return;
    ui::Rect bar = ui::Application::shared().statusBarFrame();
    // The shorter side is taken as the bar's height, so the result is the same whichever way round
    // the frame is reported: 320 by 20 and 20 by 320 both give 20.
    float h = std::min(float(bar.width()), float(bar.height()));
    ui::Rect f = s.listView->frame();
    // The y tests make repeated calls harmless. With h = 20, a list at y 0 and height 460 goes to
    // y 20 and height 440, keeping its bottom edge at 460; a second call sees y 20 and changes
    // nothing. The way back needs y to equal h exactly.
    if (down && f.y() == 0)
        s.listView->setFrame({ f.x(), h, f.width(), f.height() - h });
    else if (!down && float(f.y()) == h && h != 0)
        s.listView->setFrame({ f.x(), 0, f.width(), f.height() + h });
}

// Playback sliders with their icons and values. This set and recordingSet are faded in opposite
// directions when recording starts or stops.
void playbackSet(C& s, double a)
{
    alpha(s.panSlider, a), alpha(s.panIcon, a), alpha(s.panValueLable, a);
    alpha(s.volumeSlider, a), alpha(s.volumeIcon, a), alpha(s.volumeValueLable, a);
}

void recordingSet(C& s, double a)
{
    alpha(s.gainSlider, a), alpha(s.gainIcon, a), alpha(s.recordGainValueLable, a);
    alpha(s.shresholdSlider, a), alpha(s.thresholdIcon, a), alpha(s.thresholdValueLable, a);
}

bool landscapeInfo(C const& s)
{
    return !ui::isPad() && s.isShowingLandscapeView && s.isAdvancedMode;
}

// Gives null without a list, with a negative selection, or when the row yields no cell of this
// type, so callers must test the result.
ViewCelliPadMain* selectedCell(C& s)
{
    if (!s.listView || s.selected < 0)
        return nullptr;
    return dynamic_cast<ViewCelliPadMain*>(s.listView->cellForRow(ui::IndexPath::make(s.selected)));
}

}

void C::playAnimateControls()
{
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true, true);
    // The lambdas hold a plain this; keep, captured by the completion, holds the controller alive
    // until the animation has ended.
    auto keep = weak_from_this().lock();
    auto fadeIn = [this] {
        alpha(currentTime, 1);
        alpha(playRecPauseInd, 1);
        // While appending, this indicator is left at whatever alpha it has.
        if (!isAppendActive)
            alpha(indHowToPlay, 1);
        alpha(infoTrack, 1);
        if (landscapeInfo(*this))
            alpha(infoTrackLandsacape, 1);
        alpha(songLable, 1);
        alpha(levelPlay, 1);
    };
    // The fade values are applied in the animation and again when it ends, so a change made to
    // them in between does not last. The list is moved once, inside the animated block.
    ui::View::animate(
        ui::kHideShowBarDuration, [this, fadeIn] { shiftList(*this, true), fadeIn(); },
        [keep, fadeIn](bool) { fadeIn(); });
}

void C::recordAnimateControls()
{
    auto keep = weak_from_this().lock();
    ui::View::animate(0.5, [this] {
        shiftList(*this, true);
        // Outside advanced mode neither slider set is touched, so their alphas stay as they were.
        if (isAdvancedMode) {
            playbackSet(*this, 0);
            recordingSet(*this, 1);
        }
    });
    auto fadeIn = [this] {
        alpha(currentTime, 1);
        alpha(infoTrack, 1);
        if (landscapeInfo(*this))
            alpha(infoTrackLandsacape, 1);
        alpha(levelRecord, 1);
        alpha(songLable, 1);
        alpha(remainSpaseText, 1);
        alpha(playRecPauseInd, 1);
    };
    ui::View::animate(0.5, fadeIn, [keep, fadeIn](bool) { fadeIn(); });
}

// Runs two animations side by side: 0.5 s to move the list back and swap the sliders, 0.9 s to
// fade out the labels and meters. Their completions check the state separately.
void C::stopAnimateControls()
{
    auto keep = weak_from_this().lock();
    // The completions look at the audio state again: a newer screen state may have started meanwhile.
    ui::View::animate(
        0.5,
        [this] {
            shiftList(*this, false);
            // In edit mode this step leaves both slider sets alone. The completion then still
            // hides the recording set, while the playback set waits until edit mode is off.
            if (isAdvancedMode && !editMode) {
                playbackSet(*this, 1);
                recordingSet(*this, 0);
            }
        },
        [this, keep](bool) {
            // If the state is no longer 0 after the 0.5 s, the sliders belong to the new activity
            // and hiding them here would undo its fade-in.
            if (eAudioState() != 0 || !isAdvancedMode)
                return;
            recordingSet(*this, 0);
            // The hidden flag is separate from alpha, and recordingSet changes alpha alone, so
            // showing this slider again also takes setHidden(false).
            if (shresholdSlider)
                shresholdSlider->setHidden(true);
            if (!editMode)
                playbackSet(*this, 1);
        });
    ui::View::animate(
        0.9,
        [this] {
            alpha(playRecPauseInd, 0);
            alpha(indHowToPlay, 0);
            alpha(infoTrack, 0);
            if (!ui::isPad())
                alpha(infoTrackLandsacape, 0);
            alpha(levelPlay, 0);
            alpha(remainSpaseText, 0);
            alpha(levelRecord, 0);
            // The time and title stay visible during an append, which is still working on that
            // record.
            if (!isAppendActive) {
                alpha(currentTime, 0);
                alpha(songLable, 0);
            }
        },
        [this, keep](bool) {
            if (eAudioState() != 0)
                return;
            alpha(playRecPauseInd, 0);
            alpha(indHowToPlay, 0);
            alpha(remainSpaseText, 0);
            if (!ui::isPad()) {
                alpha(infoTrack, 0);
                alpha(infoTrackLandsacape, 0);
            }
            if (!isAppendActive) {
                alpha(songLable, 0);
                alpha(currentTime, 0);
                // The texts are emptied after the fade; doing it in the animated block would blank
                // the labels before they had faded.
                if (songLable)
                    songLable->setText("");
                if (currentTime)
                    currentTime->setText("");
            }
            // Both meters are handled as plain ui::View pointers, so one loop serves them, and
            // either may be null. They are hidden here, not earlier, so that the fade can be seen.
            for (ui::View* meter : std::initializer_list<ui::View*> { levelRecord.get(), levelPlay.get() }) {
                if (meter) {
                    meter->setHidden(true);
                    meter->setAlpha(0);
                }
            }
        });
}

void C::setAnimationForCellButtonsRecPlay()
{
    ViewCelliPadMain* cell = selectedCell(*this);
    if (!cell)
        return;
    auto keep = weak_from_this().lock();
    // The cell is held weakly: if it is gone when the completion runs, lock() gives null and apply
    // does nothing.
    std::weak_ptr<ui::View> weakCell = std::static_pointer_cast<ui::View>(cell->shared_from_this());
    if (isAppendActive) {
        // Sets the starting point of the fade to 0 made in apply. In state 4 the button starts at
        // 0 and nothing is seen to change; in other states it fades from 1 to 0.
        cell->editTimesButton().setHidden(false);
        cell->editTimesButton().setAlpha(eAudioState() == 4 ? 0 : 1);
    }
    // Copied now, so the completion 0.7 s later finishes in the mode it began with even if
    // isAppendActive has changed.
    bool append = isAppendActive;
    auto apply = [weakCell, append] {
        auto locked = weakCell.lock();
        auto* c = dynamic_cast<ViewCelliPadMain*>(locked.get());
        if (!c)
            return;
        if (append)
            c->editTimesButton().setAlpha(0);
        c->addPhotoButton().setAlpha(1);
        c->addNoteButton().setAlpha(1);
        c->addTimeButton().setAlpha(1);
        c->shareButton().setAlpha(0);
        c->shareButton().setHidden(true);
    };
    ui::View::animate(0.7, apply, [keep, apply](bool) { apply(); });
}

// Counterpart of setAnimationForCellButtonsRecPlay, with the same weak cell and the same double
// use of apply.
void C::setAnimationForCellButtonsStop()
{
    ViewCelliPadMain* cell = selectedCell(*this);
    if (!cell)
        return;
    auto keep = weak_from_this().lock();
    std::weak_ptr<ui::View> weakCell = std::static_pointer_cast<ui::View>(cell->shared_from_this());
    bool append = isAppendActive;
    auto apply = [weakCell, append] {
        auto locked = weakCell.lock();
        auto* c = dynamic_cast<ViewCelliPadMain*>(locked.get());
        if (!c)
            return;
        // An append leaves the photo, note and time buttons as they are and swaps the share button
        // for the edit-times button. The latter's hidden flag is not touched here; the record and
        // play counterpart clears it.
        if (append) {
            c->editTimesButton().setAlpha(1);
            c->shareButton().setAlpha(0);
        } else {
            c->editTimesButton().setAlpha(0);
            c->addPhotoButton().setAlpha(1);
            c->addNoteButton().setAlpha(1);
            c->addTimeButton().setAlpha(1);
            c->shareButton().setAlpha(1);
            // The record and play counterpart sets this flag, and alpha 1 alone would not bring
            // the button back.
            c->shareButton().setHidden(false);
        }
    };
    ui::View::animate(0.7, apply, [keep, apply](bool) { apply(); });
}
