#include <gtest/gtest.h>

#include "VORNMurmurcase/bookmarks/ChooserBookmarksViewController.h"
#include "VORNMurmurcase/library/Bookmarks.h"
#include "foundation/RunLoop.h"
#include "support/TempDir.h"
#include "ui/Window.h"

namespace {

class RecordingEditor : public ChooserTimesTarget {
public:
    // One list is shared by the five overrides, so a test can compare the order of calls across
    // them.
    std::vector<std::string> calls;
    float start = -1, stop = -1;
    void setSliderStartTime(float ms) override { start = ms; calls.push_back("start"); }
    void setSliderStopTime(float ms) override { stop = ms; calls.push_back("stop"); }
    void updateAppendTimes() override { calls.push_back("update"); }
    void startSliderAction() override { calls.push_back("startAction"); }
    void stopSliderAction() override { calls.push_back("stopAction"); }
};

}

TEST(Chooser, RouteFirstThenByPositionAndATapSetsTheRowAndGoesBack)
{
    fnd::RunLoop::resetMainForTesting(true);
    testing_support::TempDir dir;
    Bookmarks b;
    b.add(1000, L"one", false, 0);
    b.add(3000, L"three", false, 0);
    b.add(5000, L"five", false, 0);
    // The route takes indexes in the order of adding: 2 is 5000 and 0 is 1000. Index 1 is not on
    // the route, so 3000 comes last.
    b.add_to_route(2);
    b.add_to_route(0);
    auto file = dir.file("Rec.mp3.bm");
    ASSERT_TRUE(b.save(file));

    RecordingEditor editor;
    auto chooser = std::make_shared<ChooserBookmarksViewController>(file, 20000, dir.file("Rec.mp3"), &editor, true);
    std::vector<float> starts;
    for (auto const& r : chooser->i_bookmarks)
        starts.push_back(r.startTime);
    EXPECT_EQ(starts, (std::vector<float> { 5000, 1000, 3000 }));

    auto window = std::make_shared<ui::Window>();
    // The plain controller at the bottom of the stack gives the chooser something to go back to
    // after the tap.
    auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->push(chooser, false);
    fnd::RunLoop::main().runFor(0.5);
    auto& table = *chooser->tableView;
    auto* cell = table.cellForRow(ui::IndexPath::make(2));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->contentView().viewWithTagAs<ui::Label>(1)->text(), "three");
    EXPECT_EQ(cell->contentView().viewWithTagAs<ui::Label>(2)->text(), "0:03,00");
    table.tapRow(ui::IndexPath::make(1));
    fnd::RunLoop::main().runFor(0.5);
    EXPECT_EQ(editor.start, 1000);
    EXPECT_EQ(editor.calls, (std::vector<std::string> { "start", "update", "startAction" }));
    EXPECT_NE(nav->topViewController(), chooser.get()) << "the chooser goes back";

    // No file: no rows.
    ChooserBookmarksViewController none(dir.file("None.mp3.bm"), 20000, "", &editor, false);
    EXPECT_TRUE(none.i_bookmarks.empty());
}
