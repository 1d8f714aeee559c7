// Dropbox transfers in the real program against a fake Dropbox on 127.0.0.1: two checked records (one with a
// bookmark file and a note) exported from the send button, with the progress in the title and the completion alert;
// then a large export cancelled halfway through the send button's "Cancel uploading".
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "foundation/Locations.h"
#include "foundation/Value.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeDropbox.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;
using testing_support::FakeDropbox;
namespace fs = std::filesystem;

constexpr char kToken[] = "e2e-dropbox-token";

// A home signed in to the fake (the token in the keychain, the service keys pointing at it) that sends by Dropbox.
struct DropboxHome {
    DropboxHome() : fake(server.path(), kToken)
    {
        started = fake.start();
        home.write("Library/Preferences/settings.json", R"({"SenderPreffered": 6})");
        keys = home.write("service-keys.json", "{\"dropboxAppKey\": \"appkey\", \"dropboxApiURL\": \"" + fake.url()
                                                  + "\", \"dropboxContentURL\": \"" + fake.url() + "\"}");
        fnd::Locations::setSandboxForTesting(home.path());
        EXPECT_TRUE(sec::KeychainItem("dropbox_access_token").setData(kToken).ok);
        fnd::Locations::setSandboxForTesting("");
    }
    std::vector<std::pair<std::string, std::string>> env() const
    {
        return { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } };
    }
    testing_support::TempDir server;
    FakeDropbox fake;
    bool started = false;
    testing_support::TempDir home;
    std::string keys;
};

// Polls the dumped tree until `pattern` matches some of it (at most `seconds`); the match, or "".
std::string waitForText(App& app, std::regex const& pattern, double seconds)
{
    for (int i = 0; i < int(seconds * 10); ++i) {
        std::string const tree = app.ask("dump").toJson();
        std::smatch m;
        if (std::regex_search(tree, m, pattern))
            return m.str();
        app.ask("wait 0.1");
    }
    return "";
}

// Checks every row in the edit mode and taps the send button.
void sendAllChecked(App& app)
{
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap toolsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap checkAllButton")["ok"].boolValue());
    fnd::Value send;
    for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        send = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
}

}

TEST(DropboxEndToEnd, AnExportSendsTheRecordsWithTheirBookmarksAndSaysSo)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h;
    ASSERT_TRUE(h.started);
    auto& fake = h.fake;
    auto& server = h.server;
    std::string const rec1 = h.home.write("Documents/Rec1.mp3", testing_support::mp3FrameBytes(4000));
    h.home.write("Documents/Rec2.mp3", testing_support::mp3FrameBytes(3000));
    h.home.write("Documents/Bookmarks/Rec1.mp3.bm",
                 "<?xml version=\"1.0\"?>\n<Bookmarks><Bookmark Name=\"b\" Position=\"500\" Play=\"false\" "
                 "IsDefault=\"false\" textPathFile=\"note1.txt\"><PhotoPaths/></Bookmark></Bookmarks>");
    h.home.write("Documents/Bookmarks/Data/note1.txt", "the note");
    // The third destination check waits a little at the service, so that the title is seen while the queue runs.
    for (double seconds : { 0.0, 0.0, 2.0 })
        fake.addFault("files/get_metadata", { FakeDropbox::Fault::Kind::Delay, 0, {}, seconds });
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());
    sendAllChecked(app);

    // While the third file's destination is checked, the title still shows where the second ended.
    EXPECT_FALSE(waitForText(app, std::regex("\"2/4-[0-9]{1,3}%\""), 10).empty()) << "the title shows the progress";
    ASSERT_FALSE(waitForText(app, std::regex("Sending files to DropBox completed successfully"), 30).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("sent.png"))["ok"].boolValue());
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());

    EXPECT_EQ(fs::file_size(server.file("Uncategorized/Rec1.mp3")), fs::file_size(rec1));
    EXPECT_TRUE(fs::exists(server.file("Uncategorized/Rec2.mp3")));
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Rec1.mp3.bm")),
              testing_support::readAll(h.home.file("Documents/Bookmarks/Rec1.mp3.bm")));
    EXPECT_EQ(testing_support::readAll(server.file("Bookmarks/Data/note1.txt")), "the note");
    EXPECT_TRUE(app.quit());
}

TEST(DropboxEndToEnd, ALargeExportCancelledHalfwaySendsNothingMore)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    DropboxHome h;
    ASSERT_TRUE(h.started);
    auto& fake = h.fake;
    auto& server = h.server;
    std::string const big = h.home.write("Documents/Big.wav", testing_support::silentWavBytes(1000));
    fs::resize_file(big, 150'000'000);
    // The session's first append is held at the service while the person cancels.
    fake.addFault("files/upload_session/append_v2", { FakeDropbox::Fault::Kind::Delay, 0, {}, 8 });
    App app(h.home.path(), { "--automation", "-" }, h.env(), App::Display::Keep);
    ASSERT_TRUE(app.started());
    sendAllChecked(app);

    bool appending = false;
    for (int i = 0; i < 100 && !appending; ++i) {
        for (auto const& r : fake.log())
            appending = appending || r.route == "files/upload_session/append_v2";
        if (!appending)
            app.ask("wait 0.1");
    }
    ASSERT_TRUE(appending);
    ASSERT_TRUE(app.ask("tap sendButtonTool")["ok"].boolValue());
    ASSERT_FALSE(waitForText(app, std::regex("Cancel uploading"), 5).empty());
    ASSERT_TRUE(app.ask("alert YES")["ok"].boolValue());
    EXPECT_FALSE(waitForText(app, std::regex("Uploading to Dropbox was cancelled"), 10).empty());
    EXPECT_TRUE(app.ask("shot " + h.home.file("cancelled.png"))["ok"].boolValue());
    EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());

    std::size_t const seen = fake.log().size();
    app.ask("wait 10");
    EXPECT_EQ(fake.log().size(), seen) << "nothing is sent after the cancel";
    for (auto const& r : fake.log())
        EXPECT_NE(r.route, "files/upload_session/finish");
    EXPECT_FALSE(fs::exists(server.file("Uncategorized/Big.wav")));
    EXPECT_TRUE(app.quit());
}
