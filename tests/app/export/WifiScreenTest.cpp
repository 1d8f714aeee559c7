/*
 * Runs the Wi-Fi transfer screen with its real HTTP server on the loopback address and acts as the
 * browser. A test makes the main screen first, opens the Wi-Fi screen with the records to offer,
 * reads the address and key from its label and trades the key for a session cookie. Requests then
 * list, delete and upload, and the results are checked in the documents folder and in the main
 * screen's list. The last tests follow the server through background, foreground, switch and
 * closing.
 */
#include <filesystem>
#include <regex>

#include "VORNMurmurcase/export/HTTPViewControllerIphone.h"
#include "support/CurlFetch.h"
#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "mainscreen/MainScreenFixture.h"
#include "ui/Application.h"

namespace {

using testing_support::Exchange;
using testing_support::fetch;
using testing_support::fetchPumping;

class WifiScreenTest : public MainScreenTest {
protected:
    // Port 0 leaves the choice of a free port to the system, so the tests learn the real one from
    // the label.
    WifiScreenTest()
    {
        ui::Application::resetForTesting();
        ui::Application::shared().becomeActive();
        auto& d = fnd::UserDefaults::standard();
        d.setString("wifiServerAddress", "127.0.0.1");
        d.setInteger("wifiServerPort", 0);
    }
    ~WifiScreenTest() override
    {
        // The screen holds a plain pointer to the main screen, so it goes here, before the base
        // class lets the main screen go.
        m_wifi.reset();
        ui::Application::resetForTesting();
    }

    // Needs make() to have run, since the main screen is handed over. When the view has appeared,
    // the server runs and the label shows its address.
    HTTPViewControllerIphone& open(std::vector<std::string> paths)
    {
        m_wifi = std::make_shared<HTTPViewControllerIphone>(std::move(paths), m_screen.get());
        m_wifi->loadViewIfNeeded();
        m_wifi->viewWillAppear(false);
        return *m_wifi;
    }

    // The address from the label, and a session got with it.
    std::string address() const
    {
        std::smatch m;
        // The match refers into this string, so it needs a named copy that lives until the result
        // is taken. A label without an address gives an empty string.
        std::string text = m_wifi->urlLabel->text();
        return std::regex_search(text, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+/\\?key=[A-Za-z0-9]{8}"))
                   ? m.str()
                   : std::string();
    }
    std::string base() const { return address().substr(0, address().find("/?")); }
    std::vector<std::string> session()
    {
        // Opening the address with its key yields the cookie. It is cut at the first semicolon, as
        // the attributes behind it are not sent back, and goes out with the Origin a page of this
        // server would have.
        auto cookie = fetch(address()).header("Set-Cookie").value_or("");
        return { "Cookie: " + cookie.substr(0, cookie.find(';')), "Origin: " + base() };
    }

    std::string listed() { return fetch(base() + "/files", Exchange().withHeaders(session())).body; }

    std::vector<std::string> binned() const
    {
        std::vector<std::string> names;
        for (auto const& e : std::filesystem::recursive_directory_iterator(docs() + "/Deleted"))
            if (e.is_regular_file())
                names.push_back(e.path().filename());
        return names;
    }

    std::shared_ptr<HTTPViewControllerIphone> m_wifi;
};

TEST_F(WifiScreenTest, ShowsTheAddressWithTheOpeningsKeyAndListsTheOfferedRecords)
{
    auto a = writeWav("A.wav", 1500);
    writeWav("B.wav", 500);
    make();
    auto& wifi = open({ a });
    EXPECT_EQ(wifi.urlLabel->text().rfind("Please enter in your browser this URL: http://127.0.0.1:", 0), 0u);
    ASSERT_FALSE(address().empty());
    EXPECT_EQ(wifi.numberOfFiles(), 1u);
    // The division is a whole-number one, so 24044 bytes show as "24 kB". The entry's own number
    // starts at 1, while the id in the listing starts at 0.
    EXPECT_EQ(wifi.fileNameAtIndex(0), "1$A.wav$$0:01:50$$$" + std::to_string(24044 / 1000) + " kB");
    EXPECT_EQ(listed(), "[{\"name\":\"" + wifi.fileNameAtIndex(0) + "\",\"id\":0}]");
    // B.wav lies in the same folder but was not offered, so it has no path here.
    EXPECT_EQ(wifi.filePathForFileName("B.wav"), "");
}

TEST_F(WifiScreenTest, DeleteMovesOnlyTheOfferedRecordToTheBin)
{
    auto a = writeWav("A.wav", 100);
    writeWav("C.wav", 100);
    auto& s = make();
    // C is checked in multi-select mode: a delete from the page must not take it.
    s.editMode = true;
    s.checksArray.assign(s.i_files.size(), "NO");
    s.checksArray[std::size_t(s.getIndTrackByPath(docs() + "/C.wav"))] = "YES";
    open({ a });
    auto headers = session();
    // A refused delete is answered with the same redirect as a successful one, so the files on
    // disk have to tell the two apart.
    auto refused = fetchPumping(base() + "/files/C.wav",
                                Exchange().withMethod("POST").withHeaders(headers).withPostFields("_method=delete"));
    EXPECT_EQ(refused.status, 302);
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/C.wav"));
    auto done = fetchPumping(base() + "/files/A.wav",
                             Exchange().withMethod("POST").withHeaders(headers).withPostFields("_method=delete"));
    EXPECT_EQ(done.status, 302);
    EXPECT_FALSE(fnd::FileManager::exists(a));
    EXPECT_EQ(binned(), std::vector<std::string> { "A.wav" });
    EXPECT_TRUE(fnd::FileManager::exists(docs() + "/C.wav"));
    EXPECT_EQ(s.getIndTrackByPath(a), -1);
    EXPECT_EQ(listed(), "[]");
}

TEST_F(WifiScreenTest, UploadsLandInDocumentsAndNeverReplaceAFile)
{
    auto a = writeWav("A.wav", 100);
    std::string const original = testing_support::readAll(a);
    auto& s = make();
    open({ a });
    auto headers = session();
    // The bytes always come from upload.bin; the name sent with them is set apart, which allows
    // names that could not be created on disk.
    auto upload = [&](std::string const& name, std::string const& bytes) {
        auto source = m_dir.write("upload.bin", bytes);
        return fetchPumping(base() + "/files", Exchange()
                                                   .withMethod("POST")
                                                   .withHeaders(headers)
                                                   .withUploadFile(source)
                                                   .withUploadName(name));
    };
    EXPECT_EQ(upload("new.mp3", "fresh").status, 302);
    EXPECT_EQ(testing_support::readAll(docs() + "/new.mp3"), "fresh");
    EXPECT_GE(s.getIndTrackByPath(docs() + "/new.mp3"), 0);   // the main list was reloaded
    EXPECT_EQ(upload("A.wav", "other").status, 302);
    EXPECT_EQ(testing_support::readAll(a), original);
    // Of a name with folders only the last part is used, so the file lands directly in documents
    // and no folder "sub" appears.
    EXPECT_EQ(upload("sub/evil.mp3", "evil").status, 302);
    EXPECT_EQ(testing_support::readAll(docs() + "/evil.mp3"), "evil");
    EXPECT_FALSE(fnd::FileManager::exists(docs() + "/sub"));
    EXPECT_EQ(upload("..", "dots").status, 302);
    // The list still offers only what the screen was given, and nothing is left in the upload folder.
    EXPECT_EQ(m_wifi->numberOfFiles(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(fnd::Locations::tmp() + "/WifiUploads"));
}

TEST_F(WifiScreenTest, LowBackgroundTimeStopsTheServerAndTheForegroundStartsItAgain)
{
    auto a = writeWav("A.wav", 100);
    make();
    auto& wifi = open({ a });
    // Kept because the label changes with the restart, and the old address is needed to show that
    // nothing listens there any more.
    std::string const before = base();
    auto& app = ui::Application::shared();
    // An allowance of 30 already counts as low: the server must stop within the 1.5 seconds the
    // loop runs, and the background task must end with it.
    app.setBackgroundTimeAllowanceForTesting(30);
    app.enterBackground();
    fnd::RunLoop::main().runFor(1.5);
    EXPECT_TRUE(wifi.sernerWasStoppedInBackground);
    EXPECT_FALSE(wifi.httpServer->isRunning());
    EXPECT_EQ(fetch(before + "/files").code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    app.becomeActive();
    EXPECT_FALSE(wifi.sernerWasStoppedInBackground);
    ASSERT_TRUE(wifi.httpServer->isRunning());
    EXPECT_NE(base(), before);   // a new label: a free port was asked for
    // base() and session() read the label anew, so this request uses the new port and a new
    // cookie.
    EXPECT_EQ(fetch(base() + "/files", Exchange().withHeaders(session())).status, 200);
}

TEST_F(WifiScreenTest, EndAllBackgroundTasksStopsTheServerOnlyWithATask)
{
    auto a = writeWav("A.wav", 100);
    make();
    auto& wifi = open({ a });
    // In the foreground there is no background task to end, so the notification leaves the server
    // running. The same post after enterBackground stops it.
    fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks");
    EXPECT_TRUE(wifi.httpServer->isRunning());
    ui::Application::shared().enterBackground();
    fnd::NotificationCenter::defaultCenter().post("endAllBackgroundTasks");
    EXPECT_FALSE(wifi.httpServer->isRunning());
    EXPECT_TRUE(wifi.sernerWasStoppedInBackground);
}

TEST_F(WifiScreenTest, TheSwitchAndClosingStopTheServer)
{
    auto a = writeWav("A.wav", 100);
    make();
    auto& wifi = open({ a });
    std::string const was = base();
    wifi.serviceSwitch->setOn(false);
    // The action is sent by hand, in place of the user's tap on the switch.
    wifi.serviceSwitch->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_EQ(wifi.urlLabel->text(), "");
    EXPECT_EQ(fetch(was + "/files").code, CURLE_COULDNT_CONNECT);
    wifi.serviceSwitch->setOn(true);
    wifi.serviceSwitch->sendActionsForControlEvents(ui::ValueChanged);
    ASSERT_FALSE(address().empty());
    // Taken before closing, which empties the label.
    std::string const now = base();
    wifi.viewWillDisappear(false);
    EXPECT_EQ(fetch(now + "/files").code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(wifi.urlLabel->text(), "");
}

}
