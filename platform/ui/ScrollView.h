#pragma once
#include "ui/View.h"

namespace ui {

class ScrollView;

// Optional answers of a scroll view's delegate; every default does nothing.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) { (void)willDecelerate; }
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    // The subview that zooming scales; none: the scroll view does not zoom.
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
};

// A view whose bounds origin is its content offset. A drag of more than 10 points inside it scrolls it (the
// touch of the view under the finger is cancelled), without momentum; the wheel scrolls it too. Offsets set
// by code are not clamped, as on the phone; offsets from dragging stay within the content. Zooming scales the
// delegate's view for zooming by a transform, within the minimum and maximum scale: its frame moves to the content's
// origin, the content size becomes its frame size and the offset stays within the content. Main thread.
class ScrollView : public View {
public:
    explicit ScrollView(Rect frame = {});
    char const* className() const override { return "ScrollView"; }

    Point contentOffset() const { return bounds().origin; }
    // Animated: the offset is set at once and the delegate hears the end of the animation after 0.3 s.
    virtual void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size s) { m_contentSize = s; }
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets i) { m_contentInset = i; }
    EdgeInsets scrollIndicatorInsets() const { return m_indicatorInsets; }
    void setScrollIndicatorInsets(EdgeInsets i) { m_indicatorInsets = i; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e) { m_scrollEnabled = e; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool b) { m_bounces = b; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool b) { m_alwaysBounceVertical = b; }
    bool isPagingEnabled() const { return m_paging; }
    void setPagingEnabled(bool p) { m_paging = p; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool s) { m_showsVertical = s; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontal; }
    void setShowsHorizontalScrollIndicator(bool s) { m_showsHorizontal = s; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool s) { m_scrollsToTop = s; }
    bool isDragging() const { return m_dragging; }
    bool isTracking() const { return m_dragging; }
    bool isDecelerating() const { return false; }

    ScrollViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollViewDelegate* d) { m_delegate = d; }   // not owned

    // The largest offset dragging reaches.
    Point maximumContentOffset() const;
    void scrollRectToVisible(Rect rect, bool animated);
    // Dragging by the window (or a test): the offset moves against the finger, within the content.
    void beginDragging();
    void dragBy(double dx, double dy);
    void endDragging();
    // The mouse wheel: points to scroll, positive down.
    void scrollByWheel(double dx, double dy);

    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double s) { m_minimumZoomScale = s; }
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double s) { m_maximumZoomScale = s; }
    double zoomScale() const { return m_zoomScale; }
    // About the middle of what is shown.
    void setZoomScale(double scale);
    // A pinch (the host's Ctrl+wheel): the scale times `factor`, about `anchor` in this view's coordinates, which
    // stays over the same point of the content as far as the content allows.
    void zoomBy(double factor, Point anchor);
    // A view for zooming and room between the limits.
    bool isZoomable();

    void describe(fnd::Dictionary& out) const override;

protected:
    virtual void contentOffsetDidChange() {}

private:
    Size m_contentSize;
    EdgeInsets m_contentInset;
    EdgeInsets m_indicatorInsets;
    bool m_scrollEnabled = true;
    bool m_bounces = true;
    bool m_alwaysBounceVertical = false;
    bool m_paging = false;
    bool m_showsVertical = true;
    bool m_showsHorizontal = true;
    bool m_scrollsToTop = true;
    bool m_dragging = false;
    double m_minimumZoomScale = 1;
    double m_maximumZoomScale = 1;
    double m_zoomScale = 1;
    ScrollViewDelegate* m_delegate = nullptr;
};

}
