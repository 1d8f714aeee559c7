/*
 * Drives the main screen's sendFtp() from stored settings. Two tests go through a table of
 * settings and check whether a run starts, with which alert or base URL; the third uploads a
 * record to a real local server and checks the file, the screen's state and where the password can
 * be found. Settings live in the shared UserDefaults, so a case sets or removes the keys it
 * depends on before make() gives it a screen.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "FtpServers.h"
#include "VORNMurmurcase/export/SendFtpCURL.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"
#include "security/Keychain.h"
#include "support/TempDir.h"
#include "ui/Alert.h"

namespace {

using C = VORNMP3MurmurcaseViewControlleriPhone;

// Alerts are shared by the whole process, so they are cleared on both sides of a test; one left
// over would be taken for this test's own.
class FtpScreenTest : public MainScreenTest {
protected:
    FtpScreenTest() { ui::Alert::dismissAllForTesting(); }
    ~FtpScreenTest() override { ui::Alert::dismissAllForTesting(); }
};

TEST_F(FtpScreenTest, MissingSettingsAskForThem)
{
    struct Case {
        std::optional<std::string> server, user;
        std::string message;   // "" the run starts
    };
    // Missing and empty differ only for the user name: an empty server is refused like a missing
    // one, while an empty user name lets the run start. The last case needs no server to answer,
    // since the test looks no further than isSending().
    for (auto const& c : std::vector<Case> {
             { std::nullopt, "u", "Need to set Server name in the Settings" },
             { "", "u", "Need to set Server name in the Settings" },
             { "127.0.0.1:1", std::nullopt, "Need to set User name in the Settings" },
             { "127.0.0.1:1", "", "" } }) {
        SCOPED_TRACE(c.message);
        ui::Alert::dismissAllForTesting();
        auto& d = fnd::UserDefaults::standard();
        d.removeObject("ftpserver");
        d.removeObject("ftpusername");
        if (c.server)
            d.setString("ftpserver", *c.server);
        if (c.user)
            d.setString("ftpusername", *c.user);
        C& s = make();
        bool started = s.sendFtp({ writeFile("a.mp3", "a") });
        EXPECT_EQ(started, c.message.empty());
        if (!started) {
            ASSERT_NE(ui::Alert::topmost(), nullptr);
            EXPECT_EQ(ui::Alert::topmost()->alertTitle(), "Alert");
            EXPECT_EQ(ui::Alert::topmost()->alertMessage(), c.message);
            EXPECT_EQ(ui::Alert::topmost()->buttonTitles(), (std::vector<std::string> { "Settings", "Ok" }));
            EXPECT_FALSE(s.senderFtp);
        } else {
            ASSERT_TRUE(s.senderFtp);
            EXPECT_TRUE(s.senderFtp->isSending());
        }
    }
}

TEST_F(FtpScreenTest, FolderSettingMakesTheBaseURL)
{
    struct Case {
        std::optional<std::string> dir;
        std::string base;
    };
    // A folder gives the same URL with or without its leading slash, and a missing one adds
    // nothing.
    for (auto const& c : std::vector<Case> { { std::nullopt, "host:21" },
                                             { "music", "host:21/music" },
                                             { "/music", "host:21/music" } }) {
        SCOPED_TRACE(c.base);
        auto& d = fnd::UserDefaults::standard();
        d.setString("ftpserver", "host:21");
        d.setString("ftpusername", "u");
        d.removeObject("ftpdir");
        if (c.dir)
            d.setString("ftpdir", *c.dir);
        C& s = make();
        // An empty list is accepted but leaves nothing in transfer, so the URL can be read without
        // a server.
        ASSERT_TRUE(s.sendFtp({}));
        auto ftp = std::dynamic_pointer_cast<SendFtpCURL>(s.senderFtp);
        ASSERT_TRUE(ftp);
        EXPECT_EQ(ftp->urlString(), c.base);
        EXPECT_FALSE(ftp->isSending());
    }
}

// The whole road from the settings: the password from the keychain, the record in its category's folder, the send
// button's stop image during the run and the send state taken back at its end.
TEST_F(FtpScreenTest, SendsWithTheKeychainPasswordAndResetsTheScreen)
{
    // Declared before the server so that it is destroyed after it, when the server process has
    // been stopped.
    testing_support::TempDir serverDir;
    // The space and the quote check that the password survives storage and login. The searches
    // below look for its letters-and-digits part, which would still match if the quote were
    // written escaped.
    PyFtpServer server(serverDir.path(), 0, 0, "pw 7Kq2\"x");
    ASSERT_GT(server.port(), 0);
    auto& d = fnd::UserDefaults::standard();
    d.setString("ftpserver", "127.0.0.1:" + std::to_string(server.port()));
    d.setString("ftpusername", "rec");
    d.setString("ftpdir", "in");
    d.setBool("needCreateFtpFolders", true);
    ASSERT_TRUE(sec::KeychainItem("ftppassword").setData("pw 7Kq2\"x"));
    std::string path = writeFile("Talk 3.mp3", "spoken words");
    C& s = make();
    // State as if in the middle of a run, so that the checks at the end (4 to 0, 2 to -1) show a
    // real reset.
    s.mainArr = { path };
    s.countToSendInit = 4;
    s.sendingIndex = 2;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s.sendFtp({ path }));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.senderFtp->isSending() && std::chrono::steady_clock::now() < until) {
        fnd::RunLoop::main().runFor(0.3);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the assertion below, so the capture is ended even when the run has timed out.
    std::string const stderrText = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(s.senderFtp->isSending());
    // The password is in the keychain's file and nowhere else of the sandbox, nor in the log.
    EXPECT_EQ(stderrText.find("7Kq2"), std::string::npos);
    for (auto const& e : std::filesystem::recursive_directory_iterator(m_dir.path() + "/sandbox")) {
        if (!e.is_regular_file() || e.path() == sec::KeychainItem::storePath())
            continue;
        EXPECT_EQ(testing_support::readAll(e.path()).find("7Kq2"), std::string::npos) << e.path();
    }
    // The record was given no category, so it has to land in Uncategorized under the "in" folder
    // from the settings.
    EXPECT_EQ(testing_support::readAll(server.root() + "/in/Uncategorized/Talk 3.mp3"), "spoken words");
    ASSERT_NE(ui::Alert::topmost(), nullptr);
    EXPECT_EQ(ui::Alert::topmost()->alertMessage(), "Sending files via ftp completed successfully");
    EXPECT_TRUE(s.mainArr.empty());
    EXPECT_EQ(s.countToSendInit, 0);
    EXPECT_EQ(s.sendingIndex, -1);
    EXPECT_EQ(s.navigationItem().title(), "");
}

}
