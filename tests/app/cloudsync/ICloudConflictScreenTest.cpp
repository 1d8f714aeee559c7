/*
 * Drives the iCloud conflict screen against a sandboxed container in which a second device has
 * left a rival version of one recording. The fixture creates the conflict first and then pushes
 * the screen onto a navigation stack in a key window, so a test starts with the rows already
 * loaded. Tests read rows through the table callbacks and answer the confirmation alert as a user
 * would. They then check the bytes on disk, the versions left and which screen is on top.
 */
#include "VORNMurmurcase/cloudsync/iCloudConflictViewController.h"

#include <gtest/gtest.h>

#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/RunLoop.h"
#include "icloud/FileVersion.h"
#include "icloud/Ubiquity.h"
#include "support/OtherDevice.h"
#include "support/TempDir.h"
#include "ui/Alert.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

class ICloudConflictScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::RunLoop::resetMainForTesting(true);
        fnd::Locations::setSandboxForTesting(dir.path());
        fnd::DateFormatter::setDefaultTimeZoneForTesting("UTC");
        // Sign-in has to precede the container lookup, whose result is dereferenced without a
        // check.
        icloud::setSignedInForTesting(true);
        container = *icloud::ubiquityContainerURL();
        device = std::make_unique<testing_support::OtherDevice>(container);
        // One byte of difference tells the versions apart by size after a choice, and it also
        // straddles the unit switch: 1000000 bytes show as "1000.00 Kb", 1000001 as "1.00 Mb".
        device->add("Documents/Rec.mp3", std::string(1000000, 'm'));
        device->conflict("Documents/Rec.mp3", std::string(1000001, 't'));
        item = container + "/Documents/Rec.mp3";
        screen = std::make_shared<iCloudConflictViewController>();
        screen->setFileURL(item);
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window = std::make_shared<ui::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->push(screen, false);
        fnd::RunLoop::main().runFor(1);
    }
    void TearDown() override
    {
        // Alerts are global, so one left open would be found by the next test; looping also
        // answers an alert that another one's button brings up.
        while (ui::Alert::topmost())
            ui::pressAlertButton(ui::Alert::topmost()->buttonTitles().front());
        icloud::setSignedInForTesting(std::nullopt);
        fnd::Locations::setSandboxForTesting("");
    }

    std::string text(std::int64_t row, std::int64_t tag)
    {
        auto cell = screen->cellForRow(*screen->tableView(), ui::IndexPath::make(row));
        return cell->viewWithTagAs<ui::Label>(tag)->text();
    }

    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    void pick(std::int64_t row, char const* answer)
    {
        screen->didSelectRow(*screen->tableView(), ui::IndexPath::make(row));
        ASSERT_NE(ui::Alert::topmost(), nullptr);
        ASSERT_TRUE(ui::pressAlertButton(answer));
        fnd::RunLoop::main().runFor(1);
    }

    testing_support::TempDir dir;
    std::string container, item;
    std::unique_ptr<testing_support::OtherDevice> device;
    std::shared_ptr<iCloudConflictViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

TEST_F(ICloudConflictScreenTest, RowsShowTheCurrentVersionAndTheOthersWithDateAndSize)
{
    ASSERT_EQ(screen->numberOfRows(*screen->tableView(), 0), 2);
    EXPECT_EQ(text(0, 1), "Rec.mp3 Current");
    EXPECT_EQ(text(1, 1), "1 Version");
    // The expected text is built from the entry's own date, which pins the pattern without
    // depending on when the test runs.
    auto date = fnd::DateFormatter("yyyy-MM-dd' 'HH:mm:ss").string(screen->entries()[0].date);
    EXPECT_EQ(text(0, 2), date + " / 1000.00 Kb");
    EXPECT_NE(text(1, 2).find(" / 1.00 Mb"), std::string::npos) << text(1, 2);
    EXPECT_EQ(iCloudConflictViewController::sizeText(0), "0.00 Kb");
}

TEST_F(ICloudConflictScreenTest, CancelChangesNothingAndConfirmingAVersionMakesItTheFile)
{
    pick(1, "Cancel");
    EXPECT_EQ(nav->topViewController(), screen.get());
    EXPECT_EQ(fnd::FileManager::readFile(item)->size(), 1000000u);

    // The same screen and row are used again, so this also shows that a cancelled choice can still
    // be made.
    pick(1, "Ok");
    EXPECT_EQ(fnd::FileManager::readFile(item)->size(), 1000001u);
    EXPECT_TRUE(icloud::FileVersion::otherVersionsOfItemAtURL(item).empty());
    EXPECT_NE(nav->topViewController(), screen.get()) << "the screen goes back";
}

TEST_F(ICloudConflictScreenTest, ConfirmingTheCurrentVersionKeepsItAndEndsTheConflict)
{
    pick(0, "Ok");
    EXPECT_EQ(fnd::FileManager::readFile(item)->size(), 1000000u);
    EXPECT_TRUE(icloud::FileVersion::otherVersionsOfItemAtURL(item).empty());
    EXPECT_TRUE(icloud::FileVersion::unresolvedConflictVersionsOfItemAtURL(item).empty());
}

// A version that cannot take the file's place: the file and every version stay, the screen says why and stays.
TEST_F(ICloudConflictScreenTest, AFailedReplacementKeepsEverythingAndSaysWhy)
{
    device->conflict("Documents/Rec.mp3", "another");
    // The entries were read when the screen was pushed; this call makes it read them again, giving
    // the current version plus two others.
    screen->viewWillAppear(false);
    ASSERT_EQ(screen->entries().size(), 3u);
    ASSERT_TRUE(fnd::FileManager::remove(screen->entries()[1].fileURL));   // its content went away meanwhile
    screen->didSelectRow(*screen->tableView(), ui::IndexPath::make(1));
    // The main loop is not run after the press: the failure alert has to be up by the time the
    // button's handler returns.
    ASSERT_TRUE(ui::pressAlertButton("Ok"));
    auto* failure = dynamic_cast<ui::AlertView*>(ui::Alert::topmost());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->title(), "Conflict file");
    EXPECT_FALSE(failure->message().empty());
    EXPECT_EQ(fnd::FileManager::readFile(item)->size(), 1000000u);
    EXPECT_EQ(icloud::FileVersion::otherVersionsOfItemAtURL(item).size(), 1u) << "the other version is kept";
    EXPECT_EQ(nav->topViewController(), screen.get());
}

}
