/*
 * Turns the touches of one pointer sequence into tap, long-press, pan and swipe gestures. Each
 * recogniser stores the latest window location, compares it with where the touch started, and
 * moves through its states by setState, which runs the targets' actions. A finished gesture then
 * calls reset, so actions must read the state while they run. The long press also depends on a run
 * loop timer, which has to be cancelled whenever the press is given up.
 */
#include "ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "ui/View.h"

namespace ui {

namespace {

// Shared by tap and pan: the movement that rules out a tap is the one that begins a pan.
constexpr double kTapSlop = 10;

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(void const* target, Action action)
{
    m_targets.push_back({ target, std::move(action) });
}

// Removes every action registered under this target; an unknown target changes nothing.
void GestureRecognizer::removeTarget(void const* target)
{
    m_targets.erase(std::remove_if(m_targets.begin(), m_targets.end(), [&](auto const& t) { return t.target == target; }),
                    m_targets.end());
}

void GestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // A gesture under way reports Cancelled before the reset; in other states disabling sends no
    // action.
    if (!enabled && (m_state == State::Began || m_state == State::Changed))
        setState(State::Cancelled);
    if (!enabled)
        reset();
}

Point GestureRecognizer::locationIn(View const* view) const
{
    return view ? view->convertPointFrom(m_windowLocation, nullptr) : m_windowLocation;
}

void GestureRecognizer::touchCancelled(Touch const&)
{
    if (m_state == State::Began || m_state == State::Changed)
        setState(State::Cancelled);
    reset();
}

void GestureRecognizer::reset()
{
    m_state = State::Possible;
}

// The state is stored first so that actions can read it. A tap adds one to the recognition count,
// while a completed pan adds two, for Began and Ended.
void GestureRecognizer::setState(State state)
{
    m_state = state;
    if (state == State::Began || state == State::Ended)
        ++m_recognitions;
    if (state == State::Began || state == State::Changed || state == State::Ended || state == State::Cancelled) {
        // Holds the recogniser alive should an action release its last owner, and so requires it
        // to be owned by a shared_ptr. The copied list lets actions add or remove targets during
        // the loop.
        auto self = shared_from_this();
        auto targets = m_targets;
        for (auto& t : targets)
            if (t.action)
                t.action(*this);
    }
}

void TapGestureRecognizer::touchBegan(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    // Only the first tap sets the start, so later taps of a series are measured from it too.
    if (m_taps == 0)
        m_start = touch.windowLocation;
}

void TapGestureRecognizer::touchMoved(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (distance(touch.windowLocation, m_start) > kTapSlop) {
        setState(State::Failed);
        reset();
    }
}

void TapGestureRecognizer::touchEnded(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (state() == State::Failed || distance(touch.windowLocation, m_start) > kTapSlop) {
        reset();
        return;
    }
    // With two taps required, the first release leaves the count at 1 and sends nothing; the
    // second sends Ended and clears the count.
    if (++m_taps >= m_tapsRequired) {
        setState(State::Ended);
        reset();
    }
}

void TapGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_taps = 0;
}

LongPressGestureRecognizer::~LongPressGestureRecognizer()
{
    if (m_timer)
        fnd::RunLoop::main().cancel(m_timer);
}

void LongPressGestureRecognizer::touchBegan(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    m_start = touch.windowLocation;
    // A new touch replaces a pending timer, so that an older one cannot fire early for this press.
    if (m_timer)
        fnd::RunLoop::main().cancel(m_timer);
    // The weak pointer keeps a waiting timer from prolonging the recogniser's life.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = fnd::RunLoop::main().after(m_minimumPressDuration, [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self)
            return;
        // The timer has fired, so its token is cleared before actions run and reset has nothing to
        // cancel.
        self->m_timer = 0;
        if (self->state() == State::Possible && self->isEnabled())
            self->setState(State::Began);
    });
}

// Too much movement before Began drops the timer through reset. Once begun, the press may move any
// distance and reports Changed.
void LongPressGestureRecognizer::touchMoved(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (state() == State::Possible) {
        if (distance(touch.windowLocation, m_start) > m_allowableMovement)
            reset();
        return;
    }
    if (state() == State::Began || state() == State::Changed)
        setState(State::Changed);
}

void LongPressGestureRecognizer::touchEnded(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    reset();
}

void LongPressGestureRecognizer::touchCancelled(Touch const& touch)
{
    // The base calls the virtual reset, which cancels the timer as well.
    GestureRecognizer::touchCancelled(touch);
}

void LongPressGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    if (m_timer)
        fnd::RunLoop::main().cancel(m_timer);
    m_timer = 0;
}

Point PanGestureRecognizer::translationIn(View const* view) const
{
    Point a = view ? view->convertPointFrom(m_start, nullptr) : m_start;
    Point b = locationIn(view);
    return { b.x - a.x, b.y - a.y };
}

// Places the start so that translationIn returns the given value now. At x 50 a translation of 20
// puts the start at 30, and moving on to 60 reads 30.
void PanGestureRecognizer::setTranslation(Point translation, View const* view)
{
    Point here = locationIn(view);
    Point start { here.x - translation.x, here.y - translation.y };
    m_start = view ? view->convertPoint(start, nullptr) : start;
}

void PanGestureRecognizer::touchBegan(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    m_start = touch.windowLocation;
}

void PanGestureRecognizer::touchMoved(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (state() == State::Possible) {
        // The start stays put, so the translation at Began already includes the movement that
        // triggered it.
        if (distance(touch.windowLocation, m_start) > kTapSlop)
            setState(State::Began);
        return;
    }
    if (state() == State::Began || state() == State::Changed)
        setState(State::Changed);
}

void PanGestureRecognizer::touchEnded(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    reset();
}

void SwipeGestureRecognizer::touchBegan(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    m_start = touch.windowLocation;
}

void SwipeGestureRecognizer::touchMoved(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
}

void SwipeGestureRecognizer::touchEnded(Touch const& touch)
{
    m_windowLocation = touch.windowLocation;
    double dx = touch.windowLocation.x - m_start.x;
    double dy = touch.windowLocation.y - m_start.y;
    unsigned dir = 0;
    // A movement of 60 across and 10 down is Right; 60 across and 40 down is no swipe.
    if (std::fabs(dx) >= 50 && std::fabs(dy) < 30)
        dir = dx > 0 ? Right : Left;
    else if (std::fabs(dy) >= 50 && std::fabs(dx) < 30)
        dir = dy > 0 ? Down : Up;
    // The direction is a bit mask: Right | Left accepts both, and a dir of 0 matches nothing.
    if (dir & m_direction)
        setState(State::Ended);
    reset();
}

}
