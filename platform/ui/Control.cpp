/*
 * Turns touches into control events, and keeps the state, layout and values of the controls built
 * on that. Control follows a touch from touchesBegan through touchesMoved to touchesEnded or
 * touchesCancelled, and on the way calls the tracking hooks in which sliders, switches and
 * segmented controls change their values. They then send ValueChanged to the registered targets,
 * while their plain setters send nothing. Buttons instead push the title, image and colours of
 * their current state into a label and an image view. Slider and switch colours come from the
 * control itself, then the shared appearance, then a default.
 */
#include "ui/Control.h"

#include <algorithm>
#include <cmath>

#include "ui/Appearance.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

namespace {

// How far, in points, a finger may stray outside the bounds and still count as inside.
constexpr double kTrackingSlop = 70;

// An unnamed image gives a null value, which lets describe() leave the entry out.
fnd::Value imageEntry(Image const& image)
{
    return image.name().empty() ? fnd::Value() : fnd::Value(image.name());
}

}

// Control

void Control::addTarget(void const* target, Action action, unsigned events)
{
    m_targets.push_back({ target, std::move(action), events });
}

// Takes the events off each entry of the target, or of all targets when it is null. An entry goes
// only when no event is left: one for TouchDown and ValueChanged survives the removal of
// ValueChanged.
void Control::removeTarget(void const* target, unsigned events)
{
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        if (target == nullptr || it->target == target) {
            it->events &= ~events;
            if (it->events == 0) {
                it = m_targets.erase(it);
                continue;
            }
        }
        ++it;
    }
}

bool Control::hasActions(unsigned events) const
{
    return std::any_of(m_targets.begin(), m_targets.end(), [&](auto const& t) { return (t.events & events) != 0; });
}

void Control::sendActionsForControlEvents(unsigned events)
{
    // An action may release the last owner of this control, so it is held until the loop is done.
    // The copied list lets actions add or remove targets meanwhile; one removed during the send
    // still runs in this round.
    auto keep = weak_from_this().lock();
    auto targets = m_targets;
    for (auto& t : targets)
        if ((t.events & events) && t.action)
            t.action(*this);
}

void Control::setEnabled(bool e)
{
    // Disabling an already disabled control still goes on when a highlight is left over, so that
    // it gets cleared.
    if (e == m_enabled && (e || !m_highlighted))
        return;
    m_enabled = e;
    if (!e)
        m_highlighted = false;
    setNeedsDisplay();
}

void Control::setSelected(bool s)
{
    if (s == m_selected)
        return;
    m_selected = s;
    setNeedsDisplay();
}

void Control::setHighlighted(bool h)
{
    if (h == m_highlighted)
        return;
    m_highlighted = h;
    setNeedsDisplay();
}

// The flags combine, so a selected control that is disabled reports both bits.
unsigned Control::state() const
{
    unsigned s = StateNormal;
    if (m_highlighted)
        s |= StateHighlighted;
    if (!m_enabled)
        s |= StateDisabled;
    if (m_selected)
        s |= StateSelected;
    return s;
}

bool Control::takesTouches() const
{
    return m_enabled && View::takesTouches();
}

// A control from x 0 to 50 tracks from -70 to 120, so a slight slip of the finger does not lose
// the press.
bool Control::isInsideForTracking(Point p) const
{
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p);
}

bool Control::beginTracking(Touch const&)
{
    return true;
}

bool Control::continueTracking(Touch const&)
{
    return true;
}

void Control::endTracking(Touch const&) {}

void Control::cancelTracking() {}

void Control::touchesBegan(Touch const& touch)
{
    if (!m_enabled)
        return;
    auto keep = weak_from_this().lock();
    m_tracking = true;
    m_touchInside = true;
    setHighlighted(true);
    // A second or later tap sends TouchDownRepeat along with TouchDown, in one send.
    unsigned events = TouchDown | (touch.tapCount > 1 ? TouchDownRepeat : 0u);
    sendActionsForControlEvents(events);
    // When the hook answers false, only the tracking hooks stop; the touch stays active and still
    // sends its drag and up events.
    if (m_tracking)
        m_tracking = beginTracking(touch);
    m_touchActive = true;
}

void Control::touchesMoved(Touch const& touch)
{
    if (!m_touchActive)
        return;
    auto keep = weak_from_this().lock();
    bool inside = isInsideForTracking(touch.locationIn(this));
    unsigned events = inside ? TouchDragInside : TouchDragOutside;
    // Enter and exit are sent only when the finger crosses the edge, together with the drag event
    // of the new side. The highlight follows the same crossing.
    if (inside != m_touchInside) {
        events |= inside ? TouchDragEnter : TouchDragExit;
        setHighlighted(inside);
    }
    m_touchInside = inside;
    // The hook runs before the drag events go out, so their actions see the updated value.
    if (m_tracking)
        m_tracking = continueTracking(touch);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(Touch const& touch)
{
    if (!m_touchActive)
        return;
    auto keep = weak_from_this().lock();
    // Cleared before any action runs, so that an end or cancel arriving from inside one returns at
    // once.
    m_touchActive = false;
    bool inside = isInsideForTracking(touch.locationIn(this));
    m_touchInside = inside;
    setHighlighted(false);
    // The subclass settles its value first; a ValueChanged sent there therefore comes before the
    // touch-up event.
    if (m_tracking)
        endTracking(touch);
    m_tracking = false;
    sendActionsForControlEvents(inside ? TouchUpInside : TouchUpOutside);
}

// Ends the touch without an up event, so actions bound to TouchUpInside do not run.
void Control::touchesCancelled(Touch const&)
{
    if (!m_touchActive)
        return;
    auto keep = weak_from_this().lock();
    m_touchActive = false;
    setHighlighted(false);
    if (m_tracking)
        cancelTracking();
    m_tracking = false;
    sendActionsForControlEvents(TouchCancel);
}

void Control::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["enabled"] = m_enabled;
    out["selected"] = m_selected;
    if (m_highlighted)
        out["highlighted"] = true;
}

// Button

Button::Button(Rect frame, Type type)
    : Control(frame)
    , m_type(type)
    , m_titleLabel(std::make_shared<Label>())
    , m_imageView(std::make_shared<ImageView>())
{
    m_titleLabel->setFont(Font::system(15));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    if (type == Type::Custom)
        m_titleColors.set(StateNormal, Color::whiteColor());
    // Greyed and half transparent; as an exact entry for the disabled state it comes before the
    // tint in titleColor().
    if (type == Type::System)
        m_titleColors.set(StateDisabled, Color::white(0.5, 0.5));
    // These types have a fixed 22 point square; only the origin of the given frame counts.
    if (type == Type::DetailDisclosure || type == Type::InfoLight || type == Type::InfoDark || type == Type::ContactAdd)
        setFrame({ frame.origin, { 22, 22 } });
    refreshContent();
}

Button::~Button() = default;

void Button::setTitle(std::string const& title, unsigned st)
{
    m_titles.set(st, title);
    refreshContent();
}

// An attributed title found for the state wins over the plain one, and its bare text is returned.
std::string Button::title(unsigned st) const
{
    if (auto t = m_attributedTitles.get(st))
        return t->text;
    return m_titles.get(st).value_or(std::string {});
}

void Button::setAttributedTitle(std::optional<AttributedString> t, unsigned st)
{
    m_attributedTitles.set(st, std::move(t));
    refreshContent();
}

std::optional<AttributedString> Button::attributedTitle(unsigned st) const
{
    return m_attributedTitles.get(st);
}

void Button::setTitleColor(Color c, unsigned st)
{
    m_titleColors.set(st, c);
    refreshContent();
}

// A colour set for exactly this state comes first. A System button with no normal colour of its
// own then uses the tint, faded to alpha 0.2 while highlighted; setting a normal colour switches
// that off.
Color Button::titleColor(unsigned st) const
{
    if (auto c = m_titleColors.exact(st))
        return *c;
    if (m_type == Type::System && !(st & StateDisabled) && !m_titleColors.exact(StateNormal)) {
        Color tint = tintColor();
        return (st & StateHighlighted) ? tint.withAlpha(0.2) : tint;
    }
    return m_titleColors.get(st).value_or(tintColor());
}

void Button::setTitleShadowColor(Color c, unsigned st)
{
    m_titleShadowColors.set(st, c);
}

Color Button::titleShadowColor(unsigned st) const
{
    return m_titleShadowColors.get(st).value_or(Color::clearColor());
}

void Button::setImage(Image image, unsigned st)
{
    m_images.set(st, std::move(image));
    refreshContent();
}

Image Button::image(unsigned st) const
{
    return m_images.get(st).value_or(Image {});
}

void Button::setBackgroundImage(Image image, unsigned st)
{
    m_backgroundImages.set(st, std::move(image));
    refreshContent();
}

Image Button::backgroundImage(unsigned st) const
{
    return m_backgroundImages.get(st).value_or(Image {});
}

Label& Button::titleLabel()
{
    return *m_titleLabel;
}

Label const& Button::titleLabel() const
{
    return *m_titleLabel;
}

ImageView& Button::imageView()
{
    return *m_imageView;
}

// Brings the label and image view in line with the current state and asks for a redraw only if
// something changed. Setters that affect the content call it after storing their value.
void Button::refreshContent()
{
    // The title label and image view hold what is drawn; their generations tell whether any of it changed.
    Rect before = drawingBounds();
    unsigned generations = m_titleLabel->displayGeneration() + m_imageView->displayGeneration();
    unsigned st = state();
    if (auto at = m_attributedTitles.get(st))
        m_titleLabel->setAttributedText(*at);
    else
        m_titleLabel->setText(title(st));
    m_titleLabel->setTextColor(titleColor(st));
    m_imageView->setImage(image(st));
    m_imageView->setFrame(imageRect());
    m_titleLabel->setFrame(titleRect());
    // Neither view holds the background, so it is compared separately with the one last seen.
    // m_refreshed makes the first call ask for a redraw whatever the comparison says.
    Image background = currentBackgroundImage();
    if (generations == m_titleLabel->displayGeneration() + m_imageView->displayGeneration()
        && background == m_drawnBackground && m_refreshed)
        return;
    m_refreshed = true;
    m_drawnBackground = background;
    // The image of the state before may reach past the bounds.
    setNeedsDisplayInRect(before);
    setNeedsDisplay();
}

// A large image or shifted insets can put the content outside the button, so its frames count as
// drawn area too.
Rect Button::drawingBounds() const
{
    return Control::drawingBounds().united(m_imageView->frame()).united(m_titleLabel->frame());
}

// Image and title form one row with the image first, placed as a whole. In a 100 wide button
// without insets, a 20 wide image and a 40 wide title take 60, so the image starts at 20 and the
// title at 40.
Rect Button::imageRect() const
{
    Rect content = bounds().inset(m_contentInsets);
    Image img = currentImage();
    Size is = img.isNull() ? Size {} : img.size();
    std::string t = currentTitle();
    double tw = t.empty() ? 0 : TextMeasure::size(t, m_titleLabel->font()).width;
    double total = is.width + tw;
    double x = content.midX() - total / 2;
    if (contentHorizontalAlignment() == HorizontalAlignment::Left)
        x = content.minX();
    else if (contentHorizontalAlignment() == HorizontalAlignment::Right)
        x = content.maxX() - total;
    double y = content.midY() - is.height / 2;
    if (contentVerticalAlignment() == VerticalAlignment::Top)
        y = content.minY();
    else if (contentVerticalAlignment() == VerticalAlignment::Bottom)
        y = content.maxY() - is.height;
    Rect r { x, y, is.width, is.height };
    // Fill stretches the image only when there is no title beside it, and for each direction
    // separately.
    if (contentHorizontalAlignment() == HorizontalAlignment::Fill && t.empty())
        r = { content.minX(), r.y(), content.width(), r.height() };
    if (contentVerticalAlignment() == VerticalAlignment::Fill && t.empty())
        r = { r.x(), content.minY(), r.width(), content.height() };
    // The insets move the image without resizing it: left 10 and right 4 shift it by 6, and equal
    // ones cancel out.
    return r.offsetBy(m_imageInsets.left - m_imageInsets.right, m_imageInsets.top - m_imageInsets.bottom);
}

Rect Button::titleRect() const
{
    Rect content = bounds().inset(m_contentInsets);
    std::string t = currentTitle();
    // An empty title still gets a position, the centre of the content, with no size.
    if (t.empty())
        return { content.midX(), content.midY(), 0, 0 };
    Size ts = TextMeasure::size(t, m_titleLabel->font());
    Image img = currentImage();
    double iw = img.isNull() ? 0 : img.size().width;
    // The title gets what the image leaves: beside a 30 wide image in 100 points, a 90 wide title
    // is cut to 70.
    double available = std::max(0.0, content.width() - iw);
    ts.width = std::min(ts.width, available);
    double total = iw + ts.width;
    double x = content.midX() - total / 2;
    if (contentHorizontalAlignment() == HorizontalAlignment::Left)
        x = content.minX();
    else if (contentHorizontalAlignment() == HorizontalAlignment::Right)
        x = content.maxX() - total;
    double y = content.midY() - ts.height / 2;
    if (contentVerticalAlignment() == VerticalAlignment::Top)
        y = content.minY();
    else if (contentVerticalAlignment() == VerticalAlignment::Bottom)
        y = content.maxY() - ts.height;
    Rect r { x + iw, y, ts.width, ts.height };
    return r.offsetBy(m_titleInsets.left - m_titleInsets.right, m_titleInsets.top - m_titleInsets.bottom);
}

// Ignores the offered size. A 40 by 18 title with a 20 by 20 image and no insets needs 60 by 20; a
// System button with a title is at least 30 high, and a background image sets a minimum in both
// directions.
Size Button::sizeThatFits(Size) const
{
    std::string t = currentTitle();
    Size ts = t.empty() ? Size {} : TextMeasure::size(t, m_titleLabel->font());
    Image img = currentImage();
    Size is = img.isNull() ? Size {} : img.size();
    Image bg = currentBackgroundImage();
    Size bs = bg.isNull() ? Size {} : bg.size();
    double w = ts.width + is.width + m_contentInsets.left + m_contentInsets.right;
    double h = std::max(ts.height, is.height) + m_contentInsets.top + m_contentInsets.bottom;
    if (m_type == Type::System && !t.empty())
        h = std::max(h, 30.0);
    return { std::max(w, bs.width), std::max(h, bs.height) };
}

void Button::setHighlighted(bool h)
{
    // The base class goes first because refreshContent() picks the content by the state it sets.
    Control::setHighlighted(h);
    refreshContent();
}

void Button::setSelected(bool s)
{
    Control::setSelected(s);
    refreshContent();
}

void Button::setEnabled(bool e)
{
    Control::setEnabled(e);
    refreshContent();
}

void Button::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    std::string t = currentTitle();
    if (!t.empty())
        out["text"] = t;
    Image img = currentImage();
    Image bg = currentBackgroundImage();
    // The background's name stands in when the image has none, so a button made only of a
    // background still shows an image entry.
    if (!img.name().empty())
        out["image"] = img.name();
    else if (!bg.name().empty())
        out["image"] = bg.name();
    if (!bg.name().empty())
        out["backgroundImage"] = bg.name();
}

// Slider

Slider::Slider(Rect frame)
    : Control(frame)
{
    // A frame without height gets the standard 31 points.
    if (frame.height() <= 0)
        setFrame({ frame.origin, { frame.width(), 31 } });
}

void Slider::setValue(float v, bool animated)
{
    (void)animated;
    // std::clamp requires a lower bound that is not above the upper one, hence the sorting.
    float lo = std::min(m_min, m_max);
    float hi = std::max(m_min, m_max);
    m_value = std::clamp(v, lo, hi);
    setNeedsDisplay();
}

void Slider::setMinimumValue(float v)
{
    m_min = v;
    // Raising the minimum past the maximum takes the maximum along: with a range of 0 to 1, a
    // minimum of 5 makes both 5. Setting the value again then pulls it into the new range.
    if (m_max < m_min)
        m_max = m_min;
    setValue(m_value);
}

void Slider::setMaximumValue(float v)
{
    m_max = v;
    // The mirror case, where the minimum follows a lower maximum down.
    if (m_min > m_max)
        m_min = m_max;
    setValue(m_value);
}

Color Slider::minimumTrackTintColor() const
{
    if (m_minTint)
        return *m_minTint;
    if (auto c = Appearance::shared().sliders.minimumTrackTintColor)
        return *c;
    return tintColor();
}

Color Slider::maximumTrackTintColor() const
{
    if (m_maxTint)
        return *m_maxTint;
    if (auto c = Appearance::shared().sliders.maximumTrackTintColor)
        return *c;
    return Color::rgb255(183, 183, 183);
}

Color Slider::thumbTintColor() const
{
    if (m_thumbTint)
        return *m_thumbTint;
    if (auto c = Appearance::shared().sliders.thumbTintColor)
        return *c;
    return Color::whiteColor();
}

Size Slider::thumbSize() const
{
    Image img = currentThumbImage();
    // The appearance's thumb image is used only when the slider has none; with neither, the thumb
    // is 28 points square.
    if (img.isNull() && !Appearance::shared().sliders.thumbImage.isNull())
        img = Appearance::shared().sliders.thumbImage;
    if (!img.isNull())
        return img.size();
    return { 28, 28 };
}

Rect Slider::trackRect() const
{
    Rect b = bounds();
    // Each value image takes its width plus a gap of 4: in a 200 wide slider, a 20 wide minimum
    // image leaves a track from 24 that is 176 wide.
    double left = m_minValueImage.isNull() ? 0 : m_minValueImage.size().width + 4;
    double right = m_maxValueImage.isNull() ? 0 : m_maxValueImage.size().width + 4;
    double h = 2;
    if (!minimumTrackImage().isNull())
        h = minimumTrackImage().size().height;
    return { b.x() + left, b.midY() - h / 2, std::max(0.0, b.width() - left - right), h };
}

// The thumb may be taller than the slider, so it is added to the redrawn area.
Rect Slider::drawingBounds() const
{
    return Control::drawingBounds().united(thumbRect());
}

Rect Slider::thumbRect() const
{
    Rect track = trackRect();
    Size ts = thumbSize();
    double span = m_max - m_min;
    // With equal limits there is no range to divide by, and the thumb rests at the left end.
    double fraction = span > 0 ? (m_value - m_min) / span : 0;
    // The centre travels the track less one thumb width, so the thumb stays within the ends. On a
    // 200 wide track from 0, a 28 wide thumb at half the range has its centre at 14 + 172 / 2 =
    // 100.
    double cx = track.x() + ts.width / 2 + std::max(0.0, track.width() - ts.width) * fraction;
    return { cx - ts.width / 2, bounds().midY() - ts.height / 2, ts.width, ts.height };
}

// The inverse of thumbRect(): on that same track, x 100 gives (100 - 14) / 172, half the range.
// Positions beyond the ends give the limits, and a track no wider than the thumb gives the
// minimum.
float Slider::valueForX(double x) const
{
    Rect track = trackRect();
    Size ts = thumbSize();
    double usable = track.width() - ts.width;
    double fraction = usable > 0 ? (x - track.x() - ts.width / 2) / usable : 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return float(m_min + (m_max - m_min) * fraction);
}

bool Slider::beginTracking(Touch const& touch)
{
    Point p = touch.locationIn(this);
    // The thumb can be grabbed up to 10 points outside its edge. A touch elsewhere on the track is
    // refused, so it does not make the value jump.
    Rect thumb = thumbRect().insetBy(-10, -10);
    if (!thumb.contains(p))
        return false;
    // Remembers how far from the centre the thumb was taken. Grabbed 5 points to the right, a
    // finger at 115 puts the centre at 110, and the thumb does not jump at the first move.
    m_grabOffset = p.x - thumbRect().midX();
    m_changedWhileTracking = false;
    return true;
}

void Slider::trackTo(Point local)
{
    float v = valueForX(local.x - m_grabOffset);
    // No event goes out for a move that leaves the value as it was, such as dragging on past an
    // end.
    if (v == m_value)
        return;
    setValue(v);
    m_changedWhileTracking = true;
    if (m_continuous)
        sendActionsForControlEvents(ValueChanged);
}

bool Slider::continueTracking(Touch const& touch)
{
    trackTo(touch.locationIn(this));
    return true;
}

void Slider::endTracking(Touch const& touch)
{
    // The last position is applied before the event. A slider that is not continuous sends its one
    // ValueChanged here, and only if the value moved during the drag.
    trackTo(touch.locationIn(this));
    if (!m_continuous && m_changedWhileTracking)
        sendActionsForControlEvents(ValueChanged);
    m_changedWhileTracking = false;
}

void Slider::cancelTracking()
{
    // A cancelled drag keeps the value it had reached, so the targets must still hear of it.
    if (!m_continuous && m_changedWhileTracking)
        sendActionsForControlEvents(ValueChanged);
    m_changedWhileTracking = false;
}

void Slider::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    out["value"] = double(m_value);
    out["minimumValue"] = double(m_min);
    out["maximumValue"] = double(m_max);
    if (auto v = imageEntry(currentThumbImage()); !v.isNull())
        out["image"] = v;
}

// Switch

Switch::Switch(Rect frame)
    : Control({ frame.origin, { 51, 31 } })
{
}

void Switch::setOn(bool on, bool animated)
{
    (void)animated;
    m_on = on;
    setNeedsDisplay();
}

Color Switch::onTintColor() const
{
    if (m_onTint)
        return *m_onTint;
    if (auto c = Appearance::shared().switches.onTintColor)
        return *c;
    return Color::rgb255(76, 217, 100);
}

Color Switch::offTintColor() const
{
    if (m_offTint)
        return *m_offTint;
    if (auto c = Appearance::shared().switches.tintColor)
        return *c;
    return Color::white(0.9);
}

Color Switch::thumbTintColor() const
{
    if (m_thumbTint)
        return *m_thumbTint;
    if (auto c = Appearance::shared().switches.thumbTintColor)
        return *c;
    return Color::whiteColor();
}

// Only the origin is taken; a switch is 51 by 31 whatever size is asked for.
void Switch::setFrame(Rect frame)
{
    Control::setFrame({ frame.origin, { 51, 31 } });
}

void Switch::endTracking(Touch const& touch)
{
    // Lifting the finger beyond the tracking margin leaves the switch as it was.
    if (!isInsideForTracking(touch.locationIn(this)))
        return;
    // Flipped before the event, so that actions read the new state.
    setOn(!m_on, true);
    sendActionsForControlEvents(ValueChanged);
}

void Switch::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    out["on"] = m_on;
}

// SegmentedControl

SegmentedControl::SegmentedControl(std::vector<std::string> titles)
    : Control(Rect { 0, 0, 0, 29 })
{
    for (auto& t : titles)
        m_segments.push_back({ std::move(t), {}, true, 0 });
    double w = 0;
    // Text width plus 16, but at least 40: a 30 wide title gets 46, a 20 wide one 40.
    for (auto const& s : m_segments)
        w += std::max(40.0, TextMeasure::width(s.title, Font::system(13)) + 16);
    setFrame({ 0, 0, w, 29 });
}

void SegmentedControl::insertSegment(std::string title, std::size_t index, bool)
{
    // An index past the end appends.
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + std::ptrdiff_t(index), Segment { std::move(title), {}, true, 0 });
    // The selection stays with its segment: with segment 1 selected, an insert at 0 makes it 2.
    if (m_selected >= std::int64_t(index))
        ++m_selected;
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(Image image, std::size_t index, bool)
{
    index = std::min(index, m_segments.size());
    m_segments.insert(m_segments.begin() + std::ptrdiff_t(index), Segment { {}, std::move(image), true, 0 });
    if (m_selected >= std::int64_t(index))
        ++m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeSegment(std::size_t index, bool)
{
    if (index >= m_segments.size())
        return;
    m_segments.erase(m_segments.begin() + std::ptrdiff_t(index));
    // Removing the selected segment leaves none selected; removing one before it moves the index
    // down by one.
    if (m_selected == std::int64_t(index))
        m_selected = kNoSegment;
    else if (m_selected > std::int64_t(index))
        --m_selected;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selected = kNoSegment;
}

void SegmentedControl::setTitle(std::string title, std::size_t index)
{
    if (index < m_segments.size()) {
        m_segments[index].title = std::move(title);
        // A segment shows either a title or an image, so setting one drops the other.
        m_segments[index].image = {};
    }
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegment(std::size_t index) const
{
    return index < m_segments.size() ? m_segments[index].title : std::string {};
}

void SegmentedControl::setImage(Image image, std::size_t index)
{
    if (index < m_segments.size()) {
        m_segments[index].image = std::move(image);
        m_segments[index].title.clear();
    }
    setNeedsDisplay();
}

Image SegmentedControl::imageForSegment(std::size_t index) const
{
    return index < m_segments.size() ? m_segments[index].image : Image {};
}

void SegmentedControl::setEnabled(bool enabled, std::size_t index)
{
    if (index < m_segments.size())
        m_segments[index].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(std::size_t index) const
{
    return index < m_segments.size() && m_segments[index].enabled;
}

void SegmentedControl::setWidth(double width, std::size_t index)
{
    if (index < m_segments.size())
        m_segments[index].width = width;
}

double SegmentedControl::widthForSegment(std::size_t index) const
{
    return index < m_segments.size() ? m_segments[index].width : 0;
}

void SegmentedControl::setSelectedSegmentIndex(std::int64_t index)
{
    // An index outside the segments clears the selection.
    m_selected = (index >= 0 && index < std::int64_t(m_segments.size())) ? index : kNoSegment;
    setNeedsDisplay();
}

// Segments with a width above 0 keep it and the others share the rest equally. In 300 points with
// widths 60, 0 and 0, the last two get 120 each and the third starts at 180.
Rect SegmentedControl::rectForSegment(std::size_t index) const
{
    if (index >= m_segments.size())
        return {};
    double fixed = 0;
    int flexible = 0;
    for (auto const& s : m_segments) {
        if (s.width > 0)
            fixed += s.width;
        else
            ++flexible;
    }
    // Never negative, even when the fixed widths exceed the bounds.
    double share = flexible > 0 ? std::max(0.0, bounds().width() - fixed) / flexible : 0;
    double x = 0;
    for (std::size_t i = 0; i < index; ++i)
        x += m_segments[i].width > 0 ? m_segments[i].width : share;
    double w = m_segments[index].width > 0 ? m_segments[index].width : share;
    return { x, 0, w, bounds().height() };
}

// The segment under the finger when it lifts counts, wherever the touch began. A release outside
// the segments or on a disabled one changes nothing.
void SegmentedControl::endTracking(Touch const& touch)
{
    Point p = touch.locationIn(this);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (!rectForSegment(i).contains(p))
            continue;
        if (!m_segments[i].enabled)
            return;
        bool changed = m_selected != std::int64_t(i);
        m_selected = std::int64_t(i);
        setNeedsDisplay();
        // Touching the selected segment again is reported only by a momentary control. That one
        // drops its selection after the send, so actions can still read the index.
        if (changed || m_momentary)
            sendActionsForControlEvents(ValueChanged);
        if (m_momentary)
            m_selected = kNoSegment;
        return;
    }
}

void SegmentedControl::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    fnd::Array titles;
    for (auto const& s : m_segments)
        titles.push_back(s.title.empty() ? fnd::Value(s.image.name()) : fnd::Value(s.title));
    out["segments"] = titles;
    out["selectedSegmentIndex"] = m_selected;
}

// DatePicker

DatePicker::DatePicker(Rect frame)
    : Control(frame.isEmpty() ? Rect { frame.x(), frame.y(), 320, 216 } : frame)
    , m_date(fnd::Date::now())
{
}

void DatePicker::setDate(fnd::Date d, bool)
{
    m_date = d;
    setNeedsDisplay();
}

void DatePicker::setCountDownDuration(double seconds)
{
    // Kept to whole minutes from 0 to 23:59: 90 seconds become 60, and 100000 become 86340.
    double s = std::clamp(seconds, 0.0, 24 * 3600.0 - 60);
    m_countDown = std::floor(s / 60) * 60;
    setNeedsDisplay();
}

// Acts as a choice made by the user, setting the date and telling the targets; setDate() alone
// sends no event.
void DatePicker::pickDate(fnd::Date d)
{
    setDate(d);
    sendActionsForControlEvents(ValueChanged);
}

void DatePicker::pickCountDownDuration(double seconds)
{
    setCountDownDuration(seconds);
    sendActionsForControlEvents(ValueChanged);
}

void DatePicker::describe(fnd::Dictionary& out) const
{
    Control::describe(out);
    out["mode"] = int(m_mode);
    // Only the value that belongs to the mode is written: the duration for a countdown, otherwise
    // the date in seconds.
    if (m_mode == Mode::CountDownTimer)
        out["countDownDuration"] = m_countDown;
    else
        out["date"] = m_date.seconds;
}

}
