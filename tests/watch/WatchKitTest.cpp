// The watch's interface layer: the life cycle through a page-based presentation paged by drags, the menu of a deep
// press, and a table's rows.
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Touch.h"
#include "ui/Window.h"
#include "watch/kit/WatchKit.h"

namespace {

// Checks the order in which the interface layer calls a controller's life-cycle methods, and that
// menus and table rows react to touches. Noting controllers append a line to the shared g_events
// for the calls they get, and the tests compare that log as one exact sequence, so an extra or
// missing call fails them just as a wrong order does. The fixture builds a fresh window and
// interface before a test, and touches then go in through that window.
std::vector<std::string> g_events;

class Noting : public wk::InterfaceController {
public:
    explicit Noting(std::string id) : m_id(std::move(id))
    {
        auto label = ui::make<ui::Label>(ui::Rect { 0, 0, 100, 20 });
        label->setName(m_id + "Label");
        group().addSubview(label);
    }
    void awakeWithContext(fnd::Value const& context) override
    {
        // An empty context text still leaves the space after "awake", hence the expected "main
        // awake " and "two awake ".
        g_events.push_back(m_id + " awake " + context.stringValue());
    }
    void willActivate() override { g_events.push_back(m_id + " activate"); }
    void willDisappear() override { g_events.push_back(m_id + " disappear"); }
    void didDeactivate() override { g_events.push_back(m_id + " deactivate"); }

private:
    std::string m_id;
};

class WatchKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Watch156x195);
        // The log is a global that outlives the fixture, so lines left by the test before would
        // otherwise head this one's.
        g_events.clear();
        window = ui::make<ui::Window>();
        interface = std::make_shared<wk::Interface>();
        // id points to a string literal, so the factory can keep the bare pointer and use it after
        // this loop has ended.
        for (char const* id : { "main", "one", "two" })
            interface->registerController(id, [id] { return std::make_shared<Noting>(id); });
        window->setRootViewController(interface);
        window->setForcePressHandler([this] { return interface->openMenu(); });
        window->makeKeyAndVisible();
    }
    void TearDown() override { fnd::RunLoop::resetMainForTesting(true); }

    void dragAcross(double dx)
    {
        // The start lies on the middle of the 156-point width, and the path drifts 4 points down.
        // A failed ASSERT_TRUE leaves only this helper; the calling test goes on.
        ui::Point centre { 78, 110 };
        ASSERT_TRUE(ui::drag(*window, centre, { centre.x + dx, centre.y + 4 }, 6));
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<wk::Interface> interface;
};

TEST_F(WatchKit, PagesAwakeTogetherAndDragsPageThroughThem)
{
    auto* root = interface->showRoot("main");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(window->bounds().size.width, 156);
    // Two names but one context: "one" gets "first", "two" gets nothing. Both awake at once, yet
    // only the first page is activated.
    root->presentControllerWithNames({ "one", "two" }, { fnd::Value("first") });
    EXPECT_EQ(g_events, (std::vector<std::string> { "main awake ", "main activate", "main disappear", "main deactivate",
                                                    "one awake first", "two awake ", "one activate" }));
    g_events.clear();
    dragAcross(-60);   // leftward: the next page
    EXPECT_EQ(interface->currentPage(), 1u);
    dragAcross(-60);   // no page after the last
    EXPECT_EQ(interface->currentPage(), 1u);
    dragAcross(12);    // too short to turn
    EXPECT_EQ(interface->currentPage(), 1u);
    dragAcross(60);
    EXPECT_EQ(interface->currentPage(), 0u);
    // Four drags make two turns: the one past the last page and the 12-point one add no lines, and
    // turning back does not awake "one" again.
    EXPECT_EQ(g_events, (std::vector<std::string> { "one disappear", "one deactivate", "two activate", "two disappear",
                                                    "two deactivate", "one activate" }));
    g_events.clear();
    // The title closes the presentation; the main screen is active again.
    interface->shownController()->setTitle("Done");
    ASSERT_TRUE(ui::tap(*window->viewNamed("titleButton")));
    EXPECT_EQ(interface->pageCount(), 0u);
    // Page "two" was deactivated by the drag back, so closing sends it nothing more.
    EXPECT_EQ(g_events, (std::vector<std::string> { "one disappear", "one deactivate", "main activate" }));
}

TEST_F(WatchKit, ADeepPressOpensTheShownControllersMenu)
{
    auto* root = interface->showRoot("main");
    int chosen = 0;
    EXPECT_FALSE(window->forcePress());   // no items, no menu
    root->addMenuItem("Settings", "settingsMenu", [&] { ++chosen; });
    ASSERT_TRUE(window->forcePress());
    EXPECT_FALSE(window->forcePress());   // open already
    auto* item = window->viewNamed("settingsMenu");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(ui::tap(*item));
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(interface->isMenuOpen());
    // A tap beside the items closes it without choosing.
    ASSERT_TRUE(window->forcePress());
    // The point is 4 from the left edge and 5 from the bottom of the 156 by 195 screen.
    ASSERT_TRUE(ui::tapAt(*window, { 4, 190 }));
    EXPECT_FALSE(interface->isMenuOpen());
    EXPECT_EQ(chosen, 1);
    // Minimised, the shown controller is deactivated; restored, activated again.
    g_events.clear();
    interface->setVisible(false);
    interface->setVisible(true);
    EXPECT_EQ(g_events, (std::vector<std::string> { "main disappear", "main deactivate", "main activate" }));
}

TEST_F(WatchKit, TableRowsHaveTheirRowControllers)
{
    struct Row : wk::RowController {
        Row()
        {
            label = ui::make<ui::Label>(ui::Rect { 4, 4, 120, 20 });
            label->setName("labelCat");
            group().addSubview(label);
        }
        std::shared_ptr<ui::Label> label;
    };
    interface->showRoot("main");
    auto table = ui::make<wk::InterfaceTable>();
    table->setName("tableCategories");
    table->setFrame({ 0, 0, 156, 175 });
    interface->root()->group().addSubview(table);
    // The one registered factory makes Row objects, which is what makes the static_cast below
    // valid.
    table->registerRowType("default", [] { return std::make_unique<Row>(); });
    table->setNumberOfRows(3, "default");
    std::vector<std::size_t> chosen;
    table->setDidSelectRow([&](std::size_t i) { chosen.push_back(i); });
    for (std::size_t i = 0; i < 3; ++i)
        static_cast<Row*>(table->rowControllerAtIndex(i))->label->setText("Row " + std::to_string(i));
    // Index 3 is one past the last of three rows and yields null.
    EXPECT_EQ(table->rowControllerAtIndex(3), nullptr);
    window->layoutTree();
    ASSERT_TRUE(ui::tapRow(*table, ui::IndexPath::make(2)));
    EXPECT_EQ(chosen, (std::vector<std::size_t> { 2 }));
    table->setNumberOfRows(1, "default");
    EXPECT_EQ(table->numberOfRows(), 1u);
}

}
