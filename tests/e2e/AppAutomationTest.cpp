// The real program, driven through its automation channel: started, tapped, dumped, photographed and quit, in a
// window (run under xvfb-run) and without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "graphics/Surface.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {


using App = e2e::AutomatedApp;
using e2e::findNamed;
using e2e::program;

// The texts of the labels (and text layers) a person sees: none under a hidden view.
void collectShownTexts(fnd::Value const& view, std::vector<std::string>& out)
{
    if (view["hidden"].boolValue() || (view.contains("alpha") && view["alpha"].doubleValue() < 0.01))
        return;
    if (view["text"].isString() && !view["text"].stringValue().empty())
        out.push_back(view["text"].stringValue());
    for (auto const& t : view["layerText"].arrayValue())
        out.push_back(t.stringValue());
    for (auto const& sub : view["subviews"].arrayValue())
        collectShownTexts(sub, out);
}

std::vector<std::string> shownTexts(fnd::Value const& tree)
{
    std::vector<std::string> out;
    collectShownTexts(tree, out);
    return out;
}

// Whether a view of that name is shown (it and every view above it not hidden).
bool shownNamed(fnd::Value const& view, std::string const& name)
{
    if (view["hidden"].boolValue() || (view.contains("alpha") && view["alpha"].doubleValue() < 0.01))
        return false;
    if (view["name"].stringValue() == name)
        return true;
    for (auto const& sub : view["subviews"].arrayValue())
        if (shownNamed(sub, name))
            return true;
    return false;
}

int countColour(gfx::Surface const& s, int y0, int y1, int r, int g, int b)
{
    int n = 0;
    for (int y = y0; y < y1 && y < s.pixelHeight(); ++y)
        for (int x = 0; x < s.pixelWidth(); ++x) {
            gfx::Pixel p = s.pixel(x, y);
            n += std::abs(p.red - r) < 40 && std::abs(p.green - g) < 40 && std::abs(p.blue - b) < 40 ? 1 : 0;
        }
    return n;
}

void startTapDumpShotQuit(App::Display display)
{
    ASSERT_NE(program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    App app(home.path(), { "--automation", "-" }, {}, display);
    ASSERT_TRUE(app.started());

    fnd::Value dump = app.ask("dump");
    ASSERT_TRUE(dump["ok"].boolValue()) << dump.toJson();
    fnd::Value record = findNamed(dump["tree"], "recordButton");
    ASSERT_FALSE(record.isNull()) << dump.toJson(true);
    EXPECT_EQ(record["image"].stringValue(), "record1.png");
    EXPECT_EQ(findNamed(dump["tree"], "categoryButton")["text"].stringValue(), "All");

    fnd::Value tap = app.ask("tap listView");
    EXPECT_TRUE(tap["ok"].boolValue()) << tap.toJson();
    fnd::Value miss = app.ask("tap noSuchView");
    EXPECT_FALSE(miss["ok"].boolValue()) << miss.toJson();
    EXPECT_NE(miss["error"].stringValue(), "");
    fnd::Value bad = app.ask("fly away");
    EXPECT_FALSE(bad["ok"].boolValue()) << bad.toJson();

    EXPECT_TRUE(app.ask("until categoryButton text All 5")["ok"].boolValue());
    fnd::Value timeout = app.ask("until categoryButton hidden true 0.2");
    EXPECT_FALSE(timeout["ok"].boolValue()) << timeout.toJson();
    EXPECT_TRUE(app.ask("wait 0.1")["ok"].boolValue());
    fnd::Value setting = app.ask("defaults skin_number");
    EXPECT_TRUE(setting["ok"].boolValue()) << setting.toJson();
    EXPECT_TRUE(setting["value"].isNull());

    std::string shot = home.file("root screen.png");
    fnd::Value answer = app.ask("shot " + shot);
    ASSERT_TRUE(answer["ok"].boolValue()) << answer.toJson();
    auto picture = gfx::Surface::readPng(shot);
    ASSERT_TRUE(picture);
    int scale = picture->pixelWidth() / 375;
    ASSERT_GE(scale, 1);
    EXPECT_EQ(picture->pixelWidth(), 375 * scale);
    EXPECT_EQ(picture->pixelHeight(), 667 * scale);
    // The dark skin's red record button in the transport row, nothing of its red in the empty list above it,
    // white status bar text at the top.
    EXPECT_GT(countColour(*picture, 516 * scale, 586 * scale, 255, 59, 48), 200);
    EXPECT_EQ(countColour(*picture, 100 * scale, 400 * scale, 255, 59, 48), 0);
    EXPECT_GT(countColour(*picture, 0, 20 * scale, 255, 255, 255), 20);

    // The category button pushes the categories screen, which replaces the bar's buttons under the tap; quitting
    // with it open lets go of the two screens in either order.
    fnd::Value push = app.ask("tap categoryButton");
    EXPECT_TRUE(push["ok"].boolValue()) << push.toJson();
    EXPECT_EQ(push["class"].stringValue(), "BarButton");
    EXPECT_TRUE(app.ask("until backButton hidden false 5")["ok"].boolValue()) << "no back button came";
    // The push ends when its transition has run: the main screen leaves the window then.
    fnd::Value pushed = app.ask("dump")["tree"];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shownNamed(pushed, "recordButton") && std::chrono::steady_clock::now() < deadline) {
        app.ask("wait 0.05");
        pushed = app.ask("dump")["tree"];
    }
    std::vector<std::string> texts = shownTexts(pushed);
    for (char const* text : { "Permanent category", "All", "Uncategorized" })
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text << " is not shown";
    EXPECT_FALSE(shownNamed(pushed, "categoryButton")) << "the main screen's bar is still shown";
    EXPECT_FALSE(shownNamed(pushed, "recordButton")) << "the main screen is still shown";

    EXPECT_TRUE(app.ask("quit")["ok"].boolValue());
    EXPECT_EQ(app.waitForExit(), std::optional<int>(0));
}

}

TEST(AppAutomation, InAWindow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no display: ctest runs this under xvfb-run";
    startTapDumpShotQuit(App::Display::Keep);
}

TEST(AppAutomation, WithoutADisplay)
{
    startTapDumpShotQuit(App::Display::Remove);
}

TEST(AppAutomation, ASecondStartHandsItsFileToTheRunningApp)
{
    testing_support::TempDir home, outside;
    App first(home.path(), { "--automation", "-" }, {}, App::Display::Remove);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.ask("dump")["ok"].boolValue());

    std::string talk = outside.write("talk.wav", "RIFF....WAVE");
    App second(home.path(), { talk, "--action", "Record" }, {}, App::Display::Remove);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), std::optional<int>(0));
    // The running app copied it into its inbox; the original stays where it was.
    std::string copy = home.path() + "/Documents/Inbox/talk.wav";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (testing_support::readAll(copy) != "RIFF....WAVE" && std::chrono::steady_clock::now() < deadline)
        EXPECT_TRUE(first.ask("wait 0.05")["ok"].boolValue());
    EXPECT_EQ(testing_support::readAll(copy), "RIFF....WAVE");
    EXPECT_TRUE(fnd::FileManager::exists(talk));

    EXPECT_TRUE(first.ask("quit")["ok"].boolValue());
    EXPECT_EQ(first.waitForExit(), std::optional<int>(0));
}
