// The gesture commands of the automation channel on the real program in a window: a row of the record list swiped
// to its delete button and let go again, the advanced mode's volume slider moved, the app sent away and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using e2e::findNamed;

// The entry of the view named `name` inside the cell of `row` in the dumped table, or null.
fnd::Value inRow(fnd::Value const& table, std::int64_t row, std::string const& name)
{
    for (auto const& cell : table["subviews"].arrayValue())
        if (cell.contains("row") && cell["row"].intValue() == row)
            return findNamed(cell, name);
    return {};
}

}

TEST(GesturesEndToEnd, SwipeARowToItsDeleteButtonLetItGoAndSlideTheVolume)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "this test needs a window: ctest runs it under xvfb-run";
    testing_support::TempDir home;
    home.write("Documents/first.wav", testing_support::silentWavBytes(2000));
    home.write("Documents/second.wav", testing_support::silentWavBytes(1000));
    home.write("Library/Preferences/settings.json", R"({"isAdvancedMode": true})");
    App app(home.path(), { "--automation", "-" }, {}, App::Display::Keep);
    ASSERT_TRUE(app.started());

    fnd::Value list = findNamed(app.ask("dump")["tree"], "listView");
    ASSERT_EQ(list["visibleRows"].arrayValue().size(), 2u) << list.toJson(true);
    EXPECT_TRUE(inRow(list, 1, "deleteConfirmationButton").isNull());

    fnd::Value swipe = app.ask("swipe listView[1] left");
    ASSERT_TRUE(swipe["ok"].boolValue()) << swipe.toJson();
    EXPECT_EQ(swipe["deleteConfirmation"].toJson(), "[0,1]");
    list = findNamed(app.ask("dump")["tree"], "listView");
    fnd::Value button = inRow(list, 1, "deleteConfirmationButton");
    ASSERT_FALSE(button.isNull()) << list.toJson(true);
    EXPECT_EQ(button["text"].stringValue(), "Delete");
    EXPECT_FALSE(button["hidden"].boolValue());
    EXPECT_TRUE(inRow(list, 0, "deleteConfirmationButton").isNull());

    // A tap on the row lets the delete button go, deletes nothing and selects nothing new.
    fnd::Value cancel = app.ask("row listView 1");
    ASSERT_TRUE(cancel["ok"].boolValue()) << cancel.toJson();
    list = findNamed(app.ask("dump")["tree"], "listView");
    EXPECT_TRUE(inRow(list, 1, "deleteConfirmationButton").isNull()) << list.toJson(true);
    EXPECT_EQ(list["visibleRows"].arrayValue().size(), 2u);
    EXPECT_TRUE(fnd::FileManager::exists(home.file("Documents/first.wav")));
    EXPECT_TRUE(fnd::FileManager::exists(home.file("Documents/second.wav")));

    // The volume slider, moved by its thumb: the slider, its label and the stored setting follow.
    fnd::Value slide = app.ask("slide volumeSlider 1.8");
    ASSERT_TRUE(slide["ok"].boolValue()) << slide.toJson();
    fnd::Value tree = app.ask("dump")["tree"];
    fnd::Value slider = findNamed(tree, "volumeSlider");
    double step = (slider["maximumValue"].doubleValue() - slider["minimumValue"].doubleValue()) / slider["frame"].arrayValue().at(2).doubleValue();
    EXPECT_NEAR(slider["value"].doubleValue(), 1.8, step * 2) << slider.toJson();
    // The label shows the whole percent above 1, truncated.
    int percent = int((float(slider["value"].doubleValue()) - 1) * 100);
    EXPECT_EQ(findNamed(tree, "volumeValueLable")["layerText"].toJson(), "[\"" + std::to_string(percent) + "%\"]");
    EXPECT_NEAR(percent, 80, 1);
    EXPECT_NEAR(app.ask("defaults volume")["value"].doubleValue(), slider["value"].doubleValue(), 1e-6);
    fnd::Value beyond = app.ask("slide volumeSlider 3");
    EXPECT_FALSE(beyond["ok"].boolValue()) << beyond.toJson();
    fnd::Value hidden = app.ask("slide gainSlider 2");
    EXPECT_EQ(hidden["error"].stringValue(), "no shown view named gainSlider (1 hidden or off screen)") << hidden.toJson();

    EXPECT_EQ(app.ask("background")["state"].stringValue(), "background");
    EXPECT_EQ(app.ask("foreground")["state"].stringValue(), "active");
    EXPECT_TRUE(app.quit());
}
