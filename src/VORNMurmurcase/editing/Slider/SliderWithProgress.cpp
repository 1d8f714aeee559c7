/*
 * Draws a horizontal track with a range bar, a progress bar and two draggable markers, and turns
 * touches on them back into values. Values lie on a scale from minimum to maximum; offset() maps
 * them to points and layoutSubviews places the pieces. The left, right and progress setters clamp
 * what they get, then valuesChanged compares geometry() with the one last laid out to decide on a
 * new layout. Touches on the track seek in mode 0, while pans on the markers go through dragStep
 * to the same setters and then inform the view controller.
 */
#include "VORNMurmurcase/editing/Slider/SliderWithProgress.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "VORNMurmurcase/audio/AudioController.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "foundation/UserDefaults.h"

namespace {

// Shared by every instance: the bars' height and vertical offset, the markers' vertical offset, the caps of the
// bar images. The phone sets the offsets from the skin at creation and at every layout; the pad keeps these.
double progressW = 2.0;
// Subtracted from half the height, so a negative value puts the bars below the middle: a height of
// 40 and -7 give y = 27.
double deltaH = -7.0;
double deltaThumbH = 12.0;
double const demen = 5.0;
double const demenY = 0.0;

// Reads skin_number at each call, so a skin changed after creation takes effect with the next
// layout.
void setPhoneOffsets()
{
    progressW = 2.0;
    if (skin_number == 0) {
        deltaH = -5.0;
        deltaThumbH = 9.5;
    } else {
        deltaH = -7.0;
        deltaThumbH = 12.0;
    }
}

std::string skinned(char const* base)
{
    // "thumb_vert" becomes "thumb_vert1.png" for skin 1 and "thumb_vert.png" for any other number.
    return std::string(base) + (skin_number == 1 ? "1" : "") + ".png";
}

// A bar image, stretched between its caps.
ui::Image bar(char const* base)
{
    return ui::Image::named(skinned(base)).resizable({ demenY, demen, demenY, demen });
}

ui::Image emptyImage() { return bar("SliderEmpty2"); }
ui::Image redImage() { return bar("SliderRed"); }
ui::Image cyanImage() { return bar("SliderCyan"); }

ui::Image markerImage(bool pad)
{
    return ui::Image::named(skinned(pad ? "thumb_vert_ipad" : "thumb_vert"));
}

// Position of `value` on a track `width` wide; 0 when the span gives no number.
double offset(double width, double value, double min, double max)
{
    // Width 200 and value 25 on a scale of 0 to 100 give 50. Equal limits divide by zero, and the
    // NaN or infinity is caught below. A value outside the limits is not clamped here and lands
    // off the track.
    double const x = width * (value - min) / (max - min);
    return std::isfinite(x) ? x : 0;
}

}

SliderWithProgress::SliderWithProgress(ui::Rect frame) : ui::Control(frame)
{
    // A stored 1 selects skin 0 and any other number selects skin 1. This has to come first,
    // because both the offsets and the images that setup() loads depend on it.
    skin_number = fnd::UserDefaults::standard().integerForKey("skin_number") == 1 ? 0 : 1;
    if (!ui::Device::current().isPad())
        setPhoneOffsets();
    setup();
}

SliderWithProgress::~SliderWithProgress()
{
    // The handlers registered in setup() capture this, so they are detached in case a recognizer
    // outlives the slider.
    m_leftPan->removeTarget(this);
    m_rightPan->removeTarget(this);
}

void SliderWithProgress::setup()
{
    m_isIpad = ui::Device::current().isPad();
    // Just the leading number is read, so "1.2.3" gives 1.2; text that does not start with a
    // number makes std::stof throw.
    m_numberOfSystem = std::stof(ui::Device::current().systemVersion());
    m_thumbSize = kThumbSize;
    // Keeps the scale from being empty when the maximum is still 0.
    if (m_maxValue == 0)
        m_maxValue = 100;
    m_leftValue = float(m_minValue);
    m_rightValue = float(m_maxValue);

    m_slider = ui::make<ui::ImageView>(emptyImage());
    m_rangeImage = ui::make<ui::ImageView>(redImage());
    m_progressImage = ui::make<ui::ImageView>(cyanImage());
    // The progress bar shows once a display mode is set.
    m_progressImage->setHidden(true);
    // The order is the stacking order: track, range, progress, and later the markers on top of all
    // bars.
    for (auto const& v : { m_slider, m_rangeImage, m_progressImage })
        addSubview(v);

    // The size set here lasts, since layoutSubviews moves the markers by their centre only.
    ui::Rect const thumbFrame = m_isIpad ? ui::Rect { 0, 0, 24, 32 } : ui::Rect { 0, deltaThumbH - 16, 28, 32 };
    auto marker = [&](std::shared_ptr<ui::ImageView>& thumb, std::shared_ptr<ui::PanGestureRecognizer>& pan,
                      void (SliderWithProgress::*handler)(ui::GestureRecognizer&)) {
        thumb = ui::make<ui::ImageView>(markerImage(m_isIpad));
        thumb->setUserInteractionEnabled(true);
        thumb->setContentMode(ui::ContentMode::Center);
        thumb->setFrame(thumbFrame);
        pan = std::make_shared<ui::PanGestureRecognizer>();
        pan->addTarget(this, [this, handler](ui::GestureRecognizer& g) { (this->*handler)(g); });
        thumb->addGestureRecognizer(pan);
        addSubview(thumb);
    };
    marker(m_leftThumb, m_leftPan, &SliderWithProgress::handleLeftPan);
    marker(m_rightThumb, m_rightPan, &SliderWithProgress::handleRightPan);
    m_leftThumb->setName("leftThumb");
    m_rightThumb->setName("rightThumb");
    setNeedsLayout();
}

// --- Values -------------------------------------------------------------------------------------------------------

SliderWithProgress::Geometry SliderWithProgress::geometry() const
{
    Geometry g;
    double const W = bounds().width() - m_thumbSize;
    g.left = offset(W, m_leftValue, m_minValue, m_maxValue);
    g.right = offset(W, m_rightValue, m_minValue, m_maxValue);
    double const D = g.right - g.left;
    if (D != 0) {
        // Rounding down to whole points hides tiny steps: on a 200 point range of 60000 ms, going
        // from 30000 to 30010 leaves the width at 100. The formula must stay the same as the one
        // for mode 0 in layoutSubviews, or valuesChanged would judge by a width that is not drawn.
        float const w = std::floor(float(D) * float(m_currentProgressValue - m_leftValue)
                                   / float(m_rightValue - m_leftValue));
        g.progress = std::isfinite(w) ? w : 0;
    }
    g.rangeShown = !m_rangeImage->isHidden();
    g.progressShown = !m_progressImage->isHidden();
    return g;
}

// While recording the values move every 10 ms and the markers stay where they are: a layout only for a change
// that shows.
void SliderWithProgress::valuesChanged()
{
    if (!m_laidOut || !(geometry() == *m_laidOut))
        setNeedsLayout();
}

void SliderWithProgress::setMinValue(double value)
{
    m_minValue = value;
    valuesChanged();
}

void SliderWithProgress::setMaxValue(double value)
{
    m_maxValue = value;
    valuesChanged();
}

void SliderWithProgress::setCurrentProgressValue(double value)
{
    // The minimum is applied last, so it wins if the limits are ever crossed.
    value = std::min(value, m_maxValue);
    value = std::max(value, m_minValue);
    m_currentProgressValue = value;
    valuesChanged();
}

void SliderWithProgress::setLeftValue(double value)
{
    // The right value has the last word, so the left marker can meet the right one but not pass
    // it. To move both markers to a new place, use setLeftAndRight: from 10 and 20, setting left
    // to 30 on its own stops at 20.
    value = std::max(value, m_minValue);
    value = std::min(value, double(m_rightValue));
    m_leftValue = float(value);
    valuesChanged();
}

void SliderWithProgress::setRightValue(double value)
{
    value = std::min(value, m_maxValue);
    value = std::max(value, double(m_leftValue));
    m_rightValue = float(value);
    valuesChanged();
}

void SliderWithProgress::setLeftAndRight(double left, double right)
{
    // Stored without clamping, so the caller must pass left <= right, both within the limits.
    m_leftValue = float(left);
    m_rightValue = float(right);
    valuesChanged();
}

void SliderWithProgress::reinit()
{
    // Written straight to the fields, without asking for a layout. Both markers end up at the
    // maximum, which makes the range empty.
    m_minValue = 0;
    m_maxValue = 1.0;
    m_currentProgressValue = 0;
    m_leftValue = 1.0f;
    m_rightValue = 1.0f;
}

// --- What shows ---------------------------------------------------------------------------------------------------

bool SliderWithProgress::showThumbs() const
{
    // The left marker answers for both, as setShowThumbs hides and shows them together.
    return !m_leftThumb->isHidden();
}

void SliderWithProgress::setShowThumbs(bool shown)
{
    m_leftThumb->setHidden(!shown);
    m_rightThumb->setHidden(!shown);
}

bool SliderWithProgress::showRange() const
{
    return !m_rangeImage->isHidden();
}

void SliderWithProgress::setShowRange(bool shown)
{
    // A hidden bar is skipped by layoutSubviews, so one shown again keeps its earlier frame until
    // the next layout.
    m_rangeImage->setHidden(!shown);
}

bool SliderWithProgress::showProgress() const
{
    return !m_progressImage->isHidden();
}

void SliderWithProgress::setShowProgress(bool shown)
{
    m_progressImage->setHidden(!shown);
}

void SliderWithProgress::setDisplayMode(int mode)
{
    // An unknown mode leaves the current one in force.
    if (mode < 0 || mode > 2) {
        setNeedsLayout();
        return;
    }
    m_modeDisp = mode;
    m_modeSet = true;
    setShowThumbs(mode == 1);
    setShowRange(mode != 0);
    setShowProgress(true);
    // Without markers the track takes the full width; with them it is shortened by one marker
    // size. It must be set before the layout, which derives all positions from it.
    m_thumbSize = mode == 1 ? kThumbSize : 0;
    m_slider->setImage(mode == 0 ? emptyImage() : cyanImage());
    m_progressImage->setImage(cyanImage());
    setNeedsLayout();
}

void SliderWithProgress::reSkin()
{
    // The bars are not touched here; layoutSubviews loads their images anew while the progress bar
    // shows.
    if (m_leftThumb->image() && m_rightThumb->image()) {
        m_leftThumb->setImage(markerImage(m_isIpad));
        m_rightThumb->setImage(markerImage(m_isIpad));
    }
    setNeedsLayout();
}

void SliderWithProgress::layoutSubviews()
{
    if (!m_isIpad)
        setPhoneOffsets();
    m_laidOut = geometry();
    double const H = bounds().height();
    // Half a marker size on the phone centres the shortened track in the bounds.
    double const X0 = m_isIpad ? 0 : m_thumbSize / 2;
    double const W = bounds().width() - m_thumbSize;
    double const y = H / 2 - deltaH;
    m_slider->setFrame({ X0, y, W, progressW });

    double const xL = offset(W, m_leftValue, m_minValue, m_maxValue);
    double const xR = offset(W, m_rightValue, m_minValue, m_maxValue);
    double const D = xR - xL;
    if (!m_rangeImage->isHidden())
        m_rangeImage->setFrame({ X0 + xL, y, D, progressW });

    if (!m_progressImage->isHidden()) {
        // Start values for modes 1 and 2, where this bar covers the stretch before the range: with
        // W = 200 and left at 25 of 100 it is 50 wide. Mode 0 replaces them with a bar that begins
        // at the left value.
        double x = X0;
        double width = xL;
        switch (m_modeDisp) {
        case 0: {
            m_slider->setImage(emptyImage());
            m_progressImage->setImage(cyanImage());
            x = X0 + xL;
            width = 0;
            if (D != 0) {
                float const w = std::floor(float(D) * float(m_currentProgressValue - m_leftValue)
                                           / float(m_rightValue - m_leftValue));
                width = std::isfinite(w) ? w : 0;
            }
            break;
        }
        case 1:
            m_progressImage->setImage(cyanImage());
            // With an empty range the track itself turns red, and the progress bar covers it in
            // cyan up to the left marker.
            m_slider->setImage(D != 0 ? cyanImage() : redImage());
            // The range keeps red here, also after the segment mode made it cyan.
            m_rangeImage->setImage(redImage());
            break;
        default:
            // A range that is not empty stands out in cyan against empty bars; without one the
            // whole track is cyan.
            if (D != 0) {
                m_rangeImage->setImage(cyanImage());
                m_slider->setImage(emptyImage());
                m_progressImage->setImage(emptyImage());
            } else {
                m_slider->setImage(cyanImage());
                m_progressImage->setImage(cyanImage());
            }
            break;
        }
        // Progress is clamped to the minimum, not to the left value, so in mode 0 it can lie
        // before the range and give a negative width.
        m_progressImage->setFrame({ x, y, std::max(0.0, width), progressW });
    }

    double const cy = m_isIpad ? H / 2 + 1 : H / 2 - m_thumbSize / 2 + deltaThumbH;
    m_leftThumb->setCenter({ X0 + xL, cy });
    m_rightThumb->setCenter({ X0 + xR, cy });
}

void SliderWithProgress::describe(fnd::Dictionary& out) const
{
    ui::Control::describe(out);
    out["modeDisp"] = std::int64_t(m_modeDisp);
    out["minValue"] = m_minValue;
    out["maxValue"] = m_maxValue;
    out["currentProgressValue"] = m_currentProgressValue;
    out["leftValue"] = double(m_leftValue);
    out["rightValue"] = double(m_rightValue);
}

// --- Seeking ------------------------------------------------------------------------------------------------------

void SliderWithProgress::seekTo(ui::Touch const& touch)
{
    if (m_modeDisp != 0)
        return;
    double const width = bounds().width();
    // Written as a negation so that NaN is turned away along with zero and negative widths.
    if (!(width > 0))
        return;
    // The minimum is not added: the screens keep it at 0 while seeking.
    setCurrentProgressValue((m_maxValue - m_minValue) * (touch.locationIn(this).x / width));
    sendActionsForControlEvents(ui::ValueChanged);
}

bool SliderWithProgress::beginTracking(ui::Touch const& touch)
{
    seekTo(touch);
    return true;
}

bool SliderWithProgress::continueTracking(ui::Touch const& touch)
{
    seekTo(touch);
    return true;
}

// Nothing is left to do, as each touch before this has already set the value and sent its event.
void SliderWithProgress::endTracking(ui::Touch const&) {}

// --- Markers ------------------------------------------------------------------------------------------------------

bool SliderWithProgress::markersLocked() const
{
    // Without a view controller the markers are free to move.
    return m_viewController && m_viewController->eAudioState() == kAudioRecording;
}

void SliderWithProgress::dragStep(bool left)
{
    auto& pan = left ? *m_leftPan : *m_rightPan;
    // A slider no wider than its thumb has no track to drag along: nothing moves.
    double const track = bounds().width() - m_thumbSize;
    // Converts points to values: 3 points on a 300 point track with a span of 60000 give 600.
    double const step = track > 0 ? (m_maxValue - m_minValue) * (pan.translationIn(this).x / track) : 0;
    if (track > 0 && std::isfinite(step)) {
        // Comparing floats exactly works because a clamped marker receives the very value of the
        // other. With both at 40, dragging left by +5 takes right to 45 and then left to 45; by
        // -5, right is held at 40 and only left moves, to 35.
        bool const together = m_leftValue == m_rightValue;
        // Coincident markers move as one toward each other's side; the other one moves first so that the
        // clamping lets the dragged one follow.
        if (left) {
            if (together)
                setRightValue(m_rightValue + step);
            setLeftValue(m_leftValue + step);
        } else {
            if (together)
                setLeftValue(m_leftValue + step);
            setRightValue(m_rightValue + step);
        }
    }
    // Makes the next translation count from here; otherwise the distance already applied would be
    // added again.
    pan.setTranslation({ 0, 0 }, this);
    sendActionsForControlEvents(ui::ValueChanged);
    if (m_viewController)
        m_viewController->updateAppendTimes();
}

void SliderWithProgress::handleLeftPan(ui::GestureRecognizer& pan)
{
    using State = ui::GestureRecognizer::State;
    if (markersLocked())
        return;
    switch (pan.state()) {
    case State::Began:
    case State::Changed:
        dragStep(true);
        break;
    case State::Ended:
        if (m_viewController)
            m_viewController->refreshTimesForAppendState();
        break;
    default:
        break;
    }
}

void SliderWithProgress::handleRightPan(ui::GestureRecognizer& pan)
{
    using State = ui::GestureRecognizer::State;
    if (markersLocked())
        return;
    switch (pan.state()) {
    case State::Began:
        // Sent before the first step, so listeners hear of the press before the first
        // ValueChanged. The left marker sends no such pair of press and release events.
        sendActionsForControlEvents(ui::TouchDown);
        dragStep(false);
        break;
    case State::Changed:
        dragStep(false);
        break;
    case State::Ended:
        if (m_viewController)
            m_viewController->refreshTimesForAppendState();
        sendActionsForControlEvents(ui::TouchUpOutside);
        break;
    default:
        break;
    }
}
