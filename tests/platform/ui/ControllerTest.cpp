/*
 * Drives view controllers inside a window and checks the frames they give their views, the order
 * of their life cycle calls, and who gets asked or told along the way. LoggingScreen writes each
 * call through g_log into the fixture's log, and take() hands over what has gathered and empties
 * it, so each comparison covers just the calls since the last one. Transitions advance only
 * through run(), which lets a test look at the state before, during and after an animation. The
 * fixture must have run SetUp before a screen can log.
 */
#include "UiTest.h"

#include "foundation/NotificationCenter.h"

using namespace ui;
using ui_test::UiTest;

namespace {

// Points at the running fixture's log between SetUp and TearDown and is null otherwise. It is a
// global because the screens are built without a reference to the fixture.
std::vector<std::string>* g_log = nullptr;

// A screen that logs its life cycle as "<name>.<call>".
class LoggingScreen : public ViewController {
public:
    // The title is read from m_name, since name has already been moved from when the body runs.
    explicit LoggingScreen(std::string name) : m_name(std::move(name)) { setTitle(m_name); }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void didReceiveMemoryWarning() override { note("memory"); }
    unsigned supportedInterfaceOrientations() const override { return m_mask; }
    // Logs the new width as a whole number, then registers a completion that logs when the
    // transition is over. The completion captures this, so the screen has to outlive the
    // transition.
    void viewWillTransitionToSize(Size size, TransitionCoordinator& c) override
    {
        note("size " + std::to_string(int(size.width)));
        c.animateAlongside({}, [this] { note("sizeDone"); });
    }
    // Public so that a test can narrow it while the screen is shown. The getter reads it on each
    // call, so a change counts from the next time the orientations are asked for.
    unsigned m_mask = OrientationMaskAll;

private:
    void note(std::string const& what)
    {
        // Without a log the call is dropped, so a screen still alive after TearDown writes
        // nowhere.
        if (g_log)
            g_log->push_back(m_name + "." + what);
    }
    std::string m_name;
};

class UiControllerTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        g_log = &log;
        window = make<Window>();
    }
    void TearDown() override
    {
        // Cleared before the base tears down, so that screens disappearing during that step no
        // longer log.
        g_log = nullptr;
        UiTest::TearDown();
    }

    std::vector<std::string> take()
    {
        // Copies first and clears after, leaving the member empty for the next step of the test.
        auto out = log;
        log.clear();
        return out;
    }

    std::vector<std::string> log;
    std::shared_ptr<Window> window;
};

using Log = std::vector<std::string>;

}

TEST_F(UiControllerTest, NavigationBarPutsTheContentBelowItAndHidingItMovesTheContentUp)
{
    auto root = make<LoggingScreen>("list");
    auto nav = make<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The bar starts below the 20 point status bar and is 44 high, so the content starts at 64 and
    // keeps 480 - 64 = 416.
    EXPECT_EQ(nav->navigationBar().frame(), (Rect { 0, 20, 320, 44 }));
    EXPECT_EQ(root->view()->frame(), (Rect { 0, 64, 320, 416 }));

    // Although this is animated, the frames already hold their end values without a run(). The
    // content goes up to 0, under the status bar, and not just to 20.
    nav->setNavigationBarHidden(true, true);
    EXPECT_EQ(root->view()->frame(), (Rect { 0, 0, 320, 480 }));
    EXPECT_TRUE(nav->navigationBar().isHidden());
    // The toolbar takes its 44 points from the bottom: 480 - 44 = 436.
    nav->setToolbarHidden(false);
    EXPECT_EQ(root->view()->frame(), (Rect { 0, 0, 320, 436 }));

    nav->setNavigationBarHidden(false);
    // With no status bar the navigation bar moves from 20 to 0 and the content from 64 to 44.
    Application::shared().setStatusBarHidden(true);
    EXPECT_EQ(nav->navigationBar().frame().y(), 0);
    EXPECT_EQ(root->view()->frame().y(), 44);
}

TEST_F(UiControllerTest, AnimatedPushCallsDidAppearAfterTheTransition)
{
    auto root = make<LoggingScreen>("list");
    auto nav = make<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(take(), (Log { "list.load", "list.willAppear", "list.didAppear" }));

    auto detail = make<LoggingScreen>("detail");
    nav->push(detail, true);
    // The new view is loaded before either screen hears of the change, then the old screen is told
    // before the new one. The two "did" calls are still to come.
    EXPECT_EQ(take(), (Log { "detail.load", "list.willDisappear", "detail.willAppear" }));
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_EQ(detail->view()->frame().y(), 64);
    // Stops 0.01 short of the end, where nothing may have been logged; the next 0.02 crosses it.
    run(kTransitionDuration - 0.01);
    EXPECT_TRUE(log.empty());
    run(0.02);
    EXPECT_EQ(take(), (Log { "list.didDisappear", "detail.didAppear" }));
    // A covered screen stays in the stack, but its view leaves the hierarchy.
    EXPECT_EQ(root->view()->superview(), nullptr);

    // The bar shows the back button titled after the previous screen; tapping it pops.
    auto* back = nav->navigationBar().backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "list");
    EXPECT_TRUE(tap(*back));
    // The back button pops with an animation, so the "did" calls need the time to pass.
    run(kTransitionDuration);
    EXPECT_EQ(take(), (Log { "detail.willDisappear", "list.willAppear", "detail.didDisappear", "list.didAppear" }));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(detail->navigationController(), nullptr);
    EXPECT_EQ(nav->pop(false), nullptr);   // the root stays
}

TEST_F(UiControllerTest, PopToRootSkipsTheScreensBetween)
{
    auto root = make<LoggingScreen>("a");
    auto nav = make<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->push(make<LoggingScreen>("b"), false);
    nav->push(make<LoggingScreen>("c"), false);
    // Drops the calls logged by the set-up and the two pushes.
    take();
    auto popped = nav->popToRoot(false);
    EXPECT_EQ(popped.size(), 2u);
    // "b" is popped as well but was not on screen, so it gets no calls. The two popped controllers
    // are "b" and "c".
    EXPECT_EQ(take(), (Log { "c.willDisappear", "a.willAppear", "c.didDisappear", "a.didAppear" }));
    EXPECT_EQ(nav->topViewController(), root.get());
}

TEST_F(UiControllerTest, BarItemsShowAsButtonsThatSendTheirActions)
{
    auto root = make<LoggingScreen>("list");
    auto nav = make<NavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    int pressed = 0;
    auto item = std::make_shared<BarButtonItem>("Edit", BarButtonItem::Style::Plain, [&](BarButtonItem&) { ++pressed; });
    item->setName("editButton");
    root->navigationItem().setRightBarButtonItem(item);
    // The button is found under the item's name, which the bar passes on to the view it makes.
    auto* button = window->viewNamed("editButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isDescendantOf(&nav->navigationBar()));
    // Past 200 of the 320 points means at the right end of the bar.
    EXPECT_GT(button->frame().x(), 200);
    EXPECT_TRUE(tap(*button));
    EXPECT_EQ(pressed, 1);
    // Disabling the item reaches the button already on screen: the tap is refused and the count
    // stays at 1.
    item->setEnabled(false);
    EXPECT_FALSE(tap(*button));
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(nav->navigationBar().titleLabel().text(), "list");
    // An image item's label is what a screen reader and the automation channel name it by.
    item->setAccessibilityLabel("Change");
    EXPECT_EQ(button->accessibilityLabel(), "Change");
    // This item has neither a title nor an action, so "Delete" can only come from the label set on
    // it.
    auto image = std::make_shared<BarButtonItem>(Image(), BarButtonItem::Style::Plain);
    image->setName("trashButton");
    image->setAccessibilityLabel("Delete");
    root->navigationItem().setLeftBarButtonItem(image);
    auto* shown = window->viewNamed("trashButton");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->accessibilityLabel(), "Delete");
}

// A bar's tint reaches its items' images and titles, the appearance's title colour only their titles, and an
// item's own tint, also one set while it is shown, wins over both.
TEST_F(UiControllerTest, BarItemsTakeTheBarsTintUnlessTheyHaveTheirOwn)
{
    Color const grey = Color::grayColor(), blueish = Color::rgb255(90, 200, 250), red = Color::redColor();
    struct Case {
        std::optional<Color> appearanceTitle;
        Color title;   // of the titled item without an own tint
    };
    for (auto const& c : { Case { std::nullopt, grey }, Case { blueish, blueish } }) {
        SCOPED_TRACE(c.appearanceTitle ? "with a title colour" : "without");
        // Set before the bar and its buttons exist, so each round builds them under its own
        // appearance.
        Appearance::shared().barButtonItems.titleColor = c.appearanceTitle;
        auto root = make<LoggingScreen>("list");
        auto nav = make<NavigationController>(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->navigationBar().setTintColor(grey);
        auto done = std::make_shared<BarButtonItem>("Done", BarButtonItem::Style::Plain);
        done->setName("done");
        auto picture = std::make_shared<BarButtonItem>(Image(), BarButtonItem::Style::Plain);
        picture->setName("picture");
        auto own = std::make_shared<BarButtonItem>("All", BarButtonItem::Style::Plain);
        own->setName("own");
        root->navigationItem().setRightBarButtonItems({ done, picture, own });
        auto* doneButton = window->viewNamedAs<Button>("done");
        auto* pictureButton = window->viewNamedAs<Button>("picture");
        ASSERT_NE(doneButton, nullptr);
        ASSERT_NE(pictureButton, nullptr);
        EXPECT_EQ(doneButton->currentTitleColor(), c.title);
        // The title colour leaves the tint alone: in the second round the title is blueish while
        // the tint is still grey.
        EXPECT_EQ(doneButton->tintColor(), grey);
        EXPECT_EQ(pictureButton->tintColor(), grey) << "images take the bar's tint";
        // Set after the button is on the bar, which makes this the late change. Red must win in
        // both rounds, also over the blueish title colour.
        own->setTintColor(red);
        auto* ownButton = window->viewNamedAs<Button>("own");
        ASSERT_NE(ownButton, nullptr);
        EXPECT_EQ(ownButton->currentTitleColor(), red);
        EXPECT_EQ(ownButton->tintColor(), red);
    }
}

TEST_F(UiControllerTest, ModalPresentationAndDismissalWithCompletions)
{
    auto root = make<LoggingScreen>("main");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    take();
    auto modal = make<LoggingScreen>("settings");
    bool presented = false;
    root->present(modal, true, [&] { presented = true; });
    // The order differs from a push: here the incoming screen hears first and the covered one
    // second, and the same holds for the "did" calls.
    EXPECT_EQ(take(), (Log { "settings.load", "settings.willAppear", "main.willDisappear" }));
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(window->topViewController(), modal.get());
    EXPECT_FALSE(presented);
    run(kTransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log { "settings.didAppear", "main.didDisappear" }));

    bool dismissed = false;
    // Without animation the completion runs before dismiss returns, so the flag can be checked at
    // once.
    modal->dismiss(false, [&] { dismissed = true; });   // from the presented side
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log { "settings.willDisappear", "main.willAppear", "settings.didDisappear", "main.didAppear" }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(UiControllerTest, TabsSelectByTapAndAskTheirDelegate)
{
    // Refuses or allows by a flag and keeps the titles of the tabs it was told about, so a refused
    // tap shows as a missing entry.
    struct Delegate : TabBarControllerDelegate {
        bool allow = true;
        std::vector<std::string> selected;
        bool shouldSelectViewController(TabBarController&, ViewController&) override { return allow; }
        void didSelectViewController(TabBarController&, ViewController& vc) override { selected.push_back(vc.title()); }
    } delegate;
    auto tabs = make<TabBarController>();
    tabs->setViewControllers({ make<LoggingScreen>("Main"), make<LoggingScreen>("Tools") });
    tabs->setDelegate(&delegate);
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    take();
    EXPECT_EQ(tabs->tabBar().frame(), (Rect { 0, 431, 320, 49 }));
    // Two tabs share 320 points, 160 each, so x = 240 is the middle of the second, and y = 455
    // lies within the bar's 431 to 480.
    tapAt(*window, { 240, 455 });
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // "Tools.load" comes only now: a tab's view is loaded when it is first selected, not when the
    // tabs are set.
    EXPECT_EQ(take(), (Log { "Main.willDisappear", "Tools.load", "Tools.willAppear", "Main.didDisappear", "Tools.didAppear" }));
    delegate.allow = false;
    // The middle of the first tab. The delegate refuses, so the index stays at 1 and nothing is
    // added to its list.
    tapAt(*window, { 80, 455 });
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(delegate.selected, (std::vector<std::string> { "Tools" }));
    // The flag still refuses here, yet the change goes through.
    tabs->setSelectedIndex(0);   // by code: the delegate is not involved
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(delegate.selected.size(), 1u);
}

TEST_F(UiControllerTest, RotationFollowsTheSupportedOrientationsAndResizesWithACoordinator)
{
    // The device must be configured before the window is made again, since the one from SetUp was
    // made for the phone's screen.
    Device::configure(DeviceModel::Pad768x1024);
    window = make<Window>();
    auto root = make<LoggingScreen>("pad");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    take();
    int notes = 0;
    Device::current().beginGeneratingDeviceOrientationNotifications();
    // The observer is registered under this, which is the key for removing it. It captures the
    // local counter by reference and so has to go before the test ends.
    fnd::NotificationCenter::defaultCenter().addObserver(this, Device::kOrientationDidChange, [&](auto const&) {
        ++notes;
        // The interface has turned by the time observers hear of it.
        EXPECT_TRUE(isLandscape(Application::shared().statusBarOrientation()));
    });
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(notes, 1);
    // Device and interface turn opposite ways: with the device turned to the left, the interface
    // turns to the right to stay upright.
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(Screen::main().bounds(), (Rect { 0, 0, 1024, 768 }));
    EXPECT_EQ(window->frame(), (Rect { 0, 0, 1024, 768 }));
    EXPECT_EQ(root->view()->frame(), (Rect { 0, 0, 1024, 768 }));
    // The frames are final at once, while the coordinator's completion waits for the end of the
    // transition.
    EXPECT_EQ(take(), (Log { "pad.size 1024" }));
    run(kTransitionDuration);
    EXPECT_EQ(take(), (Log { "pad.sizeDone" }));

    // Upside down is not in this mask, so the interface stays in landscape. The device has turned
    // all the same, so observers are told a second time.
    root->m_mask = OrientationMaskPortrait;
    Device::current().setOrientation(DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(notes, 2);
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    Device::current().endGeneratingDeviceOrientationNotifications();
}

TEST_F(UiControllerTest, PopoverDismissesOnATouchOutsideWhenItsDelegateAgrees)
{
    Device::configure(DeviceModel::Pad768x1024);
    window = make<Window>();
    auto root = make<LoggingScreen>("pad");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    struct Delegate : PopoverControllerDelegate {
        bool allow = false;
        int dismissed = 0;
        bool popoverControllerShouldDismissPopover(PopoverController&) override { return allow; }
        void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissed; }
    } delegate;
    auto content = make<LoggingScreen>("menu");
    // Declared after the delegate and the content, so it is destroyed before both.
    PopoverController popover(content);
    popover.setDelegate(&delegate);
    popover.setPopoverContentSize({ 300, 200 });
    popover.presentFromRect({ 100, 100, 40, 40 }, root->view(), ArrowAny, false);
    EXPECT_TRUE(popover.isPopoverVisible());
    // Centred on the rect's middle at x = 120, the 300 wide popover would start at -30 and is
    // moved to 0. It sits 13 points below the rect's lower edge at 140.
    EXPECT_EQ(popover.popoverFrame(), (Rect { 0, 153, 300, 200 }));
    // The touch outside reaches no view, even when the delegate refuses and the popover stays.
    EXPECT_EQ(window->touchDown({ 700, 900 }), nullptr);
    EXPECT_TRUE(popover.isPopoverVisible());
    delegate.allow = true;
    // The touch going down is enough to dismiss; no touchUp is needed.
    window->touchDown({ 700, 900 });
    EXPECT_FALSE(popover.isPopoverVisible());
    EXPECT_EQ(delegate.dismissed, 1);
    EXPECT_EQ(content->view()->superview(), nullptr);
}

TEST_F(UiControllerTest, MemoryWarningsReachLoadedControllers)
{
    auto nav = make<NavigationController>(make<LoggingScreen>("a"));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->push(make<LoggingScreen>("b"), false);
    take();
    Application::shared().simulateMemoryWarning();
    // "a" is covered by "b" but its view is loaded, so it is warned too, and before the screen
    // above it.
    EXPECT_EQ(take(), (Log { "a.memory", "b.memory" }));
}
