/*
 * Implements three small views: a picture view, a progress bar and a busy indicator. In ImageView,
 * currentImage() chooses what is shown from the animation clock, the highlight flag and the still
 * image; imageRect() places that choice by content mode, and drawingBounds() widens the view's
 * area by the result. The other two keep their state and report it through describe(). The
 * indicator also ties its hidden flag to starting and stopping.
 */
#include "ui/ImageView.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"

namespace ui {

ImageView::ImageView(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

// The View base is built before m_image, so size() is read before the image is moved away.
ImageView::ImageView(Image image)
    : View(Rect { {}, image.size() })
    , m_image(std::move(image))
{
    setUserInteractionEnabled(false);
}

Image ImageView::currentImage() const
{
    if (m_animating && !m_animationImages.empty()) {
        // Without a set duration the images run at 30 a second: 15 of them take 0.5 seconds.
        double duration = m_animationDuration > 0 ? m_animationDuration : m_animationImages.size() / 30.0;
        double elapsed = fnd::RunLoop::main().now() - m_animationStart;
        // Once the rounds are used up, control falls through to the highlighted or still image.
        if (m_repeatCount == 0 || elapsed < duration * m_repeatCount) {
            // With 4 images over 2 seconds, 2.75 seconds elapsed leave 0.75 in the round, phase
            // 0.375 and index 1. The min() keeps rounding from reaching one past the end.
            double phase = std::fmod(elapsed, duration) / duration;
            auto i = std::min(m_animationImages.size() - 1, std::size_t(phase * m_animationImages.size()));
            return m_animationImages[i];
        }
    }
    // The test is on the name, so a named image whose file is absent is still chosen.
    if (m_highlighted && !m_highlightedImage.name().empty())
        return m_highlightedImage;
    return m_image;
}

void ImageView::startAnimating()
{
    if (m_animationImages.empty())
        return;
    m_animating = true;
    // Calling this while already running restarts from the first image.
    m_animationStart = fnd::RunLoop::main().now();
}

void ImageView::stopAnimating()
{
    m_animating = false;
}

// An image larger than the view spills past its bounds: what the image before covered is marked too.
void ImageView::setImage(Image image)
{
    if (image == m_image)
        return;
    setNeedsDisplay();
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(Image image)
{
    setNeedsDisplay();
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h)
{
    if (h == m_highlighted)
        return;
    // imageRect() follows the flag, so the area is marked under the old state and again under the
    // new one.
    setNeedsDisplay();
    m_highlighted = h;
    setNeedsDisplay();
}

Rect ImageView::drawingBounds() const
{
    return View::drawingBounds().united(imageRect());
}

Rect ImageView::imageRect() const
{
    Rect b = bounds();
    Image img = currentImage();
    Size s = img.size();
    // Without a known size there is nothing to scale or align, so the whole bounds are used; this
    // covers null images and files whose size could not be read.
    if (img.isNull() || s.width <= 0 || s.height <= 0)
        return b;
    switch (contentMode()) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // A 200x100 image in a 100x100 view has ratios 0.5 and 1. Fit takes 0.5 and gives 100x50,
        // centred; Fill takes 1 and gives 200x100, spilling 50 points past the left and right
        // edges.
        double sx = b.width() / s.width, sy = b.height() / s.height;
        double k = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double w = s.width * k, h = s.height * k;
        return { b.midX() - w / 2, b.midY() - h / 2, w, h };
    }
    // From here on the image keeps its own size and is only aligned, so a large one may extend
    // past the bounds.
    case ContentMode::Center: return { b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height };
    case ContentMode::Top: return { b.midX() - s.width / 2, b.minY(), s.width, s.height };
    case ContentMode::Bottom: return { b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height };
    case ContentMode::Left: return { b.minX(), b.midY() - s.height / 2, s.width, s.height };
    case ContentMode::Right: return { b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height };
    case ContentMode::TopLeft: return { b.minX(), b.minY(), s.width, s.height };
    case ContentMode::TopRight: return { b.maxX() - s.width, b.minY(), s.width, s.height };
    case ContentMode::BottomLeft: return { b.minX(), b.maxY() - s.height, s.width, s.height };
    case ContentMode::BottomRight: return { b.maxX() - s.width, b.maxY() - s.height, s.width, s.height };
    }
    return b;
}

Size ImageView::sizeThatFits(Size) const
{
    // Answers for the still image, whatever the highlight or animation shows.
    return m_image.size();
}

void ImageView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    Image img = currentImage();
    out["image"] = img.name().empty() ? fnd::Value() : fnd::Value(img.name());
    if (m_highlighted)
        out["highlighted"] = true;
}

ProgressView::ProgressView(Style style)
    : View(Rect { 0, 0, 150, style == Style::Bar ? 3.0 : 2.0 })
    , m_style(style)
{
}

void ProgressView::setProgress(float p, bool)
{
    // Clamping comes before the comparison, so setting 1.2 on a full bar changes nothing and asks
    // for no drawing.
    p = std::clamp(p, 0.0f, 1.0f);
    if (p == m_progress)
        return;
    m_progress = p;
    setNeedsDisplay();
}

void ProgressView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["value"] = double(m_progress);
}

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(Rect { 0, 0, style == Style::WhiteLarge ? 37.0 : 20.0, style == Style::WhiteLarge ? 37.0 : 20.0 })
    , m_style(style)
{
    setUserInteractionEnabled(false);
    // Matches the initial state: not animating and hidden when stopped. startAnimating() reveals
    // the view.
    setHidden(true);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(Style s)
{
    m_style = s;
    double d = s == Style::WhiteLarge ? 37 : 20;
    Rect f = frame();
    // Resizes about the centre: a 20-point wheel at (10, 10) becomes 37 points at (1.5, 1.5).
    setFrame({ f.midX() - d / 2, f.midY() - d / 2, d, d });
}

void ActivityIndicatorView::startAnimating()
{
    m_animating = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h)
{
    m_hidesWhenStopped = h;
    // Turning this on while the wheel is already stopped must hide it now, as no later stop would.
    if (h && !m_animating)
        setHidden(true);
}

Color ActivityIndicatorView::color() const
{
    if (m_color)
        return *m_color;
    return m_style == Style::Gray ? Color::grayColor() : Color::whiteColor();
}

void ActivityIndicatorView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["animating"] = m_animating;
}

}
