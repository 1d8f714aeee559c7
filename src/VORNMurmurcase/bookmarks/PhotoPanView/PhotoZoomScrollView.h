#pragma once
#include <memory>

#include "ui/UI.h"

class PhotoZoomScrollView;

// What the photo view that made a zoom view hears of it.
class PhotoZoomScrollViewDelegate {
public:
    virtual ~PhotoZoomScrollViewDelegate() = default;
    virtual void zoomScrollViewWillDismiss(PhotoZoomScrollView&) {}
    virtual void zoomScrollViewDidDismiss(PhotoZoomScrollView&) {}
};

// A picture at full size over a photo view that had to shrink it: its shorter side first fills the view, then a
// spring zooms it out until the whole picture shows; pinching goes up to full size, never beyond, and keeps the
// picture centred while it is smaller than the view. Black behind it; taps do nothing. Its own scroll delegate.
// Main thread.
class PhotoZoomScrollView : public ui::ScrollView, public ui::ScrollViewDelegate {
public:
    explicit PhotoZoomScrollView(ui::Rect frame = {});
    // Over `scrollView`: its frame, and its content offset as the start offset.
    static std::shared_ptr<PhotoZoomScrollView> fromScrollView(ui::ScrollView const& scrollView, ui::Image image);
    char const* className() const override { return "PhotoZoomScrollView"; }

    // The picture at its own size at the content's origin; then the opening zoom.
    void setImage(ui::Image image);
    ui::Image const& image() const { return m_image; }
    ui::ImageView* imageView() const { return m_imageView.get(); }
    bool allowCentering() const { return m_allowCentering; }
    ui::Point startOffset() const { return m_startOffset; }
    ui::Rect motionFrame() const { return m_motionFrame; }
    PhotoZoomScrollViewDelegate* zoomDelegate = nullptr;   // not owned

    // ui::ScrollViewDelegate
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return m_imageView.get(); }
    void scrollViewDidZoom(ui::ScrollView&) override;

private:
    void prepareZoomScrollView();
    void centerContents();

    bool m_allowCentering = false;
    ui::Image m_image;
    std::shared_ptr<ui::ImageView> m_imageView;
    ui::Point m_startOffset;
    ui::Rect m_motionFrame;
};
