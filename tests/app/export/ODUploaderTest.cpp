/*
 * Runs ODUploader and LiveConnectClient against a local fake of the upload service and checks the
 * requests it received, the events reported to the delegate, and the state left in the user
 * defaults and the keychain. An upload opens a session, sends the file in fragments and closes the
 * session; overrides on the server break or delay chosen steps. The work is asynchronous, so tests
 * drain the main queue before looking. Stored state outlives a single uploader, which lets a new
 * one continue an upload and makes some table tests reset it between cases.
 */
#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "UploaderFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "support/TempDir.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::vector<std::string> packetTypes(std::vector<FakeBitsServer::Request> const& requests)
{
    std::vector<std::string> types;
    for (auto const& r : requests)
        types.push_back(r.packetType);
    return types;
}

// What the owner does at the end of a run: the resume state goes.
void forgetStoredUpload()
{
    // These values outlive the uploader. If they stayed, the next uploader could start paused with
    // the old file's session.
    auto& d = fnd::UserDefaults::standard();
    for (char const* key : { ODUploader::kTrackNameKey, ODUploader::kSessionIdKey, ODUploader::kFileOffsetKey,
                             ODUploader::kSessionCompleteKey, ODUploader::kFilePathKey })
        d.removeObject(key);
}

// Answers the way a broken connection does: headers that promise a body, then the connection closes.
void breakConnection(httplib::Response& res)
{
    // The client is told to expect 100 bytes and gets none, so it sees a transport failure and not
    // a complete answer with a status.
    res.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
}

TEST_F(UploaderTest, SendsTheFileInFragmentsOfAtMostTenMebibytes)
{
    // Both ends of a range are inclusive: the first 10 MiB are bytes 0-10485759, and the last 5
    // MiB of 26214400 start at 20971520. One byte is 0-0, and an empty file has no range at all.
    struct Case { std::uint64_t size; std::vector<std::string> ranges; };
    for (auto const& c : std::vector<Case> {
             { 25 * kMiB, { "bytes 0-10485759/26214400", "bytes 10485760-20971519/26214400",
                            "bytes 20971520-26214399/26214400" } },
             { 10 * kMiB, { "bytes 0-10485759/10485760" } },
             { 1, { "bytes 0-0/1" } },
             { 0, {} } }) {
        SCOPED_TRACE(c.size);
        FakeBitsServer server;
        OneDriveSettings settings = m_client->settings();
        settings.storageURL = server.baseURL();
        auto uploader = ODUploader::make(std::make_shared<LiveConnectClient>(settings, "initialize"));
        RecordingDelegate delegate;
        uploader->setDelegate(&delegate);
        std::string name = "Café notes " + std::to_string(c.size) + ".mp3";
        auto path = writeFile(name, c.size);

        uploader->uploadFile(path, kFolder, std::nullopt, name);
        fnd::waitUntilIdle();

        EXPECT_EQ(server.fragmentRanges(), c.ranges);
        auto requests = server.requests();
        std::vector<std::string> expectedTypes { "Create-Session" };
        // One Fragment for each range; the empty file still opens and closes a session and ends up
        // on the server.
        expectedTypes.insert(expectedTypes.end(), c.ranges.size(), "Fragment");
        expectedTypes.push_back("Close-Session");
        EXPECT_EQ(packetTypes(requests), expectedTypes);
        for (auto const& r : requests) {
            EXPECT_EQ(r.authorization, "Bearer {FAKESECRET-tok-1}");
            if (r.packetType == "Fragment") {
                EXPECT_EQ(r.contentName, name);
            }
        }
        // The blanks and the accented letter arrive as they are, under the folder path.
        std::string remote = "/users/0xABC123/LiveFolders/VORNMurmurcase/Meeting notes/" + name;
        auto files = server.files();
        ASSERT_EQ(files.count(remote), 1u);
        EXPECT_TRUE(files[remote] == testing_support::readAll(path)) << "the stored bytes differ from the file";
        EXPECT_EQ(delegate.events, (std::vector<std::string> { "start", "end" }));
        // With no fragment there is nothing to acknowledge, so progress is left unchecked for the
        // empty file.
        if (c.size > 0) {
            ASSERT_FALSE(delegate.progress.empty());
            EXPECT_EQ(delegate.progress.back(), std::int64_t(c.size));
            EXPECT_TRUE(std::is_sorted(delegate.progress.begin(), delegate.progress.end()));
            EXPECT_EQ(delegate.progressTotal, std::int64_t(c.size));
        }
        auto& defaults = fnd::UserDefaults::standard();
        // A finished upload sets the completion mark, drops the session and path and leaves the
        // offset at 0, so no unfinished session stays behind.
        EXPECT_TRUE(defaults.boolForKey(ODUploader::kSessionCompleteKey));
        EXPECT_TRUE(defaults.objectForKey(ODUploader::kSessionIdKey).isNull());
        EXPECT_TRUE(defaults.objectForKey(ODUploader::kFilePathKey).isNull());
        EXPECT_EQ(defaults.integerForKey(ODUploader::kFileOffsetKey), 0);
        // Nothing secret reaches the log lines.
        for (auto const& line : delegate.logs) {
            EXPECT_EQ(line.find("FAKESECRET-tok-1"), std::string::npos) << line;
            EXPECT_EQ(line.find("LiveFolders"), std::string::npos) << line;
        }
    }
}

TEST_F(UploaderTest, PausesAfterRepeatedTransportFailuresAndContinuesFromTheStoredOffset)
{
    auto path = writeFile("Lecture.wav", 25 * kMiB);
    int fragments = 0;
    m_server.setOverride([&](FakeBitsServer::Request const& r, httplib::Response& res) {
        // The counter moves only for fragments, because the first test cuts the condition short
        // for other packets. False hands the request to the server's normal handling; from the
        // second fragment on the connection breaks.
        if (r.packetType != "Fragment" || ++fragments == 1)
            return false;
        breakConnection(res);
        return true;
    });
    {
        auto uploader = makeUploader();
        upload(*uploader, path, "Lecture.wav");
        EXPECT_TRUE(uploader->isPaused());
        // After the seventh failure the count is back at 0 and does not stay at 7.
        EXPECT_EQ(uploader->errorCounter(), 0);
    }
    // The first fragment was acknowledged; the second failed seven times, the seventh paused the upload.
    auto ranges = m_server.fragmentRanges();
    ASSERT_EQ(ranges.size(), 8u);
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "bytes 10485760-20971519/26214400"), 7);
    EXPECT_EQ(m_delegate.events, (std::vector<std::string> { "start" }));
    auto& defaults = fnd::UserDefaults::standard();
    // The stored offset is the first byte not yet acknowledged, 10485760, and not the end of the
    // fragment that failed.
    EXPECT_EQ(defaults.integerForKey(ODUploader::kFileOffsetKey), std::int64_t(10 * kMiB));
    EXPECT_EQ(defaults.stringForKey(ODUploader::kSessionIdKey), "session-1");

    // As after a restart: a new uploader finds the unfinished upload and continues it, under the stored name.
    m_server.setOverride({});
    std::size_t before = m_server.requests().size();
    auto again = makeUploader();
    EXPECT_TRUE(again->isPaused());
    // The path is the same, so the upload continues; the new name gives way to the stored one, in
    // the header and in the remote path.
    again->uploadFile(path, kFolder, std::nullopt, "Another name.wav");
    fnd::waitUntilIdle();

    auto all = m_server.requests();
    std::vector<FakeBitsServer::Request> after(all.begin() + std::ptrdiff_t(before), all.end());
    // No Create-Session: the old session goes on with the remaining 15 MiB, sent as 10 and 5.
    ASSERT_EQ(packetTypes(after), (std::vector<std::string> { "Fragment", "Fragment", "Close-Session" }));
    EXPECT_EQ(after[0].contentRange, "bytes 10485760-20971519/26214400");
    EXPECT_EQ(after[0].sessionId, "session-1");
    EXPECT_EQ(after[0].contentName, "Lecture.wav");
    auto files = m_server.files();
    std::string remote = "/users/0xABC123/LiveFolders/VORNMurmurcase/Meeting notes/Lecture.wav";
    ASSERT_EQ(files.count(remote), 1u);
    EXPECT_TRUE(files[remote] == testing_support::readAll(path));
    EXPECT_EQ(m_delegate.events.back(), "end");
}

TEST_F(UploaderTest, AnotherFileNeverContinuesAStoredSession)
{
    auto& defaults = fnd::UserDefaults::standard();
    // Plants an unfinished upload of another file by hand. Should its offset of 5 be taken over,
    // the range below would read bytes 5-9/10.
    defaults.setString(ODUploader::kFilePathKey, m_dir.file("old.mp3"));
    defaults.setString(ODUploader::kSessionIdKey, "session-old");
    defaults.setString(ODUploader::kTrackNameKey, "old.mp3");
    defaults.setInteger(ODUploader::kFileOffsetKey, 5);
    auto uploader = makeUploader();
    ASSERT_TRUE(uploader->isPaused());

    upload(*uploader, writeFile("new.mp3", 10), "new.mp3");

    EXPECT_EQ(packetTypes(m_server.requests()),
              (std::vector<std::string> { "Create-Session", "Fragment", "Close-Session" }));
    EXPECT_EQ(m_server.fragmentRanges(), (std::vector<std::string> { "bytes 0-9/10" }));
    EXPECT_EQ(m_server.requests()[1].contentName, "new.mp3");
}

TEST_F(UploaderTest, RefreshesTheTokenWhenItRunsOutWithinThirtySeconds)
{
    m_server.setTokenAnswer(200, R"({"access_token":"FAKESECRET-tok-2","refresh_token":"FAKESECRET-ref-2","expires_in":3600})");
    // 35 s are above the limit of 30, so the session and the first fragment go out with the old
    // token.
    setTokenExpiresIn(35);
    // The first acknowledgement comes 10 s later on the wall clock: 25 s are left before the next fragment.
    bool moved = false;
    // The log line marks the moment of the acknowledgement, and only its first appearance moves
    // the clock, so the time changes between two fragments without waiting.
    m_delegate.onLog = [&](std::string const& line) {
        if (!moved && line == "Code: 200 Complete task") {
            moved = true;
            fnd::Date::setNowForTesting(m_now.adding(10));
        }
    };
    auto uploader = makeUploader();
    upload(*uploader, writeFile("Talk.mp3", 25 * kMiB), "Talk.mp3");

    std::vector<std::string> auth;
    for (auto const& r : m_server.requests())
        auth.push_back(r.packetType + " " + r.authorization);
    EXPECT_EQ(auth, (std::vector<std::string> { "Create-Session Bearer {FAKESECRET-tok-1}", "Fragment Bearer {FAKESECRET-tok-1}",
                                                "Fragment Bearer {FAKESECRET-tok-2}", "Fragment Bearer {FAKESECRET-tok-2}",
                                                "Close-Session Bearer {FAKESECRET-tok-2}" }));
    auto token = m_server.tokenRequests();
    ASSERT_EQ(token.size(), 1u);
    // The fake records a token request as its content type, a line break and the form body.
    std::string contentType = token[0].substr(0, token[0].find('\n'));
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded;charset=UTF-8");
    // A set, because the order of the form fields does not matter.
    std::set<std::string> pairs;
    std::stringstream body(token[0].substr(token[0].find('\n') + 1));
    for (std::string pair; std::getline(body, pair, '&');)
        pairs.insert(pair);
    // The client secret holds & and =, which must arrive as %26 and %3D; a bare & would start a
    // new field.
    EXPECT_EQ(pairs, (std::set<std::string> { "client_id=client-7", "refresh_token=FAKESECRET-ref-1",
                                              "scope=wl.signin%20wl.skydrive_update", "grant_type=refresh_token",
                                              "client_secret=FAKESECRET-s3cret%26%3D" }));
    EXPECT_EQ(sec::KeychainItem(LiveConnectClient::kTokenKey).data(), "FAKESECRET-tok-2");
    EXPECT_EQ(sec::KeychainItem(LiveConnectClient::kRefreshTokenKey).data(), "FAKESECRET-ref-2");
    auto expires = m_client->accessTokenExpires();
    ASSERT_TRUE(expires);
    // The new lifetime counts from the moved clock, not from the start of the test.
    EXPECT_NEAR(expires->timeIntervalSince(m_now.adding(10)), 3600, 0.01);
    EXPECT_EQ(m_delegate.events.back(), "end");
}

TEST_F(UploaderTest, RefreshesOnlyWhatRunsOutAndWaitsWhenTheRefreshFails)
{
    // refresh tells whether the token address is asked, ends whether the upload completes. The
    // limit lies between 29 and 31 s, an unknown expiry counts as run out, and a new token that
    // lasts 5 s is rejected like a refusal.
    struct Case { std::string name; std::optional<double> expiresIn; int status; std::string answer; bool refresh, ends; };
    std::string good = R"({"access_token":"FAKESECRET-tok-2","refresh_token":"FAKESECRET-ref-2","expires_in":3600})";
    for (auto const& c : std::vector<Case> {
             { "an hour left", 3600, 200, good, false, true },
             { "31 s left", 31, 200, good, false, true },
             { "29 s left", 29, 200, good, true, true },
             { "no expiry stored", std::nullopt, 200, good, true, true },
             { "refused", 20, 400, R"({"error":"invalid_grant"})", true, false },
             { "no refresh token", 20, 200, R"({"access_token":"FAKESECRET-tok-2","expires_in":3600})", true, false },
             { "a lifetime too short to use", 20, 200,
               R"({"access_token":"FAKESECRET-tok-2","refresh_token":"FAKESECRET-ref-2","expires_in":5})", true, false },
             { "not json", 20, 200, "<html>", true, false } }) {
        SCOPED_TRACE(c.name);
        forgetStoredUpload();
        FakeBitsServer server;
        server.setTokenAnswer(c.status, c.answer);
        OneDriveSettings settings;
        settings.storageURL = server.baseURL();
        settings.tokenURL = server.baseURL() + "/oauth20_token.srf";
        auto client = std::make_shared<LiveConnectClient>(settings, "initialize");
        // An earlier case may have stored the second token, so each case puts the first one back.
        sec::KeychainItem(LiveConnectClient::kTokenKey).setData("FAKESECRET-tok-1");
        if (c.expiresIn)
            setTokenExpiresIn(*c.expiresIn);
        else
            sec::KeychainItem(LiveConnectClient::kExpiresKey).reset();
        auto uploader = ODUploader::make(client);
        RecordingDelegate delegate;
        uploader->setDelegate(&delegate);

        uploader->uploadFile(writeFile("a.mp3", 3), kFolder, std::nullopt, "a.mp3");
        fnd::waitUntilIdle();

        EXPECT_EQ(server.tokenRequests().size(), c.refresh ? 1u : 0u);
        EXPECT_EQ(server.fragmentRanges().size(), c.ends ? 1u : 0u);
        // After a failed refresh the last event is still start: the upload waits, with neither an
        // end nor an error.
        EXPECT_EQ(delegate.events.back(), c.ends ? "end" : "start");
        if (!c.ends) {
            // A failed refresh must not replace the stored token, even when the answer holds a new
            // one.
            EXPECT_EQ(sec::KeychainItem(LiveConnectClient::kTokenKey).data(), "FAKESECRET-tok-1");
        }
    }
}

TEST_F(UploaderTest, RefusesAnswersItCannotUse)
{
    using Res = httplib::Response;
    struct Case { std::string name; std::string packet; std::function<void(Res&)> answer; std::string error; std::size_t requests; };
    // Builds an answer with the given status; without a range the acknowledgement header is left
    // out.
    auto fragment = [](int status, std::optional<std::string> range) {
        return [status, range](Res& res) {
            res.status = status;
            if (range)
                res.set_header("BITS-Received-Content-Range", *range);
        };
    };
    // The file has 3 bytes, so a range of 4 is impossible, and an unusable range ends the upload
    // at once, after Create-Session and one Fragment. Answers that merely bring no progress are
    // tried again: the count is Create-Session, the first try and kMaxRefusals repeats. In the
    // close case the accepted fragment adds one more.
    for (auto const& c : std::vector<Case> {
             { "a session without its id", "Create-Session", [](Res& res) { res.status = 201; },
               "error:BITS-Session-Id:1", 1 },
             { "more received than the file holds", "Fragment", fragment(200, "4"), "error:ODUploader:2", 2 },
             { "a range that is not a number", "Fragment", fragment(200, "2x"), "error:ODUploader:2", 2 },
             { "a negative range", "Fragment", fragment(200, "-1"), "error:ODUploader:2", 2 },
             { "no range at all", "Fragment", fragment(200, std::nullopt), "error:ODUploader:2", 2 },
             { "an acknowledgement that never moves", "Fragment", fragment(200, "0"), "error:ODUploader:5",
               1 + 1 + ODUploader::kMaxRefusals },
             { "a server error for ever", "Fragment", fragment(500, std::nullopt), "error:ODUploader:5",
               1 + 1 + ODUploader::kMaxRefusals },
             { "a new session for every fragment", "Fragment",
               [](Res& res) {
                   // A new session id alone is no progress, so it uses up refusals just as the
                   // error answers do.
                   res.status = 201;
                   res.set_header("BITS-Session-Id", "again");
               },
               "error:ODUploader:5", 1 + 1 + ODUploader::kMaxRefusals },
             { "a close refused for ever", "Close-Session", fragment(503, std::nullopt), "error:ODUploader:5",
               1 + 1 + 1 + ODUploader::kMaxRefusals } }) {
        SCOPED_TRACE(c.name);
        forgetStoredUpload();
        FakeBitsServer server;
        server.setOverride([&](FakeBitsServer::Request const& r, Res& res) {
            // Other packets get the server's normal answer, so the upload reaches the step under
            // test.
            if (r.packetType != c.packet)
                return false;
            c.answer(res);
            return true;
        });
        OneDriveSettings settings;
        settings.storageURL = server.baseURL();
        auto uploader = ODUploader::make(std::make_shared<LiveConnectClient>(settings, "initialize"));
        RecordingDelegate delegate;
        uploader->setDelegate(&delegate);

        uploader->uploadFile(writeFile("b.mp3", 3), kFolder, std::nullopt, "b.mp3");
        fnd::waitUntilIdle();

        EXPECT_EQ(delegate.events, (std::vector<std::string> { "start", c.error }));
        EXPECT_EQ(server.requests().size(), c.requests);
        // Holds for the refused close as well, although its fragment was accepted.
        EXPECT_TRUE(server.files().empty());
    }
}

TEST_F(UploaderTest, AfterStopALateAnswerStartsNothing)
{
    Gate gate;
    m_server.setOverride([&](FakeBitsServer::Request const& r, httplib::Response&) {
        // Holds the answer back until the gate opens, then lets the server give its normal one.
        if (r.packetType == "Fragment")
            gate.wait();
        return false;
    });
    auto uploader = makeUploader();
    uploader->uploadFile(writeFile("d.mp3", 3), kFolder, std::nullopt, "d.mp3");
    while (m_server.fragmentRanges().empty()) {   // the fragment has reached the service and waits there
        // The main loop is turned here in small steps, since the answer to Create-Session has to
        // be handled before the fragment goes out.
        fnd::RunLoop::main().runUntilIdle();
        std::this_thread::yield();
    }
    // Stop comes before the gate opens, so the answer to the fragment reaches an uploader that is
    // already stopped.
    uploader->stop();
    gate.open();
    fnd::waitUntilIdle();

    EXPECT_EQ(packetTypes(m_server.requests()), (std::vector<std::string> { "Create-Session", "Fragment" }));
    EXPECT_EQ(m_delegate.events, (std::vector<std::string> { "start" }));
    EXPECT_TRUE(uploader->isCanceled());
}

TEST_F(UploaderTest, ReportsWhatCannotStart)
{
    struct Case { std::string name; std::string path; std::string user; std::string error; };
    auto file = writeFile("c.mp3", 3);
    for (auto const& c : std::vector<Case> {
             { "no such file", m_dir.file("missing.mp3"), kUser, "error:NSCocoaErrorDomain:3" },
             { "a folder, not a file", m_dir.path(), kUser, "error:NSCocoaErrorDomain:3" },
             { "a user id that would change the address", file, "ABC/../x", "error:ODUploader:4" },
             { "no user id", file, "", "error:ODUploader:4" } }) {
        SCOPED_TRACE(c.name);
        // The user id becomes part of the upload address, so one with slashes or dots could change
        // the path; an empty one is refused with the same code.
        fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, c.user);
        // The delegate is shared by all cases, and the check below expects a single event: the
        // upload fails before start is reported.
        m_delegate.events.clear();
        auto uploader = makeUploader();
        upload(*uploader, c.path, "c.mp3");
        EXPECT_EQ(m_delegate.events, (std::vector<std::string> { c.error }));
    }
    EXPECT_TRUE(m_server.requests().empty());
}

TEST(UploadAddress, EncodesTheNamesAndKeepsTheFolderPath)
{
    // With a base address the domain may be empty, and the base's trailing slash is not doubled.
    // Without one, the host is built from user id and domain. Slashes in the folder stay, while a
    // blank becomes %20 and an accented letter is encoded byte by byte, as in R%C3%A9unions. No
    // base and no domain, a dot in the user id or an empty name gives no address.
    struct Case { std::string base, domain, user, folder, name; std::optional<std::string> url; };
    for (auto const& c : std::vector<Case> {
             { "", "storage.example", "A1b2", "VORNMurmurcase/Talks", "My talk.mp3",
               "https://cid-A1b2.storage.example/users/0xA1b2/LiveFolders/VORNMurmurcase/Talks/My%20talk.mp3" },
             { "http://127.0.0.1:9/", "", "A1", "VORNMurmurcase/R\xC3\xA9unions", "a&b?.wav",
               "http://127.0.0.1:9/users/0xA1/LiveFolders/VORNMurmurcase/R%C3%A9unions/a%26b%3F.wav" },
             { "", "", "A1", "VORNMurmurcase", "x.mp3", std::nullopt },
             { "", "storage.example", "a.b", "VORNMurmurcase", "x.mp3", std::nullopt },
             { "", "storage.example", "A1", "VORNMurmurcase", "", std::nullopt } }) {
        SCOPED_TRACE(c.user + " " + c.name);
        EXPECT_EQ(ODUploader::buildUploadURL(c.base, c.domain, c.user, c.folder, c.name), c.url);
    }
}

}

// A sign-out while a refresh is under way: the late answer must not sign the user in again.
TEST_F(UploaderTest, SignOutDuringARefreshKeepsTheSessionGone)
{
    m_server.setTokenAnswer(200, R"({"access_token":"FAKESECRET-tok-2","refresh_token":"FAKESECRET-ref-2","expires_in":3600})");
    // The outer optional tells whether the callback ran, the inner one whether it got a token.
    std::optional<std::optional<std::string>> answer;
    auto task = m_client->refreshAccessToken([&](std::optional<std::string> token) { answer = token; });
    // Signing out before the queue is drained lets the refresh finish only afterwards.
    m_client->logout("logout");
    fnd::waitUntilIdle();
    ASSERT_TRUE(answer);
    // The caller still gets its callback, but without a token.
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_FALSE(m_client->hasSession());
    EXPECT_FALSE(sec::KeychainItem(LiveConnectClient::kTokenKey).hasData());
    EXPECT_EQ(m_client->userState(), "logout");
}
