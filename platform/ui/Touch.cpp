/*
 * Simulates a finger on a view tree by sending a down, any moves and an up in root coordinates.
 * Most gestures build one Surface, which sends them to the window at the root or to a TouchSession
 * made for a root that is no window, and judge success from the view that the down hit. Typing,
 * row taps and row swipes are built on these: a tap gives a field the focus, and a drag opens a
 * row's delete button.
 */
#include "ui/Touch.h"

#include <memory>

#include "foundation/RunLoop.h"
#include "ui/Alert.h"
#include "ui/Control.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "ui/detail/TouchSession.h"

namespace ui {

namespace {

// The touch entry points of a root: the window's own, or a session of our own for a root that is no window.
struct Surface {
    // Either `window` or `session` is set, and the calls below choose by `window`. A session lives
    // as long as its Surface, so the down and the up of a gesture must go through the same one.
    explicit Surface(View& root) : window(dynamic_cast<Window*>(&root))
    {
        if (!window)
            session = std::make_unique<detail::TouchSession>(root);
    }
    View* down(Point p) { return window ? window->touchDown(p) : session->down(p); }
    void move(Point p) { window ? window->touchMove(p) : session->move(p); }
    void up(Point p) { window ? window->touchUp(p) : session->up(p); }

    Window* window;
    std::unique_ptr<detail::TouchSession> session;
};

Point centerInRoot(View& view)
{
    // The centre is taken from the bounds, not the frame, since convertPoint starts in the view's
    // own coordinates; a null target means the root's.
    Rect b = view.bounds();
    return view.convertPoint(b.center(), nullptr);
}

bool reached(View* hit, View& view)
{
    // A hit on a subview counts, but one on a superview or on a sibling lying over the view does
    // not.
    return hit && hit->isDescendantOf(&view);
}

}

bool tapAt(View& root, Point p)
{
    Surface s(root);
    View* hit = s.down(p);
    s.up(p);
    return hit != nullptr;
}

bool tap(View& view)
{
    View& root = *view.rootView();
    Point p = centerInRoot(view);
    Surface s(root);
    View* hit = s.down(p);
    // Judged before the up, because the release may run handlers that change the tree, and `hit`
    // is a plain pointer that keeps nothing alive.
    bool ok = reached(hit, view);
    s.up(p);
    return ok;
}

bool pressAndRelease(View& view, Release where)
{
    View& root = *view.rootView();
    Point p = centerInRoot(view);
    Surface s(root);
    View* hit = s.down(p);
    bool ok = reached(hit, view);
    if (where == Release::Outside) {
        // For bounds of 50 by 30 at the origin this is (150, 130). The move comes first, so the
        // touch has already left the view when it is released.
        Point far = view.convertPoint({ view.bounds().maxX() + 100, view.bounds().maxY() + 100 }, nullptr);
        s.move(far);
        s.up(far);
    } else {
        s.up(p);
    }
    return ok;
}

bool longPress(View& view, double seconds)
{
    View& root = *view.rootView();
    Point p = centerInRoot(view);
    Surface s(root);
    View* hit = s.down(p);
    bool ok = reached(hit, view);
    // The run loop turns while the finger is still down, so timers due within `seconds` fire
    // before the release.
    fnd::RunLoop::main().runFor(seconds);
    s.up(p);
    return ok;
}

bool drag(View& root, Point from, Point to, int steps)
{
    Surface s(root);
    View* hit = s.down(from);
    // At least one step avoids a division by zero and makes the last move land on `to`. From x 0
    // to 100 in 5 steps, the moves are at 20, 40, 60, 80 and 100.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        s.move({ from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t });
    }
    s.up(to);
    return hit != nullptr;
}

bool dragSlider(Slider& slider, float value)
{
    View& root = *slider.rootView();
    Rect thumb = slider.thumbRect();
    Rect track = slider.trackRect();
    double span = slider.maximumValue() - slider.minimumValue();
    // An empty range counts as fraction 0, and a value outside the range goes to the nearer end.
    double fraction = span > 0 ? (value - slider.minimumValue()) / span : 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The thumb's centre travels the track's width less one thumb. With a track of 200 at x 0, a
    // thumb of 20 and a range of 0 to 10, value 2.5 gives 10 + 180 * 0.25 = 55.
    double x = track.x() + thumb.width() / 2 + std::max(0.0, track.width() - thumb.width()) * fraction;
    Point from = slider.convertPoint(thumb.center(), nullptr);
    Point to = slider.convertPoint({ x, thumb.midY() }, nullptr);
    Surface s(root);
    View* hit = s.down(from);
    bool ok = hit == &slider;
    for (int i = 1; i <= 5; ++i) {
        double t = i / 5.0;
        s.move({ from.x + (to.x - from.x) * t, from.y });
    }
    s.up(to);
    return ok;
}

bool typeInto(TextField& field, std::string const& text)
{
    if (!field.isFirstResponder() && !tap(field))
        return false;
    // Asked again because a tap can reach the field while its delegate refuses editing.
    if (!field.isFirstResponder())
        return false;
    if (auto* w = field.window())
        return w->typeText(text);
    // Without a window the text is cut into characters by their UTF-8 lead byte: "é" starts with
    // 0xC3, so it goes in as two bytes. A character cut short at the end is passed as it is.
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
        if (ch == "\n")
            field.keyPressed(Key::Return);
        else
            field.insertText(ch);
    }
    return true;
}

bool tapRow(TableView& table, IndexPath indexPath)
{
    auto* cell = table.cellForRow(indexPath);
    return cell && tap(*cell);
}

bool swipeRow(TableView& table, IndexPath indexPath)
{
    auto* cell = table.cellForRow(indexPath);
    if (!cell)
        return false;
    View& root = *table.rootView();
    Rect b = cell->bounds();
    Point from = cell->convertPoint({ b.maxX() - 20, b.midY() }, nullptr);
    Point to = cell->convertPoint({ b.maxX() - 140, b.midY() }, nullptr);
    // The drag runs 120 points leftward in six moves of 20. Its own result is ignored, as the
    // answer is what the table shows afterwards.
    drag(root, from, to, 6);
    return table.rowShowingDeleteConfirmation() == indexPath;
}

bool pressAlertButton(std::string const& title)
{
    auto* alert = Alert::topmost();
    return alert && alert->pressButton(title);
}

}
