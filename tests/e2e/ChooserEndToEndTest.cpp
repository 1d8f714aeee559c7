// The bookmark chooser in the real program: a record's bookmarks edited on its bookmarks screen (a row renamed,
// one deleted, the file read back with xmllint), then the time editor's start row set from one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The texts of the views named `name`, top to bottom on the screen.
void collect(fnd::Value const& view, std::string const& name, double y, std::vector<std::pair<double, std::string>>& out)
{
    auto const& frame = view["frame"].arrayValue();
    double top = y + (frame.size() == 4 ? frame[1].doubleValue() : 0);
    if (view["name"].stringValue() == name && !view["hidden"].boolValue())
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

bool ok(App& app, std::string const& command)
{
    fnd::Value answer = app.ask(command);
    EXPECT_TRUE(answer["ok"].boolValue()) << command << ": " << answer.toJson();
    return answer["ok"].boolValue();
}

void chooseOn(std::string const& device)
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
    ASSERT_TRUE(ok(app, "until recordButton enabled true 10"));
    ASSERT_TRUE(ok(app, "row listView 0 bookmarkButton"));
    app.ask("wait 1");
    EXPECT_EQ(texts(app, "startLabel"), (std::vector<std::string> { "0:09,00", "0:00,00", "0:05,00" }));

    // The first row renamed through its dialog (the 0 ms row keeps its name), the third deleted by a swipe.
    ASSERT_TRUE(ok(app, "tap editButton"));
    ASSERT_TRUE(ok(app, "row listView 0"));
    ASSERT_TRUE(ok(app, "type Coda"));
    ASSERT_TRUE(ok(app, "alert Ok"));
    ASSERT_TRUE(ok(app, "tap editButton"));
    app.ask("wait 0.5");
    ASSERT_TRUE(ok(app, "swipe listView[2] left"));
    ASSERT_TRUE(ok(app, "tap deleteConfirmationButton"));
    app.ask("wait 0.5");
    EXPECT_EQ(texts(app, "nameLabel"), (std::vector<std::string> { "Coda", "zero" }));
    ASSERT_TRUE(ok(app, "tap backButton"));
    app.ask("wait 1");
    EXPECT_EQ(run("xmllint --xpath 'count(/Bookmarks/Bookmark)' '" + bm + "'"), "2");
    EXPECT_EQ(run("xmllint --xpath 'string(/Bookmarks/Bookmark[@Position=\"9000\"]/@Name)' '" + bm + "'"), "Coda");
    EXPECT_EQ(run("xmllint --xpath 'count(/Bookmarks/Bookmark[@Position=\"5000\"])' '" + bm + "'"), "0");

    // Audio edit, the time editor, the start row's chooser: the second bookmark (0 ms) sets the start row.
    if (!e2e::findNamed(app.ask("dump")["tree"], "appendButton")["enabled"].boolValue()) {
        ASSERT_TRUE(ok(app, "row listView 0")) << "the record selected";
    }
    fnd::Value on;
    for (int i = 0; i < 20 && !on["ok"].boolValue(); ++i) {
        app.ask("wait 0.25");
        on = app.ask("tap appendButton");
    }
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    ASSERT_TRUE(ok(app, "tap currentTime"));
    ASSERT_TRUE(ok(app, "until startTimeTextSEC text 12 5"));
    ASSERT_TRUE(ok(app, "tap startButton"));
    app.ask("wait 0.6");
    EXPECT_EQ(texts(app, "chooserName"), (std::vector<std::string> { "Coda", "zero" }));
    ASSERT_TRUE(ok(app, "row chooserList 1"));
    app.ask("wait 0.6");
    EXPECT_TRUE(ok(app, "until startTimeTextSEC text 0 5"));
    EXPECT_TRUE(ok(app, "until startTimeTextMSEC text 0 5"));
    ASSERT_TRUE(ok(app, "shot " + home.file("chosen.png")));
    ASSERT_TRUE(ok(app, "tap timeDoneButton"));
    EXPECT_TRUE(ok(app, "until currentTime text 0:00,00-0:12,00 5"));
    EXPECT_TRUE(app.quit());
}

}

TEST(ChooserEndToEnd, BookmarksEditedOnTheirScreenThenOneSetsTheTimeEditorsStart)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    for (std::string device : { "iphone", "ipad" }) {
        SCOPED_TRACE(device);
        chooseOn(device);
    }
}
