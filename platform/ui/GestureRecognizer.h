#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Responder.h"

namespace ui {

class View;

// A gesture recogniser attached to a view: it sees the touches that hit the view or a view inside it, and
// sends its actions when it recognises its gesture. While a recogniser with cancelsTouchesInView recognises,
// the hit view's touch is cancelled. A control inside the view keeps its own taps. Main thread.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer();
    virtual char const* className() const { return "GestureRecognizer"; }

    // `target` identifies the action for removeTarget; it is not owned.
    void addTarget(void const* target, Action action);
    void removeTarget(void const* target);

    State state() const { return m_state; }
    View* view() const { return m_view; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool c) { m_cancelsTouchesInView = c; }
    Point locationIn(View const* view) const;
    // How many times the gesture began or ended recognised (the window uses it to cancel the view's touch).
    unsigned recognitionCount() const { return m_recognitions; }

    // The touch entry points (the window calls them).
    virtual void touchBegan(Touch const& touch) = 0;
    virtual void touchMoved(Touch const& touch) = 0;
    virtual void touchEnded(Touch const& touch) = 0;
    virtual void touchCancelled(Touch const& touch);
    // Back to Possible after a gesture ended, failed or was cancelled.
    virtual void reset();

protected:
    void setState(State state);   // sends the actions for Began, Changed, Ended and Cancelled
    Point m_windowLocation;

private:
    friend class View;
    View* m_view = nullptr;
    State m_state = State::Possible;
    unsigned m_recognitions = 0;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    struct Target {
        void const* target;
        Action action;
    };
    std::vector<Target> m_targets;
};

// Recognises a tap: touch down and up within 10 points of where it began, `numberOfTapsRequired` times.
class TapGestureRecognizer : public GestureRecognizer {
public:
    explicit TapGestureRecognizer(int numberOfTapsRequired = 1) : m_tapsRequired(numberOfTapsRequired) {}
    char const* className() const override { return "TapGestureRecognizer"; }

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int n) { m_tapsRequired = n; }

    void touchBegan(Touch const& touch) override;
    void touchMoved(Touch const& touch) override;
    void touchEnded(Touch const& touch) override;
    void reset() override;

private:
    int m_tapsRequired;
    int m_taps = 0;
    Point m_start;
};

// Recognises a press held for `minimumPressDuration` seconds (on the run loop's clock) without moving more
// than `allowableMovement` points: Began then, Changed on moves, Ended on release.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    ~LongPressGestureRecognizer() override;
    char const* className() const override { return "LongPressGestureRecognizer"; }

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double s) { m_minimumPressDuration = s; }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double p) { m_allowableMovement = p; }

    void touchBegan(Touch const& touch) override;
    void touchMoved(Touch const& touch) override;
    void touchEnded(Touch const& touch) override;
    void touchCancelled(Touch const& touch) override;
    void reset() override;

private:
    double m_minimumPressDuration = 0.5;
    double m_allowableMovement = 10;
    Point m_start;
    fnd::RunLoop::Token m_timer = 0;
};

// Recognises a drag: Began after 10 points of movement, Changed on each move, Ended on release.
class PanGestureRecognizer : public GestureRecognizer {
public:
    char const* className() const override { return "PanGestureRecognizer"; }
    Point translationIn(View const* view) const;
    void setTranslation(Point translation, View const* view);

    void touchBegan(Touch const& touch) override;
    void touchMoved(Touch const& touch) override;
    void touchEnded(Touch const& touch) override;

private:
    Point m_start;
};

// Recognises a quick swipe in one direction: 50 points along it, less than 30 across.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };
    char const* className() const override { return "SwipeGestureRecognizer"; }
    unsigned direction() const { return m_direction; }
    void setDirection(unsigned d) { m_direction = d; }

    void touchBegan(Touch const& touch) override;
    void touchMoved(Touch const& touch) override;
    void touchEnded(Touch const& touch) override;

private:
    unsigned m_direction = Right;
    Point m_start;
};

}
