/*
 * Keeps the view tree and its geometry, layout, hit-testing, damage and animation blocks. A view
 * holds its subviews by shared pointer, while the links back to the superview are plain pointers
 * that must be cleared by hand. Position is stored as centre, bounds and transform, and the frame
 * is worked out from them. Changes of place or visibility call markDrawn before and after, so that
 * the window redraws both the area left and the area entered. Property changes take effect at
 * once, even inside an animation block, which just records a duration and schedules its
 * completion.
 */
#include "ui/View.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {

namespace {

// One state shared by all views. `depth` counts the blocks now running, `duration` is that of the
// innermost, and `inFlight` counts completions scheduled but not yet run.
struct AnimationState {
    int depth = 0;
    double duration = 0;
    bool enabled = true;
    int inFlight = 0;
};

AnimationState& animation()
{
    static AnimationState s;
    return s;
}

// Point in a view's own coordinates to its superview's, and back.
Point toSuperview(View const& v, Point p)
{
    Rect b = v.bounds();
    // The transform works around the centre of the bounds, so the point is first taken relative to
    // it. With bounds of 100 by 40 at the origin, centre (200, 100) and no transform, (0, 0)
    // becomes (-50, -20) and then (150, 80).
    Point rel { p.x - b.x() - b.width() / 2, p.y - b.y() - b.height() / 2 };
    Point t = v.transform().apply(rel);
    return { t.x + v.center().x, t.y + v.center().y };
}

Point fromSuperview(View const& v, Point p)
{
    Rect b = v.bounds();
    // Undoes the steps of toSuperview in reverse order: centre, transform, then bounds.
    Point rel { p.x - v.center().x, p.y - v.center().y };
    Point t = v.transform().inverted().apply(rel);
    return { t.x + b.x() + b.width() / 2, t.y + b.y() + b.height() / 2 };
}

// Shares `delta` among the flexible parts of one axis in proportion to their sizes (equally when all are 0).
void distribute(double delta, bool flexA, double& a, bool flexB, double& b, bool flexC, double& c)
{
    int count = int(flexA) + int(flexB) + int(flexC);
    if (count == 0)
        return;
    // A delta of 30 over flexible parts of 10 and 20 adds 10 and 20, giving 20 and 40. The three
    // shares are worked out before any part changes, since they depend on the old sizes.
    double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    auto share = [&](bool flex, double part) { return !flex ? 0 : total > 0 ? delta * part / total : delta / count; };
    double da = share(flexA, a), db = share(flexB, b), dc = share(flexC, c);
    a += da;
    b += db;
    c += dc;
}

// The transform from a view's own coordinates to its superview's.
AffineTransform toSuperviewTransform(View const& v)
{
    Rect b = v.bounds();
    // The same mapping as toSuperview, as one matrix that can be chained up to the root. The order
    // matters: move the bounds' centre to zero, transform, then move to the view's centre.
    AffineTransform m = AffineTransform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2);
    if (!v.transform().isIdentity())
        m = m.concat(v.transform());
    return m.concat(AffineTransform::translation(v.center().x, v.center().y));
}

bool shown(View const& v)
{
    // This limit is lower than the 0.01 in takesTouches, so a view with alpha 0.005 still reports
    // damage but takes no touches.
    return !v.isHidden() && v.alpha() > 0.001;
}

// What a view and its shown subviews cover, through `toRoot` (the view's coordinates to the root's).
Rect coveredArea(View const& v, AffineTransform const& toRoot)
{
    Rect area = toRoot.apply(v.drawingBounds());
    bool clips = v.clipsToBounds() || v.layer().masksToBounds();
    // The clip cuts what the subviews add; the view's own drawing area, with its shadow, stays
    // whole.
    Rect clip = clips ? toRoot.apply(v.bounds()) : Rect {};
    for (auto const& s : v.subviews()) {
        if (!shown(*s))
            continue;
        Rect sub = coveredArea(*s, toSuperviewTransform(*s).concat(toRoot));
        area = area.united(clips ? sub.intersection(clip) : sub);
    }
    return area;
}

Rect layerArea(Layer const& layer)
{
    Rect area;
    for (auto const& sub : layer.sublayers()) {
        if (sub->isHidden())
            continue;
        Rect f = sub->frame();
        // Sublayer frames are relative to their parent layer, so nested areas are moved by the
        // parent's origin: a layer at (3, 3) inside one at (10, 5) counts at (13, 8). A hidden
        // layer takes everything inside it out of the sum.
        area = area.united(f).united(layerArea(*sub).offsetBy(f.x(), f.y()));
    }
    return area;
}

}

View::View(Rect frame)
    : m_layer(std::make_shared<Layer>())
{
    m_layer->m_view = this;
    m_center = frame.center();
    m_bounds = { 0, 0, frame.width(), frame.height() };
}

View::~View()
{
    // The layer, subviews and recognizers are shared and may outlive this view, so their plain
    // pointers back to it are cleared here.
    m_layer->m_view = nullptr;
    for (auto& s : m_subviews)
        s->m_superview = nullptr;
    for (auto& r : m_recognizers)
        r->m_view = nullptr;
}

Rect View::frame() const
{
    // The box is laid around zero so that the transform acts about the centre. Bounds of 100 by 40
    // scaled by 2 around centre (200, 100) give the frame (100, 60, 200, 80).
    Rect local { -m_bounds.width() / 2, -m_bounds.height() / 2, m_bounds.width(), m_bounds.height() };
    Rect t = m_transform.isIdentity() ? local : m_transform.apply(local);
    return t.offsetBy(m_center.x, m_center.y);
}

void View::setFrame(Rect f)
{
    // With a transform the phone's result is undefined; we move the centre and keep the size then.
    bool resize = m_transform.isIdentity() && f.size != m_bounds.size;
    if (f.center() == m_center && !resize)
        return;
    markDrawn(true);
    m_center = f.center();
    // The centre is already set, so boundsSizeDidChange sees the final position. Keeping the
    // bounds origin means that a resize does not scroll the subviews.
    if (resize)
        setBounds({ m_bounds.origin, f.size });
    ++m_displayGeneration;
    markDrawn(true);
}

void View::setBounds(Rect b)
{
    Size old = m_bounds.size;
    if (b == m_bounds)
        return;
    markDrawn(true);
    m_bounds = b;
    // A change of origin alone shifts the subviews on screen and needs no layout. On a change of
    // size the subviews are adjusted against the old size first, and layout, which may override
    // that, comes later.
    if (old != b.size) {
        if (m_autoresizesSubviews)
            resizeSubviews(old);
        setNeedsLayout();
        ++m_displayGeneration;
        boundsSizeDidChange(old);
    }
    markDrawn(true);
}

void View::setCenter(Point c)
{
    if (c == m_center)
        return;
    markDrawn(true);
    m_center = c;
    markDrawn(true);
}

void View::setTransform(AffineTransform t)
{
    if (t == m_transform)
        return;
    markDrawn(true);
    m_transform = t;
    ++m_displayGeneration;
    markDrawn(true);
}

void View::setBackgroundColor(Color c)
{
    if (c == m_backgroundColor)
        return;
    m_backgroundColor = c;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool c)
{
    if (c == m_clipsToBounds)
        return;
    markDrawn(true);
    m_clipsToBounds = c;
    markDrawn(true);
}

void View::setNeedsDisplay()
{
    ++m_displayGeneration;
    markDrawn(false);
}

Rect View::drawingBounds() const
{
    Rect area = m_bounds;
    Layer const& l = *m_layer;
    // The shadow counts as the bounds moved by its offset: 100 by 40 with an offset of (0, 4)
    // covers 100 by 44.
    if (l.shadowOpacity() > 0 && !l.shadowColor().isClear())
        area = area.united(m_bounds.offsetBy(l.shadowOffset().width, l.shadowOffset().height));
    // Sublayer areas are measured from the layer's corner, so the bounds origin is added to bring
    // them into the view's own coordinates.
    if (!l.sublayers().empty())
        area = area.united(layerArea(l).offsetBy(m_bounds.x(), m_bounds.y()));
    return area;
}

void View::setNeedsDisplayInRect(Rect area) const
{
    ++m_displayGeneration;
    markDrawn(false, area);
}

void View::markDrawn(bool withSubviews, std::optional<Rect> own) const
{
    AffineTransform toRoot;
    View const* v = this;
    // Climbs to the root while building the transform to its coordinates. If this view or a
    // superview below the root is not shown, nothing on screen changes and no damage is reported;
    // the same holds for a tree whose root is no window.
    for (; v->m_superview; v = v->m_superview) {
        if (!shown(*v))
            return;
        toRoot = toRoot.concat(toSuperviewTransform(*v));
    }
    auto* window = dynamic_cast<Window const*>(v);
    if (!window)
        return;
    // `own` is in this view's coordinates and is used just when subviews are left out. Clipping by
    // superviews is not applied, so the area can be larger than what shows.
    Rect area = withSubviews ? coveredArea(*this, toRoot) : toRoot.apply(own ? *own : drawingBounds());
    // Damage is counted from the window's top left corner, hence the bounds origin is taken off.
    const_cast<Window*>(window)->addDamage(area.offsetBy(-window->bounds().x(), -window->bounds().y()));
}

void View::resizeSubviews(Size old)
{
    double dw = m_bounds.width() - old.width;
    double dh = m_bounds.height() - old.height;
    for (auto& sv : m_subviews) {
        unsigned m = sv->m_autoresizingMask;
        if (m == AutoresizingNone)
            continue;
        Rect f = sv->frame();
        // Each axis is split into margin, size and margin, which add up to the old length. If the
        // superview grows from 100 to 160 and a subview at x 10 is 30 wide, its right margin is
        // 60; with width and right margin flexible, the 60 extra points are split 20 to 40 and the
        // width becomes 50.
        double left = f.x(), width = f.width(), right = old.width - f.x() - f.width();
        double top = f.y(), height = f.height(), bottom = old.height - f.y() - f.height();
        distribute(dw, m & FlexibleLeftMargin, left, m & FlexibleWidth, width, m & FlexibleRightMargin, right);
        distribute(dh, m & FlexibleTopMargin, top, m & FlexibleHeight, height, m & FlexibleBottomMargin, bottom);
        sv->setFrame({ left, top, width, height });
    }
}

Point View::convertPoint(Point p, View const* to) const
{
    // Goes up to the root, then down to `to`. Both views must share a root for the result to mean
    // anything, and a null `to` stands for the root's coordinates.
    for (View const* v = this; v->m_superview; v = v->m_superview)
        p = toSuperview(*v, p);
    if (!to)
        return p;
    return to->convertPointFrom(p, nullptr);
}

Point View::convertPointFrom(Point p, View const* from) const
{
    if (from)
        p = from->convertPoint(p, nullptr);
    std::vector<View const*> chain;
    for (View const* v = this; v->m_superview; v = v->m_superview)
        chain.push_back(v);
    // The chain was collected from this view upwards, but the conversions must run from the root
    // downwards, so it is walked in reverse.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = fromSuperview(**it, p);
    return p;
}

Rect View::convertRect(Rect r, View const* to) const
{
    // Under a rotation any corner can become an extreme, so all four are converted and the box
    // around them is returned. A 10 by 10 square turned by 45 degrees gives a box about 14.14
    // wide.
    Point a = convertPoint({ r.minX(), r.minY() }, to);
    Point b = convertPoint({ r.maxX(), r.maxY() }, to);
    Point c = convertPoint({ r.maxX(), r.minY() }, to);
    Point d = convertPoint({ r.minX(), r.maxY() }, to);
    double x0 = std::min({ a.x, b.x, c.x, d.x }), x1 = std::max({ a.x, b.x, c.x, d.x });
    double y0 = std::min({ a.y, b.y, c.y, d.y }), y1 = std::max({ a.y, b.y, c.y, d.y });
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect View::convertRectFrom(Rect r, View const* from) const
{
    Point a = convertPointFrom({ r.minX(), r.minY() }, from);
    Point b = convertPointFrom({ r.maxX(), r.maxY() }, from);
    Point c = convertPointFrom({ r.maxX(), r.minY() }, from);
    Point d = convertPointFrom({ r.minX(), r.maxY() }, from);
    double x0 = std::min({ a.x, b.x, c.x, d.x }), x1 = std::max({ a.x, b.x, c.x, d.x });
    double y0 = std::min({ a.y, b.y, c.y, d.y }), y1 = std::max({ a.y, b.y, c.y, d.y });
    return { x0, y0, x1 - x0, y1 - y0 };
}

void View::setAlpha(double a)
{
    a = std::clamp(a, 0.0, 1.0);
    if (a == m_alpha)
        return;
    markDrawn(true);
    m_alpha = a;
    ++m_displayGeneration;
    markDrawn(true);
}

void View::setHidden(bool h)
{
    // On the change from shown to hidden, a first responder inside this view is asked to resign
    // while the view is still shown. It is asked, not forced.
    if (h && !m_hidden) {
        if (auto* fr = Responder::firstResponder()) {
            if (auto* v = dynamic_cast<View*>(fr); v && v->isDescendantOf(this))
                v->resignFirstResponder();
        }
    }
    if (h == m_hidden)
        return;
    // markDrawn does nothing for a hidden view, so this call reports the damage when hiding and
    // the one after the change does so when showing.
    markDrawn(true);
    m_hidden = h;
    ++m_displayGeneration;
    markDrawn(true);
}

Color View::tintColor() const
{
    // The nearest tint wins, starting with the view's own.
    for (View const* v = this; v; v = v->m_superview)
        if (v->m_hasTint)
            return v->m_tintColor;
    return Color::systemBlue();
}

void View::setTintColor(Color c)
{
    m_tintColor = c;
    m_hasTint = true;
    notifyTintChange();
}

void View::notifyTintChange()
{
    tintColorDidChange();
    setNeedsDisplay();
    // A subview with its own tint is skipped together with all below it, since nothing there
    // inherits from this view.
    for (auto& s : m_subviews)
        if (!s->m_hasTint)
            s->notifyTintChange();
}

View* View::viewWithTag(std::int64_t tag)
{
    // The search is depth first and starts here, so of several views with the same tag the
    // earliest in subview order is returned.
    if (m_tag == tag)
        return this;
    for (auto& s : m_subviews)
        if (auto* v = s->viewWithTag(tag))
            return v;
    return nullptr;
}

View* View::viewNamed(std::string const& name)
{
    // An empty name matches the first view that has none.
    if (m_name == name)
        return this;
    for (auto& s : m_subviews)
        if (auto* v = s->viewNamed(name))
            return v;
    return nullptr;
}

void View::addSubview(ViewPtr view)
{
    insertSubview(std::move(view), m_subviews.size() + 1);
}

void View::insertSubview(ViewPtr view, std::size_t index)
{
    // Putting a view into itself or into one of its own descendants would close a loop, and the
    // walks up to the root would not end.
    if (!view || view.get() == this || isDescendantOf(view.get()))
        return;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        std::size_t at = std::size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        // `index` refers to the order before the removal, so it drops by one when the view came
        // from further back. In A, B, C, moving A to index 2 leaves B, C and index 1, giving B, A,
        // C. A reorder sends no move callbacks.
        if (index > at)
            --index;
        m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(std::min(index, m_subviews.size())), view);
        view->markDrawn(true);
        return;
    }
    // The old place must be marked while the old superview still leads to its window.
    if (view->m_superview)
        view->markDrawn(true);
    // The "will" callbacks run while the old links still hold and the "did" callbacks once the new
    // ones are in place. Both window steps use the pair read at the start, because window()
    // changes its answer in between.
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow)
        view->notifyWindowChange(oldWindow, newWindow, true);
    if (auto* old = view->m_superview) {
        old->willRemoveSubview(view.get());
        auto& v = old->m_subviews;
        v.erase(std::find(v.begin(), v.end(), view));
    }
    view->m_superview = this;
    m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(std::min(index, m_subviews.size())), view);
    view->didMoveToSuperview();
    if (oldWindow != newWindow)
        view->notifyWindowChange(oldWindow, newWindow, false);
    didAddSubview(view.get());
    // An inherited tint can differ under the new superview.
    if (!view->m_hasTint)
        view->notifyTintChange();
    view->setNeedsLayout();
    view->markDrawn(true);
}

void View::insertSubviewAbove(ViewPtr view, View const* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& s) { return s.get() == sibling; });
    // An unknown sibling puts the view in front of all others.
    insertSubview(std::move(view), it == m_subviews.end() ? m_subviews.size() : std::size_t(it - m_subviews.begin()) + 1);
}

void View::insertSubviewBelow(ViewPtr view, View const* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& s) { return s.get() == sibling; });
    // An unknown sibling puts the view behind all others.
    insertSubview(std::move(view), it == m_subviews.end() ? 0 : std::size_t(it - m_subviews.begin()));
}

void View::removeFromSuperview()
{
    View* parent = m_superview;
    if (!parent)
        return;
    // The superview may hold the last reference, so this one keeps the view alive through the
    // callbacks after the erase. It requires that the view is owned by a shared pointer.
    auto keep = shared_from_this();
    Window* oldWindow = window();
    // Resigning comes before the links are cut, so the focus callbacks still find the view in its
    // tree.
    if (auto* fr = Responder::firstResponder()) {
        if (auto* v = dynamic_cast<View*>(fr); v && v->isDescendantOf(this))
            v->resignFirstResponder();
    }
    markDrawn(true);
    willMoveToSuperview(nullptr);
    if (oldWindow)
        notifyWindowChange(oldWindow, nullptr, true);
    parent->willRemoveSubview(this);
    auto& v = parent->m_subviews;
    v.erase(std::find(v.begin(), v.end(), keep));
    m_superview = nullptr;
    didMoveToSuperview();
    if (oldWindow)
        notifyWindowChange(oldWindow, nullptr, false);
}

void View::notifyWindowChange(Window* oldWindow, Window* newWindow, bool before)
{
    (void)oldWindow;
    if (before)
        willMoveToWindow(newWindow);
    else
        didMoveToWindow();
    // A copy is walked because the callbacks may add or remove subviews, which would invalidate
    // the iterators.
    auto subviews = m_subviews;
    for (auto& s : subviews)
        s->notifyWindowChange(oldWindow, newWindow, before);
}

void View::bringSubviewToFront(View const* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& s) { return s.get() == view; });
    if (it == m_subviews.end())
        return;
    // Holds the view across the erase, which invalidates the iterator. The last subview is the
    // frontmost, so the end of the list is the front.
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
    keep->markDrawn(true);
}

void View::sendSubviewToBack(View const* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto const& s) { return s.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
    keep->markDrawn(true);
}

void View::exchangeSubviews(std::size_t a, std::size_t b)
{
    // An index out of range leaves the order as it is.
    if (a < m_subviews.size() && b < m_subviews.size()) {
        std::swap(m_subviews[a], m_subviews[b]);
        m_subviews[a]->markDrawn(true);
        m_subviews[b]->markDrawn(true);
    }
}

bool View::isDescendantOf(View const* view) const
{
    // A view counts as its own descendant, which the focus checks in setHidden,
    // removeFromSuperview and endEditing rely on. A null `view` matches nothing.
    for (View const* v = this; v; v = v->m_superview)
        if (v == view)
            return true;
    return false;
}

Window* View::window() const
{
    View const* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

View* View::rootView()
{
    View* v = this;
    while (v->m_superview)
        v = v->m_superview;
    return v;
}

void View::layoutIfNeeded()
{
    if (m_needsLayout) {
        // Cleared before the layout runs, so that a request made during it is kept for the next
        // pass.
        m_needsLayout = false;
        if (m_viewController)
            m_viewController->viewWillLayoutSubviews();
        layoutSubviews();
        if (m_viewController)
            m_viewController->viewDidLayoutSubviews();
    }
    // Subviews come after their superview, whose layout may resize them and so flag them for this
    // same pass. They are visited even when this view needed no layout, as one deeper down may.
    // The copy guards the loop against changes to the list.
    auto subviews = m_subviews;
    for (auto& s : subviews)
        s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const
{
    return m_bounds.size;
}

void View::sizeToFit()
{
    // The default sizeThatFits returns the present size, so this has an effect just for classes
    // that override it.
    Size s = sizeThatFits(m_bounds.size);
    Rect f = frame();
    setFrame({ f.origin, s });
}

void View::draw(Canvas&, Rect) {}

bool View::takesTouches() const
{
    return !m_hidden && m_alpha >= 0.01 && m_userInteraction;
}

bool View::pointInside(Point p) const
{
    return m_bounds.contains(p);
}

View* View::hitTest(Point p)
{
    // A point outside the bounds rules out the whole subtree, even where a subview reaches beyond
    // them.
    if (!takesTouches() || !pointInside(p))
        return nullptr;
    // Walked from the back of the list, since later subviews lie in front. If none takes the
    // point, the view itself is hit.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& s = *it;
        if (auto* hit = s->hitTest(fromSuperview(*s, p)))
            return hit;
    }
    return this;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r)
{
    if (!r)
        return;
    // A recognizer belongs to one view at a time, so it is taken from the old one first. Adding it
    // twice to the same view keeps a single entry.
    if (r->m_view && r->m_view != this)
        r->m_view->removeGestureRecognizer(r.get());
    r->m_view = this;
    if (std::find(m_recognizers.begin(), m_recognizers.end(), r) == m_recognizers.end())
        m_recognizers.push_back(std::move(r));
}

void View::removeGestureRecognizer(GestureRecognizer const* r)
{
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(), [&](auto const& g) { return g.get() == r; });
    if (it == m_recognizers.end())
        return;
    (*it)->m_view = nullptr;
    // The back pointer is cleared beforehand, because this may destroy the recognizer.
    m_recognizers.erase(it);
}

bool View::endEditing(bool force)
{
    auto* fr = Responder::firstResponder();
    auto* v = dynamic_cast<View*>(fr);
    // With no first responder inside this view there is nothing to end, which counts as success.
    if (!v || !v->isDescendantOf(this))
        return true;
    if (v->resignFirstResponder())
        return true;
    // Without `force` a refusal stands and is reported; with it the refusal is overridden and the
    // answer is true.
    if (!force)
        return false;
    v->forceResignFirstResponder();
    return true;
}

Responder* View::nextResponder() const
{
    // The controller stands in the chain between its view and the superview.
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

void View::describe(fnd::Dictionary& out) const
{
    Rect f = frame();
    out["class"] = className();
    if (!m_name.empty())
        out["name"] = m_name;
    out["frame"] = fnd::Array { f.x(), f.y(), f.width(), f.height() };
    out["hidden"] = m_hidden;
    out["alpha"] = m_alpha;
    // In the output a missing "tag" means 0, and a missing "userInteractionEnabled" means true.
    if (m_tag != 0)
        out["tag"] = m_tag;
    if (!m_backgroundColor.isClear())
        out["backgroundColor"] = m_backgroundColor.hex();
    if (!m_userInteraction)
        out["userInteractionEnabled"] = false;
    if (!m_accessibilityLabel.empty())
        out["accessibilityLabel"] = m_accessibilityLabel;
}

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion)
{
    animate(duration, 0, AnimationNone, std::move(animations), std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                   std::function<void(bool)> completion)
{
    (void)options;
    auto& st = animation();
    // Saved so that a nested block gives the outer one its duration back when it ends.
    double outer = st.duration;
    ++st.depth;
    st.duration = st.enabled ? duration : 0;
    if (animations)
        animations();
    --st.depth;
    st.duration = outer;
    if (!completion)
        return;
    // The delay moves the completion, not the changes, which have already been made: a delay of
    // 0.2 with a duration of 0.3 completes after 0.5 seconds. With animations off the wait is 0,
    // but the completion still goes through the run loop instead of being called here.
    double wait = st.enabled ? std::max(0.0, delay + duration) : 0;
    ++st.inFlight;
    fnd::RunLoop::main().after(wait, [completion = std::move(completion)] {
        // Counted down before the call, so a completion that asks animationsInFlight does not
        // count itself.
        --animation().inFlight;
        completion(true);
    });
}

void View::animateWithSpring(double duration, double delay, double damping, double velocity, unsigned options,
                             std::function<void()> animations, std::function<void(bool)> completion)
{
    (void)damping;
    (void)velocity;
    animate(duration, delay, options, std::move(animations), std::move(completion));
}

void View::transition(View* view, double duration, unsigned options, std::function<void()> animations,
                      std::function<void(bool)> completion)
{
    if (view)
        view->setNeedsDisplay();
    animate(duration, 0, options, std::move(animations), std::move(completion));
}

void View::performWithoutAnimation(std::function<void()> actions)
{
    auto& st = animation();
    // Restoring the earlier value instead of true lets these calls nest and respects a global
    // switch-off.
    bool was = st.enabled;
    st.enabled = false;
    if (actions)
        actions();
    st.enabled = was;
}

bool View::areAnimationsEnabled()
{
    return animation().enabled;
}

void View::setAnimationsEnabled(bool enabled)
{
    animation().enabled = enabled;
}

bool View::isInAnimationBlock()
{
    return animation().depth > 0;
}

double View::currentAnimationDuration()
{
    return animation().depth > 0 ? animation().duration : 0;
}

int View::animationsInFlight()
{
    // Blocks without a completion are not counted.
    return animation().inFlight;
}

}
