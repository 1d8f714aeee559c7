// Records sent through the send chooser to services kept in memory on 127.0.0.1: SoundCloud answering 500 first
// (the failure alert, the send image back, the next send going through), and a WAV record becoming an Evernote
// note typed audio/wav with its MD5 as the en-media hash.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/AudioBytes.h"
#include "support/FakeEvernote.h"
#include "support/FakeSoundCloud.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The sandbox as the app finds it: the chooser asked each time, SoundCloud tracks private, and the keychain item
// of a sign-in with its attributes.
void prepareSandbox(std::string const& home, std::string const& keychainItem, std::string const& token,
                    std::vector<std::pair<std::string, std::string>> const& attributes = {})
{
    // Writes the settings and the keychain item with the app's own classes, inside the test
    // process, so it must be done before the app is started on this home. The sandbox is switched
    // before the defaults are reset, so that the fresh standard object belongs to the new folder.
    fnd::Locations::setSandboxForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setInteger("SenderPreffered", 0);
    defaults.setBool("shareSoundCloud", false);
    // The values must be stored before the reset below drops this defaults object.
    defaults.synchronize();
    sec::KeychainItem item(keychainItem);
    item.setData(token);
    for (auto const& [name, value] : attributes)
        item.setAttribute(name, value);
    // Puts the process-wide state back, so that later tests in this process don't go on using this
    // sandbox.
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
}

::testing::AssertionResult ok(App& app, std::string const& command)
{
    // Returns an assertion result instead of a bool, so a failing ASSERT_TRUE or EXPECT_TRUE
    // prints the command and the app's whole answer.
    fnd::Value answer = app.ask(command);
    if (answer["ok"].boolValue())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << ": " << answer.toJson();
}

// Sends the checked records by the chooser's entry `method`.
void sendBy(App& app, std::string const& method)
{
    // A failure here ends only this helper, and the calling test goes on to its next wait, so the
    // first failure reported is the one to look at.
    fnd::Value send = e2e::tapWhenReady(app, "sendButtonTool");   // the toolbar slides in with the mode
    ASSERT_TRUE(send["ok"].boolValue()) << send.toJson();
    ASSERT_TRUE(ok(app, "alert " + method));
}

bool waitForText(App& app, std::string const& text)
{
    // Looks before it waits, so text already on screen costs no delay. The limit is 120 waits of a
    // quarter second, about 30 seconds.
    for (int i = 0; i < 120; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.25");
    }
    return false;
}

std::string hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned, since a negative char would give an index in front of the
    // table. The byte 0xE3 gives 14 and 3, so "e3".
    for (unsigned char b : bytes)
        out += std::string { digits[b >> 4], digits[b & 15] };
    return out;
}

}

TEST(ServicesEndToEnd, AFailedSoundCloudUploadReportsAndTheNextSendGoesThrough)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    testing_support::FakeSoundCloud cloud("FAKESECRET-token-e2e");
    ASSERT_TRUE(cloud.start());
    // Only the first upload is to be answered with 500; the second send then meets a working
    // service.
    cloud.fail({ 500 });
    std::string const bytes = testing_support::mp3FrameBytes(80);
    home.write("Documents/Talk 1.mp3", bytes);
    // Points the app at the service in memory, whose address is known only once it has started.
    std::string const keys = home.write("keys.json", R"({"soundCloudApiURL": ")" + cloud.apiURL() + R"("})");
    prepareSandbox(home.path(), "soundcloud_access_token", "FAKESECRET-token-e2e");
    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } },
            App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(ok(app, "until recordButton enabled true 10"));
    ASSERT_TRUE(ok(app, "tap toolsButton"));
    ASSERT_TRUE(ok(app, "tap checkAllButton"));

    sendBy(app, "By SoundCloud");
    ASSERT_TRUE(waitForText(app, "File upload failed with error"));
    EXPECT_TRUE(waitForText(app, "500"));
    // The failure alert has to be closed before the toolbar can be used for the second send.
    ASSERT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(ok(app, "until sendButtonTool image send_tool1.png 5"));   // the dark skin, the app's first

    // Nothing is checked again here: the failed send must have left the record checked, or there
    // would be nothing to send.
    sendBy(app, "By SoundCloud");
    EXPECT_TRUE(waitForText(app, "Sending files to SoundCloud completed successfully"));
    auto tracks = cloud.tracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, "Talk 1.mp3");
    EXPECT_EQ(tracks[0].sharing, "private");
    EXPECT_EQ(tracks[0].bytes, bytes);
    // Both attempts reached the service but only one track exists. A higher number would mean that
    // the app had repeated an upload by itself.
    EXPECT_EQ(cloud.uploads(), 2);
    EXPECT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(app.quit());
}

TEST(ServicesEndToEnd, AWavRecordBecomesAnEvernoteNoteWithItsAudio)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    testing_support::TempDir home;
    testing_support::FakeEvernote store("FAKESECRET-en-e2e");
    ASSERT_TRUE(store.start());
    // The extension is in capitals on purpose: the type must still come out as audio/wav, and the
    // title must keep the name as it is.
    std::string const record = home.write("Documents/Meeting.WAV", testing_support::silentWavBytes(400));
    prepareSandbox(home.path(), "evernote_auth_token", "FAKESECRET-en-e2e", { { "noteStoreUrl", store.noteStoreURL() } });
    App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_NETWORK", "online" } }, App::Display::Keep);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(ok(app, "until recordButton enabled true 10"));
    ASSERT_TRUE(ok(app, "tap toolsButton"));
    ASSERT_TRUE(ok(app, "tap checkAllButton"));
    sendBy(app, "By Evernote");
    EXPECT_TRUE(waitForText(app, "Sending files to Evernote completed successfully"));
    auto notes = store.notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Meeting.WAV");
    EXPECT_EQ(notes[0].mime, "audio/wav");
    // md5sum prints 32 hex digits followed by the file's name, so the first 32 characters are the
    // digest. It is taken from the file on disk, independently of the app's own calculation.
    std::string const digest = e2e::outputOf("md5sum '" + record + "'").substr(0, 32);
    // The note carries the hash as raw bytes, while its text holds the same hash in lower-case
    // hex, so both forms are compared with one digest.
    EXPECT_EQ(hex(notes[0].bodyHash), digest);
    EXPECT_NE(notes[0].content.find("<en-media type=\"audio/wav\" hash=\"" + digest + "\"/>"), std::string::npos)
        << notes[0].content;
    EXPECT_TRUE(ok(app, "alert Ok"));
    EXPECT_TRUE(app.quit());
}
