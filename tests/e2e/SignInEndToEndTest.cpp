// Signing in from the Send tab in the real program: each account switch opens the "browser" (an xdg-open double
// that fetches the page with curl and follows its redirects) at fake services on 127.0.0.1, and the answer comes
// back on the app's loopback listener, also when the app window went away and came back meanwhile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AutomatedApp.h"
#include "foundation/Value.h"
#include "platform/services/FakeServiceServer.h"
#include "support/FakeEvernote.h"
#include "support/TempDir.h"

namespace {

using testing_support::FakeServiceServer;
using testing_support::SeenRequest;
using Reply = FakeServiceServer::Reply;

std::string readAll(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The sign-in page of a fake service: straight back to the app's redirect with a code and the state it was given.
Reply backToTheApp(SeenRequest const& r, std::string const& code)
{
    Reply reply { 302, "", "text/plain" };
    reply.location = r.params.at("redirect_uri") + "?code=" + code + "&state=" + r.params.at("state");
    return reply;
}

// A token endpoint that hands `tokens` out for `code` only, and only with a proof key when `proof` is set.
FakeServiceServer::Route tokensFor(std::string code, std::string tokens, bool proof)
{
    return [code, tokens, proof](SeenRequest const& r) {
        bool const good = r.params.at("code") == code && (!proof || r.params.at("code_verifier").size() >= 43);
        return good ? Reply { 200, tokens } : Reply { 400, R"({"error":"invalid_grant"})" };
    };
}

// The keychain's items, identifier to data.
std::map<std::string, std::string> keychainItems(std::string const& path)
{
    std::map<std::string, std::string> items;
    auto store = fnd::Value::fromJson(readAll(path));
    if (!store)
        return items;
    for (auto const& item : (*store)["items"].arrayValue()) {
        auto const& data = item["data"].dataValue();
        items[item["identifier"].stringValue()] = std::string(data.begin(), data.end());
    }
    return items;
}

struct Service {
    std::string name;
    std::string row;          // "section:row" of the switch in the Send tab's table
    std::string switchName;
    std::string redirectPath; // the app's loopback path
    std::function<bool(SeenRequest const&)> isTokenRequest;
    std::string lastPath;     // the flow's last request: after it the switch shows the outcome
    std::map<std::string, std::string> kept;   // keychain item -> a token its data holds
    std::vector<std::string> secrets;          // tokens, codes and secrets the fakes hand out or were given
};

std::vector<Service> services()
{
    auto post = [](std::string path) {
        return [path](SeenRequest const& r) { return r.method == "POST" && r.path == path; };
    };
    return {
        { "SoundCloud", "5:0", "authSoundCloudSwith", "/soundcloud", post("/sc/token"), "/sc/token",
          { { "soundcloud_access_token", "FAKESECRET-SC-TOKEN-e2e" } },
          { "FAKESECRET-SC-TOKEN-e2e", "FAKESECRET-SC-CODE", "FAKESECRET-sc-secret" } },
        { "Google Drive", "6:0", "switchGoogleDrAuth", "/google", post("/g/token"), "/g/token",
          { { "GoogleAuthorization", "FAKESECRET-G-REFRESH-e2e" } },
          { "FAKESECRET-G-ACCESS-e2e", "FAKESECRET-G-REFRESH-e2e", "FAKESECRET-G-CODE" } },
        { "Dropbox", "7:0", "switchDropBoxAuth", "/dropbox", post("/db/token"), "/db/token",
          { { "dropbox_access_token", "FAKESECRET-DB-TOKEN-e2e" } }, { "FAKESECRET-DB-TOKEN-e2e", "FAKESECRET-DB-CODE" } },
        { "OneDrive", "8:0", "authSkyDriveSwitch", "/onedrive", post("/od/token"), "/od/token",
          { { "oneDriveToken", "FAKESECRET-OD-ACCESS-e2e" }, { "oneDriveRefreshToken", "FAKESECRET-OD-REFRESH-e2e" } },
          { "FAKESECRET-OD-ACCESS-e2e", "FAKESECRET-OD-REFRESH-e2e", "FAKESECRET-OD-CODE" } },
        { "Box", "9:0", "authBOXSwitch", "/box", post("/box/token"), "/box/token",
          { { "box_api_refresh_token", "FAKESECRET-BOX-REFRESH-e2e" } },
          { "FAKESECRET-BOX-ACCESS-e2e", "FAKESECRET-BOX-REFRESH-e2e", "FAKESECRET-BOX-CODE", "FAKESECRET-box-secret" } },
        { "Evernote", "10:0", "authEvernoteSwitch", "/evernote",
          [](SeenRequest const& r) { return r.path == "/oauth" && r.params.count("oauth_verifier"); }, "/edam/user",
          { { "evernote_auth_token", "FAKESECRET-EN-TOKEN-e2e" } },
          { "FAKESECRET-EN-TOKEN-e2e", "FAKESECRET-EN-TEMP", "FAKESECRET-EN-VERIFIER", "FAKESECRET-en-secret" } },
    };
}

// The fakes of all six services on one server.
void routeServices(FakeServiceServer& fake)
{
    for (auto const& [prefix, code] : std::map<std::string, std::string> {
             { "/sc", "FAKESECRET-SC-CODE" }, { "/db", "FAKESECRET-DB-CODE" }, { "/od", "FAKESECRET-OD-CODE" },
             { "/box", "FAKESECRET-BOX-CODE" } })
        fake.route("GET", prefix + "/authorize", [code](auto const& r) { return backToTheApp(r, code); });
    fake.route("POST", "/sc/token",
               tokensFor("FAKESECRET-SC-CODE", R"({"access_token":"FAKESECRET-SC-TOKEN-e2e"})", false));
    fake.route("POST", "/db/token",
               tokensFor("FAKESECRET-DB-CODE", R"({"access_token":"FAKESECRET-DB-TOKEN-e2e","token_type":"bearer"})",
                         true));
    fake.route("POST", "/od/token",
               tokensFor("FAKESECRET-OD-CODE",
                         R"({"access_token":"FAKESECRET-OD-ACCESS-e2e","refresh_token":"FAKESECRET-OD-REFRESH-e2e",)"
                         R"("expires_in":3600})",
                         true));
    fake.route("POST", "/box/token",
               tokensFor("FAKESECRET-BOX-CODE",
                         R"({"access_token":"FAKESECRET-BOX-ACCESS-e2e","refresh_token":"FAKESECRET-BOX-REFRESH-e2e",)"
                         R"("expires_in":3600})",
                         false));

    fake.route("GET", "/g/.well-known/openid-configuration", [&fake](auto const&) {
        return Reply { 200, R"({"authorization_endpoint":")" + fake.url("/g/authorize") + R"(","token_endpoint":")"
                                + fake.url("/g/token") + R"("})" };
    });
    fake.route("GET", "/g/authorize", [](auto const& r) { return backToTheApp(r, "FAKESECRET-G-CODE"); });
    fake.route("POST", "/g/token",
               tokensFor("FAKESECRET-G-CODE",
                         R"({"access_token":"FAKESECRET-G-ACCESS-e2e","refresh_token":"FAKESECRET-G-REFRESH-e2e",)"
                         R"("expires_in":3600})",
                         true));

    // Evernote's OAuth 1: a temporary token, the sign-in page back to the callback, the token for the verifier.
    fake.route("GET", "/oauth", [](auto const& r) {
        if (r.params.count("oauth_callback"))
            return Reply { 200, "oauth_token=FAKESECRET-EN-TEMP&oauth_token_secret=FAKESECRET-EN-TEMP-SECRET",
                           "text/plain" };
        if (r.params.at("oauth_verifier") != "FAKESECRET-EN-VERIFIER" || r.params.at("oauth_token") != "FAKESECRET-EN-TEMP")
            return Reply { 401, "", "text/plain" };
        return Reply { 200, "oauth_token=FAKESECRET-EN-TOKEN-e2e&edam_noteStoreUrl=http%3A%2F%2F127.0.0.1%3A1%2Fshard",
                       "text/plain" };
    });
    fake.route("GET", "/OAuth.action", [&fake](auto const&) {
        std::string callback;
        for (auto const& seen : fake.seen())
            if (seen.params.count("oauth_callback"))
                callback = seen.params.at("oauth_callback");
        Reply reply { 302, "", "text/plain" };
        reply.location = callback + "?oauth_token=FAKESECRET-EN-TEMP&oauth_verifier=FAKESECRET-EN-VERIFIER";
        return reply;
    });
    fake.route("POST", "/edam/user", [](auto const&) {
        return Reply { 200, testing_support::userStoreReply(0), "application/x-thrift" };
    });
}

std::string serviceKeys(FakeServiceServer const& fake)
{
    std::map<std::string, std::string> const keys {
        { "soundCloudClientId", "sc-id" }, { "soundCloudClientSecret", "FAKESECRET-sc-secret" },
        { "soundCloudAuthorizeURL", fake.url("/sc/authorize") }, { "soundCloudTokenURL", fake.url("/sc/token") },
        { "googleClientId", "g-id" }, { "googleIssuer", fake.url("/g") },
        { "dropboxAppKey", "db-key" }, { "dropboxAuthorizeURL", fake.url("/db/authorize") },
        { "dropboxTokenURL", fake.url("/db/token") }, { "dropboxApiURL", fake.url("/db/api") },
        { "dropboxContentURL", fake.url("/db/content") },
        { "oneDriveClientId", "od-id" }, { "oneDriveAuthorizeURL", fake.url("/od/authorize") },
        { "oneDriveTokenURL", fake.url("/od/token") },
        { "boxClientId", "box-id" }, { "boxClientSecret", "FAKESECRET-box-secret" }, { "boxApiURL", fake.url("/box/2.0") },
        { "boxUploadURL", fake.url("/box/upload") }, { "boxAuthorizeURL", fake.url("/box/authorize") },
        { "boxTokenURL", fake.url("/box/token") },
        { "evernoteConsumerKey", "en-key" }, { "evernoteConsumerSecret", "FAKESECRET-en-secret" },
        { "evernoteHost", fake.url("") },
    };
    fnd::Dictionary json;
    for (auto const& [name, value] : keys)
        json[name] = value;
    return fnd::Value(json).toJson();
}

TEST(SignInEndToEnd, EverySwitchSignsInThroughTheBrowserOnceKeepsTheSessionInTheKeychainAndSignsOut)
{
    ASSERT_NE(std::getenv("MURMURCASE_BIN"), nullptr);
    FakeServiceServer fake;
    routeServices(fake);
    fake.start();

    testing_support::TempDir dir;
    std::string const home = dir.file("home");
    std::string const keys = dir.write("keys.json", serviceKeys(fake));
    // The browser: notes that it was opened, waits until the person goes on, fetches the page, follows the
    // redirects to the app, and notes where it ended.
    std::string const bin = dir.file("bin");
    std::filesystem::create_directories(bin);
    std::string const opened = dir.file("opened"), go = dir.file("go"), log = dir.file("browser.log");
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\ntouch '" << opened << "'\n(while [ ! -e '" << go
                                     << "' ]; do sleep 0.05; done; curl -s -L -o /dev/null -w '%{url_effective}\\n' \"$1\" >> '"
                                     << log << "') &\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    std::string const path = bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    std::string const errors = dir.file("stderr.log");
    auto capture = std::make_unique<e2e::StderrToFile>(errors);
    e2e::AutomatedApp app(home, { "--automation", "-" }, { { "MURMURCASE_SERVICE_KEYS", keys }, { "PATH", path } });
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.ask("until recordButton enabled true 10")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap settingsButton")["ok"].boolValue());
    ASSERT_TRUE(app.ask("tap sendTab")["ok"].boolValue());

    auto tokenRequests = [&](Service const& s) {
        std::size_t n = 0;
        for (auto const& r : fake.seen())
            n += s.isTokenRequest(r);
        return n;
    };
    auto seen = [&](std::string const& path) {
        for (auto const& r : fake.seen())
            if (r.path == path)
                return true;
        return false;
    };
    std::string const keychain = home + "/Library/Keychains/keychain.json";
    for (auto const& s : services()) {
        SCOPED_TRACE(s.name);
        for (auto const& f : { log, opened, go })
            std::filesystem::remove(f);
        fnd::Value flipped = app.ask("row sendSettingsTable " + s.row + " " + s.switchName);
        ASSERT_TRUE(flipped["ok"].boolValue()) << flipped.toJson();
        // While the browser shows the page the person leaves the app and comes back to it: the sign-in waits on.
        for (int i = 0; i < 100 && !std::filesystem::exists(opened); ++i)
            app.ask("wait 0.1");
        ASSERT_TRUE(std::filesystem::exists(opened));
        EXPECT_EQ(app.ask("background")["state"].stringValue(), "background");
        EXPECT_EQ(app.ask("foreground")["state"].stringValue(), "active");
        std::ofstream(go).put('\n');
        // 1. The switch ends on, after one token request.
        for (int i = 0; i < 100 && !seen(s.lastPath); ++i)
            app.ask("wait 0.1");
        app.ask("wait 0.3");
        EXPECT_EQ(tokenRequests(s), 1u);
        EXPECT_TRUE(e2e::findNamed(app.ask("dump")["tree"], s.switchName)["on"].boolValue());
        // 2. The browser's answer again: refused, and no second token request.
        std::string ended = readAll(log);
        ended = ended.substr(0, ended.find('\n'));
        ASSERT_EQ(ended.rfind("http://127.0.0.1:", 0), 0u) << ended;
        EXPECT_NE(ended.find(s.redirectPath + "?"), std::string::npos) << ended;
        EXPECT_EQ(ended.rfind(fake.url("/"), 0), std::string::npos) << "the browser stopped at the fake: " << ended;
        std::string const replay = e2e::outputOf("curl -s -o /dev/null -w '%{http_code}' '" + ended + "'");
        EXPECT_NE(replay, "200") << replay;
        app.ask("wait 0.3");
        EXPECT_EQ(tokenRequests(s), 1u);
        // 3. The session is in the keychain.
        auto const items = keychainItems(keychain);
        for (auto const& [item, token] : s.kept)
            EXPECT_NE(items.count(item) ? items.at(item).find(token) : std::string::npos, std::string::npos) << item;
    }
    // Nor does any other file of the sandbox hold a token, a code or a secret.
    for (auto const& e : std::filesystem::recursive_directory_iterator(home)) {
        if (!e.is_regular_file() || e.path() == keychain)
            continue;
        std::string const text = readAll(e.path());
        for (auto const& s : services())
            for (auto const& secret : s.secrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << e.path();
    }

    // 4. Each switch off: the switch goes off and the session's tokens leave the keychain.
    for (auto const& s : services()) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(app.ask("row sendSettingsTable " + s.row + " " + s.switchName)["ok"].boolValue());
        EXPECT_TRUE(app.ask("until " + s.switchName + " on false 5")["ok"].boolValue());
        app.ask("wait 0.2");
        auto const items = keychainItems(keychain);
        for (auto const& [item, token] : s.kept)
            EXPECT_EQ(items.count(item) ? items.at(item).find(token) : std::string::npos, std::string::npos) << item;
    }
    EXPECT_TRUE(app.quit());
    capture.reset();
    // Nor did the app say any of them on standard error.
    std::string const said = readAll(errors);
    EXPECT_NE(said.find("Media controls"), std::string::npos) << "nothing captured";
    EXPECT_NE(said.find("Session host: " + fake.url("")), std::string::npos);
    for (auto const& s : services())
        for (auto const& secret : s.secrets)
            EXPECT_EQ(said.find(secret), std::string::npos) << secret;
}

}
