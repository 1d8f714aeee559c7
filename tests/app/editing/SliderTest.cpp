/*
 * Drives the two-marker slider by touches and by its setters, and checks what the audio-edit
 * screen derives from it. The touch tests write a WAV, build the screen over it and aim at points
 * converted from slider to window coordinates, so a distance in points stands for a known time. A
 * finished marker drag runs from the slider's values through the screen's edit times to the time
 * label and the bar buttons. The value and image tests use a bare slider and read its frames after
 * a layout. Audio state, skin and device model are process-wide, so they are set before the code
 * that reads them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Screen.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using Screen = VORNMP3MurmurcaseViewControlleriPhone;

// 266 points wide: a 250-point track between the markers' halves, 40 ms a point over a 10 s record.
constexpr double kWidth = 266;

// Counts the control events of one slider. The lambdas capture this, and the same pointer is the
// target key, so the object must not be copied or moved while the slider can still send events.
struct Events {
    int valueChanged = 0, touchDown = 0, touchUpOutside = 0, cancel = 0;
    void watch(ui::Control& c)
    {
        c.addTarget(this, [this](ui::Control&) { ++cancel; }, ui::TouchCancel);
        c.addTarget(this, [this](ui::Control&) { ++valueChanged; }, ui::ValueChanged);
        c.addTarget(this, [this](ui::Control&) { ++touchDown; }, ui::TouchDown);
        c.addTarget(this, [this](ui::Control&) { ++touchUpOutside; }, ui::TouchUpOutside);
    }
};

class SliderTouches : public MainScreenTest {
protected:
    // The audio controller comes from a static getter and outlives a test, so a recording or
    // playing state set in one test would carry over to the next.
    void TearDown() override { Screen::getAudioController().setEAudioState(kAudioStopped); }

    // A 10 s record selected and audio-edit mode on.
    Screen& editing()
    {
        writeWav("a.wav", 10000);
        auto& s = make();
        s.selected = 0;
        s.appendButton();
        EXPECT_TRUE(s.isAppendActive);
        // The frame fixes the scale the drags rely on: 266 less the 16-point marker leaves 250
        // points for 10000 ms, which is 40 ms a point. A different width would shift the expected
        // values of the drags.
        s.progressBar2->setFrame({ 3, 400, kWidth, 18 });
        return s;
    }

    // The marker's place follows the slider's values at layout, so pending layout is done first.
    // The centre is in the slider's coordinates; converting with nullptr gives the window
    // coordinates that the touch helpers take.
    ui::Point markerCenter(SliderWithProgress& slider, ui::ImageView& marker)
    {
        slider.layoutIfNeeded();
        return slider.convertPoint(marker.center(), nullptr);
    }

    // An index past the end counts as disabled, so a row expecting false also passes when the bar
    // has no such item. Items 0, 1 and 3 are trim, cut and insert.
    bool itemEnabled(Screen& s, std::size_t i)
    {
        auto const& items = s.navigationItem().leftBarButtonItems();
        return i < items.size() && items[i]->isEnabled();
    }
};

}

// Each row places the markers, drags one of them by a signed time and checks values, label,
// events, edit times and buttons. Trim is offered for a range and insert for coincident markers;
// cut needs a range that leaves something of the record, so 0 to 10000 gives trim without cut.
TEST_F(SliderTouches, DraggingAMarkerMovesTheMarkersAndOffersTheEdits)
{
    struct Case {
        char const* name;
        double left, right;
        bool leftMarker;
        double byMs;
        double wantLeft, wantRight;
        bool trim, cut, insert;
        std::string label;
    };
    for (auto const& k : std::vector<Case> {
             { "together, left dragged right", 5000, 5000, true, 1000, 6000, 6000, false, false, true, "0:06,00" },
             { "together, left dragged left", 5000, 5000, true, -1000, 4000, 5000, true, true, false,
               "0:04,00-0:05,00" },
             { "together, right dragged right", 5000, 5000, false, 1000, 5000, 6000, true, true, false,
               "0:05,00-0:06,00" },
             { "together, right dragged left", 5000, 5000, false, -1000, 4000, 4000, false, false, true, "0:04,00" },
             { "at the end, right dragged left", 10000, 10000, false, -3000, 7000, 7000, false, false, true,
               "0:07,00" },
             { "at the end, left dragged away", 10000, 10000, true, -2000, 8000, 10000, true, true, false,
               "0:08,00-0:10,00" },
             { "whole record: no cut", 0, 10000, true, -1000, 0, 10000, true, false, false, "0:00,00-0:10,00" },
             { "range from the start", 2000, 4000, true, -4000, 0, 4000, true, true, false, "0:00,00-0:04,00" },
             { "right past the end stops at it", 2000, 4000, false, 20000, 2000, 10000, true, true, false,
               "0:02,00-0:10,00" },
             { "left meets the right and takes it along", 2000, 4000, true, 5000, 7000, 7000, false, false, true,
               "0:07,00" },
         }) {
        SCOPED_TRACE(k.name);
        auto& s = editing();
        auto& slider = *s.progressBar2;
        // Placing the markers from code does not stand in for a drag: the edit times checked at
        // the end of the round have to come from the drag itself.
        slider.setLeftAndRight(k.left, k.right);
        // Coincident markers lie on one spot; the one to drag comes to the front there.
        ui::ImageView& marker = k.leftMarker ? slider.leftThumb() : slider.rightThumb();
        slider.bringSubviewToFront(&marker);
        Events events;
        events.watch(slider);
        ui::Point const from = markerCenter(slider, marker);
        // Milliseconds become points at 40 ms each: 1000 ms is 25 points to the right, -3000 ms is
        // 75 points to the left. A drag past an end is clamped, so 2000 moved by -4000 ends at 0.
        ASSERT_TRUE(ui::drag(*s.view(), from, { from.x + k.byMs / 40, from.y }, 5));

        EXPECT_DOUBLE_EQ(slider.leftValue(), k.wantLeft);
        EXPECT_DOUBLE_EQ(slider.rightValue(), k.wantRight);
        EXPECT_EQ(s.currentTime->text(), k.label);
        EXPECT_GE(events.valueChanged, 1);
        // The press reaches the control too and is cancelled when the drag is recognised; the right marker's drag
        // adds its own touch-down.
        EXPECT_EQ(events.cancel, 1);
        // Taking the cancelled press out leaves the marker's own touch-downs: a left drag counts 1
        // - 1 = 0, a right drag 2 - 1 = 1.
        EXPECT_EQ(events.touchDown - events.cancel, k.leftMarker ? 0 : 1);
        EXPECT_EQ(events.touchUpOutside, k.leftMarker ? 0 : 1);
        // The end of the drag derived the edit times.
        EXPECT_FLOAT_EQ(s.startAppendTime, float(k.wantLeft));
        // Coincident markers mean an insert point and no range, which the screen records as a stop
        // time of -1. A row ending at 6000 and 6000 therefore gives start 6000 and stop -1.
        EXPECT_FLOAT_EQ(s.stopAppendTime, k.wantLeft == k.wantRight ? -1.0f : float(k.wantRight));
        EXPECT_EQ(itemEnabled(s, 0), k.trim);
        EXPECT_EQ(itemEnabled(s, 1), k.cut);
        EXPECT_EQ(itemEnabled(s, 3), k.insert);
        // Drops this round's screen so that the next row starts from a newly built one, without
        // the edit mode and marker positions left here. The references s and slider must not be
        // used after this.
        m_screen.reset();
    }
}

TEST_F(SliderTouches, MarkersStayWhileRecording)
{
    auto& s = editing();
    auto& slider = *s.progressBar2;
    slider.setLeftAndRight(2000, 4000);
    // Derives the edit times and label from 2000 and 4000 before the state changes, so the label
    // compared at the end is known to have been right beforehand.
    s.updateAppendTimes();
    Screen::getAudioController().setEAudioState(kAudioRecording);
    Events events;
    events.watch(slider);
    for (ui::ImageView* marker : { &slider.leftThumb(), &slider.rightThumb() }) {
        slider.bringSubviewToFront(marker);
        ui::Point const from = markerCenter(slider, *marker);
        // Unhindered, 50 points would move a marker by 2000 ms. The result of the drag is not
        // asserted, as what counts here is that values, events and label stay put.
        ui::drag(*s.view(), from, { from.x + 50, from.y }, 5);
    }
    EXPECT_EQ(slider.leftValue(), 2000);
    EXPECT_EQ(slider.rightValue(), 4000);
    EXPECT_EQ(events.valueChanged, 0);
    EXPECT_EQ(s.currentTime->text(), "0:02,00-0:04,00");
}

// Mode 0 is the progress display, where a tap seeks; modes 1 and 2 must ignore it and send no
// event. The same slider serves all rows, so each round resets what the previous one may have
// changed.
TEST_F(SliderTouches, TapsSeekOnlyInProgressMode)
{
    writeWav("a.wav", 1000);
    auto& s = make();
    auto& slider = *s.progressBar2;
    slider.setFrame({ 3, 400, kWidth, 18 });
    struct Case { int mode; double atFraction; double want; int valueChanged; };
    for (auto const& k : std::vector<Case> { { 0, 0.25, 25, 1 }, { 0, 0.5, 50, 1 }, { 1, 0.25, 0, 0 },
                                             { 2, 0.25, 0, 0 } }) {
        SCOPED_TRACE(k.mode);
        slider.setHidden(false);
        slider.setEnabled(true);
        slider.setDisplayMode(k.mode);
        // The span comes before the values because the progress setter clamps to it: against an
        // older, shorter span the later values could be cut off.
        slider.setMinValue(0);
        slider.setMaxValue(100);
        slider.setLeftAndRight(0, 100);
        slider.setCurrentProgressValue(0);
        Events events;
        events.watch(slider);
        // Progress mode measures over the full 266 points, not the 250-point marker track. A
        // quarter is 66.5 points and gives 25; on the marker track the same spot would give (66.5
        // - 8) / 250, about 23.4.
        ui::Point const at = slider.convertPoint({ kWidth * k.atFraction, 9 }, nullptr);
        ASSERT_TRUE(ui::tapAt(*s.view(), at));
        EXPECT_DOUBLE_EQ(slider.currentProgressValue(), k.want);
        EXPECT_EQ(events.valueChanged, k.valueChanged);
        // The slider lives on into the next round while events does not, so its handlers must come
        // off before it goes out of scope.
        slider.removeTarget(&events);
    }
    // A drag seeks at every step and ends where it is let go, clamped to the span.
    slider.setDisplayMode(0);
    ui::Point const from = slider.convertPoint({ kWidth * 0.25, 9 }, nullptr);
    // The end point lies a full slider width past the start, at 1.25 of the width, so the last
    // step has to be clamped to 100.
    ui::drag(*s.view(), from, { from.x + kWidth, from.y }, 4);
    EXPECT_DOUBLE_EQ(slider.currentProgressValue(), 100);
}

TEST(SliderValues, SettersClampAndTheGeometryFollows)
{
    ui::Device::configure(ui::DeviceModel::Phone320x480);
    SliderWithProgress slider({ 0, 0, kWidth, 18 });
    // Before a mode is set: both markers and the range over 0 to 100.
    EXPECT_EQ(slider.maxValue(), 100);
    EXPECT_EQ(slider.rightValue(), 100);
    EXPECT_TRUE(slider.showThumbs());
    EXPECT_TRUE(slider.showRange());
    EXPECT_FALSE(slider.showProgress());

    slider.setLeftAndRight(20, 40);
    // A single setter never pushes the other marker: 60 is cut to the right marker's 40. A finger
    // behaves differently, as dragging the left marker past the right one takes it along.
    slider.setLeftValue(60);
    EXPECT_EQ(slider.leftValue(), 40) << "the left marker stops at the right one";
    slider.setRightValue(10);
    EXPECT_EQ(slider.rightValue(), 40) << "the right marker stops at the left one";
    slider.setRightValue(500);
    EXPECT_EQ(slider.rightValue(), 100);
    slider.setLeftValue(-5);
    EXPECT_EQ(slider.leftValue(), 0);
    slider.setCurrentProgressValue(150);
    EXPECT_EQ(slider.currentProgressValue(), 100);
    slider.setCurrentProgressValue(-1);
    EXPECT_EQ(slider.currentProgressValue(), 0);
    slider.setLeftAndRight(70, 30);
    EXPECT_EQ(slider.leftValue(), 70) << "both at once are taken as given";
    EXPECT_EQ(slider.rightValue(), 30);

    // Range mode: the range bar lies between the markers on a 250-point track from x 8.
    slider.setDisplayMode(1);
    slider.setLeftAndRight(20, 60);
    slider.layoutIfNeeded();
    // The markers' centres run from 8 to 258. Over 0 to 100, the value 20 is 50 points along and
    // 60 is 150, so the centres are 58 and 158 and the range bar is the 100 points between them.
    EXPECT_DOUBLE_EQ(slider.rangeImage().frame().x(), 8 + 50);
    EXPECT_DOUBLE_EQ(slider.rangeImage().frame().width(), 100);
    EXPECT_DOUBLE_EQ(slider.leftThumb().center().x, 58);
    EXPECT_DOUBLE_EQ(slider.rightThumb().center().x, 158);
    EXPECT_DOUBLE_EQ(slider.progressImage().frame().width(), 50) << "cyan up to the left marker";

    // Progress mode: no markers, the bar fills the track up to the progress.
    slider.setDisplayMode(0);
    slider.setLeftAndRight(0, 100);
    slider.setCurrentProgressValue(25);
    slider.layoutIfNeeded();
    EXPECT_FALSE(slider.showThumbs());
    EXPECT_DOUBLE_EQ(slider.progressImage().frame().x(), 0);
    // Without markers the bar uses the whole width from x 0 and is cut to whole points: 266 * 0.25
    // = 66.5 becomes 66.
    EXPECT_DOUBLE_EQ(slider.progressImage().frame().width(), std::floor(kWidth * 0.25));

    // An empty span puts everything at the track's origin.
    slider.setDisplayMode(1);
    slider.setMinValue(5);
    slider.setMaxValue(5);
    // With minimum and maximum both 5 the share of the track would be 0 / 0, so the layout must
    // treat this span as a case of its own.
    slider.setLeftAndRight(5, 5);
    slider.layoutIfNeeded();
    EXPECT_DOUBLE_EQ(slider.leftThumb().center().x, 8);
    EXPECT_DOUBLE_EQ(slider.rightThumb().center().x, 8);
    EXPECT_DOUBLE_EQ(slider.rangeImage().frame().width(), 0);

    // Another mode keeps the one set; reinit leaves the span to the caller.
    slider.setDisplayMode(7);
    EXPECT_EQ(slider.modeDisp(), 1);
    slider.reinit();
    EXPECT_EQ(slider.minValue(), 0);
    EXPECT_EQ(slider.maxValue(), 1);
    EXPECT_EQ(slider.leftValue(), 1);
    EXPECT_EQ(slider.rightValue(), 1);
    EXPECT_EQ(slider.currentProgressValue(), 0);
}

// The marker picture depends on skin and on phone or pad, the track pictures on skin and mode
// alone. Skin 1 adds a 1 before the extension, and the track is the empty one in mode 0 and the
// cyan one in mode 1.
TEST(SliderImages, FollowSkinIdiomAndMode)
{
    struct Case { int skin; ui::DeviceModel device; std::string marker, emptyTrack, cyanTrack; };
    for (auto const& k : std::vector<Case> {
             { 0, ui::DeviceModel::Phone320x480, "thumb_vert.png", "SliderEmpty2.png", "SliderCyan.png" },
             { 1, ui::DeviceModel::Phone375x667, "thumb_vert1.png", "SliderEmpty21.png", "SliderCyan1.png" },
             { 0, ui::DeviceModel::Pad768x1024, "thumb_vert_ipad.png", "SliderEmpty2.png", "SliderCyan.png" },
             { 1, ui::DeviceModel::Pad768x1024, "thumb_vert_ipad1.png", "SliderEmpty21.png", "SliderCyan1.png" } }) {
        SCOPED_TRACE(k.marker);
        ui::Device::configure(k.device);
        SliderWithProgress slider({ 0, 0, kWidth, 18 });
        skin_number = k.skin;
        // The slider was built before skin_number changed, so it has to be told to pick its
        // pictures again. The track picture is read after a mode change and a layout.
        slider.reSkin();
        EXPECT_EQ(slider.leftThumb().image().name(), k.marker);
        EXPECT_EQ(slider.rightThumb().image().name(), k.marker);
        EXPECT_FALSE(slider.leftThumb().image().isNull()) << "the bundle has " << k.marker;
        slider.setDisplayMode(0);
        slider.layoutIfNeeded();
        EXPECT_EQ(slider.slider().image().name(), k.emptyTrack);
        slider.setDisplayMode(1);
        slider.setLeftAndRight(20, 60);
        slider.layoutIfNeeded();
        EXPECT_EQ(slider.slider().image().name(), k.cyanTrack);
        EXPECT_EQ(slider.rangeImage().image().name(), skin_number == 1 ? "SliderRed1.png" : "SliderRed.png");
    }
    // The device model is process-wide; later tests count on the phone and not on the pad of the
    // last row.
    ui::Device::configure(ui::DeviceModel::Phone320x480);
}

TEST_F(SliderTouches, ATapWhilePlayingSeeksThePlayer)
{
    writeWav("a.wav", 4000);
    auto& s = make();
    auto& audio = Screen::getAudioController();
    s.strPlayPathName = docs() + "/a.wav";
    audio.play(s.strPlayPathName, 0);
    ASSERT_EQ(audio.eAudioState(), kAudioPlaying);
    auto& slider = *s.progressBar2;
    EXPECT_EQ(slider.modeDisp(), 0);
    EXPECT_EQ(slider.maxValue(), 4) << "seconds while playing";
    slider.setFrame({ 3, 400, kWidth, 18 });
    // Lets playback move well away from zero, so the position near 3 s after the tap comes from
    // the seek: 0.75 of a 4 s span.
    fnd::RunLoop::main().runFor(0.5);

    ASSERT_TRUE(ui::tapAt(*s.view(), slider.convertPoint({ kWidth * 0.75, 9 }, nullptr)));
    EXPECT_NEAR(audio.getCurrentPlayDuration(), 3.0, 0.02);
    EXPECT_TRUE(s.needUpdateSlider) << "the timer moves the slider again";
    fnd::RunLoop::main().runFor(0.25);
    EXPECT_NEAR(slider.currentProgressValue(), 3.25, 0.02);
    audio.stop();
}

// Sends the touches by hand through a window, because the drag helper ends with a release and this
// test needs a cancel. The slider keeps the position it was dragged to, 4000 + 25 * 40 = 5000,
// while the edit times stay at 4000.
TEST_F(SliderTouches, ACancelledDragDerivesNothing)
{
    auto& s = editing();
    auto& slider = *s.progressBar2;
    slider.setLeftAndRight(2000, 4000);
    s.refreshTimesForAppendState();
    ui::Window window({ 0, 0, 320, 480 });
    window.addSubview(s.view()->shared_from_this());
    slider.bringSubviewToFront(&slider.rightThumb());
    ui::Point const from = markerCenter(slider, slider.rightThumb());
    window.touchDown(from);
    for (double dx : { 10.0, 20.0, 25.0 })
        window.touchMove({ from.x + dx, from.y });
    EXPECT_EQ(slider.rightValue(), 5000) << "moved while dragging";
    window.touchCancel();
    EXPECT_EQ(s.stopAppendTime, 4000) << "the edit times stay what the last finished drag made them";
    EXPECT_EQ(slider.rightValue(), 5000);
    // The window is a local and is destroyed before the fixture's screen, so the view is taken out
    // of it first.
    s.view()->removeFromSuperview();
}

// Turning a finger's distance into a time divides by the track length, here 16 - 16 = 0 and 10 -
// 16 = -6. The first has no result and the second would reverse the direction, so the values must
// stay as they were.
TEST_F(SliderTouches, ASliderNoWiderThanItsThumbMovesNothing)
{
    auto& s = editing();
    auto& slider = *s.progressBar2;
    slider.setLeftAndRight(2000, 4000);
    ui::Window window({ 0, 0, 320, 480 });
    window.addSubview(s.view()->shared_from_this());
    // The thumb is 16 points: a 16-point slider has no track, a 10-point one a negative width.
    for (double width : { 16.0, 10.0 }) {
        SCOPED_TRACE(width);
        slider.setFrame({ 100, 400, width, 18 });
        slider.bringSubviewToFront(&slider.rightThumb());
        ui::Point const from = markerCenter(slider, slider.rightThumb());
        window.touchDown(from);
        for (double dx : { 5.0, 12.0, -20.0 })
            window.touchMove({ from.x + dx, from.y });
        window.touchUp({ from.x - 20, from.y });
        EXPECT_EQ(slider.leftValue(), 2000);
        EXPECT_EQ(slider.rightValue(), 4000);
    }
    s.view()->removeFromSuperview();
}
