#pragma once
#include <memory>
#include <vector>

#include "ui/GestureRecognizer.h"
#include "ui/View.h"

namespace ui {

class ScrollView;

namespace detail {

// One touch from down to up over a root view: hit-testing, the hit view's touch calls, gesture recognisers on
// the way up, scroll views taking over a drag, and a row swiped to delete. The window owns one; the touch
// helpers make one for a root that is no window.
class TouchSession {
public:
    explicit TouchSession(View& root) : m_root(root) {}

    View* down(Point p);
    void move(Point p);
    void up(Point p);
    void cancel();
    bool active() const { return m_active; }

private:
    void cancelHitTouch();

    View& m_root;
    bool m_active = false;
    std::shared_ptr<View> m_hit;
    View* m_hitRaw = nullptr;
    Touch m_touch;
    Point m_start;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    std::vector<unsigned> m_counts;
    ScrollView* m_scroll = nullptr;
    std::shared_ptr<View> m_scrollKeep;
    bool m_scrolling = false;
    bool m_cancelled = false;
    bool m_swiped = false;
    double m_lastTapTime = -10;
    Point m_lastTapPoint;
    int m_lastTapCount = 0;
};

}

}
