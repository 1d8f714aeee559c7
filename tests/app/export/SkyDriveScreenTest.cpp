/*
 * Drives the main screen's OneDrive sender from the queue to the stored file, against two local
 * fakes. One answers the API calls that find the user and the folders, the other takes the upload
 * requests and, in the renewal test, gives the token answer. The fixture puts tokens in the
 * keychain and points the client at the fakes. A test then queues records, starts the sender and
 * runs the main loop until its sending flag falls. That flag falls on success, failure and cancel
 * alike, so the outcome is read from the stored files, the request lists, the alerts and the
 * resume keys.
 */
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include "FakeBitsServer.h"
#include "FakeLiveApi.h"
#include "VORNMurmurcase/export/LiveConnectClient.h"
#include "VORNMurmurcase/export/ODUploader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"
#include "security/Keychain.h"
#include "support/LoopbackPorts.h"
#include "support/ScopedEnv.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
// The live fake hands this id out, and stored() builds its paths from it, as in
// /users/0xAB12/LiveFolders/.
constexpr char kUser[] = "AB12";
// When a run has ended, none of these may be left in the settings. The user id key is not among
// them because it outlives the run: the first test finds it stored after the end.
char const* const kResumeKeys[] = { ODUploader::kFilePathKey, ODUploader::kFileOffsetKey, ODUploader::kSessionIdKey,
                                    ODUploader::kSessionCompleteKey, ODUploader::kTrackNameKey };

class SkyDriveScreenTest : public MainScreenTest {
protected:
    // The expiry lies an hour ahead, so the token is used as it stands and no renewal comes before
    // the first API call. The fakes are members and thus already built here, which is why their
    // URLs can be asked for.
    SkyDriveScreenTest()
    {
        ui::Alert::dismissAllForTesting();
        sec::KeychainItem(LiveConnectClient::kTokenKey).setData("FAKESECRET-access-1");
        sec::KeychainItem(LiveConnectClient::kRefreshTokenKey).setData("FAKESECRET-refresh-1");
        sec::KeychainItem(LiveConnectClient::kExpiresKey)
            .setData(std::to_string(fnd::Date::now().seconds + 3600));
        OneDriveSettings settings;
        settings.storageURL = m_bits.baseURL();
        settings.apiURL = m_live.apiURL();
        C::getLiveConnectClient()->setSettings(settings);
        m_live.setUserId(kUser);
    }
    // The client is reached through the screen's class and outlives the fixture, while the fakes
    // go right after this body. Its settings must therefore be cleared, or they would keep the
    // URLs of servers that are gone.
    ~SkyDriveScreenTest() override
    {
        ui::Alert::dismissAllForTesting();
        C::getLiveConnectClient()->setSettings({});
    }

    C& screen()
    {
        C& s = make();
        s.internetActive = true;
        return s;
    }
    void start(C& s, std::vector<std::string> const& names)
    {
        queueRecords(names);
        // Naming a member only the OneDrive sender defines links the sender itself rather than the other screen
        // tests' stand-ins.
        [[maybe_unused]] void (C::*sender)() = &C::skyDriveResumeUploding;
        s.sendSkyDrive();
    }
    // True means that the run ended, not that it succeeded.
    bool runToEnd(C& s)
    {
        return runUntil([&] { return !s.isSendingSkyDrive; });
    }
    static std::string readAll(std::string const& path) { return fnd::FileManager::readFile(path).value_or(""); }
    // Looks a file up by its full path on the fake: "VORNMurmurcase/Work" and "Other.mp3" give
    // /users/0xAB12/LiveFolders/VORNMurmurcase/Work/Other.mp3. The marker for a missing file keeps
    // it apart from a stored file with no bytes.
    std::string stored(std::string const& folder, std::string const& name)
    {
        auto files = m_bits.files();
        auto it = files.find("/users/0x" + std::string(kUser) + "/LiveFolders/" + folder + "/" + name);
        return it == files.end() ? std::string("<absent>") : it->second;
    }
    static bool resumeKeysGone()
    {
        for (char const* key : kResumeKeys)
            if (!fnd::UserDefaults::standard().objectForKey(key).isNull())
                return false;
        return true;
    }

    FakeBitsServer m_bits;
    FakeLiveApi m_live;
};

TEST_F(SkyDriveScreenTest, FirstSendAsksForTheUserThenSendsEachRecordIntoItsFolder)
{
    // Without the folder at all: the upload itself creates VORNMurmurcase/Uncategorized.
    std::string const a = readAll(writeMp3("a.mp3", 20));
    // Spaces and non-ASCII letters in the name: finding the file under the same spelling at the
    // end shows that the name survives the way to the server.
    std::string const b = readAll(writeMp3("Größe des Saals 1.mp3", 31));
    C& s = screen();
    start(s, { "a.mp3", "Größe des Saals 1.mp3" });
    ASSERT_TRUE(runToEnd(s));

    // The answer to "me" is kept, so a later run can skip that request, as the next test does by
    // setting the id beforehand.
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(ODUploader::kUserIdKey), kUser);
    EXPECT_EQ(stored("VORNMurmurcase/Uncategorized", "a.mp3"), a);
    EXPECT_EQ(stored("VORNMurmurcase/Uncategorized", "Größe des Saals 1.mp3"), b);
    // The user is asked for once per run, the folders once per record. The listing has no
    // VORNMurmurcase, so the walk stops at the root and no deeper folder is requested.
    EXPECT_EQ(m_live.paths(), (std::vector<std::string> { "me", "me/skydrive/files?filter=folders",
                                                          "me/skydrive/files?filter=folders" }));
    EXPECT_EQ(m_live.requests().front().second, "Bearer FAKESECRET-access-1");
    // An alert reads as title, bar, message, so a text that begins with the bar has no title.
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Sending files to SkyDrive completed successfully" }));
    EXPECT_TRUE(resumeKeysGone());
    EXPECT_FALSE(s.uploader);
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(s.navigationItem().title(), "");
}

TEST_F(SkyDriveScreenTest, ANameAlreadyInTheCategoryFolderGetsADatedName)
{
    // The dated name is made from local time. With the zone set to UTC the hour is 14 on every
    // machine, and tzset makes the C library take up the new value.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);
    std::string const app = m_live.add(FakeLiveApi::kRoot, "VORNMurmurcase", true);
    std::string const work = m_live.add(app, "Work", true);
    // A plain file beside the category folder with a similar name. The paths checked at the end
    // show that the walk goes into the folder Work all the same.
    m_live.add(app, "Work.mp3", false);
    m_live.add(work, "Meeting.mp3", true);   // a sub-folder named like the record counts too
    std::string const bytes = readAll(writeMp3("Meeting.mp3", 12));
    writeMp3("Other.mp3", 5);
    C& s = screen();
    // The category decides the target folder. A record without one goes to Uncategorized, as in
    // the first test.
    ASSERT_TRUE(s.i_files_categories.addObject("Meeting.mp3", "Work"));
    ASSERT_TRUE(s.i_files_categories.addObject("Other.mp3", "Work"));
    // 3 March 2016, 14:05:09
    fnd::Date::setNowForTesting(fnd::Date::fromUnix(1457013909));
    start(s, { "Meeting.mp3", "Other.mp3" });
    // The result is kept until the clock is released, since a failing ASSERT returns at once and
    // would leave the pinned date to the tests that follow.
    bool ended = runToEnd(s);
    fnd::Date::setNowForTesting(std::nullopt);
    tzset();
    ASSERT_TRUE(ended);

    EXPECT_EQ(stored("VORNMurmurcase/Work", "Meeting_2016_03_03_14_05_09.mp3"), bytes);
    EXPECT_EQ(stored("VORNMurmurcase/Work", "Other.mp3"), readAll(docs() + "/Other.mp3"));
    EXPECT_EQ(m_bits.files().size(), 2u);
    // From the root to the app folder to the category folder. The last listing carries no folder
    // filter because files must be seen too when looking for a name clash. The walk is made anew
    // for each record, which gives six requests for two records.
    std::vector<std::string> walk { "me/skydrive/files?filter=folders", app + "/files?filter=folders", work + "/files" };
    std::vector<std::string> both = walk;
    both.insert(both.end(), walk.begin(), walk.end());
    EXPECT_EQ(m_live.paths(), both);
}

// Each case spoils one API answer and expects the run to end before the first upload request. The
// ids in the last two cases have the right form of JSON but characters that would change the URL
// they are put into.
TEST_F(SkyDriveScreenTest, AFailedOrUnusableAnswerEndsTheRunWithNothingSent)
{
    struct Case {
        std::string name;
        std::string path;   // the request answered as below
        int status;
        std::string body;
        bool userKnown;
        std::string alertTitle;   // "" : no alert
    };
    for (auto const& c : std::vector<Case> {
             { "authorisation failure", "me/skydrive/files?filter=folders", 401, "{}", true, "" },
             { "server failure", "me/skydrive/files?filter=folders", 500, R"({"error":{"message":"Down."}})", true,
               "File upload failed with error|Down." },
             { "listing without a key", "me/skydrive/files?filter=folders", 200, "{}", true,
               "File upload failed with error" },
             { "folder id leaving the API path", "me/skydrive/files?filter=folders", 200,
               R"({"data":[{"id":"../x?y","name":"VORNMurmurcase"}]})", true, "File upload failed with error" },
             { "user id naming another host", "me", 200, R"({"id":"evil.example/x"})", false,
               "File upload failed with error" } }) {
        SCOPED_TRACE(c.name);
        auto& d = fnd::UserDefaults::standard();
        // All cases share one settings store, so the id has to be removed for the case that must
        // ask for it.
        c.userKnown ? d.setString(ODUploader::kUserIdKey, kUser) : d.removeObject(ODUploader::kUserIdKey);
        m_live.setAnswer(c.path, c.status, c.body);
        writeMp3("a.mp3", 5);
        C& s = screen();
        start(s, { "a.mp3" });
        ASSERT_TRUE(runToEnd(s));
        EXPECT_TRUE(m_bits.requests().empty());
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_FALSE(s.uploader);
        EXPECT_TRUE(resumeKeysGone());
        // A user id that is refused must not be stored, or the next run would use it without
        // asking.
        EXPECT_EQ(d.stringForKey(ODUploader::kUserIdKey), c.userKnown ? kUser : "");
        auto alerts = alertTexts();
        if (c.alertTitle.empty()) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            // Compares the start only: "File upload failed with error" alone accepts whatever
            // message follows, while the server failure case also fixes the server's own "Down.".
            EXPECT_EQ(alerts[0].substr(0, c.alertTitle.size()), c.alertTitle);
        }
        ui::Alert::dismissAllForTesting();
        m_live.setAnswer(c.path, 0, "");   // back to the listing
        m_screen.reset();
    }
}

// The token ran out ten seconds ago, so the sender must renew it before it can do anything else. A
// token endpoint that answers without a usable token ends the run silently; one that can't be
// reached is reported.
TEST_F(SkyDriveScreenTest, ARefusedRenewalEndsTheRunSilentlyATokenEndpointOutOfReachWithTheReport)
{
    struct Case {
        std::string name;
        bool reachable;
        int status;   // the token endpoint's answer
        bool alerts;
    };
    for (auto const& c : std::vector<Case> { { "refused", true, 400, false },
                                             { "unusable answer", true, 200, false },
                                             { "out of reach", false, 0, true } }) {
        SCOPED_TRACE(c.name);
        sec::KeychainItem(LiveConnectClient::kExpiresKey).setData(std::to_string(fnd::Date::now().seconds - 10));
        fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);
        OneDriveSettings settings;
        settings.storageURL = m_bits.baseURL();
        settings.apiURL = m_live.apiURL();
        // The unreachable case takes a free loopback port, where no server answers. The status 0
        // of that case is therefore not served to anyone.
        settings.tokenURL = c.reachable ? m_bits.baseURL() + "/oauth20_token.srf"
                                        : "http://127.0.0.1:" + std::to_string(testing_support::freeLoopbackPort());
        C::getLiveConnectClient()->setSettings(settings);
        m_bits.setTokenAnswer(c.status, "{}");
        writeMp3("a.mp3", 5);
        C& s = screen();
        start(s, { "a.mp3" });
        ASSERT_TRUE(runToEnd(s));
        EXPECT_TRUE(m_bits.requests().empty());
        EXPECT_TRUE(s.mainArr.empty());
        auto alerts = alertTexts();
        ASSERT_EQ(alerts.size(), c.alerts ? 1u : 0u);
        if (c.alerts) {
            EXPECT_EQ(alerts[0].rfind("File upload failed with error", 0), 0u) << alerts[0];
        }
        ui::Alert::dismissAllForTesting();
        m_screen.reset();
    }
}

// Holds the first fragment on the server, sends the app to the background and lets the answer out
// only then, so that the answer meets an uploader that is already paused.
TEST_F(SkyDriveScreenTest, AnUploadPausedInTheBackgroundGoesOnInTheForeground)
{
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);
    std::mutex mutex;
    bool held = false;
    testing_support::Gate gate;
    m_bits.setOverride([&](FakeBitsServer::Request const& r, httplib::Response&) {
        if (r.packetType != "Fragment")
            return false;
        {
            // The lock covers the flag alone and is gone before the wait. The main thread takes
            // the same mutex in its condition and would block if it were held while waiting.
            std::lock_guard lock(mutex);
            if (held)
                return false;
            held = true;
        }
        gate.wait();   // the first fragment waits until the app is in the background
        return false;
    });
    std::string const bytes = readAll(writeMp3("long.mp3", 400));
    C& s = screen();
    start(s, { "long.mp3" });
    ASSERT_TRUE(runUntil([&] { std::lock_guard lock(mutex); return held; }, false));

    fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks");
    // Checked with no turn of the loop in between: the pause takes effect while the notification
    // is being posted.
    ASSERT_TRUE(s.uploader && s.uploader->isPaused());
    gate.open();
    // Lets the answer of the held fragment be handled and gives a wrong continuation time to show.
    // The run must still count as sending, with no finished file on the server.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_TRUE(s.isSendingSkyDrive);
    EXPECT_EQ(stored("VORNMurmurcase/Uncategorized", "long.mp3"), "<absent>");

    fnd::NotificationCenter::defaultCenter().post(ui::Application::kWillEnterForeground);
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(stored("VORNMurmurcase/Uncategorized", "long.mp3"), bytes);
    // The pause must not leave an abandoned session behind on the server.
    EXPECT_EQ(m_bits.openSessions(), 0u);
    EXPECT_TRUE(resumeKeysGone());
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Sending files to SkyDrive completed successfully" }));
}

TEST_F(SkyDriveScreenTest, CancelEndsTheRunWithoutAMessage)
{
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, kUser);
    testing_support::Gate gate;
    // The request is recorded before this wait ends, so the test can see it in requests() while
    // its answer is still held.
    m_bits.setOverride([&](FakeBitsServer::Request const&, httplib::Response&) {
        gate.wait();
        return false;
    });
    writeMp3("a.mp3", 5);
    writeMp3("b.mp3", 5);
    C& s = screen();
    start(s, { "a.mp3", "b.mp3" });
    ASSERT_TRUE(runUntil([&] { return !m_bits.requests().empty(); }, false));
    s.stopSendingSkyDrive();
    // Opened after the stop, so the answer arrives when the run is already over and must not
    // revive it.
    gate.open();
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_FALSE(s.isSendingSkyDrive);
    EXPECT_FALSE(s.uploader);
    EXPECT_TRUE(resumeKeysGone());
    EXPECT_TRUE(alertTexts().empty());
    // Still the one request from before the stop: neither the rest of a.mp3 nor b.mp3 followed.
    EXPECT_EQ(m_bits.requests().size(), 1u);
    EXPECT_EQ(s.navigationItem().title(), "");
}

}
