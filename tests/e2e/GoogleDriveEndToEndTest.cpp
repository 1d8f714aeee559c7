// Two checked records of one category sent to Google Drive through the send chooser, against a Drive kept in
// memory on 127.0.0.1: both land byte-equal in "VORNMurmurcase/<category>", and with archives on no archive is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "security/Keychain.h"
#include "services/GoogleAuthorization.h"
#include "support/AudioBytes.h"
#include "support/FakeDrive.h"
#include "support/TempDir.h"
#include "AutomatedApp.h"

namespace {

using App = e2e::AutomatedApp;

// The sandbox as the app finds it: the records' category and a stored Google sign-in.
void prepareSandbox(std::string const& home, bool archives)
{
    fnd::Locations::setSandboxForTesting(home);
    fnd::UserDefaults::resetStandardForTesting();
    // The two arrays pair up by index: "Talks" at 0 goes with the list at 0, which holds both
    // records. That category is the folder name the test later looks for under "VORNMurmurcase".
    std::string const map = R"({"$class":"MyMap","keyArr":["Talks"],"valueArr":[["a.mp3","b.mp3"]]})";
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("categoriesRestoreArr", fnd::Value(fnd::Data(map.begin(), map.end())));
    defaults.setBool("isSendGoogleDriveAsZip", archives);
    defaults.setInteger("SenderPreffered", 0);
    defaults.synchronize();
    // The access token is the same string the fake Drive is built with, and it expires 3600
    // seconds from now, well after the test is over.
    svc::GoogleAuthorization auth { "FAKESECRET-token-e2e", "FAKESECRET-refresh-e2e",
                                    fnd::Date { fnd::Date::now().seconds + 3600 }, "" };
    sec::KeychainItem("GoogleAuthorization").setData(auth.toKeychainData());
    // Done after synchronize and the keychain write, so that both land in the given home and not
    // in this process's usual place.
    fnd::Locations::setSandboxForTesting("");
    fnd::UserDefaults::resetStandardForTesting();
}

// A failed ASSERT in here leaves just this helper, not the test that called it, so the test goes
// on to its wait for the completion text and fails there too.
void sendBothToDrive(App& app)
{
    ASSERT_TRUE(e2e::sendAllChecked(app));
    fnd::Value drive = app.ask("alert By Google Drive");
    ASSERT_TRUE(drive["ok"].boolValue()) << drive.toJson();
}

bool waitForText(App& app, std::string const& text)
{
    // About 30 seconds at most, at a quarter second a round, plus the dumps.
    for (int i = 0; i < 120; ++i) {
        if (app.ask("dump").toJson().find(text) != std::string::npos)
            return true;
        app.ask("wait 0.25");
    }
    return false;
}

}

TEST(GoogleDriveEndToEnd, TwoRecordsOfACategoryLandInItsFolder)
{
    ASSERT_NE(e2e::program(), "") << "MURMURCASE_BIN is not set";
    // Both passes build their own home, Drive and app, so an upload or archive from the first
    // can't satisfy the checks of the second.
    for (bool archives : { false, true }) {
        SCOPED_TRACE(archives ? "archives" : "records");
        testing_support::TempDir home;
        testing_support::FakeDrive drive("FAKESECRET-token-e2e");
        ASSERT_TRUE(drive.start());
        // Different frame counts give the records different contents, so swapped uploads would
        // show up in the byte comparison.
        std::string const a = testing_support::mp3FrameBytes(60), b = testing_support::mp3FrameBytes(90);
        home.write("Documents/a.mp3", a);
        home.write("Documents/b.mp3", b);
        // Built after the Drive has started, because the file carries the addresses it answers on.
        std::string const keys = home.write(
            "keys.json", R"({"driveApiURL": ")" + drive.apiURL() + R"(", "driveUploadURL": ")" + drive.uploadURL() +
                             R"(", "googleTokenURL": ")" + drive.tokenURL() + R"(", "googleClientId": "e2e"})");
        prepareSandbox(home.path(), archives);
        App app(home.path(), { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "MURMURCASE_NETWORK", "online" } },
                App::Display::Keep);
        ASSERT_TRUE(app.started());
        sendBothToDrive(app);
        EXPECT_TRUE(waitForText(app, "Sending files to GoogleDrive completed successfully"));
        // With archives on, the name gains a suffix and keeps the old one: a.mp3 is looked up as
        // a.mp3.zip.
        std::string const ext = archives ? ".zip" : "";
        auto first = drive.at("VORNMurmurcase/Talks/a.mp3" + ext), second = drive.at("VORNMurmurcase/Talks/b.mp3" + ext);
        // Collects what the Drive really holds, with ids and parents, so a failed lookup below
        // shows where the files went.
        std::string seen;
        for (auto const& item : drive.items())
            seen += item.name + " (" + item.id + " in " + (item.parents.empty() ? "" : item.parents[0]) + ") ";
        ASSERT_TRUE(first && second) << seen;
        if (!archives) {
            EXPECT_EQ(first->bytes, a);
            EXPECT_EQ(second->bytes, b);
        } else {
            // Zip files begin with the letters PK, so this tells an archive from a record that was
            // merely renamed.
            EXPECT_EQ(first->bytes.substr(0, 2), "PK");
            // Walks the whole home, not just Documents, while the app is still running: the
            // archives have to be gone once the upload is reported, not at exit.
            for (auto const& entry : std::filesystem::recursive_directory_iterator(home.path()))
                EXPECT_NE(entry.path().extension(), ".zip") << entry.path();
        }
        EXPECT_TRUE(app.ask("alert Ok")["ok"].boolValue());
        EXPECT_TRUE(app.quit());
    }
}
