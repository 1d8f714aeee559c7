/*
 * Exercises the sign-in clients for Dropbox, SoundCloud, Evernote, Google and Box against a local
 * fake server. A typical test starts a sign-in with an opener that records the page address, takes
 * the random state out of it, and hands the client a redirect built from a table row. It then
 * waits for background work to finish and compares the answer, the stored token and the requests
 * the server saw. Clients report through completions or notifications that arrive during that
 * wait, so results are read after it. Rows reset the keychain item or start a new session so that
 * no token carries over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "FakeServiceServer.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "security/Keychain.h"
#include "services/BoxSession.h"
#include "services/DropboxSession.h"
#include "services/EvernoteSession.h"
#include "services/GoogleAuthorization.h"
#include "services/SoundCloudClient.h"
#include "services/detail/Url.h"
#include "support/TempDir.h"

namespace {

using testing_support::FakeServiceServer;
using testing_support::TempDir;

constexpr char const* kAppKey = "k3y0fdropbox0ab";

// The field `name` of an URL's query as written (still percent-encoded), read by a pattern of the test's own
// rather than the clients' parser.
std::string param(std::string const& url, std::string const& name)
{
    // The name must follow a ? or &, so asking for "state" does not match inside a longer field
    // name that ends in it. The value stops at the next & or #, and a missing field gives an empty
    // string.
    std::smatch m;
    if (!std::regex_search(url, m, std::regex("[?&]" + name + "=([^&#]*)")))
        return {};
    return m[1].str();
}

// The URL with its random state (32 hexadecimal digits) written as STATE, for comparing with a literal.
std::string masked(std::string const& url)
{
    // A state of another length, or one with capital letters, is left as it is, so the comparison
    // with the literal also checks the form of the state.
    return std::regex_replace(url, std::regex("state=[0-9a-f]{32}"), "state=STATE");
}

// Shared ground for the client tests: a temporary directory as sandbox, a fake server that each
// test gives its routes and then starts, a list of opened pages and a counter per notification
// name.
class ServiceClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        fnd::Locations::setSandboxForTesting(dir.path());
        fnd::RunLoop::resetMainForTesting(true);
    }
    void TearDown() override
    {
        // The observers write into this fixture's counters, so they have to be gone before the
        // fixture is destroyed.
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        fnd::Locations::setSandboxForTesting("");
    }

    // An opener that keeps what it was asked to open.
    std::function<bool(std::string const&)> opener()
    {
        // Returning true tells the client that the page was opened, although nothing was.
        return [this](std::string const& url) {
            opened.push_back(url);
            return true;
        };
    }

    int countPosts(std::string const& name, void const* object)
    {
        // The observer keeps a reference to the map's entry. Entries of a std::map stay in place
        // when others are added, but clearing the map destroys them, so tests that clear it remove
        // their observers first. The lookup also creates the entry, so a notification that is
        // never posted reads as 0.
        auto& count = posts[name];
        // The object limits counting to notifications from that one session.
        fnd::NotificationCenter::defaultCenter().addObserver(this, name, [&count](fnd::Notification const&) { ++count; },
                                                             object);
        return 0;
    }

    TempDir dir;
    FakeServiceServer server;
    std::vector<std::string> opened;
    std::map<std::string, int> posts;
};

// Pieces are compared before any decoding: "b=x%20y" stays as written, the scheme is lower-cased
// and the port remains part of the host. The first # ends the query, so "q=a#b?c" splits into the
// query "q=a" and the fragment "b?c".
TEST(ServiceUrl, PiecesAreReadAsWrittenAndMalformedAddressesRefused)
{
    struct Case {
        std::string text;
        bool ok;
        std::string scheme = {}, host = {}, path = {}, query = {}, fragment = {};
        bool authority = false;
    };
    for (auto const& c : std::vector<Case> {
             { "HTTPS://api.example:8443/2/files?a=1&b=x%20y#frag", true, "https", "api.example:8443", "/2/files",
               "a=1&b=x%20y", "frag", true },
             { "db-k3y://2/token#access_token=t&state=s", true, "db-k3y", "2", "/token", "", "access_token=t&state=s",
               true },
             { "vornmurmurcase://oauth?code=c", true, "vornmurmurcase", "oauth", "", "code=c", "", true },
             { "mailto:a@example.org?subject=Hi", true, "mailto", "", "a@example.org", "subject=Hi", "", false },
             { "x:/only/path", true, "x", "", "/only/path", "", "", false },
             { "https://host?q=a#b?c", true, "https", "host", "", "q=a", "b?c", true },
             { "", false }, { "no scheme", false }, { "://host/path", false }, { "1http://host", false },
             { "ht tp://host", false }, { "h_t://host", false }, { ":", false }, { "/just/a/path", false } }) {
        SCOPED_TRACE(c.text);
        auto url = svc::detail::Url::parse(c.text);
        // A row that must be refused ends after this check, since there are no pieces to compare.
        ASSERT_EQ(url.has_value(), c.ok);
        if (!url)
            continue;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
        EXPECT_EQ(url->hasAuthority, c.authority);
    }
    // Form decoding turns both %20 and + into a space and keeps the first of two equal names. A
    // broken escape is left as text: "%zz" and "%4" survive, while "%41" becomes "A".
    struct Form { std::string text; std::map<std::string, std::string> fields; };
    for (auto const& f : std::vector<Form> {
             { "a=1&b=x%20y&c=+plus+", { { "a", "1" }, { "b", "x y" }, { "c", " plus " } } },
             { "a=first&a=second", { { "a", "first" } } },
             { "bad=%zz&cut=%4&end=%41", { { "bad", "%zz" }, { "cut", "%4" }, { "end", "A" } } },
             { "", {} } }) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(svc::detail::parseForm(f.text), f.fields);
    }
}

// A redirect has to match in scheme, which contains the app key, in host and path, and in state. A
// refusal by the user that carries the right state is still the session's own redirect and gives
// NotLinked, while a mismatch gives NotOurs.
TEST_F(ServiceClients, DropboxTakesOnlyItsOwnRedirectWithTheRunningState)
{
    struct Case { std::string url; svc::DropboxSession::Redirect result; std::string stored; };
    using R = svc::DropboxSession::Redirect;
    std::string const key = kAppKey;
    for (auto const& c : std::vector<Case> {
             { "db-" + key + "://2/token#access_token=FAKESECRET-tok1&token_type=bearer&uid=42&state=STATE", R::Linked,
               "FAKESECRET-tok1" },
             { "db-" + key + "://2/token#error=access_denied&state=STATE", R::NotLinked, "" },
             { "db-otherappkey00000://2/token#access_token=FAKESECRET-tok1&state=STATE", R::NotOurs, "" },
             { "db-" + key + "://2/token#access_token=FAKESECRET-tok1&state=forged", R::NotOurs, "" },
             { "db-" + key + "://2/token#access_token=FAKESECRET-tok1", R::NotOurs, "" },
             { "db-" + key + "://1/connect#access_token=FAKESECRET-tok1&state=STATE", R::NotOurs, "" },
             { "https://www.dropbox.com/2/token#access_token=FAKESECRET-tok1&state=STATE", R::NotOurs, "" },
             { "not a url", R::NotOurs, "" } }) {
        SCOPED_TRACE(c.url);
        // The token is kept in the keychain, not just in the session, so without this reset a row
        // could appear linked through the token of the row before.
        sec::KeychainItem(svc::DropboxSession::kKeychainItem).reset();
        svc::DropboxSession session;
        session.setupWithAppKey(key);
        opened.clear();
        ASSERT_TRUE(session.authorize(opener()));
        ASSERT_EQ(opened.size(), 1u);
        // The whole address is compared, so the order of the fields and the encoding of the
        // redirect address, where "://2/token" becomes "%3A%2F%2F2%2Ftoken", are fixed as well.
        EXPECT_EQ(masked(opened[0]), "https://www.dropbox.com/oauth2/authorize?client_id=k3y0fdropbox0ab"
                                     "&response_type=token&redirect_uri=db-k3y0fdropbox0ab%3A%2F%2F2%2Ftoken&state=STATE");
        std::string url = c.url;
        // Puts the state of this sign-in where the row says STATE. Rows with a forged state or
        // none go through unchanged.
        if (auto at = url.find("STATE"); at != std::string::npos)
            url.replace(at, 5, param(opened[0], "state"));

        EXPECT_EQ(session.handleRedirectURL(url), c.result);
        // Only the row that stores a token may leave the session linked; for the others both the
        // flag and the token must be empty.
        EXPECT_EQ(session.isLinked(), !c.stored.empty());
        EXPECT_EQ(session.accessToken(), c.stored);
        // A redirect is good for one sign-in only.
        EXPECT_EQ(session.handleRedirectURL(url), R::NotOurs);
    }
}

// Covers the two ways in which no sign-in is running: a session that was never given an app key,
// and one that has its key but was never asked to authorize.
TEST_F(ServiceClients, DropboxWithoutAppKeyOrSignInTakesNothing)
{
    svc::DropboxSession unconfigured;
    EXPECT_FALSE(unconfigured.authorize(opener()));
    EXPECT_TRUE(opened.empty());
    // Scheme and state are empty here, just like the values an unconfigured session has. Empty
    // must not count as equal to empty, or a made-up redirect would be taken.
    EXPECT_EQ(unconfigured.handleRedirectURL("db-://2/token#access_token=t&state="), svc::DropboxSession::Redirect::NotOurs);

    svc::DropboxSession session;
    session.setupWithAppKey(kAppKey);
    EXPECT_EQ(session.handleRedirectURL(std::string("db-") + kAppKey + "://2/token#access_token=t&state="),
              svc::DropboxSession::Redirect::NotOurs)
        << "no sign-in is running";
    EXPECT_FALSE(session.isLinked());

    // The item is written behind the session's back. isLinked() must notice it, so the keychain
    // decides and not a flag in memory; unlink() then has to remove the item itself.
    ASSERT_TRUE(sec::KeychainItem(svc::DropboxSession::kKeychainItem).setData("kept"));
    EXPECT_TRUE(session.isLinked());
    session.unlink();
    EXPECT_FALSE(session.isLinked());
    EXPECT_FALSE(sec::KeychainItem(svc::DropboxSession::kKeychainItem).hasData());
}

// The redirect brings a code, not a token, so taking it and succeeding are separate results. A
// wrong code is taken and then fails at the server; a wrong state, host or scheme is not taken at
// all.
TEST_F(ServiceClients, SoundCloudExchangesTheCodeOfItsOwnRedirect)
{
    // The server accepts one pair of code and client secret, so the token in its answer shows that
    // both were sent.
    server.route("POST", "/oauth/token", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
        if (r.params.at("code") != "FAKESECRET-sc-code" || r.params.at("client_secret") != "FAKESECRET-sc-secret")
            return { 401, "{}" };
        return { 200, R"({"access_token":"FAKESECRET-sc-token","scope":"*"})" };
    });
    server.start();
    struct Case { std::string url; bool taken; bool ok; };
    for (auto const& c : std::vector<Case> { { "vornmurmurcase://oauth?code=FAKESECRET-sc-code&state=STATE", true, true },
                                             { "vornmurmurcase://oauth?code=bad&state=STATE", true, false },
                                             { "vornmurmurcase://oauth?error=access_denied&state=STATE", true, false },
                                             { "vornmurmurcase://oauth?code=FAKESECRET-sc-code&state=forged", false, false },
                                             { "vornmurmurcase://other?code=FAKESECRET-sc-code&state=STATE", false, false },
                                             { "othermurmurcase://oauth?code=FAKESECRET-sc-code&state=STATE", false, false } }) {
        SCOPED_TRACE(c.url);
        sec::KeychainItem(svc::SoundCloudClient::kKeychainItem).reset();
        svc::SoundCloudClient client;
        client.setClientID("sc-id", "FAKESECRET-sc-secret", "vornmurmurcase://oauth");
        client.setTokenURL(server.url("/oauth/token"));
        opened.clear();
        // Empty until the completion runs, which tells "not called" apart from "called with a
        // failure".
        std::optional<fnd::Status> result;
        ASSERT_TRUE(client.requestAccess(opener(), [&](fnd::Status s) { result = s; }));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(param(opened[0], "redirect_uri"), "vornmurmurcase%3A%2F%2Foauth");
        std::string url = c.url;
        if (auto at = url.find("STATE"); at != std::string::npos)
            url.replace(at, 5, param(opened[0], "state"));

        // The answer comes at once and says only whether the address was the client's own. How the
        // exchange ended is known after the wait below.
        EXPECT_EQ(client.handleRedirectURL(url), c.taken);
        fnd::waitUntilIdle();
        // A redirect that was not taken must leave the completion uncalled, as the sign-in is
        // still waiting for the right one.
        EXPECT_EQ(result.has_value(), c.taken);
        if (result) {
            EXPECT_EQ(result->ok, c.ok);
            // Refused by SoundCloud or declined by the user: code 1.
            EXPECT_EQ(result->code, c.ok ? 0 : 1) << result->message;
        }
        EXPECT_EQ(client.hasAccount(), c.ok);
        EXPECT_EQ(client.accessToken(), c.ok ? "FAKESECRET-sc-token" : "");
    }
}

// The second request comes while the first one's code is already being exchanged. The first
// completion must then report a failure, and the token the server hands out for it must not be
// stored.
TEST_F(ServiceClients, SoundCloudSignInStartedAgainDropsTheEarlierExchange)
{
    server.route("POST", "/oauth/token", [](testing_support::SeenRequest const&) -> FakeServiceServer::Reply {
        return { 200, R"({"access_token":"FAKESECRET-sc-token","scope":"*"})" };
    });
    server.start();
    sec::KeychainItem(svc::SoundCloudClient::kKeychainItem).reset();
    svc::SoundCloudClient client;
    client.setClientID("sc-id", "FAKESECRET-sc-secret", "vornmurmurcase://oauth");
    client.setTokenURL(server.url("/oauth/token"));
    std::vector<std::string> results;
    ASSERT_TRUE(client.requestAccess(opener(), [&](fnd::Status s) { results.push_back(s.ok ? "first ok" : "first failed"); }));
    ASSERT_TRUE(client.handleRedirectURL("vornmurmurcase://oauth?code=FAKESECRET-sc-code&state=" + param(opened.back(), "state")));
    ASSERT_TRUE(client.requestAccess(opener(), [&](fnd::Status s) { results.push_back(s.ok ? "second ok" : "second failed"); }));
    fnd::waitUntilIdle();
    // The list holds one entry: the first sign-in ends exactly once, and the second has not ended
    // because no redirect came for it.
    EXPECT_EQ(results, std::vector<std::string> { "first failed" }) << "the second waits for its own redirect";
    EXPECT_FALSE(client.hasAccount());
}

// Evernote's sign-in goes to the server twice: for a temporary token before the page opens, and
// for the real token once the callback brings a verifier. The callback is recognised by its
// scheme, "en-" plus the consumer key, and by the temporary token, which does the job the state
// does elsewhere.
TEST_F(ServiceClients, EvernoteTakesTheCallbackOfItsRunningSignIn)
{
    server.route("GET", "/oauth", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
        // Both steps use the same path; the presence of oauth_callback marks the first.
        if (r.params.count("oauth_callback"))
            return { 200,
                     "oauth_token=FAKESECRET-temp-1&oauth_token_secret=FAKESECRET-temp-secret"
                     "&oauth_callback_confirmed=true",
                     "text/plain" };
        // In OAuth's plain-text signature the consumer secret and the token secret are joined by
        // &. Matching it shows that the secret from the first step was kept for the second.
        if (r.params.at("oauth_verifier") == "FAKESECRET-v-good"
            && r.params.at("oauth_signature") == "FAKESECRET-en-secret&FAKESECRET-temp-secret")
            return { 200, "oauth_token=FAKESECRET-auth-token&oauth_token_secret=&edam_noteStoreUrl=https%3A%2F%2Fnotes%2Fshard",
                     "text/plain" };
        return { 401, "", "text/plain" };
    });
    server.start();
    struct Case { std::string url; bool taken; bool ok; };
    std::string const temp = "oauth_token=FAKESECRET-temp-1";
    for (auto const& c : std::vector<Case> {
             { "en-key1234://response?" + temp + "&oauth_verifier=FAKESECRET-v-good", true, true },
             { "en-key1234://response?" + temp + "&oauth_verifier=v-bad", true, false },
             { "en-key1234://response?" + temp, true, false },
             { "en-key1234://response?oauth_token=forged&oauth_verifier=FAKESECRET-v-good", false, false },
             { "en-other99://response?" + temp + "&oauth_verifier=FAKESECRET-v-good", false, false } }) {
        SCOPED_TRACE(c.url);
        sec::KeychainItem(svc::EvernoteSession::kKeychainItem).reset();
        svc::EvernoteSession session;
        session.setSharedSessionWithHost(server.url(""), "key1234", "FAKESECRET-en-secret");
        opened.clear();
        std::optional<fnd::Status> result;
        session.authenticate(opener(), [&](fnd::Status s) { result = s; });
        // The page address contains the temporary token, so nothing is opened until the first
        // request has been answered.
        fnd::waitUntilIdle();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(param(opened[0], "oauth_token"), "FAKESECRET-temp-1");

        // A callback without a verifier still belongs to this sign-in: it is taken, and the
        // sign-in ends as a failure. One with a foreign token or another key's scheme leaves it
        // running.
        EXPECT_EQ(session.handleOpenURL(c.url), c.taken);
        fnd::waitUntilIdle();
        EXPECT_EQ(result.has_value(), c.taken);
        if (result) {
            EXPECT_EQ(result->ok, c.ok);
        }
        EXPECT_EQ(session.isAuthenticated(), c.ok);
        EXPECT_EQ(session.authenticationToken(), c.ok ? "FAKESECRET-auth-token" : "");
        // The server sends the address percent-encoded inside a form, and the session has to hand
        // it out decoded.
        EXPECT_EQ(session.noteStoreURL(), c.ok ? "https://notes/shard" : "");
    }
    // The first recorded request is the first row's opening step, which must name the consumer key
    // and the callback on the app's own scheme.
    auto const seen = server.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].params.at("oauth_consumer_key"), "key1234");
    EXPECT_EQ(seen[0].params.at("oauth_callback"), "en-key1234://response");
}

// An http host is refused with its own error code, and the completion still runs, so the caller is
// not left waiting for a page that was never opened.
TEST_F(ServiceClients, APlainHttpServiceHostFromTheSettingsIsRefused)
{
    svc::EvernoteSession session;
    session.setSharedSessionWithHost("http://sandbox.example.org", "key1234", "FAKESECRET-en-secret");
    opened.clear();
    std::optional<fnd::Status> result;
    session.authenticate(opener(), [&](fnd::Status s) { result = s; });
    fnd::waitUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->code, net::kHttpInsecure) << result->message;
    EXPECT_TRUE(opened.empty()) << "no sign-in page over plain http";
}

// Coming back on the app's scheme, the app in front again means the person left the browser; on a loopback
// callback the desktop's focus comes back while the browser still shows the page, and the sign-in waits on.
TEST_F(ServiceClients, EvernoteSignInLeftInTheBrowserEndsWhenTheAppIsActiveAgainUnlessItComesBackOnALoopback)
{
    server.route("GET", "/oauth", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
        if (r.params.count("oauth_callback"))
            return { 200, "oauth_token=FAKESECRET-temp-1&oauth_token_secret=FAKESECRET-s", "text/plain" };
        if (r.params.at("oauth_verifier") == "FAKESECRET-v")
            return { 200, "oauth_token=FAKESECRET-auth-token&edam_noteStoreUrl=https%3A%2F%2Fnotes%2Fshard", "text/plain" };
        return { 401, "", "text/plain" };
    });
    server.start();
    struct Case { std::string callback; bool endsWhenActive; };
    // An empty callback leaves the session on its own scheme; the second row sends the browser
    // back to a loopback address instead.
    for (auto const& c : std::vector<Case> { { "", true }, { "http://127.0.0.1:4567/evernote", false } }) {
        SCOPED_TRACE(c.callback.empty() ? "the app's scheme" : c.callback);
        sec::KeychainItem(svc::EvernoteSession::kKeychainItem).reset();
        svc::EvernoteSession session;
        session.setSharedSessionWithHost(server.url(""), "key1234", "FAKESECRET-en-secret");
        session.setCallbackURL(c.callback);
        std::optional<fnd::Status> result;
        session.handleDidBecomeActive();   // nothing running: nothing happens
        session.authenticate(opener(), [&](fnd::Status s) { result = s; });
        fnd::waitUntilIdle();
        // Nothing may have ended yet: the page is open and the sign-in is waiting for its
        // callback.
        ASSERT_FALSE(result);

        session.handleDidBecomeActive();
        std::string const back = (c.callback.empty() ? "en-key1234://response" : c.callback)
                                 + "?oauth_token=FAKESECRET-temp-1&oauth_verifier=FAKESECRET-v";
        if (c.endsWhenActive) {
            // There is no wait between becoming active and this check, so the sign-in must be
            // reported as cancelled within the call itself.
            ASSERT_TRUE(result);
            EXPECT_EQ(result->code, svc::EvernoteSession::kCancelled);
            // The callback is correct but arrives after the cancellation. Taking it would sign in
            // a person who has already been told that it ended.
            EXPECT_FALSE(session.handleOpenURL(back));
            EXPECT_FALSE(session.isAuthenticated());
            continue;
        }
        EXPECT_FALSE(result);
        EXPECT_TRUE(session.handleOpenURL(back));
        fnd::waitUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok) << result->message;
        EXPECT_EQ(session.authenticationToken(), "FAKESECRET-auth-token");

        // Given up by the app itself (a refused callback, none in time), it ends as cancelled.
        session.logout();
        // Emptied so that the checks below see the outcome of the second sign-in and not the
        // success of the first.
        result.reset();
        session.authenticate(opener(), [&](fnd::Status s) { result = s; });
        fnd::waitUntilIdle();
        ASSERT_FALSE(result);
        // Cancelling also reports before it returns, and the callback that worked a moment ago is
        // then refused.
        session.cancelAuthentication();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, svc::EvernoteSession::kCancelled);
        EXPECT_FALSE(session.handleOpenURL(back));
    }
}

// Google's flow adds a proof key to the code exchange: the page gets a challenge, and the token
// request has to bring the verifier behind it. Redirects are matched by scheme, path and state, as
// the address has a single slash and so no host.
TEST_F(ServiceClients, GoogleFlowTakesOnlyItsRedirectAndReportsTheTokens)
{
    server.route("POST", "/token", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
        // PKCE sets 43 characters as the least length for a verifier. One that is shorter gets the
        // same refusal as a wrong code.
        if (r.params.at("code") != "FAKESECRET-c-good" || r.params.at("code_verifier").size() < 43)
            return { 400, R"({"error":"invalid_grant"})" };
        return { 200, R"({"access_token":"FAKESECRET-g-access","refresh_token":"FAKESECRET-g-refresh","expires_in":3599})" };
    });
    server.start();
    struct Case { std::string url; bool taken; bool ok; };
    for (auto const& c : std::vector<Case> { { "com.example.app:/oauthredirect?code=FAKESECRET-c-good&state=STATE", true, true },
                                             { "com.example.app:/oauthredirect?code=c-bad&state=STATE", true, false },
                                             { "com.example.app:/oauthredirect?error=access_denied&state=STATE", true, false },
                                             { "com.example.app:/oauthredirect?code=FAKESECRET-c-good&state=forged", false, false },
                                             { "com.example.app:/elsewhere?code=FAKESECRET-c-good&state=STATE", false, false },
                                             { "com.other.app:/oauthredirect?code=FAKESECRET-c-good&state=STATE", false, false } }) {
        SCOPED_TRACE(c.url);
        svc::GoogleAuthorizationRequest request;
        request.authorizationEndpoint = server.url("/auth");
        request.tokenEndpoint = server.url("/token");
        request.clientID = "google-client";
        request.redirectURL = "com.example.app:/oauthredirect";
        request.scopes = { "openid", "profile" };
        opened.clear();
        // Two levels of optional: the outer one says whether the completion ran, the inner one
        // whether it brought an authorization. A refused code therefore gives a filled outer and
        // an empty inner value.
        std::optional<std::optional<svc::GoogleAuthorization>> result;
        auto flow = svc::GoogleAuthorizationFlow::present(request, opener(),
                                                          [&](auto authorization, fnd::Status) { result = authorization; });
        ASSERT_TRUE(flow);
        ASSERT_EQ(opened.size(), 1u);
        // Scopes are joined by a space, which appears as %20 in the address.
        EXPECT_EQ(param(opened[0], "scope"), "openid%20profile");
        EXPECT_EQ(param(opened[0], "code_challenge_method"), "S256");
        std::string url = c.url;
        if (auto at = url.find("STATE"); at != std::string::npos)
            url.replace(at, 5, param(opened[0], "state"));

        EXPECT_EQ(flow->resumeExternalUserAgentFlowWithURL(url), c.taken);
        fnd::waitUntilIdle();
        EXPECT_EQ(result.has_value(), c.taken);
        if (result) {
            ASSERT_EQ(result->has_value(), c.ok);
            if (c.ok) {
                EXPECT_EQ((*result)->accessToken, "FAKESECRET-g-access");
                EXPECT_EQ((*result)->refreshToken, "FAKESECRET-g-refresh");
                EXPECT_TRUE((*result)->canAuthorize());
            }
        }
        // The && leaves out rows whose redirect was not taken, so the second attempt is made only
        // where the first one succeeded.
        EXPECT_FALSE(c.taken && flow->resumeExternalUserAgentFlowWithURL(url)) << "taken once only";
    }
}

// The app's URL handling forgets the flow once it took its redirect: the code exchange must still end in the tokens.
TEST_F(ServiceClients, GoogleFlowForgottenAfterItsRedirectStillReportsTheTokens)
{
    server.route("POST", "/token", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
        if (r.params.at("code") != "FAKESECRET-c-good")
            return { 400, R"({"error":"invalid_grant"})" };
        return { 200, R"({"access_token":"FAKESECRET-g-access","refresh_token":"FAKESECRET-g-refresh","expires_in":3599})" };
    });
    server.start();
    svc::GoogleAuthorizationRequest request;
    request.authorizationEndpoint = server.url("/auth");
    request.tokenEndpoint = server.url("/token");
    request.clientID = "google-client";
    request.redirectURL = "com.example.app:/oauthredirect";
    std::optional<std::optional<svc::GoogleAuthorization>> result;
    auto flow = svc::GoogleAuthorizationFlow::present(request, opener(),
                                                      [&](auto authorization, fnd::Status) { result = authorization; });
    ASSERT_TRUE(flow);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(flow->resumeExternalUserAgentFlowWithURL("com.example.app:/oauthredirect?code=FAKESECRET-c-good&state="
                                                         + param(opened[0], "state")));
    // Dropped before the wait, while the exchange may still be under way. The work must keep alive
    // what it needs, or the completion would never run.
    flow.reset();
    fnd::waitUntilIdle();
    ASSERT_TRUE(result.has_value()) << "the completion ran";
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->accessToken, "FAKESECRET-g-access");
    EXPECT_EQ((*result)->refreshToken, "FAKESECRET-g-refresh");
}

// The expiration is compared as a number because it has to survive being written as text; a loss
// of whole seconds would show at 2000000000.
TEST_F(ServiceClients, GoogleAuthorizationRoundTripsThroughKeychainText)
{
    svc::GoogleAuthorization authorization { "a", "r", fnd::Date::fromUnix(2'000'000'000), "drive" };
    auto back = svc::GoogleAuthorization::fromKeychainData(authorization.toKeychainData());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accessToken, "a");
    EXPECT_EQ(back->refreshToken, "r");
    EXPECT_DOUBLE_EQ(back->expiration.unix(), 2'000'000'000);
    // In turn: no text, JSON that is cut off, JSON of the wrong kind, and a well-formed object
    // that holds no token. None of them may produce an authorization.
    for (std::string bad : { "", "{", "[]", R"({"scope":"drive"})" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(svc::GoogleAuthorization::fromKeychainData(bad));
    }
}

// --- Box ----------------------------------------------------------------------------------------------------------

class BoxSessionTest : public ServiceClients {
protected:
    // Points the token, API and authorize addresses at the fake server, so a test that calls this
    // needs to start the server before requests are made.
    void configure(svc::BoxSession& session)
    {
        session.setClientID("box-client", "FAKESECRET-box-secret");
        session.setTokenURL(server.url("/oauth2/token"));
        session.setAPIBaseURL(server.url("/2.0"));
        session.setAuthorizeURL(server.url("/authorize"));
    }
    void routeTokens()
    {
        // The numbers tell the grants apart: refresh token 1 leads to the pair numbered 2, and
        // code 1 to the pair numbered 3. A stored token thus shows which way it was obtained.
        server.route("POST", "/oauth2/token", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
            if (r.params.at("client_id") != "box-client" || r.params.at("client_secret") != "FAKESECRET-box-secret")
                return { 400, R"({"error":"invalid_client"})" };
            auto type = r.params.at("grant_type");
            if (type == "refresh_token" && r.params.at("refresh_token") == "FAKESECRET-refresh-1")
                return { 200, R"({"access_token":"FAKESECRET-access-2","refresh_token":"FAKESECRET-refresh-2","expires_in":3600})" };
            if (type == "authorization_code" && r.params.at("code") == "FAKESECRET-code-1")
                return { 200, R"({"access_token":"FAKESECRET-access-3","refresh_token":"FAKESECRET-refresh-3","expires_in":3600})" };
            return { 400, R"({"error":"invalid_grant"})" };
        });
        server.route("GET", "/2.0/folders/0", [](testing_support::SeenRequest const& r) -> FakeServiceServer::Reply {
            // Accepts nothing but the access token that a refresh hands out, so a folder that
            // arrives proves that the refresh came first and that its token was used.
            if (r.authorization != "Bearer FAKESECRET-access-2")
                return { 401, "{}" };
            return { 200, R"({"type":"folder","id":"0","name":"All Files"})" };
        });
    }
};

// The caller asks for a folder once and does nothing about tokens. The session has to refresh,
// store both new tokens, announce it and then send the request by itself.
TEST_F(BoxSessionTest, FolderRequestWithAnExpiredTokenRefreshesFirst)
{
    routeTokens();
    server.start();
    svc::BoxSession session;
    configure(session);
    countPosts(svc::BoxSession::kDidRefreshTokens, &session);
    countPosts(svc::BoxSession::kDidReceiveRefreshError, &session);
    session.setRefreshToken("FAKESECRET-refresh-1");
    // A refresh token alone does not make the session authorized; there is no access token yet.
    EXPECT_FALSE(session.isAuthorized());

    std::optional<fnd::Value> folder;
    session.folderInfo("0", [&](fnd::Value v) { folder = v; }, [](fnd::Status s) { ADD_FAILURE() << s.message; });
    fnd::waitUntilIdle();

    ASSERT_TRUE(folder);
    EXPECT_EQ((*folder)["name"].stringValue(), "All Files");
    EXPECT_EQ(posts[svc::BoxSession::kDidRefreshTokens], 1);
    EXPECT_EQ(posts[svc::BoxSession::kDidReceiveRefreshError], 0);
    EXPECT_EQ(session.accessToken(), "FAKESECRET-access-2");
    EXPECT_EQ(session.refreshToken(), "FAKESECRET-refresh-2");
    EXPECT_TRUE(session.isAuthorized());
    auto seen = server.seen();
    // Exactly two requests, in this order; a folder request sent ahead with no valid token would
    // make it three.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/oauth2/token");
    EXPECT_EQ(seen[1].path, "/2.0/folders/0");

    // With a valid token the folder is asked for at once.
    session.folderInfo("0");
    fnd::waitUntilIdle();
    // One more request, for the folder. The refresh count stays at 1 because the access token,
    // good for 3600 seconds, is still valid.
    EXPECT_EQ(server.seen().size(), 3u);
    EXPECT_EQ(posts[svc::BoxSession::kDidRefreshTokens], 1);
}

// A sign-out sets invalid tokens; a refresh that was under way must not sign the session in again.
TEST_F(BoxSessionTest, SignOutDuringARefreshKeepsTheInvalidTokens)
{
    routeTokens();
    server.start();
    svc::BoxSession session;
    configure(session);
    countPosts(svc::BoxSession::kDidRefreshTokens, &session);
    session.setRefreshToken("FAKESECRET-refresh-1");
    std::optional<fnd::Status> outcome;
    // Starts the refresh; the main loop is not turned until the sign-out below is done, so the
    // answer meets a session whose tokens have changed in the meantime.
    session.refreshTokens([&](fnd::Status s) { outcome = s; });
    session.setAccessToken("INVALID_ACCESS_TOKEN");
    session.setAccessTokenExpiration(fnd::Date::fromUnix(0));
    session.setRefreshToken("INVALID_REFRESH_TOKEN");
    fnd::waitUntilIdle();

    ASSERT_EQ(server.seen().size(), 1u) << "the refresh was sent";
    ASSERT_TRUE(outcome);
    // The server granted the refresh, yet the caller must hear of a failure, because the tokens it
    // brought were thrown away.
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(session.refreshToken(), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(session.accessToken(), "INVALID_ACCESS_TOKEN");
    EXPECT_FALSE(session.isAuthorized());
    EXPECT_EQ(posts[svc::BoxSession::kDidRefreshTokens], 0);
}

// A refresh token that the server turns down and one that is missing must look alike to the
// caller: the same error code and one refresh-error notification. They differ in whether a request
// goes out at all.
TEST_F(BoxSessionTest, RefusedOrMissingRefreshTokenPostsTheRefreshError)
{
    routeTokens();
    server.start();
    struct Case { std::string refresh; bool sends; };
    // Either way the failure is the one a send run ends on without a message.
    for (auto const& c : std::vector<Case> { { "INVALID_REFRESH_TOKEN", true }, { "", false } }) {
        SCOPED_TRACE(c.refresh);
        svc::BoxSession session;
        configure(session);
        // Clearing is possible because the round before ended by removing its observers, which
        // held references to these counters.
        posts.clear();
        countPosts(svc::BoxSession::kDidRefreshTokens, &session);
        countPosts(svc::BoxSession::kDidReceiveRefreshError, &session);
        session.setRefreshToken(c.refresh);
        // The server and its list of requests last through all rounds, so each round counts from
        // where it began.
        auto before = server.seen().size();
        std::optional<fnd::Status> failed;
        session.folderInfo("0", [](fnd::Value) { ADD_FAILURE(); }, [&](fnd::Status s) { failed = s; });
        fnd::waitUntilIdle();
        ASSERT_TRUE(failed);
        EXPECT_FALSE(failed->ok);
        EXPECT_EQ(failed->code, svc::BoxSession::kNotSignedIn) << failed->message;
        EXPECT_EQ(posts[svc::BoxSession::kDidReceiveRefreshError], 1);
        EXPECT_EQ(posts[svc::BoxSession::kDidRefreshTokens], 0);
        EXPECT_EQ(server.seen().size() - before, c.sends ? 1u : 0u) << "only the refresh, never the folder";
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
    }
}

TEST_F(BoxSessionTest, AnExchangeThatTimesOutOrCannotConnectCarriesTheTimedOutOrConnectionLostCode)
{
    std::atomic<bool> released { false };
    auto silent = [&released](testing_support::SeenRequest const&) -> FakeServiceServer::Reply {
        // Holds the answer back for up to 500 times 10 ms, five seconds, against an idle timeout
        // of 0.3 s, so the client gives up long before. Once released is set, a waiting handler
        // returns at its next check.
        for (int i = 0; i < 500 && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return { 500, "{}" };
    };
    server.route("POST", "/oauth2/token", silent);
    server.route("GET", "/2.0/folders/0/items", silent);
    server.route("POST", "/upload/files/content", silent);
    server.start();
    std::string const file = dir.write("a.mp3", std::string(2000, 'a'));
    using Done = std::function<void(fnd::Status)>;
    // One kind of exchange, wrapped so that its failure callback has the same form. A success
    // callback that runs is a test failure in all three.
    struct Call {
        std::string name;
        std::function<void(svc::BoxSession&, Done)> run;
    };
    for (auto const& call : std::vector<Call> {
             { "listing", [](svc::BoxSession& box, Done done) {
                  box.folderItems("0", [](auto) { ADD_FAILURE(); }, [done](fnd::Status s, long) { done(s); });
              } },
             { "upload", [&file](svc::BoxSession& box, Done done) {
                  box.uploadFile(file, "a.mp3", "0", [] { ADD_FAILURE(); }, [done](fnd::Status s, long) { done(s); });
              } },
             { "refresh first", [](svc::BoxSession& box, Done done) {
                  // Overrides the valid token set in the loop below, so the refresh is the
                  // exchange that fails here and not the folder request.
                  box.setAccessTokenExpiration(fnd::Date::fromUnix(0));
                  box.setRefreshToken("FAKESECRET-refresh-1");
                  box.folderInfo("0", [](fnd::Value) { ADD_FAILURE(); }, done);
              } } }) {
        for (bool reachable : { true, false }) {
            SCOPED_TRACE(call.name + (reachable ? ": no answer" : ": nothing listens"));
            // Both bases lead to no usable answer: one accepts the connection and stays silent,
            // the other cannot be connected to. The first must give the timeout code, the second
            // the connection code.
            std::string const base = reachable ? server.url("") : "http://127.0.0.1:1";   // port 1: nobody there
            svc::BoxSession session;
            posts.clear();
            countPosts(svc::BoxSession::kDidReceiveRefreshError, &session);
            session.setClientID("box-client", "FAKESECRET-box-secret");
            session.setTokenURL(base + "/oauth2/token");
            session.setAPIBaseURL(base + "/2.0");
            session.setUploadBaseURL(base + "/upload");
            session.setIdleTimeout(0.3);
            session.setAccessToken("FAKESECRET-access-2");
            // An hour of validity sends the listing and the upload straight to their own addresses
            // without a refresh.
            session.setAccessTokenExpiration(fnd::Date { fnd::Date::now().seconds + 3600 });
            std::optional<fnd::Status> failed;
            call.run(session, [&](fnd::Status s) { failed = s; });
            fnd::waitUntilIdle();
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->code, reachable ? svc::BoxSession::kTimedOut : svc::BoxSession::kConnectionLost)
                << failed->message;
            // A network failure says nothing about the refresh token, so it must not be announced
            // as a refused one, even when the refresh itself was what failed.
            EXPECT_EQ(posts[svc::BoxSession::kDidReceiveRefreshError], 0) << "the sign-in is still good";
            fnd::NotificationCenter::defaultCenter().removeObserver(this);
        }
    }
    released = true;
}

// A refresh token is set but no client ID. Both the folder request and the bare refresh must stop
// before the network, and the folder's failure names the missing configuration.
TEST_F(BoxSessionTest, UnconfiguredSessionSendsNothing)
{
    routeTokens();
    server.start();
    svc::BoxSession session;
    session.setTokenURL(server.url("/oauth2/token"));
    session.setAPIBaseURL(server.url("/2.0"));
    session.setRefreshToken("FAKESECRET-refresh-1");
    std::optional<fnd::Status> failed;
    // The success callback is left empty; only the failure is expected to be called.
    session.folderInfo("0", {}, [&](fnd::Status s) { failed = s; });
    session.refreshTokens();
    fnd::waitUntilIdle();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, svc::BoxSession::kNotConfigured);
    EXPECT_TRUE(server.seen().empty());
}

// Box reports the end of a sign-in through notifications, not a completion. A redirect that was
// taken must end in exactly one of the two, and one that was not taken in neither.
TEST_F(BoxSessionTest, SignInRedirectIsTakenOnlyWithItsStateAndEndsInANotification)
{
    routeTokens();
    server.start();
    struct Case { std::string url; bool taken; std::string notification; };
    for (auto const& c : std::vector<Case> {
             { "https://app.example/box?code=FAKESECRET-code-1&state=STATE", true, svc::BoxSession::kDidBecomeAuthenticated },
             { "https://app.example/box?code=code-9&state=STATE", true, svc::BoxSession::kDidReceiveAuthenticationError },
             { "https://app.example/box?error=access_denied&state=STATE", true,
               svc::BoxSession::kDidReceiveAuthenticationError },
             { "https://app.example/box?code=FAKESECRET-code-1&state=forged", false, "" },
             { "https://evil.example/box?code=FAKESECRET-code-1&state=STATE", false, "" } }) {
        SCOPED_TRACE(c.url);
        svc::BoxSession session;
        configure(session);
        session.setRedirectURI("https://app.example/box");
        posts.clear();
        countPosts(svc::BoxSession::kDidBecomeAuthenticated, &session);
        countPosts(svc::BoxSession::kDidReceiveAuthenticationError, &session);
        // Building the address also sets the state that the redirect must bring back, so the
        // session has to be asked for it before the redirect is handed over.
        std::string const page = session.authorizeURL();
        EXPECT_EQ(masked(page), server.url("/authorize") + "?response_type=code&client_id=box-client&state=STATE"
                                                          "&redirect_uri=https%3A%2F%2Fapp.example%2Fbox");
        std::string url = c.url;
        if (auto at = url.find("STATE"); at != std::string::npos)
            url.replace(at, 5, param(page, "state"));

        // True means that the redirect was the session's own, even if the user declined or the
        // code is then refused. The right state on another host is not enough, since the address
        // must match too.
        EXPECT_EQ(session.performAuthorizationCodeGrant(url), c.taken);
        fnd::waitUntilIdle();
        EXPECT_EQ(posts[svc::BoxSession::kDidBecomeAuthenticated],
                  c.notification == svc::BoxSession::kDidBecomeAuthenticated ? 1 : 0);
        EXPECT_EQ(posts[svc::BoxSession::kDidReceiveAuthenticationError],
                  c.notification == svc::BoxSession::kDidReceiveAuthenticationError ? 1 : 0);
        // Tokens may be present after the success notification only; after an error or an untaken
        // redirect the refresh token must still be empty.
        bool const signedIn = c.notification == svc::BoxSession::kDidBecomeAuthenticated;
        EXPECT_EQ(session.isAuthorized(), signedIn);
        EXPECT_EQ(session.refreshToken(), signedIn ? "FAKESECRET-refresh-3" : "");
        // Removed before the next round clears the counters these observers refer to and before
        // this round's session is destroyed.
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
    }
}

}
