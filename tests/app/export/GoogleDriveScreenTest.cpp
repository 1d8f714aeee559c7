/*
 * Runs the main screen's Google Drive sending against a local FakeDrive and checks what arrives,
 * what the user is told and that the screen is idle again. The fixture puts an authorization in
 * the keychain and writes three records; screen() loads it and points the shared Drive service at
 * the fake, start() queues records and begins the run, and runUntil() turns the main loop until a
 * condition holds. Failures are planned on the fake before start(). The service, the keychain and
 * the alerts outlive a screen, so the fixture resets them or sets them anew around a test.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "VORNMurmurcase/export/ZipPackaging.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/RunLoop.h"
#include "mainscreen/MainScreenFixture.h"
#include "security/Keychain.h"
#include "services/DriveService.h"
#include "support/FakeDrive.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;
using Item = testing_support::FakeDrive::Item;
constexpr char const* kFolder = "application/vnd.google-apps.folder";

class GoogleDriveScreenTest : public MainScreenTest {
protected:
    GoogleDriveScreenTest()
    {
        ui::Alert::dismissAllForTesting();
        EXPECT_TRUE(m_drive.start());
        // Expires an hour from now, so a refresh seen in a test comes from a refused token and not
        // from its age. The access token has to be the one m_drive was built with.
        svc::GoogleAuthorization auth { "FAKESECRET-token-1", "FAKESECRET-refresh-1",
                                        fnd::Date { fnd::Date::now().seconds + 3600 }, "drive" };
        sec::KeychainItem("GoogleAuthorization").setData(auth.toKeychainData());
        // The right side of the assignment is evaluated first, so m_bytes.size() is 0, 1 and 2 and
        // writeMp3() gets 30, 37 and 44.
        for (char const* name : { "a.mp3", "b.mp3", "c.wav" })
            m_bytes[name] = readAll(writeMp3(name, 30 + int(m_bytes.size()) * 7));
    }
    ~GoogleDriveScreenTest() override
    {
        // driveService() is shared between screens, so endpoints of this fake left in it would
        // reach later tests in the same process.
        C::driveService().setAuthorizer(std::nullopt);
        C::driveService().setEndpoints({});
        ui::Alert::dismissAllForTesting();
    }

    static std::string readAll(std::string const& path) { return fnd::FileManager::readFile(path).value_or(""); }

    C& screen()
    {
        C& s = make();
        // Reads the keychain now, so a test that changes the stored authorization must do so
        // before it calls screen().
        s.loadDriveAuthorization();
        C::driveService().setEndpoints({ m_drive.apiURL(), m_drive.uploadURL(), m_drive.tokenURL(), "client" });
        // Two short delays allow three tries, which is why three 500 answers are planned below to
        // make an upload fail.
        C::driveService().setRetryDelays({ 0.01, 0.02 });
        s.internetActive = true;
        return s;
    }
    void start(C& s, std::vector<std::string> const& names)
    {
        s.mainArr.clear();
        for (auto const& n : names)
            s.mainArr.push_back(docs() + "/" + n);
        s.countToSendInit = std::int64_t(names.size());
        s.currentSendingInit = 0;
        // sendGoogleDrive goes straight on to sendGoogleDriveNew (called here, so this binary links the Drive
        // sender itself rather than the other screen tests' stand-ins).
        s.isSendGoogleDriveAsZip ? s.sendGoogleDriveZip() : s.sendGoogleDriveNew();
    }
    // Runs the main loop (moving its clock for the retries) until `done`, at most 30 s of real time.
    bool runUntil(std::function<bool()> const& done)
    {
        // Measured on the steady clock, because runFor() moves the run loop's own clock, which
        // says nothing about the real time spent.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Not waitUntilIdle: a request the fake holds keeps the network busy.
            fnd::RunLoop::main().runFor(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool runToEnd(C& s)
    {
        // The flag is down after a failure or a cancel too, so true only means that no run is
        // going on; the caller still has to check the alert or the files.
        return runUntil([&] { return !s.isSendingGoogleDrive; });
    }
    std::string alertMessage() const
    {
        return ui::Alert::topmost() ? ui::Alert::topmost()->alertMessage() : "(no alert)";
    }
    // Live items of that name and type, anywhere or under `parent`.
    int count(std::string const& name, std::string const& mime, std::string const& parent = "") const
    {
        auto items = m_drive.items();
        return int(std::count_if(items.begin(), items.end(), [&](Item const& i) {
            return i.name == name && i.mimeType == mime && !i.trashed &&
                   (parent.empty() || std::find(i.parents.begin(), i.parents.end(), parent) != i.parents.end());
        }));
    }

    testing_support::FakeDrive m_drive { "FAKESECRET-token-1" };
    std::map<std::string, std::string> m_bytes;
};

TEST_F(GoogleDriveScreenTest, RecordsGoIntoTheirCategoryFoldersMadeOnce)
{
    C& s = screen();
    s.i_files_categories.addObject("a.mp3", "Talks");
    s.i_files_categories.addObject("b.mp3", "Talks");
    start(s, { "a.mp3", "b.mp3", "c.wav" });
    EXPECT_TRUE(s.isSendingGoogleDrive);
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(alertMessage(), "Sending files to GoogleDrive completed successfully");
    for (auto const& [path, name] : std::vector<std::pair<std::string, std::string>> {
             { "VORNMurmurcase/Talks/a.mp3", "a.mp3" },
             { "VORNMurmurcase/Talks/b.mp3", "b.mp3" },
             { "VORNMurmurcase/Uncategorized/c.wav", "c.wav" } }) {
        auto item = m_drive.at(path);
        ASSERT_TRUE(item) << path;
        EXPECT_EQ(item->bytes, m_bytes[name]) << path;
        EXPECT_EQ(item->mimeType, "audio/mpeg") << path;   // WAV records too
    }
    EXPECT_EQ(count("VORNMurmurcase", kFolder), 1);
    EXPECT_EQ(count("Talks", kFolder), 1);
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(s.countToSendInit, 0);
    EXPECT_EQ(s.navigationItem().title(), "");
}

TEST_F(GoogleDriveScreenTest, TrashedFoldersAndPlainFilesNamedLikeAFolderAreNotUsed)
{
    // The decoys are a trashed application folder with a live Talks inside, and in the live one a
    // trashed Talks and a plain text file of that name. Picking one of them would put the record
    // in the wrong place.
    std::string trashedApp = m_drive.add({ "", "VORNMurmurcase", kFolder, { "root" }, true, "", 0 });
    m_drive.add({ "", "Talks", kFolder, { trashedApp }, false, "", 0 });
    std::string app = m_drive.add({ "", "VORNMurmurcase", kFolder, { "root" }, false, "", 0 });
    m_drive.add({ "", "Talks", kFolder, { app }, true, "", 0 });
    m_drive.add({ "", "Talks", "text/plain", { app }, false, "", 0 });
    m_drive.add({ "", "Other", kFolder, { app }, false, "", 0 });   // more children than a page holds
    C& s = screen();
    s.i_files_categories.addObject("a.mp3", "Talks");
    start(s, { "a.mp3" });
    ASSERT_TRUE(runToEnd(s));
    auto item = m_drive.at("VORNMurmurcase/Talks/a.mp3");
    ASSERT_TRUE(item);
    EXPECT_EQ(count("VORNMurmurcase", kFolder), 1);   // the live one was used
    // Counted under app, because the live Talks inside the trashed folder would otherwise make it
    // 2.
    EXPECT_EQ(count("Talks", kFolder, app), 1);       // a new one beside the trashed one and the plain file
}

TEST_F(GoogleDriveScreenTest, ArchivesGoToTheirRecordsFolderAndNoneIsLeft)
{
    C& s = screen();
    s.isSendGoogleDriveAsZip = true;
    s.i_files_categories.addObject("b.mp3", "Talks");
    start(s, { "a.mp3", "b.mp3", "c.wav" });
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(alertMessage(), "Sending files to GoogleDrive completed successfully");
    for (char const* path : { "VORNMurmurcase/Uncategorized/a.mp3.zip", "VORNMurmurcase/Talks/b.mp3.zip",
                              "VORNMurmurcase/Uncategorized/c.wav.zip" }) {
        auto item = m_drive.at(path);
        ASSERT_TRUE(item) << path;
        EXPECT_EQ(item->mimeType, "application/zip");
        // A ZIP file with entries starts with the letters PK.
        EXPECT_EQ(item->bytes.substr(0, 2), "PK");
    }
    // A missing work folder counts as empty; what matters is that no archive stays behind after
    // its upload.
    auto left = fnd::FileManager::contentsOfDirectory(outgoing::mailWorkFolder()).value_or(std::vector<std::string> {});
    EXPECT_TRUE(left.empty());
    for (char const* name : { "a.mp3", "b.mp3", "c.wav" })
        EXPECT_EQ(readAll(docs() + "/" + name), m_bytes[name]);   // the records stay
}

TEST_F(GoogleDriveScreenTest, ARefusedTokenIsRenewedOnceAndAServerErrorTriedAgain)
{
    // The fake stops taking the first token and gives the second on a refresh, while one planned
    // 500 makes the first upload try fail. The run has to get over both and still report success.
    m_drive.expireToken("FAKESECRET-token-2");
    m_drive.fail("upload", { 500 });
    C& s = screen();
    start(s, { "a.mp3" });
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(alertMessage(), "Sending files to GoogleDrive completed successfully");
    EXPECT_EQ(m_drive.refreshes(), 1);
    EXPECT_TRUE(m_drive.at("VORNMurmurcase/Uncategorized/a.mp3"));
    // Read back from the keychain rather than the service: the renewed access token has to be
    // stored there, with the old refresh token kept beside it.
    auto kept = svc::GoogleAuthorization::fromKeychainData(sec::KeychainItem("GoogleAuthorization").data());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, "FAKESECRET-token-2");
    EXPECT_EQ(kept->refreshToken, "FAKESECRET-refresh-1");
}

TEST_F(GoogleDriveScreenTest, FailuresEndTheRunWithTheReportAndTheSendImageBack)
{
    struct Case {
        char const* what;
        std::string route;
        std::vector<int> statuses;
    };
    // The order matters, as the cases share m_drive: the upload case gets past folder creation and
    // leaves the folders there, after which a planned creation failure would have no request to
    // hit.
    for (auto const& c : { Case { "folder lookup", "list", { 403 } },
                           Case { "folder creation", "create", { 403 } },
                           Case { "upload, after its tries", "upload", { 500, 500, 500 } } }) {
        SCOPED_TRACE(c.what);
        ui::Alert::dismissAllForTesting();
        m_drive.fail(c.route, c.statuses);
        C& s = screen();
        start(s, { "a.mp3", "b.mp3" });
        ASSERT_TRUE(runToEnd(s));
        ASSERT_NE(ui::Alert::topmost(), nullptr);
        EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "File upload failed with error");
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_EQ(s.countToSendInit, 0);
        ASSERT_TRUE(s.sendButtonTool);
        // The image name depends on the skin: send_tool1.png for skin 1, send_tool.png otherwise.
        EXPECT_EQ(s.sendButtonTool->image().name(), std::string("send_tool") + (skin_number == 1 ? "1" : "") + ".png");
        EXPECT_FALSE(m_drive.at("VORNMurmurcase/Uncategorized/b.mp3"));
    }
    // A record that is gone ends the run the same way.
    ui::Alert::dismissAllForTesting();
    C& s = screen();
    start(s, { "gone.mp3" });
    ASSERT_TRUE(runToEnd(s));
    EXPECT_EQ(ui::Alert::topmost() ? ui::Alert::topmost()->alertTitle() : "", "File upload failed with error");
}

TEST_F(GoogleDriveScreenTest, ASignInGoogleRefusesEndsTheRunWithoutAnAlert)
{
    struct Case {
        char const* what;
        std::string route;
        std::vector<int> statuses;
        bool expired;   // the access token is no longer taken, so a refresh comes first
        bool alerts;
    };
    // The alert depends on the kind of failure: a refused sign-in (400 from the token route, or
    // 401 again after the refresh) ends quietly, while a 503 from the token route is reported like
    // other upload failures.
    for (auto const& c : { Case { "refresh refused", "token", { 400 }, true, false },
                           Case { "refused again after the refresh", "list", { 401, 401 }, false, false },
                           Case { "upload refused again after the refresh", "session", { 401, 401 }, false, false },
                           Case { "refresh failing on the server", "token", { 503 }, true, true } }) {
        SCOPED_TRACE(c.what);
        ui::Alert::dismissAllForTesting();
        if (c.expired)
            m_drive.expireToken("FAKESECRET-token-2");
        m_drive.fail(c.route, c.statuses);
        // refreshes() goes on counting from case to case, so each one compares with its own
        // starting value. A refresh that fails counts as well: the 400 and 503 cases also expect
        // 1.
        int const refreshes = m_drive.refreshes();
        C& s = screen();
        start(s, { "a.mp3", "b.mp3" });
        ASSERT_TRUE(runToEnd(s));
        EXPECT_EQ(m_drive.refreshes() - refreshes, 1);
        EXPECT_EQ(ui::Alert::topmost() ? ui::Alert::topmost()->alertTitle() : "(no alert)",
                  c.alerts ? "File upload failed with error" : "(no alert)");
        EXPECT_TRUE(s.mainArr.empty());
        EXPECT_EQ(s.countToSendInit, 0);
        EXPECT_FALSE(m_drive.at("VORNMurmurcase/Uncategorized/a.mp3"));
    }
}

TEST_F(GoogleDriveScreenTest, CancelDuringTheSecondUploadStopsTheRun)
{
    m_drive.holdUpload(2);
    C& s = screen();
    start(s, { "a.mp3", "b.mp3", "c.wav" });
    // Both conditions are needed: holding() shows that the second upload has reached the fake, and
    // the title that the screen has come as far. Cancelling earlier would not test a transfer
    // under way.
    ASSERT_TRUE(runUntil([&] { return m_drive.holding() && s.navigationItem().title().substr(0, 4) == "2/3-"; }))
        << s.navigationItem().title();

    // A second send meanwhile asks to cancel; "YES" stops the Drive run.
    s.sendTool();
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Cancel uploading");
    ASSERT_TRUE(ui::Alert::topmost()->pressButton("YES"));
    // Checked without turning the loop, so the cancel must take effect within the button press.
    EXPECT_FALSE(s.isSendingGoogleDrive);
    EXPECT_EQ(alertMessage(), "Uploading to Google Drive was cancelled");
    m_drive.release();
    // The held answer may still arrive after the release. The 50 turns give it at least 100 ms of
    // real time, in which it must neither start the third record nor replace the alert.
    for (int i = 0; i < 50; ++i) {
        fnd::RunLoop::main().runFor(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(m_drive.count("session"), 2);   // the third never started
    EXPECT_EQ(alertMessage(), "Uploading to Google Drive was cancelled");
    EXPECT_TRUE(s.mainArr.empty());
}

TEST_F(GoogleDriveScreenTest, TheTitleShowsThePercentOrThePlaceInTheRun)
{
    m_drive.holdUpload(1);
    C& s = screen();
    start(s, { "a.mp3" });
    ASSERT_TRUE(runUntil([&] { return m_drive.holding() && !s.navigationItem().title().empty(); }));
    // With one record the title ends in a percent sign and has no place such as the "2/3-" seen in
    // a run of three.
    EXPECT_EQ(s.navigationItem().title().back(), '%');
    EXPECT_EQ(s.navigationItem().title().find('/'), std::string::npos);
    m_drive.release();
    ASSERT_TRUE(runToEnd(s));
}

TEST_F(GoogleDriveScreenTest, WithoutASignInOrANetworkNothingIsSent)
{
    sec::KeychainItem("GoogleAuthorization").reset();
    C& s = screen();
    start(s, { "a.mp3" });
    EXPECT_EQ(alertMessage(), "Need to login into Google Drive in the Settings");
    EXPECT_FALSE(s.isSendingGoogleDrive);

    ui::Alert::dismissAllForTesting();
    svc::GoogleAuthorization auth { "FAKESECRET-token-1", "FAKESECRET-refresh-1",
                                    fnd::Date { fnd::Date::now().seconds + 3600 }, "drive" };
    sec::KeychainItem("GoogleAuthorization").setData(auth.toKeychainData());
    C& t = screen();
    // Overrides what screen() set. A valid authorization has been stored again by now, so the
    // network is the one thing lacking.
    t.internetActive = false;
    start(t, { "a.mp3" });
    EXPECT_EQ(alertMessage(), "No Internet access");
    // Covers both attempts: not even the application folder was made.
    EXPECT_TRUE(m_drive.items().empty());
}

}
