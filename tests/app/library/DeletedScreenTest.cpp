/*
 * Tests the bin screen: its sorted and checkable rows, putting records back, and deleting them for
 * good, both on the device and in iCloud. A fake host lends the screen the fixture's lists and
 * map, a mutex that the screen holds while open, and counters for reloads and syncs. Tests place
 * files in the bin's category folders, open the screen, check rows, press a title button and let
 * queued work finish before looking at disk, map and rows. In iCloud mode the bin is read from a
 * list that has to be set before opening.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "BinFixture.h"
#include "LibraryFixture.h"
#include "VORNMurmurcase/library/DeletedViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "graphics/Renderer.h"
#include "ui/Touch.h"

using namespace testing_support;

namespace {

// The main screen as the bin screen sees it: the fixture's state, a record list of imported paths.
class FakeMainScreen : public BinScreenHost {
public:
    explicit FakeMainScreen(LibraryFixture& f) : m_f(f) {}
    bool isIcloud() const override { return m_f.isIcloud; }
    int skinNumber() const override { return 0; }
    ui::Color accent() const override { return ui::Color::rgb255(0, 122, 255); }
    std::mutex& cloudMutex() override { return mutex; }
    FileRepresentationList iCloudDeletedFiles() const override { return m_f.iCloudDeletedFiles; }
    FileRepresentationList iCloudBookmarksFiles() const override { return bookmarks; }
    lib::PutBackHost putBackHost() override
    {
        // The block does the main screen's part of a put-back: it logs the path and records the
        // bare name, so "/d/A.mp3" is filed as "A.mp3". A path without a slash is kept whole, as
        // npos + 1 wraps to 0. It captures this, so the host must outlive the run.
        return { m_f.i_files_categories, [this](std::string const& path, std::string const& category) {
                    imported.push_back(path);
                    m_f.i_files_categories.addObject(path.substr(path.rfind('/') + 1), category);
                } };
    }
    void removeFromICloudDeleted(std::string const& name) override
    {
        // The pointer is given a new list and the old list is not edited, so anyone still holding
        // the old one keeps a stable copy.
        m_f.iCloudDeletedFiles = lib::removingByName(m_f.iCloudDeletedFiles, name);
    }
    void reloadShownCategory() override { ++reloads; }
    bool isAutoDropBox() const override { return m_f.isAutoDropBox; }
    void syncStart2() override { ++syncs; }

    std::mutex mutex;
    FileRepresentationList bookmarks;
    std::vector<std::string> imported;
    int reloads = 0;
    int syncs = 0;

private:
    LibraryFixture& m_f;
};

struct BinScreen : ::testing::Test {
    // Declared ahead of the host, which holds a reference to it and must be destroyed first.
    LibraryFixture f;
    FakeMainScreen host { f };
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<DeletedViewController> bin;

    BinScreen()
    {
        ui::Application::resetForTesting();
        ui::Device::configure(ui::DeviceModel::Phone320x480);
    }
    ~BinScreen() override
    {
        ui::Alert::dismissAllForTesting();
        // Queued runs may still use the host and the fixture, so they have to end before the
        // members are destroyed.
        fnd::waitUntilIdle();
    }
    void open()
    {
        // Pictures are taken with the app's own images.
        if (std::getenv("MURMURCASE_SCREENSHOTS") && std::getenv("MURMURCASE_SOURCE_DIR"))
            fnd::Locations::setBundleForTesting(std::string(std::getenv("MURMURCASE_SOURCE_DIR")) + "/resources");
        window = std::make_shared<ui::Window>();
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        bin = std::make_shared<DeletedViewController>();
        // The host must be in place before the push, because the screen takes its rows and its
        // mutex from there.
        bin->mVORNMP3MurmurcaseViewControlleriPhone = &host;
        nav->push(bin, false);
        fnd::RunLoop::main().runFor(1);
    }
    // Joins the visible labels of each row, for example "2. Rec.1 | Uncategorized | checked". The
    // number is part of the name label, so these strings also check the renumbering after a
    // removal.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto& table = *bin->tableView();
        for (std::int64_t r = 0; r < bin->numberOfRows(table, 0); ++r) {
            auto* cell = table.cellForRow({ 0, r });
            if (!cell)
                continue;
            auto* name = cell->viewWithTagAs<ui::Label>(1);
            auto* category = cell->viewWithTagAs<ui::Label>(4);
            out.push_back(name->text() + " | " + category->text()
                          + (cell->accessoryType() == ui::CellAccessory::Checkmark ? " | checked" : ""));
        }
        return out;
    }
    void tapRow(std::int64_t r) { ASSERT_TRUE(ui::tapRow(*bin->tableView(), { 0, r })); }
    bool titleButtonsEnabled()
    {
        auto items = bin->navigationItem().rightBarButtonItems();
        // Both buttons act on the checked rows and must switch together, so the state of one can
        // stand for the two.
        EXPECT_EQ(items[1]->isEnabled(), items[2]->isEnabled());
        return items[1]->isEnabled();
    }
    ui::BarButtonItem& item(std::string const& name)
    {
        for (auto const& i : bin->navigationItem().rightBarButtonItems())
            if (i->name() == name)
                return *i;
        throw std::runtime_error(name);
    }
    // Takes a path with its category folder, such as "Work/A.mp3". The date is set after writing,
    // since writing would stamp the current time; a larger date sorts nearer the top.
    void binned(std::string const& rel, double date)
    {
        writeFile(f.documents() + "/Deleted/" + rel);
        fnd::FileManager::setModificationDate(f.documents() + "/Deleted/" + rel, fnd::Date { date });
    }
    void screenshot(std::string const& name)
    {
        if (char const* dir = std::getenv("MURMURCASE_SCREENSHOTS"))
            gfx::Renderer::writePng(*window, std::string(dir) + "/" + name + ".png", 1);
    }
};

}

TEST_F(BinScreen, ListsNewestFirstAndChecksRowsByHandOrAllAtOnce)
{
    binned("Work/Rec1.mp3", 300);
    // The dot inside "Rec.1" shows that only the last extension is cut from the displayed name.
    binned("Uncategorized/Rec.1.mp3", 200);
    binned("Home/Old.wav", 100);
    open();
    EXPECT_FALSE(host.mutex.try_lock());   // held while the screen is open
    EXPECT_EQ(rows(), (std::vector<std::string> { "1. Rec1 | Work", "2. Rec.1 | Uncategorized", "3. Old | Home" }));
    EXPECT_FALSE(titleButtonsEnabled());

    tapRow(1);
    // One checked row is enough to enable the buttons.
    EXPECT_TRUE(titleButtonsEnabled());
    EXPECT_EQ(rows()[1], "2. Rec.1 | Uncategorized | checked");
    tapRow(0);
    tapRow(2);
    EXPECT_FALSE(bin->isCheckbox_button_ON);   // every row checked by hand leaves check-all off
    screenshot("bin-checked");
    // Unchecks the middle row while the other two stay checked. Check-all then has to check the
    // missing row and not flip each one, and its second press clears them all.
    tapRow(1);
    EXPECT_TRUE(titleButtonsEnabled());
    item("checkAllButton").press();
    EXPECT_TRUE(bin->isCheckbox_button_ON);
    EXPECT_EQ(rows()[1], "2. Rec.1 | Uncategorized | checked");
    item("checkAllButton").press();
    EXPECT_FALSE(titleButtonsEnabled());
    EXPECT_EQ(rows()[0], "1. Rec1 | Work");

    bin->backAction();
    fnd::RunLoop::main().runFor(1);
    EXPECT_TRUE(host.mutex.try_lock());
    // The successful try_lock took the mutex, so it is given back before the next check.
    host.mutex.unlock();
    // Unlocking a std::mutex that is not held is undefined behaviour, so the screen has to release
    // it just once however often it disappears.
    bin->viewWillDisappear(false);   // a second disappearance releases nothing
    EXPECT_TRUE(host.mutex.try_lock());
    host.mutex.unlock();
}

TEST_F(BinScreen, PutBackOfAllClosesTheScreenAndRecreatesTheCategory)
{
    f.isAutoDropBox = true;
    binned("Work/A.mp3", 200);
    binned("Uncategorized/B.mp3", 100);
    open();
    item("checkAllButton").press();
    item("putBackButton").press();
    fnd::RunLoop::main().runFor(1);
    EXPECT_TRUE(fnd::FileManager::exists(f.documents() + "/A.mp3"));
    EXPECT_TRUE(fnd::FileManager::exists(f.documents() + "/B.mp3"));
    // The map had no "Work" before, so the put-back created the category from the folder name.
    // B.mp3 came from "Uncategorized" and is therefore found under no key.
    EXPECT_EQ(f.i_files_categories.findKeyByValue("A.mp3"), "Work");
    EXPECT_EQ(f.i_files_categories.findKeyByValue("B.mp3"), "");
    // Two records went back, yet the list is reloaded once and one sync is started: both happen
    // per run, not per record.
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(host.syncs, 1);
    EXPECT_NE(nav->topViewController(), bin.get());
}

TEST_F(BinScreen, FailedPutBackStaysCheckedWithOneAlert)
{
    binned("Work/A.mp3", 300);
    binned("Work/B.mp3", 200);
    binned("Work/C.mp3", 100);
    // Files of the same name already lie in the documents folder, so B and C cannot go back, while
    // A can.
    writeFile(f.documents() + "/B.mp3");
    writeFile(f.documents() + "/C.mp3");
    open();
    item("checkAllButton").press();
    item("putBackButton").press();
    fnd::RunLoop::main().runFor(1);
    // The failed rows move up and are renumbered but keep their checks, so the user can try again
    // at once. Two failures share one alert, and the screen stays open because the bin is not
    // empty.
    EXPECT_EQ(rows(), (std::vector<std::string> { "1. B | Work | checked", "2. C | Work | checked" }));
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Some records could not be put back");
    EXPECT_EQ(nav->topViewController(), bin.get());
    EXPECT_TRUE(titleButtonsEnabled());
}

TEST_F(BinScreen, DeleteAsksFirstThenRemovesForEver)
{
    binned("Work/A.mp3", 200);
    binned("Home/B.mp3", 100);
    open();
    tapRow(0);
    item("deleteButton").press();
    fnd::RunLoop::main().runFor(1);
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "Completely delete");
    EXPECT_TRUE(ui::pressAlertButton("Cancel"));
    fnd::RunLoop::main().runFor(1);
    EXPECT_TRUE(fnd::FileManager::exists(f.documents() + "/Deleted/Work/A.mp3"));
    // The row is not tapped again: cancelling left it checked, so the button still works on A.
    item("deleteButton").press();
    fnd::RunLoop::main().runFor(1);
    EXPECT_TRUE(ui::pressAlertButton("Delete"));
    fnd::RunLoop::main().runFor(1);
    EXPECT_FALSE(fnd::FileManager::exists(f.documents() + "/Deleted/Work/A.mp3"));
    EXPECT_EQ(rows(), (std::vector<std::string> { "1. B | Home" }));
    // The checked row is gone and B was never checked, so nothing is left for the buttons to act
    // on.
    EXPECT_FALSE(titleButtonsEnabled());
}

TEST_F(BinScreen, ICloudPutBackRunUpdatesTheICloudBinAndKeepsTheEmptyScreen)
{
    f.isIcloud = true;
    // This local path hides the fixture's controller of the same name, which is why the controller
    // is reached through this below.
    auto bin = f.icloudDocuments() + "/Deleted/";
    writeFile(bin + "Work/A.mp3");
    f.iCloudDeletedFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation(bin + "Work/A.mp3") });
    // Keeps the old list alive to show that the run swaps in a new list: the old one still has its
    // entry at the end.
    auto before = f.iCloudDeletedFiles;
    open();
    EXPECT_EQ(rows(), (std::vector<std::string> { "1. A | Work" }));
    tapRow(0);
    item("putBackButton").press();
    // Waits for the whole run, not just a turn of the main loop, because the checks need the file
    // moved and the list updated.
    fnd::waitUntilIdle();
    EXPECT_TRUE(fnd::FileManager::exists(f.icloudDocuments() + "/A.mp3"));
    EXPECT_TRUE(f.iCloudDeletedFiles->empty());
    EXPECT_EQ(before->size(), 1u);
    EXPECT_EQ(f.i_files_categories.findKeyByValue("A.mp3"), "Work");
    EXPECT_TRUE(rows().empty());
    // Unlike a put-back on the device, an iCloud run that empties the bin leaves the screen open
    // with no rows.
    EXPECT_EQ(nav->topViewController(), this->bin.get());
    EXPECT_FALSE(titleButtonsEnabled());
}

TEST_F(BinScreen, ICloudDeleteRunGoesOnAfterTheScreenIsGone)
{
    f.isIcloud = true;
    auto root = f.icloudDocuments() + "/Deleted/";
    writeFile(root + "Work/A.mp3");
    writeFile(root + "Home/B.mp3");
    f.iCloudDeletedFiles = std::make_shared<std::vector<FileRepresentation>>(
        std::vector<FileRepresentation> { FileRepresentation(root + "Work/A.mp3"), FileRepresentation(root + "Home/B.mp3") });
    open();
    item("checkAllButton").press();
    item("deleteButton").press();
    fnd::RunLoop::main().runFor(1);
    // In iCloud mode the question warns about all devices, unlike the title used for files on the
    // device.
    EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "The files will be deleted from iCloud and all your devices");
    EXPECT_TRUE(ui::pressAlertButton("Delete"));
    bin->backAction();
    // The test drops its own references right after confirming, so the deletion has to finish
    // without the screen being shown or held here. The host stays alive, as the run still updates
    // the iCloud list through it.
    nav.reset();
    window.reset();
    bin.reset();
    fnd::waitUntilIdle();
    EXPECT_FALSE(fnd::FileManager::exists(root + "Work/A.mp3"));
    EXPECT_FALSE(fnd::FileManager::exists(root + "Home/B.mp3"));
    EXPECT_TRUE(f.iCloudDeletedFiles->empty());
    // The mutex must be free once the run has ended, even though the screen was closed while work
    // was pending.
    EXPECT_TRUE(host.mutex.try_lock());
    host.mutex.unlock();
}
