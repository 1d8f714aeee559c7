#pragma once
#include <memory>

#include "VORNMurmurcase/bookmarks/PhotoPanView/PhotoZoomScrollView.h"
#include "ui/UI.h"

class PhotoPanView;

// Told of the content offsets of a photo view's scroll area while dragging is on.
class PhotoPanViewDelegate {
public:
    virtual ~PhotoPanViewDelegate() = default;
    virtual void scrollViewDidScrollToOffset(PhotoPanView&, ui::Point offset) = 0;
};

// A bookmark photo on the photo tab: the content (an image view) in a horizontally scrolling area, shrunk to fit
// the view when larger (never enlarged) and centred, at the top of a cyan strip of its width on dark grey. A picture
// that had to shrink gets a zoom view over it that pinches it up to full size. Taps on it do nothing; the motion
// and zoom flags are stored only. Main thread.
class PhotoPanView : public ui::View, public ui::ScrollViewDelegate, public PhotoZoomScrollViewDelegate {
public:
    explicit PhotoPanView(ui::Rect frame);
    PhotoPanView(ui::Rect frame, ui::Image image);
    char const* className() const override { return "PhotoPanView"; }

    void setContentView(std::shared_ptr<ui::View> v);
    void setImage(ui::Image image);
    ui::Image const& image() const { return m_image; }
    ui::View* contentView() const { return m_contentView.get(); }
    ui::ScrollView* scrollView() const { return m_scrollView.get(); }
    ui::View* containerView() const { return m_containerView.get(); }
    // Present when the picture had to shrink.
    PhotoZoomScrollView* zoomScrollView() const { return m_zoomScrollView.get(); }
    PhotoPanViewDelegate* delegate = nullptr;   // not owned
    // New drawing and layout of the scroll area and the zoom view.
    void redraw();
    bool stopTracking() const { return m_stopTracking; }

    bool motionEnabled = true;
    bool zoomEnabled = true;
    bool scrollDragEnabled() const { return m_scrollDragEnabled; }
    void setScrollDragEnabled(bool on);
    bool scrollBounceEnabled() const { return m_scrollBounceEnabled; }
    void setScrollBounceEnabled(bool on);
    double motionRate() const { return m_motionRate; }
    long maximumXOffset() const { return m_maximumXOffset; }
    long minimumXOffset() const { return 0; }

    // ui::ScrollViewDelegate
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    // PhotoZoomScrollViewDelegate
    void zoomScrollViewWillDismiss(PhotoZoomScrollView&) override { m_stopTracking = true; }
    void zoomScrollViewDidDismiss(PhotoZoomScrollView&) override { m_stopTracking = false; }

private:
    ui::Rect m_viewFrame;
    ui::Image m_image;
    std::shared_ptr<ui::View> m_contentView;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<ui::View> m_containerView;
    std::shared_ptr<PhotoZoomScrollView> m_zoomScrollView;
    bool m_stopTracking = false;
    bool m_scrollDragEnabled = false;
    bool m_scrollBounceEnabled = false;
    double m_motionRate = 0;
    long m_maximumXOffset = 0;
};
