/*
 * Feeds host input into a tree of views and records what must be redrawn. A touch passes from
 * Window through the interaction and popover checks to its TouchSession, which picks the hit view
 * on down and may then let recognisers, a scroll view or a table row's delete swipe take the touch
 * over. Between touches the session's move, up and cancel return at once. Window also holds
 * overlays and popovers, runs appearance calls when the root controller changes, and gathers
 * damage rectangles until takeDamage() empties the list.
 */
#include "ui/Window.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/detail/TouchSession.h"

namespace ui {

namespace detail {

namespace {

constexpr double kDragStart = 10;
constexpr double kSwipeDistance = 30;
constexpr double kMultiTapInterval = 0.35;

// Walks outwards from `hit` and stops before `upTo`, so `upTo` itself does not count. A disabled
// control is passed over and the walk goes on to its parents.
bool isInsideEnabledControl(View* hit, View* upTo)
{
    for (View* v = hit; v && v != upTo; v = v->superview())
        if (auto* c = dynamic_cast<Control*>(v); c && c->isEnabled())
            return true;
    return false;
}

}

View* TouchSession::down(Point p)
{
    // A down without an up before it ends the earlier touch first, so its view and recognisers are
    // told before the state below is overwritten.
    if (m_active)
        cancel();
    m_hitRaw = m_root.hitTest(m_root.convertPointFrom(p, nullptr));
    if (!m_hitRaw)
        return nullptr;
    // Keeps the hit view alive until up() or cancel(), even if a handler takes it out of the tree.
    // It is null for a view that no shared_ptr owns.
    m_hit = m_hitRaw->weak_from_this().lock();
    m_active = true;
    m_scrolling = m_cancelled = m_swiped = false;
    m_start = p;
    double now = fnd::RunLoop::main().now();
    // After a single tap, a down 0.2 s later and 5 points away gets tapCount 2; one 25 points away
    // starts again at 1.
    bool repeat = now - m_lastTapTime < kMultiTapInterval && std::hypot(p.x - m_lastTapPoint.x, p.y - m_lastTapPoint.y) < 20;
    m_touch = Touch {};
    m_touch.phase = Touch::Phase::Began;
    m_touch.windowLocation = m_touch.previousWindowLocation = p;
    m_touch.tapCount = repeat ? m_lastTapCount + 1 : 1;
    m_touch.timestamp = now;
    m_touch.view = m_hitRaw;

    m_recognizers.clear();
    m_counts.clear();
    m_scroll = nullptr;
    m_scrollKeep.reset();
    for (View* v = m_hitRaw; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled())
                continue;
            // A control inside the recogniser's view keeps its own taps.
            if (dynamic_cast<TapGestureRecognizer*>(r.get()) && v != m_hitRaw && isInsideEnabledControl(m_hitRaw, v))
                continue;
            m_recognizers.push_back(r);
            // The count before touchBegan() is the baseline: a different count in move() or up()
            // means the recogniser fired during this touch. Both lists must stay in step, as they
            // are read by the same index.
            m_counts.push_back(r->recognitionCount());
        }
        if (!m_scroll)
            if (auto* s = dynamic_cast<ScrollView*>(v); s && s->isScrollEnabled()) {
                m_scroll = s;
                m_scrollKeep = s->weak_from_this().lock();
            }
    }
    for (auto& r : m_recognizers)
        r->touchBegan(m_touch);
    m_hitRaw->touchesBegan(m_touch);
    return m_hitRaw;
}

// The flag is set before the call, so the hit view hears of a cancellation once per touch, and it
// also holds back later touchesMoved and touchesEnded. The phase changes on a copy, leaving
// m_touch as the caller set it.
void TouchSession::cancelHitTouch()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Touch t = m_touch;
    t.phase = Touch::Phase::Cancelled;
    m_hitRaw->touchesCancelled(t);
}

void TouchSession::move(Point p)
{
    if (!m_active)
        return;
    m_touch.previousWindowLocation = m_touch.windowLocation;
    m_touch.windowLocation = p;
    m_touch.phase = Touch::Phase::Moved;
    m_touch.timestamp = fnd::RunLoop::main().now();
    if (m_swiped)
        return;
    if (m_scrolling) {
        m_scroll->dragBy(p.x - m_touch.previousWindowLocation.x, p.y - m_touch.previousWindowLocation.y);
        return;
    }
    double dx = p.x - m_start.x, dy = p.y - m_start.y;
    bool sliderTracking = false;
    // A slider that is tracking keeps the drag: neither the delete swipe nor scrolling may take
    // it.
    if (auto* c = dynamic_cast<Control*>(m_hitRaw))
        sliderTracking = c->isTracking() && dynamic_cast<Slider*>(c);
    // A leftward swipe across a table row shows its delete button.
    auto* table = dynamic_cast<TableView*>(m_scroll);
    // The swipe must pass 30 points to the left and be more than twice as wide as it is high: dx
    // -40 with dy 10 qualifies (40 > 20), dx -40 with dy 25 does not (40 < 50).
    if (table && !sliderTracking && dx < -kSwipeDistance && std::fabs(dx) > 2 * std::fabs(dy)) {
        for (View* v = m_hitRaw; v && v != table; v = v->superview()) {
            if (auto* cell = dynamic_cast<TableViewCell*>(v)) {
                if (auto path = table->indexPathForCell(cell)) {
                    cancelHitTouch();
                    for (auto& r : m_recognizers)
                        r->touchCancelled(m_touch);
                    m_swiped = true;
                    table->swipeToDelete(*path);
                    return;
                }
            }
        }
    }
    // Mostly vertical drags scroll; mostly sideways ones only content wider than the scroll view.
    bool const vertical = std::fabs(dy) > kDragStart && std::fabs(dy) > std::fabs(dx);
    bool const sideways = m_scroll && std::fabs(dx) > kDragStart && std::fabs(dx) >= std::fabs(dy)
        && m_scroll->contentSize().width > m_scroll->bounds().width();
    if (m_scroll && !sliderTracking && (vertical || sideways)) {
        // The drag changes hands here. The hit view and the recognisers are cancelled before the
        // scroll view begins, and emptying the list keeps recognisers out of the rest of the
        // touch.
        cancelHitTouch();
        for (auto& r : m_recognizers)
            r->touchCancelled(m_touch);
        m_recognizers.clear();
        m_scrolling = true;
        m_scroll->beginDragging();
        // The whole distance since the down goes in at once, so the content catches up with the
        // finger; later moves add just their own step.
        m_scroll->dragBy(dx, dy);
        return;
    }
    for (std::size_t i = 0; i < m_recognizers.size(); ++i) {
        auto& r = m_recognizers[i];
        r->touchMoved(m_touch);
        if (r->recognitionCount() != m_counts[i] && r->cancelsTouchesInView())
            cancelHitTouch();
    }
    if (!m_cancelled)
        m_hitRaw->touchesMoved(m_touch);
}

void TouchSession::up(Point p)
{
    if (!m_active)
        return;
    // A release at a new place is handled as a move first, so it can still start a scroll or a
    // swipe.
    if (p != m_touch.windowLocation)
        move(p);
    m_touch.phase = Touch::Phase::Ended;
    // Cleared before the handlers run, so a cancel() they cause returns at once. The local copies
    // hold both views until this function ends.
    m_active = false;
    auto keepHit = m_hit;
    auto keepScroll = m_scrollKeep;
    if (m_scrolling) {
        m_scroll->endDragging();
    } else if (!m_swiped) {
        // Recognisers hear the end before the hit view, so one that fires now can still turn its
        // touchesEnded into touchesCancelled. Such a touch is not recorded as the last tap either.
        for (std::size_t i = 0; i < m_recognizers.size(); ++i) {
            auto& r = m_recognizers[i];
            r->touchEnded(m_touch);
            if (r->recognitionCount() != m_counts[i] && r->cancelsTouchesInView())
                cancelHitTouch();
        }
        if (!m_cancelled) {
            m_hitRaw->touchesEnded(m_touch);
            m_lastTapTime = m_touch.timestamp;
            m_lastTapPoint = p;
            m_lastTapCount = m_touch.tapCount;
        }
    }
    m_recognizers.clear();
    m_hit.reset();
    m_scrollKeep.reset();
    m_scroll = nullptr;
}

void TouchSession::cancel()
{
    if (!m_active)
        return;
    m_active = false;
    auto keep = m_hit;
    // A swipe or a scroll has already cancelled the hit view's touch.
    if (!m_swiped && !m_scrolling)
        cancelHitTouch();
    for (auto& r : m_recognizers)
        r->touchCancelled(m_touch);
    if (m_scrolling && m_scroll)
        m_scroll->endDragging();
    m_recognizers.clear();
    m_hit.reset();
    m_scrollKeep.reset();
    m_scroll = nullptr;
}

}

// The session keeps a reference to the window as its root, so it must not outlive the window.
struct Window::Tracking {
    explicit Tracking(View& root) : session(root) {}
    detail::TouchSession session;
};

Window::Window(Rect frame)
    : View(frame)
    , m_tracking(std::make_unique<Tracking>(*this))
{
    setBackgroundColor(Color::blackColor());
}

Window::Window()
    : Window(Screen::main().bounds())
{
}

Window::~Window()
{
    // Set first, so that addDamage() drops marks made while the window is going away.
    m_closing = true;
    Application::shared().removeWindow(this);
}

// When the window is key, the old view leaves between its controller's two appearance calls, and
// the new one is in place and laid out before its own pair. Index 0 puts it beneath overlays and
// presented views. A null controller just clears the root.
void Window::setRootViewController(ViewControllerPtr controller)
{
    bool visible = Application::shared().keyWindow() == this;
    if (m_root) {
        if (visible) {
            m_root->beginAppearance(false, false);
        }
        if (m_root->isViewLoaded())
            m_root->view()->removeFromSuperview();
        if (visible)
            m_root->endAppearance();
    }
    m_root = std::move(controller);
    if (!m_root)
        return;
    auto v = m_root->viewPtr();
    v->setFrame(bounds());
    insertSubview(v, 0);
    v->layoutIfNeeded();
    if (visible) {
        m_root->beginAppearance(true, false);
        m_root->endAppearance();
    }
}

ViewController* Window::topViewController() const
{
    ViewController* vc = m_root.get();
    while (vc && vc->presentedViewController())
        vc = vc->presentedViewController();
    return vc;
}

void Window::makeKeyAndVisible()
{
    // Read before makeKey() changes the answer, so a window that is already key sends no second
    // pair of appearance calls.
    bool wasKey = isKeyWindow();
    makeKey();
    setHidden(false);
    if (!wasKey && m_root) {
        m_root->beginAppearance(true, false);
        m_root->endAppearance();
    }
    layoutTree();
}

void Window::makeKey()
{
    Application::shared().setKeyWindow(this);
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow() == this;
}

View* Window::touchDown(Point point)
{
    if (Application::shared().isIgnoringInteractionEvents())
        return nullptr;
    layoutTree();
    if (!m_popovers.empty()) {
        // The popover added last is the topmost. A touch outside it starts no session.
        PopoverController* top = m_popovers.back();
        if (!top->popoverFrame().contains(point)) {
            // A touch outside the popover only dismisses it.
            top->touchOutside();
            return nullptr;
        }
    }
    return m_tracking->session.down(point);
}

void Window::touchMove(Point point)
{
    m_tracking->session.move(point);
}

void Window::touchUp(Point point)
{
    m_tracking->session.up(point);
    layoutTree();
}

void Window::touchCancel()
{
    m_tracking->session.cancel();
}

bool Window::isTouching() const
{
    return m_tracking->session.active();
}

void Window::scrollWheel(Point point, double dx, double dy)
{
    layoutTree();
    View* hit = hitTest(point);
    for (View* v = hit; v; v = v->superview()) {
        if (auto* s = dynamic_cast<ScrollView*>(v); s && s->isScrollEnabled()) {
            s->scrollByWheel(dx, dy);
            layoutTree();
            return;
        }
    }
}

ScrollView* Window::pinch(Point point, double factor)
{
    layoutTree();
    for (View* v = hitTest(point); v; v = v->superview()) {
        if (auto* s = dynamic_cast<ScrollView*>(v); s && s->isZoomable()) {
            s->zoomBy(factor, s->convertPointFrom(point, nullptr));
            layoutTree();
            return s;
        }
    }
    return nullptr;
}

// Splits UTF-8 by its lead byte, so "é" (C3 A9) goes in as one two-byte insert, and sends a
// newline as the Return key. The first responder is looked up for each character because handling
// one may move it. The result tells just whether there was one at the start.
bool Window::typeText(std::string const& text)
{
    if (!Responder::firstResponder())
        return false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        std::string ch = text.substr(i, n);
        i += n;
        if (ch == "\n") {
            pressKey(Key::Return);
            continue;
        }
        if (auto* fr = Responder::firstResponder())
            fr->insertText(ch);
    }
    return true;
}

bool Window::pressKey(Key key)
{
    auto* fr = Responder::firstResponder();
    return fr && fr->keyPressed(key);
}

void Window::layoutTree()
{
    layoutIfNeeded();
}

// The window's own frame changes first, since the controllers' frames below are taken from its
// bounds. Presented views are resized only when they sit directly in this window; overlays are
// asked to lay out again but keep their frames.
void Window::screenDidChangeSize(double duration)
{
    Rect b = Screen::main().bounds();
    setFrame(b);
    TransitionCoordinator coordinator(duration);
    if (m_root) {
        m_root->viewWillTransitionToSize(b.size, coordinator);
        if (m_root->isViewLoaded())
            m_root->view()->setFrame(bounds());
    }
    for (ViewController* vc = m_root ? m_root->presentedViewController() : nullptr; vc; vc = vc->presentedViewController())
        if (vc->isViewLoaded() && vc->view()->superview() == this)
            vc->view()->setFrame(bounds());
    for (auto& o : m_overlays)
        o->setNeedsLayout();
    layoutTree();
}

void Window::addDamage(Rect area)
{
    if (m_closing)
        return;
    // Damage is clipped to a rectangle at the origin with the window's size, whatever the origin
    // of its bounds.
    area = area.intersection(bounds().offsetBy(-bounds().x(), -bounds().y()));
    if (area.isEmpty())
        return;
    auto contains = [](Rect const& outer, Rect const& inner) {
        return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY()
            && inner.maxY() <= outer.maxY();
    };
    for (auto const& d : m_damage)
        if (contains(d, area))
            return;
    std::erase_if(m_damage, [&](Rect const& d) { return contains(area, d); });
    // A label changing every 10 ms marks the same few rectangles; many scattered marks become their bounding box.
    constexpr std::size_t kMostRects = 32;
    // With 32 separate rectangles waiting, a new one joins them in a single bounding box, so the
    // list never holds more than 32.
    if (m_damage.size() >= kMostRects) {
        for (auto const& d : m_damage)
            area = area.united(d);
        m_damage.clear();
    }
    m_damage.push_back(area);
}

std::vector<Rect> Window::takeDamage()
{
    return std::exchange(m_damage, {});
}

void Window::addOverlay(ViewPtr view)
{
    if (!view)
        return;
    m_overlays.push_back(view);
    addSubview(view);
}

void Window::removeOverlay(View const* view)
{
    auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [&](auto const& v) { return v.get() == view; });
    if (it == m_overlays.end())
        return;
    // Holds the view after the list lets go of it; the list no longer names it when it leaves the
    // tree.
    auto keep = *it;
    m_overlays.erase(it);
    keep->removeFromSuperview();
}

// The pointers are not owned: a popover must be removed before it is destroyed, because
// touchDown() calls the last one. Adding one twice keeps its first place.
void Window::addPopover(PopoverController* popover)
{
    if (std::find(m_popovers.begin(), m_popovers.end(), popover) == m_popovers.end())
        m_popovers.push_back(popover);
}

void Window::removePopover(PopoverController* popover)
{
    m_popovers.erase(std::remove(m_popovers.begin(), m_popovers.end(), popover), m_popovers.end());
}

Responder* Window::nextResponder() const
{
    return &Application::shared();
}

void Window::describe(fnd::Dictionary& out) const
{
    View::describe(out);
    out["key"] = isKeyWindow();
}

}
