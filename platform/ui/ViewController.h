#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Bars.h"
#include "ui/TableView.h"
#include "ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;
class PopoverController;
class Window;

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 1 << 1,
    OrientationMaskPortraitUpsideDown = 1 << 2,
    OrientationMaskLandscapeRight = 1 << 3,
    OrientationMaskLandscapeLeft = 1 << 4,
    OrientationMaskLandscape = (1 << 3) | (1 << 4),
    OrientationMaskAll = 30,
    OrientationMaskAllButUpsideDown = 26,
};

inline bool isLandscape(InterfaceOrientation o)
{
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

enum class StatusBarStyle { Default, LightContent };
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext, OverFullScreen, OverCurrentContext, Popover };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

// The duration of pushes, pops, presentations and the hiding or showing of bars when animated.
constexpr double kTransitionDuration = 0.35;
constexpr double kHideShowBarDuration = 0.2;

// Handed to viewWillTransitionToSize: alongside() runs its animation block at once and its completion after the
// transition's duration on the run loop's clock.
class TransitionCoordinator {
public:
    explicit TransitionCoordinator(double duration) : m_duration(duration) {}
    double transitionDuration() const { return m_duration; }
    bool isAnimated() const { return m_duration > 0; }
    void animateAlongside(std::function<void()> animation, std::function<void()> completion = {});

private:
    double m_duration;
};

// A screen: it loads its view on first use (loadView, then viewDidLoad), hears the appearance calls in the
// phone's order, answers orientations and the status-bar style, and presents other controllers modally.
// Animated transitions call will... at once and did... (and the completion) after kTransitionDuration on the
// run loop's clock; unanimated ones call everything at once. Main thread.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(ViewController const&) = delete;
    ViewController& operator=(ViewController const&) = delete;

    virtual char const* className() const { return "ViewController"; }

    // The view, loaded when first asked for.
    View* view();
    ViewPtr viewPtr();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(ViewPtr view);
    void loadViewIfNeeded() { view(); }

    // Life cycle.
    virtual void loadView();   // default: a plain view the size of the screen
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    bool isViewVisible() const { return m_appearState == AppearState::Appeared; }

    // Orientation and status bar.
    virtual unsigned supportedInterfaceOrientations() const;   // phone: all but upside down; pad: all
    virtual bool shouldAutorotate() const { return true; }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const { return InterfaceOrientation::Portrait; }
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);   // forwards to children
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate();
    InterfaceOrientation interfaceOrientation() const;

    // Titles and items.
    std::string const& title() const { return m_title; }
    virtual void setTitle(std::string title);
    NavigationItem& navigationItem();
    TabBarItem& tabBarItem() { return m_tabBarItem; }
    std::vector<BarButtonItemPtr> const& toolbarItems() const { return m_toolbarItems; }
    void setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    // A bar item that switches editing on and off ("Edit" / "Done").
    BarButtonItemPtr editButtonItem();
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);

    // Relations.
    ViewController* parentViewController() const { return m_parent; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    ViewController* presentingViewController() const { return m_presenting; }
    ViewController* presentedViewController() const { return m_presented.get(); }
    std::vector<std::shared_ptr<ViewController>> const& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

    // Modal presentation. Presenting while something is presented presents from the topmost presented controller.
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller presented (or, called on the presented one, itself).
    void dismiss(bool animated, std::function<void()> completion = {});
    ModalPresentationStyle modalPresentationStyle() const { return m_modalStyle; }
    void setModalPresentationStyle(ModalPresentationStyle s) { m_modalStyle = s; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle s) { m_transitionStyle = s; }
    Size preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(Size s) { m_preferredContentSize = s; }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    bool isMovingToParentViewController() const { return m_movingToParent; }
    bool isMovingFromParentViewController() const { return m_movingFromParent; }

    bool automaticallyAdjustsScrollViewInsets() const { return m_adjustsInsets; }
    void setAutomaticallyAdjustsScrollViewInsets(bool a) { m_adjustsInsets = a; }
    bool extendsLayoutUnderBars() const { return m_extendsUnderBars; }
    void setExtendsLayoutUnderBars(bool e) { m_extendsUnderBars = e; }   // edgesForExtendedLayout all or none
    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool h) { m_hidesBottomBar = h; }

    Responder* nextResponder() const override;
    // The window the view is in, or null.
    Window* window() const;

    // Appearance calls the containers and the window make (in the phone's order); tests need not call them.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();

protected:
    // Containers forward appearance to the child that shows.
    virtual void forwardAppearance(bool appearing, bool animated, bool begin);
    virtual void layoutContent() {}

private:
    friend class NavigationController;
    friend class TabBarController;
    friend class PopoverController;
    friend class Window;
    friend class Application;
    enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };

    ViewPtr m_view;
    std::string m_title;
    std::unique_ptr<NavigationItem> m_navigationItem;
    TabBarItem m_tabBarItem;
    std::vector<BarButtonItemPtr> m_toolbarItems;
    BarButtonItemPtr m_editButtonItem;
    bool m_editing = false;
    ViewController* m_parent = nullptr;
    ViewController* m_presenting = nullptr;
    std::shared_ptr<ViewController> m_presented;
    std::vector<std::shared_ptr<ViewController>> m_children;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    Size m_preferredContentSize;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    bool m_movingToParent = false;
    bool m_movingFromParent = false;
    bool m_adjustsInsets = true;
    bool m_extendsUnderBars = false;
    bool m_hidesBottomBar = false;
    AppearState m_appearState = AppearState::Disappeared;
    bool m_appearAnimated = false;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
    virtual void didShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
};

// A stack of controllers with a navigation bar (and an optional toolbar). While the bar is shown the top
// controller's view starts below the status bar and the bar (a 44-point bar under a 20-point status bar puts it
// at y = 64) and ends above the toolbar; with the bar hidden it starts at the top.
class NavigationController : public ViewController {
public:
    explicit NavigationController(ViewControllerPtr root = nullptr);
    ~NavigationController() override;
    char const* className() const override { return "NavigationController"; }

    std::vector<ViewControllerPtr> const& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    ViewController* visibleViewController() const;

    void push(ViewControllerPtr controller, bool animated);
    // Answers the controller popped; the root is never popped.
    ViewControllerPtr pop(bool animated);
    std::vector<ViewControllerPtr> popToRoot(bool animated);
    std::vector<ViewControllerPtr> popTo(ViewController* controller, bool animated);

    NavigationBar& navigationBar() { return *m_bar; }
    bool isNavigationBarHidden() const { return m_barHidden; }
    // Animated: the bar hides (or shows) at once and the move ends after kHideShowBarDuration.
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar() { return *m_toolbar; }
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    NavigationControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(NavigationControllerDelegate* d) { m_delegate = d; }   // not owned

    // The frame the top controller's view gets, in the navigation controller's view.
    Rect contentFrame();

    void loadView() override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    StatusBarStyle preferredStatusBarStyle() const override;
    void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override;

protected:
    void forwardAppearance(bool appearing, bool animated, bool begin) override;
    void layoutContent() override;

private:
    void show(ViewController* incoming, ViewController* outgoing, bool animated, bool pushing);
    void refreshBar();
    double statusBarInset();

    std::vector<ViewControllerPtr> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<Toolbar> m_toolbar;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
    NavigationControllerDelegate* m_delegate = nullptr;
    std::vector<NavigationItem*> m_barItems;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

// Tabs of controllers with a tab bar at the bottom. selectTab() is the person's tap (delegate asked and told);
// setSelectedIndex is code (delegate not involved).
class TabBarController : public ViewController {
public:
    TabBarController();
    ~TabBarController() override;
    char const* className() const override { return "TabBarController"; }

    std::vector<ViewControllerPtr> const& viewControllers() const { return m_tabs; }
    void setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated = false);
    std::int64_t selectedIndex() const { return m_selected; }
    void setSelectedIndex(std::int64_t index);
    ViewController* selectedViewController() const;
    bool selectTab(std::int64_t index);
    TabBar& tabBar() { return *m_tabBar; }
    TabBarControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TabBarControllerDelegate* d) { m_delegate = d; }   // not owned

    void loadView() override;
    unsigned supportedInterfaceOrientations() const override;
    StatusBarStyle preferredStatusBarStyle() const override;
    void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override;

protected:
    void forwardAppearance(bool appearing, bool animated, bool begin) override;
    void layoutContent() override;

private:
    friend class ViewController;
    void refreshTabBar();

    std::vector<ViewControllerPtr> m_tabs;
    std::int64_t m_selected = -1;
    std::shared_ptr<TabBar> m_tabBar;
    TabBarControllerDelegate* m_delegate = nullptr;
};

// A controller whose view is a table and that is the table's data source and delegate.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    char const* className() const override { return "TableViewController"; }

    TableView* tableView();
    bool clearsSelectionOnViewWillAppear() const { return m_clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool c) { m_clearsSelection = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;   // reloads the first time, clears the selection
    void setEditing(bool editing, bool animated = false) override;
    std::int64_t numberOfRows(TableView&, std::int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override { return nullptr; }

private:
    TableViewStyle m_style;
    bool m_clearsSelection = true;
    bool m_loadedOnce = false;
};

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum PopoverArrowDirection : unsigned { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };

// A controller shown in a floating box over the window (pad). A touch outside the box asks the delegate and
// dismisses (then tells it); dismiss() by code tells the delegate nothing, as on the phone.
class PopoverController {
public:
    explicit PopoverController(ViewControllerPtr content);
    ~PopoverController();
    PopoverController(PopoverController const&) = delete;
    PopoverController& operator=(PopoverController const&) = delete;

    ViewController* contentViewController() const { return m_content.get(); }
    void setContentViewController(ViewControllerPtr c, bool animated = false);
    Size popoverContentSize() const { return m_contentSize; }
    void setPopoverContentSize(Size s, bool animated = false);
    PopoverControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PopoverControllerDelegate* d) { m_delegate = d; }   // not owned
    bool isPopoverVisible() const { return m_visible; }
    // Views that stay usable while the popover shows (touches there do not dismiss it).
    void setPassthroughViews(std::vector<View*> views) { m_passthrough = std::move(views); }

    // `rect` in `view`'s coordinates; the box goes beside it by the permitted arrows.
    void presentFromRect(Rect rect, View* view, unsigned arrowDirections, bool animated);
    void presentFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated);
    void dismiss(bool animated);
    // The box in window coordinates while visible.
    Rect popoverFrame() const;
    // The touch outside the box (the window calls it; tests may too).
    void touchOutside();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    ViewControllerPtr m_content;
    Size m_contentSize { 320, 480 };
    PopoverControllerDelegate* m_delegate = nullptr;
    bool m_visible = false;
    std::vector<View*> m_passthrough;
};

}
