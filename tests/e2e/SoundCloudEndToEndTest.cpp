// A record sent to SoundCloud through the send chooser, against the API kept in memory on 127.0.0.1 that answers
// 500 first: the failure alert shows, the send button has its send image again, and the next send goes through.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeSoundCloud.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The sandbox as the app finds it: the chooser asked each time and a stored SoundCloud sign-in.
void prepareSandbox(std::string const& home)
{
    fnd::Locations::setSandboxForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setInteger("SenderPreffered", 0);
    defaults.setBool("shareSoundCloud", false);
    defaults.synchronize();
    sec::KeychainItem("soundcloud_access_token").setData("token-e2e");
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

// Sends the checked records (all of them, once checked) by the chooser's SoundCloud entry.
void sendToSoundCloud(App& app)
{
    fnd::Value send;
    for (int i = 0; i < 20 && !send["ok"].boolValue(); ++i) {   // the toolbar slides in with the mode
        app.ask("wait 0.25");
        send = app.ask("tap sendButtonTool");
    }
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
    ASSERT_TRUE(ok(app, "alert By SoundCloud"));
}

bool waitForText(App& app, std::string const& text)
{
    for (int i = 0; i < 120; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.25");
    }
    return false;
}

}

TEST(SoundCloudEndToEnd, AFailedUploadReportsAndTheNextSendGoesThrough)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    testing_support::FakeSoundCloud cloud("token-e2e");
    ASSERT_TRUE(cloud.start());
    cloud.fail({ 500 });
    std::string const bytes = testing_support::mp3FrameBytes(80);
    home.write("Documents/Talk 1.mp3", bytes);
    std::string const keys = home.write("keys.json", R"({"soundCloudApiURL": ")" + cloud.apiURL() + R"("})");
    prepareSandbox(home.path());
    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } },
            App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(ok(app, "until recordButton enabled true 10"));
    ASSERT_TRUE(ok(app, "tap toolsButton"));
    ASSERT_TRUE(ok(app, "tap checkAllButton"));

    sendToSoundCloud(app);
    ASSERT_TRUE(waitForText(app, "File upload failed with error"));
    EXPECT_TRUE(waitForText(app, "500"));
    ASSERT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(ok(app, "until sendButtonTool image send_tool1.png 5"));
    EXPECT_TRUE(ok(app, "shot " + home.file("failed.png")));   // the dark skin, the app's first

    sendToSoundCloud(app);
    EXPECT_TRUE(waitForText(app, "Sending files to SoundCloud completed successfully"));
    auto tracks = cloud.tracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, "Talk 1.mp3");
    EXPECT_EQ(tracks[0].sharing, "private");
    EXPECT_EQ(tracks[0].bytes, bytes);
    EXPECT_EQ(cloud.uploads(), 2);
    EXPECT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(app.quit());
}
