// Records sent to OneDrive and to Box through the send chooser, against fakes on 127.0.0.1 with signed-in sessions
// in the keychain: a 25 MiB record in three fragments, and two records of one category in one pair of folders.
#include <gtest/gtest.h>

#include <string>

#include "FakeBitsServer.h"
#include "FakeLiveApi.h"
#include "foundation/Date.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeBox.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The program runs as its own process and finds its settings and keychain under its home folder,
// so this process borrows that home while it writes them. `sessions` has to run between the two
// sandbox calls, or its keychain items would land elsewhere. Call this before the App is
// constructed. The standard defaults are reset after both switches, so that no object made for one
// sandbox serves the other.
void prepareSandbox(std::string const& home, std::function<void()> const& sessions)
{
    fnd::Locations::setSandboxForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setInteger("SenderPreffered", 0);
    defaults.synchronize();
    sessions();
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
}

::testing::AssertionResult ok(App& app, std::string const& command)
{
    fnd::Value answer = app.ask(command);
    if (answer["ok"].boolValue())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << ": " << answer.toJson();
}

// An ASSERT in here ends only this helper, not the calling test, which then goes on to its
// waitForText and fails there.
void sendBy(App& app, std::string const& method)
{
    ASSERT_TRUE(e2e::sendAllChecked(app));
    ASSERT_TRUE(ok(app, "alert " + method));
}

// The limit counts polls: 240 rounds with a 0.25 s wait make 60 s, plus the time the dumps take.
// The search runs over the dump's JSON, so `text` has to be written as JSON shows it.
bool waitForText(App& app, std::string const& text, int quarterSeconds = 240)
{
    for (int i = 0; i < quarterSeconds; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.25");
    }
    return false;
}

}

TEST(CloudExportEndToEnd, A25MiBRecordGoesToOneDriveInThreeFragments)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    FakeBitsServer bits;
    FakeLiveApi live;
    live.setUserId("AB12");
    std::string bytes = testing_support::mp3FrameBytes(62000);
    // 26214400 is 25 × 1048576. The resize pads with zeros or cuts, so the length is exact
    // whatever the frames add up to, and the ranges below can be fixed numbers.
    bytes.resize(26214400, '\0');
    home.write("Documents/Long talk.mp3", bytes);
    std::string const keys = home.write("keys.json", R"({"oneDriveApiURL": ")" + live.apiURL()
                                                         + R"(", "oneDriveStorageURL": ")" + bits.baseURL() + R"("})");
    prepareSandbox(home.path(), [] {
        sec::KeychainItem("oneDriveToken").setData("FAKESECRET-access-e2e");
        sec::KeychainItem("oneDriveRefreshToken").setData("FAKESECRET-refresh-e2e");
        // An hour ahead of now, so that the stored access token has not run out when the program
        // reads it.
        sec::KeychainItem("oneDriveExpires").setData(std::to_string(fnd::Date::now().seconds + 3600));
    });
    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } },
            App::Display::Keep);
    ASSERT_TRUE(app.started());
    sendBy(app, "By SkyDrive");
    ASSERT_TRUE(waitForText(app, "Sending files to SkyDrive completed successfully"));
    EXPECT_TRUE(ok(app, "shot " + home.file("onedrive.png")));
    // Range ends are inclusive: 0-10485759 is 10485760 bytes, or 10 MiB, and the last fragment
    // holds the remaining 5242880. Comparing the whole list also fixes the order and rules out a
    // fragment sent twice.
    EXPECT_EQ(bits.fragmentRanges(), (std::vector<std::string> { "bytes 0-10485759/26214400",
                                                                 "bytes 10485760-20971519/26214400",
                                                                 "bytes 20971520-26214399/26214400" }));
    auto files = bits.files();
    auto it = files.find("/users/0xAB12/LiveFolders/VORNMurmurcase/Uncategorized/Long talk.mp3");
    ASSERT_NE(it, files.end());
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing 25 MiB of bytes.
    EXPECT_TRUE(it->second == bytes);
    EXPECT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(app.quit());
}

TEST(CloudExportEndToEnd, TwoRecordsOfOneCategoryGoToBoxInOneFolder)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    testing_support::FakeBox box("FAKESECRET-box-token-e2e");
    // Different frame counts, so that contents swapped between the two names would show.
    std::string const a = testing_support::mp3FrameBytes(80), b = testing_support::mp3FrameBytes(95);
    home.write("Documents/a.mp3", a);
    home.write("Documents/b.mp3", b);
    std::string const keys = home.write(
        "keys.json", R"({"boxApiURL": ")" + box.apiURL() + R"(", "boxUploadURL": ")" + box.uploadURL()
                         + R"(", "boxTokenURL": ")" + box.tokenURL()
                         + R"(", "boxClientId": "client-e2e", "boxClientSecret": "FAKESECRET-secret-e2e"})");
    // Only a refresh token is stored here, unlike the OneDrive test, which also stores an access
    // token and its expiry.
    prepareSandbox(home.path(), [] { sec::KeychainItem("box_api_refresh_token").setData("FAKESECRET-box-refresh-e2e"); });
    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } },
            App::Display::Keep);
    ASSERT_TRUE(app.started());
    sendBy(app, "By Box");
    ASSERT_TRUE(waitForText(app, "Sending files to Box completed successfully"));
    EXPECT_TRUE(ok(app, "shot " + home.file("box.png")));
    int creations = 0;
    for (auto const& r : box.requests())
        creations += r == "POST /2.0/folders";
    // One creation for VORNMurmurcase and one for Uncategorized inside it; a second record making
    // its own folders would raise the count.
    EXPECT_EQ(creations, 2);
    // "0" is the id of Box's root folder. Each level is looked up by its parent's id, and its size
    // is asserted before element 0 is used.
    auto app_ = box.find("0", "VORNMurmurcase");
    ASSERT_EQ(app_.size(), 1u);
    auto cat = box.find(app_[0].id, "Uncategorized");
    ASSERT_EQ(cat.size(), 1u);
    ASSERT_EQ(box.find(cat[0].id, "a.mp3").size(), 1u);
    EXPECT_EQ(box.find(cat[0].id, "a.mp3")[0].bytes, a);
    ASSERT_EQ(box.find(cat[0].id, "b.mp3").size(), 1u);
    EXPECT_EQ(box.find(cat[0].id, "b.mp3")[0].bytes, b);
    EXPECT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(app.quit());
}
