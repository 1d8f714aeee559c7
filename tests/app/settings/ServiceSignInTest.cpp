// The Send tab's SoundCloud account switch against a fake token server on 127.0.0.1, the test playing the browser:
// it takes the sign-in address the opener got and comes back on the loopback redirect it names.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SettingsScreensFixture.h"
#include "VORNMurmurcase/settings/Tab3Controller.h"
#include "platform/services/FakeServiceServer.h"
#include "VORNMurmurcase/settings/BoxAuthorizationNavigationController.h"
#include "services/BoxSession.h"
#include "services/DriveService.h"
#include "services/DropboxSession.h"
#include "services/EvernoteSession.h"
#include "services/GoogleAuthorization.h"
#include "services/SoundCloudClient.h"
#include "services/detail/Url.h"
#include "support/CurlFetch.h"
#include "support/FakeEvernote.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/mainscreen/VORNMP3MurmurcaseViewControlleriPhone.h"
#include "security/Keychain.h"
#include "ui/Alert.h"
#include "ui/Application.h"

#include <sodium.h>

namespace {

using testing_support::fetch;
using testing_support::fetchPumping;

// The browser's side: a fake token server, a recording opener, and the loop run while answers arrive.
class BrowserSignIn : public SettingsScreens {
public:
    BrowserSignIn()
    {
        ui::Application::shared().setURLOpener([this](std::string const& url) {
            opened.push_back(url);
            return true;
        });
    }

    Tab3Controller& open()
    {
        m_tab = ui::make<Tab3Controller>();
        return show(m_tab);
    }

    // The sign-in page's fields: where to come back, and the state.
    std::map<std::string, std::string> asked() const
    {
        auto url = svc::detail::Url::parse(opened.back());
        return url ? svc::detail::parseForm(url->query) : std::map<std::string, std::string> {};
    }

    // The person flips the switch.
    static void flip(ui::Switch& s, bool on)
    {
        s.setOn(on);
        s.sendActionsForControlEvents(ui::ValueChanged);
    }

    // Runs the main loop until `done` holds, while the HTTP client's answers arrive.
    template <typename F> bool until(F done)
    {
        for (int i = 0; i < 5000 && !done(); ++i) {
            fnd::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    std::size_t requestsTo(std::string const& path) const
    {
        std::size_t n = 0;
        for (auto const& r : fake.seen())
            n += r.path == path;
        return n;
    }

    // A browser that comes back with another state, declined, or never comes back: each time the switch goes off,
    // no code is exchanged and `signedIn` stays false.
    void expectForeignOrNoAnswerTurnsOff(ui::Switch& theSwitch, std::string const& tokenPath, std::function<bool()> signedIn)
    {
        struct Case {
            std::string name;
            std::function<void(std::string const& redirect, std::string const& state)> browser;
        };
        for (auto const& c : std::vector<Case> {
                 { "another state", [](std::string const& r, std::string const&) {
                      EXPECT_EQ(fetchPumping(r + "?code=FAKESECRET-THE-CODE&state=0123456789abcdef0123456789abcdef").status, 400);
                  } },
                 { "declined", [](std::string const& r, std::string const& state) {
                      fetchPumping(r + "?error=access_denied&state=" + state);
                  } },
                 { "never back", [](std::string const&, std::string const&) { fnd::RunLoop::main().runFor(301); } } }) {
            SCOPED_TRACE(c.name);
            opened.clear();
            flip(theSwitch, true);
            ASSERT_TRUE(until([&] { return !opened.empty(); }));
            auto fields = asked();
            c.browser(fields["redirect_uri"], fields["state"]);
            EXPECT_TRUE(until([&] { return !theSwitch.isOn(); }));
            EXPECT_EQ(requestsTo(tokenPath), 0u);
            EXPECT_FALSE(signedIn());
            fnd::RunLoop::main().runFor(2);
            EXPECT_EQ(fetch(fields["redirect_uri"]).code, CURLE_COULDNT_CONNECT);
        }
    }

    testing_support::FakeServiceServer fake;
    std::vector<std::string> opened;
    std::shared_ptr<Tab3Controller> m_tab;
};

class SoundCloudSignIn : public BrowserSignIn {
public:
    SoundCloudSignIn()
    {
        fake.route("POST", "/oauth2/token", [](testing_support::SeenRequest const& r) {
            if (r.params.at("code") != "FAKESECRET-THE-CODE")
                return testing_support::FakeServiceServer::Reply { 400, "{}" };
            return testing_support::FakeServiceServer::Reply { 200, R"({"access_token":"FAKESECRET-SC-TOKEN-1"})" };
        });
        fake.start();
        svc::SoundCloudClient::resetSharedForTesting();
        auto& client = svc::SoundCloudClient::shared();
        client.removeAccess();
        client.setClientID("sc-id", "FAKESECRET-sc-secret", "vornmurmurcase://oauth");
        client.setAuthorizeURL(fake.url("/authorize"));
        client.setTokenURL(fake.url("/oauth2/token"));
    }
    ~SoundCloudSignIn() override { svc::SoundCloudClient::shared().removeAccess(); }

    std::size_t tokenRequests() const { return requestsTo("/oauth2/token"); }
};

TEST_F(SoundCloudSignIn, TheBrowsersWayBackSignsInOnceAndSignOutForgetsTheAccount)
{
    auto& tab = open();
    EXPECT_FALSE(tab.authSoundCloudSwith->isOn());
    flip(*tab.authSoundCloudSwith, true);
    ASSERT_EQ(opened.size(), 1u);
    auto fields = asked();
    std::string const redirect = fields["redirect_uri"];
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
    EXPECT_EQ(fields["client_id"], "sc-id");
    EXPECT_EQ(fields.count("client_secret"), 0u);

    auto answer = fetchPumping(redirect + "?code=FAKESECRET-THE-CODE&state=" + fields["state"]);
    EXPECT_EQ(answer.status, 200);
    ASSERT_TRUE(until([&] { return svc::SoundCloudClient::shared().hasAccount(); }));
    EXPECT_TRUE(tab.authSoundCloudSwith->isOn());
    EXPECT_EQ(svc::SoundCloudClient::shared().accessToken(), "FAKESECRET-SC-TOKEN-1");
    ASSERT_EQ(tokenRequests(), 1u);
    EXPECT_EQ(fake.seen().back().params.at("redirect_uri"), redirect);

    // The same answer again reaches no one: no second token request.
    EXPECT_NE(fetchPumping(redirect + "?code=FAKESECRET-THE-CODE&state=" + fields["state"]).status, 200);
    EXPECT_EQ(tokenRequests(), 1u);

    flip(*tab.authSoundCloudSwith, false);
    EXPECT_FALSE(svc::SoundCloudClient::shared().hasAccount());
    EXPECT_FALSE(tab.authSoundCloudSwith->isOn());
}

TEST_F(SoundCloudSignIn, AForeignAnswerOrNoAnswerTurnsTheSwitchOff)
{
    auto& tab = open();
    expectForeignOrNoAnswerTurnsOff(*tab.authSoundCloudSwith, "/oauth2/token",
                                    [] { return svc::SoundCloudClient::shared().hasAccount(); });
}

class OneDriveSignIn : public BrowserSignIn {
public:
    OneDriveSignIn()
    {
        fake.route("POST", "/oauth20_token.srf", [](testing_support::SeenRequest const& r) {
            if (r.params.at("code") != "FAKESECRET-OD-CODE" || r.params.at("grant_type") != "authorization_code")
                return testing_support::FakeServiceServer::Reply { 400, "{}" };
            return testing_support::FakeServiceServer::Reply {
                200, R"({"access_token":"FAKESECRET-OD-ACCESS","refresh_token":"FAKESECRET-OD-REFRESH","expires_in":3600})"
            };
        });
        fake.start();
        client = VORNMP3MurmurcaseViewControlleriPhone::getLiveConnectClient();
        OneDriveSettings settings;
        settings.clientId = "od-id";
        settings.authorizeURL = fake.url("/oauth20_authorize.srf");
        settings.tokenURL = fake.url("/oauth20_token.srf");
        client->setSettings(settings);
        forget();
    }
    ~OneDriveSignIn() override { forget(); }

    static void forget()
    {
        for (char const* key : { LiveConnectClient::kTokenKey, LiveConnectClient::kRefreshTokenKey,
                                 LiveConnectClient::kExpiresKey, LiveConnectClient::kScopesKey,
                                 LiveConnectClient::kClientIdKey, LiveConnectClient::kSecretKey })
            sec::KeychainItem(key).reset();
    }

    static std::string item(char const* key) { return sec::KeychainItem(key).data(); }

    std::shared_ptr<LiveConnectClient> client;
};

TEST_F(OneDriveSignIn, TheCodeFlowWithAProofKeyStoresTheSessionAndSignOutForgetsIt)
{
    auto& tab = open();
    EXPECT_FALSE(tab.authSkyDriveSwitch->isOn());
    flip(*tab.authSkyDriveSwitch, true);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].rfind(fake.url("/oauth20_authorize.srf?"), 0), 0u) << opened[0];
    auto fields = asked();
    EXPECT_EQ(fields["scope"], "wl.signin wl.basic wl.skydrive wl.offline_access wl.skydrive_update");
    EXPECT_EQ(fields["response_type"], "code");
    EXPECT_EQ(fields["code_challenge_method"], "S256");
    EXPECT_EQ(fields["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);

    std::string const redirect = fields["redirect_uri"];
    auto answer = fetchPumping(redirect + "?code=FAKESECRET-OD-CODE&state=" + fields["state"]);
    EXPECT_EQ(answer.status, 200);
    ASSERT_TRUE(until([&] { return client->hasSession(); }));
    EXPECT_TRUE(tab.authSkyDriveSwitch->isOn());
    ASSERT_EQ(requestsTo("/oauth20_token.srf"), 1u);
    auto const sent = fake.seen().back().params;
    EXPECT_EQ(sent.at("client_id"), "od-id");
    EXPECT_EQ(sent.at("redirect_uri"), redirect);
    EXPECT_EQ(sent.count("client_secret"), 0u);   // a public client sends none
    // The proof: the challenge asked for is the verifier's SHA-256, base64url.
    std::string const& verifier = sent.at("code_verifier");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size());
    char encoded[64];
    sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    EXPECT_EQ(fields["code_challenge"], encoded);

    EXPECT_EQ(item(LiveConnectClient::kTokenKey), "FAKESECRET-OD-ACCESS");
    EXPECT_EQ(item(LiveConnectClient::kRefreshTokenKey), "FAKESECRET-OD-REFRESH");
    EXPECT_EQ(item(LiveConnectClient::kScopesKey), "wl.signin wl.basic wl.skydrive wl.offline_access wl.skydrive_update");
    EXPECT_EQ(item(LiveConnectClient::kClientIdKey), "od-id");
    EXPECT_EQ(item(LiveConnectClient::kSecretKey), "");
    auto expires = client->accessTokenExpires();
    ASSERT_TRUE(expires);
    EXPECT_NEAR(expires->seconds - fnd::Date::now().seconds, 3600, 60);

    // The same answer again: refused, no second token request.
    EXPECT_NE(fetchPumping(redirect + "?code=FAKESECRET-OD-CODE&state=" + fields["state"]).status, 200);
    EXPECT_EQ(requestsTo("/oauth20_token.srf"), 1u);

    flip(*tab.authSkyDriveSwitch, false);
    EXPECT_FALSE(tab.authSkyDriveSwitch->isOn());
    EXPECT_FALSE(client->hasSession());
    EXPECT_EQ(item(LiveConnectClient::kTokenKey), "");
    EXPECT_EQ(item(LiveConnectClient::kRefreshTokenKey), "");
}

TEST_F(OneDriveSignIn, AForeignOrMissingAnswerLeavesTheSwitchOffAndStoresNothing)
{
    auto& tab = open();
    for (bool comesBack : { true, false }) {
        SCOPED_TRACE(comesBack ? "another state" : "never back");
        flip(*tab.authSkyDriveSwitch, true);
        auto fields = asked();
        if (comesBack)
            EXPECT_EQ(fetchPumping(fields["redirect_uri"] + "?code=FAKESECRET-OD-CODE&state=0123456789abcdef0123456789abcdef")
                          .status,
                      400);
        else
            fnd::RunLoop::main().runFor(301);
        EXPECT_TRUE(until([&] { return !tab.authSkyDriveSwitch->isOn(); }));
        EXPECT_EQ(requestsTo("/oauth20_token.srf"), 0u);
        EXPECT_FALSE(client->hasSession());
    }
}

class GoogleDriveSignIn : public BrowserSignIn {
public:
    GoogleDriveSignIn()
    {
        fake.route("GET", "/.well-known/openid-configuration", [this](testing_support::SeenRequest const&) {
            if (!discoverable)
                return testing_support::FakeServiceServer::Reply { 503, "{}" };
            return testing_support::FakeServiceServer::Reply {
                200, R"({"authorization_endpoint":")" + fake.url("/o/oauth2/auth") + R"(","token_endpoint":")"
                         + fake.url("/token") + R"("})"
            };
        });
        fake.route("POST", "/token", [](testing_support::SeenRequest const& r) {
            if (r.params.at("code") != "FAKESECRET-G-CODE" || r.params.at("code_verifier").size() < 43)
                return testing_support::FakeServiceServer::Reply { 400, "{}" };
            return testing_support::FakeServiceServer::Reply {
                200, R"({"access_token":"FAKESECRET-G-ACCESS","refresh_token":"FAKESECRET-G-REFRESH","expires_in":3600})"
            };
        });
        fake.start();
        keysFile = dir.write("service-keys.json",
                             R"({"googleClientId":"g-id","googleIssuer":")" + fake.url("") + R"("})");
        keys.emplace("MURMURCASE_SERVICE_KEYS", keysFile.c_str());
        forget();
    }
    ~GoogleDriveSignIn() override { forget(); }

    static void forget()
    {
        sec::KeychainItem("GoogleAuthorization").reset();
        svc::DriveService::shared().setAuthorizer(std::nullopt);
    }

    testing_support::TempDir dir;
    std::string keysFile;
    std::optional<ScopedEnv> keys;
    bool discoverable = true;
};

TEST_F(GoogleDriveSignIn, TheIssuersEndpointsAndAProofKeySignInAndSignOutRemovesTheItem)
{
    auto& tab = open();
    EXPECT_FALSE(tab.switchGoogleDrAuth->isOn());
    flip(*tab.switchGoogleDrAuth, true);
    ASSERT_TRUE(until([&] { return !opened.empty(); }));
    ASSERT_EQ(opened[0].rfind(fake.url("/o/oauth2/auth?"), 0), 0u) << opened[0];
    auto fields = asked();
    EXPECT_EQ(fields["client_id"], "g-id");
    EXPECT_EQ(fields["scope"], "openid profile https://www.googleapis.com/auth/drive.file "
                               "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/drive.appdata");
    EXPECT_EQ(fields["code_challenge_method"], "S256");
    std::string const redirect = fields["redirect_uri"];
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;

    EXPECT_EQ(fetchPumping(redirect + "?code=FAKESECRET-G-CODE&state=" + fields["state"]).status, 200);
    ASSERT_TRUE(until([&] { return svc::DriveService::shared().isAuthorized(); }));
    EXPECT_TRUE(tab.switchGoogleDrAuth->isOn());
    ASSERT_EQ(requestsTo("/token"), 1u);
    EXPECT_EQ(fake.seen().back().params.at("redirect_uri"), redirect);
    auto kept = svc::GoogleAuthorization::fromKeychainData(sec::KeychainItem("GoogleAuthorization").data());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, "FAKESECRET-G-ACCESS");
    EXPECT_EQ(kept->refreshToken, "FAKESECRET-G-REFRESH");
    ASSERT_TRUE(svc::DriveService::shared().isAuthorized());
    EXPECT_EQ(svc::DriveService::shared().authorizer()->refreshToken, "FAKESECRET-G-REFRESH");

    // The same answer again: refused, no second token request.
    EXPECT_NE(fetchPumping(redirect + "?code=FAKESECRET-G-CODE&state=" + fields["state"]).status, 200);
    EXPECT_EQ(requestsTo("/token"), 1u);

    // A tab loaded afresh shows the kept sign-in.
    EXPECT_TRUE(open().switchGoogleDrAuth->isOn());
    flip(*m_tab->switchGoogleDrAuth, false);
    EXPECT_FALSE(m_tab->switchGoogleDrAuth->isOn());
    EXPECT_FALSE(sec::KeychainItem("GoogleAuthorization").hasData());
    EXPECT_FALSE(svc::DriveService::shared().isAuthorized());
}

TEST_F(GoogleDriveSignIn, NoIssuerAForeignAnswerOrNoAnswerLeavesDriveSignedOut)
{
    auto& tab = open();
    auto signedIn = [] {
        return svc::DriveService::shared().isAuthorized() || sec::KeychainItem("GoogleAuthorization").hasData();
    };
    {
        SCOPED_TRACE("issuer not discovered");
        discoverable = false;
        flip(*tab.switchGoogleDrAuth, true);
        EXPECT_TRUE(until([&] { return !tab.switchGoogleDrAuth->isOn(); }));
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(signedIn());
        discoverable = true;
    }
    expectForeignOrNoAnswerTurnsOff(*tab.switchGoogleDrAuth, "/token", signedIn);
}

class DropboxSignIn : public BrowserSignIn {
public:
    DropboxSignIn()
    {
        fake.route("POST", "/oauth2/token", [](testing_support::SeenRequest const& r) {
            if (r.params.at("code") != "FAKESECRET-DB-CODE" || r.params.at("code_verifier").size() < 43)
                return testing_support::FakeServiceServer::Reply { 400, R"({"error":"invalid_grant"})" };
            return testing_support::FakeServiceServer::Reply {
                200, R"({"access_token":"FAKESECRET-DB-TOKEN","token_type":"bearer"})"
            };
        });
        fake.start();
        sec::KeychainItem(svc::DropboxSession::kKeychainItem).reset();
        svc::DropboxSession::resetSharedForTesting();
        auto& session = svc::DropboxSession::shared();
        session.setupWithAppKey("db-key");
        session.setAuthorizeURL(fake.url("/oauth2/authorize"));
        session.setTokenURL(fake.url("/oauth2/token"));
    }
    ~DropboxSignIn() override
    {
        sec::KeychainItem(svc::DropboxSession::kKeychainItem).reset();
        svc::DropboxSession::resetSharedForTesting();
    }

    static bool linked() { return svc::DropboxSession::shared().isLinked(); }
};

TEST_F(DropboxSignIn, TheCodeWithAProofKeyLinksOnceAndSignOutUnlinks)
{
    auto& tab = open();
    EXPECT_FALSE(tab.switchDropBoxAuth->isOn());
    flip(*tab.switchDropBoxAuth, true);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].rfind(fake.url("/oauth2/authorize?"), 0), 0u) << opened[0];
    auto fields = asked();
    EXPECT_EQ(fields["client_id"], "db-key");
    EXPECT_EQ(fields["response_type"], "code");
    EXPECT_EQ(fields["code_challenge_method"], "S256");
    std::string const redirect = fields["redirect_uri"];
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;

    // A wrong code: the service refuses it, nothing is linked and the switch goes off.
    EXPECT_EQ(fetchPumping(redirect + "?code=STALE&state=" + fields["state"]).status, 200);
    EXPECT_TRUE(until([&] { return !tab.switchDropBoxAuth->isOn(); }));
    EXPECT_FALSE(linked());

    flip(*tab.switchDropBoxAuth, true);
    fields = asked();
    EXPECT_EQ(fetchPumping(fields["redirect_uri"] + "?code=FAKESECRET-DB-CODE&state=" + fields["state"]).status, 200);
    ASSERT_TRUE(until([&] { return linked(); }));
    EXPECT_TRUE(tab.switchDropBoxAuth->isOn());
    EXPECT_EQ(sec::KeychainItem(svc::DropboxSession::kKeychainItem).data(), "FAKESECRET-DB-TOKEN");
    ASSERT_EQ(requestsTo("/oauth2/token"), 2u);
    EXPECT_EQ(fake.seen().back().params.at("redirect_uri"), fields["redirect_uri"]);
    EXPECT_EQ(fake.seen().back().params.count("client_secret"), 0u);

    // The same answer again: refused, no further token request.
    EXPECT_NE(fetchPumping(fields["redirect_uri"] + "?code=FAKESECRET-DB-CODE&state=" + fields["state"]).status, 200);
    EXPECT_EQ(requestsTo("/oauth2/token"), 2u);

    EXPECT_TRUE(open().switchDropBoxAuth->isOn());
    flip(*m_tab->switchDropBoxAuth, false);
    EXPECT_FALSE(m_tab->switchDropBoxAuth->isOn());
    EXPECT_FALSE(linked());
    EXPECT_FALSE(sec::KeychainItem(svc::DropboxSession::kKeychainItem).hasData());
}

TEST_F(DropboxSignIn, AForeignOrMissingAnswerTurnsTheSwitchOff)
{
    auto& tab = open();
    expectForeignOrNoAnswerTurnsOff(*tab.switchDropBoxAuth, "/oauth2/token", linked);
}

class BoxSignIn : public BrowserSignIn {
public:
    BoxSignIn()
    {
        fake.route("POST", "/oauth2/token", [](testing_support::SeenRequest const& r) {
            bool const good = r.params.at("grant_type") == "authorization_code"
                                  ? r.params.at("code") == "FAKESECRET-BOX-CODE"
                                  : r.params.at("refresh_token") == "FAKESECRET-BOX-REFRESH";
            if (!good)
                return testing_support::FakeServiceServer::Reply { 400, R"({"error":"invalid_grant"})" };
            return testing_support::FakeServiceServer::Reply {
                200, R"({"access_token":"FAKESECRET-BOX-ACCESS","refresh_token":"FAKESECRET-BOX-REFRESH","expires_in":3600})"
            };
        });
        fake.route("GET", "/2.0/folders/0", [this](testing_support::SeenRequest const& r) {
            if (folderStatus != 200 || r.authorization != "Bearer FAKESECRET-BOX-ACCESS")
                return testing_support::FakeServiceServer::Reply { folderStatus, "{}" };
            return testing_support::FakeServiceServer::Reply { 200, R"({"type":"folder","id":"0"})" };
        });
        fake.start();
        svc::BoxSession::resetSharedForTesting();
        auto& box = svc::BoxSession::shared();
        box.setClientID("box-id", "FAKESECRET-box-secret");
        box.setAPIBaseURL(fake.url("/2.0"));
        box.setTokenURL(fake.url("/oauth2/token"));
        box.setAuthorizeURL(fake.url("/api/oauth2/authorize"));
    }
    ~BoxSignIn() override
    {
        ui::Alert::dismissAllForTesting();
        svc::BoxSession::resetSharedForTesting();
    }

    static bool authorized() { return svc::BoxSession::shared().isAuthorized(); }
    BoxAuthorizationNavigationController* waiting() const
    {
        return dynamic_cast<BoxAuthorizationNavigationController*>(m_tab->presentedViewController());
    }
    std::string alertTitle() const { return ui::Alert::topmost() ? ui::Alert::topmost()->alertTitle() : ""; }

    int folderStatus = 200;
};

TEST_F(BoxSignIn, TheWaitingScreenShowsUntilTheBrowserComesBackAndSignOutEndsTheSession)
{
    auto& tab = open();
    EXPECT_FALSE(tab.authBOXSwitch->isOn());
    flip(*tab.authBOXSwitch, true);
    ASSERT_TRUE(until([&] { return waiting() != nullptr; }));
    EXPECT_EQ(waiting()->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    auto const& indicator = waiting()->activityView();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_EQ(indicator->superview(), &waiting()->navigationBar());
    // The screen hides the tab behind it, and no title shares the indicator's place.
    EXPECT_EQ(waiting()->topViewController()->view()->backgroundColor().a, 1.0);
    EXPECT_EQ(waiting()->topViewController()->title(), "");
    EXPECT_EQ(alertTitle(), "") << "not being signed in yet is no error";
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].rfind(fake.url("/api/oauth2/authorize?"), 0), 0u) << opened[0];
    auto fields = asked();
    std::string const redirect = fields["redirect_uri"];
    ASSERT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;

    auto answer = fetchPumping(redirect + "?code=FAKESECRET-BOX-CODE&state=" + fields["state"]);
    EXPECT_EQ(answer.status, 200) << answer.code;
    ASSERT_TRUE(until([&] { return authorized() && waiting() == nullptr; }));
    EXPECT_TRUE(tab.authBOXSwitch->isOn());
    EXPECT_EQ(svc::BoxSession::shared().refreshToken(), "FAKESECRET-BOX-REFRESH");
    EXPECT_EQ(requestsTo("/oauth2/token"), 1u);

    // Signed in, the switch's next sign-in check is the root folder's answer.
    EXPECT_TRUE(open().authBOXSwitch->isOn());
    flip(*m_tab->authBOXSwitch, false);
    EXPECT_FALSE(m_tab->authBOXSwitch->isOn());
    EXPECT_FALSE(authorized());
    EXPECT_NE(svc::BoxSession::shared().refreshToken(), "FAKESECRET-BOX-REFRESH");
}

TEST_F(BoxSignIn, CancelAForeignAnswerOrNoAnswerCloseTheWaitingScreenWithTheSwitchOff)
{
    auto& tab = open();
    struct Case {
        std::string name;
        std::function<void(std::string const& redirect, std::string const& state)> browser;
    };
    for (auto const& c : std::vector<Case> {
             { "Cancel", [this](std::string const&, std::string const&) {
                  auto* cancel = window->viewNamed("boxAuthorizationCancel");
                  ASSERT_TRUE(cancel);
                  ASSERT_TRUE(ui::tap(*cancel));
                  fnd::RunLoop::main().runFor(1);
              } },
             { "another state", [](std::string const& r, std::string const&) {
                  EXPECT_EQ(fetchPumping(r + "?code=FAKESECRET-BOX-CODE&state=0123456789abcdef0123456789abcdef").status, 400);
              } },
             { "a refused code", [](std::string const& r, std::string const& state) {
                  fetchPumping(r + "?code=STALE&state=" + state);
              } },
             { "never back", [](std::string const&, std::string const&) { fnd::RunLoop::main().runFor(301); } } }) {
        SCOPED_TRACE(c.name);
        opened.clear();
        flip(*tab.authBOXSwitch, true);
        ASSERT_TRUE(until([&] { return waiting() != nullptr; }));
        ASSERT_EQ(opened.size(), 1u);
        auto fields = asked();
        c.browser(fields["redirect_uri"], fields["state"]);
        EXPECT_TRUE(until([&] { return waiting() == nullptr && !tab.authBOXSwitch->isOn(); }));
        fnd::RunLoop::main().runFor(1);
        EXPECT_FALSE(tab.authBOXSwitch->isOn());
        EXPECT_FALSE(authorized());
        EXPECT_EQ(alertTitle(), "");
        EXPECT_EQ(fetch(fields["redirect_uri"]).code, CURLE_COULDNT_CONNECT);
    }
}

TEST_F(BoxSignIn, ErrorsOtherThan20000And20002ShowTheBoxAlert)
{
    auto& tab = open();
    // Signed in with a usable refresh token, but the folder request fails.
    svc::BoxSession::shared().setRefreshToken("FAKESECRET-BOX-REFRESH");
    folderStatus = 500;
    flip(*tab.authBOXSwitch, true);
    ASSERT_TRUE(until([&] { return !tab.authBOXSwitch->isOn(); }));
    EXPECT_EQ(alertTitle(), "Box");
    ui::Alert::dismissAllForTesting();
    for (int code : { 20000, 20002 }) {
        tab.boxError(fnd::Status::failure("quiet", code));
        EXPECT_EQ(alertTitle(), "") << code;
    }
    tab.boxError(fnd::Status::failure("The folder cannot be read", 404));
    EXPECT_EQ(alertTitle(), "Box");
}

class EvernoteSignIn : public BrowserSignIn {
public:
    EvernoteSignIn()
    {
        fake.route("GET", "/oauth", [](testing_support::SeenRequest const& r) {
            if (r.params.count("oauth_callback"))
                return testing_support::FakeServiceServer::Reply {
                    200, "oauth_token=FAKESECRET-EN-TEMP&oauth_token_secret=FAKESECRET-EN-TEMP-SECRET", "text/plain"
                };
            if (r.params.at("oauth_verifier") != "FAKESECRET-EN-VERIFIER")
                return testing_support::FakeServiceServer::Reply { 401, "", "text/plain" };
            return testing_support::FakeServiceServer::Reply {
                200, "oauth_token=FAKESECRET-EN-TOKEN&edam_noteStoreUrl=https%3A%2F%2Fnotes.example%2Fshard", "text/plain"
            };
        });
        fake.route("POST", "/edam/user", [this](testing_support::SeenRequest const&) {
            return testing_support::FakeServiceServer::Reply { 200, testing_support::userStoreReply(userField), "application/x-thrift" };
        });
        fake.start();
        sec::KeychainItem(svc::EvernoteSession::kKeychainItem).reset();
        svc::EvernoteSession::resetSharedForTesting();
        svc::EvernoteSession::shared().setSharedSessionWithHost(fake.url(""), "en-key", "FAKESECRET-en-secret");
    }
    ~EvernoteSignIn() override
    {
        sec::KeychainItem(svc::EvernoteSession::kKeychainItem).reset();
        svc::EvernoteSession::resetSharedForTesting();
    }

    // The loopback callback the latest sign-in asked for.
    std::string callback() const
    {
        std::string last;
        for (auto const& r : fake.seen())
            if (r.params.count("oauth_callback"))
                last = r.params.at("oauth_callback");
        return last;
    }

    int userField = 0;
};

TEST_F(EvernoteSignIn, TheBrowsersCallbackAndTheUserTurnTheSwitchOnOtherwiseTheLogSaysWhy)
{
    auto& tab = open();
    struct Case {
        std::string name;
        std::string answer;   // the callback's query; empty: no answer in time
        int userField;
        bool on;
        std::vector<std::string> lines;
    };
    for (auto const& c : std::vector<Case> {
             { "signed in", "oauth_token=FAKESECRET-EN-TEMP&oauth_verifier=FAKESECRET-EN-VERIFIER", 0, true, {} },
             { "the user store refuses", "oauth_token=FAKESECRET-EN-TEMP&oauth_verifier=FAKESECRET-EN-VERIFIER", 1, false,
               { "Error getting user: " } },
             { "declined", "oauth_token=FAKESECRET-EN-TEMP", 0, false,
               { "Error authenticating with Evernote Cloud API: ", "Session not authenticated" } },
             { "another token", "oauth_token=OTHER&oauth_verifier=FAKESECRET-EN-VERIFIER", 0, false,
               { "Error authenticating with Evernote Cloud API: ", "Session not authenticated" } },
             { "never back", "", 0, false,
               { "Error authenticating with Evernote Cloud API: ", "Session not authenticated" } } }) {
        SCOPED_TRACE(c.name);
        svc::EvernoteSession::shared().logout();
        userField = c.userField;
        opened.clear();
        auto const usersAsked = requestsTo("/edam/user");
        testing::internal::CaptureStderr();
        flip(*tab.authEvernoteSwitch, true);
        ASSERT_TRUE(until([&] { return !opened.empty(); }));
        EXPECT_EQ(opened[0], fake.url("/OAuth.action?oauth_token=FAKESECRET-EN-TEMP"));
        std::string const back = callback();
        EXPECT_EQ(back.rfind("http://127.0.0.1:", 0), 0u) << back;
        if (c.answer.empty()) {
            fnd::RunLoop::main().runFor(301);
        } else {
            EXPECT_EQ(fetchPumping(back + "?" + c.answer).status, c.name == "another token" ? 400 : 200);
        }
        if (c.on)
            EXPECT_TRUE(until([&] { return requestsTo("/edam/user") > usersAsked; }));
        else
            EXPECT_TRUE(until([&] { return !tab.authEvernoteSwitch->isOn(); }));
        // The user store's answer and the last log lines.
        for (int i = 0; i < 200; ++i) {
            fnd::RunLoop::main().runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::string const log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tab.authEvernoteSwitch->isOn(), c.on);
        EXPECT_NE(log.find("Session host: " + fake.url("")), std::string::npos) << log;
        for (auto const& line : c.lines)
            EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
        if (c.on) {
            EXPECT_EQ(log.find("Session not authenticated"), std::string::npos) << log;
        }
        for (char const* secret : { "FAKESECRET-EN-TOKEN", "FAKESECRET-EN-TEMP", "FAKESECRET-en-secret", "FAKESECRET-EN-VERIFIER" })
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(EvernoteSignIn, SignOutForgetsTheToken)
{
    auto& tab = open();
    flip(*tab.authEvernoteSwitch, true);
    ASSERT_TRUE(until([&] { return !opened.empty(); })) << fake.seen().size() << " configured "
        << svc::EvernoteSession::shared().isConfigured() << " on " << tab.authEvernoteSwitch->isOn() << " enabled "
        << tab.authEvernoteSwitch->isEnabled();
    EXPECT_EQ(fetchPumping(callback() + "?oauth_token=FAKESECRET-EN-TEMP&oauth_verifier=FAKESECRET-EN-VERIFIER").status, 200);
    ASSERT_TRUE(until([&] { return svc::EvernoteSession::shared().isAuthenticated() && tab.authEvernoteSwitch->isOn(); }));
    EXPECT_EQ(sec::KeychainItem(svc::EvernoteSession::kKeychainItem).data(), "FAKESECRET-EN-TOKEN");
    flip(*tab.authEvernoteSwitch, false);
    EXPECT_FALSE(tab.authEvernoteSwitch->isOn());
    EXPECT_FALSE(svc::EvernoteSession::shared().isAuthenticated());
    EXPECT_FALSE(sec::KeychainItem(svc::EvernoteSession::kKeychainItem).hasData());
}
}
