// The tablet's layouts: resize, setLayoutIpadPortrait, setLayoutIpadLandscape.
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPad.h"

#include <algorithm>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/audio/AudioViews/AQLevelMeter.h"
#include "VORNMurmurcase/audio/AudioViews/CALevelMeter.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"

using P = VORNMP3MurmurcaseViewControlleriPad;

namespace {

// The vertical base of every row: the status bar while the navigation bar is hidden (audio state not 0), minus
// the navigation bar while it is shown, so that the controls keep their place on the screen.
struct Base {
    int S = 0, N = 0, A = 0;
    double D = 0;
};

// Both layouts call this afresh on each pass, because the bars and the audio state may have
// changed since the last one. D is added to each y coordinate they set.
Base measure(P& screen)
{
    Base b;
    auto& app = ui::Application::shared();
    ui::Rect bar = app.statusBarFrame();
    // The shorter side is the bar's thickness even when the frame is reported turned: 20 x 1024
    // and 1024 x 20 both give 20.
    b.S = app.isStatusBarHidden() ? 0 : int(std::min(bar.width(), bar.height()));
    // Without a navigation controller N stays 0, so D is 0 in audio state 0.
    if (auto* nav = screen.navigationController())
        b.N = int(nav->navigationBar().frame().height());
    b.A = P::getAudioController().eAudioState();
    // With a 20-point status bar and a 44-point navigation bar, D is -44 in state 0 and 20 in any
    // other state. The audio state decides this, not the bar's own visibility, so the two have to
    // change together.
    b.D = b.A != 0 ? b.S : -b.N;
    return b;
}

// A null outlet is skipped, so a layout pass can run while some controls do not exist.
template <typename V>
void place(std::shared_ptr<V> const& v, double x, double y, double w, double h)
{
    if (v)
        v->setFrame({ x, y, w, h });
}

// Moves a control that keeps its own size.
template <typename V>
void moveTo(std::shared_ptr<V> const& v, double x, double y)
{
    if (v)
        v->setFrame({ x, y, v->frame().width(), v->frame().height() });
}

// The transport row: prev, the play pair, the record trio, stop, next; all 100 x 100.
void placeButtons(P& s, double const (&x)[5], double y)
{
    // x holds the five left edges in the order prev, play, record, stop, next. Buttons that share
    // an edge lie exactly on top of each other, and nothing here hides any of them, so the code
    // that sets the screen state has to show the right one.
    place(s.prevButton, x[0], y, 100, 100);
    for (auto* b : { &s.playButton, &s.pausePlayButton })
        place(*b, x[1], y, 100, 100);
    for (auto* b : { &s.recordButton, &s.speedButton, &s.pauseRecordButton })
        place(*b, x[2], y, 100, 100);
    place(s.stopButton, x[3], y, 100, 100);
    place(s.nextButton, x[4], y, 100, 100);
}

// Only the height changes; the origin and the width stay as they were.
void setListHeight(P& s, double height)
{
    if (!s.listView)
        return;
    ui::Rect f = s.listView->frame();
    s.listView->setFrame({ f.x(), f.y(), f.width(), height });
}

}

void P::resize()
{
    // In the multi-select mode nothing moves and isShowingLandscapeView keeps its old value, so a
    // turn made meanwhile takes effect at the next call outside the mode.
    if (editMode)
        return;
    if (ui::isLandscape(ui::Application::shared().statusBarOrientation())) {
        isShowingLandscapeView = true;
        setLayoutIpadLandscape();
    } else {
        isShowingLandscapeView = false;
        setLayoutIpadPortrait();
    }
    // The picture depends on both smart pause and skin: smart pause with skin 1 gives
    // "record_smart_ipad1.png", neither gives "record_ipad.png".
    if (isAdvancedMode && recordButton) {
        bool smart = getAudioController().isSmartPause();
        recordButton->setImage(ui::Image::named(std::string(smart ? "record_smart_ipad" : "record_ipad")
                                                + (skin_number == 1 ? "1.png" : ".png")));
    }
    // The meters are invalidated after the layout, when they already have their new frames.
    if (levelPlay)
        levelPlay->InvalidateAll();
    if (levelRecord)
        levelRecord->InvalidateAll();
}

void P::setLayoutIpadLandscape()
{
    // The coordinates fill a height of 768: with D at 20 the progress bar ends at 20 + 718 + 30 =
    // 768.
    Base b = measure(*this);
    double D = b.D;
    placeButtons(*this, { 4, 151, 298, 445, 592 }, D + 609);
    place(songLable, 10, D + 545, 685, 34);
    place(currentTime, 717, D + 545, 299, 34);
    // Outside state 0 both indicators move 20 points left and stay 36 points apart.
    place(playRecPauseInd, b.A != 0 ? 926 : 946, D + 581, 33, 28);
    place(indHowToPlay, b.A != 0 ? 962 : 982, D + 581, 33, 28);
    // Volume shares its frame with gain, and pan with threshold, so a coordinate changed for one
    // control must be changed for its partner too.
    if (isAdvancedMode) {
        place(volumeValueLable, 720, D + 584, 40, 21);
        place(recordGainValueLable, 720, D + 584, 40, 21);
        place(volumeIcon, 692, D + 587, 24, 16);
        place(gainIcon, 692, D + 587, 24, 16);
        place(panValueLable, 790, D + 584, 100, 21);
        place(thresholdValueLable, 790, D + 584, 100, 21);
        place(panIcon, 762, D + 587, 24, 16);
        place(thresholdIcon, 762, D + 587, 24, 16);
    }
    place(remainSpaseText, 712, D + 606, 280, 21);
    place(infoTrack, 726, D + 626, 280, 21);
    place(levelPlay, 726, D + 654, 290, 30);
    place(levelRecord, 726, D + 654, 290, 30);
    place(panSlider, 802, D + 688, 220, 30);
    if (isAdvancedMode) {
        place(shresholdSlider, 802, D + 688, 220, 30);
        moveTo(thresholdSwitch, 738, D + 704);
    }
    place(volumeSlider, 802, D + 718, 220, 30);
    if (isAdvancedMode)
        place(gainSlider, 802, D + 718, 220, 30);
    place(progressBar2, 8, D + 718, 690, 30);
    setListHeight(*this, 514);
}

void P::setLayoutIpadPortrait()
{
    // The coordinates fill a height of 1024: with D at 20 the progress bar ends at 20 + 974 + 30 =
    // 1024. Across, the last transport button ends at 664 + 100 = 764 of 768.
    Base b = measure(*this);
    double D = b.D;
    placeButtons(*this, { 4, 169, 334, 499, 664 }, D + 866);
    place(songLable, 14, D + 732, 300, 34);
    place(currentTime, 450, D + 732, 307, 34);
    if (isAdvancedMode) {
        place(volumeValueLable, 545, D + 766, 40, 21);
        place(recordGainValueLable, 545, D + 766, 40, 21);
        place(panValueLable, 615, D + 766, 100, 21);
        place(thresholdValueLable, 615, D + 766, 100, 21);
        place(volumeIcon, 517, D + 770, 24, 16);
        place(gainIcon, 517, D + 770, 24, 16);
        place(panIcon, 587, D + 770, 24, 16);
        place(thresholdIcon, 587, D + 770, 24, 16);
    }
    place(playRecPauseInd, 390, D + 776, 33, 28);
    place(indHowToPlay, 420, D + 776, 33, 28);
    place(levelPlay, 14, D + 783, 356, 30);
    place(levelRecord, 14, D + 783, 356, 30);
    if (isAdvancedMode) {
        place(panSlider, 545, D + 793, 220, 30);
        place(shresholdSlider, 545, D + 793, 220, 30);
        moveTo(thresholdSwitch, 486, D + 808);
    }
    place(remainSpaseText, 250, D + 816, 220, 21);
    place(infoTrack, 14, D + 816, 280, 21);
    if (isAdvancedMode) {
        place(volumeSlider, 545, D + 823, 220, 30);
        place(gainSlider, 545, D + 823, 220, 30);
    }
    place(progressBar2, 8, D + 974, 752, 30);
    // Outside state 0 the list also takes the height of the navigation bar: with a 44-point bar it
    // is 698 points high instead of 654.
    setListHeight(*this, b.A != 0 ? b.N + 654 : 654);
}
