#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/Font.h"
#include "ui/Image.h"
#include "ui/View.h"

namespace ui {

class Label;
class ImageView;

enum ControlEvents : unsigned {
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    PrimaryActionTriggered = 1 << 13,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllTouchEvents = 0x00000FFF,
    AllEditingEvents = 0x000F0000,
    AllEvents = 0xFFFFFFFF,
};

// Combinable; Normal is 0.
enum ControlState : unsigned {
    StateNormal = 0,
    StateHighlighted = 1 << 0,
    StateDisabled = 1 << 1,
    StateSelected = 1 << 2,
};

enum class HorizontalAlignment { Center, Left, Right, Fill };
enum class VerticalAlignment { Center, Top, Bottom, Fill };

// A view that tracks touches and sends actions for control events through one target-action path: a touch, a
// test's tap and the host's click all end in sendActionsForControlEvents. Touch up counts as inside within 70
// points of the bounds, as on the phone. Main thread.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;
    char const* className() const override { return "Control"; }

    // `target` identifies the action for removeTarget; it is not owned. Actions run in the order added.
    void addTarget(void const* target, Action action, unsigned events);
    void removeTarget(void const* target, unsigned events = AllEvents);
    bool hasActions(unsigned events) const;
    virtual void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }
    HorizontalAlignment contentHorizontalAlignment() const { return m_hAlign; }
    void setContentHorizontalAlignment(HorizontalAlignment a) { m_hAlign = a; }
    VerticalAlignment contentVerticalAlignment() const { return m_vAlign; }
    void setContentVerticalAlignment(VerticalAlignment a) { m_vAlign = a; }

    bool takesTouches() const override;
    void touchesBegan(Touch const& touch) override;
    void touchesMoved(Touch const& touch) override;
    void touchesEnded(Touch const& touch) override;
    void touchesCancelled(Touch const& touch) override;

    void describe(fnd::Dictionary& out) const override;

protected:
    // Tracking hooks: answer false from begin/continue to stop tracking.
    virtual bool beginTracking(Touch const& touch);
    virtual bool continueTracking(Touch const& touch);
    virtual void endTracking(Touch const& touch);
    virtual void cancelTracking();
    bool isInsideForTracking(Point local) const;

private:
    struct Target {
        void const* target;
        Action action;
        unsigned events;
    };
    std::vector<Target> m_targets;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    bool m_touchInside = false;
    bool m_touchActive = false;
    HorizontalAlignment m_hAlign = HorizontalAlignment::Center;
    VerticalAlignment m_vAlign = VerticalAlignment::Center;
};

// Per-state values with the phone's fallback: the exact state, else Normal.
template <typename T>
class StateTable {
public:
    void set(unsigned state, std::optional<T> value)
    {
        if (value)
            m_values[state] = std::move(*value);
        else
            m_values.erase(state);
    }
    std::optional<T> exact(unsigned state) const
    {
        auto it = m_values.find(state);
        return it == m_values.end() ? std::nullopt : std::optional<T>(it->second);
    }
    std::optional<T> get(unsigned state) const
    {
        if (auto v = exact(state))
            return v;
        return exact(StateNormal);
    }

private:
    std::map<unsigned, T> m_values;
};

// A button: title, title colour, image and background image per state, target-actions for its touches.
class Button : public Control {
public:
    enum class Type { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

    explicit Button(Rect frame = {}, Type type = Type::Custom);
    ~Button() override;
    static std::shared_ptr<Button> make(Type type = Type::Custom) { return std::make_shared<Button>(Rect {}, type); }
    char const* className() const override { return "Button"; }

    Type buttonType() const { return m_type; }

    void setTitle(std::string const& title, unsigned state = StateNormal);
    std::string title(unsigned state = StateNormal) const;
    std::string currentTitle() const { return title(state()); }
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state = StateNormal);
    std::optional<AttributedString> attributedTitle(unsigned state = StateNormal) const;
    void setTitleColor(Color color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    Color currentTitleColor() const { return titleColor(state()); }
    void setTitleShadowColor(Color color, unsigned state = StateNormal);
    Color titleShadowColor(unsigned state = StateNormal) const;
    void setImage(Image image, unsigned state = StateNormal);
    Image image(unsigned state = StateNormal) const;
    Image currentImage() const { return image(state()); }
    void setBackgroundImage(Image image, unsigned state = StateNormal);
    Image backgroundImage(unsigned state = StateNormal) const;
    Image currentBackgroundImage() const { return backgroundImage(state()); }

    // The label that shows the title (its font, alignment, lines); its text follows the current title.
    Label& titleLabel();
    Label const& titleLabel() const;
    ImageView& imageView();

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets i) { m_contentInsets = i; setNeedsLayout(); }
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets i) { m_titleInsets = i; setNeedsLayout(); }
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets i) { m_imageInsets = i; setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return m_adjustsWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool a) { m_adjustsWhenHighlighted = a; }
    bool adjustsImageWhenDisabled() const { return m_adjustsWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool a) { m_adjustsWhenDisabled = a; }
    bool showsTouchWhenHighlighted() const { return m_showsTouch; }
    void setShowsTouchWhenHighlighted(bool s) { m_showsTouch = s; }

    // Where the renderer draws the current image and title, in the button's bounds.
    Rect imageRect() const;
    Rect titleRect() const;
    Rect drawingBounds() const override;

    Size sizeThatFits(Size size) const override;
    void setHighlighted(bool h) override;
    void setSelected(bool s) override;
    void setEnabled(bool e) override;
    void describe(fnd::Dictionary& out) const override;

private:
    void refreshContent();

    Type m_type;
    Image m_drawnBackground;
    bool m_refreshed = false;
    StateTable<std::string> m_titles;
    StateTable<AttributedString> m_attributedTitles;
    StateTable<Color> m_titleColors;
    StateTable<Color> m_titleShadowColors;
    StateTable<Image> m_images;
    StateTable<Image> m_backgroundImages;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsWhenHighlighted = true;
    bool m_adjustsWhenDisabled = true;
    bool m_showsTouch = false;
};

// A slider: a float value between a minimum and a maximum, set by dragging its thumb. Sends ValueChanged while
// dragging (or at the end when not continuous) and the touch-up events at the end.
class Slider : public Control {
public:
    explicit Slider(Rect frame = {});
    char const* className() const override { return "Slider"; }

    float value() const { return m_value; }
    // Clamped to the range. Animated: the value is set at once and the animation ends after 0.3 s.
    virtual void setValue(float value, bool animated = false);
    float minimumValue() const { return m_min; }
    void setMinimumValue(float v);
    float maximumValue() const { return m_max; }
    void setMaximumValue(float v);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }

    void setThumbImage(Image image, unsigned state = StateNormal) { m_thumbImages.set(state, std::move(image)); setNeedsDisplay(); }
    Image thumbImage(unsigned state = StateNormal) const { return m_thumbImages.get(state).value_or(Image {}); }
    Image currentThumbImage() const { return thumbImage(state()); }
    void setMinimumTrackImage(Image image, unsigned state = StateNormal) { m_minTrackImages.set(state, std::move(image)); setNeedsDisplay(); }
    Image minimumTrackImage(unsigned state = StateNormal) const { return m_minTrackImages.get(state).value_or(Image {}); }
    void setMaximumTrackImage(Image image, unsigned state = StateNormal) { m_maxTrackImages.set(state, std::move(image)); setNeedsDisplay(); }
    Image maximumTrackImage(unsigned state = StateNormal) const { return m_maxTrackImages.get(state).value_or(Image {}); }
    Image minimumValueImage() const { return m_minValueImage; }
    void setMinimumValueImage(Image i) { m_minValueImage = std::move(i); }
    Image maximumValueImage() const { return m_maxValueImage; }
    void setMaximumValueImage(Image i) { m_maxValueImage = std::move(i); }

    // Own tint, else the app-wide appearance, else the system's.
    Color minimumTrackTintColor() const;
    void setMinimumTrackTintColor(std::optional<Color> c) { m_minTint = c; setNeedsDisplay(); }
    Color maximumTrackTintColor() const;
    void setMaximumTrackTintColor(std::optional<Color> c) { m_maxTint = c; setNeedsDisplay(); }
    Color thumbTintColor() const;
    void setThumbTintColor(std::optional<Color> c) { m_thumbTint = c; setNeedsDisplay(); }

    // Geometry the renderer and the touch tracking share, in bounds coordinates.
    virtual Rect trackRect() const;
    virtual Rect thumbRect() const;
    Rect drawingBounds() const override;
    Size thumbSize() const;
    // The value under an x position of the track.
    float valueForX(double x) const;

    void describe(fnd::Dictionary& out) const override;

protected:
    bool beginTracking(Touch const& touch) override;
    bool continueTracking(Touch const& touch) override;
    void endTracking(Touch const& touch) override;
    void cancelTracking() override;

private:
    void trackTo(Point local);

    float m_value = 0;
    float m_min = 0;
    float m_max = 1;
    bool m_continuous = true;
    bool m_changedWhileTracking = false;
    double m_grabOffset = 0;
    StateTable<Image> m_thumbImages;
    StateTable<Image> m_minTrackImages;
    StateTable<Image> m_maxTrackImages;
    Image m_minValueImage;
    Image m_maxValueImage;
    std::optional<Color> m_minTint;
    std::optional<Color> m_maxTint;
    std::optional<Color> m_thumbTint;
};

// An on/off switch, 51 by 31 points. A tap toggles it and sends ValueChanged.
class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    char const* className() const override { return "Switch"; }

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const;
    void setOnTintColor(std::optional<Color> c) { m_onTint = c; setNeedsDisplay(); }
    Color offTintColor() const;   // the switch's tint
    void setOffTintColor(std::optional<Color> c) { m_offTint = c; setNeedsDisplay(); }
    Color thumbTintColor() const;
    void setThumbTintColor(std::optional<Color> c) { m_thumbTint = c; setNeedsDisplay(); }
    Image onImage() const { return m_onImage; }
    void setOnImage(Image i) { m_onImage = std::move(i); }
    Image offImage() const { return m_offImage; }
    void setOffImage(Image i) { m_offImage = std::move(i); }

    void setFrame(Rect frame) override;   // the size stays 51 by 31
    Size sizeThatFits(Size) const override { return { 51, 31 }; }
    void describe(fnd::Dictionary& out) const override;

protected:
    void endTracking(Touch const& touch) override;

private:
    bool m_on = false;
    std::optional<Color> m_onTint;
    std::optional<Color> m_offTint;
    std::optional<Color> m_thumbTint;
    Image m_onImage;
    Image m_offImage;
};

// Segments with titles or images; a tap selects one and sends ValueChanged. -1 means none selected.
class SegmentedControl : public Control {
public:
    static constexpr std::int64_t kNoSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {});
    char const* className() const override { return "SegmentedControl"; }

    std::size_t numberOfSegments() const { return m_segments.size(); }
    void insertSegment(std::string title, std::size_t index, bool animated = false);
    void insertSegment(Image image, std::size_t index, bool animated = false);
    void removeSegment(std::size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, std::size_t index);
    std::string titleForSegment(std::size_t index) const;
    void setImage(Image image, std::size_t index);
    Image imageForSegment(std::size_t index) const;
    void setEnabled(bool enabled, std::size_t index);
    bool isEnabledForSegment(std::size_t index) const;
    void setWidth(double width, std::size_t index);   // 0: share the width equally
    double widthForSegment(std::size_t index) const;
    std::int64_t selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(std::int64_t index);   // sends nothing, as on the phone
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool m) { m_momentary = m; }
    using Control::setEnabled;

    Rect rectForSegment(std::size_t index) const;
    void describe(fnd::Dictionary& out) const override;

protected:
    void endTracking(Touch const& touch) override;

private:
    struct Segment {
        std::string title;
        Image image;
        bool enabled = true;
        double width = 0;
    };
    std::vector<Segment> m_segments;
    std::int64_t m_selected = kNoSegment;
    bool m_momentary = false;
};

// A picker of dates, times or a count-down duration. Sends ValueChanged when the person picks.
class DatePicker : public Control {
public:
    enum class Mode { Time, Date, DateAndTime, CountDownTimer };

    explicit DatePicker(Rect frame = {});
    char const* className() const override { return "DatePicker"; }

    Mode datePickerMode() const { return m_mode; }
    void setDatePickerMode(Mode m) { m_mode = m; }
    fnd::Date date() const { return m_date; }
    void setDate(fnd::Date d, bool animated = false);
    // Count-down mode: seconds, a multiple of 60 (rounded down), below 24 hours.
    double countDownDuration() const { return m_countDown; }
    void setCountDownDuration(double seconds);
    int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int m) { m_minuteInterval = m; }

    // The person turns the wheels to a value: set and send ValueChanged.
    void pickDate(fnd::Date d);
    void pickCountDownDuration(double seconds);

    void describe(fnd::Dictionary& out) const override;

private:
    Mode m_mode = Mode::DateAndTime;
    fnd::Date m_date;
    double m_countDown = 0;
    int m_minuteInterval = 1;
};

}
