#pragma once
#include <memory>
#include <optional>

#include "ui/UI.h"

class VORNMP3MurmurcaseViewControlleriPhone;

// The bar under the transport of the main and bookmarks screens: a position bar that a tap or drag seeks (display
// mode 0), two draggable markers choosing a point or a range (mode 1), or a read-only highlighted segment (mode 2).
// Values are times in the unit the screen chooses; the control knows nothing of files or audio. Marker drags are
// reported to the owning screen (updateAppendTimes per step, refreshTimesForAppendState at the end) and as control
// events: ValueChanged on every seek or drag step, TouchDown when a right-marker drag begins, TouchUpOutside when
// it ends. The screen owns the control; the control's pointer back to it is not owned. Main thread.
class SliderWithProgress : public ui::Control {
public:
    static constexpr double kThumbSize = 16;

    explicit SliderWithProgress(ui::Rect frame = {});
    ~SliderWithProgress() override;
    char const* className() const override { return "SliderWithProgress"; }

    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }
    double currentProgressValue() const { return m_currentProgressValue; }
    double leftValue() const { return m_leftValue; }
    double rightValue() const { return m_rightValue; }
    // The span is stored as given; the markers and the progress are not clamped to it again.
    void setMinValue(double value);
    void setMaxValue(double value);
    // Clamped to the span.
    void setCurrentProgressValue(double value);
    // The left marker stays within [min, right], the right one within [left, max].
    void setLeftValue(double value);
    void setRightValue(double value);
    // Both markers as given, unclamped.
    void setLeftAndRight(double left, double right);
    // Span 0 to 1, progress 0, both markers at 1; the caller sets the real values next.
    void reinit();

    bool showThumbs() const;
    void setShowThumbs(bool shown);
    bool showRange() const;
    void setShowRange(bool shown);
    bool showProgress() const;
    void setShowProgress(bool shown);

    // 0 progress, 1 range with markers, 2 range without markers; any other value keeps the mode.
    void setDisplayMode(int mode);
    int modeDisp() const { return m_modeDisp; }
    // The marker images of the current skin and device.
    void reSkin();
    // The thumb size the geometry uses: 16 with markers, 0 without.
    double thumbSize() const { return m_thumbSize; }

    VORNMP3MurmurcaseViewControlleriPhone* viewController() const { return m_viewController; }
    void setViewController(VORNMP3MurmurcaseViewControlleriPhone* controller) { m_viewController = controller; }

    ui::ImageView& slider() const { return *m_slider; }
    ui::ImageView& progressImage() const { return *m_progressImage; }
    ui::ImageView& rangeImage() const { return *m_rangeImage; }
    ui::ImageView& leftThumb() const { return *m_leftThumb; }
    ui::ImageView& rightThumb() const { return *m_rightThumb; }
    ui::PanGestureRecognizer& leftPan() const { return *m_leftPan; }
    ui::PanGestureRecognizer& rightPan() const { return *m_rightPan; }

    void layoutSubviews() override;
    void describe(fnd::Dictionary& out) const override;

protected:
    bool beginTracking(ui::Touch const& touch) override;
    bool continueTracking(ui::Touch const& touch) override;
    void endTracking(ui::Touch const& touch) override;

private:
    // What of the values layoutSubviews shows: where the markers stand, the progress's width, which bars show.
    struct Geometry {
        double left = 0, right = 0, progress = 0;
        bool rangeShown = false, progressShown = false;
        bool operator==(Geometry const&) const = default;
    };
    Geometry geometry() const;
    void valuesChanged();
    void setup();
    void seekTo(ui::Touch const& touch);
    void handleLeftPan(ui::GestureRecognizer& pan);
    void handleRightPan(ui::GestureRecognizer& pan);
    // One marker drag step; `left` names the marker dragged.
    void dragStep(bool left);
    bool markersLocked() const;

    std::shared_ptr<ui::ImageView> m_slider;
    std::shared_ptr<ui::ImageView> m_progressImage;
    std::shared_ptr<ui::ImageView> m_rangeImage;
    double m_minValue = 0;
    double m_maxValue = 0;
    double m_currentProgressValue = 0;
    float m_leftValue = 0;
    float m_rightValue = 0;
    double m_thumbSize = kThumbSize;
    int m_modeDisp = 0;
    bool m_modeSet = false;
    bool m_isIpad = false;
    float m_numberOfSystem = 0;
    VORNMP3MurmurcaseViewControlleriPhone* m_viewController = nullptr;
    std::optional<Geometry> m_laidOut;   // as the last layout placed it
    std::shared_ptr<ui::ImageView> m_leftThumb;
    std::shared_ptr<ui::ImageView> m_rightThumb;
    std::shared_ptr<ui::PanGestureRecognizer> m_leftPan;
    std::shared_ptr<ui::PanGestureRecognizer> m_rightPan;
};
