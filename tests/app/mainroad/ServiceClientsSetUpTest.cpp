/*
 * Launches the phone's app delegate with a service keys file that points Box and Evernote at a
 * fake local server, then checks how the Dropbox, Box, SoundCloud, Evernote, Google and rating
 * clients are set up and used. The fixture resets the shared clients, starts the server, writes
 * the keys file and installs a delegate that takes a snapshot while the main screen is being made.
 * Tests put settings, Keychain items or records in place first and then call launch(), because
 * launching is what reads them. URLs the app opens are collected instead of opened, so a test can
 * take a sign-in's state from them and play the redirect back.
 */
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "../../platform/services/FakeServiceServer.h"
#include "MainScreenFixture.h"
#include "VORNMurmurcase/iPhone/VORNMP3MurmurcaseAppDelegate_iPhone.h"
#include "foundation/Analytics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/BoxSession.h"
#include "services/DriveService.h"
#include "services/DropboxSession.h"
#include "services/EvernoteSession.h"
#include "services/GoogleAuthorization.h"
#include "services/RatePrompt.h"
#include "services/SoundCloudClient.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

using testing_support::FakeServiceServer;

// The redirect scheme the app answers is "db-" followed by this key, so the tests build their
// Dropbox URLs from it.
constexpr char const* kDropboxKey = "dbkey0123456789";
// The mixed case matters: the callback scheme carries the key in lower case, so enKey07 is
// answered under "en-enkey07".
constexpr char const* kEvernoteKey = "enKey07";

// What the clients looked like when the main screen was made.
struct AtMainScreen {
    bool made = false;
    bool listLoaded = false;
    // Starts true, the failing value, so a main screen that was never made cannot pass for one
    // made before the clients were configured.
    bool anyClientConfigured = true;
};

// Hooks the one moment the order test cares about: makeMainScreen() runs inside the launch, so the
// snapshot shows the state at that point and not the state after the launch has ended.
class RecordingDelegate : public VORNMP3MurmurcaseAppDelegate_iPhone {
public:
    AtMainScreen seen;

protected:
    std::shared_ptr<VORNMP3MurmurcaseViewControlleriPhone> makeMainScreen() override
    {
        // The real screen has to be built first, since the snapshot below reads its record list.
        auto screen = VORNMP3MurmurcaseAppDelegate_iPhone::makeMainScreen();
        seen.made = true;
        seen.listLoaded = !screen->i_files.empty();
        // One configured client is enough to make this true, so the test's expectation of false
        // covers all four.
        seen.anyClientConfigured = svc::DropboxSession::shared().isConfigured() || svc::BoxSession::shared().isConfigured()
                                   || svc::SoundCloudClient::shared().isConfigured()
                                   || svc::EvernoteSession::shared().isConfigured();
        return screen;
    }
};

// The phone's delegate launched with a service keys file whose services live on a fake server on 127.0.0.1.
class ServiceClientsSetUp : public MainScreenTest {
protected:
    // The base fixture has already made the sandbox when this body runs. The shared clients and
    // the application are process-wide, so they are reset before the delegate and the URL opener
    // are installed, or an earlier test's state would leak in.
    ServiceClientsSetUp()
    {
        resetClients();
        ui::Application::resetForTesting();
        ui::Application::shared().setDelegate(&m_delegate);
        // Answering true tells the caller that the URL was opened, so a sign-in goes on as if a
        // browser had come up, while the test keeps the URL.
        ui::Application::shared().setURLOpener([this](std::string const& url) {
            m_opened.push_back(url);
            return true;
        });
        // Plays a token endpoint that rotates refresh tokens: refresh-1 buys access-2 and
        // refresh-2, and another token or grant type gets a 400. The successor differs from the
        // token sent, so a test can tell whether the new one was stored.
        m_server.route("POST", "/oauth2/token", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
            if (r.params.at("grant_type") == "refresh_token" && r.params.at("refresh_token") == "FAKESECRET-refresh-1")
                return { 200, R"({"access_token":"FAKESECRET-access-2","refresh_token":"FAKESECRET-refresh-2","expires_in":3600})" };
            return { 400, R"({"error":"invalid_grant"})" };
        });
        m_server.route("GET", "/2.0/folders/0", [](testing_support::SeenRequest const&) -> FakeServiceServer::Reply {
            return { 200, R"({"type":"folder","id":"0"})" };
        });
        // The temporary token of the Evernote sign-in. The callback URL in the OpenURL test has to
        // carry the same FAKESECRET-temp-1 to be accepted.
        m_server.route("GET", "/oauth", [](testing_support::SeenRequest const&) -> FakeServiceServer::Reply {
            return { 200, "oauth_token=FAKESECRET-temp-1&oauth_token_secret=FAKESECRET-temp-secret", "text/plain" };
        });
        // The server starts before writeKeys(), which writes the server's own URLs into the keys
        // file.
        m_server.start();
        writeKeys();
    }
    // The application holds a plain pointer to m_delegate, which is destroyed right after this
    // body, so the pointer is cleared here.
    ~ServiceClientsSetUp() override
    {
        ui::Alert::dismissAllForTesting();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::resetForTesting();
        resetClients();
        ::unsetenv("MURMURCASE_SERVICE_KEYS");
    }

    // The clients are singletons that outlive a test. Resetting them drops configuration and
    // tokens, which also lets one test go through several launches that each start from nothing.
    static void resetClients()
    {
        svc::DropboxSession::resetSharedForTesting();
        svc::BoxSession::resetSharedForTesting();
        svc::SoundCloudClient::resetSharedForTesting();
        svc::EvernoteSession::resetSharedForTesting();
        svc::RatePrompt::resetSharedForTesting();
    }

    // Writes the keys as JSON into the test's temporary directory and names that file in an
    // environment variable, so it has to run before launch(). The Evernote host and the two Box
    // URLs lead to the fake server.
    void writeKeys()
    {
        std::string const path = m_dir.path() + "/service-keys.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is published.
        std::ofstream(path) << R"({"analytics":"ANALYTICSKEY00000000X","dropboxAppKey":")" << kDropboxKey
                            << R"(","boxClientId":"boxclientidboxclientidboxclient1","boxClientSecret":"BoxSecretBoxSecretBoxSecretBox01",)"
                            << R"("soundCloudClientId":"0123456789abcdef0123456789abcdef","soundCloudClientSecret":"fedcba9876543210fedcba9876543210",)"
                            << R"("evernoteConsumerKey":")" << kEvernoteKey << R"(","evernoteConsumerSecret":"0a1b2c3d4e5f6a7b",)"
                            << R"("evernoteHost":")" << m_server.url("") << R"(","appStoreId":"123456789",)"
                            << R"("boxApiURL":")" << m_server.url("/2.0") << R"(","boxTokenURL":")"
                            << m_server.url("/oauth2/token") << R"("})";
        ::setenv("MURMURCASE_SERVICE_KEYS", path.c_str(), 1);
    }

    void launch()
    {
        ui::Application::shared().launch();
        settleNetwork();
    }
    // Background work is waited for first and the main loop is drained second, so that results
    // handed back to the main loop have been handled when the test looks at them.
    static void settleNetwork()
    {
        fnd::waitUntilIdle();
        fnd::RunLoop::main().runUntilIdle();
    }

    // Gives each request as method and path, such as "POST /oauth2/token", in the order of the
    // server's record, so tests can compare whole sequences.
    std::vector<std::string> requestPaths() const
    {
        std::vector<std::string> paths;
        for (auto const& r : m_server.seen())
            paths.push_back(r.method + " " + r.path);
        return paths;
    }

    RecordingDelegate m_delegate;
    FakeServiceServer m_server;
    // Kept in the order of opening; tests rely on that order to tell which URL belongs to which
    // sign-in.
    std::vector<std::string> m_opened;
};

std::string param(std::string const& url, std::string const& name)
{
    auto start = url.find(name + "=");
    if (start == std::string::npos)
        return {};
    start += name.size() + 1;
    // For the last parameter find returns npos, and the huge count that results is clamped by
    // substr to the end of the string.
    return url.substr(start, url.find('&', start) - start);
}

TEST_F(ServiceClientsSetUp, MainScreenExistsBeforeAnyClientIsConfigured)
{
    // Has to exist before the launch, because a non-empty list is the proof that the records were
    // loaded while the screen was being made.
    writeWav("one.wav", 300);
    launch();

    ASSERT_TRUE(m_delegate.seen.made);
    EXPECT_TRUE(m_delegate.seen.listLoaded) << "the record list is loaded when the screen is made";
    EXPECT_FALSE(m_delegate.seen.anyClientConfigured);
    // The same clients that were unconfigured in the snapshot are configured now, which places
    // their set-up after the making of the screen but still within the launch.
    EXPECT_TRUE(svc::DropboxSession::shared().isConfigured());
    EXPECT_TRUE(svc::BoxSession::shared().isConfigured());
    EXPECT_TRUE(svc::SoundCloudClient::shared().isConfigured());
    EXPECT_EQ(svc::SoundCloudClient::shared().redirectURL(), "vornmurmurcase://oauth");
    EXPECT_TRUE(svc::EvernoteSession::shared().isConfigured());
    EXPECT_EQ(svc::RatePrompt::shared().appStoreID(), "123456789");
    EXPECT_EQ(svc::RatePrompt::shared().significantEventsUntilPrompt(), 2);
}

// Two launches, one with a stored refresh token and one without. With a token the launch trades it
// in, asks for the root folder and stores the successor; without one it must send nothing and
// store nothing.
TEST_F(ServiceClientsSetUp, KeptRefreshTokenReachesTheBoxSessionAndItsSuccessorIsKept)
{
    struct Case { std::string kept; std::vector<std::string> requests; std::string keptAfter; };
    for (auto const& c : std::vector<Case> {
             { "FAKESECRET-refresh-1", { "POST /oauth2/token", "GET /2.0/folders/0" }, "FAKESECRET-refresh-2" },
             { "", {}, "" } }) {
        SCOPED_TRACE(c.kept);
        sec::KeychainItem("box_api_refresh_token").reset();
        if (!c.kept.empty()) {
            ASSERT_TRUE(sec::KeychainItem("box_api_refresh_token").setData(c.kept));
        }
        // Without this the second case would still find the Box session that the first case
        // authorized.
        resetClients();
        // The server's record grows across the cases, so only requests from this index on belong
        // to the current launch: 0 for the first case, and 2 for the second after the first one's
        // two requests.
        auto const before = m_server.seen().size();
        RecordingDelegate delegate;
        ui::Application::resetForTesting();
        ui::Application::shared().setDelegate(&delegate);
        ui::Application::shared().launch();
        settleNetwork();

        auto paths = requestPaths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + std::ptrdiff_t(before), paths.end()), c.requests);
        if (!c.requests.empty()) {
            EXPECT_EQ(m_server.seen()[before].params.at("refresh_token"), c.kept);
        }
        sec::KeychainItem const kept("box_api_refresh_token");
        EXPECT_EQ(kept.data(), c.keptAfter);
        // The service attribute is there only when an item was written, so an empty one confirms
        // that the launch without a token left the Keychain alone.
        EXPECT_EQ(kept.attribute("service"), c.keptAfter.empty() ? "" : "VORNMurmurcase");
        EXPECT_EQ(svc::BoxSession::shared().refreshToken(), c.keptAfter);
        // The delegate is local to this round, so the application has to let go of it before it
        // goes out of scope.
        ui::Application::shared().setDelegate(nullptr);
        ui::Alert::dismissAllForTesting();
    }
}

// Logging out overwrites the tokens with marker strings, in the session and in the Keychain,
// rather than removing them. The stored item therefore stays present, and its content is what
// tells that the user logged out.
TEST_F(ServiceClientsSetUp, LogoutFromBoxWritesTheInvalidValues)
{
    ASSERT_TRUE(sec::KeychainItem("box_api_refresh_token").setData("FAKESECRET-refresh-1"));
    launch();
    // Needed for the later check to mean anything: a session that never got authorized would also
    // report false after the logout.
    ASSERT_TRUE(svc::BoxSession::shared().isAuthorized());

    m_delegate.logoutFromBox();

    auto& box = svc::BoxSession::shared();
    EXPECT_EQ(box.accessToken(), "INVALID_ACCESS_TOKEN");
    EXPECT_EQ(box.accessTokenExpiration().unix(), 0.0);
    EXPECT_EQ(box.refreshToken(), "INVALID_REFRESH_TOKEN");
    EXPECT_FALSE(box.isAuthorized());
    sec::KeychainItem const kept("box_api_refresh_token");
    EXPECT_EQ(kept.data(), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(kept.attribute("service"), "VORNMurmurcase");
}

// The three ways of being opened with an URL, each given every kind of URL.
TEST_F(ServiceClientsSetUp, OpenURLFormsTakeEachURLByItsOwnSteps)
{
    launch();
    std::string const inboxFile = writeFile("Inbox/talk.mp3", "x");
    int imports = 0;
    // The observer captures the local counter by reference, so it is removed at the end of the
    // test, before the counter goes away.
    fnd::NotificationCenter::defaultCenter().addObserver(this, "ImportFile", [&](fnd::Notification const&) { ++imports; });

    // The values index Case::answers, so their order has to match the order of the three booleans
    // in the table.
    enum Form { Options, SourceApplication, HandleOpenURL };
    struct Case {
        std::string name;
        std::string url;        // GSTATE, DSTATE: the running Google and Dropbox states
        bool answers[3];        // per form
        // Separate from the answer: the inbox file is imported although all three forms answer
        // false for it.
        bool imports;
    };
    // The forms differ on purpose. The Google and Evernote redirects are taken by the first two
    // forms only, the Dropbox redirect by all three. A foreign Dropbox key or a foreign Evernote
    // token is refused everywhere, and a file URL leads to an import only if the file exists.
    std::vector<Case> const cases {
        { "Google redirect", "com.example.app:/oauthredirect?error=access_denied&state=GSTATE", { true, true, false }, false },
        { "Dropbox redirect", std::string("db-") + kDropboxKey + "://2/token#access_token=FAKESECRET-dropbox-token&state=DSTATE",
          { true, true, true }, false },
        { "Dropbox redirect of another app key", "db-otherkey000000://2/token#access_token=t&state=DSTATE",
          { false, false, false }, false },
        { "Evernote callback", "en-enkey07://response?oauth_token=FAKESECRET-temp-1&oauth_verifier=", { true, true, false }, false },
        { "Evernote scheme, another sign-in", "en-enkey07://response?oauth_token=forged&oauth_verifier=v",
          { false, false, false }, false },
        { "inbox file", "file://" + inboxFile, { false, false, false }, true },
        { "missing file", "file://" + docs() + "/Inbox/missing.mp3", { false, false, false }, false },
        { "anything else", "https://example.org/x", { false, false, false }, false },
    };
    auto& app = ui::Application::shared();
    for (Form form : { Options, SourceApplication, HandleOpenURL }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name + " in form " + std::to_string(int(form)));
            // The screen's import takes the file out of the inbox: each form is handed a fresh one.
            if (!fnd::FileManager::exists(inboxFile))
                writeFile("Inbox/talk.mp3", "x");
            // A running sign-in for each service.
            m_opened.clear();
            svc::GoogleAuthorizationRequest request;
            request.clientID = "google-client";
            request.redirectURL = "com.example.app:/oauthredirect";
            request.authorizationEndpoint = m_server.url("/auth");
            auto flow = svc::GoogleAuthorizationFlow::present(request, [&](std::string const& u) { return app.openURL(u); },
                                                              {});
            ASSERT_TRUE(flow);
            // The delegate needs the running flow to hand the redirect to; without one the Google
            // URL would have nobody to finish it.
            m_delegate.setCurrentAuthorizationFlow(flow);
            ASSERT_TRUE(svc::DropboxSession::shared().authorize([&](std::string const& u) { return app.openURL(u); }));
            svc::EvernoteSession::shared().authenticate([&](std::string const& u) { return app.openURL(u); }, {});
            // Evernote opens its page only after it has fetched a temporary token from the server,
            // so its URL arrives here. That makes the order Google, Dropbox, Evernote, which the
            // indexes 0 and 1 below depend on.
            settleNetwork();
            ASSERT_EQ(m_opened.size(), 3u);
            std::string url = c.url;
            // A redirect is matched by the state of its own sign-in, so the marks in the table are
            // replaced with the states just read from the opened URLs. Both marks are six
            // characters long, which is the length replaced below.
            for (auto [mark, state] : { std::pair { "GSTATE", param(m_opened[0], "state") },
                                        std::pair { "DSTATE", param(m_opened[1], "state") } }) {
                if (auto at = url.find(mark); at != std::string::npos)
                    url.replace(at, 6, state);
            }
            imports = 0;

            // The first form goes through the application, the other two call the delegate's
            // methods directly.
            bool answer = form == Options             ? app.handleOpenURL(url)
                          : form == SourceApplication ? m_delegate.openURL_sourceApplication(app, url, "other.app", {})
                                                      : m_delegate.handleOpenURL(app, url);
            EXPECT_EQ(answer, c.answers[form]);
            if (c.name == "Google redirect") {
                // The flow ends even though the redirect reports access_denied. In the third form,
                // which does not take the URL, it has to stay in place.
                EXPECT_EQ(m_delegate.currentAuthorizationFlow == nullptr, c.answers[form]) << "a finished flow is forgotten";
            }
            if (c.name == "Dropbox redirect") {
                EXPECT_EQ(svc::DropboxSession::shared().accessToken(), "FAKESECRET-dropbox-token");
            }
            // The import is delayed by about a second: 0.9 s must show nothing, and 0.9 + 0.2 =
            // 1.1 s must show exactly one for the inbox file.
            fnd::RunLoop::main().runFor(0.9);
            EXPECT_EQ(imports, 0) << "nothing imported before a second";
            fnd::RunLoop::main().runFor(0.2);
            EXPECT_EQ(imports, c.imports ? 1 : 0);
            // Both sign-ins are undone so that the next round cannot pass on this round's token or
            // flow.
            svc::DropboxSession::shared().unlink();
            m_delegate.setCurrentAuthorizationFlow(nullptr);
        }
    }
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
}

// Walks through launch, token refresh, a Dropbox sign-in and a Box logout, then searches the
// captured log and the analytics file for every key, token and state that was in play.
TEST_F(ServiceClientsSetUp, NoKeyTokenOrRedirectReachesTheLogOrTheAnalytics)
{
    ASSERT_TRUE(sec::KeychainItem("box_api_refresh_token").setData("FAKESECRET-refresh-1"));
    ::testing::internal::CaptureStderr();
    launch();
    auto& app = ui::Application::shared();
    svc::DropboxSession::shared().authorize([&](std::string const& u) { return app.openURL(u); });
    // The Dropbox page is the last one opened. Its state counts as a secret too and joins the list
    // below.
    std::string const state = param(m_opened.back(), "state");
    bool const taken = app.handleOpenURL(std::string("db-") + kDropboxKey + "://2/token#access_token=FAKESECRET-dropbox-token&state="
                                         + state);
    m_delegate.logoutFromBox();
    std::string const log = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(taken);
    // Shows that the capture worked and the redirect was logged, so the absence of secrets is not
    // just an empty log.
    EXPECT_NE(log.find("Dropbox sign-in redirect"), std::string::npos) << "the diagnostic line is written";
    std::ifstream events(fnd::Analytics::eventsFile());
    std::string const analytics((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
    // The state is passed as c_str() because the braces need elements of one type, and the others
    // are character pointers.
    for (std::string secret : { "ANALYTICSKEY00000000X", kDropboxKey, "boxclientidboxclientidboxclient1",
                                "BoxSecretBoxSecretBoxSecretBox01", "fedcba9876543210fedcba9876543210",
                                "0123456789abcdef0123456789abcdef", "0a4ae15e6f029f45", "FAKESECRET-refresh-1", "FAKESECRET-refresh-2",
                                "FAKESECRET-access-2", "FAKESECRET-dropbox-token", state.c_str() }) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
        EXPECT_EQ(analytics.find(secret), std::string::npos);
    }
}

TEST_F(ServiceClientsSetUp, UncaughtExceptionReportsTheLibraryMode)
{
    // The fast style forks the running process, so the child inherits the launched application and
    // its handler along with the sandbox.
    GTEST_FLAG_SET(death_test_style, "fast");
    launch();
    // Set after the launch, so the "isIcloud: 1" in the report shows that the setting is read when
    // the exception is handled.
    fnd::UserDefaults::standard().setBool("isIcloud", true);
    EXPECT_DEATH(
        {
            try {
                throw std::runtime_error("boom");
            } catch (...) {
                // Terminating inside the handler keeps the exception current. Letting it leave the
                // statement would make the death test fail, since the statement would have thrown
                // instead of dying.
                std::terminate();
            }
        },
        "");
    // The child wrote the report before it died; the parent finds it because both use the same
    // file.
    std::ifstream events(fnd::Analytics::eventsFile());
    std::string const analytics((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
    EXPECT_NE(analytics.find(R"("error":"UncaughtEx")"), std::string::npos) << analytics;
    EXPECT_NE(analytics.find(R"("message":"isIcloud: 1")"), std::string::npos) << analytics;
}

// Three kinds of Keychain content: a valid authorization, nothing at all, and text that does not
// parse. Only the first may authorize the drive service, and the bad text must end as unauthorized
// rather than as an error.
TEST_F(ServiceClientsSetUp, DriveServiceTakesTheKeptGoogleAuthorization)
{
    struct Case { std::string kept; bool authorized; };
    // The expiry, 2,000,000,000 seconds after 1970, falls in 2033.
    svc::GoogleAuthorization const good { "FAKESECRET-g-access", "FAKESECRET-g-refresh", fnd::Date::fromUnix(2'000'000'000), "drive" };
    for (auto const& c : std::vector<Case> { { good.toKeychainData(), true }, { "", false }, { "not json", false } }) {
        SCOPED_TRACE(c.kept);
        sec::KeychainItem item("GoogleAuthorization");
        item.reset();
        if (!c.kept.empty()) {
            ASSERT_TRUE(item.setData(c.kept));
        }
        // The drive service is shared between the cases, so the first case's authorization would
        // otherwise make the later ones look authorized.
        svc::DriveService::shared().setAuthorizer(std::nullopt);
        make().loadDriveAuthorization();
        EXPECT_EQ(VORNMP3MurmurcaseViewControlleriPhone::driveService().isAuthorized(), c.authorized);
        if (c.authorized) {
            EXPECT_EQ(VORNMP3MurmurcaseViewControlleriPhone::driveService().authorizer()->refreshToken, "FAKESECRET-g-refresh");
        }
        m_screen.reset();
    }
}

TEST_F(ServiceClientsSetUp, RatePromptStaysHiddenWhileTheLockIsOn)
{
    // Five stored events are more than the two the prompt waits for, so the lock alone keeps it
    // hidden.
    fnd::UserDefaults::standard().setInteger(svc::RatePrompt::kEventsKey, 5);
    fnd::UserDefaults::standard().setBool("isLock", true);
    launch();
    auto& app = ui::Application::shared();
    // Going to the background and back counts as entering the foreground, which is when the prompt
    // gets its chance.
    app.enterBackground();
    app.becomeActive();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(ui::Alert::topmost(), nullptr);

    fnd::UserDefaults::standard().setBool("isLock", false);
    app.enterBackground();
    app.becomeActive();
    fnd::RunLoop::main().runUntilIdle();
    ASSERT_NE(ui::Alert::topmost(), nullptr) << "entering the foreground reports to the prompt";
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("Rate It Now"));
    // The number comes from appStoreId in the keys file. Comparing the whole list also shows that
    // nothing else was opened.
    EXPECT_EQ(m_opened, std::vector<std::string> { "https://apps.apple.com/app/id123456789" });
}

}
