// The bookmarks screen in the real program: a record's bookmark file written by the test, opened from the record's
// row, a row renamed through its dialog, and the file read back with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The texts of the views named `name` below `view`, top to bottom on the screen (cells are not kept in row order).
void collect(fnd::Value const& view, std::string const& name, double y, std::vector<std::pair<double, std::string>>& out)
{
    auto const& frame = view["frame"].arrayValue();
    double top = y + (frame.size() == 4 ? frame[1].doubleValue() : 0);
    if (view["name"].stringValue() == name)
        out.emplace_back(top, view["text"].stringValue());
    for (auto const& child : view["subviews"].arrayValue())
        collect(child, name, top, out);
}

std::vector<std::string> texts(App& app, std::string const& name)
{
    std::vector<std::pair<double, std::string>> found;
    collect(app.ask("dump")["tree"], name, 0, found);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

std::string run(std::string const& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}

static void renameOn(std::string const& device)
{
    testing_support::TempDir home;
    home.write("Documents/Rec.wav", testing_support::silentWavBytes(12000));
    std::string const bm = home.write(
        "Documents/Bookmarks/Rec.wav.bm",
        "<?xml version=\"1.0\"?>\n<Bookmarks>"
        "<Bookmark Name=\"nine\" Position=\"9000\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "<Bookmark Name=\"zero\" Position=\"0\" Play=\"true\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "<Bookmark Name=\"five\" Position=\"5000\" Play=\"false\" IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark>"
        "</Bookmarks>");
    App app(home.path(), { "--device", device, "--automation", "-" });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    auto opened = app.ask("row listView 0 bookmarkButton");
    ASSERT_TRUE(opened["ok"].boolValue()) << opened.toJson();
    app.ask("wait 1");
    EXPECT_EQ(texts(app, "startLabel"), (std::vector<std::string> { "0:09,00", "0:00,00", "0:05,00" }));
    EXPECT_EQ(texts(app, "nameLabel"), (std::vector<std::string> { "nine", "zero", "five" }));

    // Edit mode: the third row's dialog takes the new name.
    ASSERT_TRUE(app.ask("tap editButton")["ok"].boolValue());
    auto tapped = app.ask("row listView 2");
    ASSERT_TRUE(tapped["ok"].boolValue()) << tapped.toJson();
    ASSERT_TRUE(app.ask("type Chorus")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert Ok")["ok"].boolValue());
    app.ask("wait 0.5");
    EXPECT_EQ(texts(app, "nameLabel"), (std::vector<std::string> { "nine", "zero", "Chorus" }));
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"5000\"]/@Name)' '" + bm + "'"), "Chorus");
    EXPECT_EQ(run("xmllint --xpath 'count(/Bookmarks/Bookmark)' '" + bm + "'"), "3");
    ASSERT_TRUE(app.ask("shot " + home.file("bookmarks.png"))["ok"].boolValue());
    EXPECT_TRUE(app.quit());
}

TEST(BookmarksEndToEnd, RowButtonOpensTheBookmarksAndARenameReachesTheFile)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    for (std::string device : { "iphone", "ipad" }) {
        SCOPED_TRACE(device);
        renameOn(device);
    }
}

// A recorded counter with a bookmark at 5 s, trimmed to the middle half: the new record's bookmark file holds the
// bookmark moved back by the trim's start.
TEST(BookmarksEndToEnd, TrimmedRecordCarriesTheBookmarkToItsNewPosition)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    home.write("Library/Preferences/settings.json",
               R"({"currentFormatString": "WAV PCM 44kHz", "wasCheckedForSampleRates": true})");
    App app(home.path(), { "--automation", "-" },
            { { "MURMURCASE_AUDIO", "synthetic" }, { "MURMURCASE_SYNTHETIC", "counter" } }, App::Display::Keep,
            std::chrono::seconds(30));
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(e2e::recordFor(app, 10));
    home.write("Documents/Bookmarks/Record1.wav.bm",
               "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"mark\" Position=\"5000\" Play=\"false\" "
               "IsDefault=\"false\" textPathFile=\"\"><PhotoPaths/></Bookmark></Bookmarks>");

    fnd::Value on;
    for (int i = 0; i < 20 && !on["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        on = app.ask("tap appendButton");
    }
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    // Both markers start at the end: the right one dragged left takes both to a quarter, then alone to three
    // quarters.
    fnd::Value slider = e2e::findNamed(app.ask("dump")["tree"], "progressBar2");
    double const track = slider["frame"].arrayValue().at(2).doubleValue() - 16;
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(-0.75 * track) + " 0")["ok"].boolValue());
    ASSERT_TRUE(app.ask("drag rightThumb " + std::to_string(0.5 * track) + " 0")["ok"].boolValue());
    std::string const label = e2e::findNamed(app.ask("dump")["tree"], "currentTime")["text"].stringValue();
    int m = 0, s = 0, c = 0;
    ASSERT_EQ(std::sscanf(label.c_str(), "%d:%d,%d", &m, &s, &c), 3) << label;
    double const startMs = (m * 60 + s) * 1000.0 + c * 10.0;
    ASSERT_GT(startMs, 1000);
    ASSERT_LT(startMs, 5000);
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    std::string const trimmed = home.file("Documents/Bookmarks/Record1_trimmed1.wav.bm");
    for (int i = 0; i < 40 && !fnd::FileManager::exists(trimmed); ++i)
        app.ask("wait 0.25");
    ASSERT_TRUE(fnd::FileManager::exists(trimmed));
    auto position = std::stod("0" + run("xmllint --xpath 'string(/Bookmarks/Bookmark/@Position)' '" + trimmed + "'"));
    EXPECT_NEAR(position, 5000 - startMs, 11);
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark/@Name)' '" + trimmed + "'"), "mark");
    EXPECT_TRUE(app.quit());
}
