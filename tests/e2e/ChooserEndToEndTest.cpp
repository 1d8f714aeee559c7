// The bookmark chooser in the real program: a record's bookmarks edited on its bookmarks screen (a row renamed,
// one deleted, the file read back with xmllint), then the time editor's start row set from one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Value.h"
#include "support/AudioBytes.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// xmllint's answer to an XPath over `file`, without its line end.
std::string xpath(std::string const& file, std::string const& expression)
{
    std::string out = e2e::outputOf("xmllint --xpath '" + expression + "' '" + file + "'");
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
    EXPECT_EQ(e2e::textsTopToBottom(app, "startLabel"), (std::vector<std::string> { "0:09,00", "0:00,00", "0:05,00" }));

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
    EXPECT_EQ(e2e::textsTopToBottom(app, "nameLabel"), (std::vector<std::string> { "Coda", "zero" }));
    ASSERT_TRUE(ok(app, "tap backButton"));
    app.ask("wait 1");
    EXPECT_EQ(xpath(bm, "count(/Bookmarks/Bookmark)"), "2");
    EXPECT_EQ(xpath(bm, "string(/Bookmarks/Bookmark[@Position=\"9000\"]/@Name)"), "Coda");
    EXPECT_EQ(xpath(bm, "count(/Bookmarks/Bookmark[@Position=\"5000\"])"), "0");

    // Audio edit, the time editor, the start row's chooser: the second bookmark (0 ms) sets the start row.
    if (!e2e::findNamed(app.ask("dump")["tree"], "appendButton")["enabled"].boolValue()) {
        ASSERT_TRUE(ok(app, "row listView 0")) << "the record selected";
    }
    fnd::Value on = e2e::tapWhenReady(app, "appendButton");
    ASSERT_TRUE(on["ok"].boolValue()) << on.toJson();
    ASSERT_TRUE(ok(app, "tap currentTime"));
    ASSERT_TRUE(ok(app, "until startTimeTextSEC text 12 5"));
    ASSERT_TRUE(ok(app, "tap startButton"));
    app.ask("wait 0.6");
    EXPECT_EQ(e2e::textsTopToBottom(app, "chooserName"), (std::vector<std::string> { "Coda", "zero" }));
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
