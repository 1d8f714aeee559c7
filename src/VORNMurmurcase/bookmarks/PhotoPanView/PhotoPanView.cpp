/*
 * Builds the scroll area and its strip once, then fits each new content view into them and derives
 * the scroll geometry from the fitted size. setImage wraps a picture in an image view and passes
 * it to setContentView, which replaces the old content and decides whether a zoom view is laid
 * over the scroll area. Scroll events are passed on to the delegate while dragging is on, because
 * setScrollDragEnabled then installs this view as the scroll area's delegate.
 */
#include "VORNMurmurcase/bookmarks/PhotoPanView/PhotoPanView.h"

#include <algorithm>

namespace {

constexpr unsigned kResizing = ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleRightMargin | ui::FlexibleBottomMargin;

}

PhotoPanView::PhotoPanView(ui::Rect frame) : ui::View(frame)
{
    setAutoresizingMask(kResizing);
    m_viewFrame = { 0, 0, frame.width(), frame.height() };
    m_scrollView = ui::make<ui::ScrollView>(m_viewFrame);
    m_scrollView->setAutoresizingMask(kResizing);
    m_scrollView->setBackgroundColor(ui::Color::darkGrayColor());
    m_scrollView->setScrollEnabled(false);
    m_scrollView->setBounces(false);
    m_scrollView->setContentSize({});
    m_scrollView->setExclusiveTouch(true);
    addSubview(m_scrollView);
    m_containerView = ui::make<ui::View>(m_viewFrame);
    m_containerView->setAutoresizingMask(kResizing);
    m_containerView->setBackgroundColor(ui::Color::cyanColor());
    m_containerView->setClipsToBounds(true);
    m_scrollView->addSubview(m_containerView);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(this, [](ui::GestureRecognizer&) {});
    addGestureRecognizer(tap);
}

PhotoPanView::PhotoPanView(ui::Rect frame, ui::Image image) : PhotoPanView(frame)
{
    setImage(std::move(image));
}

void PhotoPanView::setImage(ui::Image image)
{
    m_image = image;
    setContentView(ui::make<ui::ImageView>(std::move(image)));
}

void PhotoPanView::setContentView(std::shared_ptr<ui::View> v)
{
    if (m_contentView)
        m_contentView->removeFromSuperview();
    ui::Rect f = v->frame();
    // The smaller ratio makes both sides fit: content of 1200 x 1000 in a 600 x 400 view gives
    // min(0.5, 0.4) = 0.4, so it becomes 480 x 400. The measure is the frame given at
    // construction, not the current one.
    double const k = std::min(m_viewFrame.width() / f.width(), m_viewFrame.height() / f.height());
    if (k < 1)
        v->setFrame({ 0, 0, k * f.width(), k * f.height() });
    m_containerView->addSubview(v);
    ui::Rect c = m_containerView->frame();
    m_containerView->setFrame({ c.x(), c.y(), v->frame().width(), c.height() });
    double const scrollWidth = m_scrollView->bounds().width();
    m_scrollView->setContentSize({ v->frame().width(), m_scrollView->bounds().height() });
    // Half the difference centres the content in both directions: 480 wide in 600 gives -60, which
    // moves it right, while wider content starts with its middle in view.
    m_scrollView->setContentOffset({ (v->frame().width() - scrollWidth) * 0.5, 0 });
    m_motionRate = v->frame().width() / m_viewFrame.width() * 4;
    m_maximumXOffset = long(v->frame().width() - scrollWidth);
    m_contentView = std::move(v);
    // The old zoom view shows the previous content, so it goes even when the new content needs
    // none.
    if (m_zoomScrollView) {
        m_zoomScrollView->removeFromSuperview();
        m_zoomScrollView.reset();
    }
    auto* imageView = dynamic_cast<ui::ImageView*>(m_contentView.get());
    // A frame narrower than the picture means it was shrunk above. The zoom view copies the scroll
    // area's frame and offset, so this must come after the offset is set.
    if (imageView && m_contentView->frame().width() < imageView->image().size().width) {
        m_zoomScrollView = PhotoZoomScrollView::fromScrollView(*m_scrollView, imageView->image());
        m_zoomScrollView->zoomDelegate = this;
        addSubview(m_zoomScrollView);
    }
}

void PhotoPanView::redraw()
{
    for (ui::View* v : { static_cast<ui::View*>(m_scrollView.get()), static_cast<ui::View*>(m_zoomScrollView.get()) })
        if (v) {
            v->setNeedsDisplay();
            v->setNeedsLayout();
        }
}

void PhotoPanView::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    if (delegate)
        delegate->scrollViewDidScrollToOffset(*this, scrollView.contentOffset());
}

void PhotoPanView::setScrollDragEnabled(bool on)
{
    m_scrollDragEnabled = on;
    m_scrollView->setScrollEnabled(on);
    m_scrollView->setDelegate(on ? this : nullptr);
}

void PhotoPanView::setScrollBounceEnabled(bool on)
{
    m_scrollBounceEnabled = on;
    m_scrollView->setBounces(on);
}
