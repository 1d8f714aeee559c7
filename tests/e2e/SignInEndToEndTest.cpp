// Signing in from the Send tab in the real program: the SoundCloud and OneDrive switches open the "browser" (an
// xdg-open double that fetches the page with curl and follows its redirects) at fake services on 127.0.0.1, and the
// answer comes back on the app's loopback listener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "AutomatedApp.h"
#include "foundation/Value.h"
#include "platform/services/FakeServiceServer.h"
#include "support/TempDir.h"

namespace {

using testing_support::FakeServiceServer;

std::string readAll(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sign-in page of a fake service: straight back to the app's redirect with a code and the state it was given.
FakeServiceServer::Reply backToTheApp(testing_support::SeenRequest const& r, std::string const& code)
{
    FakeServiceServer::Reply reply { 302, "", "text/plain" };
    reply.location = r.params.at("redirect_uri") + "?code=" + code + "&state=" + r.params.at("state");
    return reply;
}

std::size_t requestsTo(FakeServiceServer const& fake, std::string const& path)
{
    std::size_t n = 0;
    for (auto const& r : fake.seen())
        n += r.path == path;
    return n;
}

TEST(SignInEndToEnd, SoundCloudAndOneDriveSignInThroughTheBrowserOnceAndOut)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    FakeServiceServer fake;
    fake.route("GET", "/sc/authorize", [](auto const& r) { return backToTheApp(r, "SC-CODE"); });
    fake.route("POST", "/sc/token", [](auto const& r) {
        return r.params.at("code") == "SC-CODE" ? FakeServiceServer::Reply { 200, R"({"access_token":"SC-TOKEN-e2e"})" }
                                                 : FakeServiceServer::Reply { 400, "{}" };
    });
    fake.route("GET", "/od/authorize", [](auto const& r) { return backToTheApp(r, "OD-CODE"); });
    fake.route("POST", "/od/token", [](auto const& r) {
        return r.params.at("code") == "OD-CODE" && !r.params.at("code_verifier").empty()
                   ? FakeServiceServer::Reply { 200, R"({"access_token":"OD-ACCESS-e2e","refresh_token":"OD-REFRESH-e2e",)"
                                                     R"("expires_in":3600})" }
                   : FakeServiceServer::Reply { 400, "{}" };
    });
    fake.start();

    testing_support::TempDir dir;
    std::string const home = dir.file("home");
    std::string const keys = dir.write("keys.json", "{\"soundCloudClientId\": \"sc-id\", \"soundCloudClientSecret\": "
                                                    "\"sc-secret\", \"soundCloudAuthorizeURL\": \"" + fake.url("/sc/authorize")
                                                    + "\", \"soundCloudTokenURL\": \"" + fake.url("/sc/token")
                                                    + "\", \"oneDriveClientId\": \"od-id\", \"oneDriveAuthorizeURL\": \""
                                                    + fake.url("/od/authorize") + "\", \"oneDriveTokenURL\": \""
                                                    + fake.url("/od/token") + "\"}");
    // The browser: fetches the page, follows the redirects to the app, and notes where it ended.
    std::string const bin = dir.file("bin");
    std::filesystem::create_directories(bin);
    std::string const log = dir.file("browser.log");
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n(curl -s -L -o /dev/null -w '%{url_effective}\\n' \"$1\" >> '" << log
                                     << "') &\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    std::string const path = bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    std::string const errors = dir.file("stderr.log");
    auto capture = std::make_unique<e2e::StderrToFile>(errors);
    e2e::AutomatedApp app(home, { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "PATH", path } });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap sendTab")["ok"].boolValue());

    struct Service {
        std::string name, row, switchName, tokenPath;
    };
    for (auto const& s : std::vector<Service> { { "SoundCloud", "5:0", "authSoundCloudSwith", "/sc/token" },
                                                { "OneDrive", "8:0", "authSkyDriveSwitch", "/od/token" } }) {
        SCOPED_TRACE(s.name);
        std::filesystem::remove(log);
        fnd::Value flipped = app.ask("row sendSettingsTable " + s.row + " " + s.switchName);
        ASSERT_TRUE(flipped["ok"].boolValue()) << flipped.toJson();
        // 1. The switch ends on, after one token request.
        for (int i = 0; i < 100 && requestsTo(fake, s.tokenPath) == 0; ++i)
            app.ask("wait 0.1");
        app.ask("wait 0.5");
        EXPECT_EQ(requestsTo(fake, s.tokenPath), 1u);
        EXPECT_TRUE(e2e::findNamed(app.ask("dump")["tree"], s.switchName)["on"].boolValue());
        // 2. The browser's answer again: refused, and no second token request.
        std::string ended = readAll(log);
        ended = ended.substr(0, ended.find('\n'));
        ASSERT_EQ(ended.rfind("http://127.0.0.1:", 0), 0u) << ended;
        EXPECT_NE(ended.find("code="), std::string::npos) << ended;
        app.ask("wait 0.2");
        std::string const replay = e2e::outputOf("curl -s -o /dev/null -w '%{http_code}' '" + ended + "'");
        EXPECT_NE(replay, "200") << replay;
        app.ask("wait 0.5");
        EXPECT_EQ(requestsTo(fake, s.tokenPath), 1u);
    }

    // 3. OneDrive's session is in the keychain, and no token lies in any other file of the sandbox.
    std::string const keychain = home + "/Library/Keychains/keychain.json";
    std::string const stored = readAll(keychain);
    EXPECT_NE(stored.find("oneDriveRefreshToken"), std::string::npos);
    for (auto const& e : std::filesystem::recursive_directory_iterator(home)) {
        if (!e.is_regular_file() || e.path() == keychain)
            continue;
        std::string const text = readAll(e.path());
        for (char const* token : { "SC-TOKEN-e2e", "OD-ACCESS-e2e", "OD-REFRESH-e2e", "SC-CODE", "OD-CODE" })
            EXPECT_EQ(text.find(token), std::string::npos) << token << " in " << e.path();
    }

    // 4. OneDrive switched off: the session's items are gone.
    ASSERT_TRUE(app.ask("row sendSettingsTable 8:0 authSkyDriveSwitch")["ok"].boolValue());
    EXPECT_TRUE(app.ask("until authSkyDriveSwitch on false 5")["ok"].boolValue());
    app.ask("wait 0.5");
    std::string const after = readAll(keychain);
    EXPECT_EQ(after.find("oneDriveRefreshToken"), std::string::npos);
    EXPECT_EQ(after.find("oneDriveToken\""), std::string::npos);
    EXPECT_TRUE(app.quit());
    capture.reset();
    // Nor did the app say any of them on standard error.
    std::string const said = readAll(errors);
    EXPECT_NE(said.find("Media controls"), std::string::npos) << "nothing captured";
    for (char const* token : { "SC-TOKEN-e2e", "OD-ACCESS-e2e", "OD-REFRESH-e2e", "SC-CODE", "OD-CODE" })
        EXPECT_EQ(said.find(token), std::string::npos) << token;
}

}
