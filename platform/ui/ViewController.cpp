/*
 * Keeps view controllers, their views and their appearance calls in step. Views are made on first
 * access. Parent and presentation links form two separate chains, owned downwards and held as raw
 * pointers upwards, so destructors clear the upward ones. Each change on screen runs as a pair:
 * beginAppearance sends the "will" half, endAppearance the "did" half, and forwardAppearance
 * passes both to children, in the containers just to the top or selected one. Containers change
 * their lists and mount views first, then let runAfterTransition finish, at once or later on the
 * main run loop. Popovers use the same pair but live in a window overlay.
 */
#include "ui/ViewController.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace ui {

namespace {

// The view a container keeps its children in; it lays them out whenever its size changes.
class ContainerView : public View {
public:
    ContainerView(Rect frame, std::function<void()> layout) : View(frame), m_layout(std::move(layout)) {}
    void layoutSubviews() override
    {
        // The controller may be gone while someone still holds its view.
        if (m_layout && viewController())
            m_layout();
    }

private:
    // Captures the controller as a raw pointer, so it may run only while viewController() is set;
    // setView sets that link and ~ViewController clears it.
    std::function<void()> m_layout;
};

// With animated false, finish runs before this returns, so a caller must have all its state in
// place before the call. With animated true it runs from the main run loop later, when controllers
// captured weakly may be gone.
void runAfterTransition(bool animated, std::function<void()> finish)
{
    if (!animated) {
        finish();
        return;
    }
    fnd::RunLoop::main().after(kTransitionDuration, std::move(finish));
}

// Decides whether the presenter gets disappear and appear calls. A FormSheet on a pad leaves it
// visible around the sheet, so the answer is false; the same style on a phone fills the screen and
// gives true.
bool coversPresenter(ViewController const& vc)
{
    auto style = vc.modalPresentationStyle();
    if (style == ModalPresentationStyle::OverFullScreen || style == ModalPresentationStyle::OverCurrentContext
        || style == ModalPresentationStyle::Popover)
        return false;
    if (Device::current().isPad() && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet))
        return false;
    return true;
}

// Follows parent links but not presentation links, so a presented controller counts as the root of
// its own tree. Appearance calls made on this root travel down through forwardAppearance:
// presenting from a page inside a navigation controller makes the navigation controller disappear,
// and the page with it.
ViewController* rootOf(ViewController* vc)
{
    while (vc->parentViewController())
        vc = vc->parentViewController();
    return vc;
}

// Tests isViewLoaded first, since view() would create the view just to look for its window. The
// result is null when there is no key window either.
Window* windowFor(ViewController* vc)
{
    if (vc->isViewLoaded())
        if (auto* w = vc->view()->window())
            return w;
    return Application::shared().keyWindow();
}

}

// TransitionCoordinator

void TransitionCoordinator::animateAlongside(std::function<void()> animation, std::function<void()> completion)
{
    // The wrapper drops the finished flag and tests for an empty completion, because calling an
    // empty std::function throws.
    View::animate(m_duration, std::move(animation), [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

// ViewController

ViewController::ViewController() = default;

// The view, the children and the presented controller can outlive this one through other owners,
// so their raw links back are cleared. Each link is compared first: one that already points to
// another controller must stay.
ViewController::~ViewController()
{
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    for (auto& c : m_children)
        if (c->m_parent == this)
            c->m_parent = nullptr;
    if (m_presented && m_presented->m_presenting == this)
        m_presented->m_presenting = nullptr;
}

// Loads on first access. viewDidLoad runs after the view is stored, so it can call view() freely.
// A loadView override must call setView before anything that uses view(), or it would enter itself
// again.
View* ViewController::view()
{
    if (!m_view) {
        loadView();
        // A loadView that stored nothing still ends up with a plain view of the screen's size.
        if (!m_view)
            setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return m_view.get();
}

ViewPtr ViewController::viewPtr()
{
    view();
    return m_view;
}

// The old view loses its link only if it still points here. Setting a view before the first view()
// call means that neither loadView nor viewDidLoad runs, since view() finds one already there.
void ViewController::setView(ViewPtr v)
{
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    m_view = std::move(v);
    if (m_view)
        m_view->m_viewController = this;
}

void ViewController::loadView()
{
    setView(std::make_shared<View>(Screen::main().bounds()));
}

unsigned ViewController::supportedInterfaceOrientations() const
{
    return Device::current().isPad() ? OrientationMaskAll : OrientationMaskAllButUpsideDown;
}

// Passes the new size down the children and then along the presentation chain, handing on the same
// coordinator so that all of them animate with one duration.
void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator)
{
    // A copy, because an override may add or remove children while the loop runs.
    auto children = m_children;
    for (auto& c : children)
        c->viewWillTransitionToSize(size, coordinator);
    if (m_presented)
        m_presented->viewWillTransitionToSize(size, coordinator);
}

// The key window's top controller decides, not the caller, so a covered controller that asks for
// an update does not force its own style. This controller's answers count only when there is no
// key window or no top controller.
void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    auto& app = Application::shared();
    ViewController* top = this;
    if (auto* w = app.keyWindow())
        if (auto* t = w->topViewController())
            top = t;
    app.setStatusBarStyle(top->preferredStatusBarStyle());
    app.setStatusBarHidden(top->prefersStatusBarHidden());
}

InterfaceOrientation ViewController::interfaceOrientation() const
{
    return Application::shared().statusBarOrientation();
}

void ViewController::setTitle(std::string title)
{
    m_title = std::move(title);
    // Filled only while empty: a first title "A" lands on the tab item, and a later "B" leaves it
    // at "A". An item title set by hand is kept in the same way.
    if (m_tabBarItem.title.empty())
        m_tabBarItem.title = m_title;
    if (m_navigationItem && m_navigationItem->title().empty())
        m_navigationItem->setTitle(m_title);
    else if (m_navigationItem)
        m_navigationItem->setTitle(m_title);
    // refreshTabBar hands the bar a list built from copies of the items, so a changed title has to
    // be sent again.
    if (auto* tab = tabBarController())
        tab->refreshTabBar();
}

// Made on first use with the title known by then; setTitle passes on later ones.
// NavigationController keeps raw pointers to these items in m_barItems, so the object must stay
// the same for the controller's lifetime.
NavigationItem& ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = std::make_unique<NavigationItem>();
        m_navigationItem->setTitle(m_title);
    }
    return *m_navigationItem;
}

// The toolbar is shared by the whole stack, so the items reach it only if this controller is on
// top. Otherwise they wait in m_toolbarItems until refreshBar picks them up when the controller
// becomes the top one.
void ViewController::setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated)
{
    m_toolbarItems = std::move(items);
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
        nav->toolbar().setItems(m_toolbarItems, animated);
}

// One item per controller, made on first request, so that setEditing can change the style and
// title of the very item the caller put in a bar.
BarButtonItemPtr ViewController::editButtonItem()
{
    if (!m_editButtonItem) {
        m_editButtonItem = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Edit, [this](BarButtonItem&) {
            setEditing(!m_editing, true);
        });
        m_editButtonItem->setName("editButton");
    }
    return m_editButtonItem;
}

void ViewController::setEditing(bool editing, bool)
{
    m_editing = editing;
    if (m_editButtonItem) {
        m_editButtonItem->setStyle(editing ? BarButtonItem::Style::Done : BarButtonItem::Style::Plain);
        m_editButtonItem->setTitle(editing ? "Done" : "Edit");
    }
}

// Searches from the parent upwards, so a navigation controller does not find itself. The
// presentation link is not followed: a controller presented from inside a navigation stack does
// not get the presenter's navigation controller.
NavigationController* ViewController::navigationController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<NavigationController*>(p))
            return nav;
    if (m_presenting)
        return nullptr;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* tab = dynamic_cast<TabBarController*>(p))
            return tab;
    return nullptr;
}

// Makes the containment link only; adding the child's view and calling
// didMoveToParentViewController are left to the caller. A child of another parent is taken out
// there first, so that it is never listed under two. Null, the controller itself and a child
// already here are ignored.
void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    if (!child || child.get() == this)
        return;
    if (child->m_parent == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    auto* parent = m_parent;
    if (!parent)
        return;
    // The parent's list may hold the last reference, and the erase below would then destroy this
    // object while its method still runs.
    auto keep = shared_from_this();
    auto& v = parent->m_children;
    v.erase(std::remove(v.begin(), v.end(), keep), v.end());
    // Cleared before the call below, so an override already sees no parent.
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

// First half of a pair. A call for the state already reached or under way is ignored, so
// viewWillAppear is not sent twice in a row. A turn halfway is allowed: Appearing followed by a
// call with false becomes Disappearing; the next endAppearance then sends viewDidDisappear, and
// the one left over from the first transition finds Disappeared and does nothing.
void ViewController::beginAppearance(bool appearing, bool animated)
{
    if (appearing) {
        if (m_appearState == AppearState::Appeared || m_appearState == AppearState::Appearing)
            return;
        // Loads the view, so viewDidLoad comes before the first viewWillAppear.
        view();
        // Set before viewWillAppear, so a nested call from an override returns early instead of
        // recursing.
        m_appearState = AppearState::Appearing;
        m_appearAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearState == AppearState::Disappeared || m_appearState == AppearState::Disappearing)
            return;
        m_appearState = AppearState::Disappearing;
        m_appearAnimated = animated;
        viewWillDisappear(animated);
    }
    forwardAppearance(appearing, animated, true);
}

// Second half: the state, not an argument, tells which "did" call is due, and in a settled state
// nothing happens. The animated flag is the one stored by beginAppearance.
void ViewController::endAppearance()
{
    if (m_appearState == AppearState::Appearing) {
        m_appearState = AppearState::Appeared;
        // Waiting layout is done first, so viewDidAppear can read final frames.
        if (m_view)
            m_view->layoutIfNeeded();
        viewDidAppear(m_appearAnimated);
        forwardAppearance(true, m_appearAnimated, false);
    } else if (m_appearState == AppearState::Disappearing) {
        m_appearState = AppearState::Disappeared;
        viewDidDisappear(m_appearAnimated);
        forwardAppearance(false, m_appearAnimated, false);
    }
}

// The base version serves plain containers. A child whose view is not loaded, or not inside this
// view, is off screen: it gets no calls, and its view is not loaded by accident. The list is
// copied because the callbacks may change it.
void ViewController::forwardAppearance(bool appearing, bool animated, bool begin)
{
    auto children = m_children;
    for (auto& c : children) {
        if (!c->isViewLoaded() || !c->m_view->isDescendantOf(m_view.get()))
            continue;
        if (begin)
            c->beginAppearance(appearing, animated);
        else
            c->endAppearance();
    }
}

// Links the two controllers, mounts the new view directly in the window, then runs the appearance
// calls: the new controller's first, the presenter's second. A covered presenter is only told that
// it disappears; its view stays in the window.
void ViewController::present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion)
{
    if (!controller || controller.get() == this)
        return;
    // Goes to the end of the chain: if A already shows B, asking A to present C makes B present C.
    if (m_presented) {
        m_presented->present(std::move(controller), animated, std::move(completion));
        return;
    }
    Window* window = windowFor(this);
    ViewController* presenter = rootOf(this);
    // The link is to this controller, while the appearance calls below go to the root of its
    // containment tree. m_presented owns the new controller; m_presenting is a raw pointer back.
    controller->m_presenting = this;
    m_presented = controller;
    controller->m_beingPresented = true;
    View* v = controller->view();
    if (window) {
        Rect b = window->bounds();
        Rect f = b;
        auto style = controller->modalPresentationStyle();
        // A form sheet is 540 by 620 and centred, hence the halves 270 and 310: in a 1024 by 768
        // window it starts at x = 512 - 270 = 242 and y = 384 - 310 = 74. A page sheet is 768 wide
        // at full height and starts at x = 512 - 384 = 128.
        if (Device::current().isPad() && style == ModalPresentationStyle::FormSheet)
            f = { b.midX() - 270, b.midY() - 310, 540, 620 };
        else if (Device::current().isPad() && style == ModalPresentationStyle::PageSheet)
            f = { b.midX() - 384, 0, 768, b.height() };
        // Sized, mounted and laid out before beginAppearance, so viewWillAppear already sees the
        // view in its place.
        v->setFrame(f);
        window->addSubview(controller->viewPtr());
        v->layoutIfNeeded();
    }
    bool covers = coversPresenter(*controller);
    // Read before any appearance call and captured below, so the presenter gets both halves or
    // neither.
    bool presenterVisible = presenter->isViewVisible() || presenter->m_appearState == AppearState::Appearing;
    controller->beginAppearance(true, animated);
    if (covers && presenterVisible)
        presenter->beginAppearance(false, animated);
    std::weak_ptr<ViewController> weakController = controller;
    std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this();
    runAfterTransition(animated, [weakController, weakPresenter, covers, presenterVisible, completion = std::move(completion)] {
        auto c = weakController.lock();
        if (c) {
            c->endAppearance();
            c->m_beingPresented = false;
        }
        if (auto p = weakPresenter.lock(); p && covers && presenterVisible)
            p->endAppearance();
        if (completion)
            completion();
    });
}

// Dismisses what this controller presents. If it presents nothing, the request goes to its
// presenter, so a presented controller can dismiss itself. In a chain A, B, C a call on B removes
// C and leaves B. With nothing to dismiss, the completion still runs, at once.
void ViewController::dismiss(bool animated, std::function<void()> completion)
{
    if (!m_presented) {
        if (m_presenting) {
            m_presenting->dismiss(animated, std::move(completion));
            return;
        }
        if (completion)
            completion();
        return;
    }
    // The strong copy keeps the target alive through its last appearance call, after m_presented
    // is reset. The nested call below unwinds a chain from its far end: if B shows C and C shows
    // D, dismissing B removes D, then C, then B.
    auto target = m_presented;
    // Whatever the target presented goes with it, at once.
    if (target->m_presented)
        target->dismiss(false);
    ViewController* presenter = rootOf(this);
    bool covers = coversPresenter(*target);
    // The presenter is told it appears only if it was told it disappeared and this controller's
    // view is still in a window. A presenter left visible behind a sheet never went away, so it
    // gets no calls.
    bool restore = covers && presenter->m_appearState == AppearState::Disappeared && window() != nullptr;
    target->m_beingDismissed = true;
    target->beginAppearance(false, animated);
    if (restore)
        presenter->beginAppearance(true, animated);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this();
    // The view leaves the window before viewDidDisappear. The presentation links stay until this
    // step, so a follow-up presentation from the same controller belongs in the completion, which
    // runs after they are cleared.
    runAfterTransition(animated, [weakSelf, target, weakPresenter, restore, completion = std::move(completion)] {
        if (target->isViewLoaded())
            target->view()->removeFromSuperview();
        target->endAppearance();
        target->m_beingDismissed = false;
        target->m_presenting = nullptr;
        if (auto self = weakSelf.lock(); self && self->m_presented == target)
            self->m_presented.reset();
        if (auto p = weakPresenter.lock(); p && restore)
            p->endAppearance();
        if (completion)
            completion();
    });
}

// Reads m_view directly, so asking for the window does not load the view.
Window* ViewController::window() const
{
    if (!m_view)
        return nullptr;
    return m_view->window();
}

// The view's superview comes first. A presented view sits directly in the window, so events go on
// to the window; the presenter and the parent take over only while the view is missing or
// unmounted.
Responder* ViewController::nextResponder() const
{
    if (m_view && m_view->superview())
        return m_view->superview();
    if (m_presenting)
        return m_presenting;
    return m_parent;
}

// NavigationController

NavigationController::NavigationController(ViewControllerPtr root)
{
    // Only put on the stack here; loadView sets the parent link and adds it to m_children.
    if (root)
        m_stack.push_back(root);
}

NavigationController::~NavigationController()
{
    // The callback that refreshBar installs captures this, and the items belong to controllers
    // that may live longer.
    for (auto* item : m_barItems)
        item->setOnChange({});
    for (auto& vc : m_stack)
        if (vc->m_parent == this)
            vc->m_parent = nullptr;
}

// Builds the container with both bars, then adopts the controllers already on the stack and mounts
// the top one. setView has to come before refreshBar and layoutContent, because the latter calls
// view() and would otherwise load again.
void NavigationController::loadView()
{
    auto container = std::make_shared<ContainerView>(Screen::main().bounds(), [this] { layoutContent(); });
    container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_bar = std::make_shared<NavigationBar>(Rect { 0, 0, container->bounds().width(), NavigationBar::kHeight });
    m_bar->setName("navigationBar");
    // Weak, so the back button neither keeps this controller alive nor reaches it once it is gone.
    std::weak_ptr<ViewController> weak = weak_from_this();
    m_bar->setBackAction([weak] {
        if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
            self->pop(true);
    });
    m_toolbar = std::make_shared<Toolbar>(Rect { 0, 0, container->bounds().width(), Toolbar::kHeight });
    m_toolbar->setName("toolbar");
    m_toolbar->setHidden(m_toolbarHidden);
    m_bar->setHidden(m_barHidden);
    container->addSubview(m_bar);
    container->addSubview(m_toolbar);
    setView(container);
    // Controllers given before the view existed.
    for (auto& vc : m_stack) {
        // push and setViewControllers have already linked theirs; without this test those would be
        // listed twice in m_children.
        if (vc->m_parent != this) {
            vc->m_parent = this;
            m_children.push_back(vc);
        }
    }
    // Below the navigation bar, and so also below the toolbar added after it; both bars stay in
    // front of the content.
    if (auto* top = topViewController())
        container->insertSubviewBelow(top->viewPtr(), m_bar.get());
    refreshBar();
    layoutContent();
}

ViewController* NavigationController::visibleViewController() const
{
    auto* top = topViewController();
    if (presentedViewController())
        return presentedViewController();
    return top;
}

// How much of the status bar overlaps this container. With a height of 20, a container at y = 0
// gives 20, one at y = 8 gives 12 and one at y = 20 or lower on the screen gives 0. Without a
// window the position is unknown and the full height is assumed.
double NavigationController::statusBarInset()
{
    auto& app = Application::shared();
    double h = app.statusBarHeight();
    if (h <= 0)
        return 0;
    View* v = view();
    if (!v->window())
        return h;
    double y = v->convertPoint({ 0, 0 }, nullptr).y;
    return std::max(0.0, h - y);
}

// The area for the top controller's view, in the container's coordinates. A shown navigation bar
// pushes its top down by the inset plus the bar height, unless the controller extends under the
// bars; a shown toolbar shortens it at the bottom in both cases. The height is held at 0 when the
// bars need more room than there is.
Rect NavigationController::contentFrame()
{
    Rect b = view()->bounds();
    double top = 0;
    if (!m_barHidden) {
        double barH = (!Device::current().isPad() && Screen::main().isLandscape()) ? NavigationBar::kCompactHeight
                                                                                  : NavigationBar::kHeight;
        top = statusBarInset() + barH;
        if (auto* t = topViewController(); t && t->extendsLayoutUnderBars())
            top = 0;
    }
    double bottom = b.height();
    if (!m_toolbarHidden)
        bottom -= Toolbar::kHeight;
    return { 0, top, b.width(), std::max(0.0, bottom - top) };
}

// Runs on each container layout and after changes to the stack or the bars. Hidden bars get frames
// too, so they are in place when shown. The bar height is worked out here and again in
// contentFrame; the two must agree or content and bar will overlap or leave a gap.
void NavigationController::layoutContent()
{
    // Without this test, view() below would load the view too early.
    if (!isViewLoaded())
        return;
    Rect b = view()->bounds();
    double barH = (!Device::current().isPad() && Screen::main().isLandscape()) ? NavigationBar::kCompactHeight
                                                                              : NavigationBar::kHeight;
    m_bar->setFrame({ 0, statusBarInset(), b.width(), barH });
    m_toolbar->setFrame({ 0, b.height() - Toolbar::kHeight, b.width(), Toolbar::kHeight });
    // A top view hosted elsewhere or not mounted yet is left alone; its frame would be in another
    // view's coordinates.
    if (auto* top = topViewController(); top && top->isViewLoaded() && top->view()->superview() == view())
        top->view()->setFrame(contentFrame());
}

// Rebuilds the bar from the whole stack and takes the toolbar items from the top controller. Only
// the top item reports its changes, by sending the list to the bar again.
void NavigationController::refreshBar()
{
    if (!m_bar)
        return;
    // These raw pointers come from the previous stack, so removed controllers must still be alive
    // here. The callers see to that: pop holds its outgoing controller, popTo its popped list and
    // setViewControllers its old stack.
    for (auto* item : m_barItems)
        item->setOnChange({});
    m_barItems.clear();
    for (auto& vc : m_stack)
        m_barItems.push_back(&vc->navigationItem());
    if (!m_barItems.empty())
        m_barItems.back()->setOnChange([this] { m_bar->setItems(m_barItems); });
    m_bar->setItems(m_barItems);
    if (auto* top = topViewController())
        m_toolbar->setItems(top->toolbarItems());
}

// Carries out a stack change that the caller has already made in m_stack. The incoming view is
// mounted at once, the outgoing one stays until the transition ends, and then it is removed and
// unlinked. While the view is not loaded there is nothing to do: loadView mounts whatever is on
// top by then.
void NavigationController::show(ViewController* incoming, ViewController* outgoing, bool animated, bool pushing)
{
    if (!isViewLoaded()) {
        return;
    }
    View* container = view();
    ViewPtr inView = incoming ? incoming->viewPtr() : nullptr;
    if (inView && inView->superview() != container)
        container->insertSubviewBelow(inView, m_bar.get());
    layoutContent();
    refreshBar();
    // Captured for the finishing step, so that the "did" calls and the delegate's second call
    // match the first half even if the container's own state changes meanwhile.
    bool visible = m_appearState == AppearState::Appeared || m_appearState == AppearState::Appearing;
    std::weak_ptr<ViewController> weakIn = incoming ? incoming->weak_from_this() : std::weak_ptr<ViewController> {};
    std::weak_ptr<ViewController> weakOut = outgoing ? outgoing->weak_from_this() : std::weak_ptr<ViewController> {};
    if (visible) {
        if (outgoing) {
            // Set before beginAppearance and cleared after endAppearance, so the appearance
            // overrides can ask whether this is a push or a pop.
            outgoing->m_movingFromParent = !pushing;
            outgoing->beginAppearance(false, animated);
        }
        if (incoming) {
            incoming->m_movingToParent = pushing;
            incoming->beginAppearance(true, animated);
            if (m_delegate)
                m_delegate->willShowViewController(*this, *incoming, animated);
        }
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Keeps a popped controller alive until its last appearance call.
    ViewControllerPtr keepOut = outgoing ? outgoing->shared_from_this() : nullptr;
    runAfterTransition(animated, [weakSelf, weakIn, weakOut, keepOut, visible, animated, pushing] {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        auto in = weakIn.lock();
        auto out = weakOut.lock();
        // Compared with the top at this moment, not at the start: a controller that came back on
        // top during the transition keeps its view.
        if (out && out.get() != (self ? self->topViewController() : nullptr) && out->isViewLoaded())
            out->view()->removeFromSuperview();
        if (visible) {
            if (out) {
                out->endAppearance();
                out->m_movingFromParent = false;
            }
            if (in) {
                in->endAppearance();
                in->m_movingToParent = false;
                if (self && self->m_delegate)
                    self->m_delegate->didShowViewController(*self, *in, animated);
            }
        }
        // A popped controller keeps its parent until after viewDidDisappear, so overrides can
        // still reach the navigation controller. If it is back on the stack by now, the link has
        // to stay.
        if (out && !pushing && self && std::find(self->m_stack.begin(), self->m_stack.end(), out) == self->m_stack.end()
            && out->m_parent == self.get()) {
            out->m_parent = nullptr;
            auto& ch = self->m_children;
            ch.erase(std::remove(ch.begin(), ch.end(), out), ch.end());
        }
    });
}

void NavigationController::push(ViewControllerPtr controller, bool animated)
{
    // A controller may be on the stack only once; popTo and the removal code find entries by
    // pointer.
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    // Read before push_back, which makes the new controller the top one.
    ViewController* outgoing = topViewController();
    m_stack.push_back(controller);
    if (controller->m_parent && controller->m_parent != this)
        controller->removeFromParentViewController();
    controller->m_parent = this;
    m_children.push_back(controller);
    show(controller.get(), outgoing, animated, true);
}

// The root is not popped; the result is then null. The caller gets shared ownership of the removed
// controller.
ViewControllerPtr NavigationController::pop(bool animated)
{
    if (m_stack.size() <= 1)
        return nullptr;
    auto outgoing = m_stack.back();
    m_stack.pop_back();
    // show() returns early without a view and schedules no finishing step, so the links are cut
    // here.
    if (!isViewLoaded()) {
        outgoing->m_parent = nullptr;
        m_children.erase(std::remove(m_children.begin(), m_children.end(), outgoing), m_children.end());
        return outgoing;
    }
    show(topViewController(), outgoing.get(), animated, false);
    return outgoing;
}

// Returns the removed controllers in stack order, or nothing if the target is absent or already on
// top. With A, B, C, D on the stack, popTo(B) returns C and D: D leaves through show() with its
// appearance calls, while C is unmounted and unlinked right here.
std::vector<ViewControllerPtr> NavigationController::popTo(ViewController* controller, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto const& v) { return v.get() == controller; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    std::vector<ViewControllerPtr> popped(it + 1, m_stack.end());
    auto outgoing = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    // Controllers between the two go without appearance calls.
    for (auto& vc : popped) {
        if (vc == outgoing)
            continue;
        if (vc->isViewLoaded())
            vc->view()->removeFromSuperview();
        vc->m_parent = nullptr;
        m_children.erase(std::remove(m_children.begin(), m_children.end(), vc), m_children.end());
    }
    if (isViewLoaded())
        show(topViewController(), outgoing.get(), animated, false);
    else {
        outgoing->m_parent = nullptr;
        m_children.erase(std::remove(m_children.begin(), m_children.end(), outgoing), m_children.end());
    }
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRoot(bool animated)
{
    if (m_stack.empty())
        return {};
    return popTo(m_stack.front().get(), animated);
}

// Replaces the stack with a single transition between the old and the new top. From A, B, C to A,
// D: A stays, B is unlinked at once, C goes out and D comes in. The change is run as a push, even
// when the new stack is shorter.
void NavigationController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool animated)
{
    auto old = m_stack;
    ViewController* outgoing = topViewController();
    ViewControllerPtr keepOut = outgoing ? outgoing->shared_from_this() : nullptr;
    m_stack = std::move(controllers);
    for (auto& vc : old) {
        if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end() || vc.get() == outgoing)
            continue;
        if (vc->isViewLoaded())
            vc->view()->removeFromSuperview();
        vc->m_parent = nullptr;
    }
    m_children.clear();
    for (auto& vc : m_stack) {
        vc->m_parent = this;
        m_children.push_back(vc);
    }
    ViewController* incoming = topViewController();
    // With the same controller on top no view changes, but those below may differ, so the bar is
    // rebuilt.
    if (incoming == outgoing) {
        refreshBar();
        layoutContent();
        return;
    }
    // m_children has been rebuilt already, so the parent link is all that is left to cut; show()
    // keeps the controller alive until its last appearance call.
    if (keepOut && std::find(m_stack.begin(), m_stack.end(), keepOut) == m_stack.end())
        keepOut->m_parent = nullptr;
    show(incoming, outgoing, animated, true);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    // Stored before the layout, because contentFrame reads this flag rather than the bar's hidden
    // state. Without a view it is just kept, and loadView applies it.
    m_barHidden = hidden;
    if (!isViewLoaded())
        return;
    View::animate(animated ? kHideShowBarDuration : 0, [this, hidden] {
        m_bar->setHidden(hidden);
        layoutContent();
    });
}

void NavigationController::setToolbarHidden(bool hidden, bool animated)
{
    // As with the navigation bar: contentFrame reads the flag, so it has to be set before
    // layoutContent runs.
    m_toolbarHidden = hidden;
    if (!isViewLoaded())
        return;
    View::animate(animated ? kHideShowBarDuration : 0, [this, hidden] {
        m_toolbar->setHidden(hidden);
        layoutContent();
    });
}

unsigned NavigationController::supportedInterfaceOrientations() const
{
    if (auto* top = topViewController())
        return top->supportedInterfaceOrientations();
    return ViewController::supportedInterfaceOrientations();
}

bool NavigationController::shouldAutorotate() const
{
    if (auto* top = topViewController())
        return top->shouldAutorotate();
    return true;
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const
{
    // With the bar shown the bar's style decides, as on the phone.
    if (!m_barHidden && m_bar)
        return m_bar->barStyle() == BarStyle::Black ? StatusBarStyle::LightContent : StatusBarStyle::Default;
    if (auto* top = topViewController())
        return top->preferredStatusBarStyle();
    return StatusBarStyle::Default;
}

// Children are told first. The container's own frames follow in the coordinator's animation, since
// the bar height depends on the orientation.
void NavigationController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator)
{
    ViewController::viewWillTransitionToSize(size, coordinator);
    coordinator.animateAlongside([this] { layoutContent(); });
}

// Only the top controller is on screen. The base version would also reach an outgoing controller
// whose view is still mounted during a transition.
void NavigationController::forwardAppearance(bool appearing, bool animated, bool begin)
{
    auto* top = topViewController();
    if (!top)
        return;
    if (begin)
        top->beginAppearance(appearing, animated);
    else
        top->endAppearance();
}

// TabBarController

TabBarController::TabBarController() = default;

TabBarController::~TabBarController()
{
    for (auto& vc : m_tabs)
        if (vc->m_parent == this)
            vc->m_parent = nullptr;
}

void TabBarController::loadView()
{
    auto container = std::make_shared<ContainerView>(Screen::main().bounds(), [this] { layoutContent(); });
    container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_tabBar = std::make_shared<TabBar>(Rect { 0, container->bounds().height() - TabBar::kHeight,
                                               container->bounds().width(), TabBar::kHeight });
    m_tabBar->setName("tabBar");
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Taps go through selectTab, so the delegate can refuse them; setSelectedIndex does not ask
    // it.
    m_tabBar->setOnSelect([weak](std::int64_t i) {
        if (auto self = std::static_pointer_cast<TabBarController>(weak.lock()))
            self->selectTab(i);
    });
    container->addSubview(m_tabBar);
    setView(container);
    if (auto* sel = selectedViewController())
        container->insertSubviewBelow(sel->viewPtr(), m_tabBar.get());
    refreshTabBar();
    layoutContent();
}

// Sends the full list and the selection again. The fallback to the controller's title is written
// to a copy, so the controller's own item stays empty and follows later titles.
void TabBarController::refreshTabBar()
{
    if (!m_tabBar)
        return;
    std::vector<TabBarItem> items;
    for (auto& vc : m_tabs) {
        TabBarItem item = vc->tabBarItem();
        if (item.title.empty())
            item.title = vc->title();
        items.push_back(item);
    }
    m_tabBar->setItems(items);
    m_tabBar->setSelectedIndex(m_selected);
}

// The selected view ends where the tab bar begins. It is placed only if it is mounted in this
// container.
void TabBarController::layoutContent()
{
    if (!isViewLoaded())
        return;
    Rect b = view()->bounds();
    m_tabBar->setFrame({ 0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight });
    if (auto* sel = selectedViewController(); sel && sel->isViewLoaded() && sel->view()->superview() == view())
        sel->view()->setFrame({ 0, 0, b.width(), b.height() - TabBar::kHeight });
}

// Null for any index outside the tabs, which covers the -1 that setViewControllers stores for an
// empty list.
ViewController* TabBarController::selectedViewController() const
{
    if (m_selected < 0 || m_selected >= std::int64_t(m_tabs.size()))
        return nullptr;
    return m_tabs[std::size_t(m_selected)].get();
}

// Replaces all tabs and selects the first, or none if the list is empty. The old selection gets
// its complete disappear pair while it still has its view and parent; the new one gets its appear
// pair after it is mounted and laid out. Both pairs are sent only while this container has
// appeared.
void TabBarController::setViewControllers(std::vector<ViewControllerPtr> controllers, bool)
{
    ViewController* outgoing = selectedViewController();
    bool visible = m_appearState == AppearState::Appeared;
    if (outgoing && visible) {
        outgoing->beginAppearance(false, false);
        outgoing->endAppearance();
    }
    if (outgoing && outgoing->isViewLoaded())
        outgoing->view()->removeFromSuperview();
    for (auto& vc : m_tabs)
        vc->m_parent = nullptr;
    m_tabs = std::move(controllers);
    m_children.clear();
    for (auto& vc : m_tabs) {
        vc->m_parent = this;
        m_children.push_back(vc);
    }
    m_selected = m_tabs.empty() ? -1 : 0;
    if (isViewLoaded()) {
        if (auto* sel = selectedViewController())
            view()->insertSubviewBelow(sel->viewPtr(), m_tabBar.get());
        refreshTabBar();
        layoutContent();
        if (auto* sel = selectedViewController(); sel && visible) {
            sel->beginAppearance(true, false);
            sel->endAppearance();
        }
    }
}

// Swaps the selected view without a transition. An index out of range or already selected is
// ignored. Before the view is loaded only the number is stored; loadView mounts that tab later.
void TabBarController::setSelectedIndex(std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(m_tabs.size()) || index == m_selected)
        return;
    ViewController* outgoing = selectedViewController();
    m_selected = index;
    ViewController* incoming = selectedViewController();
    if (!isViewLoaded())
        return;
    bool visible = m_appearState == AppearState::Appeared;
    // Both "will" calls come before the views are swapped and both "did" calls after, so at each
    // "did" call the container already shows the new tab.
    if (outgoing && visible)
        outgoing->beginAppearance(false, false);
    if (visible)
        incoming->beginAppearance(true, false);
    if (outgoing && outgoing->isViewLoaded())
        outgoing->view()->removeFromSuperview();
    view()->insertSubviewBelow(incoming->viewPtr(), m_tabBar.get());
    layoutContent();
    m_tabBar->setSelectedIndex(m_selected);
    if (outgoing && visible)
        outgoing->endAppearance();
    if (visible)
        incoming->endAppearance();
}

bool TabBarController::selectTab(std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(m_tabs.size()))
        return false;
    // A shared copy, so the controller is still there for didSelectViewController even if a
    // callback replaces the tabs.
    auto vc = m_tabs[std::size_t(index)];
    if (m_delegate && !m_delegate->shouldSelectViewController(*this, *vc))
        return false;
    // Does nothing for the tab already selected, yet the delegate is told all the same, so it can
    // react to a second tap.
    setSelectedIndex(index);
    if (m_delegate)
        m_delegate->didSelectViewController(*this, *vc);
    return true;
}

unsigned TabBarController::supportedInterfaceOrientations() const
{
    if (auto* sel = selectedViewController())
        return sel->supportedInterfaceOrientations();
    return ViewController::supportedInterfaceOrientations();
}

StatusBarStyle TabBarController::preferredStatusBarStyle() const
{
    if (auto* sel = selectedViewController())
        return sel->preferredStatusBarStyle();
    return StatusBarStyle::Default;
}

void TabBarController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator)
{
    ViewController::viewWillTransitionToSize(size, coordinator);
    coordinator.animateAlongside([this] { layoutContent(); });
}

// Only the selected tab is on screen, so the others get no calls.
void TabBarController::forwardAppearance(bool appearing, bool animated, bool begin)
{
    auto* sel = selectedViewController();
    if (!sel)
        return;
    if (begin)
        sel->beginAppearance(appearing, animated);
    else
        sel->endAppearance();
}

// TableViewController

TableViewController::TableViewController(TableViewStyle style)
    : m_style(style)
{
}

// Loads the view on first use. The result is null if a subclass has set a view that is not a
// TableView, so callers test it.
TableView* TableViewController::tableView()
{
    return dynamic_cast<TableView*>(view());
}

void TableViewController::loadView()
{
    auto table = std::make_shared<TableView>(Screen::main().bounds(), m_style);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Stored before the delegate and data source are connected: a callback asking for tableView()
    // earlier would start loadView again.
    setView(table);
    table->setDelegate(this);
    table->setDataSource(this);
}

void TableViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    auto* table = tableView();
    if (!table)
        return;
    // The first reload waits for the first appearance, when viewDidLoad has run and the data can
    // be ready. Later appearances keep the rows, so changed data needs a reloadData of its own.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        table->reloadData();
    }
    if (m_clearsSelection)
        for (auto p : table->indexPathsForSelectedRows())
            table->deselectRow(p, animated);
}

// Before the view exists this loads it, through tableView().
void TableViewController::setEditing(bool editing, bool animated)
{
    ViewController::setEditing(editing, animated);
    if (auto* table = tableView())
        table->setEditing(editing, animated);
}

// PopoverController

struct PopoverController::Impl {
    // The rounded frame around the content view. It and the window are set by presentFromRect and
    // cleared by dismiss, along with m_visible.
    std::shared_ptr<View> box;
    Window* window = nullptr;
};

PopoverController::PopoverController(ViewControllerPtr content)
    : m_impl(std::make_unique<Impl>())
    , m_content(std::move(content))
{
    // A preferred width of 0 or less counts as no preference and leaves the default size.
    if (m_content && m_content->preferredContentSize().width > 0)
        m_contentSize = m_content->preferredContentSize();
}

PopoverController::~PopoverController()
{
    // The window was given a raw pointer to this object by addPopover; dismissing takes it back.
    // The popover therefore stays up only as long as someone keeps its controller.
    if (m_visible)
        dismiss(false);
}

void PopoverController::setContentViewController(ViewControllerPtr c, bool)
{
    // Visibility, frame and window are read first, because dismiss clears all three.
    bool wasVisible = m_visible;
    Rect frame = popoverFrame();
    Window* w = m_impl->window;
    if (wasVisible)
        dismiss(false);
    m_content = std::move(c);
    if (wasVisible && w) {
        presentFromRect({ frame.midX(), frame.minY(), 0, 0 }, w, ArrowAny, false);
    }
}

// A visible popover keeps its origin and grows or shrinks to the right and down. The content's
// frame is in the box's coordinates, hence the origin 0, 0.
void PopoverController::setPopoverContentSize(Size s, bool)
{
    m_contentSize = s;
    if (m_visible && m_impl->box) {
        Rect f = m_impl->box->frame();
        m_impl->box->setFrame({ f.origin, s });
        if (m_content)
            m_content->view()->setFrame({ 0, 0, s.width, s.height });
    }
}

// Places a box with the content next to the anchor and shows it as a window overlay. The arrow
// mask names the side of the box that faces the anchor, so ArrowUp means a box below it. Below is
// tried first, then above, then beside. Without content or a window nothing is shown.
void PopoverController::presentFromRect(Rect rect, View* view, unsigned arrows, bool animated)
{
    if (!m_content)
        return;
    if (m_visible)
        dismiss(false);
    Window* w = view ? view->window() : nullptr;
    if (!w)
        w = Application::shared().keyWindow();
    if (!w)
        return;
    // Overlay positions are window coordinates. A null view means that the rectangle is given in
    // them already.
    Rect r = view ? view->convertRect(rect, nullptr) : rect;
    Rect wb = w->bounds();
    Size s = m_contentSize;
    // Centred on the anchor and kept inside the window: in a window 1024 wide, a box of 320 on an
    // anchor centred at 1000 moves from 840 to 704. The inner max keeps the upper limit at 0 or
    // more, which std::clamp needs when the box is wider than the window.
    double x = std::clamp(r.midX() - s.width / 2, 0.0, std::max(0.0, wb.width() - s.width));
    double y = r.maxY() + 13;
    // In a window 768 high, a box of 400 under an anchor from 500 to 540 would start at 553 and
    // end at 953, which is too low. Above it, 500 - 13 - 400 = 87 fits, so y becomes 87 if
    // ArrowDown is allowed.
    if ((arrows & ArrowUp) == 0 || y + s.height > wb.height()) {
        if ((arrows & ArrowDown) && r.minY() - 13 - s.height >= 0)
            y = r.minY() - 13 - s.height;
        else if (arrows & (ArrowLeft | ArrowRight)) {
            // Beside the anchor: to its right if ArrowLeft is allowed and the box fits there,
            // otherwise to its left, but not past the window's edge.
            y = std::clamp(r.midY() - s.height / 2, 0.0, std::max(0.0, wb.height() - s.height));
            x = (arrows & ArrowLeft) && r.maxX() + 13 + s.width <= wb.width() ? r.maxX() + 13 : std::max(0.0, r.minX() - 13 - s.width);
        } else {
            // No allowed side has room, so the box is pushed back into the window and may cover
            // the anchor: 553 in the example above becomes 768 - 400 = 368.
            y = std::clamp(y, 0.0, std::max(0.0, wb.height() - s.height));
        }
    }
    auto box = std::make_shared<View>(Rect { x, y, s.width, s.height });
    box->setName("popover");
    box->setBackgroundColor(Color::whiteColor());
    box->layer().setCornerRadius(13);
    // Makes the content follow the rounded corners.
    box->setClipsToBounds(true);
    auto content = m_content->viewPtr();
    content->setFrame({ 0, 0, s.width, s.height });
    box->addSubview(content);
    m_impl->box = box;
    m_impl->window = w;
    w->addOverlay(box);
    w->addPopover(this);
    m_visible = true;
    m_content->beginAppearance(true, animated);
    std::weak_ptr<ViewController> weak = m_content;
    // Holds just the content, and weakly. If the popover is dismissed before this runs, the
    // content is already in its Disappeared state and the late endAppearance does nothing.
    runAfterTransition(animated, [weak] {
        if (auto c = weak.lock())
            c->endAppearance();
    });
}

// Anchors to the item's own view; an item that has none right now puts the anchor at the key
// window's origin.
void PopoverController::presentFromBarButtonItem(BarButtonItem& item, unsigned arrows, bool animated)
{
    View* v = item.view();
    if (v)
        presentFromRect(v->bounds(), v, arrows, animated);
    else
        presentFromRect({ 0, 0, 0, 0 }, Application::shared().keyWindow(), arrows, animated);
}

// Takes everything down before it returns; animated is only handed to the content's appearance
// calls. The delegate is not told here, only in touchOutside.
void PopoverController::dismiss(bool animated)
{
    if (!m_visible)
        return;
    // Cleared first, so a dismiss called again from the content's viewWillDisappear returns at
    // once.
    m_visible = false;
    if (m_content)
        m_content->beginAppearance(false, animated);
    if (m_impl->window) {
        m_impl->window->removePopover(this);
        if (m_impl->box)
            m_impl->window->removeOverlay(m_impl->box.get());
    }
    // Taken out of the box, so the same content can be shown again elsewhere.
    if (m_content && m_content->isViewLoaded())
        m_content->view()->removeFromSuperview();
    m_impl->box.reset();
    m_impl->window = nullptr;
    if (m_content)
        m_content->endAppearance();
}

Rect PopoverController::popoverFrame() const
{
    return m_visible && m_impl->box ? m_impl->box->frame() : Rect {};
}

// The delegate may refuse, and the popover then stays. It hears of the dismissal on this path
// only, after the popover is gone; a dismiss() from the program is silent.
void PopoverController::touchOutside()
{
    if (!m_visible)
        return;
    if (m_delegate && !m_delegate->popoverControllerShouldDismissPopover(*this))
        return;
    dismiss(true);
    if (m_delegate)
        m_delegate->popoverControllerDidDismissPopover(*this);
}

}
