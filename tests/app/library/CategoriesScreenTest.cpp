/*
 * Drives the categories screen in a real window with a navigation controller and checks its rows,
 * taps, dialogs and calls to its host. A fake host stands on the fixture's state: it logs load and
 * move requests, changes the shown category and performs renames that reach it as notifications.
 * Each test fills the fixture first, then opens the screen in browse or move mode, acts on rows,
 * buttons and alerts, and turns the main run loop so that queued work is done before the checks.
 * The map, the shown name and the bin folder are shared by fixture, host and screen, so changes
 * made before opening decide what is displayed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "BinFixture.h"
#include "LibraryFixture.h"
#include "VORNMurmurcase/library/Categories.h"
#include "VORNMurmurcase/library/CategoriesController.h"
#include "VORNMurmurcase/library/DeletedViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "graphics/Renderer.h"
#include "ui/Touch.h"

using namespace testing_support;

namespace {

// The main screen as the categories screen sees it, over the fixture's state; it renames on "renameCategory" as
// the main screen does.
class FakeMainScreen : public CategoriesScreenHost {
public:
    explicit FakeMainScreen(LibraryFixture& f) : m_f(f)
    {
        fnd::NotificationCenter::defaultCenter().addObserver(this, "renameCategory", [this](fnd::Notification const& n) {
            // The notification carries an array with the old name first and the new one second,
            // the order in which renameCategory takes them.
            auto names = n.userInfo.arrayValue();
            auto state = m_f.state();
            lib::renameCategory(state, names[0].stringValue(), names[1].stringValue());
        });
    }
    // The notification center outlives the host and its block captures this, so a registration
    // left behind would call into a destroyed object in a later test.
    ~FakeMainScreen() override { fnd::NotificationCenter::defaultCenter().removeObserver(this); }
    MyMap& categories() override { return m_f.i_files_categories; }
    std::string shownCategory() const override { return m_f.strCategoryName; }
    void loadCategory(std::string const& category, bool) override
    {
        // The call is logged and the shown name follows it, so a test that opens the screen again
        // would start from the last loaded category unless it sets the name itself.
        calls.push_back("load " + category);
        m_f.strCategoryName = category;
    }
    void moveToCategory(std::string const& category) override { calls.push_back("move " + category); }
    void storeCategories() override { ++stores; }
    // The number comes from the bin folders of the fixture, not from a constant, so a test changes
    // the "Deleted" row by writing files.
    std::int64_t deletedCount() override { return std::int64_t(lib::getDeletedArray(m_f.state()).size()); }
    void setIsCategoriesWindow(bool on) override { categoriesWindow = on; }
    int skinNumber() const override { return 0; }
    ui::Color accent() const override { return ui::Color::rgb255(0, 122, 255); }
    std::shared_ptr<BinScreenHost> binScreenHost() override { return nullptr; }

    std::vector<std::string> calls;
    int stores = 0;
    bool categoriesWindow = false;

private:
    LibraryFixture& m_f;
};

struct CategoriesScreen : ::testing::Test {
    // The fixture is declared before the host because the host keeps a reference to it; members
    // are built in this order and destroyed in reverse.
    LibraryFixture f;
    FakeMainScreen host { f };
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<CategoriesController> cat;

    CategoriesScreen()
    {
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Phone320x480);
        // "Work" goes in before "Home" so that the sorted order of the rows differs from the order
        // of insertion.
        f.i_files_categories.addKey("Work");
        f.i_files_categories.addKey("Home");
        f.i_files_categories.addObject("a.mp3", "Work");
        // With three tracks in all and one recorded in "Work", two are left for "Uncategorized".
        f.i_files_categories.setCountAllTracks(3);
    }
    ~CategoriesScreen() override
    {
        // This body runs before the members are destroyed, so alerts and queued blocks are
        // finished while the host and the controller still exist.
        ui::Alert::dismissAllForTesting();
        fnd::waitUntilIdle();
    }
    // Builds a fresh window, navigation controller and screen on every call, so a test may open
    // several times; the earlier objects are released as the pointers are replaced. An empty
    // controller lies at the root so that closing the screen has somewhere to go back to.
    void open(bool move)
    {
        if (std::getenv("MURMURCASE_SCREENSHOTS") && std::getenv("MURMURCASE_SOURCE_DIR"))
            fnd::Locations::setBundleForTesting(std::string(std::getenv("MURMURCASE_SOURCE_DIR")) + "/resources");
        window = std::make_shared<ui::Window>();
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        cat = std::make_shared<CategoriesController>();
        // Host and mode are set before the push, so the screen already has both when it appears.
        cat->mVORNMP3MurmurcaseViewControlleriPhone = &host;
        cat->setIsForMoveMode(move);
        nav->push(cat, false);
        fnd::RunLoop::main().runFor(1);
    }
    // Reads what the cells display, not the map: label 6 holds the name and label 5 the count,
    // giving "Work 1", or the bare name if the count is empty. Rows without a cell are skipped, so
    // the result can be shorter than the section.
    std::vector<std::string> rows(std::int64_t section)
    {
        std::vector<std::string> out;
        auto& table = *cat->tableView();
        for (std::int64_t r = 0; r < cat->numberOfRows(table, section); ++r) {
            auto* cell = table.cellForRow({ section, r });
            if (!cell)
                continue;
            auto count = cell->viewWithTagAs<ui::Label>(5)->text();
            out.push_back(cell->viewWithTagAs<ui::Label>(6)->text() + (count.empty() ? "" : " " + count));
        }
        return out;
    }
    // The asserts return from this helper only; the calling test goes on after a failure here.
    void answer(std::string const& text)
    {
        auto* alert = ui::Alert::topmost();
        ASSERT_NE(alert, nullptr);
        alert->alertTextFields().front()->setText(text);
        ASSERT_TRUE(ui::pressAlertButton("Ok"));
        fnd::RunLoop::main().runFor(1);
    }
    // An empty result means either no alert or an alert without a message.
    std::string alertMessage()
    {
        auto* alert = ui::Alert::topmost();
        return alert ? alert->alertMessage() : "";
    }
    void screenshot(std::string const& name)
    {
        if (char const* dir = std::getenv("MURMURCASE_SCREENSHOTS"))
            gfx::Renderer::writePng(*window, std::string(dir) + "/" + name + ".png", 1);
    }
    // Returns a reference, so a missing button has to throw; the exception fails the test instead
    // of ending the whole run.
    ui::BarButtonItem& item(std::string const& name)
    {
        for (auto const& i : cat->navigationItem().rightBarButtonItems())
            if (i->name() == name)
                return *i;
        throw std::runtime_error(name);
    }
};

}

TEST_F(CategoriesScreen, BrowseRowsShowCountsAndTheBin)
{
    // The file must be in the bin before the screen opens, as it gives the "(1)" of the "Deleted"
    // row.
    writeFile(f.documents() + "/Deleted/Work/x.mp3");
    open(false);
    EXPECT_TRUE(host.categoriesWindow);
    EXPECT_EQ(rows(0), (std::vector<std::string> { "All 3", "Uncategorized 2", "Deleted (1)" }));
    EXPECT_EQ(rows(1), (std::vector<std::string> { "Home 0", "Work 1" }));   // sorted on load
    EXPECT_EQ(cat->tableView()->cellForRow({ 0, 2 })->accessoryType(), ui::CellAccessory::DisclosureIndicator);
    EXPECT_EQ(cat->titleForHeader(*cat->tableView(), 1), "Modifiable categories");
    screenshot("categories-browse");
    ASSERT_TRUE(ui::tapRow(*cat->tableView(), { 0, 2 }));
    fnd::RunLoop::main().runFor(1);
    EXPECT_NE(dynamic_cast<DeletedViewController*>(nav->topViewController()), nullptr);
}

TEST_F(CategoriesScreen, RowTapsByModeAndEditing)
{
    struct Case {
        bool move;
        bool editing;
        ui::IndexPath row;
        std::string call;     // "" none
        bool closes;
        std::string dialog;   // title of the alert shown, "" none
    };
    // When browsing, section 0 has the fixed rows and section 1 the sorted categories. In move
    // mode section 0 lists the targets themselves: Home, Work, Uncategorized. Editing turns a tap
    // on a category into a rename and disables the fixed rows, but does not alter a tap in move
    // mode.
    for (auto const& c : std::vector<Case> {
             { false, false, { 0, 0 }, "load All", true, "" },
             { false, false, { 0, 1 }, "load Uncategorized", true, "" },
             { false, false, { 0, 2 }, "", false, "" },   // an empty bin
             { false, false, { 1, 1 }, "load Work", true, "" },
             { false, true, { 0, 0 }, "", false, "" },
             { false, true, { 0, 2 }, "", false, "" },
             { false, true, { 1, 0 }, "", false, "Edit name:" },
             { true, false, { 0, 1 }, "move Work", true, "" },
             { true, false, { 0, 2 }, "move Uncategorized", true, "" },   // "All" shown: every target accepted
             { true, true, { 0, 0 }, "move Home", true, "" },
         }) {
        SCOPED_TRACE(std::to_string(c.move) + std::to_string(c.editing) + " " + std::to_string(c.row.section) + ":" + std::to_string(c.row.row));
        host.calls.clear();
        // An earlier case may have loaded another category. Without the reset "Work" would still
        // be shown when the "move Work" case runs, and that move would be refused as the same
        // category.
        f.strCategoryName = "All";
        open(c.move);
        if (c.editing)
            item("editButton").press();
        ASSERT_TRUE(ui::tapRow(*cat->tableView(), c.row));
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(host.calls, c.call.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.call });
        EXPECT_EQ(nav->topViewController() != cat.get(), c.closes);
        auto* alert = ui::Alert::topmost();
        EXPECT_EQ(alert ? alert->alertTitle() : "", c.dialog);
        // An alert left open would be taken for the next case's dialog.
        ui::Alert::dismissAllForTesting();
    }
}

TEST_F(CategoriesScreen, MoveToTheShownCategoryIsRefused)
{
    f.strCategoryName = "Work";
    open(true);
    // Row 1 in move mode is "Work", the category already shown, so the host is not called and the
    // screen stays open.
    ASSERT_TRUE(ui::tapRow(*cat->tableView(), { 0, 1 }));
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(alertMessage(), "It's the same category");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(nav->topViewController(), cat.get());
}

TEST_F(CategoriesScreen, NewCategoryDialogRefusalsAndSortedAddition)
{
    open(false);
    struct Case {
        std::string name;
        std::string message;
    };
    // "All" gives no message, yet the final rows lack it: the name is dropped silently. "Archive"
    // also gives none but is added, and is sorted ahead of "Home".
    for (auto const& c : std::vector<Case> {
             { "", "Please enter the string" }, { "Work", "Already exists" }, { "a/b", "Invalid name" },
             { "..", "Invalid name" }, { "All", "" }, { "Archive", "" } }) {
        SCOPED_TRACE(c.name);
        item("addButton").press();
        fnd::RunLoop::main().runFor(1);
        EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "New category");
        answer(c.name);
        EXPECT_EQ(alertMessage(), c.message);
        ui::Alert::dismissAllForTesting();
    }
    EXPECT_EQ(rows(1), (std::vector<std::string> { "Archive 0", "Home 0", "Work 1" }));
}

TEST_F(CategoriesScreen, RenameFollowsTheShownCategoryAndRefusesTakenNames)
{
    f.strCategoryName = "Work";
    open(false);
    item("editButton").press();
    for (auto const& [name, message] : std::vector<std::pair<std::string, std::string>> {
             { "Home", "Already exists" }, { "Uncategorized", "Already exists" }, { "x/y", "Invalid name" },
             { "", "Please enter the string" } }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ui::tapRow(*cat->tableView(), { 1, 1 }));
        fnd::RunLoop::main().runFor(1);
        answer(name);
        EXPECT_EQ(alertMessage(), message);
        // The first "Ok" closed the name dialog; this one closes the refusal, so that the next tap
        // starts with no alert open.
        EXPECT_TRUE(ui::pressAlertButton("Ok"));
        fnd::RunLoop::main().runFor(1);
    }
    ASSERT_TRUE(ui::tapRow(*cat->tableView(), { 1, 1 }));
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(ui::Alert::topmost()->alertTextFields().front()->text(), "Work");
    // The new name reaches the fixture through the host's observer, which also moves the shown
    // category along with the rename.
    answer("Lectures");
    EXPECT_EQ(f.strCategoryName, "Lectures");
    EXPECT_EQ(rows(1), (std::vector<std::string> { "Home 0", "Lectures 1" }));
}

TEST_F(CategoriesScreen, DeletingTheShownCategoryShowsAll)
{
    f.strCategoryName = "Work";
    open(false);
    ASSERT_TRUE(ui::swipeRow(*cat->tableView(), { 1, 1 }));
    // The deletion is committed directly after the swipe. Its record loses its category, so
    // "Uncategorized" grows from 2 to 3, and the host is asked for "All" because the shown
    // category is gone.
    cat->commitEditingStyle(*cat->tableView(), ui::CellEditingStyle::Delete, { 1, 1 });
    fnd::RunLoop::main().runFor(1);
    EXPECT_EQ(host.calls, (std::vector<std::string> { "load All" }));
    EXPECT_FALSE(f.i_files_categories.isTheKey("Work"));
    EXPECT_EQ(rows(1), (std::vector<std::string> { "Home 0" }));
    EXPECT_EQ(rows(0)[1], "Uncategorized 3");
    EXPECT_GE(host.stores, 1);
}
