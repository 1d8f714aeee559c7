// tauchClock, editTimesWasSent.
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/EditTimesViewController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPad.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Opens the editor for the start and end times of the selected record, fed with the slider's two
// markers. It acts only while a range is being chosen (isAppendActive), with no insert under way
// and neither recording nor playback running. The row check must pass before `selected` is used as
// an index.
void C::tauchClock()
{
    std::int32_t const state = eAudioState();
    SliderWithProgress* slider = progressBar2.get();
    if (!isAppendActive || isInsertActive || state == kAudioRecording || state == kAudioPlaying || !slider
        || !i_files.isValidRow(selected))
        return;
    auto const& item = i_files[std::size_t(selected)];
    auto editor = std::make_shared<EditTimesViewController>(item->duration(), float(slider->leftValue()),
                                                            float(slider->rightValue()), item);
    editor->setPVORNMP3MurmurcaseViewControlleriPhone(this);
    auto navigation = std::make_shared<ui::NavigationController>(editor);
    if (auto* pad = dynamic_cast<VORNMP3MurmurcaseViewControlleriPad*>(this); pad && isIPad) {
        // Called for its effect alone: the view has to exist before scrollView is used on the next
        // line.
        editor->view();
        editor->scrollView->setBackgroundColor(ui::Color::white(0.88));
        ui::Rect const label = currentTime ? currentTime->frame() : ui::Rect {};
        pad->presentPopover(navigation, { label.x() + 20, label.y(), 1500, 40 }, view());
        if (popoverController)
            popoverController->setPopoverContentSize({ 320, 480 });
    } else if (navigationController()) {
        present(navigation, true);
    }
}

void C::editTimesWasSent(fnd::Notification const&)
{
    SliderWithProgress* slider = progressBar2.get();
    if (!slider || !isAppendActive)
        return;
    float const S = startEditTime;
    // With markers at 2 and 5 and a new range of 7 to 9, S is past the right marker, so right goes
    // to 9 and then left to 7. For 1 to 3, left goes to 1 first and right follows to 3.
    float const E = stopEditTime;
    // The slider keeps left <= right: the marker that would cut the new range short moves first.
    if (S > slider->rightValue()) {
        slider->setRightValue(E);
        slider->setLeftValue(S);
    } else {
        slider->setLeftValue(S);
        slider->setRightValue(E);
    }
    // Read back from the slider instead of copied from S and E, so the stored times agree with
    // what the markers hold.
    stopAppendTime = float(slider->rightValue());
    startAppendTime = float(slider->leftValue());
    updateAppendTimes();
    refreshTimesForAppendState();
}
