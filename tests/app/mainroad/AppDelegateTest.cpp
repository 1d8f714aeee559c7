/*
 * Drives the phone's application delegate through ui::Application: the fixture installs a
 * delegate, launch() starts it, and the tests send activation, background, URL, notification and
 * watch events. Results are read from the delegate, from stored defaults and from notifications
 * counted by observe(). The application, notification center and defaults are process-wide, so
 * state must be put back between tests. Delays pass by running the main loop, so a test must call
 * observe() before the event and run the loop after it.
 */
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "MainScreenFixture.h"
#include "VORNMurmurcase/iPhone/VORNMP3MurmurcaseAppDelegate_iPhone.h"
#include "VORNMurmurcase/audio/AudioController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// The phone's delegate launched by the application over a fresh sandbox.
class AppDelegateTest : public MainScreenTest {
protected:
    AppDelegateTest()
    {
        // The reset comes first, so that the delegate is set on a fresh application.
        ui::Application::resetForTesting();
        ui::Application::shared().setDelegate(&m_delegate);
    }
    ~AppDelegateTest() override
    {
        // The observer block captures this, and m_delegate is destroyed after this body. Both are
        // unhooked here so that nothing posted later reaches dead members.
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::resetForTesting();
    }

    void launch()
    {
        ui::Application::shared().launch();
        // Background work is waited for before the loop runs, so that whatever it hands to the
        // main loop is already queued.
        fnd::waitUntilIdle();
        fnd::RunLoop::main().runUntilIdle();
    }

    // Zeroes the count for the name, then adds one to it at each post. Tests read the result from
    // m_counts, not from the return value.
    int observe(std::string const& name)
    {
        m_counts[name] = 0;
        fnd::NotificationCenter::defaultCenter().addObserver(this, name, [this, name](fnd::Notification const& n) {
            ++m_counts[name];
            m_last = n;
        });
        return 0;
    }

    VORNMP3MurmurcaseAppDelegate_iPhone m_delegate;
    // Reading a name through operator[] gives 0 even if it was never observed, so a test that
    // expects no post must call observe() first.
    std::map<std::string, int> m_counts;
    // Shared by all observed names: it holds the latest post, whichever name that was.
    fnd::Notification m_last;
};

TEST_F(AppDelegateTest, LaunchPutsTheMainScreenAtTheRootOfTheShownNavigation)
{
    writeWav("one.wav", 500);
    launch();

    ASSERT_NE(m_delegate.pv, nullptr);
    ASSERT_TRUE(m_delegate.naviController);
    EXPECT_EQ(m_delegate.naviController->topViewController(), m_delegate.pv);
    EXPECT_EQ(m_delegate.mainScreen(), m_delegate.pv);
    EXPECT_EQ(ui::Application::shared().keyWindow(), m_delegate.window.get());
    EXPECT_EQ(m_delegate.pv->i_files.size(), 1u) << "the record list is loaded";
    EXPECT_TRUE(m_delegate.pv->isTopWindow);
    EXPECT_EQ(m_delegate.pv->mVORNMP3MurmurcaseAppDelegate, &m_delegate);
}

// Observing starts after launch(), so the launch's own activation is not counted. The second post
// is bracketed: none at 0.4 s, one at 0.6 s.
TEST_F(AppDelegateTest, EachActivationPostsBecameForegroundAndHalfASecondLaterTheSecond)
{
    launch();
    observe("becameForeground");
    observe("becameForeground2");
    auto& app = ui::Application::shared();
    app.enterBackground();
    app.becomeActive();
    EXPECT_EQ(m_counts["becameForeground"], 1);
    fnd::RunLoop::main().runFor(0.4);
    EXPECT_EQ(m_counts["becameForeground2"], 0);
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_EQ(m_counts["becameForeground2"], 1);
}

TEST_F(AppDelegateTest, WatchdogEndsTheSharedTaskOnlyBetweenTenAndFiftySeconds)
{
    // Both limits are outside the range: 49 ends the task, while 50 and 10 leave it running. An
    // allowance of 30 lies inside, but without a task nothing is posted.
    struct Case { double allowance; bool task; bool ends; };
    for (auto const& c : std::vector<Case> { { 49, true, true }, { 50, true, false }, { 10, true, false },
                                             { 30, false, false } }) {
        SCOPED_TRACE(c.allowance);
        // Each case starts from a fresh application, so no task or allowance carries over from the
        // case before. The delegate has to be set again afterwards.
        ui::Application::resetForTesting();
        ui::Application::shared().setDelegate(&m_delegate);
        observe("endAllBackgroundTasks");
        auto& app = ui::Application::shared();
        app.setBackgroundTimeAllowanceForTesting(c.allowance);
        app.resignActive();
        m_delegate.willResignActive(app);
        app.enterBackground();
        m_delegate.photoPostBackgroundTaskId = c.task ? app.beginBackgroundTask([] {}) : ui::kBackgroundTaskInvalid;
        // Ending the task sets the member to invalid, so this copy is what can still be asked
        // about in the application.
        auto const task = m_delegate.photoPostBackgroundTaskId;

        // The first tick sees the whole allowance less one second; only the remaining time at a tick matters.
        m_delegate.checkRemainigTime();

        EXPECT_EQ(m_counts["endAllBackgroundTasks"], c.ends ? 1 : 0);
        // Without a task the id is invalid from the start, hence the second half of the condition.
        EXPECT_EQ(m_delegate.photoPostBackgroundTaskId == ui::kBackgroundTaskInvalid, c.ends || !c.task);
        if (c.task) {
            EXPECT_EQ(app.isBackgroundTaskRunning(task), !c.ends);
        }
        // The timer and the observer would otherwise live on into the next case, which observes
        // the same name again.
        m_delegate.stopBackgroundTimer();
        fnd::NotificationCenter::defaultCenter().removeObserver(this);
    }
}

TEST_F(AppDelegateTest, OnlyInboxFilesAreImported)
{
    launch();
    observe("ImportFile");
    std::string const inboxFile = writeFile("Inbox/talk.mp3", "x");
    std::string const outside = m_dir.write("elsewhere/talk.mp3", "x");
    auto& app = ui::Application::shared();

    EXPECT_FALSE(app.handleOpenURL("file://" + outside));
    EXPECT_FALSE(app.handleOpenURL("file://" + docs() + "/Inbox/missing.mp3"));
    EXPECT_FALSE(app.handleOpenURL("https://example.org/x"));
    // Runs past the one-second import delay, so that a late post for any of the three refused URLs
    // would be counted.
    fnd::RunLoop::main().runFor(1.5);
    EXPECT_EQ(m_counts["ImportFile"], 0);

    // Accepted and refused files get the same answer, so only the notification tells them apart.
    // It is bracketed between 0.9 s and 1.1 s.
    EXPECT_FALSE(app.handleOpenURL("file://" + inboxFile)) << "the system is answered NO";
    fnd::RunLoop::main().runFor(0.9);
    EXPECT_EQ(m_counts["ImportFile"], 0) << "one second later";
    fnd::RunLoop::main().runFor(0.2);
    ASSERT_EQ(m_counts["ImportFile"], 1);
    EXPECT_EQ(m_last.userInfo["import"].stringValue(), inboxFile);
    EXPECT_TRUE(fnd::FileManager::exists(outside)) << "a file outside the app is never touched";
}

TEST_F(AppDelegateTest, EnteringTheBackgroundStoresTheSelection)
{
    writeWav("one.wav", 500);
    writeWav("two.wav", 500);
    launch();
    m_delegate.pv->selected = 1;
    ui::Application::shared().enterBackground();
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("strLastSelected"), m_delegate.pv->i_files[1]->getFileName());
    EXPECT_TRUE(m_delegate.wasBackGround);
}

TEST_F(AppDelegateTest, GoingToTheBackgroundBeginsTheSharedTaskOnlyDuringATransfer)
{
    launch();
    auto& app = ui::Application::shared();
    app.enterBackground();
    EXPECT_EQ(m_delegate.photoPostBackgroundTaskId, ui::kBackgroundTaskInvalid) << "idle: no task";
    // The application must come to the front again before it can enter the background a second
    // time, now with a transfer running.
    app.becomeActive();

    m_delegate.pv->isSendingBox = true;
    app.enterBackground();
    // Copied because the activation below resets the member to invalid.
    auto const task = m_delegate.photoPostBackgroundTaskId;
    ASSERT_NE(task, ui::kBackgroundTaskInvalid);
    EXPECT_TRUE(app.isBackgroundTaskRunning(task));
    app.becomeActive();
    EXPECT_FALSE(app.isBackgroundTaskRunning(task)) << "the activation ends it";
    EXPECT_EQ(m_delegate.photoPostBackgroundTaskId, ui::kBackgroundTaskInvalid);
    m_delegate.pv->isSendingBox = false;
}

TEST_F(AppDelegateTest, QuittingFromTheFrontStoresTheSelectionToo)
{
    writeWav("one.wav", 500);
    launch();
    m_delegate.pv->selected = 0;
    // No enterBackground() comes before this, so the selection must be stored by the termination
    // itself.
    ui::Application::shared().terminate();
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("strLastSelected"), m_delegate.pv->i_files[0]->getFileName());
}

TEST_F(AppDelegateTest, LocalNotificationInFrontShowsItsText)
{
    launch();
    ui::LocalNotification note;
    note.alertBody = "Upload finished";
    m_delegate.didReceiveLocalNotification(ui::Application::shared(), note);
    auto alerts = ui::Alert::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->alertTitle(), "VORN Murmurcase");
    EXPECT_EQ(alerts[0]->alertMessage(), "Upload finished");
    // Visible alerts are not owned by the fixture; one left open would upset the next test that
    // expects exactly one.
    ui::Alert::dismissAllForTesting();
}

TEST_F(AppDelegateTest, OlderWatchRequestsAnswerAndPostTheirCommands)
{
    launch();
    observe("startNextCommandWatch");
    // The reply writes to a local by reference, so the result is filled only if the delegate
    // answers before the call returns. An empty optional means no reply came in time.
    auto ask = [&](std::string const& command) {
        std::optional<fnd::Dictionary> got;
        m_delegate.handleWatchKitExtensionRequest({ { "Command", command } }, [&](fnd::Dictionary d) { got = d; });
        return got;
    };
    auto next = ask("Next");
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["Confirmation"].stringValue(), "Next");
    EXPECT_EQ(m_counts["startNextCommandWatch"], 1);
    EXPECT_EQ((*ask("fly"))["Confirmation"].stringValue(), "Unknown");

    auto& app = ui::Application::shared();
    // The earlier requests may still hold tasks here and may lose them during the wait, so the
    // check below is an upper bound: no more tasks than before "Stop".
    std::size_t const tasks = app.backgroundTaskCount();
    ask("Stop");
    fnd::RunLoop::main().runFor(2.1);
    EXPECT_LT(app.backgroundTaskCount(), tasks + 1) << "the request's task ends 2 s after the reply";
}

TEST_F(AppDelegateTest, OlderWatchStateWhileStoppedSelectsTheFirstRecord)
{
    writeWav("a.wav", 1500);
    writeWav("b.wav", 500);
    launch();
    // With no row selected the state request itself must choose one, and it moves the screen's
    // selection to row 0 as well as reporting it. The 1500 ms record is reported as 1 whole
    // second.
    m_delegate.pv->selected = -1;
    std::optional<fnd::Dictionary> got;
    m_delegate.handleWatchKitExtensionRequest({ { "Command", "updateWatchState" } }, [&](fnd::Dictionary d) { got = d; });
    ASSERT_TRUE(got);
    EXPECT_EQ(m_delegate.pv->selected, 0);
    EXPECT_EQ((*got)["trackName"].stringValue(), "a");
    EXPECT_EQ((*got)["selected"].intValue(), 0);
    EXPECT_EQ((*got)["countTracks"].intValue(), 2);
    EXPECT_EQ((*got)["duration"].intValue(), 1);
    EXPECT_EQ((*got)["audioState"].intValue(), 0);
}

// Loading does not fail as a whole: the number under boxClientId leaves only that key empty, while
// a missing file or broken JSON still returns an object with an empty analyticsKey.
TEST(ServiceKeys, ComeFromTheBuildFileAndAbsentKeysStayEmpty)
{
    testing_support::TempDir dir;
    std::string const path = dir.write("keys.json", R"({"analytics": "ABCDEFGHIJ0123456789", "boxClientId": 7})");
    ServiceKeys keys = ServiceKeys::load(path);
    EXPECT_EQ(keys.analyticsKey, "ABCDEFGHIJ0123456789");
    EXPECT_EQ(keys.boxClientId, "") << "a key that is not text is ignored";
    EXPECT_EQ(ServiceKeys::load(dir.file("missing.json")).analyticsKey, "");
    EXPECT_EQ(ServiceKeys::load(dir.write("bad.json", "{not json")).analyticsKey, "");
}

}
