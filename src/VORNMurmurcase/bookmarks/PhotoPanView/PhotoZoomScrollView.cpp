/*
 * Lays a picture out at its own size in a scroll view that is its own delegate, then plays the
 * opening zoom. fromScrollView stores the start offset before it calls setImage, because setImage
 * ends in prepareZoomScrollView, which applies that offset. Later zoom steps arrive in
 * scrollViewDidZoom, which recentres the picture.
 */
#include "VORNMurmurcase/bookmarks/PhotoPanView/PhotoZoomScrollView.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr unsigned kResizing = ui::FlexibleWidth | ui::FlexibleHeight | ui::FlexibleRightMargin | ui::FlexibleBottomMargin;

// Centring after every zoom step from system version 8.0 on, as a number.
bool centresEveryStep()
{
    // strtod stops at the second dot, so "10.3.1" reads as 10.3 and ranks above 8.0, which a text
    // comparison would get wrong.
    return std::strtod(ui::Device::current().systemVersion().c_str(), nullptr) >= 8.0;
}

}

PhotoZoomScrollView::PhotoZoomScrollView(ui::Rect frame) : ui::ScrollView(frame)
{
    setAutoresizingMask(kResizing);
    setDelegate(this);
    setBackgroundColor(ui::Color::blackColor());
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(this, [](ui::GestureRecognizer&) {});
    addGestureRecognizer(tap);
}

std::shared_ptr<PhotoZoomScrollView> PhotoZoomScrollView::fromScrollView(ui::ScrollView const& scrollView, ui::Image image)
{
    auto zoom = ui::make<PhotoZoomScrollView>(scrollView.frame());
    zoom->m_startOffset = scrollView.contentOffset();
    zoom->setImage(std::move(image));
    return zoom;
}

void PhotoZoomScrollView::setImage(ui::Image image)
{
    m_image = image;
    m_imageView = ui::make<ui::ImageView>(std::move(image));
    m_imageView->setFrame({ { 0, 0 }, m_image.size() });
    addSubview(m_imageView);
    setContentSize(m_image.size());
    prepareZoomScrollView();
}

void PhotoZoomScrollView::prepareZoomScrollView()
{
    ui::Size const content = contentSize();
    if (content.width <= 0 || content.height <= 0)
        return;
    ui::Rect const f = frame();
    double const fit = std::min(f.width() / content.width, f.height() / content.height);
    // Written as a negation so that a NaN scale is turned away along with zero and negative ones.
    if (!(fit > 0))
        return;
    setMinimumZoomScale(fit);
    setMaximumZoomScale(1);
    ui::Size const size = m_image.size();
    // The shorter side fills the view: a 1000 x 2000 picture in a 500 x 800 view starts at 500 /
    // 1000 = 0.5, and the spring then goes to the fit of min(0.5, 0.4) = 0.4.
    setZoomScale(content.height > content.width ? bounds().width() / size.width : bounds().height() / size.height);
    setContentOffset(m_startOffset);
    m_motionFrame = m_imageView->frame();
    centerContents();
    // The completion can run after the view is gone, so it holds a weak pointer and does nothing
    // once that has expired.
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animateWithSpring(
        0.4, 0, 0.8, 0, ui::AnimationCurveEaseOut,
        [this, fit] { setZoomScale(fit); },
        [weak](bool) {
            if (auto self = std::static_pointer_cast<PhotoZoomScrollView>(weak.lock()))
                self->m_allowCentering = true;
        });
}

void PhotoZoomScrollView::scrollViewDidZoom(ui::ScrollView&)
{
    // Before system version 8.0, zoom steps are not centred until the opening spring has finished
    // and set the flag.
    if (m_allowCentering || centresEveryStep())
        centerContents();
}

void PhotoZoomScrollView::centerContents()
{
    if (!m_imageView)
        return;
    ui::Size const b = bounds().size;
    ui::Rect f = m_imageView->frame();
    // Each axis is handled alone: a picture 400 x 800 in a 500 x 800 view gets x = 50 and y = 0. A
    // side at least as long as the view starts at 0.
    double const x = f.width() < b.width ? (b.width - f.width()) / 2 : 0;
    double const y = f.height() < b.height ? (b.height - f.height()) / 2 : 0;
    m_imageView->setFrame({ x, y, f.width(), f.height() });
}
