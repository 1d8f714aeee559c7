#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "ui/Canvas.h"
#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/GestureRecognizer.h"
#include "ui/Layer.h"
#include "ui/Responder.h"

namespace ui {

class View;
class ViewController;
class Window;
using ViewPtr = std::shared_ptr<View>;

enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// How a view follows its superview's size changes (combinable).
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

enum AnimationOptions : unsigned {
    AnimationNone = 0,
    AnimationLayoutSubviews = 1 << 0,
    AnimationAllowUserInteraction = 1 << 1,
    AnimationBeginFromCurrentState = 1 << 2,
    AnimationRepeat = 1 << 3,
    AnimationAutoreverse = 1 << 4,
    AnimationCurveEaseInOut = 0 << 16,
    AnimationCurveEaseIn = 1 << 16,
    AnimationCurveEaseOut = 2 << 16,
    AnimationCurveLinear = 3 << 16,
    AnimationTransitionFlipFromLeft = 1 << 20,
    AnimationTransitionFlipFromRight = 2 << 20,
    AnimationTransitionCrossDissolve = 5 << 20,
};

// A rectangle of the headless view tree: a plain object with the properties the screens set. The frame is in the
// superview's coordinates and derived from center, bounds and transform (the bounding box of the transformed
// bounds, as the phone computes it). Subviews are owned; the superview is not. A view made for an outlet carries
// the outlet's name. Main thread.
//
// The renderer walks subviews() and reads className() and the typed properties; a view that draws its own
// content answers drawsItself() and draws in draw(). describe() adds what the tree dump shows.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(Rect frame = {});
    ~View() override;
    View(View const&) = delete;
    View& operator=(View const&) = delete;

    virtual char const* className() const { return "View"; }

    // Geometry.
    Rect frame() const;
    virtual void setFrame(Rect frame);
    Rect bounds() const { return m_bounds; }
    virtual void setBounds(Rect bounds);
    Point center() const { return m_center; }
    void setCenter(Point center);
    AffineTransform transform() const { return m_transform; }
    void setTransform(AffineTransform t);
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool a) { m_autoresizesSubviews = a; }

    Point convertPoint(Point p, View const* to) const;     // nullptr: the window (root) coordinates
    Point convertPointFrom(Point p, View const* from) const;
    Rect convertRect(Rect r, View const* to) const;
    Rect convertRectFrom(Rect r, View const* from) const;

    // Appearance.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    Color backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(Color c);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool c);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m) { m_contentMode = m; setNeedsDisplay(); }
    // The tint: this view's own, else the superview's, else the system blue.
    Color tintColor() const;
    void setTintColor(Color c);
    bool hasOwnTintColor() const { return m_hasTint; }
    Layer& layer() { return *m_layer; }
    Layer const& layer() const { return *m_layer; }

    // Identity.
    std::int64_t tag() const { return m_tag; }
    void setTag(std::int64_t t) { m_tag = t; }
    std::string const& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    std::string const& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string l) { m_accessibilityLabel = std::move(l); }
    // This view or the first in its tree (depth first, in subview order) with the tag or name.
    View* viewWithTag(std::int64_t tag);
    View* viewNamed(std::string const& name);
    template <typename T> T* viewWithTagAs(std::int64_t tag) { return dynamic_cast<T*>(viewWithTag(tag)); }
    template <typename T> T* viewNamedAs(std::string const& name) { return dynamic_cast<T*>(viewNamed(name)); }

    // Hierarchy.
    View* superview() const { return m_superview; }
    std::vector<ViewPtr> const& subviews() const { return m_subviews; }
    // Adding a view that has another superview moves it; adding it to its own superview brings it to the front.
    void addSubview(ViewPtr view);
    void insertSubview(ViewPtr view, std::size_t index);
    void insertSubviewAbove(ViewPtr view, View const* sibling);
    void insertSubviewBelow(ViewPtr view, View const* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(View const* view);
    void sendSubviewToBack(View const* view);
    void exchangeSubviews(std::size_t a, std::size_t b);
    bool isDescendantOf(View const* view) const;   // true for the view itself
    Window* window() const;
    View* rootView();   // the topmost superview, the view itself when it has none
    ViewController* viewController() const { return m_viewController; }   // set when this is a controller's view

    // Layout: setNeedsLayout marks, layoutIfNeeded runs layoutSubviews on this view and below.
    void setNeedsLayout()
    {
        m_needsLayout = true;
        ++s_layoutRequests;
    }
    // Counts setNeedsLayout calls of every view: while it stands still, no view waits for layout.
    static unsigned layoutRequests() { return s_layoutRequests; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing. setNeedsDisplay marks what the view's own drawing covers for drawing again; its window gathers
    // the marks (Window::takeDamage). Geometry, visibility and tree changes mark what the view and its subviews
    // covered before and cover after.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(Rect area) const;   // an area in the view's coordinates
    unsigned displayGeneration() const { return m_displayGeneration; }
    // What the view's own drawing covers, in its coordinates: the bounds, and a shadow or sublayers that reach
    // past them. A view that draws outside its bounds adds that area.
    virtual Rect drawingBounds() const;
    virtual bool drawsItself() const { return false; }
    virtual void draw(Canvas& canvas, Rect dirty);

    // Touches.
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool e) { m_userInteraction = e; }
    bool isMultipleTouchEnabled() const { return m_multipleTouch; }
    void setMultipleTouchEnabled(bool e) { m_multipleTouch = e; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool e) { m_exclusiveTouch = e; }
    // The deepest view under `point` (own coordinates) that takes touches: hidden views, views with alpha below
    // 0.01, views with interaction off and disabled controls are passed over with everything inside them.
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // Whether touches may reach this view at all (the checks hitTest makes of each view).
    virtual bool takesTouches() const;

    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(GestureRecognizer const* recognizer);
    std::vector<std::shared_ptr<GestureRecognizer>> const& gestureRecognizers() const { return m_recognizers; }

    // Resigns the first responder inside this view.
    bool endEditing(bool force);

    Responder* nextResponder() const override;

    // The dump's entry for this view, with its subviews (see TreeDump.h). Subclasses add their fields and call up.
    virtual void describe(fnd::Dictionary& out) const;

    // Animations: the end values are applied at once; the completion runs after delay + duration on the main run
    // loop's clock with finished = true. With animations disabled (or duration 0) it runs on the next turn.
    static void animate(double duration, std::function<void()> animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, unsigned options, std::function<void()> animations,
                        std::function<void(bool finished)> completion = {});
    // A spring: damping and initial velocity shape the way, not the end; it ends like the others.
    static void animateWithSpring(double duration, double delay, double damping, double velocity, unsigned options,
                                  std::function<void()> animations, std::function<void(bool finished)> completion = {});
    static void transition(View* view, double duration, unsigned options, std::function<void()> animations,
                           std::function<void(bool finished)> completion = {});
    static void performWithoutAnimation(std::function<void()> actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // Inside an animations block (so that views can schedule their own end-of-animation work).
    static bool isInAnimationBlock();
    static double currentAnimationDuration();   // 0 outside a block
    // Animations whose completion has not run yet.
    static int animationsInFlight();

protected:
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }
    virtual void tintColorDidChange() {}
    // Called after the bounds size changed (autoresizing of subviews already done).
    virtual void boundsSizeDidChange(Size oldSize) { (void)oldSize; }

private:
    friend class ViewController;
    friend class Window;
    friend class Layer;
    // Marks the view's own drawing area (or that of the view and its shown subviews) in its window.
    void markDrawn(bool withSubviews, std::optional<Rect> area = std::nullopt) const;
    void layerDidChange() { markDrawn(true); }
    void resizeSubviews(Size oldSize);
    void notifyWindowChange(Window* oldWindow, Window* newWindow, bool before);
    void notifyTintChange();

    Point m_center;
    Rect m_bounds;
    AffineTransform m_transform;
    double m_alpha = 1;
    bool m_hidden = false;
    Color m_backgroundColor;
    bool m_opaque = true;
    bool m_clipsToBounds = false;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    Color m_tintColor;
    bool m_hasTint = false;
    unsigned m_autoresizingMask = AutoresizingNone;
    bool m_autoresizesSubviews = true;
    std::int64_t m_tag = 0;
    std::string m_name;
    std::string m_accessibilityLabel;
    View* m_superview = nullptr;
    std::vector<ViewPtr> m_subviews;
    ViewController* m_viewController = nullptr;
    bool m_needsLayout = true;
    mutable unsigned m_displayGeneration = 0;
    bool m_userInteraction = true;
    bool m_multipleTouch = false;
    bool m_exclusiveTouch = false;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    std::shared_ptr<Layer> m_layer;
    inline static unsigned s_layoutRequests = 0;
};

template <typename T, typename... Args>
std::shared_ptr<T> make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}
