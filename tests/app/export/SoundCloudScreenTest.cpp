/*
 * Sends records from the main screen to a fake SoundCloud and checks the tracks it received, the
 * titles shown on the way and the state the screen is left in. The fake can hold an upload once
 * its body is in, or answer with a chosen status, so a test can stop the run at a known point,
 * look at the screen and let it go on. A run is over when the screen's request pointer is null
 * again. Holds are set before the start, as the upload begins at once.
 */
#include <regex>

#include "ServiceSendFixture.h"
#include "foundation/FileManager.h"
#include "foundation/UserDefaults.h"
#include "security/Keychain.h"
#include "services/SoundCloudClient.h"
#include "support/FakeSoundCloud.h"

namespace {

class SoundCloudScreenTest : public ServiceSendTest {
protected:
    // The shared client is reset first, so it carries nothing over from an earlier test, and then
    // gets the fake's URL. The stored token is the same as the one the fake is built with.
    SoundCloudScreenTest()
    {
        EXPECT_TRUE(m_cloud.start());
        svc::SoundCloudClient::resetSharedForTesting();
        svc::SoundCloudClient::shared().setApiURL(m_cloud.apiURL());
        sec::KeychainItem(svc::SoundCloudClient::kKeychainItem).setData("FAKESECRET-sc-token");
        fnd::UserDefaults::standard().setBool("shareSoundCloud", true);
        // The right side of the assignment is evaluated before the map gains its entry, so the
        // sizes passed are 40, 49 and 58. Contents of different length make a mix-up between
        // records visible.
        for (char const* name : { "Record 5.mp3", "b.mp3", "c.wav" })
            m_bytes[name] = fnd::FileManager::readFile(writeMp3(name, 40 + int(m_bytes.size()) * 9)).value_or("");
    }
    // A test that ended early may have left an upload held, so it is let go before the fake is
    // destroyed.
    ~SoundCloudScreenTest() override
    {
        m_cloud.release();
        svc::SoundCloudClient::resetSharedForTesting();
    }

    void start(C& s, std::vector<std::string> const& names)
    {
        queue(s, names);
        // A row number that tells the endings apart: success sets it to -1, a failed run leaves
        // the 2.
        s.sendingIndex = 2;
        s.sendSoundCloud();
    }
    bool runToEnd(C& s)
    {
        return runUntil(s, [&] { return s.soundCloudRequest == nullptr; });
    }
    // The titles of one record's part of the run: `prefix` ("" or "2/3-") and a whole percentage that never goes back.
    void expectRisingPercents(std::string const& prefix) const
    {
        // Serves both as the lower bound for the first percentage and as the sign that no title
        // matched.
        int last = -1;
        std::regex const form(R"((\d+)%)");
        for (auto const& t : m_titles) {
            std::smatch m;
            // With the prefix "2/3-", the title "2/3-40%" leaves "40%" and counts as 40, while
            // "1/3-100%" becomes empty and is skipped. The whole rest must match, so the empty
            // prefix does not pick up numbered titles.
            std::string const rest = t.rfind(prefix, 0) == 0 ? t.substr(prefix.size()) : "";
            if (!std::regex_match(rest, m, form))
                continue;
            int p = std::stoi(m[1]);
            EXPECT_GE(p, last) << t;
            EXPECT_LE(p, 100) << t;
            last = p;
        }
        EXPECT_GE(last, 0) << "no title with " << prefix;
    }

    testing_support::FakeSoundCloud m_cloud { "FAKESECRET-sc-token" };
    std::map<std::string, std::string> m_bytes;
};

TEST_F(SoundCloudScreenTest, OneRecordBecomesAPublicTrackTitledWithItsExtension)
{
    C& s = screen();
    m_cloud.holdUpload(1);
    start(s, { "Record 5.mp3" });
    // The request and the stop image are there as soon as the call returns, before the loop has
    // run.
    EXPECT_NE(s.soundCloudRequest, nullptr);
    EXPECT_EQ(buttonImage(s), "stop_send_soundcloud.png");
    // Held once its body is in: the whole file went out.
    ASSERT_TRUE(runUntil(s, [&] { return m_cloud.holding() && s.navigationItem().title() == "100%"; }));
    m_cloud.release();
    ASSERT_TRUE(runToEnd(s));
    expectRisingPercents("");
    // A single record shows a bare percentage, without a "1/1-" in front.
    for (auto const& t : m_titles)
        EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d+%)"))) << t;
    EXPECT_EQ(alertMessage(), "Sending files to SoundCloud completed successfully");
    auto tracks = m_cloud.tracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, "Record 5.mp3");
    EXPECT_EQ(tracks[0].sharing, "public");
    EXPECT_EQ(tracks[0].createdWith, "VORN Murmurcase");
    EXPECT_EQ(tracks[0].fileName, "Record 5.mp3");
    EXPECT_EQ(tracks[0].bytes, m_bytes["Record 5.mp3"]);
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(s.countToSendInit, 0);
    EXPECT_EQ(s.sendingIndex, -1);
    EXPECT_EQ(s.navigationItem().title(), "");
    EXPECT_EQ(buttonImage(s), "send_tool.png");
}

TEST_F(SoundCloudScreenTest, ThreeRecordsGoOneAtATimeAsPrivateTracks)
{
    // The switch decides the sharing of the tracks: off gives "private", on, as the fixture sets
    // it, gives "public".
    fnd::UserDefaults::standard().setBool("shareSoundCloud", false);
    C& s = screen();
    for (int n = 1; n <= 3; ++n)
        m_cloud.holdUpload(n);
    start(s, { "Record 5.mp3", "b.mp3", "c.wav" });
    for (int n = 1; n <= 3; ++n) {
        // Held once its body is in; only the record under way has been asked for.
        std::string const title = std::to_string(n) + "/3-100%";
        // The title belongs to the condition because it names the record: a hold alone would not
        // tell which of the three is waiting.
        ASSERT_TRUE(runUntil(s, [&] { return m_cloud.holding() && s.navigationItem().title() == title; })) << title;
        EXPECT_EQ(m_cloud.uploads(), n);
        // The index counts from 0 and the title from 1, so "2/3-100%" goes with index 1.
        EXPECT_EQ(s.currentSendingInit, n - 1);
        m_cloud.release();
    }
    ASSERT_TRUE(runToEnd(s));
    for (char const* prefix : { "1/3-", "2/3-", "3/3-" })
        expectRisingPercents(prefix);
    EXPECT_EQ(alertMessage(), "Sending files to SoundCloud completed successfully");
    auto tracks = m_cloud.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<std::string> const names { "Record 5.mp3", "b.mp3", "c.wav" };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tracks[i].title, names[i]);
        EXPECT_EQ(tracks[i].sharing, "private");
        EXPECT_EQ(tracks[i].bytes, m_bytes[names[i]]);
    }
    EXPECT_EQ(m_cloud.uploads(), 3);
}

TEST_F(SoundCloudScreenTest, AnswersOutsideSuccessEndTheRunWithTheirStatus)
{
    // A refused token (401) ends the run as the others do, but without an alert.
    struct Case { int status; bool ok; bool alerts; };
    for (auto const& c : std::vector<Case> { { 201, true, false }, { 401, false, false }, { 500, false, true } }) {
        SCOPED_TRACE(c.status);
        ui::Alert::dismissAllForTesting();
        C& s = screen();
        // The status applies to the first upload of the round; in the 201 round the second record
        // then succeeds by default.
        m_cloud.fail({ c.status });
        start(s, { "Record 5.mp3", "b.mp3" });
        ASSERT_TRUE(runToEnd(s));
        if (c.ok) {
            EXPECT_EQ(alertMessage(), "Sending files to SoundCloud completed successfully");
            continue;
        }
        auto* alert = ui::Alert::topmost();
        if (c.alerts) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertTitle(), "File upload failed with error");
            EXPECT_NE(alert->alertMessage().find(std::to_string(c.status)), std::string::npos) << alert->alertMessage();
        } else {
            EXPECT_EQ(alertMessage(), "(no alert)");
        }
        // The rest of the run is dropped, the send button works again, and the row stays as it was.
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_EQ(s.countToSendInit, 0);
        EXPECT_EQ(s.currentSendingInit, 0);
        EXPECT_EQ(s.sendingIndex, 2);
        EXPECT_EQ(buttonImage(s), "send_tool.png");
        EXPECT_EQ(s.navigationItem().title(), "");
    }
    // Both records went out in the 201 round, and one in each of the rounds that failed.
    EXPECT_EQ(m_cloud.uploads(), 2 + 1 + 1);
}

TEST_F(SoundCloudScreenTest, TheSendImageIsTheSkinsOfTheRunsStart)
{
    C& s = screen();
    // Set after screen(), which puts the skin back to 0. The skin then changes in mid-run, yet the
    // button must end with the image of skin 1.
    skin_number = 1;
    m_cloud.holdUpload(1);
    start(s, { "Record 5.mp3" });
    EXPECT_EQ(buttonImage(s), "stop_send_soundcloud1.png");
    skin_number = 0;
    m_cloud.fail({ 500 });
    ASSERT_TRUE(runUntil(s, [&] { return m_cloud.holding(); }));
    m_cloud.release();
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(buttonImage(s), "send_tool1.png");
}

TEST_F(SoundCloudScreenTest, CancelDuringTheSecondOfThreeDropsTheThird)
{
    C& s = screen();
    m_cloud.holdUpload(2);
    start(s, { "Record 5.mp3", "b.mp3", "c.wav" });
    ASSERT_TRUE(runUntil(s, [&] { return m_cloud.holding(); }));
    EXPECT_EQ(s.currentSendingInit, 1);
    // Clears the list, so the single alert counted below can only have come from the stop or
    // later.
    ui::Alert::dismissAllForTesting();
    s.stopSendingSoundCloud();
    EXPECT_EQ(s.soundCloudRequest, nullptr);
    EXPECT_EQ(alertMessage(), "Uploading to SoundCloud was cancelled");
    // Released after the stop, so a late answer reaches a screen that has no request any more.
    m_cloud.release();
    // Nothing more is sent and no other message comes.
    runFor(s, 300);
    EXPECT_EQ(m_cloud.uploads(), 2);
    EXPECT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(alertMessage(), "Uploading to SoundCloud was cancelled");
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(buttonImage(s), "send_tool.png");
    EXPECT_EQ(s.navigationItem().title(), "");
    s.stopSendingSoundCloud();   // a second stop has nothing to stop
    EXPECT_EQ(ui::Alert::visibleAlerts().size(), 1u);
}

// Both refusals come before anything is sent, so the queue and its count stay for another try,
// unlike a failed upload, which empties them.
TEST_F(SoundCloudScreenTest, NoNetworkOrNoAccountSendsNothingAndKeepsTheQueue)
{
    struct Case { std::string name; bool online, signedIn; std::string message; };
    for (auto const& c : std::vector<Case> { { "offline", false, true, "No Internet access" },
                                             { "signed out", true, false,
                                               "Need to login into SoundCloud in the Settings" } }) {
        SCOPED_TRACE(c.name);
        ui::Alert::dismissAllForTesting();
        C& s = screen();
        s.internetActive = c.online;
        // Signing out changes the shared client and lasts beyond the round, so this case has to
        // come last.
        if (!c.signedIn)
            svc::SoundCloudClient::shared().removeAccess();
        start(s, { "Record 5.mp3", "b.mp3" });
        EXPECT_EQ(alertMessage(), c.message);
        EXPECT_EQ(s.soundCloudRequest, nullptr);
        EXPECT_EQ(s.mainArr.size(), 2u);
        EXPECT_EQ(s.countToSendInit, 2);
    }
    // Gives an upload started by mistake time to reach the fake before the count is read.
    fnd::RunLoop::main().runFor(0.05);
    EXPECT_EQ(m_cloud.uploads(), 0);
}

}
