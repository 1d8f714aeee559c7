/*
 * Draws a tree of views onto a Cairo surface, whole or only where pixels are dirty. The public
 * calls lead to drawTree, which runs drawView from the root down, then window overlays held
 * outside the subviews, then the status bar. For each view, drawView sets up position, alpha and
 * clip, paints the background, lets drawContent call the routine for the view's class, draws
 * sublayers and subviews, and finishes with drawOverlay and the border. The class of a view is
 * worked out once per dynamic type and thread, and that cache is the only state kept between
 * calls.
 */
#include "graphics/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include "graphics/detail/CairoCanvas.h"
#include "graphics/detail/ImageStore.h"
#include "ui/Bars.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PickerView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace gfx {

namespace {

using detail::CairoCanvas;

constexpr double kPi = 3.14159265358979323846;

// Replaces the context's current path and leaves the new one there for the caller to fill, stroke
// or clip with.
void roundedRectPath(cairo_t* cr, ui::Rect const& r, double radius)
{
    // Half the shorter side is the largest radius that fits: asking for 50 on a 100 x 20 box gives
    // 10, a capsule.
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    cairo_new_path(cr);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    // Four quarter circles, clockwise from the top right. Cairo joins each arc to the end of the
    // one before with a straight line, which supplies the sides.
    cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kPi / 2);
    cairo_arc(cr, r.x() + radius, r.maxY() - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, r.x() + radius, r.y() + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void setColor(cairo_t* cr, ui::Color const& c)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Clear colours and empty rectangles are dropped here, so callers pass whatever a view holds
// without checking first.
void fillRounded(cairo_t* cr, ui::Rect const& r, double radius, ui::Color const& c)
{
    if (c.isClear() || r.isEmpty())
        return;
    roundedRectPath(cr, r, radius);
    setColor(cr, c);
    cairo_fill(cr);
}

void strokeRounded(cairo_t* cr, ui::Rect const& r, double radius, double width, ui::Color const& c)
{
    if (c.isClear() || width <= 0 || r.isEmpty())
        return;
    // Cairo centres a stroke on its path, so the path moves in by half the width to keep the whole
    // line inside r. A border of width 2 and radius 8 runs along a path inset by 1 with radius 7,
    // and its outer edge still has radius 8.
    roundedRectPath(cr, r.insetBy(width / 2, width / 2), std::max(0.0, radius - width / 2));
    cairo_set_line_width(cr, width);
    setColor(cr, c);
    cairo_stroke(cr);
}

// Looks at direct children only, by identity. Drawing routines use it to leave out parts that
// drawView will reach as ordinary subviews.
bool hasSubview(ui::View const& parent, ui::View const* child)
{
    for (auto const& v : parent.subviews())
        if (v.get() == child)
            return true;
    return false;
}

// An image by name, or the placeholder when the screen named one that is not there.
void drawImage(CairoCanvas& canvas, ui::Image const& image, ui::Rect const& rect, double alpha = 1,
               std::optional<ui::Color> tint = std::nullopt)
{
    // A null image that carries a name stands for one that could not be found and gets the
    // placeholder; a null image without a name means no image at all. Callers therefore test both
    // before they reserve space or choose a fallback.
    if (image.isNull()) {
        if (!image.name().empty()) {
            detail::noteMissingImage(image.name());
            canvas.drawMissingImage(rect, image.name());
        }
        return;
    }
    // With a tint, the alpha is folded into the tint's own: a tint of alpha 0.5 drawn at 0.5 ends
    // up at 0.25.
    if (tint)
        canvas.drawImageTinted(image, rect, tint->withAlpha(tint->a * alpha));
    else
        canvas.drawImage(image, rect, alpha);
}

bool isTemplate(ui::Image const& image)
{
    return image.renderingMode() == ui::Image::RenderingMode::AlwaysTemplate;
}

// An image at its own size, centred in a rectangle.
ui::Rect centred(ui::Size size, ui::Rect const& in)
{
    return { in.midX() - size.width / 2, in.midY() - size.height / 2, size.width, size.height };
}

void drawLabel(CairoCanvas& canvas, ui::Label const& label)
{
    if (label.text().empty())
        return;
    ui::Rect r = label.bounds();
    ui::Font font = label.fittingFont();
    // Shared by the shadow and the text proper. With runColours false, each run of a copy of the
    // attributed text is overwritten with the one colour; the label's own text is not changed.
    auto draw = [&](ui::Rect at, ui::Color color, bool runColours) {
        if (label.hasAttributedText()) {
            ui::AttributedString s = label.attributedText();
            if (!runColours)
                for (auto& run : s.runs)
                    run.color = color;
            canvas.drawText(s, at, font, color, label.textAlignment(), label.numberOfLines());
        } else
            canvas.drawText(label.text(), at, font, color, label.textAlignment(), label.numberOfLines(),
                            label.lineBreakMode());
    };
    // The shadow goes first so the text lands on top of it, and it uses a single colour even where
    // runs have their own.
    if (!label.shadowColor().isClear())
        draw(r.offsetBy(label.shadowOffset().width, label.shadowOffset().height), label.shadowColor(), false);
    ui::Color color = label.currentTextColor();
    if (!label.isEnabled())
        color = color.withAlpha(color.a * 0.45);
    // A highlighted label shows its highlight colour throughout, so the colours of the runs are
    // given up for that state.
    draw(r, color, !label.isHighlighted());
}

void drawImageView(CairoCanvas& canvas, ui::ImageView const& view)
{
    // An image larger than the view spills over unless the view clips, as on the phone.
    ui::Image image = view.currentImage();
    ui::Rect rect = image.isNull() ? view.bounds() : view.imageRect();
    drawImage(canvas, image, rect, 1, isTemplate(image) ? std::optional(view.tintColor()) : std::nullopt);
}

// Paints from back to front: background image, image, title, touch glow. The image view and title
// label are drawn here only while they are not subviews of the button; once they are in the tree,
// drawView draws them, and doing both would paint them twice.
void drawButton(CairoCanvas& canvas, ui::Button& button)
{
    cairo_t* cr = canvas.context();
    unsigned state = button.state();
    ui::Image background = button.currentBackgroundImage();
    // The name is tested too, so that a missing background still reaches drawImage and shows its
    // placeholder.
    if (!background.isNull() || !background.name().empty())
        drawImage(canvas, background, button.bounds());

    // Pressed, the image darkens; disabled, it fades.
    bool darken = button.isHighlighted() && button.adjustsImageWhenHighlighted();
    bool fade = !button.isEnabled() && button.adjustsImageWhenDisabled();
    ui::Image image = button.currentImage();
    if (!hasSubview(button, &button.imageView()) && (!image.isNull() || !image.name().empty())) {
        // Template images take the tint on any button. A system button tints the rest as well,
        // unless the image insists on its original colours.
        bool tinted = isTemplate(image)
            || (button.buttonType() == ui::Button::Type::System
                && image.renderingMode() != ui::Image::RenderingMode::AlwaysOriginal);
        // A missing image has no size of its own: its placeholder fills the button.
        ui::Rect r = image.isNull() ? button.bounds().insetBy(2, 2) : button.imageRect();
        drawImage(canvas, image, r, fade ? 0.5 : 1, tinted ? std::optional(button.tintColor()) : std::nullopt);
        // Darkening is a second pass of 30% black over the image just drawn. It is skipped for a
        // placeholder.
        if (darken && !image.isNull())
            canvas.drawImageTinted(image, r, ui::Color::blackColor().withAlpha(0.3));
    }
    if (!hasSubview(button, &button.titleLabel())) {
        ui::Rect r = button.titleRect();
        ui::Label const& label = button.titleLabel();
        // An attributed title for the state wins over the plain one, which is not looked at in
        // that case.
        if (auto attributed = button.attributedTitle(state))
            canvas.drawText(*attributed, r, label.font(), button.currentTitleColor(), label.textAlignment(),
                            label.numberOfLines());
        else if (!button.currentTitle().empty())
            canvas.drawText(button.currentTitle(), r, label.font(), button.currentTitleColor(), label.textAlignment(),
                            label.numberOfLines(), label.lineBreakMode());
    }
    if (button.isHighlighted() && button.showsTouchWhenHighlighted()) {
        ui::Rect b = button.bounds();
        // A white glow fading from 0.8 to nothing at 20 points from the centre. The radius is
        // fixed, so it does not follow the button's size.
        cairo_pattern_t* glow = cairo_pattern_create_radial(b.midX(), b.midY(), 0, b.midX(), b.midY(), 20);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.8);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
        cairo_set_source(cr, glow);
        cairo_arc(cr, b.midX(), b.midY(), 20, 0, 2 * kPi);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this gives up only the one taken
        // at creation.
        cairo_pattern_destroy(glow);
    }
}

// Draws the end images, the two parts of the track and then the thumb, which has to come last
// because it covers the place where the parts meet.
void drawSlider(CairoCanvas& canvas, ui::Slider const& slider)
{
    cairo_t* cr = canvas.context();
    ui::Rect track = slider.trackRect();
    ui::Rect thumb = slider.thumbRect();
    double split = thumb.midX();
    if (!slider.minimumValueImage().isNull() || !slider.minimumValueImage().name().empty()) {
        ui::Image img = slider.minimumValueImage();
        // A missing image has no size to lay out by, so its placeholder gets 20 x 20.
        ui::Size s = img.isNull() ? ui::Size { 20, 20 } : img.size();
        drawImage(canvas, img, { 0, slider.bounds().midY() - s.height / 2, s.width, s.height });
    }
    if (!slider.maximumValueImage().isNull() || !slider.maximumValueImage().name().empty()) {
        ui::Image img = slider.maximumValueImage();
        ui::Size s = img.isNull() ? ui::Size { 20, 20 } : img.size();
        drawImage(canvas, img, { slider.bounds().maxX() - s.width, slider.bounds().midY() - s.height / 2, s.width, s.height });
    }
    unsigned state = slider.state();
    ui::Image minImage = slider.minimumTrackImage(state);
    ui::Image maxImage = slider.maximumTrackImage(state);
    // The track is divided under the thumb's centre: a track from 10 to 110 with the thumb centred
    // on 40 gives a left part 30 wide and a right part 70 wide. The lower bound of 0 covers a
    // thumb centre that lies outside the track.
    ui::Rect left { track.x(), track.y(), std::max(0.0, split - track.x()), track.height() };
    ui::Rect right { split, track.y(), std::max(0.0, track.maxX() - split), track.height() };
    // Only a loaded image replaces the bar. A track image that is named but missing falls back to
    // the tint colour, without a placeholder.
    if (!minImage.isNull())
        drawImage(canvas, minImage, left);
    else
        fillRounded(cr, left, track.height() / 2, slider.minimumTrackTintColor());
    if (!maxImage.isNull())
        drawImage(canvas, maxImage, right);
    else
        fillRounded(cr, right, track.height() / 2, slider.maximumTrackTintColor());

    ui::Image thumbImage = slider.currentThumbImage();
    if (!thumbImage.isNull() || !thumbImage.name().empty())
        drawImage(canvas, thumbImage, thumb);
    else {
        // Half a point smaller than the thumb's box, which leaves room for the outline stroked
        // around the circle.
        double r = std::min(thumb.width(), thumb.height()) / 2 - 0.5;
        // A faint circle one point lower serves as the shadow, so it must be painted before the
        // thumb.
        cairo_arc(cr, thumb.midX(), thumb.midY() + 1, r, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
        cairo_fill(cr);
        cairo_arc(cr, thumb.midX(), thumb.midY(), r, 0, 2 * kPi);
        setColor(cr, slider.thumbTintColor());
        // Keeps the circle's path after the fill, so the stroke below can outline it without
        // building it again.
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    }
}

// Draws the switch at a fixed 51 x 31, centred in the view whatever the size of its bounds.
void drawSwitch(CairoCanvas& canvas, ui::Switch const& sw)
{
    cairo_t* cr = canvas.context();
    ui::Rect b { 0, 0, 51, 31 };
    b = centred(b.size, sw.bounds());
    if (sw.isOn())
        fillRounded(cr, b, b.height() / 2, sw.onTintColor());
    else {
        fillRounded(cr, b, b.height() / 2, ui::Color::whiteColor());
        strokeRounded(cr, b, b.height() / 2, 1.5, sw.offTintColor());
    }
    // The thumb's radius is 31 / 2 - 2 = 13.5, a gap of 2 all round. Its centre is 15.5 from the
    // left edge when off and 35.5 when on.
    double r = b.height() / 2 - 2;
    double cx = sw.isOn() ? b.maxX() - r - 2 : b.x() + r + 2;
    cairo_arc(cr, cx, b.midY() + 1, r, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
    cairo_fill(cr);
    cairo_arc(cr, cx, b.midY(), r, 0, 2 * kPi);
    setColor(cr, sw.thumbTintColor());
    cairo_fill(cr);
    // A disabled switch is veiled with half-transparent white over everything drawn so far, so
    // this has to stay the last step.
    if (!sw.isEnabled()) {
        fillRounded(cr, b, b.height() / 2, ui::Color::whiteColor().withAlpha(0.5));
    }
}

// Draws each segment's fill, then its image or title, then the divider on its left, and the
// outline around the whole control at the end, over the edges of the fills.
void drawSegmented(CairoCanvas& canvas, ui::SegmentedControl const& sc)
{
    cairo_t* cr = canvas.context();
    ui::Color tint = sc.tintColor();
    if (!sc.isEnabled())
        tint = tint.withAlpha(0.4);
    ui::Rect b = sc.bounds().insetBy(0.5, 0.5);
    for (std::size_t i = 0; i < sc.numberOfSegments(); ++i) {
        ui::Rect r = sc.rectForSegment(i);
        bool selected = static_cast<std::int64_t>(i) == sc.selectedSegmentIndex();
        // This multiplies with the fade for a disabled control: a disabled segment in a disabled
        // control shows an opaque tint at 0.4 * 0.4 = 0.16.
        ui::Color fg = sc.isEnabledForSegment(i) ? tint : tint.withAlpha(tint.a * 0.4);
        if (selected) {
            // The fill is a plain rectangle, clipped to the control's rounded shape so that the
            // first and last segments follow its corners. Restoring removes the clip before the
            // text and dividers are drawn.
            cairo_save(cr);
            roundedRectPath(cr, b, 4);
            cairo_clip(cr);
            setColor(cr, fg);
            cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
            cairo_fill(cr);
            cairo_restore(cr);
            // The content now lies on the filled tint, so it changes to white to stay visible.
            fg = ui::Color::whiteColor();
        }
        ui::Image img = sc.imageForSegment(i);
        if (!img.isNull() || !img.name().empty())
            drawImage(canvas, img, centred(img.isNull() ? ui::Size { 20, 20 } : img.size(), r), 1, fg);
        else
            canvas.drawText(sc.titleForSegment(i), r, ui::Font::system(13), fg, ui::TextAlignment::Center);
        // The first segment has no divider, so n segments get n - 1 lines.
        if (i > 0) {
            setColor(cr, tint);
            cairo_set_line_width(cr, 1);
            // Centres the line in a whole point: a segment starting at 33.3 gets its line at 33.5,
            // covering 33 to 34, which stays sharp at scale 1.
            cairo_move_to(cr, std::round(r.x()) + 0.5, b.y());
            cairo_line_to(cr, std::round(r.x()) + 0.5, b.maxY());
            cairo_stroke(cr);
        }
    }
    strokeRounded(cr, sc.bounds(), 4, 1, tint);
}

void drawProgress(CairoCanvas& canvas, ui::ProgressView const& pv)
{
    cairo_t* cr = canvas.context();
    ui::Rect b = pv.bounds();
    // The bar is at most 2 points thick and sits in the middle of a taller view.
    double h = std::min(b.height(), 2.0);
    ui::Rect track { b.x(), b.midY() - h / 2, b.width(), h };
    if (!pv.trackImage().isNull())
        drawImage(canvas, pv.trackImage(), track);
    else
        fillRounded(cr, track, h / 2, pv.trackTintColor());
    // Progress outside 0 to 1 is cut off, so a value of 1.5 fills the track and does not run past
    // its end.
    ui::Rect done { track.x(), track.y(), track.width() * std::clamp(pv.progress(), 0.0f, 1.0f), h };
    if (!pv.progressImage().isNull())
        drawImage(canvas, pv.progressImage(), done);
    else
        fillRounded(cr, done, h / 2, pv.progressTintColor());
}

void drawActivity(CairoCanvas& canvas, ui::ActivityIndicatorView const& a)
{
    if (!a.isAnimating() && a.hidesWhenStopped())
        return;
    cairo_t* cr = canvas.context();
    ui::Rect b = a.bounds();
    double r = std::min(b.width(), b.height()) / 2;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(1.5, r * 0.2));
    // Twelve spokes, 30 degrees apart, from half the radius to nearly all of it. Opacity rises
    // from 0.25 at the first to 1 at the last, which gives the look of a trailing wheel. The
    // angles do not depend on time, so each call draws the same picture.
    for (int i = 0; i < 12; ++i) {
        double angle = i * kPi / 6;
        ui::Color c = a.color();
        setColor(cr, c.withAlpha(c.a * (0.25 + 0.75 * i / 11.0)));
        cairo_move_to(cr, b.midX() + std::cos(angle) * r * 0.5, b.midY() + std::sin(angle) * r * 0.5);
        cairo_line_to(cr, b.midX() + std::cos(angle) * r * 0.95, b.midY() + std::sin(angle) * r * 0.95);
        cairo_stroke(cr);
    }
}

// Draws the border, then the text or placeholder between the side views, and last the caret. The
// side views themselves are only measured here.
void drawTextField(CairoCanvas& canvas, ui::TextField& field)
{
    cairo_t* cr = canvas.context();
    ui::Rect b = field.bounds();
    switch (field.borderStyle()) {
    case ui::TextBorderStyle::RoundedRect:
        fillRounded(cr, b, 5, ui::Color::whiteColor());
        strokeRounded(cr, b, 5, 0.5, ui::Color::white(0.75));
        break;
    case ui::TextBorderStyle::Line:
    case ui::TextBorderStyle::Bezel:
        strokeRounded(cr, b, 0, 1, ui::Color::blackColor());
        break;
    case ui::TextBorderStyle::None:
        break;
    }
    // Text keeps 2 points from a side view, or 7 from the edge without one. In a field 200 wide, a
    // left view ending at 30 starts the text at 32, and a right view beginning at 170 reserves 200
    // - 170 + 2 = 32.
    double left = field.leftView() ? field.leftView()->frame().maxX() + 2 : 7;
    double right = field.rightView() ? b.width() - field.rightView()->frame().x() + 2 : 7;
    ui::Rect textRect { left, 0, std::max(0.0, b.width() - left - right), b.height() };
    std::string shown = field.displayedText();
    // The placeholder appears only while the displayed text is empty. Typed text is kept to one
    // line and shortened at its head, so the end, where the caret stands, stays in sight.
    if (shown.empty() && !field.placeholder().empty())
        canvas.drawText(field.placeholder(), textRect, field.font(), ui::Color::white(0.7), field.textAlignment());
    else
        canvas.drawText(shown, textRect, field.font(), field.textColor(), field.textAlignment(), 1,
                        ui::LineBreakMode::TruncateHead);
    if (field.isFirstResponder()) {
        // The caret after the text.
        double w = std::min(ui::TextMeasure::width(shown, field.font()), textRect.width());
        // The caret follows the alignment: at the right edge, half the text width past the middle,
        // or the full width from the left. The width comes from the displayed text and not the
        // placeholder, so an empty field has its caret where typing begins, and it is capped at
        // the text area so long text cannot push the caret out.
        double x = field.textAlignment() == ui::TextAlignment::Right ? textRect.maxX()
            : field.textAlignment() == ui::TextAlignment::Center   ? textRect.midX() + w / 2
                                                                   : textRect.x() + w;
        double h = field.font().lineHeight();
        setColor(cr, field.tintColor());
        cairo_rectangle(cr, x + 1, b.midY() - h / 2, 2, h);
        cairo_fill(cr);
    }
}

void drawTextView(CairoCanvas& canvas, ui::TextView& view)
{
    ui::Rect b = view.bounds();
    // Insets the text 5 points at the sides and 8 at the top. The height of 1e6 keeps the box
    // itself from limiting how many lines are laid out.
    canvas.drawText(view.text(), { b.x() + 5, b.y() + 8, std::max(0.0, b.width() - 10), 1e6 }, view.font(),
                    view.textColor(), view.textAlignment(), 0, ui::LineBreakMode::WordWrap, false);
}

// The hairline is half a point high and lies inside the bar: along the bottom for a bar at the top
// of the screen, along the top for toolbars and tab bars.
void drawBarBackground(CairoCanvas& canvas, ui::Rect const& b, ui::Color tint, bool hairlineBelow)
{
    cairo_t* cr = canvas.context();
    setColor(cr, tint);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_rectangle(cr, b.x(), hairlineBelow ? b.maxY() - 0.5 : b.y(), b.width(), 0.5);
    cairo_fill(cr);
}

void drawBarItem(CairoCanvas& canvas, ui::BarButtonItem const& item, ui::Rect const& r, ui::Color tint)
{
    // The item's own tint goes before the bar's. A title colour goes before both, but applies only
    // when the item has no image, not even a missing one.
    ui::Color c = item.tintColor().value_or(tint);
    ui::Image img = item.image();
    if (img.isNull() && img.name().empty())
        c = item.titleColor().value_or(c);
    if (!item.isEnabled())
        c = c.withAlpha(c.a * 0.35);
    if (!img.isNull() || !img.name().empty()) {
        ui::Size s = img.isNull() ? ui::Size { 24, 24 } : img.size();
        bool original = img.renderingMode() == ui::Image::RenderingMode::AlwaysOriginal;
        // An image that keeps its original colours is drawn without a tint, so for it the fade of
        // a disabled item comes from the alpha alone.
        drawImage(canvas, img, centred(s, r), item.isEnabled() ? 1 : 0.35, original ? std::nullopt : std::optional(c));
    } else if (!item.title().empty()) {
        ui::Font f = item.style() == ui::BarButtonItem::Style::Done ? ui::Font::boldSystem(17) : ui::Font::system(17);
        canvas.drawText(item.title(), r, f, c, ui::TextAlignment::Center);
    }
}

void drawToolbar(CairoCanvas& canvas, ui::Toolbar const& bar)
{
    drawBarBackground(canvas, bar.bounds(), bar.barTintColor(), false);
    auto rects = bar.itemRects();
    auto const& items = bar.items();
    // Stops at the shorter of the two lists, so an item without a rectangle is not drawn. Items
    // with a custom view get neither image nor title here.
    for (std::size_t i = 0; i < items.size() && i < rects.size(); ++i)
        if (items[i] && !items[i]->customView())
            drawBarItem(canvas, *items[i], rects[i], bar.itemTintColor());
}

void drawTabBar(CairoCanvas& canvas, ui::TabBar const& bar)
{
    drawBarBackground(canvas, bar.bounds(), bar.barTintColor(), false);
    auto const& items = bar.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        ui::Rect r = bar.rectForItem(i);
        bool selected = static_cast<std::int64_t>(i) == bar.selectedIndex();
        ui::Color c = selected ? bar.selectedItemTintColor() : ui::Color::white(0.57);
        // A selected tab without a loaded selected image keeps its normal one and is told apart by
        // the colour.
        ui::Image img = selected && !items[i].selectedImage.isNull() ? items[i].selectedImage : items[i].image;
        if (!img.isNull() || !img.name().empty()) {
            ui::Size s = img.isNull() ? ui::Size { 30, 30 } : img.size();
            bool original = img.renderingMode() == ui::Image::RenderingMode::AlwaysOriginal;
            drawImage(canvas, img, { r.midX() - s.width / 2, r.y() + 4, s.width, s.height }, 1,
                      original ? std::nullopt : std::optional(c));
        }
        // The title takes the bottom 15 points of the tab and the image starts 4 from the top; a
        // tall image is not shrunk to avoid the title.
        canvas.drawText(items[i].title, { r.x(), r.maxY() - 15, r.width(), 13 }, ui::Font::system(10), c,
                        ui::TextAlignment::Center);
        if (!items[i].badgeValue.empty()) {
            cairo_t* cr = canvas.context();
            // A short value gets the minimum width of 18, which with height 18 and radius 9 is a
            // circle. Longer values widen it to a capsule with 5 points on either side of the
            // text.
            double w = std::max(18.0, ui::TextMeasure::width(items[i].badgeValue, ui::Font::system(13)) + 10);
            ui::Rect badge { r.midX() + 6, r.y() + 2, w, 18 };
            fillRounded(cr, badge, 9, ui::Color::rgb255(255, 59, 48));
            canvas.drawText(items[i].badgeValue, badge, ui::Font::system(13), ui::Color::whiteColor(),
                            ui::TextAlignment::Center);
        }
    }
}

// An accessory view of the cell's own replaces the built-in mark, so nothing is drawn here in that
// case. Otherwise the mark is centred in the cell's accessory rectangle at a fixed size.
void drawAccessory(CairoCanvas& canvas, ui::TableViewCell& cell)
{
    if (cell.accessoryView())
        return;
    ui::Rect r = cell.accessoryRect();
    if (r.isEmpty())
        return;
    cairo_t* cr = canvas.context();
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (cell.accessoryType()) {
    case ui::CellAccessory::DisclosureIndicator:
        cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
        cairo_set_line_width(cr, 2);
        // A chevron 5 points wide and 12 high, drawn as one open line whose round joins soften the
        // tip.
        cairo_move_to(cr, r.midX() - 2, r.midY() - 6);
        cairo_line_to(cr, r.midX() + 3, r.midY());
        cairo_line_to(cr, r.midX() - 2, r.midY() + 6);
        cairo_stroke(cr);
        break;
    case ui::CellAccessory::Checkmark:
        setColor(cr, cell.tintColor());
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, r.midX() - 6, r.midY());
        cairo_line_to(cr, r.midX() - 2, r.midY() + 5);
        cairo_line_to(cr, r.midX() + 6, r.midY() - 6);
        cairo_stroke(cr);
        break;
    case ui::CellAccessory::DetailButton:
    case ui::CellAccessory::DetailDisclosureButton:
        setColor(cr, cell.tintColor());
        cairo_set_line_width(cr, 1);
        // Both detail styles come here and look the same: a circle of radius 10 with a bold letter
        // i, in the cell's tint.
        cairo_arc(cr, r.midX(), r.midY(), 10, 0, 2 * kPi);
        cairo_stroke(cr);
        canvas.drawText("i", { r.midX() - 10, r.midY() - 10, 20, 20 }, ui::Font::boldSystem(14), cell.tintColor(),
                        ui::TextAlignment::Center);
        break;
    case ui::CellAccessory::None:
        break;
    }
}

// Runs as the cell's content, that is above its background colour and below its subviews, so
// labels in the cell stay readable over the grey.
void drawCellSelection(CairoCanvas& canvas, ui::TableViewCell& cell)
{
    if (!(cell.isSelected() || cell.isHighlighted()) || cell.selectionStyle() == ui::CellSelectionStyle::None)
        return;
    // A selected background view in the tree is drawn with the other subviews, so the plain grey
    // would only show through behind it.
    if (cell.selectedBackgroundView() && hasSubview(cell, cell.selectedBackgroundView()))
        return;
    cairo_t* cr = canvas.context();
    ui::Rect b = cell.bounds();
    // The grey style is the phone's grey colour; the others its light selection grey.
    double const grey = cell.selectionStyle() == ui::CellSelectionStyle::Gray ? 0.5 : 0.85;
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
    cairo_fill(cr);
}

// Called from drawOverlay, after the cells have been drawn, since their backgrounds would
// otherwise hide the lines.
void drawSeparators(CairoCanvas& canvas, ui::TableView& table)
{
    if (table.separatorStyle() == ui::SeparatorStyle::None)
        return;
    cairo_t* cr = canvas.context();
    setColor(cr, table.separatorColor());
    ui::EdgeInsets inset = table.separatorInset();
    // Only cells that are direct, visible subviews of the table get a line; headers and other
    // views fail the cast and are passed over.
    for (auto const& sub : table.subviews()) {
        auto* cell = dynamic_cast<ui::TableViewCell*>(sub.get());
        if (!cell || cell->isHidden())
            continue;
        ui::Rect f = cell->frame();
        // Cell frames are already in the table's coordinates. A cell ending at 88 gets a strip
        // from 87.5 to 88, so the line stays within the cell. The strips gather in one path,
        // filled once after the loop.
        cairo_rectangle(cr, f.x() + inset.left, f.maxY() - 0.5, f.width() - inset.left - inset.right, 0.5);
    }
    cairo_fill(cr);
}

void drawPicker(CairoCanvas& canvas, ui::PickerView const& picker)
{
    cairo_t* cr = canvas.context();
    ui::Rect b = picker.bounds();
    std::int64_t components = picker.numberOfComponents();
    // Without components there is nothing to show, and the column width below would divide by
    // zero.
    if (components <= 0)
        return;
    double rowHeight = 32;
    double w = b.width() / static_cast<double>(components);
    for (std::int64_t c = 0; c < components; ++c) {
        std::int64_t selected = picker.selectedRow(c);
        std::int64_t rows = picker.numberOfRows(c);
        // Shows the selected row in the middle with up to three neighbours on either side. Rows
        // before the first or past the last are left blank, so with row 0 selected the upper half
        // is empty.
        for (int k = -3; k <= 3; ++k) {
            std::int64_t row = selected + k;
            if (row < 0 || row >= rows)
                continue;
            ui::Rect r { c * w, b.midY() - rowHeight / 2 + k * rowHeight, w, rowHeight };
            // Leaves out rows wholly outside the view. With a height of 100, the second row below
            // the middle starts at 98 and is drawn, while the third would start at 130 and is not.
            if (r.maxY() < b.y() || r.y() > b.maxY())
                continue;
            // The text fades by a quarter per row: 1 for the selected row, then 0.75, 0.5 and
            // 0.25.
            double fade = 1 - std::abs(k) * 0.25;
            canvas.drawText(picker.titleForRow(row, c), r, ui::Font::system(k == 0 ? 21 : 18),
                            ui::Color::blackColor().withAlpha(fade), ui::TextAlignment::Center);
        }
    }
    if (picker.showsSelectionIndicator()) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_rectangle(cr, b.x(), b.midY() - rowHeight / 2, b.width(), 0.5);
        cairo_rectangle(cr, b.x(), b.midY() + rowHeight / 2, b.width(), 0.5);
        cairo_fill(cr);
    }
}

void drawScrollIndicators(CairoCanvas& canvas, ui::ScrollView const& sv)
{
    // The indicator is visible during a drag only; there is no fading out afterwards.
    if (!sv.isDragging() || !sv.showsVerticalScrollIndicator())
        return;
    ui::Rect b = sv.bounds();
    double content = sv.contentSize().height;
    // Content that fits needs no indicator, and returning here also keeps the division below from
    // having a zero divisor.
    if (content <= b.height())
        return;
    // The length shows the visible share of the content, and the position how far it is scrolled.
    // A view 400 high over 1600 of content gets a bar of 100; scrolled to 600, half of the
    // possible 1200, the bar stands at 600 + 300 * 0.5 = 750. The scroll offset is added because
    // drawing happens in bounds coordinates.
    double h = std::max(20.0, b.height() * b.height() / content);
    // Clamped so that pulling past either end leaves the bar at the edge and not outside the view.
    double y = b.y() + (b.height() - h) * std::clamp(b.y() / (content - b.height()), 0.0, 1.0);
    fillRounded(canvas.context(), { b.maxX() - 5, y, 2.5, h }, 1.25, ui::Color::blackColor().withAlpha(0.35));
}

// What the renderer draws for a class of view, found once for each dynamic type: the casts below cost more than
// drawing a small view of its own class.
enum class Content : std::uint8_t {
    None, Label, Image, Button, Slider, Switch, Segmented, TextField, TextView, Progress, Activity, NavigationBar,
    Toolbar, TabBar, Cell, Picker
};

// Content names the one routine that draws below the subviews. The flags are separate because
// several can hold for one view, and they steer what is drawn above the subviews and how a window
// orders its children.
struct Kind {
    Content content = Content::None;
    bool table = false, cell = false, scroll = false, window = false;
};

// The first matching cast decides the content, so a class derived from another in the chain would
// have to be tested before its base. Classes that match none keep Content::None and still get
// their background, layers and own drawing.
Kind classify(ui::View& view)
{
    Kind k;
    if (dynamic_cast<ui::Label*>(&view))
        k.content = Content::Label;
    else if (dynamic_cast<ui::ImageView*>(&view))
        k.content = Content::Image;
    else if (dynamic_cast<ui::Button*>(&view))
        k.content = Content::Button;
    else if (dynamic_cast<ui::Slider*>(&view))
        k.content = Content::Slider;
    else if (dynamic_cast<ui::Switch*>(&view))
        k.content = Content::Switch;
    else if (dynamic_cast<ui::SegmentedControl*>(&view))
        k.content = Content::Segmented;
    else if (dynamic_cast<ui::TextField*>(&view))
        k.content = Content::TextField;
    else if (dynamic_cast<ui::TextView*>(&view))
        k.content = Content::TextView;
    else if (dynamic_cast<ui::ProgressView*>(&view))
        k.content = Content::Progress;
    else if (dynamic_cast<ui::ActivityIndicatorView*>(&view))
        k.content = Content::Activity;
    else if (dynamic_cast<ui::NavigationBar*>(&view))
        k.content = Content::NavigationBar;
    else if (dynamic_cast<ui::Toolbar*>(&view))
        k.content = Content::Toolbar;
    else if (dynamic_cast<ui::TabBar*>(&view))
        k.content = Content::TabBar;
    else if (dynamic_cast<ui::TableViewCell*>(&view))
        k.content = Content::Cell;
    else if (dynamic_cast<ui::PickerView*>(&view))
        k.content = Content::Picker;
    k.table = dynamic_cast<ui::TableView*>(&view) != nullptr;
    k.cell = dynamic_cast<ui::TableViewCell*>(&view) != nullptr;
    k.scroll = dynamic_cast<ui::ScrollView*>(&view) != nullptr;
    k.window = dynamic_cast<ui::Window*>(&view) != nullptr;
    return k;
}

// Looks the view's dynamic type up in a small per-thread list, which needs no locking. The list
// holds one entry for each class met, so a linear search is enough. The result is returned by
// value because drawing the subviews can add entries and move the list's storage.
Kind kindOf(ui::View& view)
{
    thread_local std::vector<std::pair<std::type_info const*, Kind>> known;
    std::type_info const* type = &typeid(view);
    // Compares addresses of type information. Should one type have two such objects, the cost is
    // only a second entry with the same answer.
    for (auto const& [t, k] : known)
        if (t == type)
            return k;
    known.emplace_back(type, classify(view));
    return known.back().second;
}

// The content a class draws above its background and below its subviews.
void drawContent(CairoCanvas& canvas, ui::View& view, Kind const& kind)
{
    // The static casts rely on the kind having been found by dynamic_cast for this very type. A
    // kind must therefore not be used with a view other than the one it was looked up for.
    switch (kind.content) {
    case Content::Label: drawLabel(canvas, static_cast<ui::Label&>(view)); break;
    case Content::Image: drawImageView(canvas, static_cast<ui::ImageView&>(view)); break;
    case Content::Button: drawButton(canvas, static_cast<ui::Button&>(view)); break;
    case Content::Slider: drawSlider(canvas, static_cast<ui::Slider&>(view)); break;
    case Content::Switch: drawSwitch(canvas, static_cast<ui::Switch&>(view)); break;
    case Content::Segmented: drawSegmented(canvas, static_cast<ui::SegmentedControl&>(view)); break;
    case Content::TextField: drawTextField(canvas, static_cast<ui::TextField&>(view)); break;
    case Content::TextView: drawTextView(canvas, static_cast<ui::TextView&>(view)); break;
    case Content::Progress: drawProgress(canvas, static_cast<ui::ProgressView&>(view)); break;
    case Content::Activity: drawActivity(canvas, static_cast<ui::ActivityIndicatorView&>(view)); break;
    case Content::NavigationBar: {
        auto& nav = static_cast<ui::NavigationBar&>(view);
        // A loaded background image takes the place of both the tint and the hairline.
        if (!nav.backgroundImage().isNull())
            drawImage(canvas, nav.backgroundImage(), nav.bounds());
        else
            drawBarBackground(canvas, nav.bounds(), nav.barTintColor(), true);
        break;
    }
    case Content::Toolbar: drawToolbar(canvas, static_cast<ui::Toolbar&>(view)); break;
    case Content::TabBar: drawTabBar(canvas, static_cast<ui::TabBar&>(view)); break;
    case Content::Cell: drawCellSelection(canvas, static_cast<ui::TableViewCell&>(view)); break;
    case Content::Picker: drawPicker(canvas, static_cast<ui::PickerView&>(view)); break;
    case Content::None: break;
    }

    // A view's own drawing comes after the content of its class and so lies on top of it.
    if (view.drawsItself())
        view.draw(canvas, view.bounds());
}

// Above the subviews.
void drawOverlay(CairoCanvas& canvas, ui::View& view, Kind const& kind)
{
    // The flags are tested one by one, so a table that also counts as a scroll view gets its
    // separators first and the indicator over them.
    if (kind.table)
        drawSeparators(canvas, static_cast<ui::TableView&>(view));
    if (kind.cell)
        drawAccessory(canvas, static_cast<ui::TableViewCell&>(view));
    if (kind.scroll)
        drawScrollIndicators(canvas, static_cast<ui::ScrollView&>(view));
}

// Draws a layer and, by recursion, its sublayers, from back to front: background, contents, shape
// or text, own drawing, sublayers, border. Hidden or fully transparent layers take their sublayers
// with them.
void drawLayer(CairoCanvas& canvas, ui::Layer& layer)
{
    if (layer.isHidden() || layer.opacity() <= 0)
        return;
    cairo_t* cr = canvas.context();
    ui::Rect f = layer.frame();
    canvas.save();
    // Moves the origin to the layer's corner, so what follows and the frames of the sublayers are
    // relative to it. The matching restore undoes the move and the alpha for the next sibling.
    canvas.translate(f.x(), f.y());
    if (layer.opacity() < 1)
        canvas.setAlpha(layer.opacity());
    ui::Rect b { 0, 0, f.width(), f.height() };
    fillRounded(cr, b, layer.cornerRadius(), layer.backgroundColor());
    if (!layer.contents().isNull())
        canvas.drawImage(layer.contents(), b);
    if (auto* shape = dynamic_cast<ui::ShapeLayer*>(&layer)) {
        if (!shape->path().empty()) {
            // The fill goes first, so that the inner half of the stroke is not covered by it.
            if (!shape->fillColor().isClear())
                canvas.fillPath(shape->path(), shape->fillColor());
            if (!shape->strokeColor().isClear()) {
                canvas.setLineWidth(shape->lineWidth());
                canvas.strokePath(shape->path(), shape->strokeColor());
            }
        }
    } else if (auto* text = dynamic_cast<ui::TextLayer*>(&layer)) {
        // Alignment modes other than centre and right are drawn as left.
        ui::TextAlignment a = ui::TextAlignment::Left;
        switch (text->alignmentMode()) {
        case ui::TextLayer::Alignment::Center:
            a = ui::TextAlignment::Center;
            break;
        case ui::TextLayer::Alignment::Right:
            a = ui::TextAlignment::Right;
            break;
        default:
            break;
        }
        canvas.drawText(text->attributedString(), b, text->font(), text->foregroundColor(), a,
                        text->isWrapped() ? 0 : 1, false);
    }
    if (layer.drawsItself())
        layer.draw(canvas);
    for (auto const& sub : layer.sublayers())
        drawLayer(canvas, *sub);
    // The border follows the sublayers, so they cannot cover it.
    strokeRounded(cr, b, layer.cornerRadius(), layer.borderWidth(), layer.borderColor());
    canvas.restore();
}

// The pixel rectangles being drawn again; null when the whole tree is drawn.
struct Dirty {
    // A reference and not a copy: the list has to outlive this object, which is why drawDirty
    // keeps it in a local variable beside it.
    std::vector<PixelRect> const& rects;

    // Whether a rectangle of the current user space reaches into a dirty pixel (a pixel of slack for
    // antialiased edges).
    bool touches(cairo_t* cr, ui::Rect const& r) const
    {
        // All four corners are mapped, because under a rotation any of them can become the
        // outermost. The test then uses the upright box around them, which may report a touch for
        // a turned view that just misses, at the cost of some needless drawing.
        double xs[4] = { r.minX(), r.maxX(), r.minX(), r.maxX() };
        double ys[4] = { r.minY(), r.minY(), r.maxY(), r.maxY() };
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            x0 = std::min(x0, xs[i]);
            x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]);
            y1 = std::max(y1, ys[i]);
        }
        // With the added pixel, a view starting at 15.5 counts as touching a dirty area that ends
        // at 15, since 14.5 lies below it.
        x0 -= 1;
        y0 -= 1;
        x1 += 1;
        y1 += 1;
        for (auto const& d : rects)
            if (x0 < d.x + d.width && d.x < x1 && y0 < d.y + d.height && d.y < y1)
                return true;
        return false;
    }
};

// What a view draws of its own, in its superview's coordinates (a box around it when the view is turned).
ui::Rect drawingAreaInSuperview(ui::View const& view)
{
    ui::Rect b = view.bounds();
    // Measures from the middle of the bounds, since that is the point the transform turns about
    // and that the centre places. Bounds of (0, 50, 100, 40) with centre (200, 100) and no
    // transform become (-50, -20, 100, 40) and then (150, 80, 100, 40); the scrolled origin drops
    // out.
    ui::Rect area = view.drawingBounds().offsetBy(-b.x() - b.width() / 2, -b.y() - b.height() / 2);
    ui::AffineTransform t = view.transform();
    if (!t.isIdentity())
        area = t.apply(area);
    return area.offsetBy(view.center().x, view.center().y);
}

// Draws one view with everything below it. The context must be in the superview's coordinates on
// entry, and is back there on return. For the root, centre and transform are ignored and its
// bounds start at the surface's origin.
void drawView(CairoCanvas& canvas, ui::View& view, bool isRoot, Dirty const* dirty)
{
    // Hiding a view or making it transparent hides the whole subtree, so the recursion ends here.
    if (view.isHidden() || view.alpha() <= 0.001)
        return;
    cairo_t* cr = canvas.context();
    ui::Layer& layer = view.layer();
    bool clips = view.clipsToBounds() || layer.masksToBounds();
    // Outside the dirty pixels a view draws nothing of its own; one that clips takes its subviews with it. Asked
    // before any state is saved: most views of a small dirty area are passed over.
    ui::Rect area = isRoot ? view.drawingBounds().offsetBy(-view.bounds().x(), -view.bounds().y())
                           : drawingAreaInSuperview(view);
    // Without a dirty list everything counts as touched, and the view is drawn in full.
    bool own = !dirty || dirty->touches(cr, area);
    // A view outside the dirty pixels that does not clip may still have subviews reaching into
    // them, so the walk goes on with its own drawing left out.
    if (!own && (clips || view.subviews().empty()))
        return;
    ui::Rect bounds = view.bounds();
    Kind const kind = kindOf(view);
    canvas.save();
    if (!isRoot) {
        // Centre, then the view's transform about its centre, then the bounds origin at the top left.
        ui::Point c = view.center();
        ui::AffineTransform t = view.transform();
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        // Cairo applies the latest call to the coordinates first. A point of the view is thus
        // moved so that the middle is the origin, then transformed, then put at the centre;
        // another order would turn the view about its corner.
        cairo_translate(cr, c.x, c.y);
        cairo_transform(cr, &m);
        cairo_translate(cr, -bounds.width() / 2, -bounds.height() / 2);
    }
    // This is what scrolls: a bounds origin of y = 100 lifts content and subviews by 100, while
    // the view's own box stays where it was.
    cairo_translate(cr, -bounds.x(), -bounds.y());
    if (view.alpha() < 1)
        canvas.setAlpha(view.alpha());

    double radius = layer.cornerRadius();
    if (!own) {
        if (clips) {
            roundedRectPath(cr, bounds, radius);
            cairo_clip(cr);
        }
    } else if (layer.shadowOpacity() > 0 && !layer.shadowColor().isClear()) {
        // The shadow is a flat copy of the view's shape, without blur, and at half the asked
        // strength: an opacity of 0.5 with an opaque colour is painted at 0.25. It is drawn before
        // the view's clip is set, which would otherwise cut it off.
        ui::Size off = layer.shadowOffset();
        fillRounded(cr, bounds.offsetBy(off.width, off.height), radius,
                    layer.shadowColor().withAlpha(layer.shadowColor().a * layer.shadowOpacity() * 0.5));
    }
    if (own) {
        // From here on, drawing uses bounds coordinates, so the rectangle may start at a scrolled
        // origin.
        fillRounded(cr, bounds, radius, view.backgroundColor());
        // Set after the background and kept on through the content, sublayers, subviews and
        // overlay, all of which are cut to the rounded shape.
        if (clips) {
            roundedRectPath(cr, bounds, radius);
            cairo_clip(cr);
        }
        if (!layer.contents().isNull())
            canvas.drawImage(layer.contents(), bounds);

        // Content comes before the sublayers and both before the subviews, so a subview covers
        // whatever the view paints itself.
        drawContent(canvas, view, kind);
        for (auto const& sub : layer.sublayers())
            drawLayer(canvas, *sub);
    }
    // A copy: drawing must not be thrown off by a view that changes the tree while it draws.
    std::vector<ui::ViewPtr> subviews = view.subviews();
    if (kind.window) {
        // Alerts, sheets and popovers stay above views added to the window after them, as on the phone.
        auto const& overlays = static_cast<ui::Window&>(view).overlays();
        auto isOverlay = [&](ui::ViewPtr const& v) { return std::find(overlays.begin(), overlays.end(), v) != overlays.end(); };
        // Moves overlays behind the other views in the list, which puts them in front on screen.
        // The partition is stable, so the order within each group stays as it was.
        std::stable_partition(subviews.begin(), subviews.end(), [&](ui::ViewPtr const& v) { return !isOverlay(v); });
    }
    // Subviews run their own dirty test, since they may lie inside the dirty pixels when this view
    // does not, or the other way round.
    for (auto const& sub : subviews)
        drawView(canvas, *sub, false, dirty);
    if (own) {
        drawOverlay(canvas, view, kind);
        cairo_reset_clip(cr);
        // Drawn after subviews and overlay, so the border lies on top of them.
        if (layer.borderWidth() > 0)
            strokeRounded(cr, bounds, radius, layer.borderWidth(), layer.borderColor());
    }
    // Undoes position, alpha and clip together, so the next sibling starts from the superview's
    // state.
    canvas.restore();
}

// Paints the time and a battery symbol into the top 20 points without a background, so whatever
// the tree drew there shows through.
void drawStatusBar(CairoCanvas& canvas, StatusBar const& bar, double width)
{
    if (bar.hidden)
        return;
    ui::Color c = bar.lightContent ? ui::Color::whiteColor() : ui::Color::blackColor();
    ui::Rect r { 0, 0, width, 20 };
    canvas.drawText(bar.time, r, ui::Font::system(12, ui::Font::Weight::Semibold), c, ui::TextAlignment::Center);
    // The battery, full.
    cairo_t* cr = canvas.context();
    // Placed from the right edge: at a width of 320 the body runs from 288 to 312 and the tip from
    // 313 to 314.5.
    ui::Rect battery { width - 32, 6, 24, 10 };
    strokeRounded(cr, battery, 2.5, 1, c);
    fillRounded(cr, battery.insetBy(2, 2), 1, c);
    fillRounded(cr, { battery.maxX() + 1, battery.y() + 3, 1.5, 4 }, 0.5, c);
}

}

namespace {

// Fixes the order for both whole and partial drawing, with the status bar on top. Overlays that
// are subviews of the window were already drawn with the root, so only the remaining ones are
// added here.
void drawTree(CairoCanvas& cc, ui::View& root, StatusBar const& statusBar, Dirty const* dirty)
{
    drawView(cc, root, true, dirty);
    // Overlays the window holds outside its subviews go above everything.
    if (auto* window = dynamic_cast<ui::Window*>(&root))
        for (auto const& overlay : window->overlays())
            if (!hasSubview(*window, overlay.get()))
                drawView(cc, *overlay, false, dirty);
    // Tests the same 20-point strip that drawStatusBar paints; if the bar grows, this rectangle
    // has to grow with it.
    if (!dirty || dirty->touches(cc.context(), { 0, 0, root.bounds().width(), 20 }))
        drawStatusBar(cc, statusBar, root.bounds().width());
}

}

// Lays the tree out first, so that frames are up to date before they are read. The surface is not
// cleared: transparent parts of the tree leave earlier pixels visible, which is why render fills
// it beforehand.
void Renderer::draw(ui::View& root, Surface& surface, StatusBar const& statusBar)
{
    root.layoutIfNeeded();
    auto canvas = surface.canvas();
    // The null list selects drawing everything. The cast needs the surface to hand out a
    // CairoCanvas, since the drawing routines use its Cairo context directly.
    drawTree(static_cast<CairoCanvas&>(*canvas), root, statusBar, nullptr);
}

void Renderer::drawDirty(ui::View& root, Surface& surface, std::vector<PixelRect> const& dirty, ui::Color background,
                         StatusBar const& statusBar)
{
    // An opaque root filling every pixel of the picture hides the background.
    ui::Rect const b = root.bounds();
    // Each condition rules out a way for old pixels to show: a hidden or see-through root, a
    // translucent background, rounded corners, or bounds that do not match the picture exactly. A
    // 320 x 480 root at scale 2 covers a 640 x 960 surface. If one fails, the background is
    // painted first.
    bool const covered = !root.isHidden() && root.alpha() >= 1 && root.backgroundColor().a >= 1
        && root.layer().cornerRadius() <= 0 && b.width() * surface.scale() == surface.pixelWidth()
        && b.height() * surface.scale() == surface.pixelHeight();
    // Unlike draw, no layout happens here, so the tree is drawn with the frames it has. Each
    // rectangle gets a canvas of its own and a separate walk through the tree.
    for (auto const& rect : dirty) {
        auto canvas = surface.canvas(rect);
        auto& cc = static_cast<CairoCanvas&>(*canvas);
        cairo_t* cr = cc.context();
        if (!covered) {
            cairo_save(cr);
            // Replaces the old pixels instead of blending, so a translucent background does not
            // build up over what was drawn before. The restore brings normal blending back for the
            // views.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            setColor(cr, background);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        // The walk is given only the current rectangle, so views that touch just the other ones
        // are skipped in this pass.
        std::vector<PixelRect> one { rect };
        Dirty d { one };
        drawTree(cc, root, statusBar, &d);
    }
}

// The surface takes its size from the root's bounds as they are before draw runs the layout. The
// fill has to precede the drawing, as views are blended over it.
Surface Renderer::render(ui::View& root, double scale, ui::Color background, StatusBar const& statusBar)
{
    Surface surface(root.bounds().size, scale);
    surface.fill(background);
    draw(root, surface, statusBar);
    return surface;
}

// Renders into a temporary surface over black, so parts the tree leaves transparent come out black
// in the file.
bool Renderer::writePng(ui::View& root, std::string const& path, double scale, StatusBar const& statusBar)
{
    return render(root, scale, ui::Color::blackColor(), statusBar).writePng(path);
}

}
