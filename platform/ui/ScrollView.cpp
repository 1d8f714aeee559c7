/*
 * Scrolls by moving the bounds origin, which serves as the content offset. Dragging, the wheel,
 * scrollRectToVisible and zooming compute an offset, clamp it to the content and its insets, and
 * hand it to setContentOffset. That method tells the subclass hook first and the delegate second.
 */
#include "ui/ScrollView.h"

#include <algorithm>

#include "foundation/RunLoop.h"

namespace ui {

ScrollView::ScrollView(Rect frame)
    : View(frame)
{
    setClipsToBounds(true);
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    Rect b = bounds();
    // Compared before setBounds overwrites the old origin; setting the same offset again sends no
    // scroll callback.
    bool changed = b.origin != offset;
    setBounds({ offset, b.size });
    if (changed) {
        contentOffsetDidChange();
        if (m_delegate)
            m_delegate->scrollViewDidScroll(*this);
    }
    if (animated) {
        // A weak pointer lets the view be destroyed within the 0.3 seconds; the callback then does
        // nothing.
        std::weak_ptr<View> weak = weak_from_this();
        fnd::RunLoop::main().after(0.3, [weak] {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (self && self->m_delegate)
                self->m_delegate->scrollViewDidEndScrollingAnimation(*self);
        });
    }
}

Point ScrollView::maximumContentOffset() const
{
    Size b = bounds().size;
    // Never below the smallest offset, so the clamps below get a valid range. Content 100 high in
    // a 480-high view without insets gives max(0, -380) = 0.
    double x = std::max(-m_contentInset.left, m_contentSize.width + m_contentInset.right - b.width);
    double y = std::max(-m_contentInset.top, m_contentSize.height + m_contentInset.bottom - b.height);
    return { x, y };
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated)
{
    Rect b = bounds();
    Point o = b.origin;
    // Moves just far enough to show the nearer edge; a rectangle already inside leaves the offset
    // alone.
    if (rect.minY() < b.minY())
        o.y = rect.minY();
    else if (rect.maxY() > b.maxY())
        o.y = rect.maxY() - b.height();
    if (rect.minX() < b.minX())
        o.x = rect.minX();
    else if (rect.maxX() > b.maxX())
        o.x = rect.maxX() - b.width();
    Point m = maximumContentOffset();
    o.x = std::clamp(o.x, -m_contentInset.left, m.x);
    o.y = std::clamp(o.y, -m_contentInset.top, m.y);
    setContentOffset(o, animated);
}

void ScrollView::beginDragging()
{
    if (!m_scrollEnabled)
        return;
    m_dragging = true;
    if (m_delegate)
        m_delegate->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragBy(double dx, double dy)
{
    if (!m_scrollEnabled)
        return;
    Point o = contentOffset();
    Point m = maximumContentOffset();
    // Content no wider than the view keeps its horizontal offset, so a slanted drag does not shift
    // it sideways.
    if (m_contentSize.width > bounds().width())
        o.x = std::clamp(o.x - dx, -m_contentInset.left, m.x);
    // Subtracted because the content follows the finger: at offset 100, a drag of 30 down gives
    // 70.
    o.y = std::clamp(o.y - dy, -m_contentInset.top, m.y);
    setContentOffset(o);
}

void ScrollView::endDragging()
{
    // Tests the drag itself and not m_scrollEnabled, so a drag still ends when scrolling was
    // turned off midway.
    if (!m_dragging)
        return;
    m_dragging = false;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(*this, false);
}

void ScrollView::scrollByWheel(double dx, double dy)
{
    if (!m_scrollEnabled)
        return;
    Point o = contentOffset();
    Point m = maximumContentOffset();
    if (m_contentSize.width > bounds().width())
        o.x = std::clamp(o.x + dx, -m_contentInset.left, m.x);
    o.y = std::clamp(o.y + dy, -m_contentInset.top, m.y);
    setContentOffset(o);
}

bool ScrollView::isZoomable()
{
    return m_delegate && m_delegate->viewForZoomingInScrollView(*this) && m_maximumZoomScale > m_minimumZoomScale;
}

void ScrollView::setZoomScale(double scale)
{
    // The bounds origin is the offset, so this middle is already in the coordinates zoomBy
    // expects.
    Rect b = bounds();
    zoomBy(scale / m_zoomScale, { b.x() + b.width() / 2, b.y() + b.height() / 2 });
}

void ScrollView::zoomBy(double factor, Point anchor)
{
    View* v = m_delegate ? m_delegate->viewForZoomingInScrollView(*this) : nullptr;
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!v || !(factor > 0))
        return;
    double const old = m_zoomScale;
    double const scale = std::clamp(old * factor, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    if (!(scale > 0))
        return;
    Rect const f = v->frame();
    // The content point under the anchor, in the unscaled view.
    Point const u { (anchor.x - f.x()) / old, (anchor.y - f.y()) / old };
    // With offset (0, 50), frame origin 0 and scale going from 1 to 2, anchor (100, 200) gives u
    // (100, 200) and onScreen (100, 150). The new offset is (200 - 100, 400 - 150) = (100, 250),
    // before clamping.
    Point const onScreen { anchor.x - contentOffset().x, anchor.y - contentOffset().y };
    m_zoomScale = scale;
    v->setTransform(AffineTransform::scale(scale, scale));
    Rect const scaled = v->frame();
    // The transform can shift the frame's origin; it goes back to 0 so that content coordinates
    // start at the view's corner.
    v->setFrame({ 0, 0, scaled.width(), scaled.height() });
    m_contentSize = scaled.size;
    Point const m = maximumContentOffset();
    Point o { u.x * scale - onScreen.x, u.y * scale - onScreen.y };
    o.x = std::clamp(o.x, -m_contentInset.left, m.x);
    o.y = std::clamp(o.y, -m_contentInset.top, m.y);
    setContentOffset(o);
    if (m_delegate)
        m_delegate->scrollViewDidZoom(*this);
}

void ScrollView::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    Point o = contentOffset();
    out["contentOffset"] = fnd::Array { o.x, o.y };
    out["contentSize"] = fnd::Array { m_contentSize.width, m_contentSize.height };
    if (m_zoomScale != 1 || m_maximumZoomScale != m_minimumZoomScale)
        out["zoomScale"] = m_zoomScale;
}

}
