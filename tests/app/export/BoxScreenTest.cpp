/*
 * Runs the main screen's Box sender end to end against a fake Box server and checks the requests
 * logged there, the files stored, the alerts shown and the state left on the screen. The fixture
 * points the shared session at the fake; a test then writes records, starts a run with their names
 * and waits until the sending flag drops. Tests bend a run by seeding folders, making a request
 * fail, or holding a request at a gate while they cancel or let the token expire. Session, alerts,
 * clock and application are process-wide, so a change made there must not outlive its test.
 */
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "mainscreen/MainScreenFixture.h"
#include "services/BoxSession.h"
#include "support/FakeBox.h"
#include "support/ScopedEnv.h"
#include "ui/Alert.h"
#include "ui/Application.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using testing_support::FakeBox;
// The fake and the session are given the same token, so the two have to change together.
constexpr char kToken[] = "FAKESECRET-box-token-1";

class BoxScreenTest : public MainScreenTest {
protected:
    // Members are built before this body runs, so m_box can already give its URLs. The reset has
    // to come before shared() is configured, or the settings would go to the session that is being
    // dropped.
    BoxScreenTest()
    {
        ui::Alert::dismissAllForTesting();
        svc::BoxSession::resetSharedForTesting();
        auto& box = svc::BoxSession::shared();
        box.setClientID("client", "secret");
        box.setAPIBaseURL(m_box.apiURL());
        box.setUploadBaseURL(m_box.uploadURL());
        box.setAccessToken(kToken);
        // An hour ahead, so a run needs no token refresh of its own accord; the refused sign-in
        // test moves this into the past to force one.
        box.setAccessTokenExpiration(fnd::Date { fnd::Date::now().seconds + 3600 });
    }
    // This body runs before m_box is destroyed, so the session that holds the fake's URLs is
    // dropped while the fake still exists.
    ~BoxScreenTest() override
    {
        svc::BoxSession::resetSharedForTesting();
        ui::Alert::dismissAllForTesting();
    }

    C& screen()
    {
        C& s = make();
        s.internetActive = true;
        return s;
    }
    // Only names are passed, so the records' files must have been written before this call.
    void start(C& s, std::vector<std::string> const& names)
    {
        queueRecords(names);
        // Naming a member only the Box sender defines links the sender itself rather than the other screen
        // tests' stand-ins.
        [[maybe_unused]] void (C::*sender)() = &C::fetchRootFolder;
        s.sendBox();
    }
    // The flag drops on success and on failure alike, so a true result says only that the run is
    // over; the alerts tell how it ended.
    bool runToEnd(C& s)
    {
        return runUntil([&] { return !s.isSendingBox; });
    }
    static std::string readAll(std::string const& path) { return fnd::FileManager::readFile(path).value_or(""); }
    // Items of every type count here, so a file sharing the folder's name fails the expectation
    // too. It is an EXPECT because ASSERT cannot be used in a function that returns a value; the
    // empty string lets the test go on without indexing an empty result.
    std::string onlyFolder(std::string const& parent, std::string const& name)
    {
        auto found = m_box.find(parent, name);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? std::string() : found[0].id;
    }
    // Matches the start of the logged request, so a path given without its query counts every
    // page: "GET /2.0/folders/0/items" takes in both offset=0 and offset=2.
    std::size_t count(std::string const& prefix) const
    {
        std::size_t n = 0;
        for (auto const& r : m_box.requests())
            n += r.rfind(prefix, 0) == 0;
        return n;
    }

    // The 2 is the number of items in a page of a listing, small enough that three items already
    // need a second page.
    FakeBox m_box { kToken, 2 };
};

// Ten requests are expected. The root is empty, so the first record creates the app folder and
// then the category in it, listing the parent again after the second creation, and uploads after
// seven requests. The second record needs three, because the app folder's id is kept during the
// run while the category is looked up anew. The name with umlauts must reach the server unchanged.
TEST_F(BoxScreenTest, TheFirstRecordMakesTheFoldersTheNextGoesStraightIn)
{
    std::string const a = readAll(writeMp3("a.mp3", 20));
    std::string const b = readAll(writeMp3("Größe des Saals.mp3", 33));
    C& s = screen();
    start(s, { "a.mp3", "Größe des Saals.mp3" });
    ASSERT_TRUE(runToEnd(s));

    std::string const app = onlyFolder("0", "VORNMurmurcase");
    std::string const cat = onlyFolder(app, "Uncategorized");
    ASSERT_EQ(m_box.find(cat, "a.mp3").size(), 1u);
    EXPECT_EQ(m_box.find(cat, "a.mp3")[0].bytes, a);
    ASSERT_EQ(m_box.find(cat, "Größe des Saals.mp3").size(), 1u);
    EXPECT_EQ(m_box.find(cat, "Größe des Saals.mp3")[0].bytes, b);
    EXPECT_EQ(m_box.requests(),
              (std::vector<std::string> { "GET /2.0/folders/0/items?offset=0", "POST /2.0/folders",
                                          "GET /2.0/folders/" + app + "/items?offset=0", "POST /2.0/folders",
                                          "GET /2.0/folders/" + app + "/items?offset=0",
                                          "GET /2.0/folders/" + cat + "/items?offset=0", "POST /api/2.0/files/content",
                                          // the second record: no root listing
                                          "GET /2.0/folders/" + app + "/items?offset=0",
                                          "GET /2.0/folders/" + cat + "/items?offset=0",
                                          "POST /api/2.0/files/content" }));
    // Each text is the alert's title and message joined by a bar, so a leading bar means an alert
    // without a title.
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Sending files to Box completed successfully" }));
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_TRUE(s.VORN_ID.empty());
    EXPECT_EQ(s.navigationItem().title(), "");
}

TEST_F(BoxScreenTest, FoldersAreFoundOnAnyPageByTypeAndANameTakenGetsACopyName)
{
    // The copy name carries the local time, so the zone is fixed for the expected digits to hold
    // on every machine.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    // Pages of two: the app folder is on the second page of the root, beside one named in another letter case.
    m_box.add("0", "folder", "Archive");
    // Four items fill two pages. Taking the first match regardless of case would pick this folder,
    // and ignoring the type would pick the file after it; only the fourth item, at offset 2, is
    // right.
    m_box.add("0", "folder", "vornmurmurcase");
    m_box.add("0", "file", "VORNMurmurcase");
    std::string const app = m_box.add("0", "folder", "VORNMurmurcase");
    m_box.add(app, "file", "Work");   // a plain file named like the category is not its folder
    std::string const work = m_box.add(app, "folder", "Work");
    m_box.add(work, "file", "Meeting.mp3");
    m_box.add(work, "folder", "Meeting");
    std::string const bytes = readAll(writeMp3("Meeting.mp3", 12));
    writeMp3("Other.mp3", 4);
    C& s = screen();
    ASSERT_TRUE(s.i_files_categories.addObject("Meeting.mp3", "Work"));
    ASSERT_TRUE(s.i_files_categories.addObject("Other.mp3", "Work"));
    fnd::Date::setNowForTesting(fnd::Date::fromUnix(1457013909));   // 3 March 2016, 14:05:09
    start(s, { "Meeting.mp3", "Other.mp3" });
    bool ended = runToEnd(s);
    // The clock is released before the assertion, because a failing ASSERT returns at once and
    // would leave later tests with the frozen time.
    fnd::Date::setNowForTesting(std::nullopt);
    tzset();
    ASSERT_TRUE(ended);

    // Both folders existed, so nothing may be created. Meeting.mp3 was taken and gets the copy
    // suffix, while Other.mp3 was free and keeps its name.
    EXPECT_EQ(count("POST /2.0/folders"), 0u);
    ASSERT_EQ(m_box.find(work, "Meeting_Copy_2016_03_03_14_05_09.mp3").size(), 1u);
    EXPECT_EQ(m_box.find(work, "Meeting_Copy_2016_03_03_14_05_09.mp3")[0].bytes, bytes);
    ASSERT_EQ(m_box.find(work, "Other.mp3").size(), 1u);
    EXPECT_EQ(m_box.find(work, "Other.mp3")[0].bytes, readAll(docs() + "/Other.mp3"));
    EXPECT_EQ(count("GET /2.0/folders/0/items"), 2u);   // both pages of the root, once
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Sending files to Box completed successfully" }));
}

// The cases share m_box, and their order matters: the upload case gets as far as making both
// folders, after which a later run would find them and never send the creation request that the
// second case needs to fail.
TEST_F(BoxScreenTest, AFailureEndsTheRunWithItsMessage)
{
    struct Case {
        std::string name;
        std::string failing;
        int status;
        std::string alert;
    };
    for (auto const& c : std::vector<Case> {
             { "root listing refused", "GET /2.0/folders/0/items", 500, "File upload failed with error|Box answered 500" },
             { "folder creation refused", "POST /2.0/folders", 403, "File upload failed with error|Box answered 403" },
             { "upload refused", "POST /api/2.0/files/content", 500, "File upload failed with error|Box answered 500" } }) {
        SCOPED_TRACE(c.name);
        m_box.fail(c.failing, c.status);
        writeMp3("a.mp3", 5);
        C& s = screen();
        start(s, { "a.mp3" });
        ASSERT_TRUE(runToEnd(s));
        EXPECT_EQ(alertTexts(), (std::vector<std::string> { c.alert }));
        // A failed run clears the queue just as a finished one does, so the record is not left
        // waiting for the next run.
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_TRUE(s.VORN_ID.empty());
        EXPECT_FALSE(s.boxRequest);
        ui::Alert::dismissAllForTesting();
        // Status 0 takes the arranged failure away again, so the next case meets only its own.
        m_box.fail(c.failing, 0);
        m_screen.reset();
    }
}

// Each case runs with the application in the background. Three lose the connection in different
// ways and must give an alert; in the fourth the server answers with an error status, which must
// arrive as a notification and no alert.
TEST_F(BoxScreenTest, ConnectionTroubleIsAnAlertEvenInTheBackgroundOtherFailuresThereANotification)
{
    auto& app = ui::Application::shared();
    app.registerUserNotificationSettings(ui::NotificationAlert | ui::NotificationSound);
    app.setNotificationServerCheck([] { return true; });
    auto& session = svc::BoxSession::shared();
    session.setIdleTimeout(1);
    testing_support::Gate gate;   // holds the upload past the time-out
    std::string const upload = "POST /api/2.0/files/content";
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> alerts, notifications;
    };
    // Only the upload URL is redirected in the first case, so the folder requests still reach the
    // fake and it is the upload that fails.
    for (auto const& c : std::vector<Case> {
             { "nothing listens", [&] { session.setUploadBaseURL("http://127.0.0.1:1/api/2.0"); },
               { "|Internet error try again" }, {} },
             { "timed out", [&] { m_box.setBeforeUpload([&] { gate.wait(); }); }, { "|Internet error try again" }, {} },
             { "connection lost", [&] { m_box.fail(upload, FakeBox::kHangUp); }, { "|Internet error try again" }, {} },
             { "refused", [&] { m_box.fail(upload, 500); }, {}, { "Box answered 500" } } }) {
        SCOPED_TRACE(c.name);
        c.arrange();
        writeMp3("a.mp3", 5);
        C& s = screen();
        app.enterBackground();
        start(s, { "a.mp3" });
        bool ended = runToEnd(s);
        // Brought back to the foreground before the assertion, so that a run that never ends does
        // not leave the application in the background.
        app.becomeActive();
        ASSERT_TRUE(ended);
        EXPECT_EQ(alertTexts(), c.alerts);
        std::vector<std::string> notified;
        for (auto const& n : app.deliveredNotifications())
            notified.push_back(n.alertBody);
        EXPECT_EQ(notified, c.notifications);
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_FALSE(s.connectionUploding);

        ui::Alert::dismissAllForTesting();
        app.clearDeliveredNotificationsForTesting();
        m_box.fail(upload, 0);
        // Uploads of later cases must not stop at the gate, which stays closed until the loop is
        // over.
        m_box.setBeforeUpload({});
        session.setUploadBaseURL(m_box.uploadURL());
        m_screen.reset();
    }
    // Lets go of the upload held since the timed-out case, so the fake is not torn down with a
    // request still waiting.
    gate.open();
    ui::Application::resetForTesting();
}

TEST_F(BoxScreenTest, ASignInRefusedDuringTheRunEndsItWithoutAMessage)
{
    // The access token runs out while the app folder is being made; the refresh before the next listing is refused.
    testing_support::Gate gate;
    // Atomic because the hook sets it while the fake serves the request and the test polls it from
    // its own thread.
    std::atomic<bool> held { false };
    m_box.setBeforeCreateFolder([&](std::string const&, std::string const&) {
        held = true;
        gate.wait();
    });
    m_box.fail("POST /oauth2/token", 400);
    auto& session = svc::BoxSession::shared();
    session.setTokenURL(m_box.tokenURL());
    session.setRefreshToken("FAKESECRET-box-refresh-1");
    writeMp3("a.mp3", 5);
    C& s = screen();
    start(s, { "a.mp3" });
    ASSERT_TRUE(runUntil([&] { return held.load(); }, false));
    // Set while the creation is still held, so the sender cannot begin the next listing with a
    // valid token. Opening the gate first would make the outcome a race.
    session.setAccessTokenExpiration(fnd::Date { fnd::Date::now().seconds - 1 });
    m_box.setBeforeCreateFolder({});
    gate.open();
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(alertTexts(), std::vector<std::string> {});
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_TRUE(s.VORN_ID.empty());
    // One refresh attempt and no upload: the refusal is final for the run and is not tried again.
    EXPECT_EQ(count("POST /oauth2/token"), 1u);
    EXPECT_EQ(count("POST /api/2.0/files/content"), 0u);
}

// A creation answered with 409 leads to one new listing of the parent. If the folder is there now,
// it is used; if not, a second creation is tried and its failure ends the run. With a plain file
// holding the category's name, both creations clash, hence 2 creations and the 409 alert. When
// both folders appear meanwhile, the 2 is one clash for each folder.
TEST_F(BoxScreenTest, AClashOnCreationListsTheParentAgainOnceAndTakesTheFolderFound)
{
    struct Case {
        std::string name;
        bool appFolderThere;
        std::string fileInAppFolder;            // a plain file of that name
        std::set<std::string> madeMeanwhile;    // by another client, just before our creation is looked at
        std::size_t creations;
        std::string alert;
    };
    std::string const sent = "|Sending files to Box completed successfully";
    for (auto const& c : std::vector<Case> {
             { "the category folder", true, "", { "Uncategorized" }, 1, sent },
             { "the app folder", false, "", { "VORNMurmurcase" }, 2, sent },
             { "both folders", false, "", { "VORNMurmurcase", "Uncategorized" }, 2, sent },
             { "a file holds the category's name", true, "Uncategorized", {}, 2,
               "File upload failed with error|Box answered 409" } }) {
        SCOPED_TRACE(c.name);
        // A new server for each case, since folders left by one case would spare the next its
        // creations. The session has to be pointed at it again each time.
        FakeBox box { kToken, 2 };
        svc::BoxSession::shared().setAPIBaseURL(box.apiURL());
        svc::BoxSession::shared().setUploadBaseURL(box.uploadURL());
        if (c.appFolderThere) {
            std::string const app = box.add("0", "folder", "VORNMurmurcase");
            if (!c.fileInAppFolder.empty())
                box.add(app, "file", c.fileInAppFolder);
        }
        // Adds the rival folder only if the name is still free, so the request that follows
        // clashes with exactly one item.
        box.setBeforeCreateFolder([&](std::string const& parent, std::string const& name) {
            if (c.madeMeanwhile.count(name) && box.find(parent, name).empty())
                box.add(parent, "folder", name);
        });
        std::string const bytes = readAll(writeMp3("a.mp3", 5));
        C& s = screen();
        start(s, { "a.mp3" });
        ASSERT_TRUE(runToEnd(s));

        std::size_t creations = 0, uploads = 0;
        for (auto const& r : box.requests()) {
            creations += r == "POST /2.0/folders";
            uploads += r == "POST /api/2.0/files/content";
        }
        EXPECT_EQ(creations, c.creations);
        EXPECT_EQ(alertTexts(), (std::vector<std::string> { c.alert }));
        auto apps = box.find("0", "VORNMurmurcase");
        ASSERT_EQ(apps.size(), 1u);
        std::vector<FakeBox::Item> folders;
        for (auto const& item : box.find(apps[0].id, "Uncategorized"))
            if (item.type == "folder")
                folders.push_back(item);
        if (c.alert == sent) {
            ASSERT_EQ(folders.size(), 1u);
            auto files = box.find(folders[0].id, "a.mp3");
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].bytes, bytes);
        } else {
            EXPECT_TRUE(folders.empty());
            EXPECT_EQ(uploads, 0u);
        }
        EXPECT_TRUE(s.VORN_ID.empty());
        ui::Alert::dismissAllForTesting();
        // The screen goes while this case's server still exists, as box is destroyed at the end of
        // the loop body.
        m_screen.reset();
    }
}

// The upload is held in the server when the cancel comes, so the test covers a request already
// under way and the reply that follows it.
TEST_F(BoxScreenTest, CancelDuringTheUploadAndTheNextRunStartsAtTheTop)
{
    testing_support::Gate gate;
    bool held = false;
    std::mutex mutex;
    m_box.setBeforeUpload([&] {
        {
            std::lock_guard lock(mutex);
            held = true;
        }
        gate.wait();
    });
    writeMp3("a.mp3", 5);
    C& s = screen();
    start(s, { "a.mp3" });
    ASSERT_TRUE(runUntil([&] { std::lock_guard lock(mutex); return held; }, false));
    s.stopSendingBox();
    s.setIsSendingBox(false);
    m_box.setBeforeUpload({});
    gate.open();
    // Gives a late reply the time to be handled; if the cancelled run still reacted to it, a
    // second alert would show up in the next check.
    fnd::waitUntilIdle();
    fnd::RunLoop::main().runFor(0.2);
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Uploading to Box was cancelled" }));
    EXPECT_TRUE(s.VORN_ID.empty());
    EXPECT_FALSE(s.connectionUploding);
    ui::Alert::dismissAllForTesting();

    std::size_t const before = m_box.requests().size();
    start(s, { "a.mp3" });
    ASSERT_TRUE(runToEnd(s));
    auto requests = m_box.requests();
    ASSERT_GT(requests.size(), before);
    // A run that remembered the app folder would begin by listing that folder. Starting at the
    // root shows that the cancel cleared the remembered id.
    EXPECT_EQ(requests[before], "GET /2.0/folders/0/items?offset=0");
    EXPECT_EQ(alertTexts(), (std::vector<std::string> { "|Sending files to Box completed successfully" }));
}

}
