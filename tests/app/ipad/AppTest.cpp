// The real program on the tablet, driven through its automation channel in a window (run under xvfb-run):
// recording in landscape puts the transport where the tablet layout says, and the new record gets a tablet row.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AutomatedApp.h"
#include "foundation/Value.h"
#include "support/TempDir.h"

namespace {

using App = e2e::AutomatedApp;

// The frame of the first view with that name in window coordinates (the dump gives each frame in its parent's).
struct Frame {
    double x, y, width, height;
};

std::optional<Frame> windowFrame(fnd::Value const& view, std::string const& name, double x = 0, double y = 0)
{
    fnd::Value const& f = view["frame"];
    double vx = x + f.at(0).doubleValue(), vy = y + f.at(1).doubleValue();
    if (view["name"].stringValue() == name)
        return Frame { vx, vy, f.at(2).doubleValue(), f.at(3).doubleValue() };
    for (auto const& sub : view["subviews"].arrayValue())
        if (auto found = windowFrame(sub, name, vx, vy))
            return found;
    return std::nullopt;
}

TEST(TabletApp, RecordingInLandscapeUsesTheTabletLayoutAndRows)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    App app(home.path(), { "--device", "ipad", "--landscape", "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "sine:440:-20" } });
    ASSERT_TRUE(app.started());

    fnd::Value dump = app.ask("dump");
    ASSERT_TRUE(dump["ok"].boolValue()) << dump.toJson();
    EXPECT_EQ(e2e::findNamed(dump["tree"], "recordButton")["image"].stringValue(), "record_ipad1.png");

    ASSERT_TRUE(app.ask("tap recordButton")["ok"].boolValue());
    // The start tone plays first; the stop button comes with the recording.
    ASSERT_TRUE(app.ask("until stopButton enabled true 10")["ok"].boolValue());
    dump = app.ask("dump");
    ASSERT_TRUE(dump["ok"].boolValue());
    // Recording hides the navigation bar; with the 20-point status bar the buttons' top is at 629 and the bar's at
    // 738, at the same place on the screen as while stopped.
    auto prev = windowFrame(dump["tree"], "prevButton");
    auto bar = windowFrame(dump["tree"], "progressBar2");
    ASSERT_TRUE(prev && bar);
    EXPECT_EQ(prev->y, 629);
    EXPECT_EQ(prev->width, 100);
    EXPECT_EQ(bar->y, 738);
    EXPECT_EQ(bar->width, 690);

    ASSERT_TRUE(app.ask("tap stopButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("until stopButton enabled false 10")["ok"].boolValue());
    dump = app.ask("dump");
    fnd::Value name = e2e::findNamed(dump["tree"], "trackName");
    EXPECT_EQ(name["text"].stringValue(), "1. Record1") << dump.toJson(true);
    auto row = windowFrame(dump["tree"], "timeLabel");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->x + row->width, 1016) << "the row spans the landscape list";
    EXPECT_TRUE(app.quit());
}

}
