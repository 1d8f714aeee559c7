/*
 * Checks how the main screen ties a OneDrive upload to the world around it: the network coming and
 * going, the return to the foreground and the end of background time. The fixture makes uploaders
 * whose paused state comes from the user defaults, and its delegate records what they report.
 * Reachability is an override shared by the whole process, so the tests that depend on it set it
 * before they make the screen, and the fixture takes it back at the end.
 */
#include <condition_variable>
#include <mutex>
#include <thread>

#include "UploaderFixture.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"
#include "mainscreen/PendingOperations.h"
#include "net/Reachability.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

class OneDriveScreenTest : public MainScreenTest {
protected:
    ~OneDriveScreenTest() override { net::Reachability::setStatusForTesting(std::nullopt); }

    // An uploader as after an upload cut off: the defaults hold its session, so it starts paused.
    std::shared_ptr<ODUploader> pausedUploader()
    {
        // The keys have to be stored before freshUploader() runs, because the uploader decides
        // whether it is paused from what it finds when it is made.
        auto& d = fnd::UserDefaults::standard();
        d.setString(ODUploader::kFilePathKey, docs() + "/a.mp3");
        d.setString(ODUploader::kSessionIdKey, "session-9");
        d.setString(ODUploader::kTrackNameKey, "a.mp3");
        return freshUploader();
    }
    std::shared_ptr<ODUploader> freshUploader()
    {
        auto uploader = ODUploader::make(std::make_shared<LiveConnectClient>(OneDriveSettings {}, "initialize"));
        uploader->setDelegate(&delegate);
        return uploader;
    }

    RecordingDelegate delegate;
};

TEST_F(OneDriveScreenTest, CreationFollowsTheReachabilityMonitor)
{
    net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
    C& s = make();
    EXPECT_TRUE(s.internetActive);
    ASSERT_TRUE(s.internetReachable);

    net::Reachability::setStatusForTesting(net::NotReachable);
    EXPECT_FALSE(s.internetActive);
    // Switched on while offline, so the syncStart2 counted below comes with the change back to
    // Wi-Fi.
    s.isAutoDropBox = true;
    net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
    EXPECT_TRUE(s.internetActive);
    EXPECT_EQ(pending::count("syncStart2"), 1);
    // The view load keeps the one app-wide OneDrive client.
    EXPECT_TRUE(liveClient);
    EXPECT_EQ(liveClient, C::getLiveConnectClient());
}

TEST_F(OneDriveScreenTest, ReturningToTheForegroundResumesAPausedUpload)
{
    struct Case {
        std::string name;
        bool sending, paused, online;
        double networkBackAt;   // seconds after the return; negative: stays as it is
        int atOnce, at5s, at10s;
    };
    // The network is looked at about 5 s after the return, and once only. Back at 2 s, the upload
    // resumes by the 5 s check and not again by 10 s; back at 6 s, it is too late and the count
    // stays 0.
    for (auto const& c : std::vector<Case> {
             { "online", true, true, true, -1, 1, 1, 1 },
             { "offline, back within 5 s", true, true, false, 2, 0, 1, 1 },
             { "offline, back after 5 s", true, true, false, 6, 0, 0, 0 },
             { "offline for good", true, true, false, -1, 0, 0, 0 },
             { "not paused", true, false, true, -1, 0, 0, 0 },
             { "no run under way", false, true, true, -1, 0, 0, 0 } }) {
        SCOPED_TRACE(c.name);
        net::Reachability::setStatusForTesting(c.online ? net::ReachableViaWiFi : net::NotReachable);
        C& s = make();
        // One delegate serves all the cases, so its count starts again for each.
        delegate.resumes = 0;
        s.isSendingSkyDrive = c.sending;
        s.uploader = c.paused ? pausedUploader() : freshUploader();
        ASSERT_EQ(s.uploader->isPaused(), c.paused);

        fnd::NotificationCenter::defaultCenter().post(ui::Application::kWillEnterForeground);
        EXPECT_EQ(delegate.resumes, c.atOnce);
        if (c.networkBackAt >= 0) {
            fnd::RunLoop::main().runFor(c.networkBackAt);
            net::Reachability::setStatusForTesting(net::ReachableViaWiFi);
            // Fills up to the 5 s mark: back at 2 s leaves 3 s to run, while back at 6 s would
            // give -1, which is held at 0.
            fnd::RunLoop::main().runFor(5.0 - c.networkBackAt > 0 ? 5.0 - c.networkBackAt : 0);
        } else {
            fnd::RunLoop::main().runFor(5.0);
        }
        EXPECT_EQ(delegate.resumes, c.at5s);
        fnd::RunLoop::main().runFor(5.0);
        EXPECT_EQ(delegate.resumes, c.at10s);

        s.uploader.reset();
        m_screen.reset();
        // Without this, the "not paused" case would find the session of the case before it and
        // start paused.
        fnd::UserDefaults::standard().removeObject(ODUploader::kSessionIdKey);
    }
}

TEST_F(OneDriveScreenTest, RunningOutOfBackgroundTimePausesTheUploadUnderWay)
{
    FakeBitsServer server;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Holds the request unanswered until `release` is set, so the upload is still under way while
    // the notifications are posted.
    server.setOverride([&](FakeBitsServer::Request const&, httplib::Response&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return false;
    });
    fnd::UserDefaults::standard().setString(ODUploader::kUserIdKey, "AB12");
    OneDriveSettings settings;
    settings.storageURL = server.baseURL();
    C& s = make();
    s.uploader = ODUploader::make(std::make_shared<LiveConnectClient>(settings, "initialize"));
    s.uploader->setDelegate(&delegate);
    s.uploader->uploadFile(writeFile("talk.mp3", "abc"), "VORNMurmurcase", std::nullopt, "talk.mp3");
    ASSERT_FALSE(s.uploader->isPaused());
    while (server.requests().empty())   // the Create-Session has reached the service and waits there
        std::this_thread::yield();

    // Not a OneDrive run: the notification leaves the upload alone.
    fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks");
    EXPECT_FALSE(s.uploader->isPaused());
    s.isSendingSkyDrive = true;
    fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks");
    EXPECT_TRUE(s.uploader->isPaused());

    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the waiting handler cannot miss the change between testing the
        // flag and going to sleep.
        release = true;
    }
    released.notify_all();
    // The late answer has to be worked off before the counts are read; otherwise a single request
    // would prove nothing.
    fnd::waitUntilIdle();
    // The answer to the request cut off by the pause starts nothing.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(delegate.events, (std::vector<std::string> { "start" }));
}

}
