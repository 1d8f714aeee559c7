#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"
#include "ui/ViewController.h"

namespace ui {

class ScrollView;

class PopoverController;

// The window: the root of a view tree, the root controller's view inside it, presented controllers and alerts
// above it. It is where touches and keys enter: the host and the test helpers call touchDown/Move/Up with
// points in window coordinates and typeText/pressKey for the first responder. One touch at a time. Main thread.
class Window : public View {
public:
    explicit Window(Rect frame);
    Window();   // the screen's bounds
    ~Window() override;
    char const* className() const override { return "Window"; }

    ViewController* rootViewController() const { return m_root.get(); }
    ViewControllerPtr rootViewControllerPtr() const { return m_root; }
    void setRootViewController(ViewControllerPtr controller);
    // The controller a person sees: the root's presented chain, down to the last one.
    ViewController* topViewController() const;

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    double windowLevel() const { return m_level; }
    void setWindowLevel(double l) { m_level = l; }

    // Touches, window coordinates. touchDown answers the view hit (null when none takes touches).
    View* touchDown(Point point);
    void touchMove(Point point);
    void touchUp(Point point);
    void touchCancel();
    bool isTouching() const;
    // Mouse wheel over `point`: the innermost scroll view there scrolls.
    void scrollWheel(Point point, double dx, double dy);
    // A pinch over `point` (the host's Ctrl+wheel): the innermost scroll view there that zooms scales by `factor`.
    // Answers that scroll view, null when nothing there zooms.
    ScrollView* pinch(Point point, double factor);

    // A deep press on the screen (the host's right click or Ctrl+M): runs the handler the app set, if any, and
    // answers whether it took the press (the watch opens the shown controller's menu).
    void setForcePressHandler(std::function<bool()> handler) { m_forcePress = std::move(handler); }
    bool forcePress() { return m_forcePress && m_forcePress(); }

    // Keys and text for the first responder (and up its chain for keys).
    bool typeText(std::string const& text);
    bool pressKey(Key key);

    // Lays out every view that needs it (the renderer and the dump call it first).
    void layoutTree();

    // The areas marked for drawing since the last take, in window coordinates (the views' setters mark them).
    void addDamage(Rect area);
    bool hasDamage() const { return !m_damage.empty(); }
    std::vector<Rect> takeDamage();
    // The screen rotated: the window takes the screen's bounds and the controllers hear the size change.
    void screenDidChangeSize(double duration);

    // Views above everything (alerts, action sheets, popovers, menus) that the window holds while shown.
    void addOverlay(ViewPtr view);
    void removeOverlay(View const* view);
    std::vector<ViewPtr> const& overlays() const { return m_overlays; }
    // Popovers shown in this window (a touch outside the topmost one dismisses it).
    void addPopover(PopoverController* popover);
    void removePopover(PopoverController* popover);

    Responder* nextResponder() const override;
    void describe(fnd::Dictionary& out) const override;

private:
    struct Tracking;
    // First, so that views the members below let go of while the window goes can still mark it.
    std::vector<Rect> m_damage;
    bool m_closing = false;
    ViewControllerPtr m_root;
    double m_level = 0;
    std::vector<ViewPtr> m_overlays;
    std::vector<PopoverController*> m_popovers;
    std::unique_ptr<Tracking> m_tracking;
    std::function<bool()> m_forcePress;
};

}
